// Opens the real program window, walks it to every screen and dialog it can reach, and
// saves one picture of each, named after it, into the folder given on the command line.
// In English it also reads every text of each scene and fails, naming the scene, on any
// left in Spanish.

#include "BasketScenes.h"
#include "HistoryScenes.h"
#include "IncubatorScenes.h"
#include "MainWindow.h"
#include "NoticeScenes.h"
#include "PaymentScenes.h"
#include "SettingsScenes.h"
#include "SpanishLeft.h"
#include "TestEndpoints.h"
#include "UiDriver.h"
#include "shell/AppContext.h"
#include "shell/LanguageSettings.h"
#include "root/AppMain.h"
#include "store/KeychainSecureStore.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// The host of the endpoint the scenes add, as a player would add a public node.
constexpr const char *kAddedEndpointHost = "bsc-rpc.publicnode.com";

int failures = 0;
// Every picture's texts, read as it is taken.
SpanishLeft *spanishLeft = nullptr;
// A run that only reads the texts saves no picture: none of the wallet's secrets on screen
// reach the disk.
bool savePictures = true;

void fail(const char *what)
{
    std::fprintf(stderr, "screenshots: %s\n", what);
    ++failures;
}

void shoot(QQuickWindow *window, const QDir &dir, const QString &name)
{
    // Let animations (dialog fade-in, button ripples) settle before the picture.
    uidriver::waitFor([] { return false; }, 600);
    if (spanishLeft)
        spanishLeft->look(name);
    if (!savePictures)
        return;
    const QString path = dir.filePath(name + QStringLiteral(".png"));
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
    if (!clickNamed(window, "entrarButton"))
        return;
    QObject *state = nullptr;
    uidriver::waitFor([&] { return (state = nidoState(window)) != nullptr; });
    if (!state) {
        fail("no nest screen");
        return;
    }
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
    uidriver::waitFor([&] { return !state->property("balanceText").toString().contains(QLatin1String(" 0.0000 BNB")); }, 5000);
    shoot(window, dir, QStringLiteral("nido-con-billetera"));

    scrollTo(window, "mnemonicBox");
    shoot(window, dir, QStringLiteral("nido-frase-oculta"));
    if (QQuickItem *box = waitForItem(window, "mnemonicBox")) {
        for (QQuickItem *child : box->findChildren<QQuickItem *>()) {
            if (child->inherits("QQuickAbstractButton") && child->property("text").toString() == uidriver::text(QStringLiteral("Ver"))) {
                uidriver::click(window, child);
                break;
            }
        }
    }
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
            type(window, QStringLiteral("https://%1").arg(QLatin1String(kAddedEndpointHost)));
        }
        if (QQuickItem *chainId = waitForItem(window, "chainIdField")) {
            uidriver::click(window, chainId);
            type(window, QStringLiteral("56"));
        }
        shoot(window, dir, QStringLiteral("agregar-rpc"));
        clickNamed(window, "guardarRpcButton");
        uidriver::waitFor([] { return false; }, 2500);
        scrollTo(window, "eliminarRpc0");
        shoot(window, dir, QStringLiteral("rpc-agregado"));
        if (clickNamed(window, "eliminarRpc0")) {
            shoot(window, dir, QStringLiteral("eliminar-rpc"));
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
    QGuiApplication::setApplicationName(QStringLiteral("Yemaro 2.5"));
    QGuiApplication::setOrganizationName(QStringLiteral("Yemaro"));
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("where the pictures go"));
    parser.addPositionalArgument(QStringLiteral("lang"), QStringLiteral("es or en"));
    // A devnet of a run's own, on a port of its own, stands for the build's built-in endpoints.
    const QCommandLineOption nodeOption(QStringLiteral("node"), QStringLiteral("the devnet's endpoint"), QStringLiteral("url"));
    // The key chain service the devnet watches for the wallet to fund.
    const QCommandLineOption serviceOption(QStringLiteral("service"), QStringLiteral("the key chain service"),
                                           QStringLiteral("name"));
    const QCommandLineOption textsOnlyOption(QStringLiteral("texts-only"), QStringLiteral("read the texts, save no picture"));
    parser.addOptions({nodeOption, serviceOption, textsOnlyOption});
    parser.process(app);
    savePictures = !parser.isSet(textsOnlyOption);
    const QStringList positional = parser.positionalArguments();
    const QDir dir(!positional.isEmpty() ? positional.at(0) : QStringLiteral("screenshots"));
    if (savePictures && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }

    auto &services = yemaro::AppContext::current();
    // The endpoint the scenes add stands for another operator's public node: it is saved only
    // once it answers the build's chain, so the devnet answers for it too.
    const QUrl node(parser.isSet(nodeOption) ? parser.value(nodeOption) : QStringLiteral("http://127.0.0.1:8545"));
    services.chainClientFactory = [node, builtInsToNode = parser.isSet(nodeOption)](const QUrl &url) {
        const bool added = url.host() == QLatin1String(kAddedEndpointHost);
        return std::make_unique<eth::ChainClient>(added || (builtInsToNode && test::isBuiltInEndpoint(url)) ? node : url);
    };
    // Made before the window, so that it outlasts everything the window does with it.
    std::unique_ptr<platform::KeychainSecureStore> store;
    if (parser.isSet(serviceOption))
        store = std::make_unique<platform::KeychainSecureStore>(parser.value(serviceOption));
    MainWindow window;
    yemaro::main(window.registry(), window);
    if (store)
        services.secureStore = store.get();
    // The pictures in the language asked for, as the settings panel would switch it.
    if (positional.size() > 1)
        yemaro::LanguageSettings::instance().elegir(positional.at(1));
    SpanishLeft spanish(&window);
    if (!spanish.canLook()) {
        std::fprintf(stderr, "screenshots: no Spanish sources to look for texts left in Spanish\n");
        return 1;
    }
    spanishLeft = &spanish;
    if (!uidriver::waitFor([&] { return window.isExposed() && window.size() == QSize(450, 750); }, 10000)) {
        std::fprintf(stderr, "screenshots: the window did not come up\n");
        return 1;
    }

    homeScreens(&window, dir);
    nestScreens(&window, dir);
    failures += paymentScenes(&window, dir, shoot);
    screenshots::basketScenes(&window, {[&](const QString &name) { shoot(&window, dir, name); }, fail});
    incubatorScenes(&window, [&](const QString &name) { shoot(&window, dir, name); }, fail);
    historyScenes(&window, [&](const QString &name) { shoot(&window, dir, name); }, fail);
    settingsScenes(&window, [&](const QString &name) { shoot(&window, dir, name); }, fail);
    noticeScenes(&window, [&](const QString &name) { shoot(&window, dir, name); }, fail);
    spanishLeft = nullptr;

    // One line each: a long text (the terms) by its beginning.
    for (const SpanishLeft::Finding &finding : spanish.findings()) {
        const QString line = finding.text.section(QLatin1Char('\n'), 0, 0).left(160);
        std::fprintf(stderr, "screenshots: left in Spanish in %s: %s%s\n", qPrintable(finding.scene), qPrintable(line),
                     line == finding.text ? "" : "…");
    }
    if (yemaro::LanguageSettings::instance().idioma() == QLatin1String(yemaro::language::kEnglish))
        std::fprintf(stderr, "screenshots: %d texts read, %lld left in Spanish\n", spanish.textsRead(),
                     qlonglong(spanish.findings().size()));
    failures += int(spanish.findings().size());
    return failures == 0 ? 0 : 1;
}
