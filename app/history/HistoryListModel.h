#pragma once

#include "AppExport.h"
#include "records/HistoryRecords.h"

#include <QAbstractListModel>
#include <QSet>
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
        // What anyone may call the contract for, for the row's round: one map per call,
        // {accion: its number, nombre: its button's text}.
        AccionesRole,
    };

    explicit HistoryListModel(QObject *parent = nullptr);

    // The explorer's page prefix for transactions; empty: no links.
    void setExplorador(const QString &base) { m_explorador = base; }
    void setFilas(const QList<history::Fila> &filas);
    // Rounds that offer no call for now: one was just made for them, and the rows have not
    // caught up with it yet.
    void setSinAcciones(const QSet<quint64> &rondas);
    const QList<history::Fila> &filas() const { return m_filas; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<history::Fila> m_filas;
    QString m_explorador;
    QSet<quint64> m_sinAcciones;
};

} // namespace yemaro
