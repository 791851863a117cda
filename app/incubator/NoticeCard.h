#pragma once

#include "AppExport.h"

#include "store/PreferencesStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

namespace yemaro {

// The notice card the incubator opens with, until the player ticks "no mostrar" and answers
// "Entendido": that wish is kept in the preferences under kPreferencia, read a turn after the
// screen is first drawn. A failed read leaves the card shown; a failed write leaves it open,
// and "Entendido" tries again.
class APP_EXPORT NoticeCard : public QObject
{
    Q_OBJECT

public:
    static inline const QString kPreferencia = QStringLiteral("noMostrarMensajeBienvenida");

    explicit NoticeCard(QPointer<platform::PreferencesStore> preferences);

    QCoro::Task<> _cargarPreferenciaMensaje();
    QCoro::Task<> _guardarPreferenciaMensaje(bool valor);
    void entendido();

    bool mostrarMensaje() const { return m_mostrarMensaje; }
    bool noMostrarMensaje() const { return m_noMostrarMensaje; }
    void setNoMostrarMensaje(bool value);

Q_SIGNALS:
    void changed();

private:
    QPointer<platform::PreferencesStore> m_preferences;
    bool m_mostrarMensaje = true;
    bool m_noMostrarMensaje = false;
};

} // namespace yemaro
