// What an idle nest screen costs a public endpoint: the nest screen's state with the
// program's own pacing (balance, prices, the start-up line and the follower of the wallet's
// draws), through tools/rpcfault counting every request, with one round followed and with
// none. The figures are printed; each row must stay within its own budget, a little over
// what the README tells players it costs (14 and 2 a minute, 8 and 2 through the `public`
// profile, which refuses the log subscription). The measured minute
// is YEMARO_IDLE_SECONDS long (60 unless set), after the start-up reads have settled; the
// proxy's faults are YEMARO_IDLE_FAULTS ("none" unless set).

#include "AnvilNode.h"
#include "DevnetPlay.h"
#include "DevnetRunner.h"
#include "FaultProxy.h"
#include "GamePlayer.h"
#include "NestFixture.h"
#include "ProxyCounts.h"
#include "TaskWait.h"

#include "chain/RpcEndpoints.h"
#include "follow/DrawFollower.h"
#include "follow/FollowTimings.h"
#include "nest/NidoScreenState.h"
#include "records/HistoryTimings.h"
#include "root/SorteoEnCurso.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QJsonObject requestsOf(const QUrl &proxy)
{
    return test::rpcfaultCounts(proxy).value("requests").toObject();
}

} // namespace

class TestIdleRequests : public QObject
{
    Q_OBJECT

    std::unique_ptr<devnet::DevnetRunner> runner;
    QUrl url;

private Q_SLOTS:
    void initTestCase()
    {
        const quint16 port = AnvilNode::freePort();
        devnet::RunnerOptions options = test::quickDevnet(port);
        options.bots = false;   // the player's round stays open: followed for the whole minute
        runner = std::make_unique<devnet::DevnetRunner>(options);
        test::waitFor(runner->start(), 120'000);
        url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    void cleanupTestCase() { runner.reset(); }

    void anIdleNestScreenStaysWithinItsShare_data()
    {
        QTest::addColumn<QString>("mnemonic");
        QTest::addColumn<bool>("entered");
        // Requests a minute at most, with the proxy passing everything and behind the
        // `public` profile: the README's figures (14 and 2; 8 and 2) with room for a poll or
        // two that fall on the measured minute's edges.
        QTest::addColumn<double>("budget");
        QTest::addColumn<double>("publicBudget");
        QTest::newRow("one round followed")
            << QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")
            << true << 16.0 << 9.0;
        QTest::newRow("no round followed")
            << QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow") << false << 3.0
            << 3.0;
    }

    void anIdleNestScreenStaysWithinItsShare()
    {
        QFETCH(QString, mnemonic);
        QFETCH(bool, entered);
        QFETCH(double, budget);
        QFETCH(double, publicBudget);
        const yemaro::wallet::WalletRecord record = test::knownWallet(mnemonic);
        const devnet::GamePlayer player(yemaro::wallet::walletKeyOfMnemonic(record.mnemonic), QStringLiteral("idle player"));
        if (entered)
            test::enterAsPlayer(url, QString::fromLatin1(devnet::kGameAddress), player, 1, 1);

        devnet::FaultProxy::Options options;
        options.upstream = url;
        // YEMARO_IDLE_FAULTS=public measures behind the chain's public endpoints as they are.
        options.faults = qEnvironmentVariable("YEMARO_IDLE_FAULTS", QStringLiteral("none"));
        const double allowed = options.faults == QLatin1String("public") ? publicBudget : budget;
        devnet::FaultProxy proxy(options);
        test::waitFor(proxy.start());

        NestFixture fixture;
        fixture.walletOn(record, proxy.url());
        yemaro::AppServices services = fixture.services();
        // The program's own pacing throughout.
        yemaro::SorteoEnCurso linea(services, yemaro::HistoryTimings{}, yemaro::FollowTimings{}, [] { return false; });
        yemaro::StartupLine::setProgramLine(&linea);
        QTemporaryDir cache;
        qputenv("XDG_DATA_HOME", cache.path().toUtf8());
        yemaro::NidoScreenState state(services, yemaro::NestTimings{});
        state.start();

        // The start-up reads: wallet, endpoint, balance, prices, then the history 8 s later
        // and the follower's first look.
        QTRY_VERIFY_WITH_TIMEOUT(linea.follower() != nullptr, 60'000);
        QCOMPARE(linea.visible(), entered);
        QCOMPARE(linea.follower()->rounds().size(), entered ? 1 : 0);
        QTest::qWait(15'000);

        const int seconds = qEnvironmentVariableIsSet("YEMARO_IDLE_SECONDS") ? qEnvironmentVariableIntValue("YEMARO_IDLE_SECONDS") : 60;
        const QJsonObject before = requestsOf(proxy.url());
        QTest::qWait(seconds * 1000);
        const QJsonObject after = requestsOf(proxy.url());
        proxy.stop();

        int total = 0;
        QStringList byMethod;
        for (auto it = after.begin(); it != after.end(); ++it) {
            const int n = it.value().toInt() - before.value(it.key()).toInt();
            if (n == 0)
                continue;
            total += n;
            byMethod << QStringLiteral("%1 %2").arg(it.key()).arg(n);
        }
        const double perMinute = total * 60.0 / seconds;
        const QString figures = QStringLiteral("idle nest screen, %1: %2 requests in %3 s = %4 per minute, at most %5 (%6)")
                                    .arg(QString::fromUtf8(QTest::currentDataTag()))
                                    .arg(total)
                                    .arg(seconds)
                                    .arg(perMinute, 0, 'f', 1)
                                    .arg(allowed, 0, 'f', 0)
                                    .arg(byMethod.join(QStringLiteral(", ")));
        qInfo().noquote() << figures;
        QVERIFY2(perMinute <= allowed, qPrintable(figures));
    }
};

QTEST_GUILESS_MAIN(TestIdleRequests)
#include "tst_idle_requests.moc"
