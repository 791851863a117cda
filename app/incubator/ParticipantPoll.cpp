/*
 * Keeps the player count current until the round fills. Each poll tick resolves the round, reads
 * its state at the latest block, checks its basket and hands it to aplicarConteo, which stores the
 * count or, on a full round, stops the poll and starts the phases. A second timer only drives the
 * shown seconds. The state object can move on while a read is pending, so terminado is asked again
 * after the wait, before an answer is applied.
 */
#include "incubator/ParticipantPoll.h"

#include "incubator/IncubadoraState.h"
#include "incubator/RoundReader.h"
#include "incubator/RoundStall.h"
#include "incubator/WinnerDiscovery.h"

#include "eth/ChainClient.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcIncubadora)

namespace yemaro {

ParticipantPoll::ParticipantPoll(IncubadoraState &state) : m_state(state)
{
    m_pollingTimer.setInterval(state.timings().participantPoll);
    m_contadorVisualTimer.setInterval(state.timings().pollCountdownTick);
    // The lambda drops the returned Task and the coroutine runs on by itself, so ticPolling has to
    // catch its own read errors.
    connect(&m_pollingTimer, &QTimer::timeout, this, [this] { ticPolling(); });
    connect(&m_contadorVisualTimer, &QTimer::timeout, this, &ParticipantPoll::ticContadorVisual);
}

bool ParticipantPoll::terminado() const
{
    return m_state.limpiando() || m_state.fasesIniciadas();
}

QCoro::Task<incubator::EstadoDeRonda> ParticipantPoll::consultarRonda()
{
    QPointer self(this);
    const quint64 ronda = co_await m_state.resolverRonda();
    // Thrown rather than returned: the callers' catch blocks touch no member, so they can still
    // run once this object is gone.
    if (!self || !m_state.lector())
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("the screen has gone"));
    if (ronda == 0)
        throw std::runtime_error("the player's round is not in the contract's index yet");
    const incubator::EstadoDeRonda estado = co_await m_state.lector()->estado(ronda, RoundReader::kBloqueUltimo);
    if (!self)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("the screen has gone"));
    const auto &p = m_state.parametros();
    // Negative parameters become 0 before the cast; -1 would otherwise turn into
    // 18446744073709551615.
    if (!estado.deLaCanasta(quint64(std::max(0, p.nido)), quint64(std::max(0, p.canasta))))
        throw std::runtime_error("the round is of another basket");
    co_return estado;
}

void ParticipantPoll::aplicarConteo(const incubator::EstadoDeRonda &estado)
{
    // Told of the state before the void check, so a voided round reaches it too.
    m_state.detencion()->alLeer(estado);
    if (estado.anuladaSinSorteo()) {
        // Why it was voided is read once; the void then ends the wait.
        m_state.busquedaGanador()->comprobarAnulacion(m_state.rondaConocida());
        return;
    }
    m_participantes = estado.jugadores;
    Q_EMIT changed();
    if (estado.jugadores >= IncubadoraState::kPlazas) {
        _detenerPollingParticipantes();
        if (!m_state.fasesIniciadas())
            m_state._iniciarFaseEnviandoHuevos();
    }
}

void ParticipantPoll::actualizarParticipantes(int jugadores)
{
    // With 7 shown, a late 5 or another 7 is dropped without a signal.
    if (terminado() || jugadores <= m_participantes)
        return;
    m_participantes = jugadores;
    Q_EMIT changed();
    if (jugadores >= IncubadoraState::kPlazas) {
        _detenerPollingParticipantes();
        m_state._iniciarFaseEnviandoHuevos();
    }
}

QCoro::Task<> ParticipantPoll::_actualizarContadorParticipantes()
{
    if (terminado() || !m_state.contract())
        co_return;
    QPointer self(this);
    try {
        const incubator::EstadoDeRonda estado = co_await consultarRonda();
        if (!self)
            co_return;
        if (terminado())
            co_return;
        aplicarConteo(estado);
        if (estado.jugadores < IncubadoraState::kPlazas && !m_state.limpiando()) {
            // Sets only the flag; the timers are started by _iniciarPollingParticipantes.
            m_activo = true;
            Q_EMIT changed();
        }
    } catch (const std::exception &error) {
        // Swallowed: the count stays as it was and the poll tries again.
        qCDebug(lcIncubadora) << "participant count:" << error.what();
    }
}

void ParticipantPoll::_iniciarPollingParticipantes()
{
    _detenerPollingParticipantes();
    if (terminado())
        return;
    // Must be set before the countdown starts, which returns at once while the poll is inactive.
    m_activo = true;
    Q_EMIT changed();
    _iniciarContadorVisualPolling();
    m_pollingTimer.start();
}

QCoro::Task<> ParticipantPoll::ticPolling()
{
    if (!m_activo || terminado() || !m_state.contract()) {
        m_pollingTimer.stop();
        co_return;
    }
    // Restarted before the read, so the seconds follow the timer and not the time the answer
    // takes.
    _reiniciarContadorVisualPolling();
    // A tick does not wait for the previous one: a late answer only overwrites the count.
    QPointer self(this);
    try {
        const incubator::EstadoDeRonda estado = co_await consultarRonda();
        if (!self)
            co_return;
        if (terminado()) {
            m_pollingTimer.stop();
            co_return;
        }
        aplicarConteo(estado);
    } catch (const std::exception &error) {
        qCDebug(lcIncubadora) << "participant poll:" << error.what();
    }
}

void ParticipantPoll::_detenerPollingParticipantes()
{
    m_activo = false;
    m_pollingTimer.stop();
    m_contadorVisualTimer.stop();
    // While the screen is leaving, the last seconds shown are kept.
    if (!m_state.limpiando())
        m_segundosProximaConsulta = 0;
    Q_EMIT changed();
}

void ParticipantPoll::parar()
{
    m_activo = false;
    m_pollingTimer.stop();
    m_contadorVisualTimer.stop();
}

void ParticipantPoll::_iniciarContadorVisualPolling()
{
    m_contadorVisualTimer.stop();
    if (!m_activo || terminado())
        return;
    // 30 ticks of 1 s match the default 30 s poll; changing one period alone puts the line out of
    // step with the reads.
    m_segundosProximaConsulta = kSegundosEntreConsultas;
    Q_EMIT changed();
    m_contadorVisualTimer.start();
}

void ParticipantPoll::ticContadorVisual()
{
    if (!m_activo || terminado()) {
        m_contadorVisualTimer.stop();
        return;
    }
    // At 0 it holds there, silently, until the next poll tick sets it back to 30.
    if (m_segundosProximaConsulta > 0) {
        --m_segundosProximaConsulta;
        Q_EMIT changed();
    }
}

void ParticipantPoll::_reiniciarContadorVisualPolling()
{
    if (!m_activo || terminado())
        return;
    m_segundosProximaConsulta = kSegundosEntreConsultas;
    Q_EMIT changed();
}

} // namespace yemaro
