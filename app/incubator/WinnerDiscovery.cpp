/*
 * Polls the round at the finalized block until a winner is agreed on or a void without a draw is
 * recorded, and separately works out what the draw paid. Three single-shot timers lead to one
 * search, and the next wait is armed only when that search has ended; a matching log just shortens
 * the wait. Since the object or the screen may go while a coroutine is suspended, the code looks
 * at a guarded pointer after resuming and then at the shared state's flags before it records
 * anything.
 */
#include "incubator/WinnerDiscovery.h"

#include "incubator/DrawLogs.h"
#include "incubator/IncubadoraState.h"
#include "incubator/RoundReader.h"
#include "incubator/RoundStall.h"

#include "eth/ChainClient.h"
#include "eth/LogSubscription.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcIncubadora)

namespace yemaro {

WinnerDiscovery::WinnerDiscovery(IncubadoraState &state) : m_state(state)
{
    m_respaldoInicialTimer.setInterval(state.timings().firstBackupSearch);
    m_respaldoTimer.setInterval(state.timings().nextBackupSearch);
    m_trasLogTimer.setInterval(state.timings().afterLog);
    // The flags are looked at when a timer fires, not only when it is armed, because the outcome
    // may have been recorded in between. The task returned by the search is dropped: a QCoro task
    // starts at once and runs on without an owner.
    for (QTimer *timer : {&m_respaldoInicialTimer, &m_respaldoTimer, &m_trasLogTimer}) {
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

void WinnerDiscovery::_listenEvents()
{
    eth::ChainClient *client = m_state.ethClient();
    if (!client || !m_state.contract() || m_state.limpiando() || m_state.ganadorRegistrado())
        return;
    // The filter holds only the contract's address and the event's topic, so logs of other rounds
    // arrive too and alRecibirLog sorts them out. Each call adds a subscription and leaves the
    // earlier ones running.
    const QByteArray topico = m_state.contract()->event(u"GanadorDeclarado").topic();
    auto suscripcion = client->subscribe(eth::LogFilter::forEvent(m_state.contract()->address(), topico));
    connect(suscripcion.get(), &eth::LogSubscription::logReceived, this, &WinnerDiscovery::alRecibirLog);
    m_suscripciones.push_back(std::move(suscripcion));
}

// A log that comes during a read is only noted, since a timer firing then would find m_buscando
// set and its read would be lost. Otherwise the timer is started, and started afresh by each
// further log, so a burst ends in one read.
void WinnerDiscovery::alRecibirLog(const eth::EventLog &log)
{
    if (m_state.limpiando() || m_state.ganadorRegistrado())
        return;
    try {
        const auto &p = m_state.parametros();
        if (!incubator::leerGanador(log, quint64(p.nido), quint64(p.canasta), m_state.rondaConocida()))
            return;
    } catch (const std::exception &) {
        return;   // an unreadable log is skipped
    }
    // The log's block becomes final a moment later: the contract is read then, not at once.
    if (m_buscando)
        m_logPendiente = true;
    else
        m_trasLogTimer.start();
}

// Stopping first makes a repeated call begin the first wait anew, with no older timer or noted log
// left over.
void WinnerDiscovery::_iniciarRespaldoBusquedaGanador()
{
    _detenerBusquedaGanador();
    if (m_state.limpiando() || m_state.ganadorRegistrado())
        return;
    m_respaldoInicialTimer.start();
}

QCoro::Task<> WinnerDiscovery::_ejecutarBusquedaRespaldo()
{
    if (m_state.limpiando() || m_state.ganadorRegistrado() || m_buscando)
        co_return;
    QPointer self(this);
    // By the time this resumes, the search has cleared m_buscando, so the timer armed below can
    // start another one.
    const bool terminado = co_await _buscarGanadorDeclarado();
    if (!self)
        co_return;
    if (terminado || m_state.limpiando() || m_state.ganadorRegistrado())
        co_return;
    // The next read begins a whole interval after this one ended: never two at a time. A
    // round that waits for someone to push it on is read less often.
    if (std::exchange(m_logPendiente, false))
        m_trasLogTimer.start();
    else
        m_respaldoTimer.start(m_detenida ? m_state.timings().stalledRoundRead
                                         : m_state.timings().nextBackupSearch);
}

// False covers every result that settles nothing: not drawn yet, a failed read, nodes that
// disagree, or a search already running. The caller then arms the next read.
QCoro::Task<bool> WinnerDiscovery::_buscarGanadorDeclarado()
{
    if (m_state.limpiando() || m_state.ganadorRegistrado() || m_buscando || !m_state.lector())
        co_return false;
    QPointer self(this);
    // Set before the first suspension, so a second call made while this one waits returns at once.
    m_buscando = true;
    // Clears the flag on every way out, exceptions included; the guarded pointer keeps it from
    // writing to an object destroyed during a wait.
    struct Fin
    {
        QPointer<WinnerDiscovery> self;
        ~Fin()
        {
            if (self)
                self->m_buscando = false;
        }
    } fin{self};
    try {
        const quint64 ronda = co_await m_state.resolverRonda();
        if (!self || ronda == 0)
            co_return false;
        const auto &p = m_state.parametros();
        const incubator::EstadoDeRonda estado = co_await m_state.lector()->estado(ronda, RoundReader::kBloqueFinal);
        if (!self)
            co_return false;
        // The round must be the one on screen: with nest 3 and basket 7 shown, an answer for nest
        // 3 and basket 8 is dropped before it changes anything.
        if (m_state.limpiando() || m_state.ganadorRegistrado() || !estado.deLaCanasta(quint64(p.nido), quint64(p.canasta)))
            co_return false;
        // Passed on before the outcome is looked at, so a round still filling or held up also
        // updates the screen; m_detenida then picks the length of the next wait.
        m_state.actualizarParticipantes(estado.jugadores);
        m_detenida = estado.detenida();
        if (m_state.detencion())
            m_state.detencion()->alLeer(estado);
        if (estado.anuladaSinSorteo()) {
            co_await comprobarAnulacion(ronda);
            // True only if the screen is being cleared by now. When the reason could not be read,
            // this is normally false and the round is read again.
            co_return self && m_state.limpiando();
        }
        // A round voided by a refusing winner is still marked as drawn, so it goes on from here
        // and its winner is recorded like any other.
        if (!estado.sorteada || !m_state.lector())
            co_return false;
        // This single read comes first, so the quorum is asked only once a winner is there to
        // agree on.
        const RoundReader::Ganador ganador = co_await m_state.lector()->ganador(ronda, RoundReader::kBloqueFinal);
        if (!self)
            co_return false;
        if (ganador.direccion.isEmpty() || m_state.limpiando() || m_state.ganadorRegistrado() || !m_state.lector())
            co_return false;
        // The node in use only says the draw came: the card shows as final the winner the
        // nodes agree on, one of the round's players, and the player only under the player's
        // own number; anything else is read again at the next turn.
        const RoundReader::Ganador acordado = co_await m_state.lector()->ganadorAcordado(ronda);
        if (!self)
            co_return false;
        const int miNumero = p.numeroDeJugador;
        const bool esYo = acordado.direccion.compare(p.publicAddress, Qt::CaseInsensitive) == 0;
        // If the player holds number 4 and the nodes name the player's address with number 9,
        // nothing is recorded. With a player number of 0 there is nothing to compare, and another
        // address passes whatever its number.
        if (acordado.direccion.isEmpty() || (esYo && miNumero > 0 && acordado.numero != miNumero))
            co_return false;
        if (m_state.limpiando() || m_state.ganadorRegistrado())
            co_return false;
        // Kept before the winner is recorded, so a payments query from then on uses this state
        // instead of reading the round again.
        m_estadoSorteado = estado;
        m_state._registrarGanador(acordado.direccion, acordado.numero, std::nullopt);
        co_return true;
    } catch (const std::exception &error) {
        qCDebug(lcIncubadora) << "round read:" << error.what();
        co_return false;
    }
}

QCoro::Task<> WinnerDiscovery::comprobarAnulacion(quint64 ronda)
{
    if (m_anulacionConsultada || m_state.limpiando() || !m_state.lector())
        co_return;
    QPointer self(this);
    try {
        const QString final = RoundReader::kBloqueFinal;
        const incubator::AnulacionDeRonda anulacion = co_await m_state.lector()->anulacion(ronda, final);
        if (!self)
            co_return;
        // A void without a draw has a reason; none, or a refusing winner's, does not fit
        // the state and the next read asks again.
        if (!game::anulacionSinSorteo(anulacion.motivo))
            co_return;
        // Set only once a fitting reason has arrived, so a failed or unfitting answer leaves the
        // next search free to ask again.
        m_anulacionConsultada = true;
        m_state._registrarAnulacion(anulacion.motivo);
    } catch (const std::exception &error) {
        qCDebug(lcIncubadora) << "void reason:" << error.what();
    }
}

QCoro::Task<> WinnerDiscovery::_consultarPagosDelSorteo(QString direccion)
{
    if (m_pagosConsultados)
        co_return;
    // Set before any wait and never cleared, so overlapping calls make one query and a failed one
    // is not repeated.
    m_pagosConsultados = true;
    QPointer self(this);
    try {
        if (!m_state.lector())
            co_return;
        const QString yo = m_state.parametros().publicAddress.toLower();
        std::optional<incubator::EstadoDeRonda> estado = m_estadoSorteado;
        // No state is kept when the winner was not recorded by the search here; the round is then
        // resolved and read at the finalized block.
        if (!estado) {
            const quint64 ronda = co_await m_state.resolverRonda();
            if (!self || ronda == 0 || !m_state.lector())
                co_return;
            estado = co_await m_state.lector()->estado(ronda, RoundReader::kBloqueFinal);
            if (!self)
                co_return;
        }
        // Only a refusing winner leaves the player something to be told: then whether the
        // player's own stake came back is the player's address's to tell.
        const bool rehusado = estado->ganadorRechazoElPago() && direccion.compare(yo, Qt::CaseInsensitive) != 0;
        // Stays false unless the address was asked about and has no code; pagosSegunContrato then
        // reports no refund, as it cannot be sure of one.
        bool acepta = false;
        if (rehusado && m_state.lector()) {
            acepta = co_await m_state.lector()->sinCodigo(yo);
            if (!self)
                co_return;
        }
        m_state.registrarPagos(incubator::pagosSegunContrato(*estado, direccion, yo, acepta));
    } catch (const std::exception &error) {
        // Abandoned: no payment message, and the leaving countdown keeps its length.
        qCDebug(lcIncubadora) << "draw payments:" << error.what();
    }
}

// Stops what is armed, not a read under way: that one runs on and looks at the state's flags when
// it resumes.
void WinnerDiscovery::_detenerBusquedaGanador()
{
    m_respaldoInicialTimer.stop();
    m_respaldoTimer.stop();
    m_trasLogTimer.stop();
    m_logPendiente = false;
}

// May run more than once, as the destructor calls it again: the second pass finds the timers
// stopped and the list empty.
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

// The newest subscription, still owned here: the pointer must not be used after dispose.
eth::LogSubscription *WinnerDiscovery::suscripcion() const
{
    return m_suscripciones.empty() ? nullptr : m_suscripciones.back().get();
}

} // namespace yemaro
