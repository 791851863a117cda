#include "HistoryScenes.h"

#include "UiDriver.h"

#include "BuildSettings.h"
#include "history/HistoryCache.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/ShellTexts.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace yemaro::history;

namespace {

// Beyond any head the devnet reaches while the pictures are taken: nothing newer is read.
constexpr quint64 kMasAllaDeLaCabeza = 1'000'000'000'000ULL;
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const QString kVacio = QStringLiteral("0x000000000000000000000000000000000000dead");
const QString kMixto = QStringLiteral("0x000000000000000000000000000000000000beef");

void pause(int ms)
{
    uidriver::waitFor([] { return false; }, ms);
}

QString game()
{
    return yemaro::build::text(yemaro::build::gameContractAddress);
}

Entrada entrada(quint64 ronda, int nido, int canasta, quint64 numero, qint64 minutosAtras)
{
    return {ronda, nido, canasta, numero, 1000 + ronda * 50, QStringLiteral("0x%1").arg(ronda, 64, 16, QLatin1Char('0')),
            1'765'000'000 - minutosAtras * 60};
}

Suceso suceso(Suceso::Tipo tipo, const Entrada &e, const QString &direccion, eth::Uint256 valor, quint64 indice)
{
    return {tipo, e.ronda, e.nido, e.canasta, direccion, valor, e.bloque + 3, e.tx + QStringLiteral("r"), indice};
}

// One entry in each state, newest first: waiting, drawing, won, not won, refunded, credited.
void escribirCache(const QString &jugador, bool soloEnCurso)
{
    yemaro::HistoryCache cache(yemaro::HistoryCache::defaultFolder(), quint64(yemaro::build::chainId), game(), jugador);
    if (!cache.open())
        return;
    const eth::Uint256 decimo(10'000'000'000'000'000ULL);
    const Entrada esperando = entrada(9106, 2, 4, 318, 5);
    QList<Entrada> entradas{esperando};
    QList<Suceso> sucesos;
    QList<quint64> verificadas;
    if (!soloEnCurso) {
        const Entrada sorteando = entrada(9105, 1, 7, 77, 40);
        const Entrada ganada = entrada(9104, 1, 3, 427, 180);
        const Entrada perdida = entrada(9103, 3, 1, 912, 600);
        const Entrada reembolsada = entrada(9102, 1, 1, 55, 1500);
        const Entrada acreditada = entrada(9101, 2, 2, 640, 3000);
        entradas << sorteando << ganada << perdida << reembolsada << acreditada;
        // Declared, not yet confirmed by the contract: still drawing.
        sucesos << suceso(Suceso::Tipo::GanadorDeclarado, sorteando, kOtro, 15, 0)
                << suceso(Suceso::Tipo::GanadorDeclarado, ganada, jugador, 427, 0)
                << suceso(Suceso::Tipo::PremioPagado, ganada, jugador, 9 * decimo, 1)
                << suceso(Suceso::Tipo::GanadorDeclarado, perdida, kOtro, 233, 0)
                << suceso(Suceso::Tipo::GanadorDeclarado, reembolsada, kOtro, 812, 0)
                << suceso(Suceso::Tipo::PagoFallido, reembolsada, kOtro, decimo, 1)
                << suceso(Suceso::Tipo::Reembolsado, reembolsada, jugador, decimo, 2)
                << suceso(Suceso::Tipo::GanadorDeclarado, acreditada, jugador, 640, 0)
                << suceso(Suceso::Tipo::PagoFallido, acreditada, jugador, 9 * decimo, 1);
        verificadas << ganada.ronda << perdida.ronda << reembolsada.ronda << acreditada.ronda;
    }
    cache.guardar(entradas, sucesos, kMasAllaDeLaCabeza);
    for (quint64 ronda : verificadas)
        cache.marcarVerificada(ronda);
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
    navigation->pop();
    pause(600);

    escribirCache(kMixto, false);
    if (mostrar(window, navigation, kMixto))
        shoot(QStringLiteral("mis-sorteos-estados"));
    else
        fail("history with entries");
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
    escribirCache(jugador, true);
    navigation->replaceAll(QStringLiteral("NidoScreen"));
    QQuickItem *linea = nullptr;
    if (!uidriver::waitFor([&] {
            linea = uidriver::findItem(window, QStringLiteral("sorteoEnCursoLine"));
            return linea && uidriver::isShown(linea);
        }, 20000)) {
        fail("sorteoEnCursoLine");
        return;
    }
    pause(400);
    shoot(QStringLiteral("nido-sorteo-en-curso"));
}
