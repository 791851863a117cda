// The devnet runner with --faults, as `scripts/devnet --faults` and `scripts/play
// --faults` use it: the program's endpoints meet the proxy's faults, the game is there
// behind them, the proxy's lines reach the runner's log, and the proxy goes when the
// runner goes, however it ends.

#include "Artifacts.h"

#include "eth/ChainClient.h"

#include "DevnetProcess.h"
#include "TaskWait.h"

#include <QTcpSocket>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;
using eth::ChainError;

namespace {

// True when a TCP connection is accepted within half a second. Nothing is sent, so this tells only
// that something listens on the port, not that it speaks JSON-RPC; the socket closes on return.
bool answers(const QUrl& url)
{
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(500);
}

} // namespace

// Each test, and each row of a data-driven one, starts a runner of its own, so the counts taken
// from a log belong to that run alone.
class TestDevnetFaults : public QObject
{
    Q_OBJECT

private slots:
    void faultsOnTheProgramsEndpoints_data();
    void faultsOnTheProgramsEndpoints();
    void faultsOnOneEndpoint();
    void refusals_data();
    void refusals();
};

// SIGTERM can be handled by the runner, SIGKILL cannot: in the second row the proxy has to go
// without any last act of the runner's.
void TestDevnetFaults::faultsOnTheProgramsEndpoints_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("stopped by a signal") << SIGTERM;
    QTest::newRow("killed outright") << SIGKILL;
}

void TestDevnetFaults::faultsOnTheProgramsEndpoints()
{
    QFETCH(int, signalNumber);
    // With "every 1" each eth_getLogs is refused, so the result doesn't hang on chance; other
    // calls, such as chainId and callFunction, get through. The seed is given so that it can be
    // looked for in the log below.
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN),
                         {QStringLiteral("--no-bots"), QStringLiteral("--no-keychain"), QStringLiteral("--faults"),
                          QStringLiteral("logs-limit@every 1"), QStringLiteral("--fault-seed"), QStringLiteral("3")});
    const QString game = devnet.waitForReady();
    QVERIFY2(!game.isEmpty(), qPrintable(devnet.log()));
    QCOMPARE(game, QString::fromLatin1(devnet::kGameAddress));

    // Each host makes one eth_getLogs call, which gives the 3 expected in the log twice below. A
    // host added here changes both counts.
    for (const QString host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("127.0.0.8")}) {
        eth::ChainClient client(devnet.url(host));
        QCOMPARE(test::waitFor(client.chainId()), quint64(56));
        // The game answers behind the proxy…
        const auto price = test::waitFor(client.callFunction(devnet::gameContract(), QStringLiteral("precioNido"),
                                                             {eth::AbiValue::fromUint(1)}));
        QVERIFY(price.value(0).toUint() > 0);
        // …and the faults are the proxy's.
        try {
            test::waitFor(client.getLogs(eth::LogFilter::forEvent(game, QByteArray(32, '\0'))));
            QFAIL("eth_getLogs was not refused");
        } catch (const ChainError& error) {
            QVERIFY2(error.text().contains(QLatin1String("-32005: limit exceeded")), qPrintable(error.text()));
        }
    }
    QVERIFY2(devnet.log().contains(QLatin1String("rpcfault")) && devnet.log().contains(QLatin1String("seed 3")),
             qPrintable(devnet.log()));
    // The line is written by another process and may reach the log after the client has its error,
    // hence the retrying check.
    QTRY_VERIFY2(devnet.log().count(QStringLiteral("eth_getLogs logs-limit")) == 3, qPrintable(devnet.log()));

    ::kill(pid_t(devnet.process().processId()), signalNumber);
    QVERIFY(devnet.process().waitForFinished(10'000));
    // Only an orderly stop leaves an exit code of 0 and a closing count; a killed runner can write
    // neither.
    if (signalNumber == SIGTERM) {
        QCOMPARE(devnet.process().exitCode(), 0);
        // The proxy's count of what the program asked for ends the log.
        QVERIFY2(devnet.log().contains(QLatin1String("eth_getLogs=3")), qPrintable(devnet.log()));
    }
    // The port may still answer for a moment after the runner has ended, so it is tried for up to
    // 5 seconds. The second address is then tried just once.
    QTRY_VERIFY_WITH_TIMEOUT(!answers(devnet.url()), 5000);
    QVERIFY(!answers(devnet.url(QStringLiteral("127.0.0.8"))));
}

// One liar among honest nodes: the faults of --faults-on meet the program at that endpoint
// alone.
void TestDevnetFaults::faultsOnOneEndpoint()
{
    // The value holds two faults and a second "=", in chain-id=97: only the first "=" parts the
    // address from its list.
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN),
                         {QStringLiteral("--no-bots"), QStringLiteral("--no-keychain"), QStringLiteral("--faults-on"),
                          QStringLiteral("127.0.0.3=logs-limit@every 1, chain-id=97"), QStringLiteral("--fault-seed"),
                          QStringLiteral("3")});
    const QString game = devnet.waitForReady();
    QVERIFY2(!game.isEmpty(), qPrintable(devnet.log()));
    for (const QString host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("127.0.0.3"),
                               QStringLiteral("127.0.0.8")}) {
        const bool liar = host == QLatin1String("127.0.0.3");
        eth::ChainClient client(devnet.url(host));
        QCOMPARE(test::waitFor(client.chainId()), quint64(liar ? 97 : 56));
        // Empty when the call succeeded, so one comparison checks both sides: the liar must refuse
        // and the other three must not.
        const auto logs = test::failureOf<ChainError>(client.getLogs(eth::LogFilter::forEvent(game, QByteArray(32, '\0'))));
        QCOMPARE(logs.has_value(), liar);
        if (logs)
            QVERIFY2(logs->text().contains(QLatin1String("-32005: limit exceeded")), qPrintable(logs->text()));
    }
    QTRY_VERIFY2(devnet.log().count(QStringLiteral("127.0.0.3 eth_getLogs logs-limit")) == 1, qPrintable(devnet.log()));
    // Counted without an address: with the liar's line already seen above, a total of 1 means that
    // no other endpoint logged this fault. The colon keeps the list's own "logs-limit@every 1"
    // from counting.
    QCOMPARE(devnet.log().count(QStringLiteral("logs-limit:")), 1);
}

void TestDevnetFaults::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");
    // One bad name refuses the whole list, though reset@1% before it is accepted as a name.
    QTest::newRow("unknown fault") << QStringList{QStringLiteral("--faults"), QStringLiteral("reset@1%, teapot@1%")}
                                   << QStringLiteral("unknown fault \"teapot\"");
    QTest::newRow("empty list") << QStringList{QStringLiteral("--faults"), QStringLiteral(" ")}
                                << QStringLiteral("--faults wants a list");
    QTest::newRow("seed without faults") << QStringList{QStringLiteral("--fault-seed"), QStringLiteral("4")}
                                         << QStringLiteral("--fault-seed needs --faults");
    // The complaint names --seed, not the --fault-seed that was given; the match is on that exact
    // text.
    QTest::newRow("seed that is no number")
        << QStringList{QStringLiteral("--faults"), QStringLiteral("reset@1%"), QStringLiteral("--fault-seed"),
                       QStringLiteral("x")}
        << QStringLiteral("--seed wants a whole number");
    QTest::newRow("an endpoint without a list")
        << QStringList{QStringLiteral("--faults-on"), QStringLiteral("127.0.0.2")} << QStringLiteral("--faults-on wants ADDRESS=LIST");
    QTest::newRow("an address that is none of the program's endpoints")
        << QStringList{QStringLiteral("--faults-on"), QStringLiteral("127.0.0.9=hash-used")}
        << QStringLiteral("--faults-on names 127.0.0.9, where the proxy does not listen");
}

void TestDevnetFaults::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN),
                         QStringList{QStringLiteral("--no-bots"), QStringLiteral("--no-keychain")} + arguments);
    QVERIFY(devnet.waitForReady(30s).isEmpty());
    // An empty game address could also mean that the 30 seconds ran out with the runner still up;
    // this tells a refusal from a hang, and makes the exit code below meaningful.
    QCOMPARE(devnet.process().state(), QProcess::NotRunning);
    QVERIFY(devnet.process().exitCode() != 0);
    QVERIFY2(devnet.log().contains(complaint), qPrintable(devnet.log()));
    // The complaint belongs in the log; a script reading standard output must get nothing from a
    // refused start.
    QVERIFY(devnet.standardOutput().isEmpty());
    // Nothing stays behind on the program's port.
    QVERIFY(!answers(devnet.url()));
}

QTEST_GUILESS_MAIN(TestDevnetFaults)
#include "tst_devnet_faults.moc"
