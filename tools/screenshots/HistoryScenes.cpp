/*
 * Shows the history screen in chosen states by writing a player's history cache first and opening
 * the screen for that player afterwards. Each history belongs to its own address, so one picture's
 * rounds do not turn up in another's. The last picture uses the wallet's real address instead and
 * rebuilds the nest screen, which then finds a round still open. In every case the cache has to be
 * written before the screen that reads it is created.
 */
#include "HistoryScenes.h"

#include "UiDriver.h"

#include "BuildSettings.h"
#include "records/HistoryCache.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/ShellTexts.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace yemaro::history;

namespace {

// The winner of drawn rounds that the player did not win.
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
// No cache is written for this address, which is what makes its history empty.
const QString kVacio = QStringLiteral("0x000000000000000000000000000000000000dead");
const QString kMixto = QStringLiteral("0x000000000000000000000000000000000000beef");
const QString kDetenido = QStringLiteral("0x000000000000000000000000000000000000cafe");

// Waits on a condition that is never true, so the whole time passes.
void pause(int ms)
{
    uidriver::waitFor([] { return false; }, ms);
}

QString game()
{
    return yemaro::build::text(yemaro::build::gameContractAddress);
}

// A round of the wallet's at index position `posicion`, as the contract would answer it:
// drawn when `ganador` is given, void when `estado` says so.
RondaDelJugador ronda(quint64 posicion, quint64 id, int nido, int canasta, quint64 numero, qint64 minutosAtras,
                      EstadoContrato estado, int jugadores, const QString &ganador = {}, quint64 numeroGanador = 0)
{
    RondaDelJugador r;
    r.posicion = posicion;
    // Block and time are worked out from the arguments. Round 9104, 180 minutes back, gets block
    // 1000 + 9104 * 50 = 456200 and time 1765000000 - 10800 = 1764989200. The base time is fixed,
    // so the dates are the same at each run.
    r.entrada = {id, nido, canasta, numero, 1000 + id * 50, QString(), 1'765'000'000 - minutosAtras * 60};
    EstadoRonda e;
    e.nido = nido;
    e.canasta = canasta;
    e.jugadores = jugadores;
    e.estado = estado;
    // Having a winner is what makes a round drawn, whatever its state: of the two void rounds in
    // the mixed history, 9102 is drawn and 9101 is not.
    e.sorteada = !ganador.isEmpty();
    // The price grows with the nest: 0.01 BNB in wei for nest 1, three times that for nest 3.
    e.precio = eth::Uint256(10'000'000'000'000'000ULL) * nido;
    // Only a full basket has a request block, taken to be the block of the entry itself; one with
    // 6 players keeps 0.
    e.bloqueSolicitud = jugadores == plazas ? r.entrada.bloque : 0;
    e.ganador = ganador;
    e.numeroGanador = numeroGanador;
    r.estado = e;
    // Paid and void rounds can no longer change; the other states stay open to updates.
    r.final = estado == EstadoContrato::Pagada || estado == EstadoContrato::Anulada;
    return r;
}

// Chooses which set of rounds escribirCache writes.
enum class Historia { Mixta, SoloEnCurso, Detenida };

// One entry in each state, newest first: waiting, drawing, won, not won, refunded, void; or
// the rounds a player can push on: a draw not asked, a draw out but not paid.
void escribirCache(const QString &jugador, Historia historia)
{
    // The cache is found by chain, game and player, so these must agree with what parametros hands
    // to the screen.
    yemaro::HistoryCache cache(yemaro::HistoryCache::defaultFolder(), quint64(yemaro::build::chainId), game(), jugador);
    if (!cache.open())
        return;
    QList<RondaDelJugador> rondas;
    QList<HashPagado> hashes;
    using E = EstadoContrato;
    if (historia == Historia::SoloEnCurso) {
        rondas << ronda(0, 9106, 2, 4, 318, 5, E::Abierta, 6);
    } else if (historia == Historia::Detenida) {
        rondas << ronda(0, 9107, 1, 2, 505, 90, E::SinSolicitar, plazas)
               << ronda(1, 9108, 3, 6, 12, 30, E::PorLiquidar, plazas);
    } else {
        // Positions run from the oldest entry to the newest: 9101 at 0 is 3000 minutes old, 9106
        // at 5 only 5 minutes. In 9104 the winner is the player and the winning number, 427, is
        // the player's own.
        rondas << ronda(0, 9101, 2, 2, 640, 3000, E::Anulada, 4)
               << ronda(1, 9102, 1, 1, 55, 1500, E::Anulada, plazas, kOtro, 812)
               << ronda(2, 9103, 3, 1, 912, 600, E::Pagada, plazas, kOtro, 233)
               << ronda(3, 9104, 1, 3, 427, 180, E::Pagada, plazas, jugador, 427)
               << ronda(4, 9105, 1, 7, 77, 40, E::EsperandoSorteo, plazas)
               << ronda(5, 9106, 2, 4, 318, 5, E::Abierta, 6);
    }
    // Each round needs a paid hash of its own, so the round's id is written in hex and padded to
    // 64 digits: 9101 ends in 238d after 60 zeros. The state read here is always set, as ronda
    // fills it.
    for (const RondaDelJugador &r : rondas)
        hashes << HashPagado{r.posicion, QStringLiteral("0x%1").arg(r.entrada.ronda, 64, 16, QLatin1Char('0')),
                             r.entrada.nido, r.estado->precio, EstadoHash::Usado};
    cache.guardarRondas(rondas);
    cache.guardarHashes(hashes);
}

QVariantMap parametros(const QString &jugador)
{
    return {{QStringLiteral("rpcUrl"), yemaro::build::text(yemaro::build::builtInRpcUrls[0])},
            {QStringLiteral("contractAddress"), game()},
            {QStringLiteral("contractAbi"), yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))},
            {QStringLiteral("publicAddress"), jugador},
            {QStringLiteral("userId"), QStringLiteral("capturas")},
            {QStringLiteral("userIdSignature"), QStringLiteral("0x")},
            {QStringLiteral("chainId"), int(yemaro::build::chainId)}};
}

bool mostrar(QQuickWindow *window, yemaro::Navigation *navigation, const QString &jugador)
{
    navigation->push(QStringLiteral("MisSorteosScreen"), parametros(jugador));
    QQuickItem *stack = uidriver::findItem(window, QStringLiteral("stack"));
    const bool shown = uidriver::waitFor([&] {
        // Until the push takes effect the top page is still the previous one, so its name is
        // checked before its state is asked whether loading is over.
        auto *page = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        if (!page || page->objectName() != QLatin1String("MisSorteosScreen"))
            return false;
        QObject *state = page->findChild<QObject *>(QStringLiteral("misSorteosState"));
        return state && !state->property("cargando").toBool();
    }, 20000);
    pause(600);   // the push transition
    return shown;
}

} // namespace

void historyScenes(QQuickWindow *window, const std::function<void(const QString &)> &shoot,
                   const std::function<void(const char *)> &fail)
{
    yemaro::Navigation *navigation = yemaro::AppContext::current().navigation;
    if (!navigation) {
        fail("no navigation for the history scenes");
        return;
    }
    if (mostrar(window, navigation, kVacio))
        shoot(QStringLiteral("mis-sorteos-vacio"));
    else
        fail("empty history");
    // Popped after a failure too, because mostrar pushes the screen before it starts waiting.
    navigation->pop();
    pause(600);

    escribirCache(kMixto, Historia::Mixta);
    if (mostrar(window, navigation, kMixto))
        shoot(QStringLiteral("mis-sorteos-estados"));
    else
        fail("history with entries");
    navigation->pop();
    pause(600);

    escribirCache(kDetenido, Historia::Detenida);
    if (mostrar(window, navigation, kDetenido))
        shoot(QStringLiteral("mis-sorteos-detenidos"));
    else
        fail("history with rounds held up");
    navigation->pop();
    pause(600);

    // The nest screen as it opens again with a draw still running for its wallet.
    QQuickItem *nido = uidriver::findItem(window, QStringLiteral("NidoScreen"));
    QObject *nidoState = nido ? nido->findChild<QObject *>(QStringLiteral("nidoState")) : nullptr;
    const QString jugador = nidoState ? nidoState->property("publicAddress").toString() : QString();
    if (jugador.isEmpty()) {
        fail("no wallet for the start-up line");
        return;
    }
    // Replacing the stack builds a new nest screen, which needs the cache in place by then. The
    // page and state found above belong to the old screen and must not be used afterwards.
    escribirCache(jugador, Historia::SoloEnCurso);
    navigation->replaceAll(QStringLiteral("NidoScreen"));
    QQuickItem *linea = nullptr;
    if (!uidriver::waitFor([&] {
            // Looked up at each try, since the line belongs to the screen that has just been
            // created.
            linea = uidriver::findItem(window, QStringLiteral("sorteoEnCursoLine"));
            return linea && uidriver::isShown(linea);
        }, 20000)) {
        fail("sorteoEnCursoLine");
        return;
    }
    pause(400);
    shoot(QStringLiteral("nido-sorteo-en-curso"));
}
