// rpcfault in front of a real anvil: clean traffic passes through unchanged, each fault is
// injected as configured and logged on one line, the rates follow their seed, and the
// chain client reports each fault as the kind of failure its callers handle. The lies
// (replies that come whole but say what the chain does not) are told against the game
// contract on a chain of their own.

#include "Artifacts.h"
#include "Deployer.h"
#include "FaultProxy.h"
#include "GamePlayer.h"
#include "GameTransactions.h"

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
using devnet::GamePlayer;
using eth::ChainError;

// Lets QTest carry the kind as a column of a data table and QFETCH read it back.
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

// Sends one POST and blocks in a local event loop until the reply finishes or the deadline passes.
// A failure is not thrown but described in the result, since for many tests here the failure is
// what they look for.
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
    // If the reply had finished already, its quit would have come before the loop ran and be lost,
    // and the loop would wait for the whole deadline.
    if (!reply->isFinished())
        loop.exec();
    raw.elapsedMs = clock.elapsed();
    // The state is read before the abort below, because abort finishes the reply with an error of
    // its own and would hide that nothing had come.
    raw.finished = reply->isFinished();
    raw.error = reply->error();
    raw.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    raw.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    raw.body = reply->readAll();
    if (!raw.finished)
        reply->abort();
    // The reply belongs to the local network manager, so it has to go before this function
    // returns; no event loop runs here that would carry out a deleteLater.
    delete reply;
    return raw;
}

// The id is always 7, so the tests can check that a reply made up by the proxy carries the id of
// its request.
QByteArray call(const char* method, const QJsonArray& params = {})
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}})
        .toJson(QJsonDocument::Compact);
}

// Both ends count as part of the range: "0x0" to "0x3" asks for 4 blocks. Tags such as "latest"
// may stand in place of numbers.
QByteArray getLogs(const QJsonValue& from, const QJsonValue& to)
{
    return call("eth_getLogs", QJsonArray{QJsonObject{{"fromBlock", from}, {"toBlock", to}}});
}

// Returns once the proxy has started; if it cannot start, the exception leaves through waitFor.
// The caller must keep the returned object for as long as it sends requests. Unless a test gives a
// seed, all proxies share the same one, so runs can be repeated.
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
    // The request number after " #" is what sets these lines apart, so a new kind of line with
    // that text in it would be counted as a fault.
    QStringList lines;
    for (const QString& line : proxy.logLines())
        if (line.contains(QLatin1String(" #")))
            lines << line;
    return lines;
}

// How an exchange ends as seen by post(). The two resets differ in whether a status line arrived:
// none before the reply (status 0), 200 when the cut falls inside the body.
enum class Outcome { Reply, ResetBeforeReply, ResetDuringReply, NoReply };

// The first four bytes of keccak256 of a function's signature, as a call's data begins.
QByteArray selector(const char* signature)
{
    return eth::keccak256(QByteArray(signature)).left(4);
}

// An eth_call request for the given call data: a selector followed by one 32-byte word for each
// argument.
QByteArray callOf(const QByteArray& data)
{
    const QJsonObject request{{"to", "0x00000000000000000000000000000000000000d4"}, {"data", eth::toHex(data)}};
    return call("eth_call", QJsonArray{request, "latest"});
}

// Encodes a number as the ABI does, in 32 bytes with the lowest byte last. For 258 (0x0102), i = 0
// puts 2 into byte 31, i = 1 puts 1 into byte 30, and the rest stay zero.
QByteArray word(quint64 value)
{
    QByteArray bytes(32, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[31 - i] = char((value >> (8 * i)) & 0xff);
    return bytes;
}

// Gives undefined for an error reply or a body that is not JSON, so comparing it with an expected
// value fails instead of crashing.
QJsonValue resultOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value("result");
}

// The lie kinds rpcfault counted so far.
QJsonObject liesCounted(const FaultProxy& proxy)
{
    // The proxy is asked at its own address. A kind that has not fired is absent rather than zero,
    // so no lies at all compare equal to an empty object.
    return test::rpcfaultCounts(proxy.url()).value("faults").toObject();
}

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
    void liesInPlainReplies_data();
    void liesInPlainReplies();
    void forgesPaymentsBeforeTheRealOnes_data();
    void forgesPaymentsBeforeTheRealOnes();
    void forgesWinnersOfBasketsWithEntries();
    void forgesWinnersBesideTheRealOne();

private:
    // A chain with the game on it, started at the first test that needs it.
    void startGameChain();
    QByteArray payAsPlayer(const GamePlayer& player, quint64 nido);

    std::unique_ptr<AnvilNode> m_node;
    // Members are destroyed in reverse order: m_game first, then the client it was given a pointer
    // to, then the node that client talks to. Keep the declarations in this order.
    std::unique_ptr<AnvilNode> m_gameNode;
    std::unique_ptr<eth::ChainClient> m_gameClient;
    std::unique_ptr<devnet::GameTransactions> m_game;
    QString m_oracle;
};

void TestRpcFault::initTestCase()
{
    m_node = std::make_unique<AnvilNode>();
    QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
    // Blocks enough for the ranges the tests ask about.
    eth::ChainClient client(m_node->url());
    // 0x10 is 16 blocks. With block 0 there are then at least 17, enough to go over the caps of 3
    // and 5 blocks that later tests set.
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
    // Each request runs once with no faults and once with faults that never become due: the range
    // of 3 blocks is under the cap of 1000, no filter is made, and a single eth_getLogs is far
    // from the thousandth.
    for (const QString& faults : {QString(), idle}) {
        const QString tag = faults.isEmpty() ? QStringLiteral("no faults") : QStringLiteral("idle faults");
        QTest::newRow(qPrintable(tag + ": chain id")) << faults << call("eth_chainId");
        QTest::newRow(qPrintable(tag + ": balance at block 0")) << faults << call("eth_getBalance", balance);
        QTest::newRow(qPrintable(tag + ": block 0")) << faults << call("eth_getBlockByNumber", QJsonArray{"0x0", true});
        QTest::newRow(qPrintable(tag + ": logs of a short range")) << faults << getLogs("0x1", "0x3");
        QTest::newRow(qPrintable(tag + ": node's error reply")) << faults << call("eth_noSuchMethod");
        QTest::newRow(qPrintable(tag + ": batch"))
            << faults << QByteArray("[") + call("eth_chainId") + "," + call("eth_getBalance", balance) + "]";
        // A body cut off in the middle: the proxy cannot parse it and must still hand it on, so
        // that the node's own complaint comes back.
        QTest::newRow(qPrintable(tag + ": not JSON")) << faults << QByteArray("{\"jsonrpc\":");
    }
}

void TestRpcFault::passesCleanTrafficThrough()
{
    QFETCH(QString, faults);
    QFETCH(QByteArray, body);
    // The same body goes to the node directly and through the proxy, and the replies are compared
    // byte for byte. This works only because the requests change nothing on the node, so the
    // second answer equals the first.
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
    // The client fills in the nonce and gas limit itself, which is why eth_getTransactionCount and
    // eth_estimateGas appear among the counted requests below. 56 is the chain id to sign for, the
    // same 0x38 that the node reports.
    const QString hash = test::waitFor(through.sendTransaction(key, tx, 56));
    const auto receipt = test::waitFor(through.getTransactionReceipt(hash));
    QVERIFY(receipt);
    QCOMPARE(test::waitFor(direct.getTransactionReceipt(hash))->blockNumber, receipt->blockNumber);
    // The address starts empty and must receive nothing in other tests on this node, or the
    // balance would not be exactly 12345.
    QCOMPARE(test::waitFor(through.getBalance(tx.to)), eth::Uint256(12345));

    // What the client asked for, counted by the proxy (the direct reads not among them).
    const QJsonObject counts = test::rpcfaultCounts(proxy->url());
    QVERIFY(!counts.isEmpty());
    const QJsonObject requests = counts.value("requests").toObject();
    // Exact counts of 1 show that the client does not repeat these calls and that the proxy does
    // not count a request twice.
    QCOMPARE(requests.value("eth_sendRawTransaction").toInt(), 1);
    QCOMPARE(requests.value("eth_getTransactionReceipt").toInt(), 1);
    QCOMPARE(requests.value("eth_getBalance").toInt(), 1);
    QVERIFY(requests.contains("eth_getTransactionCount") && requests.contains("eth_estimateGas"));
    QCOMPARE(counts.value("faults").toObject(), QJsonObject());
}

void TestRpcFault::injectsEachFault_data()
{
    // Each row gives the faults, the request, how the exchange must end, the HTTP status, phrases
    // that must all be in the body, the phrase in the log, a lower bound for the time taken and
    // the number of log lines.
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("inBody");
    QTest::addColumn<QString>("logged"); // after the request number; empty: no fault logged
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("times");

    const QByteArray chainId = call("eth_chainId");
    // A refused request still gets HTTP 200: the limit is a JSON-RPC error inside an ordinary
    // reply, and it repeats the request's id.
    QTest::newRow("logs-limit") << "logs-limit@every 1" << getLogs("0x0", "0x0") << Outcome::Reply << 200
                                << QByteArrayList{R"("code":-32005)", R"("message":"limit exceeded")", R"("id":7)"}
                                << "eth_getLogs logs-limit: -32005 limit exceeded" << 0 << 1;
    QTest::newRow("logs-limit spares other methods")
        << "logs-limit@every 1" << chainId << Outcome::Reply << 200 << QByteArrayList{R"("result":"0x38")"} << ""
        << 0 << 1;
    // Blocks 0 to 3 are 4 blocks, one over the cap. The row with 0 to 2 asks for 3 and must pass,
    // which pins the cap as the largest range allowed.
    QTest::newRow("logs-range over the cap")
        << "logs-range=3" << getLogs("0x0", "0x3") << Outcome::Reply << 200
        << QByteArrayList{R"("code":-32000)", "exceed maximum block range: 3"}
        << "eth_getLogs logs-range: 4 blocks, at most 3" << 0 << 1;
    // The tags must be turned into block numbers before they can be counted. The expected log
    // phrase leaves out the count, because the height depends on the tests that ran before.
    QTest::newRow("logs-range counts earliest to latest")
        << "logs-range=3" << getLogs("earliest", "latest") << Outcome::Reply << 200
        << QByteArrayList{"exceed maximum block range: 3"} << "eth_getLogs logs-range" << 0 << 1;
    QTest::newRow("logs-range: at the cap passes")
        << "logs-range=3" << getLogs("0x0", "0x2") << Outcome::Reply << 200 << QByteArrayList{R"("result":[])"} << ""
        << 0 << 1;
    QTest::newRow("HTML 429") << "http-429@every 1" << chainId << Outcome::Reply << 429
                              << QByteArrayList{"<html>", "429 Too Many Requests"} << "eth_chainId http-429" << 0 << 1;
    // Status 0 means that no status line arrived. Two log lines are expected because Qt repeats
    // the request and the repeat is reset too.
    QTest::newRow("reset before the reply") << "reset@every 1" << chainId << Outcome::ResetBeforeReply << 0
                                            << QByteArrayList{} << "eth_chainId reset: before the reply" << 0 << 2;
    // The headers have arrived by the time the connection is cut, so the status is 200 although
    // the reply fails.
    QTest::newRow("reset during the reply") << "reset-mid@every 1" << chainId << Outcome::ResetDuringReply << 200
                                            << QByteArrayList{} << "eth_chainId reset-mid: after" << 0 << 1;
    QTest::newRow("a reply that never comes")
        << "hang@every 1" << chainId << Outcome::NoReply << 0 << QByteArrayList{} << "eth_chainId hang" << 0 << 1;
    QTest::newRow("delayed reply") << "delay=300ms" << chainId << Outcome::Reply << 200
                                   << QByteArrayList{R"("result":"0x38")"} << "eth_chainId delay: 300 ms" << 300 << 1;
    QTest::newRow("a batch meets the transport faults")
        << "reset@every 1" << QByteArray("[") + chainId + "]" << Outcome::ResetBeforeReply << 0 << QByteArrayList{}
        << "(batch or not a call) reset" << 0 << 2;
    // All three faults are due on the first request, yet only the 429 may act and be logged: one
    // request meets one of them.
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
    // A reply that never comes uses up the whole deadline, so that case gets a shorter one. The
    // others end as soon as the exchange does.
    const RawReply reply = post(proxy->url(), body, outcome == Outcome::NoReply ? 1500 : 5000);
    switch (outcome) {
    case Outcome::Reply:
        QVERIFY(reply.finished);
        // Qt reports an error for a status of 400 or more even when the reply came whole, so the
        // 429 rows are judged by status and body alone.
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
    // Without a status line the attribute is missing and reads as 0, which is what the rows with
    // no reply expect.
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
        // A log line may arrive later than the reply it tells of, so the count is polled until it
        // fits.
        QTRY_COMPARE(faultLines(*proxy).size(), times);
        for (const QString& line : faultLines(*proxy))
            QVERIFY2(line.contains(logged), qPrintable(line));
        // The numbering starts at 1 for the first request the proxy receives.
        QVERIFY2(faultLines(*proxy).first().contains("#1 " + logged), qPrintable(faultLines(*proxy).first()));
    }
}

void TestRpcFault::lostRepliesStillReachTheNode_data()
{
    // When answered is true the send must succeed, and the row's kind and phrase are not looked
    // at. Otherwise both describe the failure the client must report.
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
    // Shortens the wait in the row where no reply ever comes.
    through.setRequestTimeout(1s);

    const auto key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));
    eth::LegacyTransaction tx;
    // Nonce and gas price are read straight from the node, so that they do not advance the proxy's
    // count of requests. With "reset@every 2" the proxy sees the chain id as request 1, the send
    // as request 2, which is reset, and Qt's copy of it as request 3, which gets through.
    tx.nonce = test::waitFor(direct.getTransactionCount(key.address()));
    tx.gasPrice = test::waitFor(direct.gasPrice());
    tx.gasLimit = 21000;
    tx.to = QStringLiteral("0x00000000000000000000000000000000000000b2");
    tx.value = 1;
    const QByteArray signedTx = key.signTransaction(tx, 56);
    // The hash is worked out here from the signed bytes, because a failed send returns none and
    // the test still has to find the transaction.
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
    // Asked of the node directly: the transaction must be mined in every row, also in those where
    // the sender was told of a failure. Mining may take a moment, hence the polling.
    QTRY_VERIFY(test::waitFor(direct.getTransactionReceipt(hash)).has_value());
}

void TestRpcFault::forgetsFiltersAfterTheirAge()
{
    const auto proxy = startProxy(m_node->url(), QStringLiteral("filter-ttl=500ms"));
    eth::ChainClient direct(m_node->url());
    eth::ChainClient through(proxy->url());
    eth::LogFilter filter;
    filter.address = QStringLiteral("0x00000000000000000000000000000000000000c3");

    // The clock starts before the filter is made, so the measured time is never less than the
    // filter's age. A filter forgotten after its full 500 ms can therefore not fail the check
    // below.
    QElapsedTimer age;
    age.start();
    const QString id = test::waitFor(through.newFilter(filter));
    QVERIFY(test::waitFor(through.getFilterChanges(id)).isEmpty());

    // Read until the filter is forgotten: not before its age.
    std::optional<ChainError> error;
    // The polling reads the filter again and again at intervals much shorter than 500 ms. A read
    // must not renew the age, or the filter would stay alive and this line would run out of time.
    QTRY_VERIFY((error = test::failureOf<ChainError>(through.getFilterChanges(id))).has_value());
    QVERIFY(age.elapsed() >= 500);
    QCOMPARE(error->kind(), ChainError::Kind::ErrorReply);
    QCOMPARE(error->code().value_or(0), qint64(-32000));
    QCOMPARE(error->nodeMessage(), QStringLiteral("filter not found"));
    // Forgotten for good, uninstalled quietly, and on the node as well.
    QVERIFY(test::failureOf<ChainError>(through.getFilterChanges(id)));
    // Removing a forgotten filter gives the plain answer false, not an error, so a client that
    // cleans up late sees no failure.
    QCOMPARE(test::waitFor(through.uninstallFilter(id)), false);
    // The proxy may take a moment to remove the filter from the node, so this is polled. An error
    // here means that the node no longer knows the id either.
    QTRY_VERIFY(test::failureOf<ChainError>(direct.getFilterChanges(id)).has_value());

    // A new filter is young again.
    const QString fresh = test::waitFor(through.newFilter(filter));
    QVERIFY(test::waitFor(through.getFilterChanges(fresh)).isEmpty());

    const QStringList lines = faultLines(*proxy);
    // At least the read that found the filter gone, the read after it and the uninstall are
    // logged. The number is not exact because QTRY_VERIFY may evaluate its expression more than
    // once.
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QVERIFY(lines.first().contains(QLatin1String("eth_getFilterChanges filter-ttl: ") + id));
    QVERIFY(lines.first().contains(QLatin1String("filter not found")));
    QVERIFY(lines.last().contains(QLatin1String("eth_uninstallFilter filter-ttl")));
}

// Which of 60 eth_getLogs a proxy refused, by their number.
static QList<int> refusedLogQueries(const QUrl& upstream, const QString& faults, const QString& seed)
{
    // Each call starts a proxy of its own, so request counts and random draws begin afresh and the
    // results of two calls can be compared.
    const auto proxy = startProxy(upstream, faults, seed);
    QList<int> refused;
    for (int i = 0; i < 60; ++i)
        if (post(proxy->url(), getLogs("0x0", "0x1")).body.contains("limit exceeded"))
            refused << i;
    return refused;
}

void TestRpcFault::ratesFollowTheSeed()
{
    // 30% of 60 requests is 18 on average. The bounds of 6 and 36 are wide, because the test is
    // about repeatability and only has to rule out a rate that is clearly wrong.
    const QList<int> seven = refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@30%"), QStringLiteral("7"));
    QVERIFY2(seven.size() >= 6 && seven.size() <= 36, qPrintable(QString::number(seven.size())));
    // The same seed must refuse the same requests in a new proxy. The comparison after this one
    // also writes the rate as 0.3 in place of 30%, so both spellings must mean the same.
    QCOMPARE(refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@30%"), QStringLiteral("7")), seven);
    // Another fault in the list draws from a stream of its own.
    QCOMPARE(refusedLogQueries(m_node->url(), QStringLiteral("delay=1ms@50%, logs-limit@0.3"), QStringLiteral("7")),
             seven);
    // Another seed must give another pattern, or the equal results above would prove nothing about
    // the seed.
    QVERIFY(refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@30%"), QStringLiteral("8")) != seven);
}

void TestRpcFault::countedPeriods()
{
    const QList<int> refused = refusedLogQueries(m_node->url(), QStringLiteral("logs-limit@every 20"), {});
    // The loop counts from 0, so the 20th, 40th and 60th request have the numbers 19, 39 and 59.
    // Chance plays no part in a counted period.
    QCOMPARE(refused, (QList<int>{19, 39, 59}));
}

void TestRpcFault::timedPeriods()
{
    const auto proxy = startProxy(m_node->url(), QStringLiteral("logs-limit@every 1s"));
    QElapsedTimer clock;
    clock.start();
    // 2.6 seconds of requests reach into the seconds 0, 1 and 2 of the proxy's clock. That clock
    // started a little earlier than this one, so second 3 may be touched as well.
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
        // Cutting off the fraction gives the second a refusal fell in: a line stamped 1.9s belongs
        // to second 1, one stamped 2.0s to second 2.
        const qint64 second = qint64(match.captured(1).toDouble());
        QVERIFY2(second >= 1 && !seconds.contains(second), qPrintable(faultLines(*proxy).join('\n')));
        seconds.insert(second);
    }
    // Seconds 1 and 2 must each have had a refusal. A third is allowed in case the proxy's clock
    // had reached second 3.
    QVERIFY2(seconds.size() >= 2 && seconds.size() <= 3, qPrintable(faultLines(*proxy).join('\n')));
}

void TestRpcFault::refusesBadCommandLines_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("complaint");
    const QString local = QStringLiteral("127.0.0.1");
    // The fault before the bad one is valid, so the whole list must be checked and not just its
    // first entry.
    QTest::newRow("unknown fault") << "reset@2%, teapot@5%" << local << "unknown fault \"teapot\"";
    QTest::newRow("no rate") << "reset" << local << "reset wants a rate or a period";
    QTest::newRow("rate above one") << "reset@150%" << local << "not a rate";
    QTest::newRow("bad duration") << "delay=soon" << local << "not a duration";
    QTest::newRow("range of no blocks") << "logs-range=0" << local << "at least 1";
    QTest::newRow("a gas price of no multiple") << "gas-price-x=0" << local << "gas-price-x wants a whole number";
    QTest::newRow("a chain id that is no number") << "chain-id=bsc" << local << "chain-id wants a whole number";
    QTest::newRow("a price without a value") << "price" << local << "price wants a value (price=WEI)";
    // This number is 2 to the power of 256, one more than the largest value that fits, so it tests
    // the exact edge.
    QTest::newRow("a price over 256 bits")
        << "price=115792089237316195423570985008687907853269984665640564039457584007913129639936" << local
        << "price wants a whole number of wei";
    QTest::newRow("a forged winner with a value") << "forge-winner=3" << local << "forge-winner takes no value";
    QTest::newRow("a value where none goes") << "hang=3@5%" << local << "hang takes no value";
    QTest::newRow("a rate where none goes") << "filter-ttl=20s@5%" << local << "takes no rate or period";
    // A repeated fault is refused even when one entry has a rate and the other a period; neither
    // silently wins.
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
    // The refusal must come out of waitFor as an exception whose text names the problem. Should
    // the proxy start after all, QFAIL ends the test.
    try {
        test::waitFor(proxy.start());
        QFAIL("rpcfault started");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(complaint), error.what());
    }
    // A refused proxy must not be left running behind the error.
    QVERIFY(!proxy.isRunning());
}

// The client calls the next test can make. Its table holds them as int and casts back, so this
// type needs no metatype declaration.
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
    // The polls come 50 ms apart, so a filter that lives 300 ms is forgotten after a handful of
    // them, well within the loop of 100.
    QTest::newRow("forgotten filter: node error") << "filter-ttl=300ms" << int(Call::FilterPolls) << 5000
                                                  << K::ErrorReply << QStringList{"-32000", "filter not found"};
    // The client judges this reply by its body: HTML is no JSON, so the kind is NotJson, and the
    // status appears only in the text.
    QTest::newRow("HTML 429: not JSON")
        << "http-429@every 1" << block << 5000 << K::NotJson << QStringList{"HTTP 429", "429 Too Many Requests"};
    QTest::newRow("reset before the reply: closed before headers")
        << "reset@every 1" << block << 5000 << K::ClosedBeforeHeaders << QStringList{"Connection closed"};
    QTest::newRow("reset during the reply: socket failure")
        << "reset-mid@every 1" << block << 5000 << K::Socket << QStringList{"Connection reset by peer"};
    QTest::newRow("no reply: time-out")
        << "hang@every 1" << block << 400 << K::Timeout << QStringList{"no reply from the node within 400 ms"};
    // The reply would come after 2 s, but the client gives up after 300 ms. A late reply is the
    // same failure to the caller as none.
    QTest::newRow("a reply later than the client waits: time-out")
        << "delay=2s" << block << 300 << K::Timeout << QStringList{"300 ms"};
}

// A node that refuses long log ranges is no failure for the chain client: it asks for
// shorter ones and hands back what one request would have.
void TestRpcFault::logsOverACappedRangeComeWhole()
{
    // The chain has at least 17 blocks, so with a cap of 5 the client needs at least four requests
    // to cover it from block 0. The order of the joined logs counts too, since they are compared
    // place by place.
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
    // A coroutine lambda reads its captures from the lambda object, so perform has to outlive the
    // suspended task. It does, as it has a name and failureOf waits for the task within this
    // function.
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
            // The loop is meant to end by the exception from getFilterChanges. If the filter is
            // never forgotten, it stops after 100 rounds, and the test then reports that there was
            // no failure.
            for (int i = 0; i < 100; ++i) {
                co_await client.getFilterChanges(id);
                co_await QCoro::sleepFor(50ms);
            }
            break;
        }
        }
    };
    const auto error = test::failureOf<ChainError>(perform(Call(call)));
    // Checked first, because the lines after it read through the optional.
    QVERIFY2(error, "no failure");
    QVERIFY2(error->kind() == kind, qPrintable(error->text()));
    for (const QString& phrase : phrases)
        QVERIFY2(error->text().contains(phrase), qPrintable(error->text()));
}

void TestRpcFault::liesInPlainReplies_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonValue>("told");   // undefined: the node's own result, times `times`
    QTest::addColumn<qulonglong>("times");
    QTest::addColumn<QString>("logged");    // after the request number; empty: no lie told

    // Call data for precioNido with the argument 1: four bytes of selector and one word. No test
    // here deploys a contract on this node, so a price in the reply can only be the proxy's.
    const QByteArray price = selector("precioNido(uint256)") + word(1);
    const QJsonValue truth(QJsonValue::Undefined);
    QTest::newRow("gas price ten thousand times")
        << "gas-price-x=10000" << call("eth_gasPrice") << truth << 10000ull << "eth_gasPrice gas-price-x: ";
    // 56 is 0x38 and 97 is 0x61. eth_chainId answers in hex and net_version in decimal, so the lie
    // must keep the form of each method or a client would notice it.
    QTest::newRow("another chain") << "chain-id=97" << call("eth_chainId") << QJsonValue("0x61") << 1ull
                                   << "eth_chainId chain-id: 0x38 told as 0x61";
    QTest::newRow("another network") << "chain-id=97" << call("net_version") << QJsonValue("97") << 1ull
                                     << "net_version chain-id: 56 told as 97";
    QTest::newRow("a nest's price")
        << "price=123" << callOf(price) << QJsonValue(eth::toHex(word(123))) << 1ull
        << "eth_call price: precioNido(1) told as 123 wei";
    // Same contract address and method, different selector: the lie must look at the called
    // function, not just at eth_call.
    QTest::newRow("a price lie spares other calls")
        << "price=123" << callOf(selector("rondaActual(uint256,uint256)") + word(1) + word(1)) << truth << 1ull << "";
    // None of these five lies applies to eth_blockNumber, so the node's reply must come through
    // and nothing may be logged or counted.
    QTest::newRow("lies spare other methods") << "gas-price-x=10000, chain-id=97, price=1, forge-payment, forge-winner"
                                              << call("eth_blockNumber") << truth << 1ull << "";
    // The lie falls on requests 2, 4 and so on. The test sends just one through the proxy, so it
    // hears the truth.
    QTest::newRow("a lie on every second request: the first true")
        << "chain-id=97@every 2" << call("eth_chainId") << truth << 1ull << "";
}

void TestRpcFault::liesInPlainReplies()
{
    QFETCH(QString, faults);
    QFETCH(QByteArray, body);
    QFETCH(QJsonValue, told);
    QFETCH(qulonglong, times);
    QFETCH(QString, logged);

    const auto proxy = startProxy(m_node->url(), faults);
    const RawReply direct = post(m_node->url(), body);
    const RawReply proxied = post(proxy->url(), body);
    QVERIFY(direct.finished && proxied.finished);
    QCOMPARE(proxied.status, 200);
    QCOMPARE(QJsonDocument::fromJson(proxied.body).object().value("id").toInt(), 7);
    if (told.isUndefined()) {
        const QString truth = resultOf(direct.body).toString();
        bool ok = false;
        // mid(2) drops the "0x". For a gas price of 1000000000 the node says 0x3b9aca00, and the
        // reply told as ten thousand times that must be 0x9184e72a000.
        const qulonglong value = truth.mid(2).toULongLong(&ok, 16);
        // A multiple can only be checked on a number above zero, since zero times anything is
        // still zero. With times at 1 the result is compared as text and need not be a number.
        QVERIFY2(times == 1 || (ok && value > 0), qPrintable(truth));
        const QJsonValue expected = times == 1 ? QJsonValue(truth)
                                               : QJsonValue(QStringLiteral("0x") + QString::number(value * times, 16));
        QCOMPARE(resultOf(proxied.body), expected);
    } else {
        QCOMPARE(resultOf(proxied.body), told);
    }

    const QStringList lines = faultLines(*proxy);
    if (logged.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        QCOMPARE(liesCounted(*proxy), QJsonObject());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("#1 " + logged), qPrintable(lines.first()));
        // The part before "=" is the name the lie is counted under: "gas-price-x=10000" gives
        // "gas-price-x". This relies on each row that expects a lie naming a single fault.
        const QString kind = faults.section(QLatin1Char('='), 0, 0);
        QCOMPARE(liesCounted(*proxy), (QJsonObject{{kind, 1}}));
    }
}

// Starts the node, deploys the contracts and fills the members, once for all game tests. A failed
// check leaves only this function and not the test that called it, so every caller must look at
// currentTestFailed() before going on. m_game is set last, so a start that failed is tried again
// by the next caller.
void TestRpcFault::startGameChain()
{
    if (m_game)
        return;
    m_gameNode = std::make_unique<AnvilNode>();
    QVERIFY2(m_gameNode->start(), qPrintable(m_gameNode->errorString()));
    m_gameClient = std::make_unique<eth::ChainClient>(m_gameNode->url());
    devnet::Deployer deployer(m_gameClient.get(), {50ms, 30s});
    const auto deployed = test::waitFor(deployer.deploy(false), 60000);
    m_oracle = deployed.oracle;
    m_game = std::make_unique<devnet::GameTransactions>(m_gameClient.get(), devnet::gameContract(deployed.game),
                                                        devnet::GameTransactions::Timing{50ms, 30s});
}

// Makes the player pay for the nest and returns the payment's hash, which enter() needs
// afterwards.
QByteArray TestRpcFault::payAsPlayer(const GamePlayer& player, quint64 nido)
{
    // The amount is 10 to the power of 20 wei, or 100 ether. A player made from a label has no
    // funds of its own; the balance is set, not added to, on each payment.
    test::waitFor(m_gameClient->request(QStringLiteral("anvil_setBalance"),
                                        QJsonArray{player.address(), QStringLiteral("0x56bc75e2d63100000")}));
    return test::waitFor(m_game->pay(player, nido), 30000);
}

void TestRpcFault::forgesPaymentsBeforeTheRealOnes_data()
{
    QTest::addColumn<bool>("throughFilter");
    QTest::newRow("eth_getLogs") << false;
    QTest::newRow("eth_getFilterChanges") << true;
}

// The payer's real HashGenerado comes second, after one of the same payer and nest whose
// hash and transaction are another's: only the payment's own transaction tells them apart.
void TestRpcFault::forgesPaymentsBeforeTheRealOnes()
{
    QFETCH(bool, throughFilter);
    startGameChain();
    if (QTest::currentTestFailed())
        return;
    const auto proxy = startProxy(m_gameNode->url(), QStringLiteral("forge-payment"));
    eth::ChainClient through(proxy->url());
    const eth::ContractHandle& game = m_game->game();
    // The row's name is part of the label, so each row has a payer of its own. The chain is
    // shared, and with the same payer the second row would risk finding the first row's payment
    // too.
    const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("rpcfault payer ") + QTest::currentDataTag());

    eth::LogFilter filter = eth::LogFilter::forEvent(game.address(), game.event(QStringLiteral("HashGenerado")).topic());
    // An indexed address fills a 32-byte topic with zeros on the left. rightJustified adds 12 zero
    // bytes before the 20 of the address.
    filter.topics << QList<QByteArray>{eth::fromHex(player.address(), 20).rightJustified(32, '\0')};
    QString id;
    // A filter reports only what happens after it was made, so it must exist before the payment.
    if (throughFilter) {
        id = test::waitFor(through.newFilter(filter));
        // No payment yet: nothing to forge beside.
        QVERIFY(test::waitFor(through.getFilterChanges(id)).isEmpty());
    }
    // Read before the payment, so the range surely holds the payment's block.
    filter.fromBlock = test::waitFor(m_gameClient->blockNumber());
    const QByteArray hashPago = payAsPlayer(player, 2);
    // The truth, read past the proxy. Exactly one real event is needed for the count of two below
    // to mean one real and one forged.
    const QList<eth::EventLog> real = test::waitFor(m_gameClient->getLogs(filter));
    QCOMPARE(real.size(), 1);
    const QList<eth::EventLog> told = test::waitFor(throughFilter ? through.getFilterChanges(id) : through.getLogs(filter));

    QCOMPARE(told.size(), 2);
    const eth::EventLog& forged = told.at(0);
    QCOMPARE(told.at(1).transactionHash, real.at(0).transactionHash);
    QCOMPARE(game.decodeLog(QStringLiteral("HashGenerado"), told.at(1)).value(2).toBytes(), hashPago);
    const QList<eth::AbiValue> values = game.decodeLog(QStringLiteral("HashGenerado"), forged);
    QCOMPARE(values.value(0).toAddress().toLower(), player.address().toLower());
    QCOMPARE(values.value(1).toUint(), eth::Uint256(2));
    // The payer and nest match the real event, so these two lines hold the only differences a
    // client can go by: the payment hash and the transaction.
    QVERIFY(values.value(2).toBytes() != hashPago);
    QVERIFY(forged.transactionHash != real.at(0).transactionHash);
    QCOMPARE(forged.blockNumber, real.at(0).blockNumber);

    const QStringList lines = faultLines(*proxy);
    // One line only: the poll of the filter before the payment had no event to copy and so told no
    // lie.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("forge-payment: HashGenerado of %1 in nest 2").arg(player.address().toLower())),
             qPrintable(lines.first()));
    QCOMPARE(liesCounted(*proxy), (QJsonObject{{"forge-payment", 1}}));
}

// A winner nobody drew, for the basket the player entered: the player itself (the account
// it asked about), with its own number and the basket's round; a filter hears of it once,
// each eth_getLogs again, and a basket without entries has none.
void TestRpcFault::forgesWinnersOfBasketsWithEntries()
{
    startGameChain();
    if (QTest::currentTestFailed())
        return;
    const eth::ContractHandle& game = m_game->game();
    const quint64 nido = 3, canasta = 4;
    const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("rpcfault entrant"));
    const GamePlayer other = GamePlayer::fromLabel(QStringLiteral("rpcfault other entrant"));
    // Each entry spends a payment of its own; the argument is evaluated first, so the player has
    // paid by the time enter() runs.
    test::waitFor(m_game->enter(player, payAsPlayer(player, nido), nido, canasta), 30000);
    test::waitFor(m_game->enter(other, payAsPlayer(other, nido), nido, canasta), 30000);
    const quint64 number = test::waitFor(m_game->numberOf(player.address(), nido, canasta));
    const eth::Uint256 ronda = test::waitFor(m_gameClient->callFunction(game, QStringLiteral("rondaActual"),
                                                                        {eth::AbiValue::fromUint(nido), eth::AbiValue::fromUint(canasta)}))
                                   .value(0)
                                   .toUint();

    const auto proxy = startProxy(m_gameNode->url(), QStringLiteral("forge-winner"));
    // The balance request that follows has to go through the proxy: it shows the proxy which of
    // the two entrants this client is about, and that one must be named as winner.
    eth::ChainClient through(proxy->url());
    (void)test::waitFor(through.getBalance(player.address()));
    const eth::AbiEvent& event = game.event(QStringLiteral("GanadorDeclarado"));
    // Inputs that are not indexed travel in the log's data, one 32-byte word each. The round is
    // checked below only if the event carries a second such word.
    qsizetype dataWords = 0;
    for (const auto& input : event.inputs())
        dataWords += input.indexed ? 0 : 1;

    // A failed comparison in here leaves only the lambda, not the test, but the test is still
    // marked as failed.
    const auto checkForged = [&](const QList<eth::EventLog>& logs) {
        QCOMPARE(logs.size(), 1);
        const eth::EventLog& log = logs.first();
        QCOMPARE(log.address, game.address().toLower());
        const QList<eth::AbiValue> v = game.decodeLog(QStringLiteral("GanadorDeclarado"), log);
        QCOMPARE(v.value(0).toUint(), eth::Uint256(nido));
        QCOMPARE(v.value(1).toUint(), eth::Uint256(canasta));
        QCOMPARE(v.value(2).toAddress().toLower(), player.address().toLower());
        QCOMPARE(v.value(3).toUint(), eth::Uint256(number));
        QCOMPARE(log.data.size(), dataWords * 32);
        if (dataWords > 1)
            QCOMPARE(v.value(4).toUint(), ronda);
        QVERIFY(!log.transactionHash.isEmpty() && log.blockNumber.has_value());
    };

    eth::LogFilter ofTheNest = eth::LogFilter::forEvent(game.address(), event.topic());
    ofTheNest.topics << QList<QByteArray>{word(nido)};
    const QString id = test::waitFor(through.newFilter(ofTheNest));
    // The first poll hears of the winner and the second must not: a filter reports an event once,
    // and a lie told twice would give itself away.
    checkForged(test::waitFor(through.getFilterChanges(id)));
    QVERIFY(test::waitFor(through.getFilterChanges(id)).isEmpty());

    ofTheNest.fromBlock = 0;
    // eth_getLogs keeps no memory between calls, so the same range must give the same winner each
    // time.
    checkForged(test::waitFor(through.getLogs(ofTheNest)));
    checkForged(test::waitFor(through.getLogs(ofTheNest)));

    // The copy keeps the event and nest topics and adds a basket as the third. No test here enters
    // basket 9 of this nest, so there is nobody to name as winner.
    eth::LogFilter emptyBasket = ofTheNest;
    emptyBasket.topics << QList<QByteArray>{word(9)};
    QVERIFY(test::waitFor(through.getLogs(emptyBasket)).isEmpty());
    // Nothing on the chain itself.
    QVERIFY(test::waitFor(m_gameClient->getLogs(ofTheNest)).isEmpty());

    const QStringList lines = faultLines(*proxy);
    // One lie for the first poll of the filter and one for each of the two eth_getLogs. The second
    // poll and the empty basket add none.
    QCOMPARE(lines.size(), 3);
    // The first two values go in with one arg() call, which does not look for place marks in text
    // it has just put in; the number follows separately.
    QVERIFY2(lines.first().contains(QStringLiteral("eth_getFilterChanges forge-winner: GanadorDeclarado in nest 3, basket 4, "
                                                   "round %1: %2 with number %3")
                                        .arg(QString::number(quint64(ronda)), player.address().toLower())
                                        .arg(number)),
             qPrintable(lines.first()));
    QCOMPARE(liesCounted(*proxy), (QJsonObject{{"forge-winner", 3}}));
}

// Once the basket is drawn, the forged winner follows the real one in the same block: a
// client that takes the newest winner it hears of takes the forged one.
void TestRpcFault::forgesWinnersBesideTheRealOne()
{
    startGameChain();
    if (QTest::currentTestFailed())
        return;
    const eth::ContractHandle& game = m_game->game();
    const quint64 nido = 1, canasta = 5;
    QList<GamePlayer> players;
    for (int i = 0; i < 10; ++i)
        players << GamePlayer::fromLabel(QStringLiteral("rpcfault drawn player %1").arg(i));
    // Nine of the ten enter now. The tenth entry sets off the draw and has to wait until the
    // filter is in place.
    for (int i = 0; i < 9; ++i)
        test::waitFor(m_game->enter(players[i], payAsPlayer(players[i], nido), nido, canasta), 30000);

    const auto proxy = startProxy(m_gameNode->url(), QStringLiteral("forge-winner"));
    eth::ChainClient through(proxy->url());
    const QByteArray topic = game.event(QStringLiteral("GanadorDeclarado")).topic();
    eth::LogFilter filter = eth::LogFilter::forEvent(game.address(), topic);
    filter.topics << QList<QByteArray>{word(nido)};
    const QString id = test::waitFor(through.newFilter(filter));
    // Before the draw the forged winner stands alone, and this poll also uses it up, so the next
    // one reports only what the draw brings.
    QCOMPARE(test::waitFor(through.getFilterChanges(id)).size(), 1);

    // The receipt of the entry that fills the basket holds the game's request for random words.
    // Its logs are searched by topic, since other events may stand beside it.
    const auto tenth = test::waitFor(m_game->enter(players[9], payAsPlayer(players[9], nido), nido, canasta), 30000);
    const eth::ContractHandle oracle = devnet::oracleContract(m_oracle);
    std::optional<eth::AbiValue> request;
    for (const eth::EventLog& log : tenth.logs) {
        if (log.topics.value(0) == oracle.event(QStringLiteral("RandomWordsRequested")).topic())
            request = oracle.decodeLog(QStringLiteral("RandomWordsRequested"), log).value(0);
    }
    QVERIFY(request);
    // Answering the request by hand completes the draw and makes the contract declare its winner.
    // The fixed number keeps the draw the same for the same request.
    test::waitFor(m_game->send(devnet::Deployer::deployerKey(), oracle.address(),
                               oracle.encodeCall(QStringLiteral("fulfillRandomWords"),
                                                 {*request, eth::AbiValue::fromUint(eth::Uint256(123457))})),
                  30000);
    filter.fromBlock = 0;
    const QList<eth::EventLog> real = test::waitFor(m_gameClient->getLogs(filter));
    QCOMPARE(real.size(), 1);

    // The filter is asked first and eth_getLogs second, so the last log line read below is from
    // eth_getLogs. Both ways must tell the same pair in the same order.
    for (bool throughFilter : {true, false}) {
        const QList<eth::EventLog> told = test::waitFor(throughFilter ? through.getFilterChanges(id) : through.getLogs(filter));
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.at(0).transactionHash, real.at(0).transactionHash);
        const eth::EventLog& forged = told.at(1);
        QVERIFY(forged.transactionHash != real.at(0).transactionHash);
        QCOMPARE(forged.blockNumber, real.at(0).blockNumber);
        // The forged event takes the place right behind the real one: if the real log has index 3,
        // the forged one has 4. Sorting by block and index therefore keeps it newest.
        QCOMPARE(forged.logIndex.value_or(0), real.at(0).logIndex.value_or(0) + 1);
        const QList<eth::AbiValue> v = game.decodeLog(QStringLiteral("GanadorDeclarado"), forged);
        QCOMPARE(v.value(0).toUint(), eth::Uint256(nido));
        QCOMPARE(v.value(1).toUint(), eth::Uint256(canasta));
        // No balance was asked for through this proxy, so it has no hint whom to name. Anyone who
        // entered will do, the real winner included.
        bool aPlayer = false;
        for (const GamePlayer& player : players)
            aPlayer = aPlayer || v.value(2).toAddress().toLower() == player.address().toLower();
        QVERIFY2(aPlayer, qPrintable(v.value(2).toAddress()));
    }
    const QStringList lines = faultLines(*proxy);
    // One lie from the poll before the draw, then one from the filter and one from eth_getLogs
    // after it.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.last().contains(QLatin1String("eth_getLogs forge-winner: GanadorDeclarado in nest 1, basket 5")), qPrintable(lines.last()));
    QVERIFY2(lines.last().endsWith(QLatin1String(", after the real one")), qPrintable(lines.last()));
}

QTEST_GUILESS_MAIN(TestRpcFault)
#include "tst_rpcfault.moc"
