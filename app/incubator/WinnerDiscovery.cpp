#include "incubator/WinnerDiscovery.h"

#include "incubator/CallWithRetry.h"
#include "incubator/DrawLogs.h"
#include "incubator/IncubadoraState.h"

#include "eth/ChainClient.h"
#include "eth/LogSubscription.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace yemaro {

namespace {

using LogsTask = QCoro::Task<QList<eth::EventLog>>;

// One eth_getLogs, asked anew on each attempt of the retry wrapper.
std::function<LogsTask()> pedirLogs(QPointer<eth::ChainClient> client, eth::LogFilter filter)
{
    return [client, filter]() -> LogsTask {
        if (!client || client->isClosed())
            throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
        return client->getLogs(filter);
    };
}

} // namespace

WinnerDiscovery::WinnerDiscovery(IncubadoraState &state) : m_state(state)
{
    m_respaldoInicialTimer.setInterval(state.timings().firstBackupSearch);
    m_respaldoTimer.setInterval(state.timings().nextBackupSearch);
    for (QTimer *timer : {&m_respaldoInicialTimer, &m_respaldoTimer}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] {
            if (!m_state.limpiando() && !m_state.ganadorRegistrado())
                _ejecutarBusquedaRespaldo();
        });
    }
}

WinnerDiscovery::~WinnerDiscovery()
{
    dispose();
}

QByteArray WinnerDiscovery::topicoDe(const char *evento) const
{
    return m_state.contract()->event(QString::fromLatin1(evento)).topic();
}

void WinnerDiscovery::_listenEvents()
{
    eth::ChainClient *client = m_state.ethClient();
    if (!client || !m_state.contract())
        return;
    auto suscripcion =
        client->subscribe(eth::LogFilter::forEvent(m_state.contract()->address(), topicoDe("GanadorDeclarado")));
    connect(suscripcion.get(), &eth::LogSubscription::logReceived, this,
            [this](const eth::EventLog &log) { alRecibirLog(log); });
    m_suscripciones.push_back(std::move(suscripcion));
}

quint64 WinnerDiscovery::rondaBuscada() const
{
    return quint64(std::max<qint64>(0, m_state.parametros().ronda));
}

QCoro::Task<> WinnerDiscovery::alRecibirLog(eth::EventLog log)
{
    // Once a checked winner exists, later deliveries could only repeat it.
    if (m_state.limpiando() || m_state.ganadorRegistrado() || log.topics.isEmpty())
        co_return;
    QPointer self(this);
    try {
        const auto &p = m_state.parametros();
        const auto ganador = incubator::leerGanador(log, quint64(p.nido), quint64(p.canasta), rondaBuscada());
        if (!ganador)
            co_return;
        const bool comprobado = co_await comprobarGanador(*ganador);
        if (!self)
            co_return;
        if (!comprobado || m_state.limpiando())
            co_return;
        m_rondaComprobada = rondaBuscada() > 0 ? rondaBuscada() : ganador->ronda;
        m_state._registrarGanador(ganador->direccion, ganador->numero, ganador->bloque);
    } catch (const std::exception &) {
        // An unreadable log, or a check that could not be made, is skipped; the backup
        // search still finds the winner.
    }
}

QCoro::Task<bool> WinnerDiscovery::comprobarGanador(incubator::Ganador ganador)
{
    const IncubadoraState::Parametros p = m_state.parametros();
    const quint64 ronda = rondaBuscada() > 0 ? rondaBuscada() : ganador.ronda;
    eth::ChainClient *client = m_state.ethClient();
    if (ronda == 0 || !client || !m_state.contract())
        co_return false;
    const eth::ContractHandle contract = *m_state.contract();
    QList<eth::AbiValue> argumento;
    argumento.append(eth::AbiValue::fromUint(ronda));
    QPointer self(this);

    const QList<eth::AbiValue> estado = co_await client->callFunction(contract, QStringLiteral("estadoRonda"), argumento);
    if (!self)
        co_return false;
    // (nido, canasta, jugadores, sorteada, ...): this basket's round, and drawn.
    if (estado.size() < 4 || estado[0].toUint() != quint64(std::max(0, p.nido))
        || estado[1].toUint() != quint64(std::max(0, p.canasta)) || !estado[3].toBool())
        co_return false;

    client = m_state.ethClient();
    if (!client)
        co_return false;
    const QList<eth::AbiValue> sorteado =
        co_await client->callFunction(contract, QStringLiteral("ganadorDeRonda"), argumento);
    if (!self)
        co_return false;
    if (sorteado.size() < 2 || sorteado[0].toAddress() != ganador.direccion
        || sorteado[1].toUint() != eth::Uint256(ganador.numero))
        co_return false;
    if (rondaBuscada() > 0)
        co_return true;

    // The round came from the log itself: it is the player's only if the player plays in it.
    client = m_state.ethClient();
    if (!client)
        co_return false;
    const QList<eth::AbiValue> jugadores =
        co_await client->callFunction(contract, QStringLiteral("jugadoresDeRonda"), argumento);
    if (!self || jugadores.isEmpty())
        co_return false;
    const QString yo = p.publicAddress.toLower();
    const QList<eth::AbiValue> &lista = jugadores.first().toList();
    co_return std::any_of(lista.cbegin(), lista.cend(), [&](const eth::AbiValue &j) { return j.toAddress() == yo; });
}

void WinnerDiscovery::_iniciarRespaldoBusquedaGanador()
{
    _detenerBusquedaGanador();
    if (m_state.limpiando() || m_state.ganadorRegistrado())
        return;
    m_respaldoInicialTimer.start();
}

QCoro::Task<> WinnerDiscovery::_ejecutarBusquedaRespaldo()
{
    if (m_state.limpiando() || m_state.ganadorRegistrado())
        co_return;
    QPointer self(this);
    const bool encontrado = co_await _buscarGanadorDeclarado();
    if (!self)
        co_return;
    // The next run begins a whole interval after this one ended: never two at a time.
    if (!encontrado && !m_state.limpiando() && !m_state.ganadorRegistrado())
        m_respaldoTimer.start();
}

QCoro::Task<bool> WinnerDiscovery::_buscarGanadorDeclarado()
{
    if (m_state.limpiando() || m_state.ganadorRegistrado())
        co_return false;
    QPointer self(this);
    try {
        eth::ChainClient *client = m_state.ethClient();
        if (!client || !m_state.contract())
            co_return false;
        const IncubadoraState::Parametros p = m_state.parametros();
        eth::LogFilter filter = eth::LogFilter::forEvent(m_state.contract()->address(), topicoDe("GanadorDeclarado"));
        filter.fromBlock = quint64(std::max<qint64>(0, p.bloqueEntrada));
        const QList<eth::EventLog> logs = co_await client->getLogs(filter);
        if (!self)
            co_return false;
        if (m_state.limpiando() || m_state.ganadorRegistrado())
            co_return false;
        // Newest first; the first one the contract's state confirms is the winner.
        const QList<incubator::Ganador> ganadores =
            incubator::ganadoresDeclarados(logs, quint64(p.nido), quint64(p.canasta), rondaBuscada());
        for (const incubator::Ganador &ganador : ganadores) {
            const bool comprobado = co_await comprobarGanador(ganador);
            if (!self)
                co_return false;
            if (m_state.limpiando() || m_state.ganadorRegistrado())
                co_return false;
            if (!comprobado)
                continue;
            m_rondaComprobada = rondaBuscada() > 0 ? rondaBuscada() : ganador.ronda;
            m_state._registrarGanador(ganador.direccion, ganador.numero, ganador.bloque);
            co_return true;
        }
        co_return false;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<> WinnerDiscovery::_consultarPagosDelSorteo(QString direccion, std::optional<quint64> bloque)
{
    if (m_pagosConsultados)
        co_return;
    m_pagosConsultados = true;
    QPointer self(this);
    try {
        if (!m_state.contract())
            co_return;
        const IncubadoraState::Parametros p = m_state.parametros();
        const quint64 ronda = rondaBuscada() > 0 ? rondaBuscada() : m_rondaComprobada;
        const QString address = m_state.contract()->address();
        eth::LogFilter fallidos = eth::LogFilter::forEvent(address, topicoDe("PagoFallido"));
        eth::LogFilter reembolsos = eth::LogFilter::forEvent(address, topicoDe("Reembolsado"));
        for (eth::LogFilter *filter : {&fallidos, &reembolsos}) {
            filter->fromBlock = bloque ? *bloque : quint64(std::max<qint64>(0, p.bloqueEntrada));
            if (bloque)
                filter->toBlock = *bloque;
        }
        const QPointer<eth::ChainClient> client = m_state.ethClient();
        const auto pausa = m_state.timings().retryPause;
        // Only locals from here to the end of the second request: the screen may close
        // meanwhile, and the second request then fails on its closed client.
        const QList<eth::EventLog> logsFallidos =
            co_await incubator::_callWithRetry<QList<eth::EventLog>>(pedirLogs(client, fallidos), pausa);
        const QList<eth::EventLog> logsReembolsos =
            co_await incubator::_callWithRetry<QList<eth::EventLog>>(pedirLogs(client, reembolsos), pausa);
        if (!self)
            co_return;
        const incubator::PagosDelSorteo pagos = incubator::leerPagos(
            logsFallidos, logsReembolsos, quint64(p.nido), quint64(p.canasta), ronda, p.publicAddress, direccion);
        m_state.registrarPagos(pagos);
    } catch (const std::exception &) {
        // Abandoned: no payment message, and the leaving countdown keeps its length.
    }
}

void WinnerDiscovery::_detenerBusquedaGanador()
{
    m_respaldoInicialTimer.stop();
    m_respaldoTimer.stop();
}

void WinnerDiscovery::dispose()
{
    _detenerBusquedaGanador();
    for (const auto &suscripcion : m_suscripciones)
        suscripcion->cancel();
    m_suscripciones.clear();
}

int WinnerDiscovery::suscripcionesActivas() const
{
    return int(std::count_if(m_suscripciones.cbegin(), m_suscripciones.cend(),
                             [](const auto &s) { return s->isActive(); }));
}

} // namespace yemaro
