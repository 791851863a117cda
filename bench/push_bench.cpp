// How long each screen's push keeps the UI thread from its event loop, in the real window
// with a stored wallet and no chain (every endpoint refuses at once): per screen, in ms, the
// push call itself (sync), the latest a frame's tick came until the page had come in and
// settled (late, as the end-to-end watchdog counts it, wall clock), and the most processor
// time the UI thread spent between two ticks (cpu); the first push of each screen apart (what
// a player meets: the types are loaded then), the later ones as medians over RUNS pushes. Usage: push_bench [RUNS]; bench/push runs it under Xvfb.

#include "FrameStallWatchdog.h"
#include "MainWindow.h"
#include "TestEndpoints.h"
#include "UiDriver.h"

#include "root/AppMain.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/ShellTexts.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"
#include "wallet/WalletVault.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>

namespace {

// The UI thread's own processor time, which other programs on the machine do not lengthen
// the way they lengthen the wall clock's stalls.
std::chrono::microseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

// A tick every frame (16 ms), as the watchdog's, noting the most processor time the UI thread
// spent between two ticks: the longest stretch of work that kept a frame from being drawn.
class CpuBetweenTicks : public QObject
{
public:
    CpuBetweenTicks()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const auto now = threadCpuTime();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            m_timer.start(16);
        });
        m_last = threadCpuTime();
        m_timer.start(16);
    }
    double longestMs() const { return double(m_longest.count()) / 1000.0; }

private:
    QTimer m_timer;
    std::chrono::microseconds m_last{0};
    std::chrono::microseconds m_longest{0};
};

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
    const auto on = [&](const QString &name) {
        auto *page = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        return page && page->objectName() == name && !stack->property("busy").toBool();
    };
    std::printf("%-15s %25s   %25s\n", "", "first push", "later pushes (medians)");
    std::printf("%-15s %8s %8s %8s   %8s %8s %8s\n", "screen", "sync", "late", "cpu", "sync", "late", "cpu");
    for (const Screen &screen : screens) {
        QList<double> syncs, lates, cpus;
        double first[3] = {0, 0, 0};
        for (int run = 0; run <= runs; ++run) {
            FrameStallWatchdog watchdog;
            watchdog.start(screen.name);
            QTest::qWait(100);
            CpuBetweenTicks cpu;
            QElapsedTimer clock;
            clock.start();
            services.navigation->push(screen.name, screen.params);
            const double sync = double(clock.nsecsElapsed()) / 1e6;
            uidriver::waitFor([&] { return on(screen.name); }, 10000);
            QTest::qWait(1500);
            watchdog.stop();
            const double late = double(watchdog.figures().constFirst().longest.count()) / 1000.0;
            if (run == 0) {
                first[0] = sync, first[1] = late, first[2] = cpu.longestMs();
            } else {
                syncs << sync, lates << late, cpus << cpu.longestMs();
            }
            services.navigation->pop();
            uidriver::waitFor([&] { return on(QStringLiteral("HomeScreen")); }, 10000);
            QTest::qWait(200);
        }
        std::printf("%-15s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f\n", qPrintable(screen.name), first[0], first[1], first[2],
                    median(syncs), median(lates), median(cpus));
        std::fflush(stdout);
    }
    return 0;
}
