/*
 * Pushes the incubator page onto the navigation stack, then moves its state object from phase to
 * phase by direct calls and takes a picture after each. Items are looked up on the current page
 * before the rest of the window. A control that cannot be clicked is passed to fail and the walk
 * goes on; a missing navigation or state object ends it early. The steps build on one another: the
 * notice goes before the information dialog opens, the leave dialog is cancelled so that the page
 * survives, and the winner is registered last.
 */
#include "IncubatorScenes.h"

#include "UiDriver.h"

#include "BuildSettings.h"
#include "incubator/IncubadoraState.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/ShellTexts.h"

#include <QQuickItem>
#include <QQuickWindow>

using yemaro::IncubadoraState;

namespace {

// The condition never holds, so waitFor uses up the whole time while still processing events. A
// plain sleep on this thread would freeze the animations and timers being photographed.
void pause(int ms)
{
    uidriver::waitFor([] { return false; }, ms);
}

// Searches depth first, the root included. A null root comes back as null, so the result of
// currentPage() can be passed in unchecked.
QQuickItem *within(QQuickItem *root, const QString &objectName)
{
    if (!root || root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = within(child, objectName))
            return found;
    }
    return nullptr;
}

QQuickItem *currentPage(QQuickWindow *window)
{
    QQuickItem *stack = uidriver::findItem(window, QStringLiteral("stack"));
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

// On the page on top first: the basket scenes leave an incubator running underneath, with
// items of the same names. Dialogs live outside the pages.
QQuickItem *shownItem(QQuickWindow *window, const char *objectName)
{
    const QString name = QString::fromLatin1(objectName);
    QQuickItem *item = nullptr;
    // The item is looked up afresh in each round, because the page or dialog holding it may still
    // be under construction.
    uidriver::waitFor([&] {
        item = within(currentPage(window), name);
        if (!item || !uidriver::isShown(item))
            item = uidriver::findItem(window, name);
        return item && uidriver::isShown(item);
    }, 10000);
    // After a timeout this is the last item found, even if it is hidden; click() turns such an
    // item down.
    return item;
}

bool click(QQuickWindow *window, QQuickItem *item)
{
    return item && uidriver::click(window, item);
}

// The scroll view's first child item is taken as the flickable. Without a page or a scroll view
// nothing happens.
void scrollToTop(QQuickWindow *window)
{
    if (QQuickItem *scroll = within(currentPage(window), QStringLiteral("incubadoraScroll")))
        if (QQuickItem *flickable = scroll->findChild<QQuickItem *>())
            flickable->setProperty("contentY", 0);
}

yemaro::incubator::PagosDelSorteo pagos(bool ganadorFallido, bool soyGanador, bool miFallido,
                                       std::optional<eth::Uint256> reembolso)
{
    yemaro::incubator::PagosDelSorteo p;
    p.pagoGanadorFallido = ganadorFallido;
    p.soyGanador = soyGanador;
    p.miPagoFallido = miFallido;
    p.miReembolso = reembolso;
    return p;
}

} // namespace

void incubatorScenes(QQuickWindow *window, const std::function<void(const QString &)> &shoot,
                     const std::function<void(const char *)> &fail)
{
    yemaro::Navigation *navigation = yemaro::AppContext::current().navigation;
    if (!navigation) {
        fail("no navigation for the incubator");
        return;
    }
    const QVariantMap params{
        {QStringLiteral("rpcUrl"), yemaro::build::text(yemaro::build::builtInRpcUrls.front())},
        {QStringLiteral("contractAddress"), yemaro::build::text(yemaro::build::gameContractAddress)},
        {QStringLiteral("contractAbi"), yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))},
        {QStringLiteral("nido"), 1},
        {QStringLiteral("canasta"), 6},   // a basket the other scenes leave empty: still waiting for players
        {QStringLiteral("numeroDeJugador"), 427},
        {QStringLiteral("bloqueEntrada"), 1},
        {QStringLiteral("ronda"), 0},     // the empty basket has no round yet
        {QStringLiteral("publicAddress"), QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8")},
    };
    navigation->push(QStringLiteral("Incubadora"), params);
    IncubadoraState *state = nullptr;
    // The search starts at the current page and not at the window, so an incubator left running
    // underneath is not picked up instead.
    uidriver::waitFor([&] {
        QQuickItem *page = currentPage(window);
        return page && (state = page->findChild<IncubadoraState *>()) != nullptr;
    }, 10000);
    if (!state) {
        fail("no incubator screen");
        return;
    }
    // The first participant count from the devnet.
    uidriver::waitFor([&] { return state->pollingActivo(); }, 10000);
    // The wait above ends when polling is active, which does not mean that an answer has been
    // drawn; this leaves time for one.
    pause(1500);
    shoot(QStringLiteral("incubadora-esperando-aviso"));

    if (!click(window, shownItem(window, "entendidoAvisoButton")))
        fail("entendidoAvisoButton");
    pause(500);
    shoot(QStringLiteral("incubadora-esperando"));

    if (click(window, shownItem(window, "incubadoraInformacionButton"))) {
        shoot(QStringLiteral("incubadora-informacion"));
        if (!click(window, shownItem(window, "cerrarInformacionIncubadoraButton")))
            fail("cerrarInformacionIncubadoraButton");
        pause(500);
    } else {
        fail("incubadoraInformacionButton");
    }

    state->_iniciarFaseEnviandoHuevos();
    pause(1500);
    // Clicks and scrollIntoView move the page, so it is put back to the top before the picture.
    scrollToTop(window);
    shoot(QStringLiteral("incubadora-fase1"));

    // Far enough into its loop for the egg to stand open.
    state->_iniciarFaseAbriendoHuevo();
    pause(2000);
    scrollToTop(window);
    shoot(QStringLiteral("incubadora-fase2"));

    state->_finalizarTemporizadores();
    pause(300);
    shoot(QStringLiteral("incubadora-esperando-ganador"));

    // Taken as wei, 10^16 is 0.01 of a coin with 18 decimals.
    const eth::Uint256 refund(10'000'000'000'000'000ull);
    // The winner's payment failed in all four, and the other values tell the messages apart. For
    // example, (true, false, true) is a player who did not win and whose own refund failed, while
    // the last row is the same player with a refund amount and no failure.
    const std::pair<const char *, yemaro::incubator::PagosDelSorteo> messages[] = {
        {"incubadora-pago-premio-no-entregado", pagos(true, true, true, std::nullopt)},
        {"incubadora-pago-ganador-no-entregado", pagos(true, false, false, std::nullopt)},
        {"incubadora-pago-reembolso-no-entregado", pagos(true, false, true, std::nullopt)},
        {"incubadora-pago-reembolso", pagos(true, false, false, refund)},
    };
    for (const auto &[name, outcome] : messages) {
        state->registrarPagos(outcome);
        if (QQuickItem *box = shownItem(window, "mensajePagos"))
            uidriver::scrollIntoView(box);
        else
            fail(name);
        pause(300);
        shoot(QString::fromLatin1(name));
    }
    // A default-built record replaces the last outcome before the leave dialog and the winner are
    // photographed.
    state->registrarPagos({});
    scrollToTop(window);

    if (click(window, shownItem(window, "incubadoraBackButton"))) {
        shoot(QStringLiteral("incubadora-salir"));
        QQuickItem *cancelar = nullptr;
        uidriver::waitFor([&] { return (cancelar = uidriver::findByText(window, QStringLiteral("Cancelar"))) != nullptr; });
        // Cancelling keeps the page open, and with it the state object that the winner step below
        // still uses through a raw pointer.
        if (!click(window, cancelar))
            fail("Cancelar");
        pause(500);
    } else {
        fail("incubadoraBackButton");
    }

    state->_registrarGanador(QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc"), 8, std::nullopt);
    pause(1200);
    scrollToTop(window);
    shoot(QStringLiteral("incubadora-ganador"));
}
