/*
 * Finds the player's newest round still in progress and hands every such round to a follower that
 * watches them to their end. buscar waits, then calls leer until one read succeeds; leer builds
 * the client and scanner, reads the history, starts the follower and sets m_entrada, which feeds
 * texto and ver. m_run numbers the searches, so a coroutine that wakes to find a newer number, or
 * the object gone, stops without changing anything.
 */
#include "history/SorteoEnCurso.h"

#include "follow/DesktopNotifier.h"
#include "follow/DrawFollower.h"
#include "follow/FollowedRound.h"
#include "history/HistoryCache.h"
#include "history/HistoryScanner.h"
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
}

// An empty windowActive falls back to the test DrawFollower::applicationActive() gives, so the
// follower is handed a usable function either way.
SorteoEnCurso::SorteoEnCurso(AppServices services, HistoryTimings timings, FollowTimings followTimings,
                             std::function<bool()> windowActive, QObject *parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_timings(timings),
      m_followTimings(followTimings),
      m_windowActive(windowActive ? std::move(windowActive) : DrawFollower::applicationActive())
{
}

SorteoEnCurso::~SorteoEnCurso()
{
    forget();
}

// The follower holds a plain pointer to the client and the scanner a guarded one, so both go
// before the client is closed and destroyed.
void SorteoEnCurso::forget()
{
    m_follower.reset();
    m_scanner.reset();
    if (m_client)
        m_client->close();
    m_client.reset();
}

QString SorteoEnCurso::texto() const
{
    return m_entrada ? history::lineaEnCurso(*m_entrada) : QString();
}

QCoro::Task<> SorteoEnCurso::buscar(Origen origen)
{
    // Asking again for the same origin does nothing, even while its first search is still waiting
    // to retry.
    if (origen.jugador.isEmpty() || origen.rpcUrl.isEmpty() || (m_run != 0 && origen == m_origen))
        co_return;
    QPointer self(this);
    const quint64 run = ++m_run;
    m_origen = origen;
    // Dropping the old origin's client and scanner matters because leer builds them only when they
    // are null; kept, they would go on reading for the previous player or contract.
    forget();
    if (m_entrada) {
        m_entrada.reset();
        Q_EMIT changed();
    }
    // The balance, the prices and the stored hashes go first; then a failed read is tried
    // again later each time, so that a node that is down or busy is not pressed.
    std::chrono::milliseconds pause = m_timings.startupDelay;
    std::chrono::milliseconds nextPause = m_followTimings.retryPause;
    for (;;) {
        co_await QCoro::sleepFor(pause);
        // The object may be destroyed during the wait, so self is tested before m_run, a member,
        // is read.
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
        // The pause doubles up to retryMax: with a retryPause of 10 s and a retryMax of 60 s,
        // failed reads are followed by waits of 10, 20, 40, 60 and 60 s.
        pause = nextPause;
        nextPause = std::min(nextPause * 2, m_followTimings.retryMax);
    }
}

QCoro::Task<> SorteoEnCurso::leer(quint64 run)
{
    QPointer self(this);
    // A retry of the same search finds the client and scanner of the failed attempt still here and
    // uses them again.
    if (!m_client) {
        m_client = chainClientFor(m_services, QUrl(m_origen.rpcUrl));
        m_client->setRequestTimeout(m_timings.requestTimeout);
        // The result-log subscription of the follower polls at this pace.
        m_client->setPollInterval(m_followTimings.logPoll);
    }
    if (!m_scanner) {
        const eth::ContractHandle contract(m_origen.contractAddress, m_origen.contractAbi);
        auto cache = std::make_unique<HistoryCache>(m_origen.carpetaCache, m_origen.chainId, m_origen.contractAddress,
                                                    m_origen.jugador);
        m_scanner = std::make_unique<HistoryScanner>(QPointer<eth::ChainClient>(m_client.get()), contract, m_origen.jugador,
                                                     m_origen.primerBloque, std::move(cache));
    }
    const QList<history::Fila> filas = co_await m_scanner->leer();
    if (!self || m_run != run)
        co_return;
    std::optional<history::Entrada> entrada;
    QList<FollowedRound> rondas;
    QSet<quint64> conocidas;
    for (const history::Fila &fila : filas) {
        // Each round of the history counts as known, finished or not, while only those in progress
        // go into rondas to be followed.
        conocidas.insert(fila.entrada.ronda);
        if (!history::enCurso(fila.estado))
            continue;
        if (!entrada)
            entrada = fila.entrada;   // the rows come newest first
        rondas.append({fila.entrada.nido, fila.entrada.canasta, fila.entrada.ronda, int(fila.entrada.numero)});
    }
    // Also without a round in progress: the player may enter one later in this run.
    m_follower = std::make_unique<DrawFollower>(m_client.get(), m_origen.jugador, m_services.notifier,
                                                m_services.messageBar, m_windowActive,
                                                m_followTimings);
    connect(m_follower.get(), &DrawFollower::mostrarMisSorteos, this, &SorteoEnCurso::mostrarMisSorteos);
    // A draw that ended (drawn, or void after a deadline) is no longer in progress.
    connect(m_follower.get(), &DrawFollower::rondaTerminada, this, [this](quint64 ronda) {
        // Only the end of the round on show hides the line: with round 12 shown, the end of round
        // 9 changes nothing here.
        if (m_entrada && m_entrada->ronda == ronda) {
            m_entrada.reset();
            Q_EMIT changed();
        }
    });
    m_follower->setRounds(rondas, conocidas);
    m_follower->start();
    if (m_entrada != entrada) {
        m_entrada = entrada;
        Q_EMIT changed();
    }
}

void SorteoEnCurso::ver()
{
    if (!m_entrada || !m_services.navigation)
        return;
    m_services.navigation->push(QStringLiteral("Incubadora"),
                                history::parametrosIncubadora(*m_entrada, m_origen.rpcUrl, m_origen.contractAddress,
                                                              m_origen.contractAbi, m_origen.jugador));
}

QVariantMap SorteoEnCurso::parametrosMisSorteos(const Origen &origen)
{
    // The keys match the property names MisSorteosScreenState declares, so renaming one there
    // means renaming it here; the player's address goes in as publicAddress.
    return {{QStringLiteral("rpcUrl"), origen.rpcUrl},
            {QStringLiteral("contractAddress"), origen.contractAddress},
            {QStringLiteral("contractAbi"), origen.contractAbi},
            {QStringLiteral("publicAddress"), origen.jugador},
            {QStringLiteral("userId"), origen.userId},
            {QStringLiteral("userIdSignature"), origen.userIdSignature},
            {QStringLiteral("chainId"), qint64(origen.chainId)}};
}

void SorteoEnCurso::mostrarMisSorteos(const QString &activationToken)
{
    // The window comes forward first, so a click still raises it when there is no navigation or
    // the screen is already on top.
    bringWindowForward(activationToken);
    if (!m_services.navigation || m_origen.jugador.isEmpty())
        return;
    // Each click of a notification would otherwise stack one more copy of the screen.
    if (m_services.navigation->topScreen() == kMisSorteos)
        return;
    m_services.navigation->push(kMisSorteos, parametrosMisSorteos(m_origen));
}

} // namespace yemaro
