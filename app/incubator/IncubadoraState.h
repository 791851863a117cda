#pragma once

#include "AppExport.h"
#include "incubator/RoundState.h"
#include "incubator/DrawPhases.h"
#include "incubator/DrawWinner.h"
#include "incubator/IncubadoraFormat.h"
#include "incubator/IncubatorExit.h"
#include "incubator/IncubatorTimings.h"
#include "incubator/LeavingCountdown.h"
#include "incubator/NoticeCard.h"
#include "incubator/ParticipantPoll.h"
#include "incubator/PaymentFrame.h"
#include "incubator/RoundStall.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"

#include "eth/ContractHandle.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {

class ReadQuorum;
class RoundReader;
class WinnerDiscovery;

// The incubator screen's state: the draw monitor that follows the player's round from its
// filling through the two timed phases to the winner and the way back to a fresh nest
// screen. It only reads the chain, and what it shows comes from the round's own views
// (estadoRonda, ganadorDeRonda): never the basket's next round, never a log alone. A round
// voided without a draw (a deadline passed, or its nest's price changed) ends the wait with
// the news that the hash is free again; a round held up (its draw not asked, its payout not
// run, or voidable now) is told, with the way to push it on from "Mis sorteos". The round
// reads (RoundReader), the players while the basket fills (ParticipantPoll), the two timed
// phases (DrawPhases), the winner discovery (WinnerDiscovery), what holds the round up
// (RoundStall), the payment frame's findings (PaymentFrame), the notice card (NoticeCard),
// the leaving countdown (LeavingCountdown) and the way out (IncubatorExit) are parts it
// owns; what is left here is the start-up, the winner, and what one part's news means for
// the others.
//
// Every step that resumes after a wait or a timer first checks that the screen is still
// shown (the state is alive) and that the leaving countdown has not begun.
class APP_EXPORT IncubadoraState : public QObject, public QQmlParserStatus, public BackGuard
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // The screen's parameters, set once before it completes.
    Q_PROPERTY(QString rpcUrl READ rpcUrl WRITE setRpcUrl NOTIFY parametrosChanged)
    Q_PROPERTY(QString contractAddress READ contractAddress WRITE setContractAddress NOTIFY parametrosChanged)
    Q_PROPERTY(QString contractAbi READ contractAbi WRITE setContractAbi NOTIFY parametrosChanged)
    Q_PROPERTY(int nido READ nido WRITE setNido NOTIFY parametrosChanged)
    Q_PROPERTY(int canasta READ canasta WRITE setCanasta NOTIFY parametrosChanged)
    Q_PROPERTY(int numeroDeJugador READ numeroDeJugador WRITE setNumeroDeJugador NOTIFY parametrosChanged)
    Q_PROPERTY(qint64 bloqueEntrada READ bloqueEntrada WRITE setBloqueEntrada NOTIFY parametrosChanged)
    Q_PROPERTY(QString publicAddress READ publicAddress WRITE setPublicAddress NOTIFY parametrosChanged)
    // The id of the round the player's entry joined (0: unknown).
    Q_PROPERTY(qint64 ronda READ ronda WRITE setRonda NOTIFY parametrosChanged)

    // The monitor, as the screen draws it.
    Q_PROPERTY(int miNumero READ miNumero NOTIFY estadoChanged)
    Q_PROPERTY(int tiempoRestante READ tiempoRestante NOTIFY estadoChanged)
    Q_PROPERTY(QString tiempoRestanteTexto READ tiempoRestanteTexto NOTIFY estadoChanged)
    Q_PROPERTY(int participantes READ participantes NOTIFY estadoChanged)
    Q_PROPERTY(int segundosProximaConsulta READ segundosProximaConsulta NOTIFY estadoChanged)
    Q_PROPERTY(int segundosSalida READ segundosSalida NOTIFY estadoChanged)
    Q_PROPERTY(bool mostrarMensaje READ mostrarMensaje NOTIFY estadoChanged)
    Q_PROPERTY(bool noMostrarMensaje READ noMostrarMensaje WRITE setNoMostrarMensaje NOTIFY estadoChanged)
    Q_PROPERTY(QString direccionGanador READ direccionGanador NOTIFY estadoChanged)
    Q_PROPERTY(QString direccionGanadorCorta READ direccionGanadorCorta NOTIFY estadoChanged)
    Q_PROPERTY(int numeroGanador READ numeroGanador NOTIFY estadoChanged)
    Q_PROPERTY(bool mostrandoGanador READ mostrandoGanador NOTIFY estadoChanged)
    Q_PROPERTY(bool fasesIniciadas READ fasesIniciadas NOTIFY estadoChanged)
    Q_PROPERTY(bool pollingActivo READ pollingActivo NOTIFY estadoChanged)
    Q_PROPERTY(bool faseCargando READ faseCargando NOTIFY estadoChanged)
    Q_PROPERTY(bool faseBuscando READ faseBuscando NOTIFY estadoChanged)
    Q_PROPERTY(bool limpiando READ limpiando NOTIFY estadoChanged)
    Q_PROPERTY(bool temporizadoresFinalizados READ temporizadoresFinalizados NOTIFY estadoChanged)
    Q_PROPERTY(bool ganadorRegistrado READ ganadorRegistrado NOTIFY estadoChanged)
    // The round was voided without a draw: the hash is free again, the screen is leaving.
    Q_PROPERTY(bool rondaAnulada READ rondaAnulada NOTIFY estadoChanged)
    // What the screen's blocks show, worked out here so the view only reads.
    Q_PROPERTY(BloqueEstado bloqueEstado READ bloqueEstado NOTIFY estadoChanged)
    Q_PROPERTY(bool mostrarEstadoGanador READ mostrarEstadoGanador NOTIFY estadoChanged)
    Q_PROPERTY(bool ganadorConocido READ ganadorConocido NOTIFY estadoChanged)
    Q_PROPERTY(bool mostrarProximaActualizacion READ mostrarProximaActualizacion NOTIFY estadoChanged)
    Q_PROPERTY(QUrl animacion READ animacion NOTIFY estadoChanged)
    Q_PROPERTY(bool mensajePagoVisible READ mensajePagoVisible NOTIFY estadoChanged)
    Q_PROPERTY(QString mensajePagoTitulo READ mensajePagoTitulo NOTIFY estadoChanged)
    Q_PROPERTY(QString mensajePagoTexto READ mensajePagoTexto NOTIFY estadoChanged)
    Q_PROPERTY(bool mensajePagoReembolso READ mensajePagoReembolso NOTIFY estadoChanged)

public:
    // The first block of the body that applies, from the top.
    enum class BloqueEstado { Anulada, FaseCargando, FaseBuscando, Gracias, Participantes, EsperandoGanador };
    Q_ENUM(BloqueEstado)

    struct Parametros
    {
        QString rpcUrl;
        QString contractAddress;
        QString contractAbi;
        int nido = 0;
        int canasta = 0;
        int numeroDeJugador = 0;
        qint64 bloqueEntrada = 0;
        QString publicAddress;
        // The round the entry joined: only its draw is the player's. 0 when unknown: it is
        // then looked up in the contract's index of the player's rounds (RoundReader).
        qint64 ronda = 0;
    };

    using Timings = IncubatorTimings;

    static constexpr int kPlazas = 10;   // players in a full basket
    static constexpr int kSegundosFase = DrawPhases::kSegundosFase;
    static inline const QString &kPreferenciaMensaje = NoticeCard::kPreferencia;

    explicit IncubadoraState(QObject *parent = nullptr);
    IncubadoraState(AppServices services, Parametros parametros, Timings timings, QObject *parent = nullptr);
    // The dispose step: stops every timer, cancels the subscriptions, closes the client.
    ~IncubadoraState() override;

    // Start-up. QML runs it when the screen's component is complete; tests call it.
    QCoro::Task<> initState();

    // The draw monitor's operations that join its parts.
    void _iniciarFaseEnviandoHuevos();
    void _iniciarFaseAbriendoHuevo() { m_fases._iniciarFaseAbriendoHuevo(); }
    void _finalizarTemporizadores() { m_fases._finalizarTemporizadores(); }
    void _registrarGanador(QString direccion, int numero, std::optional<quint64> bloque);
    void _mostrarGanadorYLimpiar();
    void _iniciarLimpieza();
    void _initContract();
    // The payment search's findings, in one redraw; news sets the leaving countdown back
    // to 30 unless it has ended.
    void registrarPagos(const incubator::PagosDelSorteo &pagos);
    // The round was voided without a draw: every activity stops, the screen says why and
    // that the hash is free again, and leaves after the longer countdown.
    void _registrarAnulacion(incubator::MotivoAnulacion motivo);
    // The round's player count as the contract gives it (ParticipantPoll::actualizarParticipantes).
    void actualizarParticipantes(int jugadores) { m_sondeo.actualizarParticipantes(jugadores); }
    // The round the screen follows: the parameter, or the player's round of this basket
    // found in the contract's index of the wallet; 0 while none is found. Throws on a
    // failed read.
    QCoro::Task<quint64> resolverRonda();
    quint64 rondaConocida() const { return m_ronda; }

    // The leave question; on "Salir" the whole stack becomes a fresh nest screen. The
    // screen itself is never popped.
    QCoro::Task<bool> allowLeave() override { return m_vuelta.preguntar(); }

    // For QML: the notice card's "Entendido", and "Mostrar información importante".
    Q_INVOKABLE void entendido() { m_tarjeta.entendido(); }
    Q_INVOKABLE void mostrarInformacion();

    // Read by the screen and by the tests.
    QString rpcUrl() const { return m_parametros.rpcUrl; }
    QString contractAddress() const { return m_parametros.contractAddress; }
    QString contractAbi() const { return m_parametros.contractAbi; }
    int nido() const { return m_parametros.nido; }
    int canasta() const { return m_parametros.canasta; }
    int numeroDeJugador() const { return m_parametros.numeroDeJugador; }
    qint64 bloqueEntrada() const { return m_parametros.bloqueEntrada; }
    QString publicAddress() const { return m_parametros.publicAddress; }
    qint64 ronda() const { return m_parametros.ronda; }
    void setRpcUrl(const QString &value) { fijar(m_parametros.rpcUrl, value); }
    void setContractAddress(const QString &value) { fijar(m_parametros.contractAddress, value); }
    void setContractAbi(const QString &value) { fijar(m_parametros.contractAbi, value); }
    void setNido(int value) { fijar(m_parametros.nido, value); }
    void setCanasta(int value) { fijar(m_parametros.canasta, value); }
    void setNumeroDeJugador(int value) { fijar(m_parametros.numeroDeJugador, value); }
    void setBloqueEntrada(qint64 value) { fijar(m_parametros.bloqueEntrada, value); }
    void setPublicAddress(const QString &value) { fijar(m_parametros.publicAddress, value); }
    void setRonda(qint64 value) { fijar(m_parametros.ronda, value); }
    const Parametros &parametros() const { return m_parametros; }
    const Timings &timings() const { return m_timings; }

    int miNumero() const { return m_miNumero.value_or(0); }
    int tiempoRestante() const { return m_fases.tiempoRestante(); }
    QString tiempoRestanteTexto() const { return incubator::_formatDurationHMS(std::chrono::seconds(tiempoRestante())); }
    int participantes() const { return m_sondeo.participantes(); }
    int segundosProximaConsulta() const { return m_sondeo.segundosProximaConsulta(); }
    int segundosSalida() const { return m_salida.segundos(); }
    bool mostrarMensaje() const { return m_tarjeta.mostrarMensaje(); }
    bool noMostrarMensaje() const { return m_tarjeta.noMostrarMensaje(); }
    void setNoMostrarMensaje(bool value) { m_tarjeta.setNoMostrarMensaje(value); }
    QString direccionGanador() const { return m_ganador.direccion(); }
    QString direccionGanadorCorta() const { return m_ganador.direccionCorta(); }
    int numeroGanador() const { return m_ganador.numero(); }
    bool mostrandoGanador() const { return m_ganador.mostrando(); }
    bool fasesIniciadas() const { return m_fases.iniciadas(); }
    bool pollingActivo() const { return m_sondeo.activo(); }
    bool faseCargando() const { return m_fases.cargando(); }
    bool faseBuscando() const { return m_fases.buscando(); }
    // The leaving countdown has begun: the monitor does nothing more.
    bool limpiando() const { return m_salida.iniciada(); }
    bool temporizadoresFinalizados() const { return m_fases.finalizadas(); }
    bool ganadorRegistrado() const { return m_ganador.registrado(); }
    bool rondaAnulada() const { return m_marco.anulada(); }
    const incubator::PagosDelSorteo &pagos() const { return m_marco.pagos(); }
    BloqueEstado bloqueEstado() const;
    bool mostrarEstadoGanador() const { return fasesIniciadas() && !mostrandoGanador() && !rondaAnulada(); }
    bool ganadorConocido() const { return m_ganador.conocido(); }
    bool mostrarProximaActualizacion() const { return segundosProximaConsulta() > 0 && pollingActivo(); }
    QUrl animacion() const;
    bool mensajePagoVisible() const { return m_marco.mensaje(m_detencion->detenida()).has_value(); }
    QString mensajePagoTitulo() const { return m_marco.titulo(m_detencion->detenida()); }
    QString mensajePagoTexto() const { return m_marco.texto(m_detencion->detenida()); }
    bool mensajePagoReembolso() const { return m_marco.reembolso(m_detencion->detenida()); }

    eth::ChainClient *ethClient() const { return m_ethClient.get(); }
    const std::optional<eth::ContractHandle> &contract() const { return m_contract; }
    WinnerDiscovery *busquedaGanador() const { return m_busqueda.get(); }
    RoundStall *detencion() const { return m_detencion.get(); }
    RoundReader *lector() const { return m_lector.get(); }
    // Whether the participant poll is running (tests).
    bool pollingTimerActivo() const { return m_sondeo.timerActivo(); }

    void classBegin() override {}
    void componentComplete() override { initState(); }

Q_SIGNALS:
    void parametrosChanged();
    void estadoChanged();

private:
    template<typename T>
    void fijar(T &parametro, const T &valor)
    {
        parametro = valor;
        Q_EMIT parametrosChanged();
    }
    // Phase 2 ended: the winner is shown if known, else awaited.
    void alTerminarFases();

    AppServices m_services;
    Parametros m_parametros;
    Timings m_timings;
    bool m_started = false;

    std::unique_ptr<eth::ChainClient> m_ethClient;
    std::optional<eth::ContractHandle> m_contract;
    // What the round's reader shows as final is read through this: the endpoint in use alone
    // could name any winner.
    std::unique_ptr<ReadQuorum> m_quorum;
    std::unique_ptr<RoundReader> m_lector;
    quint64 m_ronda = 0;
    std::optional<int> m_miNumero;
    DrawWinner m_ganador;
    ParticipantPoll m_sondeo;
    DrawPhases m_fases;
    NoticeCard m_tarjeta;
    PaymentFrame m_marco;
    LeavingCountdown m_salida;
    IncubatorExit m_vuelta;
    // The backup timers and the live subscription.
    std::unique_ptr<WinnerDiscovery> m_busqueda;
    std::unique_ptr<RoundStall> m_detencion;
};

} // namespace yemaro
