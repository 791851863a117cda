// The draw monitor: its start-up, the round it follows, the winner, and what each part's news
// means for the others (a full round starts the phases, the phases' end shows a known winner,
// a shown winner or a void starts the leaving countdown).

#include "incubator/IncubadoraState.h"

#include "chain/ReadQuorum.h"
#include "chain/RpcEndpoints.h"
#include "incubator/RoundReader.h"
#include "incubator/WinnerDiscovery.h"
#include "shell/Dialogs.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"

#include <QLoggingCategory>

#include <algorithm>

// Failures the monitor swallows are logged here at debug level only; enabling this category shows
// why a count stays put or a card does not close.
Q_LOGGING_CATEGORY(lcIncubadora, "yemaro.incubadora")

namespace yemaro {

// The constructor QML uses: the parameters start blank and arrive through the property setters
// before componentComplete() runs initState().
IncubadoraState::IncubadoraState(QObject *parent)
    : IncubadoraState(AppContext::current(), Parametros{}, AppContext::timings<IncubatorTimings>(), parent)
{
}

IncubadoraState::IncubadoraState(AppServices services, Parametros parametros, Timings timings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_parametros(std::move(parametros)), m_timings(timings),
      m_sondeo(*this), m_fases(*this), m_tarjeta(m_services.preferences), m_salida(m_timings.leavingTick),
      m_vuelta(m_services.dialogs, m_services.navigation, *this), m_busqueda(std::make_unique<WinnerDiscovery>(*this)), m_detencion(std::make_unique<RoundStall>(*this))
{
    connect(&m_sondeo, &ParticipantPoll::changed, this, &IncubadoraState::estadoChanged);
    connect(&m_fases, &DrawPhases::changed, this, &IncubadoraState::estadoChanged);
    connect(&m_fases, &DrawPhases::terminadas, this, &IncubadoraState::alTerminarFases);
    connect(&m_tarjeta, &NoticeCard::changed, this, &IncubadoraState::estadoChanged);
    connect(&m_salida, &LeavingCountdown::segundosChanged, this, &IncubadoraState::estadoChanged);
    connect(&m_salida, &LeavingCountdown::terminada, &m_vuelta, &IncubatorExit::volverAUnNidoNuevo);
    connect(m_detencion.get(), &RoundStall::changed, this, &IncubadoraState::estadoChanged);
}

IncubadoraState::~IncubadoraState()
{
    m_fases.pararReloj();
    m_sondeo.parar();
    m_busqueda.reset();   // the outcome reads' timers and the subscriptions
    m_detencion.reset();
    if (m_ethClient)
        m_ethClient->close();
}

// ---- Start-up and the round followed --------------------------------------------------------

QCoro::Task<> IncubadoraState::initState()
{
    if (m_started)
        co_return;
    m_started = true;
    m_tarjeta._cargarPreferenciaMensaje();
    m_ethClient = chainClientFor(m_services, QUrl(m_parametros.rpcUrl));
    m_ethClient->setPollInterval(m_timings.logPoll);
    m_miNumero = m_parametros.numeroDeJugador;
    Q_EMIT estadoChanged();

    QPointer self(this);
    try {
        _initContract();
        // The endpoint in use first, checked against the build's endpoints of other operators.
        m_quorum = std::make_unique<ReadQuorum>(
            [services = m_services](const QUrl &url) { return chainClientFor(services, url); });
        const rpc::RpcEndpoint enUso{m_parametros.rpcUrl, QString::number(build::chainId)};
        m_quorum->setEndpoints(rpc::builtInRpcList(), enUso);
        m_lector = std::make_unique<RoundReader>(m_ethClient.get(), *m_contract, m_timings.retryPause, m_quorum.get());
        m_ronda = quint64(std::max<qint64>(0, m_parametros.ronda));
    } catch (const std::exception &error) {
        // Nothing can be read without the contract: the screen stays at 0 players until
        // the player leaves.
        qCDebug(lcIncubadora) << "contract handle:" << error.what();
        co_return;
    }
    co_await m_sondeo._actualizarContadorParticipantes();
    if (!self)
        co_return;
    if (!fasesIniciadas())
        m_sondeo._iniciarPollingParticipantes();
    // The live subscription starts only once the first count has ended, whatever it said.
    try {
        m_busqueda->_listenEvents();
    } catch (const std::exception &error) {
        qCDebug(lcIncubadora) << "winner subscription:" << error.what();
    }
}

void IncubadoraState::_initContract()
{
    m_contract.emplace(m_parametros.contractAddress, m_parametros.contractAbi);
}

QCoro::Task<quint64> IncubadoraState::resolverRonda()
{
    // A known round costs no chain read. With no reader the answer is 0, the same as "not found".
    if (m_ronda > 0 || !m_lector)
        co_return m_ronda;
    QPointer self(this);
    // The clamps matter because the casts are unsigned: a nest of -1 would otherwise become
    // 18446744073709551615.
    const quint64 ronda = co_await m_lector->rondaDelJugador(m_parametros.publicAddress, quint64(std::max(0, m_parametros.nido)),
                                                            quint64(std::max(0, m_parametros.canasta)),
                                                            m_parametros.numeroDeJugador);
    if (!self)
        co_return quint64(0);
    // Polls can overlap, so two lookups may be in flight. The first round found is kept, and a
    // later answer neither replaces it nor resets it to 0.
    if (m_ronda == 0)
        m_ronda = ronda;
    co_return m_ronda;
}

// ---- The phases ---------------------------------------------------------------------------

void IncubadoraState::_iniciarFaseEnviandoHuevos()
{
    if (limpiando())
        return;
    m_fases.comenzar();
    m_sondeo._detenerPollingParticipantes();
    m_fases._iniciarFaseEnviandoHuevos();
    m_busqueda->_iniciarRespaldoBusquedaGanador();
}

void IncubadoraState::alTerminarFases()
{
    if (ganadorConocido())
        _mostrarGanadorYLimpiar();
    else
        Q_EMIT estadoChanged();   // the screen waits for the winner now
}

// ---- What the screen shows ----------------------------------------------------------------

IncubadoraState::BloqueEstado IncubadoraState::bloqueEstado() const
{
    if (rondaAnulada())
        return BloqueEstado::Anulada;
    if (faseCargando())
        return BloqueEstado::FaseCargando;
    if (faseBuscando())
        return BloqueEstado::FaseBuscando;
    if (mostrandoGanador())
        return BloqueEstado::Gracias;
    if (!temporizadoresFinalizados() || ganadorRegistrado())
        return BloqueEstado::Participantes;
    return BloqueEstado::EsperandoGanador;
}

QUrl IncubadoraState::animacion() const
{
    return QUrl(faseBuscando() ? QStringLiteral("qrc:/assets/animations/abriendo_huevo.json")
                               : QStringLiteral("qrc:/assets/animations/incubadora.json"));
}

// ---- The outcome --------------------------------------------------------------------------

void IncubadoraState::_registrarGanador(QString direccion, int numero, std::optional<quint64> bloque)
{
    if (limpiando())
        return;
    m_ganador.registrar(direccion, numero);
    Q_EMIT estadoChanged();
    Q_UNUSED(bloque);   // the payments come from the round's state, not from the log's block
    // The outcome is known: no more reads of it, and no log can tell anything sooner.
    m_busqueda->dispose();
    m_detencion->dispose();
    // Runs at most once per screen, however often the winner is handed over.
    m_busqueda->_consultarPagosDelSorteo(direccion);
    // A winner found during the phases waits for their end to be shown.
    if (temporizadoresFinalizados() && !limpiando())
        _mostrarGanadorYLimpiar();
}

void IncubadoraState::_mostrarGanadorYLimpiar()
{
    if (limpiando() || !ganadorConocido())
        return;
    m_busqueda->_detenerBusquedaGanador();
    m_ganador.mostrar();
    m_fases.detener();
    Q_EMIT estadoChanged();
    _iniciarLimpieza();
}

void IncubadoraState::_registrarAnulacion(incubator::MotivoAnulacion motivo)
{
    if (limpiando())
        return;
    m_marco.registrarAnulacion(motivo);
    m_fases.detener();
    m_sondeo._detenerPollingParticipantes();
    m_busqueda->dispose();
    m_detencion->dispose();
    Q_EMIT estadoChanged();
    _iniciarLimpieza();
}

void IncubadoraState::registrarPagos(const incubator::PagosDelSorteo &pagos)
{
    m_marco.registrarPagos(pagos);
    if (pagos.hayNovedades())
        m_salida.registrarNovedades();
    Q_EMIT estadoChanged();
}

// ---- Leaving ------------------------------------------------------------------------------

void IncubadoraState::_iniciarLimpieza()
{
    if (limpiando())
        return;
    // From here on limpiando() holds, which ends every other step of the monitor.
    m_salida.iniciar(m_marco.conNovedades());
    m_sondeo.parar();
    m_fases.pararReloj();
    m_busqueda->dispose();
    m_detencion->dispose();
    Q_EMIT estadoChanged();
}

void IncubadoraState::mostrarInformacion()
{
    if (m_services.dialogs)
        m_services.dialogs->open(QStringLiteral("incubator/InformacionIncubadoraDialog"), {}, this);
}

} // namespace yemaro
