// eth_getLogs over long block ranges against a scripted node that refuses ranges above its
// cap, as public nodes do: the chain client reads the range in pieces and hands back the
// same logs, in the same order, as one request to an uncapped node would.

#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include "ScriptedHttpServer.h"
#include "TaskWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using eth::ChainError;

namespace {

// Wraps a value as a successful JSON-RPC reply. The id is 1 whatever id the request carried.
QByteArray result(const QJsonValue &value)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", value}}).toJson(QJsonDocument::Compact);
}

// Wraps a code and message as a JSON-RPC error. It goes out in a normal response body, so the
// client has to read the refusal from the JSON itself.
QByteArray error(int code, const QString &message)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1},
                                     {"error", QJsonObject{{"code", code}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

// The logs of one block: one every 97 blocks, two every 250.
QJsonArray logsOfBlock(quint64 block)
{
    QJsonArray logs;
    // The two rules add up: block 97 has one log, block 250 has two, and block 0, divisible by
    // both, has three. Most blocks have none. Both the scripted node and expectedLogs() draw on
    // this function, so a change here moves the answers and the expectation together.
    const int count = (block % 97 == 0 ? 1 : 0) + (block % 250 == 0 ? 2 : 0);
    for (int i = 0; i < count; ++i)
        logs.append(QJsonObject{{"address", "0x00000000000000000000000000000000000000aa"},
                                {"topics", QJsonArray{"0x" + QString(64, u'a')}},
                                {"data", "0x"},
                                {"blockNumber", eth::toQuantity(block)},
                                {"blockHash", eth::toHex(eth::toWord(block))},
                                {"transactionHash", eth::toHex(eth::toWord(block * 10 + i))},
                                {"logIndex", eth::toQuantity(i)}});
    return logs;
}

// What one request over the whole range gives.
QList<std::pair<quint64, quint64>> expectedLogs(quint64 from, quint64 to)
{
    // Walks both bounds inclusively and keeps each log as a pair of block and log index. That pair
    // is unique, because the index restarts at 0 in each block, so comparing lists of pairs shows
    // a lost log, a repeated one or a wrong order.
    QList<std::pair<quint64, quint64>> keys;
    for (quint64 block = from; block <= to; ++block)
        for (const QJsonValue &log : logsOfBlock(block))
            keys.append({block, eth::fromQuantity64(log.toObject().value("logIndex").toString())});
    return keys;
}

// Reduces the client's logs to the same pairs as expectedLogs(). A log without a block number or
// index counts as 0 there, which shows up as a mismatch in any block but the first.
QList<std::pair<quint64, quint64>> keysOf(const QList<eth::EventLog> &logs)
{
    QList<std::pair<quint64, quint64>> keys;
    for (const eth::EventLog &log : logs)
        keys.append({log.blockNumber.value_or(0), log.logIndex.value_or(0)});
    return keys;
}

// A node with a head block that refuses eth_getLogs over more than `cap` blocks.
struct CappedNode
{
    ScriptedHttpServer server;
    quint64 cap = 5000;
    quint64 head = 20'000;
    QString refusal = QStringLiteral("exceed maximum block range: 5000");
    // Holds the served ranges in order of arrival, so a test can check that the pieces join
    // without gap or overlap. Refused ranges are only counted.
    QList<std::pair<quint64, quint64>> answered;   // ranges answered with logs
    int refused = 0;
    int blockNumbers = 0;
    // Holds the filter of each eth_getLogs request, refused ones included, so its size is the
    // total number of log requests.
    QList<QJsonObject> filters;

    CappedNode()
    {
        // The responder captures this, so the node has to stay at the address where it was built;
        // the tests create it as a local and neither copy nor move it.
        server.setResponder([this](const ScriptedHttpServer::Request &request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString method = body.value("method").toString();
            ScriptedHttpServer::Response response;
            if (method == QLatin1String("eth_blockNumber")) {
                ++blockNumbers;
                response.body = result(eth::toQuantity(head));
                return response;
            }
            const QJsonObject filter = body.value("params").toArray().at(0).toObject();
            filters << filter;
            // A bound missing from the filter stands for the head block, so a filter with neither
            // bound covers just that one block.
            const quint64 from = filter.contains("fromBlock") ? eth::fromQuantity64(filter.value("fromBlock").toString()) : head;
            const quint64 to = filter.contains("toBlock") ? eth::fromQuantity64(filter.value("toBlock").toString()) : head;
            // The numbers are unsigned: for 900 to 800 the subtraction would wrap to a huge length
            // and be refused. Testing the order first lets a reversed range through to the loop
            // below, which runs zero times and gives an empty list. With a cap of 0 even a single
            // block is refused.
            if (to >= from && to - from + 1 > cap) {
                ++refused;
                response.body = error(-32005, refusal);
                return response;
            }
            answered.append({from, to});
            QJsonArray logs;
            for (quint64 block = from; block <= to; ++block)
                for (const QJsonValue &log : logsOfBlock(block))
                    logs.append(log);
            response.body = result(logs);
            return response;
        });
    }
};

// Builds the filter under test. Its topic, 32 bytes of 0xaa, is the same 64 hex digits that
// logsOfBlock() puts in its logs and that the topics check expects; an unset bound stays unset.
eth::LogFilter range(std::optional<quint64> from, std::optional<quint64> to)
{
    eth::LogFilter filter = eth::LogFilter::forEvent(QStringLiteral("0x00000000000000000000000000000000000000aa"),
                                                     QByteArray(32, '\xaa'));
    filter.fromBlock = from;
    filter.toBlock = to;
    return filter;
}

} // namespace

// Lets the optional block numbers serve as test data columns and be read back by QFETCH.
Q_DECLARE_METATYPE(std::optional<quint64>)

class TestChainClientLogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void longRangesInPieces_data()
    {
        QTest::addColumn<quint64>("cap");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<quint64>("from");
        QTest::addColumn<std::optional<quint64>>("to");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("refusals");

        const QString bsc = QStringLiteral("exceed maximum block range: 5000");
        // The pieces are 1000 to 5999, 6000 to 10999 and 11000 to 13000. No refusal is expected,
        // because the client already starts with pieces of 5000 blocks.
        QTest::newRow("12 001 blocks, node capped at 5 000")
            << quint64(5000) << bsc << quint64(1000) << std::optional<quint64>(13'000) << 3 << 0;
        QTest::newRow("exactly 5 000 blocks") << quint64(5000) << bsc << quint64(1) << std::optional<quint64>(5000) << 1 << 0;
        // Without a last block the client has to ask for the head, 20 000 here. From 100 that
        // makes 19 901 blocks, so three full pieces and one of 4901.
        QTest::newRow("open end: up to the head") << quint64(5000) << bsc << quint64(100) << std::optional<quint64>() << 4 << 0;
        // The piece size goes 5000, 2500, 1250, 625, with the first three refused. 12 001 blocks
        // in pieces of 625 take 20 requests. Only three refusals in all means that the smaller
        // size is kept for the rest of the range.
        QTest::newRow("node capped at 1 000: halved three times")
            << quint64(1000) << QStringLiteral("block range is too wide") << quint64(1000)
            << std::optional<quint64>(13'000) << 20 << 3;
        // Two refusals bring the size from 5000 to 1250, and 10 000 blocks then take 8 pieces.
        // Starting at block 0 also covers the lowest possible bound.
        QTest::newRow("node capped at 2 000, by result count")
            << quint64(2000) << QStringLiteral("query returned more than 10000 results") << quint64(0)
            << std::optional<quint64>(9999) << 8 << 2;
        // The range has just 4000 blocks, yet the size is halved from 5000: 5000, 2500, 1250 and
        // 625 are refused and 312 passes, giving twelve full pieces and one of 256. Halving the
        // range length instead would reach 500 after three refusals and need 8 pieces.
        QTest::newRow("node capped at 600, by response size")
            << quint64(600) << QStringLiteral("Log response size exceeded. You can make eth_getLogs requests with up to a 2K block range")
            << quint64(5) << std::optional<quint64>(4004) << 13 << 4;
    }

    void longRangesInPieces()
    {
        QFETCH(quint64, cap);
        QFETCH(QString, refusal);
        QFETCH(quint64, from);
        QFETCH(std::optional<quint64>, to);
        QFETCH(int, pieces);
        QFETCH(int, refusals);
        CappedNode node;
        node.cap = cap;
        node.refusal = refusal;
        QVERIFY(node.server.listen());
        eth::ChainClient client(node.server.url());
        const QList<eth::EventLog> logs = test::waitFor(client.getLogs(range(from, to)));
        const quint64 last = to.value_or(node.head);
        QCOMPARE(keysOf(logs), expectedLogs(from, last));
        // Two empty lists would compare equal above, so this makes sure the range had logs to
        // lose.
        QVERIFY(!logs.isEmpty());
        QCOMPARE(node.answered.size(), pieces);
        QCOMPARE(node.refused, refusals);
        // The head is asked for once, and only when the range has no last block; asking again for
        // each piece could move the end while the range is being read.
        QCOMPARE(node.blockNumbers, to ? 0 : 1);
        // Consecutive pieces, none over the client's cap or the node's, covering the range.
        quint64 next = from;
        for (const auto &[a, b] : node.answered) {
            QCOMPARE(a, next);
            QVERIFY(b - a + 1 <= std::min<quint64>(cap, eth::ChainClient::kMaxLogRange));
            next = b + 1;
        }
        // After the final piece, next is one past its end, so this proves that the range was read
        // to its last block and no further.
        QCOMPARE(next, last + 1);
        // The filter's other members travel unchanged.
        for (const QJsonObject &filter : node.filters)
            QCOMPARE(filter.value("topics").toArray(), QJsonArray{"0x" + QString(64, u'a')});
    }

    void shortOrUnboundedRangesInOneRequest_data()
    {
        QTest::addColumn<std::optional<quint64>>("from");
        QTest::addColumn<std::optional<quint64>>("to");
        // None of these rows may be split: the first two fit in one piece, the third has no first
        // block to count from, and the last is reversed, so its length cannot be computed without
        // wrapping.
        QTest::newRow("one block") << std::optional<quint64>(500) << std::optional<quint64>(500);
        QTest::newRow("a short range") << std::optional<quint64>(10) << std::optional<quint64>(300);
        QTest::newRow("no first block") << std::optional<quint64>() << std::optional<quint64>();
        QTest::newRow("first block after the last") << std::optional<quint64>(900) << std::optional<quint64>(800);
    }

    void shortOrUnboundedRangesInOneRequest()
    {
        QFETCH(std::optional<quint64>, from);
        QFETCH(std::optional<quint64>, to);
        CappedNode node;
        QVERIFY(node.server.listen());
        eth::ChainClient client(node.server.url());
        test::waitFor(client.getLogs(range(from, to)));
        QCOMPARE(node.filters.size(), 1);
        // With no first block, a missing last block is no reason to ask for the head; the node
        // resolves both bounds itself.
        QCOMPARE(node.blockNumbers, 0);
        // The filter must arrive as it was given, with unset bounds still absent and a reversed
        // range still reversed.
        QCOMPARE(node.filters[0], range(from, to).toJson());
    }

    void otherFailuresAreNotSplit_data()
    {
        QTest::addColumn<quint64>("cap");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        // The node sends the same code, -32005, for each refusal, so only the message tells a rate
        // limit from a range limit. Splitting on a rate limit would send more requests to a node
        // that asked for fewer.
        QTest::newRow("rate limit") << quint64(100) << QStringLiteral("rate limit exceeded: too many requests") << 1;
        QTest::newRow("internal error") << quint64(100) << QStringLiteral("internal error") << 1;
        // Halved down to a single block, which the node still refuses: the refusal stands.
        QTest::newRow("even one block refused") << quint64(0) << QStringLiteral("block range too large") << 13;
    }

    void otherFailuresAreNotSplit()
    {
        QFETCH(quint64, cap);
        QFETCH(QString, message);
        QFETCH(int, requests);
        CappedNode node;
        node.cap = cap;
        node.refusal = message;
        QVERIFY(node.server.listen());
        eth::ChainClient client(node.server.url());
        try {
            test::waitFor(client.getLogs(range(1, 9000)));
            QFAIL("the refusal was not reported");
        } catch (const ChainError &e) {
            QCOMPARE(e.kind(), ChainError::Kind::ErrorReply);
            // The node's own words must reach the caller, including after the halving has given
            // up.
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        }
        QCOMPARE(node.refused, requests);
    }

    void closingMidwayFailsTheCall()
    {
        CappedNode node;
        // A cap of 50 brings the pieces down to 39 blocks, so 100 000 blocks need over 2500
        // requests and the call is still far from done when the client goes away.
        node.cap = 50;
        QVERIFY(node.server.listen());
        auto client = std::make_unique<eth::ChainClient>(node.server.url());
        bool done = false;
        std::optional<ChainError> failure;
        // The lambda takes what it needs as parameters and captures nothing: the lambda object
        // dies at the end of this statement, while the coroutine goes on and would be left with
        // dangling captures. The two references point to locals that the wait for done keeps
        // alive.
        [](eth::ChainClient *c, bool &finished, std::optional<ChainError> &error) -> QCoro::Task<> {
            try {
                co_await c->getLogs(range(1, 100'000));
            } catch (const ChainError &e) {
                error = e;
            }
            finished = true;
        }(client.get(), done, failure);
        // Three answered pieces show that the call is past the halving and in the middle of the
        // range.
        QTRY_VERIFY(node.answered.size() >= 3);
        client.reset();
        // The destroyed client must still resume the waiting coroutine; if the call were merely
        // dropped, done would stay false and this would time out.
        QTRY_VERIFY(done);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ChainError::Kind::Closed);
    }
};

QTEST_GUILESS_MAIN(TestChainClientLogs)
#include "tst_eth_chainclient_logs.moc"
