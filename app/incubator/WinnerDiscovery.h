#pragma once

#include "AppExport.h"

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
// block, for nodes that never deliver the live one. Whichever finds it first hands it to
// the state's _registrarGanador, which starts the payment search (PagoFallido, then
// Reembolsado) once. Every failure here is silent: the searches simply try again later.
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
    void alRecibirLog(const eth::EventLog &log);
    void armarRespaldo(QTimer &timer);
    QByteArray topicoDe(const char *evento) const;

    IncubadoraState &m_state;
    QTimer m_respaldoInicialTimer;
    QTimer m_respaldoTimer;
    std::vector<std::unique_ptr<eth::LogSubscription>> m_suscripciones;
    bool m_pagosConsultados = false;
};

} // namespace yemaro
