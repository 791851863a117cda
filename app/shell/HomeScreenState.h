#pragma once

#include "AppExport.h"
#include "shell/AppContext.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// The home screen's one decision: the way into the game stays closed until the terms are
// accepted. The flag lives only as long as the screen; it is never saved.
class APP_EXPORT HomeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool terminosAceptados READ terminosAceptados NOTIFY terminosAceptadosChanged)
public:
    explicit HomeScreenState(QObject *parent = nullptr);
    HomeScreenState(AppServices services, QObject *parent = nullptr);

    bool terminosAceptados() const { return m_terminosAceptados; }

    // Takes the check box's new value: true, or Qt::Checked; anything else (unticked,
    // undetermined, nothing) counts as not accepted.
    Q_INVOKABLE void setAceptaTerminos(const QVariant &value);
    // Opens the nest screen; does nothing while the terms are not accepted.
    Q_INVOKABLE void entrarAlJuego();

Q_SIGNALS:
    void terminosAceptadosChanged();

private:
    AppServices m_services;
    bool m_terminosAceptados = false;
};

} // namespace yemaro
