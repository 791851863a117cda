// Opens the real program window, walks it to every screen and dialog it can reach, and
// saves one picture of each, named after it, into the folder given on the command line.

#include "BasketScenes.h"
#include "HistoryScenes.h"
#include "IncubatorScenes.h"
#include "MainWindow.h"
#include "PaymentScenes.h"
#include "UiDriver.h"
#include "shell/LanguageSettings.h"
#include "shell/AppMain.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// Total for the whole run, including the count returned by paymentScenes; anything above zero
// makes the program exit with 1.
int failures = 0;

void fail(const char *what)
{
    std::fprintf(stderr, "screenshots: %s\n", what);
    ++failures;
}

void shoot(QQuickWindow *window, const QDir &dir, const QString &name)
{
    // Let animations (dialog fade-in, button ripples) settle before the picture.
    uidriver::waitFor([] { return false; }, 600);
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    // Saved paths go to stdout and problems to stderr, so the list of pictures can be read on its
    // own.
    if (uidriver::saveScreenshot(window, path))
        std::fprintf(stdout, "%s\n", qPrintable(path));
    else
        fail(qPrintable(QStringLiteral("cannot save ") + path));
}

// The result of the wait needs no check: on a timeout the item is null or hidden, and
// uidriver::click refuses both. The failure is counted here, so callers use the result only to
// skip steps that depend on the click.
bool clickNamed(QQuickWindow *window, const char *objectName)
{
    QQuickItem *item = nullptr;
    uidriver::waitFor([&] {
        item = uidriver::findItem(window, QString::fromLatin1(objectName));
        return item && uidriver::isShown(item);
    });
    if (!uidriver::click(window, item)) {
        fail(objectName);
        return false;
    }
    return true;
}

// Keys go to whichever item has the focus, so the field must be clicked first. Characters outside
// Latin-1 cannot be typed this way.
void type(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// After 15 seconds an item that exists but is hidden is still returned; null means that it was not
// found at all.
QQuickItem *waitForItem(QQuickWindow *window, const char *objectName)
{
    QQuickItem *item = nullptr;
    uidriver::waitFor([&] {
        item = uidriver::findItem(window, QString::fromLatin1(objectName));
        return item && uidriver::isShown(item);
    }, 15000);
    return item;
}

// Takes the Spanish source text; findByText also accepts its translation, so the call works in
// either language.
bool clickText(QQuickWindow *window, const QString &text)
{
    QQuickItem *item = nullptr;
    uidriver::waitFor([&] { return (item = uidriver::findByText(window, text)) != nullptr; });
    if (!uidriver::click(window, item)) {
        fail(qPrintable(text));
        return false;
    }
    return true;
}

void scrollTo(QQuickWindow *window, const char *objectName)
{
    if (QQuickItem *item = waitForItem(window, objectName))
        uidriver::scrollIntoView(item);
    else
        fail(objectName);
}

// Handed out as a plain QObject, so callers read its values by property name.
QObject *nidoState(QQuickWindow *window)
{
    QQuickItem *page = uidriver::findItem(window, QStringLiteral("NidoScreen"));
    return page ? page->findChild<QObject *>(QStringLiteral("nidoState")) : nullptr;
}

void nestScreens(QQuickWindow *window, const QDir &dir)
{
    // Relies on homeScreens having run first, which ticks the acceptance box and closes the terms
    // dialog.
    if (!clickNamed(window, "entrarButton"))
        return;
    QObject *state = nullptr;
    uidriver::waitFor([&] { return (state = nidoState(window)) != nullptr; });
    if (!state) {
        fail("no nest screen");
        return;
    }
    // walletGenerated is read only after loading has ended; before that, a stored wallet could be
    // taken for a missing one and a new one generated.
    uidriver::waitFor([&] { return !state->property("isLoadingWallet").toBool(); }, 15000);
    shoot(window, dir, QStringLiteral("nido-sin-billetera"));

    if (!state->property("walletGenerated").toBool()) {
        clickNamed(window, "generarButton");
        uidriver::waitFor([&] { return state->property("walletGenerated").toBool(); }, 15000);
    }
    // The devnet funds a newly seen address within a couple of seconds.
    uidriver::waitFor([] { return false; }, 3500);
    if (QQuickItem *scroll = waitForItem(window, "nidoScroll"))
        scroll->findChild<QQuickItem *>()->setProperty("contentY", 0);
    clickNamed(window, "refrescarBalanceButton");
    // The leading space matters: "10.0000 BNB" contains "0.0000 BNB" but not " 0.0000 BNB", so a
    // balance of ten is not mistaken for zero. If the balance stays at zero, the picture is taken
    // after 5 seconds anyway.
    uidriver::waitFor([&] { return !state->property("balanceText").toString().contains(QLatin1String(" 0.0000 BNB")); }, 5000);
    shoot(window, dir, QStringLiteral("nido-con-billetera"));

    scrollTo(window, "mnemonicBox");
    shoot(window, dir, QStringLiteral("nido-frase-oculta"));
    if (QQuickItem *box = waitForItem(window, "mnemonicBox")) {
        for (QQuickItem *child : box->findChildren<QQuickItem *>()) {
            // The button is recognised by its type and label. The type is named as a string
            // because Qt's button class is not public, and the label is compared in the language
            // now shown.
            if (child->inherits("QQuickAbstractButton") && child->property("text").toString() == uidriver::text(QStringLiteral("Ver"))) {
                uidriver::click(window, child);
                break;
            }
        }
    }
    // The click scrolled to the button, so the whole box is centred again.
    scrollTo(window, "mnemonicBox");
    shoot(window, dir, QStringLiteral("nido-frase-visible"));
    scrollTo(window, "depositQrCode");
    shoot(window, dir, QStringLiteral("nido-deposito-qr"));

    if (clickNamed(window, "reglasButton")) {
        shoot(window, dir, QStringLiteral("reglas"));
        clickNamed(window, "entendidoButton");
        uidriver::waitFor([] { return false; }, 400);
    }
    if (clickNamed(window, "informacionButton")) {
        shoot(window, dir, QStringLiteral("informacion-importante"));
        clickNamed(window, "cerrarInformacionButton");
        uidriver::waitFor([] { return false; }, 400);
    }

    if (clickNamed(window, "agregarRpcButton")) {
        if (QQuickItem *url = waitForItem(window, "rpcUrlField")) {
            uidriver::click(window, url);
            type(window, QStringLiteral("https://bsc-rpc.publicnode.com"));
        }
        if (QQuickItem *chainId = waitForItem(window, "chainIdField")) {
            uidriver::click(window, chainId);
            // 56 is the chain id of the BNB Smart Chain main network, which the endpoint typed
            // above serves.
            type(window, QStringLiteral("56"));
        }
        shoot(window, dir, QStringLiteral("agregar-rpc"));
        clickNamed(window, "guardarRpcButton");
        uidriver::waitFor([] { return false; }, 2500);
        scrollTo(window, "eliminarRpc0");
        shoot(window, dir, QStringLiteral("rpc-agregado"));
        if (clickNamed(window, "eliminarRpc0")) {
            shoot(window, dir, QStringLiteral("eliminar-rpc"));
            // Cancelling leaves the added endpoint in the list. Should it be the one in use,
            // paymentScenes switches back to the devnet before paying.
            clickText(window, QStringLiteral("Cancelar"));
        }
    }
}

void homeScreens(QQuickWindow *window, const QDir &dir)
{
    shoot(window, dir, QStringLiteral("home"));
    clickNamed(window, "aceptoCheckBox");
    shoot(window, dir, QStringLiteral("home-accepted"));
    if (clickNamed(window, "verTerminosButton")) {
        shoot(window, dir, QStringLiteral("terminos"));
        clickNamed(window, "cerrarTerminosButton");
        uidriver::waitFor([] { return false; }, 500);   // the dialog's closing transition
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Both names are set before the window is built, because QSettings and QStandardPaths derive
    // their locations from them.
    QGuiApplication::setApplicationName(QStringLiteral("Yemaro 2.5"));
    QGuiApplication::setOrganizationName(QStringLiteral("Yemaro"));
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }

    MainWindow window;
    yemaro::main(window.registry(), window);
    // The pictures in the language asked for, as the settings panel would switch it.
    if (argc > 2)
        yemaro::LanguageSettings::instance().elegir(QString::fromLatin1(argv[2]));
    // Clicks and pictures need an exposed window, and the exact size keeps the pictures
    // comparable. A desktop that forces another size ends the run here after 10 seconds.
    if (!uidriver::waitFor([&] { return window.isExposed() && window.size() == QSize(450, 750); }, 10000)) {
        std::fprintf(stderr, "screenshots: the window did not come up\n");
        return 1;
    }

    homeScreens(&window, dir);
    nestScreens(&window, dir);
    // The order of the scenes matters: this one needs the nest page and the wallet that
    // nestScreens leaves behind, and the incubator scenes expect to run after the basket scenes.
    failures += paymentScenes(&window, dir, shoot);
    screenshots::basketScenes(&window, {[&](const QString &name) { shoot(&window, dir, name); }, fail});
    incubatorScenes(&window, [&](const QString &name) { shoot(&window, dir, name); }, fail);
    historyScenes(&window, [&](const QString &name) { shoot(&window, dir, name); }, fail);
    // Exit codes keep only their low 8 bits on Unix, so a returned count of 256 would read as
    // success.
    return failures == 0 ? 0 : 1;
}
