// The draw monitor: its start-up, the participant poll, the two timed phases, the winner,
// leaving (the countdown itself is LeavingCountdown) and the notice card.

#include "incubator/IncubadoraState.h"

#include "incubator/RoundReader.h"
#include "incubator/RoundStall.h"
#include "incubator/WinnerDiscovery.h"
#include "shell/Dialogs.h"
#include "shell/DisplayFormat.h"
#include "store/PreferencesStore.h"

#include "eth/ChainClient.h"

#include <QLoggingCategory>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcIncubadora, "yemaro.incubadora")

namespace yemaro {

IncubadoraState::IncubadoraState(QObject *parent)
    : IncubadoraState(AppContext::current(), Parametros{}, AppContext::timings<IncubatorTimings>(), parent)
{
}

IncubadoraState::IncubadoraState(AppServices services, Parametros parametros, Timings timings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_parametros(std::move(parametros)), m_timings(timings),
      m_salida(m_timings.leavingTick), m_busqueda(std::make_unique<WinnerDiscovery>(*this)),
      m_detencion(std::make_unique<RoundStall>(*this))
{
    m_pollingTimer.setInterval(m_timings.participantPoll);
    m_contadorVisualTimer.setInterval(m_timings.pollCountdownTick);
    m_faseTimer.setInterval(m_timings.phaseTick);
    connect(&m_pollingTimer, &QTimer::timeout, this, [this] { ticPolling(); });
    connect(&m_contadorVisualTimer, &QTimer::timeout, this, &IncubadoraState::ticContadorVisual);
    connect(&m_faseTimer, &QTimer::timeout, this, &IncubadoraState::ticFase);
    connect(&m_salida, &LeavingCountdown::segundosChanged, this, &IncubadoraState::estadoChanged);
    connect(&m_salida, &LeavingCountdown::terminada, this, &IncubadoraState::volverAUnNidoNuevo);
    connect(m_detencion.get(), &RoundStall::changed, this, &IncubadoraState::estadoChanged);
}

IncubadoraState::~IncubadoraState()
{
    m_faseTimer.stop();
    m_pollingTimer.stop();
    m_contadorVisualTimer.stop();
    m_busqueda.reset();   // the outcome reads' timers and the subscriptions
    m_detencion.reset();
    if (m_ethClient)
        m_ethClient->close();
}

// ---- Parameters ---------------------------------------------------------------------------

void IncubadoraState::setRpcUrl(const QString &value)
{
    m_parametros.rpcUrl = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setContractAddress(const QString &value)
{
    m_parametros.contractAddress = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setContractAbi(const QString &value)
{
    m_parametros.contractAbi = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setNido(int value)
{
    m_parametros.nido = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setCanasta(int value)
{
    m_parametros.canasta = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setNumeroDeJugador(int value)
{
    m_parametros.numeroDeJugador = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setBloqueEntrada(qint64 value)
{
    m_parametros.bloqueEntrada = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setPublicAddress(const QString &value)
{
    m_parametros.publicAddress = value;
    Q_EMIT parametrosChanged();
}

void IncubadoraState::setRonda(qint64 value)
{
    m_parametros.ronda = value;
    Q_EMIT parametrosChanged();
}

// ---- Start-up -----------------------------------------------------------------------------

QCoro::Task<> IncubadoraState::initState()
{
    if (m_started)
        co_return;
    m_started = true;
    _cargarPreferenciaMensaje();
    m_ethClient = chainClientFor(m_services, QUrl(m_parametros.rpcUrl));
    m_ethClient->setPollInterval(m_timings.logPoll);
    m_miNumero = m_parametros.numeroDeJugador;
    m_mostrarMensaje = true;
    Q_EMIT estadoChanged();

    QPointer self(this);
    try {
        _initContract();
        m_lector = std::make_unique<RoundReader>(m_ethClient.get(), *m_contract, m_timings.retryPause);
        m_ronda = quint64(std::max<qint64>(0, m_parametros.ronda));
    } catch (const std::exception &error) {
        // Nothing can be read without the contract: the screen stays at 0 players until
        // the player leaves.
        qCDebug(lcIncubadora) << "contract handle:" << error.what();
        co_return;
    }
    co_await _actualizarContadorParticipantes();
    if (!self)
        co_return;
    if (!m_fasesIniciadas)
        _iniciarPollingParticipantes();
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

// ---- Participant count and poll -----------------------------------------------------------

QCoro::Task<quint64> IncubadoraState::resolverRonda()
{
    if (m_ronda > 0 || !m_lector)
        co_return m_ronda;
    QPointer self(this);
    const quint64 ronda = co_await m_lector->rondaDelJugador(m_parametros.publicAddress, quint64(std::max(0, m_parametros.nido)),
                                                            quint64(std::max(0, m_parametros.canasta)),
                                                            m_parametros.numeroDeJugador);
    if (!self)
        co_return quint64(0);
    if (m_ronda == 0)
        m_ronda = ronda;
    co_return m_ronda;
}

QCoro::Task<incubator::EstadoDeRonda> IncubadoraState::consultarRonda()
{
    QPointer self(this);
    const quint64 ronda = co_await resolverRonda();
    if (!self || !m_lector)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("the screen has gone"));
    if (ronda == 0)
        throw std::runtime_error("the player's round is not in the contract's index yet");
    const incubator::EstadoDeRonda estado = co_await m_lector->estado(ronda, RoundReader::kBloqueUltimo);
    if (!self)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("the screen has gone"));
    if (!estado.deLaCanasta(quint64(std::max(0, m_parametros.nido)), quint64(std::max(0, m_parametros.canasta))))
        throw std::runtime_error("the round is of another basket");
    co_return estado;
}

void IncubadoraState::aplicarConteo(const incubator::EstadoDeRonda &estado)
{
    m_detencion->alLeer(estado);
    if (estado.anuladaSinSorteo()) {
        // Why it was voided is read once; the void then ends the wait.
        m_busqueda->comprobarAnulacion(m_ronda);
        return;
    }
    m_participantes = estado.jugadores;
    Q_EMIT estadoChanged();
    if (estado.jugadores >= kPlazas) {
        _detenerPollingParticipantes();
        if (!m_fasesIniciadas)
            _iniciarFaseEnviandoHuevos();
    }
}

void IncubadoraState::actualizarParticipantes(int jugadores)
{
    if (limpiando() || m_fasesIniciadas || jugadores <= m_participantes)
        return;
    m_participantes = jugadores;
    Q_EMIT estadoChanged();
    if (jugadores >= kPlazas) {
        _detenerPollingParticipantes();
        _iniciarFaseEnviandoHuevos();
    }
}

QCoro::Task<> IncubadoraState::_actualizarContadorParticipantes()
{
    if (limpiando() || m_fasesIniciadas || !m_contract)
        co_return;
    QPointer self(this);
    try {
        const incubator::EstadoDeRonda estado = co_await consultarRonda();
        if (!self)
            co_return;
        if (limpiando() || m_fasesIniciadas)
            co_return;
        aplicarConteo(estado);
        if (estado.jugadores < kPlazas && !limpiando()) {
            m_pollingActivo = true;
            Q_EMIT estadoChanged();
        }
    } catch (const std::exception &error) {
        // Swallowed: the count stays as it was and the poll tries again.
        qCDebug(lcIncubadora) << "participant count:" << error.what();
    }
}

void IncubadoraState::_iniciarPollingParticipantes()
{
    _detenerPollingParticipantes();
    if (limpiando() || m_fasesIniciadas)
        return;
    m_pollingActivo = true;
    Q_EMIT estadoChanged();
    _iniciarContadorVisualPolling();
    m_pollingTimer.start();
}

QCoro::Task<> IncubadoraState::ticPolling()
{
    if (!m_pollingActivo || limpiando() || m_fasesIniciadas || !m_contract) {
        m_pollingTimer.stop();
        co_return;
    }
    _reiniciarContadorVisualPolling();
    // A tick does not wait for the previous one: a late answer only overwrites the count.
    QPointer self(this);
    try {
        const incubator::EstadoDeRonda estado = co_await consultarRonda();
        if (!self)
            co_return;
        if (limpiando() || m_fasesIniciadas) {
            m_pollingTimer.stop();
            co_return;
        }
        aplicarConteo(estado);
    } catch (const std::exception &error) {
        qCDebug(lcIncubadora) << "participant poll:" << error.what();
    }
}

void IncubadoraState::_detenerPollingParticipantes()
{
    m_pollingActivo = false;
    m_pollingTimer.stop();
    m_contadorVisualTimer.stop();
    if (!limpiando())
        m_segundosProximaConsulta = 0;
    Q_EMIT estadoChanged();
}

void IncubadoraState::_iniciarContadorVisualPolling()
{
    m_contadorVisualTimer.stop();
    if (!m_pollingActivo || limpiando() || m_fasesIniciadas)
        return;
    m_segundosProximaConsulta = kSegundosEntreConsultas;
    Q_EMIT estadoChanged();
    m_contadorVisualTimer.start();
}

void IncubadoraState::ticContadorVisual()
{
    if (!m_pollingActivo || limpiando() || m_fasesIniciadas) {
        m_contadorVisualTimer.stop();
        return;
    }
    if (m_segundosProximaConsulta > 0) {
        --m_segundosProximaConsulta;
        Q_EMIT estadoChanged();
    }
}

void IncubadoraState::_reiniciarContadorVisualPolling()
{
    if (!m_pollingActivo || limpiando() || m_fasesIniciadas)
        return;
    m_segundosProximaConsulta = kSegundosEntreConsultas;
    Q_EMIT estadoChanged();
}

// ---- The two phases -----------------------------------------------------------------------

void IncubadoraState::_iniciarFaseEnviandoHuevos()
{
    if (limpiando())
        return;
    m_faseTimer.stop();
    m_fasesIniciadas = true;
    _detenerPollingParticipantes();
    m_tiempoRestante = kSegundosFase;
    m_faseCargando = true;
    m_faseBuscando = false;
    m_mostrandoGanador = false;
    Q_EMIT estadoChanged();
    m_busqueda->_iniciarRespaldoBusquedaGanador();
    arrancarFase(&IncubadoraState::_iniciarFaseAbriendoHuevo);
}

void IncubadoraState::_iniciarFaseAbriendoHuevo()
{
    if (limpiando())
        return;
    m_faseTimer.stop();
    m_tiempoRestante = kSegundosFase;
    m_faseCargando = false;
    m_faseBuscando = true;
    Q_EMIT estadoChanged();
    arrancarFase(&IncubadoraState::_finalizarTemporizadores);
}

void IncubadoraState::arrancarFase(void (IncubadoraState::*alTerminar)())
{
    m_alTerminarFase = alTerminar;
    m_faseTimer.start();
}

void IncubadoraState::ticFase()
{
    if (limpiando()) {
        m_faseTimer.stop();
        return;
    }
    m_tiempoRestante = std::max(0, m_tiempoRestante - 1);
    Q_EMIT estadoChanged();
    if (m_tiempoRestante < 1) {
        m_faseTimer.stop();
        if (!limpiando() && m_alTerminarFase)
            (this->*m_alTerminarFase)();
    }
}

void IncubadoraState::_finalizarTemporizadores()
{
    if (limpiando())
        return;
    m_faseTimer.stop();
    m_temporizadoresFinalizados = true;
    m_faseCargando = false;
    m_faseBuscando = false;
    m_tiempoRestante = 0;
    Q_EMIT estadoChanged();
    if (ganadorConocido()) {
        _mostrarGanadorYLimpiar();
    } else {
        m_mostrandoGanador = false;
        Q_EMIT estadoChanged();
    }
}

// ---- What the screen shows ----------------------------------------------------------------

IncubadoraState::BloqueEstado IncubadoraState::bloqueEstado() const
{
    if (m_anulacion)
        return BloqueEstado::Anulada;
    if (m_faseCargando)
        return BloqueEstado::FaseCargando;
    if (m_faseBuscando)
        return BloqueEstado::FaseBuscando;
    if (m_mostrandoGanador)
        return BloqueEstado::Gracias;
    if (!m_temporizadoresFinalizados || m_ganadorRegistrado)
        return BloqueEstado::Participantes;
    return BloqueEstado::EsperandoGanador;
}

bool IncubadoraState::ganadorConocido() const
{
    return m_ganadorRegistrado && m_numeroGanador > 0 && !m_direccionGanador.isEmpty();
}

QString IncubadoraState::direccionGanadorCorta() const
{
    return shortText(m_direccionGanador);
}

QUrl IncubadoraState::animacion() const
{
    return QUrl(m_faseBuscando ? QStringLiteral("qrc:/assets/animations/abriendo_huevo.json")
                               : QStringLiteral("qrc:/assets/animations/incubadora.json"));
}

std::optional<incubator::MensajePagos> IncubadoraState::mensaje() const
{
    if (m_anulacion)
        return incubator::_buildMensajeAnulacion(*m_anulacion);
    if (auto pagos = incubator::_buildMensajePagos(m_pagos))
        return pagos;
    if (const auto &detenida = m_detencion->detenida())
        return incubator::_buildMensajeDetenida(*detenida);
    return std::nullopt;
}

QString IncubadoraState::mensajePagoTitulo() const
{
    const auto texto = mensaje();
    return texto ? texto->titulo : QString();
}

QString IncubadoraState::mensajePagoTexto() const
{
    const auto texto = mensaje();
    return texto ? texto->cuerpo : QString();
}

bool IncubadoraState::mensajePagoReembolso() const
{
    const auto texto = mensaje();
    return texto && texto->reembolso;
}

// ---- The winner ---------------------------------------------------------------------------

void IncubadoraState::_registrarGanador(QString direccion, int numero, std::optional<quint64> bloque)
{
    if (limpiando())
        return;
    m_direccionGanador = direccion;
    m_numeroGanador = numero;
    m_ganadorRegistrado = true;
    Q_EMIT estadoChanged();
    Q_UNUSED(bloque);   // the payments come from the round's state, not from the log's block
    // The outcome is known: no more reads of it, and no log can tell anything sooner.
    m_busqueda->dispose();
    m_detencion->dispose();
    // Runs at most once per screen, however often the winner is handed over.
    m_busqueda->_consultarPagosDelSorteo(direccion);
    // A winner found during the phases waits for their end to be shown.
    if (m_temporizadoresFinalizados && !limpiando())
        _mostrarGanadorYLimpiar();
}

void IncubadoraState::_mostrarGanadorYLimpiar()
{
    if (limpiando() || !ganadorConocido())
        return;
    m_busqueda->_detenerBusquedaGanador();
    m_mostrandoGanador = true;
    m_faseCargando = false;
    m_faseBuscando = false;
    m_tiempoRestante = 0;
    Q_EMIT estadoChanged();
    _iniciarLimpieza();
}

void IncubadoraState::_registrarAnulacion(incubator::MotivoAnulacion motivo)
{
    if (limpiando())
        return;
    m_anulacion = motivo;
    m_faseTimer.stop();
    m_faseCargando = false;
    m_faseBuscando = false;
    m_tiempoRestante = 0;
    _detenerPollingParticipantes();
    m_busqueda->dispose();
    m_detencion->dispose();
    Q_EMIT estadoChanged();
    _iniciarLimpieza();
}

void IncubadoraState::registrarPagos(const incubator::PagosDelSorteo &pagos)
{
    m_pagos = pagos;
    if (m_pagos.hayNovedades())
        m_salida.registrarNovedades();
    Q_EMIT estadoChanged();
}

// ---- Leaving ------------------------------------------------------------------------------

void IncubadoraState::_iniciarLimpieza()
{
    if (limpiando())
        return;
    // From here on limpiando() holds, which ends every other step of the monitor.
    m_salida.iniciar(m_pagos.hayNovedades() || m_anulacion.has_value());
    m_pollingActivo = false;
    m_pollingTimer.stop();
    m_contadorVisualTimer.stop();
    m_faseTimer.stop();
    m_busqueda->dispose();
    m_detencion->dispose();
    Q_EMIT estadoChanged();
}

void IncubadoraState::volverAUnNidoNuevo()
{
    // The screen's own questions go with it: a "¿Quieres salir?" left over the fresh nest
    // screen would answer a monitor that no longer exists.
    if (m_services.dialogs)
        m_services.dialogs->closeOpenedBy(this);
    QPointer<Navigation> navigation = m_services.navigation;
    if (!navigation)
        return;
    QMetaObject::invokeMethod(
        navigation,
        [navigation] {
            if (navigation)
                navigation->replaceAll(QStringLiteral("NidoScreen"));
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> IncubadoraState::allowLeave()
{
    QPointer<Dialogs> dialogs = m_services.dialogs;
    if (!dialogs)
        co_return false;
    QPointer self(this);
    // Built before the co_await: g++ 12 miscompiles braced maps inside await expressions.
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), tr("¿Quieres salir?"));
    properties.insert(QStringLiteral("text"), tr("No pasa nada, ya estás participando.\n"));
    properties.insert(QStringLiteral("confirmText"), tr("Salir"));
    properties.insert(QStringLiteral("cancelText"), tr("Cancelar"));
    properties.insert(QStringLiteral("destructive"), true);
    const QVariant answer = co_await dialogs->open(QStringLiteral("ConfirmDialog"), properties, this);
    if (!self)
        co_return false;
    if (answer.toBool())
        volverAUnNidoNuevo();
    // The incubator is never popped back to the basket list: leaving replaces the stack.
    co_return false;
}

void IncubadoraState::mostrarInformacion()
{
    if (m_services.dialogs)
        m_services.dialogs->open(QStringLiteral("incubator/InformacionIncubadoraDialog"), {}, this);
}

// ---- The notice card ----------------------------------------------------------------------

QCoro::Task<> IncubadoraState::_cargarPreferenciaMensaje()
{
    QPointer self(this);
    // Preferences answer on a later turn of the event loop, after the start-up has shown
    // the card: the answer is what hides it.
    QTimer turno;
    turno.setSingleShot(true);
    turno.start(0);
    co_await turno;
    if (!self)
        co_return;
    try {
        if (!m_services.preferences)
            co_return;
        const bool valor = m_services.preferences->boolValue(kPreferenciaMensaje).value_or(false);
        m_mostrarMensaje = !valor;
        m_noMostrarMensaje = valor;
        Q_EMIT estadoChanged();
    } catch (const std::exception &error) {
        // The card stays shown.
        qCDebug(lcIncubadora) << "notice preference read:" << error.what();
    }
}

QCoro::Task<> IncubadoraState::_guardarPreferenciaMensaje(bool valor)
{
    if (!m_services.preferences)
        throw std::runtime_error("no preferences store");
    m_services.preferences->setBool(kPreferenciaMensaje, valor);
    co_return;
}

void IncubadoraState::setNoMostrarMensaje(bool value)
{
    if (m_noMostrarMensaje == value)
        return;
    m_noMostrarMensaje = value;
    Q_EMIT estadoChanged();
}

void IncubadoraState::entendido()
{
    // A captureless coroutine: what it needs lives in its own frame, not in a closure.
    [](QPointer<IncubadoraState> self) -> QCoro::Task<> {
        try {
            co_await self->_guardarPreferenciaMensaje(self->m_noMostrarMensaje);
        } catch (const std::exception &error) {
            // The card stays open; "Entendido" tries the write again.
            qCDebug(lcIncubadora) << "notice preference write:" << error.what();
            co_return;
        }
        if (!self)
            co_return;
        self->m_mostrarMensaje = false;
        Q_EMIT self->estadoChanged();
    }(this);
}

} // namespace yemaro
