/*
 * Pays for nest 1 through the nest screen as a player would, with a picture at each dialog. The
 * first pass starts without a hash and ends with a confirmed payment; the second presses the same
 * nest button again, now with an unspent hash to verify, and goes on to typing one by hand. Steps
 * that the rest depends on end the scenes when they fail, while the others are only counted.
 */
#include "PaymentScenes.h"

#include "UiDriver.h"
#include "chain/RpcEndpoints.h"
#include "chain/RpcSelection.h"
#include "nest/NidoScreenState.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

namespace {

// Shared by the helpers, which add to it through fail; paymentScenes sets it back to 0 so that
// each run counts its own.
int failed = 0;

void fail(const QString &what)
{
    std::fprintf(stderr, "screenshots: payment: %s\n", qPrintable(what));
    ++failed;
}

QQuickItem *shown(QQuickWindow *window, const char *objectName, int timeoutMs = 15000)
{
    QQuickItem *item = nullptr;
    uidriver::waitFor([&] {
        item = uidriver::findItem(window, QString::fromLatin1(objectName));
        return item && uidriver::isShown(item);
    }, timeoutMs);
    // Tested again after the wait, so an item that exists but is still hidden gives null.
    return item && uidriver::isShown(item) ? item : nullptr;
}

bool press(QQuickWindow *window, const char *objectName)
{
    if (uidriver::click(window, shown(window, objectName)))
        return true;
    fail(QString::fromLatin1(objectName));
    return false;
}

// The dialog with this object name, once it has finished opening.
bool opened(QQuickWindow *window, const char *objectName, int timeoutMs = 15000)
{
    // More than one dialog can carry the same object name, so one of them being fully open is
    // enough.
    const bool open = uidriver::waitFor([&] {
        for (QObject *dialog : window->contentItem()->findChildren<QObject *>(QString::fromLatin1(objectName))) {
            if (dialog->property("opened").toBool())
                return true;
        }
        return false;
    }, timeoutMs);
    if (!open)
        fail(QString::fromLatin1(objectName) + QStringLiteral(" did not open"));
    return open;
}

// True once no dialog of that name is visible, which includes there being none. A time-out is
// returned but not counted as a failure.
bool closed(QQuickWindow *window, const char *objectName)
{
    return uidriver::waitFor([&] {
        for (QObject *dialog : window->contentItem()->findChildren<QObject *>(QString::fromLatin1(objectName))) {
            if (dialog->property("visible").toBool())
                return false;
        }
        return true;
    }, 10000);
}

yemaro::NidoScreenState *nestState(QQuickWindow *window)
{
    QQuickItem *page = uidriver::findItem(window, QStringLiteral("NidoScreen"));
    return page ? page->findChild<yemaro::NidoScreenState *>() : nullptr;
}

} // namespace

int paymentScenes(QQuickWindow *window, const QDir &dir, Shoot shoot)
{
    failed = 0;
    yemaro::NidoScreenState *state = nestState(window);
    if (!state || !state->walletGenerated()) {
        fail(QStringLiteral("no nest screen with a wallet"));
        return failed;
    }
    // Back to the devnet's endpoint, should an earlier scene have switched away from it.
    const yemaro::rpc::RpcEndpoint devnet = yemaro::rpc::builtInRpcList().first();
    // Switching brings up a notice of its own, so it is done only when another endpoint is in use.
    if (state->rpc()->selectedRpcUrlInUse() != devnet.url)
        state->rpc()->_updateRpc(devnet.url, devnet.chainId);
    uidriver::waitFor([] { return false; }, 2500);   // its notice goes by

    if (!press(window, "nido1Button") || !opened(window, "opcionesNidoDialog"))
        return failed;
    shoot(window, dir, QStringLiteral("opciones-nido-sin-hash"));
    if (!press(window, "pagarOpcionButton") || !opened(window, "confirmarPagoDialog"))
        return failed;
    shoot(window, dir, QStringLiteral("confirmar-pago"));
    if (!press(window, "confirmarPagoButton"))
        return failed;
    // Long enough for the progress to be on screen, short enough to catch it before the result
    // replaces it.
    uidriver::waitFor([] { return false; }, 900);
    shoot(window, dir, QStringLiteral("procesando-pago"));
    // The result waits for the payment to go through on the chain, hence a minute instead of the
    // usual 15 seconds.
    if (!opened(window, "pagoConfirmadoDialog", 60000))
        return failed;
    shoot(window, dir, QStringLiteral("pago-confirmado"));
    press(window, "continuarSinCopiarButton");
    closed(window, "pagoConfirmadoDialog");
    // The basket list opens on top; the rest happens on the nest screen below it.
    uidriver::waitFor([] { return false; }, 1000);
    // Pops only when a third page is on the stack, so that the nest screen itself is never removed
    // if the list did not open.
    if (auto *navigation = yemaro::AppContext::current().navigation.data(); navigation && navigation->depth() > 2)
        navigation->pop();
    uidriver::waitFor([] { return false; }, 800);

    if (!press(window, "nido1Button"))
        return failed;
    uidriver::waitFor([] { return false; }, 1200);   // the verification's pause is 3 s
    shoot(window, dir, QStringLiteral("verificando-hash"));
    if (!opened(window, "opcionesNidoDialog"))
        return failed;
    shoot(window, dir, QStringLiteral("opciones-nido-con-hash"));
    if (!press(window, "entrarConHashButton") || !opened(window, "ingresarHashDialog"))
        return failed;
    if (QQuickItem *field = shown(window, "hashField")) {
        // Emptied first, both for the picture of the hint and so that the typed characters are the
        // whole text.
        field->setProperty("text", QString());
        uidriver::click(window, field);
        // Empty, the field shows its hint.
        shoot(window, dir, QStringLiteral("ingresar-hash-vacio"));
        // Typed key by key, as a player would enter it. Its 7 characters fall far short of a
        // transaction hash, which has 66 with the prefix.
        for (const QChar c : QStringLiteral("0x12345"))
            QTest::keyClick(window, c.toLatin1());
    }
    press(window, "entrarHashButton");
    uidriver::waitFor([] { return false; }, 500);
    shoot(window, dir, QStringLiteral("ingresar-hash-invalido"));
    // The refused hash leaves the dialog open, so it is closed by its own cancel button.
    press(window, "cancelarHashButton");
    closed(window, "ingresarHashDialog");
    return failed;
}
