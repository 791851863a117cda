#pragma once

#include "AppExport.h"

#include "incubator/DrawLogs.h"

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

// Finds the winner of the incubator's basket in two independent ways: a live subscription
// to new GanadorDeclarado logs, and a backup search of every such log since the entry
// block, for nodes that never deliver the live one. Only logs of the player's round count,
// and a log alone proves nothing: its winner is handed to the state's _registrarGanador
// only once the contract's state for that round agrees (the round drawn, in this nest and
// basket, with that player and number drawn). Whichever way finds a checked winner first
// hands it over, which starts the payment search (PagoFallido, then Reembolsado) once.
// Every failure here is silent: a log that fails the check is ignored and the searches go
// on; the backup search stays armed until a checked winner exists.
//
// A part of IncubadoraState, which owns it and outlives it.
class APP_EXPORT WinnerDiscovery : public QObject
{
    Q_OBJECT

public:
    explicit WinnerDiscovery(IncubadoraState &state);
    ~WinnerDiscovery() override;

    void _listenEvents();
    void _iniciarRespaldoBusquedaGanador();
    QCoro::Task<> _ejecutarBusquedaRespaldo();
    // True when it recorded a winner.
    QCoro::Task<bool> _buscarGanadorDeclarado();
    QCoro::Task<> _consultarPagosDelSorteo(QString direccion, std::optional<quint64> bloque);
    void _detenerBusquedaGanador();
    // Cancels the backup timers and every subscription (the state's dispose step).
    void dispose();

    bool pagosConsultados() const { return m_pagosConsultados; }
    // A backup search is armed (the first or a repeated one).
    bool respaldoArmado() const { return m_respaldoInicialTimer.isActive() || m_respaldoTimer.isActive(); }
    int suscripcionesActivas() const;

private:
    QCoro::Task<> alRecibirLog(eth::EventLog log);
    // Whether the contract's state for the winner's round confirms it. Throws on a failed
    // request.
    QCoro::Task<bool> comprobarGanador(incubator::Ganador ganador);
    // The round whose logs count: the screen's, else the checked winner's.
    quint64 rondaBuscada() const;
    void armarRespaldo(QTimer &timer);
    QByteArray topicoDe(const char *evento) const;

    IncubadoraState &m_state;
    QTimer m_respaldoInicialTimer;
    QTimer m_respaldoTimer;
    std::vector<std::unique_ptr<eth::LogSubscription>> m_suscripciones;
    bool m_pagosConsultados = false;
    // The round of the winner that passed the check (its payments are read from it).
    quint64 m_rondaComprobada = 0;
};

} // namespace yemaro
