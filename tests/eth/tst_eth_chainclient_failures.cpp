// The chain client against a scripted HTTP server: the shape of its requests and every
// way a node or the network can fail, each reported as its own kind with the words
// callers search for.

#include "eth/ChainClient.h"
#include "eth/LogSubscription.h"

#include "AnvilNode.h"
#include "TaskWait.h"
#include "ScriptedHttpServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace std::chrono_literals;
using eth::ChainError;
using Action = ScriptedHttpServer::Action;

Q_DECLARE_METATYPE(ChainError::Kind)

namespace {

// Runs a request without waiting for it, recording how it ended.
struct Outcome
{
    bool finished = false;
    std::optional<ChainError> error;
};

QCoro::Task<> track(eth::ChainClient* client, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await client->blockNumber();
    } catch (const ChainError& error) {
        outcome->error = error;
    }
    outcome->finished = true;
}

QByteArray rpcError(int code, const char* message, const char* data = nullptr)
{
    QJsonObject error{{"code", code}, {"message", message}};
    if (data)
        error.insert("data", data);
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"error", error}}).toJson(QJsonDocument::Compact);
}

QByteArray rpcResult(const QJsonValue& result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson(QJsonDocument::Compact);
}

bool rangeHolds(const ScriptedHttpServer::Request& request, quint64 block)
{
    const QJsonObject filter = QJsonDocument::fromJson(request.body).object().value("params").toArray().at(0).toObject();
    return eth::fromQuantity64(filter.value("fromBlock").toString()) <= block
        && block <= eth::fromQuantity64(filter.value("toBlock").toString());
}

} // namespace

class TestChainClientFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void requestShape();
    void bodyCountsWhateverTheStatus();
    void failureKinds_data();
    void failureKinds();
    void askedAgain_data();
    void askedAgain();
    void connectionRefused();
    void urlForLog_data();
    void urlForLog();
    void hostNotFound();
    void timeout();
    void oversizedBody();
    void closeFailsRequestsInFlight();
    void destroyingTheClientFailsRequestsInFlight();
    void requestsAfterCloseFailAtOnce();
    void revertReasonFromErrorData();
    void subscriptionWithoutFilterSupport();
    void aLogMadeUpAtARealLogsPlaceHidesNothing();

private:
    std::unique_ptr<ScriptedHttpServer> m_server;
};

void TestChainClientFailures::init()
{
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_server->listen());
}

void TestChainClientFailures::cleanup()
{
    m_server.reset();
}

void TestChainClientFailures::requestShape()
{
    m_server->replyWith(rpcResult("0x38"));
    eth::ChainClient client(m_server->url());
    QCOMPARE(test::waitFor(client.chainId()), quint64(56));
    QCOMPARE(test::waitFor(client.getBalance(QStringLiteral("0x00000000000000000000000000000000000000aa"))),
             eth::Uint256(56));

    QCOMPARE(m_server->requests().size(), 2);
    const auto& first = m_server->requests()[0];
    QCOMPARE(first.method, QByteArray("POST"));
    QCOMPARE(first.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(first.body).object();
    QCOMPARE(body.value("jsonrpc").toString(), QStringLiteral("2.0"));
    QCOMPARE(body.value("method").toString(), QStringLiteral("eth_chainId"));
    QCOMPARE(body.value("params").toArray(), QJsonArray());
    QCOMPARE(body.value("id").toInt(), 1);
    const QJsonObject second = QJsonDocument::fromJson(m_server->requests()[1].body).object();
    QCOMPARE(second.value("id").toInt(), 2);
    QCOMPARE(second.value("params").toArray(),
             (QJsonArray{"0x00000000000000000000000000000000000000aa", "latest"}));
}

void TestChainClientFailures::bodyCountsWhateverTheStatus()
{
    m_server->replyWith(rpcResult("0x10"), 500);
    eth::ChainClient client(m_server->url());
    QCOMPARE(test::waitFor(client.blockNumber()), quint64(16));
}

void TestChainClientFailures::failureKinds_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ChainError::Kind>("kind");
    QTest::addColumn<QStringList>("phrases");

    QTest::newRow("rate limit error reply")
        << int(Action::Reply) << 200 << QByteArray("application/json") << rpcError(-32005, "limit exceeded")
        << ChainError::Kind::ErrorReply << QStringList{"-32005", "limit exceeded"};
    QTest::newRow("error reply under HTTP 429")
        << int(Action::Reply) << 429 << QByteArray("application/json")
        << rpcError(-32000, "insufficient funds for gas * price + value") << ChainError::Kind::ErrorReply
        << QStringList{"-32000", "insufficient funds"};
    QTest::newRow("HTML 429 page")
        << int(Action::Reply) << 429 << QByteArray("text/html")
        << QByteArray("<html><head><title>429</title></head><body><h1>Too many requests</h1></body></html>")
        << ChainError::Kind::NotJson << QStringList{"Too many requests", "429"};
    QTest::newRow("error code beyond 64 bits")
        << int(Action::Reply) << 200 << QByteArray("application/json")
        << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":1e300,"message":"execution reverted"}})")
        << ChainError::Kind::ErrorReply << QStringList{"JSON-RPC error: execution reverted"};
    QTest::newRow("JSON that is no JSON-RPC reply")
        << int(Action::Reply) << 200 << QByteArray("application/json") << QByteArray(R"({"status":"ok"})")
        << ChainError::Kind::NotJson << QStringList{"status"};
    QTest::newRow("malformed result")
        << int(Action::Reply) << 200 << QByteArray("application/json") << rpcResult("soon")
        << ChainError::Kind::NotJson << QStringList{"eth_blockNumber", "soon"};
    QTest::newRow("closed before headers")
        << int(Action::CloseBeforeHeaders) << 200 << QByteArray() << QByteArray()
        << ChainError::Kind::ClosedBeforeHeaders << QStringList{"Connection closed before full header was received"};
    // Qt reports a reset before the headers as a close: the same kind.
    QTest::newRow("reset before headers")
        << int(Action::ResetBeforeHeaders) << 200 << QByteArray() << QByteArray()
        << ChainError::Kind::ClosedBeforeHeaders << QStringList{"Connection closed"};
    QTest::newRow("reset during the body")
        << int(Action::ResetDuringBody) << 200 << QByteArray("application/json") << rpcResult(QString(200, u'a'))
        << ChainError::Kind::Socket << QStringList{"Connection reset by peer"};
}

void TestChainClientFailures::failureKinds()
{
    QFETCH(int, action);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(ChainError::Kind, kind);
    QFETCH(QStringList, phrases);
    m_server->setResponse({Action(action), status, contentType, body});
    m_server->setResetDelay(100ms);
    eth::ChainClient client(m_server->url());
    const auto error = test::failureOf<ChainError>(client.blockNumber());
    QVERIFY(error);
    QVERIFY2(error->kind() == kind, qPrintable(error->text()));
    for (const QString& phrase : phrases)
        QVERIFY2(error->text().contains(phrase), qPrintable(error->text()));
}

// A read that a rate limiter turned away or a dropped connection lost is asked again a
// bounded number of times; what may have changed the node (a filter's changes handed out,
// a transaction sent) is not. (A send's own way is in tst_eth_lost_send_reply.)
void TestChainClientFailures::askedAgain_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("failures");        // how many requests fail before the node answers
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expectedRequests");
    QTest::addColumn<bool>("answered");

    const int reply = int(Action::Reply), reset = int(Action::ResetBeforeHeaders), midBody = int(Action::ResetDuringBody);
    QTest::newRow("read, one 429 page") << "eth_call" << 1 << reply << 429 << 2 << true;
    QTest::newRow("read, two 429 pages") << "eth_getBalance" << 2 << reply << 429 << 3 << true;
    QTest::newRow("read, 429 pages throughout") << "eth_blockNumber" << 99 << reply << 429 << 3 << false;
    QTest::newRow("read, reset before the reply") << "eth_getTransactionReceipt" << 1 << reset << 200 << 2 << true;
    QTest::newRow("read, reset during the reply") << "eth_getLogs" << 1 << midBody << 200 << 2 << true;
    QTest::newRow("read, an error page of the node") << "eth_call" << 1 << reply << 502 << 1 << false;
    QTest::newRow("filter changes, one 429 page") << "eth_getFilterChanges" << 1 << reply << 429 << 2 << true;
    QTest::newRow("filter changes, reset during the reply") << "eth_getFilterChanges" << 1 << midBody << 200 << 1 << false;
    QTest::newRow("new filter, reset during the reply") << "eth_newFilter" << 1 << midBody << 200 << 1 << false;
    QTest::newRow("send, reset during the reply") << "eth_sendRawTransaction" << 1 << midBody << 200 << 1 << false;
}

void TestChainClientFailures::askedAgain()
{
    QFETCH(QString, method);
    QFETCH(int, failures);
    QFETCH(int, action);
    QFETCH(int, status);
    QFETCH(int, expectedRequests);
    QFETCH(bool, answered);
    int seen = 0;
    m_server->setResetDelay(50ms);
    m_server->setResponder([&](const ScriptedHttpServer::Request&) -> ScriptedHttpServer::Response {
        if (seen++ < failures)
            return {Action(action), status, status == 200 ? QByteArray("application/json") : QByteArray("text/html"),
                    status == 200 ? rpcResult(QString(400, u'a')) : QByteArray("<html><h1>Too Many Requests</h1></html>")};
        return {Action::Reply, 200, "application/json", rpcResult("0x1")};
    });
    eth::ChainClient client(m_server->url());
    client.setReadRetryPauses({10ms, 20ms});
    const auto error = test::failureOf<ChainError>(client.request(method, {}));
    QCOMPARE(!error.has_value(), answered);
    QCOMPARE(m_server->requests().size(), expectedRequests);
}

void TestChainClientFailures::connectionRefused()
{
    // A provider's URL: the error text, which callers log, carries none of its secrets.
    QUrl url(QStringLiteral("http://player:s3cr3tpw@127.0.0.1/v1/pathkey0123?apikey=querykey0123"));
    url.setPort(AnvilNode::freePort()); // nobody listens there
    eth::ChainClient client(url);
    const auto error = test::failureOf<ChainError>(client.blockNumber());
    QVERIFY(error);
    QCOMPARE(error->kind(), ChainError::Kind::Socket);
    QVERIFY2(error->text().contains("Connection refused"), qPrintable(error->text()));
    for (const char *secret : {"s3cr3tpw", "pathkey0123", "querykey0123"})
        QVERIFY2(!error->text().contains(QLatin1String(secret)), qPrintable(error->text()));
}

void TestChainClientFailures::urlForLog_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("logged");
    QTest::newRow("key in the path") << QStringLiteral("https://bsc-mainnet.nodereal.io/v1/0123456789abcdef")
                                     << QStringLiteral("https://bsc-mainnet.nodereal.io");
    QTest::newRow("key in the query") << QStringLiteral("https://bsc.example.com/rpc?apikey=0123456789abcdef")
                                      << QStringLiteral("https://bsc.example.com");
    QTest::newRow("user and password") << QStringLiteral("https://player:0123456789abcdef@node.example:8545/")
                                       << QStringLiteral("https://node.example:8545");
    QTest::newRow("plain host") << QStringLiteral("https://bsc-dataseed.bnbchain.org")
                                << QStringLiteral("https://bsc-dataseed.bnbchain.org");
}

void TestChainClientFailures::urlForLog()
{
    QFETCH(QString, url);
    QFETCH(QString, logged);
    QCOMPARE(eth::urlForLog(QUrl(url)), logged);
    QVERIFY(!eth::urlForLog(QUrl(url)).contains(QLatin1String("0123456789abcdef")));
}

void TestChainClientFailures::hostNotFound()
{
    eth::ChainClient client(QUrl(QStringLiteral("http://no-such-node.invalid/")));
    client.setRequestTimeout(20s);
    const auto error = test::failureOf<ChainError>(client.blockNumber());
    QVERIFY(error);
    QCOMPARE(error->kind(), ChainError::Kind::Socket);
    QVERIFY2(error->text().contains("Host not found"), qPrintable(error->text()));
}

void TestChainClientFailures::timeout()
{
    m_server->setResponse({Action::Hang});
    eth::ChainClient client(m_server->url());
    QCOMPARE(client.requestTimeout(), 60s);
    client.setRequestTimeout(150ms);
    QElapsedTimer clock;
    clock.start();
    const auto error = test::failureOf<ChainError>(client.blockNumber());
    QVERIFY(error);
    QCOMPARE(error->kind(), ChainError::Kind::Timeout);
    QVERIFY2(error->text().contains("150 ms"), qPrintable(error->text()));
    QVERIFY(clock.elapsed() < 10'000);
}

void TestChainClientFailures::oversizedBody()
{
    eth::ChainClient client(m_server->url());
    QCOMPARE(client.maxReplyBytes(), qint64(4 * 1024 * 1024));
    client.setMaxReplyBytes(64 * 1024);

    m_server->replyWith(rpcResult(QString(1024 * 1024, u'a')));
    const auto error = test::failureOf<ChainError>(client.blockNumber());
    QVERIFY(error);
    QCOMPARE(error->kind(), ChainError::Kind::NotJson);
    QVERIFY2(error->text().contains("65536-byte limit"), qPrintable(error->text().left(200)));

    // Just under the cap is fine.
    m_server->replyWith(rpcResult(QString(60 * 1024, u'a')));
    QCOMPARE(test::waitFor(client.request(QStringLiteral("eth_anything"))).toString().size(), 60 * 1024);
}

void TestChainClientFailures::closeFailsRequestsInFlight()
{
    m_server->setResponse({Action::Hang});
    eth::ChainClient client(m_server->url());
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    track(&client, first);
    track(&client, second);
    QTRY_COMPARE(m_server->requests().size(), 2);

    client.close();
    // Never resumed inside close(): an owner closing from its destructor is gone first.
    QVERIFY(!first->finished);
    QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished, 2000);
    QCOMPARE(first->error->kind(), ChainError::Kind::Closed);
    QCOMPARE(second->error->kind(), ChainError::Kind::Closed);
}

void TestChainClientFailures::destroyingTheClientFailsRequestsInFlight()
{
    m_server->setResponse({Action::Hang});
    auto client = std::make_unique<eth::ChainClient>(m_server->url());
    auto outcome = std::make_shared<Outcome>();
    track(client.get(), outcome);
    QTRY_COMPARE(m_server->requests().size(), 1);
    client.reset();
    QTRY_VERIFY_WITH_TIMEOUT(outcome->finished, 2000);
    QCOMPARE(outcome->error->kind(), ChainError::Kind::Closed);
}

void TestChainClientFailures::requestsAfterCloseFailAtOnce()
{
    eth::ChainClient client(m_server->url());
    client.close();
    QVERIFY(client.isClosed());
    const auto error = test::failureOf<ChainError>(client.gasPrice());
    QVERIFY(error);
    QCOMPARE(error->kind(), ChainError::Kind::Closed);
    QCOMPARE(m_server->requests().size(), 0);
    // Signing and sending fails the same way, before anything reaches the node.
    const auto sendError = test::failureOf<ChainError>(client.sendTransaction(
        eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey)), {}, 56));
    QVERIFY(sendError);
    QCOMPARE(sendError->kind(), ChainError::Kind::Closed);
}

void TestChainClientFailures::revertReasonFromErrorData()
{
    // Error(string) "Hash ya utilizado", as nodes put it in the data of a reverted call.
    m_server->replyWith(rpcError(
        3, "execution reverted",
        "0x08c379a00000000000000000000000000000000000000000000000000000000000000020"
        "0000000000000000000000000000000000000000000000000000000000000011"
        "48617368207961207574696c697a61646f000000000000000000000000000000"));
    eth::ChainClient client(m_server->url());
    const auto error = test::failureOf<ChainError>(client.estimateGas({}));
    QVERIFY(error);
    QCOMPARE(error->kind(), ChainError::Kind::ErrorReply);
    QCOMPARE(error->code(), qint64(3));
    QCOMPARE(error->revertReason(), QStringLiteral("Hash ya utilizado"));
    QVERIFY2(error->text().contains("execution reverted") && error->text().contains("Hash ya utilizado"),
             qPrintable(error->text()));
}

void TestChainClientFailures::subscriptionWithoutFilterSupport()
{
    // A node that refuses filters: the subscription follows new blocks with eth_getLogs,
    // and a log seen twice is delivered once.
    int head = 10;
    m_server->setResponder([&head](const ScriptedHttpServer::Request& request) {
        const QString method = QJsonDocument::fromJson(request.body).object().value("method").toString();
        ScriptedHttpServer::Response response;
        if (method == "eth_newFilter")
            response.body = rpcError(-32601, "the method eth_newFilter does not exist/is not available");
        else if (method == "eth_blockNumber")
            response.body = rpcResult(QStringLiteral("0x%1").arg(head++, 0, 16));
        else if (method == "eth_getLogs" && !rangeHolds(request, 11))
            response.body = rpcResult(QJsonArray());
        else if (method == "eth_getLogs")
            response.body = rpcResult(QJsonArray{QJsonObject{
                {"address", "0x0000000000000000000000000000000000000001"},
                {"topics", QJsonArray{"0x" + QString(64, u'1')}},
                {"data", "0x"},
                {"blockNumber", "0xb"},
                {"blockHash", "0x" + QString(64, u'b')},
                {"transactionHash", "0x" + QString(64, u'c')},
                {"logIndex", "0x0"}}});
        else
            response.body = rpcResult(QJsonValue());
        return response;
    });
    eth::ChainClient client(m_server->url());
    QCOMPARE(client.pollInterval(), 2s);
    client.setPollInterval(10ms);
    const auto subscription = client.subscribe(eth::LogFilter::forEvent(
        QStringLiteral("0x0000000000000000000000000000000000000001"), QByteArray(32, '\x11')));
    QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
    QSignalSpy failures(subscription.get(), &eth::LogSubscription::pollFailed);
    QTRY_COMPARE(logs.size(), 1);
    QTRY_VERIFY(head > 16); // several more rounds
    QCOMPARE(logs.size(), 1);
    QCOMPARE(failures.size(), 0);
    QCOMPARE(logs.front().front().value<eth::EventLog>().blockNumber.value_or(0), quint64(11));
}

void TestChainClientFailures::aLogMadeUpAtARealLogsPlaceHidesNothing()
{
    // A lying node hands a made-up log with the block and index of a real one, first; the
    // real one still reaches the subscriber, and each comes once however often it is sent.
    const auto logAt = [](QChar transaction, QChar data) {
        return QJsonObject{{"address", "0x0000000000000000000000000000000000000001"},
                           {"topics", QJsonArray{"0x" + QString(64, u'1')}},
                           {"data", "0x" + QString(64, data)},
                           {"blockNumber", "0xb"},
                           {"blockHash", "0x" + QString(64, u'b')},
                           {"transactionHash", "0x" + QString(64, transaction)},
                           {"logIndex", "0x0"}};
    };
    int polls = 0;
    m_server->setResponder([&](const ScriptedHttpServer::Request& request) {
        const QString method = QJsonDocument::fromJson(request.body).object().value("method").toString();
        ScriptedHttpServer::Response response;
        if (method == "eth_newFilter")
            response.body = rpcResult(QStringLiteral("0x1"));
        else if (method == "eth_blockNumber")
            response.body = rpcResult(QStringLiteral("0xa"));
        else if (method == "eth_getFilterChanges" && ++polls <= 4)
            response.body = rpcResult(QJsonArray{logAt(u'f', u'f'), logAt(u'c', u'2')});
        else
            response.body = rpcResult(QJsonArray());
        return response;
    });
    eth::ChainClient client(m_server->url());
    client.setPollInterval(10ms);
    const auto subscription = client.subscribe(eth::LogFilter::forEvent(
        QStringLiteral("0x0000000000000000000000000000000000000001"), QByteArray(32, '\x11')));
    QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
    QTRY_VERIFY(polls > 6);
    QCOMPARE(logs.size(), 2);
    QCOMPARE(logs.at(1).front().value<eth::EventLog>().transactionHash, "0x" + QString(64, u'c'));
}

QTEST_GUILESS_MAIN(TestChainClientFailures)
#include "tst_eth_chainclient_failures.moc"
