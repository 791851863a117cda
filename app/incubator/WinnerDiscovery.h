#pragma once

#include "AppExport.h"

#include "incubator/RoundState.h"

#include "eth/EventLog.h"

#include <QObject>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace eth {
class LogSubscription;
}

namespace yemaro {

class IncubadoraState;

// Learns the outcome of the player's round from the contract's state: from phase 1 on it
// reads the round (estadoRonda, then ganadorDeRonda once drawn) at the finalized block, a
// first time shortly after the phase starts and again after each read that found no
// outcome, at a bounded rate (slower while the round waits for someone to push it on), until
// the winner is recorded or the round is voided without a draw.
// A live subscription to GanadorDeclarado logs, where the node serves logs, only brings the
// next read forward when a log names the player's round: a log alone proves nothing. The
// recorded winner's payments (a refusing winner, the player's refund) also come from the
// contract's state. Every failure here is silent; the reads go on.
//
// A part of IncubadoraState, which owns it and outlives it.
class APP_EXPORT WinnerDiscovery : public QObject
{
    Q_OBJECT

public:
    explicit WinnerDiscovery(IncubadoraState &state);
    ~WinnerDiscovery() override;

    void _listenEvents();
    // Arms the reads of the round's outcome (from phase 1 on).
    void _iniciarRespaldoBusquedaGanador();
    QCoro::Task<> _ejecutarBusquedaRespaldo();
    // One read of the round's outcome: true when it recorded the winner or ended the wait
    // on a round voided without a draw.
    QCoro::Task<bool> _buscarGanadorDeclarado();
    // The recorded winner's payments, read once per screen.
    QCoro::Task<> _consultarPagosDelSorteo(QString direccion);
    // Why the round was voided, read once; a void without a draw ends the screen's wait.
    QCoro::Task<> comprobarAnulacion(quint64 ronda);
    void _detenerBusquedaGanador();
    // Cancels the timers and every subscription (the state's dispose step, and once the
    // outcome is known: nothing is left to learn sooner).
    void dispose();

    bool pagosConsultados() const { return m_pagosConsultados; }
    // A read of the outcome is armed (the first or a repeated one).
    bool respaldoArmado() const { return m_respaldoInicialTimer.isActive() || m_respaldoTimer.isActive(); }
    int suscripcionesActivas() const;
    // The live subscription, while there is one (tests).
    eth::LogSubscription *suscripcion() const;

private:
    void alRecibirLog(const eth::EventLog &log);

    IncubadoraState &m_state;
    QTimer m_respaldoInicialTimer;
    QTimer m_respaldoTimer;
    // The read a live log brings forward.
    QTimer m_trasLogTimer;
    std::vector<std::unique_ptr<eth::LogSubscription>> m_suscripciones;
    bool m_buscando = false;
    // A log came while a read was under way: the next read follows it as soon as it can.
    bool m_logPendiente = false;
    bool m_pagosConsultados = false;
    bool m_anulacionConsultada = false;
    // The last read found the round held up (its draw not asked, or not paid).
    bool m_detenida = false;
    // The round's state when its winner was recorded: its payments are read from it.
    std::optional<incubator::EstadoDeRonda> m_estadoSorteado;
};

} // namespace yemaro
