#include "root/SorteoEnCurso.h"

#include "follow/DesktopNotifier.h"
#include "follow/DrawFollower.h"
#include "follow/FollowedRound.h"
#include "chain/ReadQuorum.h"
#include "records/HistoryCache.h"
#include "records/HistoryScanner.h"
#include "shell/LanguageSettings.h"
#include "shell/MessageBar.h"
#include "shell/Navigation.h"
#include "shell/WindowActivation.h"

#include "eth/ChainClient.h"

#include <QCoroTimer>
#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

namespace yemaro {

namespace {
const QString kMisSorteos = QStringLiteral("MisSorteosScreen");
// Reads of the history that look for a round the follower found entered since.
constexpr int kLecturasDeRondaNueva = 5;

// A nest screen handed no line (a test of one screen) makes one of these, paced as the
// program's own.
const bool kLineaPropiaDeNido = [] {
    StartupLine::setMaker([](const AppServices &services, QObject *parent) -> StartupLine * {
        return new SorteoEnCurso(services, AppContext::timings<HistoryTimings>(), AppContext::timings<FollowTimings>(),
                                 nullptr, parent);
    });
    return true;
}();
}

SorteoEnCurso::SorteoEnCurso(AppServices services, HistoryTimings timings, FollowTimings followTimings,
                             std::function<bool()> windowActive, QObject *parent)
    : StartupLine(parent),
      m_services(std::move(services)),
      m_timings(timings),
      m_followTimings(followTimings),
      m_windowActive(windowActive ? std::move(windowActive) : DrawFollower::applicationActive())
{
    // The line is on the nest screen while the player may switch language: it is said again.
    connect(&LanguageSettings::instance(), &LanguageSettings::idiomaChanged, this, [this] {
        if (visible())
            Q_EMIT changed();
    });
}

SorteoEnCurso::~SorteoEnCurso()
{
    forget();
}

void SorteoEnCurso::forget()
{
    m_porLeer.clear();
    m_releyendo = false;
    m_follower.reset();
    m_quorum.reset();
    m_scanner.reset();
    if (m_client)
        m_client->close();
    m_client.reset();
}

QString SorteoEnCurso::texto() const
{
    if (m_entrada)
        return history::lineaEnCurso(*m_entrada, m_detenciones.value(m_entrada->ronda));
    if (m_ultima)
        return tr("Tu último sorteo, %1: %2")
            .arg(history::nombreCanasta(m_ultima->entrada.nido, m_ultima->entrada.canasta), history::textoEstado(*m_ultima));
    return {};
}

QCoro::Task<> SorteoEnCurso::buscar(Origen origen)
{
    if (origen.jugador.isEmpty() || origen.rpcUrl.isEmpty() || (m_run != 0 && origen == m_origen))
        co_return;
    QPointer self(this);
    const quint64 run = ++m_run;
    m_origen = origen;
    forget();
    m_terminadas.clear();
    m_detenciones.clear();
    olvidarUltima();
    mostrar({});
    // The balance, the prices and the stored hashes go first; then a failed read is tried
    // again later each time, so that a node that is down or busy is not pressed.
    std::chrono::milliseconds pause = m_timings.startupDelay;
    std::chrono::milliseconds nextPause = m_followTimings.retryPause;
    for (;;) {
        co_await QCoro::sleepFor(pause);
        if (!self || m_run != run)
            co_return;
        bool done = false;
        try {
            co_await leer(run);
            done = true;
        } catch (const std::exception &error) {
            qCDebug(lcHistory) << "start-up history read failed, tried again in" << nextPause.count() << "ms:"
                               << error.what();
        }
        if (!self || m_run != run || done)
            co_return;
        pause = nextPause;
        nextPause = std::min(nextPause * 2, m_followTimings.retryMax);
    }
}

QCoro::Task<> SorteoEnCurso::leer(quint64 run)
{
    QPointer self(this);
    if (!m_client) {
        m_client = chainClientFor(m_services, QUrl(m_origen.rpcUrl));
        m_client->setRequestTimeout(m_timings.requestTimeout);
        // The result-log subscription of the follower polls at this pace.
        m_client->setPollInterval(m_followTimings.logPoll);
    }
    if (!m_quorum) {
        // The origin's endpoint first, checked against the build's endpoints of other
        // operators: the history it reads is kept in the cache the history screen shares.
        m_quorum = std::make_unique<ReadQuorum>([services = m_services, timeout = m_timings.requestTimeout](const QUrl &url) {
            auto client = chainClientFor(services, url);
            client->setRequestTimeout(timeout);
            return client;
        });
        const rpc::RpcEndpoint endpoint{m_origen.rpcUrl, QString::number(m_origen.chainId)};
        m_quorum->setEndpoints(rpc::builtInRpcList(), endpoint);
    }
    if (!m_scanner) {
        const eth::ContractHandle contract(m_origen.contractAddress, m_origen.contractAbi);
        auto cache = std::make_unique<HistoryCache>(m_origen.carpetaCache, m_origen.chainId, m_origen.contractAddress,
                                                    m_origen.jugador);
        m_scanner = std::make_unique<HistoryScanner>(QPointer<eth::ChainClient>(m_client.get()), m_quorum.get(), contract,
                                                     m_origen.jugador, m_origen.primerBloque, std::move(cache));
    }
    const QList<history::Fila> filas = co_await m_scanner->leer();
    if (!self || m_run != run)
        co_return;
    QList<FollowedRound> rondas;
    QSet<quint64> conocidas;
    for (const history::Fila &fila : filas) {
        conocidas.insert(fila.entrada.ronda);
        if (history::enCurso(fila.estado))
            rondas.append({fila.entrada.nido, fila.entrada.canasta, fila.entrada.ronda, int(fila.entrada.numero)});
    }
    // Also without a round in progress: the player may enter one later in this run.
    m_follower = std::make_unique<DrawFollower>(m_client.get(), m_quorum.get(), m_origen.jugador, m_services.notifier,
                                                m_services.messageBar, m_windowActive, m_followTimings);
    connect(m_follower.get(), &DrawFollower::mostrarMisSorteos, this, &SorteoEnCurso::mostrarMisSorteos);
    // A draw that ended (drawn, or void after a deadline) is no longer in progress: the line
    // goes to the next newest one still running, if any.
    connect(m_follower.get(), &DrawFollower::rondaTerminada, this, [this](quint64 ronda) {
        m_terminadas.insert(ronda);
        olvidarUltima();
        mostrar(m_enCurso);
    });
    // A round entered since (from the basket list, say): the history has its entry.
    connect(m_follower.get(), &DrawFollower::rondaNueva, this, [this, run](quint64 ronda) { releer(run, ronda); });
    connect(m_follower.get(), &DrawFollower::rondaDetenida, this, &SorteoEnCurso::alDetenerse);
    m_follower->setRounds(rondas, conocidas);
    // What holds a round up is on the line already: no notice of it again.
    for (const history::Fila &fila : filas) {
        if (fila.estado == history::Estado::SinSolicitar)
            m_follower->setKnownStall(fila.entrada.ronda, game::EstadoRonda::SinSolicitar);
        else if (fila.estado == history::Estado::PorLiquidar)
            m_follower->setKnownStall(fila.entrada.ronda, game::EstadoRonda::PorLiquidar);
    }
    m_follower->start();
    // A round voided by its deadline never had its draw: nothing to tell on the line (its
    // free hash is in "Mis sorteos").
    if (!filas.isEmpty() && !history::enCurso(filas.first().estado) && filas.first().estado != history::Estado::Anulado)
        m_ultima = filas.first();
    anotarDetenciones(filas);
    mostrar(enCursoDe(filas));
    if (m_ultima && !m_entrada)
        Q_EMIT changed();
}

void SorteoEnCurso::olvidarUltima()
{
    if (!m_ultima)
        return;
    m_ultima.reset();
    if (!m_entrada)
        Q_EMIT changed();
}

QList<history::Entrada> SorteoEnCurso::enCursoDe(const QList<history::Fila> &filas)
{
    QList<history::Entrada> entradas;
    for (const history::Fila &fila : filas) {
        if (history::enCurso(fila.estado))
            entradas.append(fila.entrada);   // the rows come newest first
    }
    return entradas;
}

void SorteoEnCurso::anotarDetenciones(const QList<history::Fila> &filas)
{
    QHash<quint64, QString> detenciones;
    for (const history::Fila &fila : filas) {
        const QString detencion = history::detencionDe(fila);
        if (!detencion.isEmpty())
            detenciones.insert(fila.entrada.ronda, detencion);
    }
    if (detenciones == m_detenciones)
        return;
    m_detenciones = detenciones;
    if (m_entrada)
        Q_EMIT changed();
}

void SorteoEnCurso::alDetenerse(quint64 ronda, game::EstadoRonda estado)
{
    history::Fila fila;
    fila.entrada.ronda = ronda;
    if (estado == game::EstadoRonda::SinSolicitar)
        fila.estado = history::Estado::SinSolicitar;
    else if (estado == game::EstadoRonda::PorLiquidar)
        fila.estado = history::Estado::PorLiquidar;
    const QString detencion = history::detencionDe(fila);
    if (detencion == m_detenciones.value(ronda))
        return;
    if (detencion.isEmpty())
        m_detenciones.remove(ronda);
    else
        m_detenciones.insert(ronda, detencion);
    if (m_entrada && m_entrada->ronda == ronda)
        Q_EMIT changed();
}

void SorteoEnCurso::mostrar(QList<history::Entrada> enCurso)
{
    m_enCurso.clear();
    for (const history::Entrada &entrada : enCurso) {
        if (!m_terminadas.contains(entrada.ronda))
            m_enCurso.append(entrada);
    }
    const std::optional<history::Entrada> entrada =
        m_enCurso.isEmpty() ? std::nullopt : std::optional<history::Entrada>(m_enCurso.first());
    if (entrada != m_entrada) {
        m_entrada = entrada;
        Q_EMIT changed();
    }
}

QCoro::Task<> SorteoEnCurso::releer(quint64 run, quint64 ronda)
{
    m_porLeer.insert(ronda);
    if (m_releyendo)
        co_return;   // the read under way looks for it too
    QPointer self(this);
    m_releyendo = true;
    // The history reads at the finalized block, which a round entered a moment ago may not
    // have reached yet: a few reads, a little apart.
    for (int intento = 0; intento < kLecturasDeRondaNueva && !m_porLeer.isEmpty(); ++intento) {
        if (intento > 0) {
            co_await QCoro::sleepFor(m_followTimings.finalityPause);
            if (!self || m_run != run)
                co_return;
        }
        if (!m_scanner)
            break;
        QList<history::Fila> filas;
        try {
            filas = co_await m_scanner->leer();
        } catch (const std::exception &error) {
            qCDebug(lcHistory) << "history read for a new round failed:" << error.what();
            continue;
        }
        if (!self || m_run != run)
            co_return;
        for (const history::Fila &fila : std::as_const(filas))
            m_porLeer.remove(fila.entrada.ronda);
        olvidarUltima();   // a newer round than the one it tells
        anotarDetenciones(filas);
        mostrar(enCursoDe(filas));
    }
    m_porLeer.clear();
    m_releyendo = false;
}

void SorteoEnCurso::ver()
{
    if (!m_entrada || !m_services.navigation)
        return;
    m_services.navigation->push(QStringLiteral("Incubadora"),
                                history::parametrosIncubadora(*m_entrada, m_origen.rpcUrl, m_origen.contractAddress,
                                                              m_origen.contractAbi, m_origen.jugador));
}

void SorteoEnCurso::mostrarMisSorteos(const QString &activationToken)
{
    bringWindowForward(activationToken);
    if (!m_services.navigation || m_origen.jugador.isEmpty())
        return;
    // Each click of a notification would otherwise stack one more copy of the screen.
    if (m_services.navigation->topScreen() == kMisSorteos)
        return;
    m_services.navigation->push(kMisSorteos, parametrosMisSorteos(m_origen));
}

} // namespace yemaro
