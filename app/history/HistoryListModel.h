#pragma once

#include "AppExport.h"
#include "history/HistoryRecords.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// The rows of "Mis sorteos" as the list view reads them, newest first. A new read replaces
// only the rows that changed, so the list keeps its place while it scrolls.
class APP_EXPORT HistoryListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the screen's state owns it")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        TituloRole = Qt::UserRole + 1,
        DetalleRole,
        EstadoRole,
        EstadoTextoRole,
        EnCursoRole,
        EnlaceRole,
        RondaRole,
    };

    explicit HistoryListModel(QObject *parent = nullptr);

    // The explorer's page prefix for transactions; empty: no links.
    void setExplorador(const QString &base) { m_explorador = base; }
    void setFilas(const QList<history::Fila> &filas);
    const QList<history::Fila> &filas() const { return m_filas; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<history::Fila> m_filas;
    QString m_explorador;
};

} // namespace yemaro
