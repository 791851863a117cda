// How long each screen's push keeps the UI thread from its event loop, in the real window
// with a stored wallet and no chain (every endpoint refuses at once): per screen, the
// synchronous part of the push and the longest late frame until the page has come in and
// settled; the first push of each screen apart (what a player meets: the types are loaded
// then), the later ones as medians over RUNS pushes. Usage: push_bench [RUNS]; bench/push runs it under Xvfb.

#include "FrameStallWatchdog.h"
#include "MainWindow.h"
#include "TestEndpoints.h"
#include "UiDriver.h"

#include "nest/WalletVault.h"
#include "shell/AppContext.h"
#include "shell/AppMain.h"
#include "shell/Navigation.h"
#include "shell/ShellTexts.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

struct Screen
{
    QString name;
    QVariantMap params;
};

double median(QList<double> xs)
{
    std::sort(xs.begin(), xs.end());
    const auto m = xs.size() / 2;
    return xs.isEmpty() ? 0 : xs.size() % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 9;

    platform::MemorySecureStore store;
    platform::MemoryPreferencesStore preferences;
    const yemaro::wallet::WalletRecord wallet = yemaro::wallet::createWallet();
    const QStringList values = wallet.values();
    for (qsizetype i = 0; i < yemaro::wallet::walletKeys.size(); ++i)
        store.entries().insert(yemaro::wallet::walletKeys.at(i), values.at(i));

    auto &services = yemaro::AppContext::current();
    services.chainClientFactory = test::routedChainClients();
    MainWindow window;
    yemaro::main(window.registry(), window);
    services.secureStore = &store;
    services.preferences = &preferences;
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;

    const QString abi = yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"));
    const QString closed = test::closedEndpoint.toString();
    const QString address = QStringLiteral("0x") + QString(40, QLatin1Char('1'));
    const QList<Screen> screens{
        {QStringLiteral("NidoScreen"), {}},
        {QStringLiteral("CanastasScreen"),
         {{"rpcUrl", closed}, {"contractAddress", address}, {"contractAbi", abi},
          {"publicAddress", wallet.publicAddress}, {"nido", 2}, {"userId", wallet.userId},
          {"userIdSignature", wallet.userIdSignature}, {"hashPago", QStringLiteral("0x") + QString(64, QLatin1Char('2'))},
          {"chainId", 56}}},
        {QStringLiteral("Incubadora"),
         {{"rpcUrl", closed}, {"contractAddress", address}, {"contractAbi", abi}, {"nido", 2}, {"canasta", 7},
          {"numeroDeJugador", 427}, {"bloqueEntrada", 900}, {"ronda", qint64(1)},
          {"publicAddress", wallet.publicAddress}}},
    };

    QQuickItem *stack = uidriver::findItem(&window, QStringLiteral("stack"));
    const auto settled = [&] { return stack && !stack->property("busy").toBool(); };
    std::printf("%-16s %12s %12s %12s %12s\n", "", "first push", "", "later pushes", "(median)");
    std::printf("%-16s %12s %12s %12s %12s\n", "screen", "push ms", "longest ms", "push ms", "longest ms");
    for (const Screen &screen : screens) {
        QList<double> pushes, longest;
        double firstPush = 0, first = 0;
        for (int run = 0; run <= runs; ++run) {
            FrameStallWatchdog watchdog;
            watchdog.start(screen.name);
            QTest::qWait(100);
            QElapsedTimer clock;
            clock.start();
            services.navigation->push(screen.name, screen.params);
            const double push = double(clock.nsecsElapsed()) / 1e6;
            uidriver::waitFor(settled, 5000);
            QTest::qWait(1500);
            watchdog.stop();
            const double late = double(watchdog.figures().constFirst().longest.count()) / 1000.0;
            if (run == 0)
                firstPush = push, first = late;
            else
                pushes << push, longest << late;
            services.navigation->pop();
            uidriver::waitFor(settled, 5000);
            QTest::qWait(200);
        }
        std::printf("%-16s %12.1f %12.1f %12.1f %12.1f\n", qPrintable(screen.name), firstPush, first, median(pushes),
                    median(longest));
        std::fflush(stdout);
    }
    return 0;
}
