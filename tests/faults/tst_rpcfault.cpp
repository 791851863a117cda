// rpcfault in front of a real anvil: clean traffic passes through unchanged, each fault is
// injected as configured and logged on one line, the rates follow their seed, and the
// chain client reports each fault as the kind of failure its callers handle.

#include "FaultProxy.h"

#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include "AnvilNode.h"
#include "ProxyCounts.h"
#include "TaskWait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <QCoroTimer>
#include <QCoro/QCoroTask>

using namespace std::chrono_literals;
using devnet::FaultProxy;
using eth::ChainError;

Q_DECLARE_METATYPE(ChainError::Kind)

namespace {

// One HTTP exchange as the wire shows it.
struct RawReply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0; // 0: no status line came
    QByteArray contentType;
    QByteArray body;
    bool finished = false; // false: nothing ended it before the deadline
    qint64 elapsedMs = 0;
};

RawReply post(const QUrl& url, const QByteArray& body, int deadlineMs = 5000)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = network.post(request, body);
    RawReply raw;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    raw.elapsedMs = clock.elapsed();
    raw.finished = reply->isFinished();
    raw.error = reply->error();
    raw.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    raw.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    raw.body = reply->readAll();
    if (!raw.finished)
        reply->abort();
    delete reply;
    return raw;
}

QByteArray call(const char* method, const QJsonArray& params = {})
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}})
        .toJson(QJsonDocument::Compact);
}

QByteArray getLogs(const QJsonValue& from, const QJsonValue& to)
{
    return call("eth_getLogs", QJsonArray{QJsonObject{{"fromBlock", from}, {"toBlock", to}}});
}

std::unique_ptr<FaultProxy> startProxy(const QUrl& upstream, const QString& faults, const QString& seed = "1")
{
    FaultProxy::Options options;
    options.upstream = upstream;
    options.faults = faults;
    options.seed = seed;
    auto proxy = std::make_unique<FaultProxy>(options);
    test::waitFor(proxy->start());
    return proxy;
}

// The proxy's lines about injected faults ("… #3 eth_getLogs logs-limit: …"): every line
// but the one at start.
QStringList faultLines(const FaultProxy& proxy)
{
    QStringList lines;
    for (const QString& line : proxy.logLines())
        if (line.contains(QLatin1String(" #")))
            lines << line;
    return lines;
}

enum class Outcome { Reply, ResetBeforeReply, ResetDuringReply, NoReply };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestRpcFault : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passesCleanTrafficThrough_data();
    void passesCleanTrafficThrough();
    void aClientTransactsThroughIt();
    void injectsEachFault_data();
    void injectsEachFault();
    void lostRepliesStillReachTheNode_data();
    void lostRepliesStillReachTheNode();
    void forgetsFiltersAfterTheirAge();
    void ratesFollowTheSeed();
    void countedPeriods();
    void timedPeriods();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void chainClientSeesEachFault_data();
    void chainClientSeesEachFault();
    void logsOverACappedRangeComeWhole();

private:
    std::unique_ptr<AnvilNode> m_node;
};

void TestRpcFault::initTestCase()
{
    m_node = std::make_unique<AnvilNode>();
    QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
    // Blocks enough for the ranges the tests ask about.
    eth::ChainClient client(m_node->url());
    test::waitFor(client.request(QStringLiteral("anvil_mine"), QJsonArray{"0x10"}));
    QVERIFY(test::waitFor(client.blockNumber()) >= 16);
}

void TestRpcFault::passesCleanTrafficThrough_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QByteArray>("body");

    // Faults that do not apply to these requests must leave them alone too.
    const QString idle = QStringLiteral("logs-range=1000, filter-ttl=60s, logs-limit@every 1000");
    const QJsonArray balance{AnvilNode::kFirstAddress, "0x0"};
    for (const QString& faults : {QString(), idle}) {
        const QString tag = faults.isEmpty() ? QStringLiteral("no faults") : QStringLiteral("idle faults");
        QTest::newRow(qPrintable(tag + ": chain id")) << faults << call("eth_chainId");
        QTest::newRow(qPrintable(tag + ": balance at block 0")) << faults << call("eth_getBalance", balance);
        QTest::newRow(qPrintable(tag + ": block 0")) << faults << call("eth_getBlockByNumber", QJsonArray{"0x0", true});
        QTest::newRow(qPrintable(tag + ": logs of a short range")) << faults << getLogs("0x1", "0x3");
        QTest::newRow(qPrintable(tag + ": node's error reply")) << faults << call("eth_noSuchMethod");
        QTest::newRow(qPrintable(tag + ": batch"))
            << faults << QByteArray("[") + call("eth_chainId") + "," + call("eth_getBalance", balance) + "]";
        QTest::newRow(qPrintable(tag + ": not JSON")) << faults << QByteArray("{\"jsonrpc\":");
    }
}

void TestRpcFault::passesCleanTrafficThrough()
{
    QFETCH(QString, faults);
    QFETCH(QByteArray, body);
    const auto proxy = startProxy(m_node->url(), faults);
    const RawReply direct = post(m_node->url(), body);
    const RawReply proxied = post(proxy->url(), body);
    QVERIFY(direct.finished && proxied.finished);
    QCOMPARE(proxied.error, direct.error);
    QCOMPARE(proxied.status, direct.status);
    QCOMPARE(proxied.contentType, direct.contentType);
    QCOMPARE(proxied.body, direct.body);
    QVERIFY2(faultLines(*proxy).isEmpty(), qPrintable(faultLines(*proxy).join('\n')));
}

void TestRpcFault::aClientTransactsThroughIt()
{
    const auto proxy = startProxy(m_node->url(), QStringLiteral("filter-ttl=60s, logs-range=1000"));
    eth::ChainClient through(proxy->url());
    eth::ChainClient direct(m_node->url());
    const auto key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kSecondPrivateKey));
    eth::LegacyTransaction tx;
    tx.to = QStringLiteral("0x00000000000000000000000000000000000000a1");
    tx.value = 12345;
    const QString hash = test::waitFor(through.sendTransaction(key, tx, 56));
    const auto receipt = test::waitFor(through.getTransactionReceipt(hash));
    QVERIFY(receipt);
    QCOMPARE(test::waitFor(direct.getTransactionReceipt(hash))->blockNumber, receipt->blockNumber);
    QCOMPARE(test::waitFor(through.getBalance(tx.to)), eth::Uint256(12345));

    // What the client asked for, counted by the proxy (the direct reads not among them).
    const QJsonObject counts = test::rpcfaultCounts(proxy->url());
    QVERIFY(!counts.isEmpty());
    const QJsonObject requests = counts.value("requests").toObject();
    QCOMPARE(requests.value("eth_sendRawTransaction").toInt(), 1);
    QCOMPARE(requests.value("eth_getTransactionReceipt").toInt(), 1);
    QCOMPARE(requests.value("eth_getBalance").toInt(), 1);
    QVERIFY(requests.contains("eth_getTransactionCount") && requests.contains("eth_estimateGas"));
    QCOMPARE(counts.value("faults").toObject(), QJsonObject());
}

void TestRpcFault::injectsEachFault_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("inBody");
    QTest::addColumn<QString>("logged"); // after the request number; empty: no fault logged
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("times");

    const QByteArray chainId = call("eth_chainId");
    QTest::newRow("logs-limit") << "logs-limit@every 1" << getLogs("0x0", "0x0") << Outcome::Reply << 200
                                << QByteArrayList{R"("code":-32005)", R"("message":"limit exceeded")", R"("id":7)"}
                                << "eth_getLogs logs-limit: -32005 limit exceeded" << 0 << 1;
    QTest::newRow("logs-limit spares other methods")
        << "logs-limit@every 1" << chainId << Outcome::Reply << 200 << QByteArrayList{R"("result":"0x38")"} << ""
        << 0 << 1;
    QTest::newRow("logs-range over the cap")
        << "logs-range=3" << getLogs("0x0", "0x3") << Outcome::Reply << 200
        << QByteArrayList{R"("code":-32000)", "exceed maximum block range: 3"}
        << "eth_getLogs logs-range: 4 blocks, at most 3" << 0 << 1;
    QTest::newRow("logs-range counts earliest to latest")
        << "logs-range=3" << getLogs("earliest", "latest") << Outcome::Reply << 200
        << QByteArrayList{"exceed maximum block range: 3"} << "eth_getLogs logs-range" << 0 << 1;
    QTest::newRow("logs-range: at the cap passes")
        << "logs-range=3" << getLogs("0x0", "0x2") << Outcome::Reply << 200 << QByteArrayList{R"("result":[])"} << ""
        << 0 << 1;
    QTest::newRow("HTML 429") << "http-429@every 1" << chainId << Outcome::Reply << 429
                              << QByteArrayList{"<html>", "429 Too Many Requests"} << "eth_chainId http-429" << 0 << 1;
    QTest::newRow("reset before the reply") << "reset@every 1" << chainId << Outcome::ResetBeforeReply << 0
                                            << QByteArrayList{} << "eth_chainId reset: before the reply" << 0 << 2;
    QTest::newRow("reset during the reply") << "reset-mid@every 1" << chainId << Outcome::ResetDuringReply << 200
                                            << QByteArrayList{} << "eth_chainId reset-mid: after" << 0 << 1;
    QTest::newRow("a reply that never comes")
        << "hang@every 1" << chainId << Outcome::NoReply << 0 << QByteArrayList{} << "eth_chainId hang" << 0 << 1;
    QTest::newRow("delayed reply") << "delay=300ms" << chainId << Outcome::Reply << 200
                                   << QByteArrayList{R"("result":"0x38")"} << "eth_chainId delay: 300 ms" << 300 << 1;
    QTest::newRow("a batch meets the transport faults")
        << "reset@every 1" << QByteArray("[") + chainId + "]" << Outcome::ResetBeforeReply << 0 << QByteArrayList{}
        << "(batch or not a call) reset" << 0 << 2;
    QTest::newRow("a 429 wins over everything")
        << "http-429@every 1, hang@every 1, reset@every 1" << chainId << Outcome::Reply << 429
        << QByteArrayList{"429 Too Many Requests"} << "eth_chainId http-429" << 0 << 1;
}

void TestRpcFault::injectsEachFault()
{
    QFETCH(QString, faults);
    QFETCH(QByteArray, body);
    QFETCH(Outcome, outcome);
    QFETCH(int, status);
    QFETCH(QByteArrayList, inBody);
    QFETCH(QString, logged);
    QFETCH(int, atLeastMs);
    QFETCH(int, times);

    const auto proxy = startProxy(m_node->url(), faults);
    const RawReply reply = post(proxy->url(), body, outcome == Outcome::NoReply ? 1500 : 5000);
    switch (outcome) {
    case Outcome::Reply:
        QVERIFY(reply.finished);
        if (status < 400)
            QCOMPARE(reply.error, QNetworkReply::NoError);
        break;
    case Outcome::ResetBeforeReply:
        QVERIFY(reply.finished);
        QVERIFY(reply.error != QNetworkReply::NoError);
        break;
    case Outcome::ResetDuringReply:
        QVERIFY(reply.finished);
        // Qt may finish a cut body without an error; the body is short of its length then.
        QVERIFY(reply.error != QNetworkReply::NoError || !reply.body.endsWith('}'));
        break;
    case Outcome::NoReply:
        QVERIFY2(!reply.finished, qPrintable(QString::fromUtf8(reply.body)));
        break;
    }
    QCOMPARE(reply.status, status);
    for (const QByteArray& phrase : inBody)
        QVERIFY2(reply.body.contains(phrase), reply.body.constData());
    QVERIFY2(reply.elapsedMs >= atLeastMs, qPrintable(QString::number(reply.elapsedMs)));

    // One line per injected fault, and only when it fired. A connection closed before
    // any byte of the reply makes Qt send the request once more, which meets the fault
    // again.
    if (logged.isEmpty()) {
        QVERIFY2(faultLines(*proxy).isEmpty(), qPrintable(faultLines(*proxy).join('\n')));
    } else {
        QTRY_COMPARE(faultLines(*proxy).size(), times);
        for (const QString& line : faultLines(*proxy))
            QVERIFY2(line.contains(logged), qPrintable(line));
        QVERIFY2(faultLines(*proxy).first().contains("#1 " + logged), qPrintable(faultLines(*proxy).first()));
    }
}

void TestRpcFault::lostRepliesStillReachTheNode_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<ChainError::Kind>("kind");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("answered");
    // Every request fails, the look-up by hash too: the send's own failure comes through.
    QTest::newRow("reset, and again on Qt's second try")
        << "reset@every 1" << ChainError::Kind::ClosedBeforeHeaders << "Connection closed before full header" << false;
    // Qt sends a request again once when the connection closes before the reply: the
    // node, which has the transaction already, refuses the copy with "nonce too low". The
    // client then asks for the transaction by its hash, finds it and answers with it.
    QTest::newRow("reset once: the copy refused, the look-up finds it")
        << "reset@every 2" << ChainError::Kind::ErrorReply << QString() << true;
    QTest::newRow("reset during the reply") << "reset-mid@every 1" << ChainError::Kind::Socket << "reset by peer" << false;
    QTest::newRow("no reply") << "hang@every 1" << ChainError::Kind::Timeout << "no reply from the node" << false;
}

// The case a sender must handle: told of a failure, its transaction went through all the
// same, and only a look-up by its hash tells.
void TestRpcFault::lostRepliesStillReachTheNode()
{
    QFETCH(QString, faults);
    QFETCH(ChainError::Kind, kind);
    QFETCH(QString, phrase);
    QFETCH(bool, answered);
    const auto proxy = startProxy(m_node->url(), faults);
    eth::ChainClient direct(m_node->url());
    eth::ChainClient through(proxy->url());
    through.setRequestTimeout(1s);

    const auto key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));
    eth::LegacyTransaction tx;
    tx.nonce = test::waitFor(direct.getTransactionCount(key.address()));
    tx.gasPrice = test::waitFor(direct.gasPrice());
    tx.gasLimit = 21000;
    tx.to = QStringLiteral("0x00000000000000000000000000000000000000b2");
    tx.value = 1;
    const QByteArray signedTx = key.signTransaction(tx, 56);
    const QString hash = eth::toHex(eth::keccak256(signedTx));

    // The proxy's first request, so that "every 2" falls on the transaction.
    (void)test::failureOf<ChainError>(through.chainId());
    if (answered) {
        QCOMPARE(test::waitFor(through.sendRawTransaction(signedTx)), hash);
    } else {
        const auto error = test::failureOf<ChainError>(through.sendRawTransaction(signedTx));
        QVERIFY(error);
        QVERIFY2(error->kind() == kind && error->text().contains(phrase), qPrintable(error->text()));
    }
    QTRY_VERIFY(test::waitFor(direct.getTransactionReceipt(hash)).has_value());
}

void TestRpcFault::forgetsFiltersAfterTheirAge()
{
    const auto proxy = startProxy(m_node->url(), QStringLiteral("filter-ttl=500ms"));
    eth::ChainClient direct(m_node->url());
    eth::ChainClient through(proxy->url());
    eth::LogFilter filter;
    filter.address = QStringLiteral("0x00000000000000000000000000000000000000c3");

    QElapsedTimer age;
    age.start();
    const QString id = test::waitFor(through.newFilter(filter));
    QVERIFY(test::waitFor(through.getFilterChanges(id)).isEmpty());

    // Read until the filter is forgotten: not before its age.
    std::optional<ChainError> error;
    QTRY_VERIFY((error = test::failureOf<ChainError>(through.getFilterChanges(id))).has_value());
    QVERIFY(age.elapsed() >= 500);
    QCOMPARE(error->kind(), ChainError::Kind::ErrorReply);
    QCOMPARE(error->code().value_or(0), qint64(-32000));
    QCOMPARE(error->nodeMessage(), QStringLiteral("filter not found"));
    // Forgotten for good, uninstalled quietly, and on the node as well.
    QVERIFY(test::failureOf<ChainError>(through.getFilterChanges(id)));
    QCOMPARE(test::waitFor(through.uninstallFilter(id)), false);
    QTRY_VERIFY(test::failureOf<ChainError>(direct.getFilterChanges(id)).has_value());

    // A new filter is young again.
    const QString fresh = test::waitFor(through.newFilter(filter));
    QVERIFY(test::waitFor(through.getFilterChanges(fresh)).isEmpty());

    const QStringList lines = faultLines(*proxy);
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QVERIFY(lines.first().contains(QLatin1String("eth_getFilterChanges filter-ttl: ") + id));
    QVERIFY(lines.first().contains(QLatin1String("filter not found")));
    QVERIFY(lines.last().contains(QLatin1String("eth_uninstallFilter filter-ttl")));
}

// Which of 60 eth_getLogs a proxy refused, by their number.
static QList<int> refusedLogQueries(const QUrl& upstream, const QString& faults, const QString& seed)
{
    const auto proxy = startProxy(upstream, faults, seed);
    QList<int> refused;
    for (int i = 0; i < 60; ++i)
        if (post(proxy->url(), getLogs("0x0", "0x1")).body.contains("limit exceeded"))
            refused << i;
    return refused;
}

void TestRpcFault::ratesFollowTheSeed()
{
    const QList<int> seven = refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@30%"), QStringLiteral("7"));
    QVERIFY2(seven.size() >= 6 && seven.size() <= 36, qPrintable(QString::number(seven.size())));
    QCOMPARE(refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@30%"), QStringLiteral("7")), seven);
    // Another fault in the list draws from a stream of its own.
    QCOMPARE(refusedLogQueries(m_node->url(), QStringLiteral("delay=1ms@50%, logs-limit@0.3"), QStringLiteral("7")),
             seven);
    QVERIFY(refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@30%"), QStringLiteral("8")) != seven);
}

void TestRpcFault::countedPeriods()
{
    const QList<int> refused = refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@every 20"), {});
    QCOMPARE(refused, (QList<int>{19, 39, 59}));
}

void TestRpcFault::timedPeriods()
{
    const auto proxy = startProxy(m_node->url(), QStringLiteral("logs-limit@every 1s"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2600) {
        post(proxy->url(), getLogs("0x0", "0x1"));
        QTest::qWait(40); // a steady stream of requests, not a wait for a result
    }
    // At most once in each second since the proxy started, and not in the first: the
    // proxy's own clock on its lines tells which second each refusal fell in.
    QSet<qint64> seconds;
    static const QRegularExpression time(QStringLiteral("^rpcfault +([0-9.]+)s"));
    for (const QString& line : faultLines(*proxy)) {
        const auto match = time.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const qint64 second = qint64(match.captured(1).toDouble());
        QVERIFY2(second >= 1 && !seconds.contains(second), qPrintable(faultLines(*proxy).join('\n')));
        seconds.insert(second);
    }
    QVERIFY2(seconds.size() >= 2 && seconds.size() <= 3, qPrintable(faultLines(*proxy).join('\n')));
}

void TestRpcFault::refusesBadCommandLines_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("complaint");
    const QString local = QStringLiteral("127.0.0.1");
    QTest::newRow("unknown fault") << "reset@2%, teapot@5%" << local << "unknown fault \"teapot\"";
    QTest::newRow("no rate") << "reset" << local << "reset wants a rate or a period";
    QTest::newRow("rate above one") << "reset@150%" << local << "not a rate";
    QTest::newRow("bad duration") << "delay=soon" << local << "not a duration";
    QTest::newRow("range of no blocks") << "logs-range=0" << local << "at least 1";
    QTest::newRow("a value where none goes") << "hang=3@5%" << local << "hang takes no value";
    QTest::newRow("a rate where none goes") << "filter-ttl=20s@5%" << local << "takes no rate or period";
    QTest::newRow("twice") << "reset@2%, reset@every 3" << local << "reset given twice";
    QTest::newRow("off loopback") << "" << "0.0.0.0" << "loopback address";
}

void TestRpcFault::refusesBadCommandLines()
{
    QFETCH(QString, faults);
    QFETCH(QString, host);
    QFETCH(QString, complaint);
    FaultProxy::Options options;
    options.upstream = m_node->url();
    options.faults = faults;
    options.hosts = QStringList{host};
    FaultProxy proxy(options);
    try {
        test::waitFor(proxy.start());
        QFAIL("rpcfault started");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(complaint), error.what());
    }
    QVERIFY(!proxy.isRunning());
}

enum class Call { BlockNumber, LogsSinceGenesis, FilterPolls };

void TestRpcFault::chainClientSeesEachFault_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<ChainError::Kind>("kind");
    QTest::addColumn<QStringList>("phrases");

    using K = ChainError::Kind;
    const int block = int(Call::BlockNumber);
    QTest::newRow("log limit: node error") << "logs-limit@every 1" << int(Call::LogsSinceGenesis) << 5000
                                           << K::ErrorReply << QStringList{"-32005", "limit exceeded"};
    QTest::newRow("forgotten filter: node error") << "filter-ttl=300ms" << int(Call::FilterPolls) << 5000
                                                  << K::ErrorReply << QStringList{"-32000", "filter not found"};
    QTest::newRow("HTML 429: not JSON")
        << "http-429@every 1" << block << 5000 << K::NotJson << QStringList{"HTTP 429", "429 Too Many Requests"};
    QTest::newRow("reset before the reply: closed before headers")
        << "reset@every 1" << block << 5000 << K::ClosedBeforeHeaders << QStringList{"Connection closed"};
    QTest::newRow("reset during the reply: socket failure")
        << "reset-mid@every 1" << block << 5000 << K::Socket << QStringList{"Connection reset by peer"};
    QTest::newRow("no reply: time-out")
        << "hang@every 1" << block << 400 << K::Timeout << QStringList{"no reply from the node within 400 ms"};
    QTest::newRow("a reply later than the client waits: time-out")
        << "delay=2s" << block << 300 << K::Timeout << QStringList{"300 ms"};
}

// A node that refuses long log ranges is no failure for the chain client: it asks for
// shorter ones and hands back what one request would have.
void TestRpcFault::logsOverACappedRangeComeWhole()
{
    const auto proxy = startProxy(m_node->url(), QStringLiteral("logs-range=5"));
    eth::ChainClient direct(m_node->url());
    eth::ChainClient through(proxy->url());
    eth::LogFilter filter;
    filter.fromBlock = 0;
    const auto expected = test::waitFor(direct.getLogs(filter));
    const auto logs = test::waitFor(through.getLogs(filter));
    QCOMPARE(logs.size(), expected.size());
    for (qsizetype i = 0; i < logs.size(); ++i)
        QCOMPARE(logs.at(i).transactionHash, expected.at(i).transactionHash);
}

void TestRpcFault::chainClientSeesEachFault()
{
    QFETCH(QString, faults);
    QFETCH(int, call);
    QFETCH(int, timeoutMs);
    QFETCH(ChainError::Kind, kind);
    QFETCH(QStringList, phrases);

    const auto proxy = startProxy(m_node->url(), faults);
    eth::ChainClient client(proxy->url());
    client.setRequestTimeout(std::chrono::milliseconds(timeoutMs));
    const auto perform = [&client](Call which) -> QCoro::Task<> {
        switch (which) {
        case Call::BlockNumber:
            co_await client.blockNumber();
            break;
        case Call::LogsSinceGenesis: {
            eth::LogFilter filter;
            filter.fromBlock = 0;
            co_await client.getLogs(filter);
            break;
        }
        case Call::FilterPolls: {
            const QString id = co_await client.newFilter(eth::LogFilter{});
            for (int i = 0; i < 100; ++i) {
                co_await client.getFilterChanges(id);
                co_await QCoro::sleepFor(50ms);
            }
            break;
        }
        }
    };
    const auto error = test::failureOf<ChainError>(perform(Call(call)));
    QVERIFY2(error, "no failure");
    QVERIFY2(error->kind() == kind, qPrintable(error->text()));
    for (const QString& phrase : phrases)
        QVERIFY2(error->text().contains(phrase), qPrintable(error->text()));
}

QTEST_GUILESS_MAIN(TestRpcFault)
#include "tst_rpcfault.moc"
