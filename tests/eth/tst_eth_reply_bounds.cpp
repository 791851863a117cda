// What one node's reply can cost a log subscription: a filter poll of tens of thousands of
// logs is refused and the blocks read again by eth_getLogs, so an honest node's logs still
// come; a head that jumps past what the wall clock allows is read only as far as the chain
// can have come; and a head that nothing bounds yet is read a few ranges per poll.

#include "eth/ChainClient.h"
#include "eth/ChainHead.h"
#include "eth/Hex.h"
#include "eth/LogSubscription.h"

#include "ScriptedHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {

const QString kContract = QStringLiteral("0x0000000000000000000000000000000000000001");
// In every made-up log, so that a failure's text can be searched for any of them.
const QString kMadeUpData = QStringLiteral("0xfeedfacefeedface");

QByteArray rpcResult(const QJsonValue &result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson(QJsonDocument::Compact);
}

QByteArray rpcError(int code, const QString &message)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1},
                                     {"error", QJsonObject{{"code", code}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject honestLog(quint64 block)
{
    return QJsonObject{{"address", kContract},
                       {"topics", QJsonArray{"0x" + QString(64, u'1')}},
                       {"data", "0x"},
                       {"blockNumber", eth::toQuantity(block)},
                       {"blockHash", eth::toHex(eth::toWord(block))},
                       {"transactionHash", eth::toHex(eth::toWord(block * 7))},
                       {"logIndex", "0x0"}};
}

// `count` small logs, each its own (its index differs), none of them in a real block.
QByteArray madeUpLogs(int count)
{
    QByteArray body = R"({"jsonrpc":"2.0","id":1,"result":[)";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        body += R"({"address":")" + kContract.toLatin1() + R"(","topics":[],"data":")" + kMadeUpData.toLatin1()
            + R"(","logIndex":")" + eth::toQuantity(quint64(i)).toLatin1() + R"("})";
    }
    return body + "]}";
}

struct Range
{
    quint64 from = 0;
    quint64 to = 0;
    quint64 realHead = 0;   // the chain's head when the range was asked for
};

// A node with a real head that moves on ten blocks at each eth_blockNumber, the wall clock
// moving with it; what it says of its head, of its filters' changes and whether it serves
// filters at all is scripted. Its eth_getLogs gives the honest logs of the blocks that exist.
struct ScriptedChain
{
    ScriptedHttpServer server;
    quint64 realHead = 1000;
    std::chrono::system_clock::time_point now{std::chrono::hours(24 * 365 * 57)};
    bool servesFilters = true;
    QList<quint64> honestBlocks;
    // The head told at the n-th eth_blockNumber (from 1); the real one by default.
    std::function<quint64(int n, quint64 real)> toldHead = [](int, quint64 real) { return real; };
    // The reply to the n-th eth_getFilterChanges of a filter (both from 1); none by default.
    std::function<QByteArray(int filter, int n)> changes = [](int, int) { return rpcResult(QJsonArray()); };

    QStringList methods;   // in the order asked
    QList<Range> ranges;
    QStringList uninstalled;
    int filtersMade = 0;
    QHash<int, int> changesAsked;

    ScriptedChain()
    {
        server.setResponder([this](const ScriptedHttpServer::Request &request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString method = body.value("method").toString();
            const QJsonArray params = body.value("params").toArray();
            methods << method;
            ScriptedHttpServer::Response response;
            if (method == "eth_blockNumber") {
                const int n = int(methods.count(method));
                if (n > 1) {
                    realHead += 10;
                    now += 10 * eth::kBlockTime;
                }
                response.body = rpcResult(eth::toQuantity(toldHead(n, realHead)));
            } else if (method == "eth_newFilter") {
                response.body = servesFilters
                    ? rpcResult(eth::toQuantity(quint64(++filtersMade)))
                    : rpcError(-32601, QStringLiteral("the method eth_newFilter does not exist/is not available"));
            } else if (method == "eth_getFilterChanges") {
                const int filter = int(eth::fromQuantity64(params.at(0).toString()));
                response.body = changes(filter, ++changesAsked[filter]);
            } else if (method == "eth_uninstallFilter") {
                uninstalled << params.at(0).toString();
                response.body = rpcResult(true);
            } else if (method == "eth_getLogs") {
                const QJsonObject filter = params.at(0).toObject();
                const Range range{eth::fromQuantity64(filter.value("fromBlock").toString()),
                                  eth::fromQuantity64(filter.value("toBlock").toString()), realHead};
                ranges << range;
                QJsonArray logs;
                for (quint64 block : std::as_const(honestBlocks))
                    if (range.from <= block && block <= std::min(range.to, realHead))
                        logs.append(honestLog(block));
                response.body = rpcResult(logs);
            } else {
                response.body = rpcResult(QJsonValue());
            }
            return response;
        });
    }

    std::unique_ptr<eth::LogSubscription> subscribe(eth::ChainClient &client, std::optional<quint64> fromBlock = {})
    {
        client.setPollInterval(10ms);
        eth::LogFilter filter = eth::LogFilter::forEvent(kContract, QByteArray(32, '\x11'));
        filter.fromBlock = fromBlock;
        auto subscription = client.subscribe(filter);
        subscription->setClock([this] { return now; });
        return subscription;
    }
};

QList<quint64> blocksOf(const QSignalSpy &logs)
{
    QList<quint64> blocks;
    for (const QList<QVariant> &signal : logs)
        blocks << signal.front().value<eth::EventLog>().blockNumber.value_or(0);
    return blocks;
}

} // namespace

class TestReplyBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aPollOfTooManyLogsIsRefused_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        QTest::newRow("30 000 logs") << 30'000 << true;
        QTest::newRow("one past the cap") << int(eth::ChainClient::kMaxLogsPerPoll) + 1 << true;
        QTest::newRow("as many as the cap") << int(eth::ChainClient::kMaxLogsPerPoll) << false;
    }

    void aPollOfTooManyLogsIsRefused()
    {
        QFETCH(int, count);
        QFETCH(bool, refused);
        // The first filter's first poll brings `count` logs; the node is honest otherwise:
        // two logs in the blocks after the subscription began, which eth_getLogs gives.
        ScriptedChain chain;
        chain.honestBlocks = {1003, 1007};
        const QByteArray many = madeUpLogs(count);
        QVERIFY(many.size() < eth::ChainClient::kDefaultMaxReplyBytes);
        chain.changes = [&many](int filter, int n) {
            return filter == 1 && n == 1 ? many : rpcResult(QJsonArray());
        };
        QVERIFY(chain.server.listen());
        eth::ChainClient client(chain.server.url());
        const auto subscription = chain.subscribe(client);
        QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
        QList<eth::ChainError> failures;
        connect(subscription.get(), &eth::LogSubscription::pollFailed, this,
                [&failures](const eth::ChainError &error) { failures << error; });

        if (!refused) {
            QTRY_COMPARE(logs.size(), count);
            QTRY_VERIFY(chain.changesAsked.value(1) >= 3);
            QCOMPARE(failures.size(), 0);
            QCOMPARE(chain.filtersMade, 1);
            return;
        }
        // Refused whole, the filter made anew, the gap since the first head read by logs.
        QTRY_COMPARE(logs.size(), 2);
        QCOMPARE(blocksOf(logs), (QList<quint64>{1003, 1007}));
        QTRY_VERIFY(chain.changesAsked.value(2) >= 3);
        QCOMPARE(logs.size(), 2);
        QCOMPARE(chain.filtersMade, 2);
        QCOMPARE(chain.uninstalled, QStringList{"0x1"});
        QCOMPARE(failures.size(), 1);
        const eth::ChainError &failure = failures.front();
        QCOMPARE(failure.kind(), eth::ChainError::Kind::NotJson);
        QVERIFY2(failure.text().contains(QString::number(count)), qPrintable(failure.text()));
        QVERIFY2(!failure.text().contains(kMadeUpData.mid(2)), qPrintable(failure.text().left(300)));
        // The gap was read from the first head on: the blocks of the refused poll included.
        QVERIFY(!chain.ranges.isEmpty());
        QCOMPARE(chain.ranges.front().from, quint64(1001));
    }

    void aJumpedHeadIsReadOnlyAsFarAsTheClockAllows()
    {
        // No filters here: new blocks are read with eth_getLogs up to the head. Twice the node
        // says its head is 0xffffffffff, then tells the truth again.
        ScriptedChain chain;
        chain.servesFilters = false;
        chain.honestBlocks = {1015, 1045};
        chain.toldHead = [](int n, quint64 real) { return n == 2 || n == 3 ? quint64(0xffffffffff) : real; };
        QVERIFY(chain.server.listen());
        eth::ChainClient client(chain.server.url());
        const auto subscription = chain.subscribe(client);
        QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);

        // The honest blocks after the lies are read too.
        QTRY_COMPARE(logs.size(), 2);
        QCOMPARE(blocksOf(logs), (QList<quint64>{1015, 1045}));
        // No range reached past the chain's real head, so none was taken as read before it
        // existed, and none piled up.
        for (const Range &range : std::as_const(chain.ranges)) {
            QVERIFY2(range.to <= range.realHead,
                     qPrintable(QStringLiteral("read up to %1 at head %2").arg(range.to).arg(range.realHead)));
            QVERIFY(range.to - range.from < eth::ChainClient::kMaxLogRange);
        }
        QVERIFY(chain.ranges.size() <= int(chain.methods.count("eth_blockNumber")));
    }

    void aHeadNothingBoundsIsReadAFewRangesAPoll()
    {
        // The logs since block 1 are asked for, and the node's first head is 0xffffffffff: the
        // read goes on a few ranges a poll, the filter polled between them.
        ScriptedChain chain;
        chain.toldHead = [](int, quint64) { return quint64(0xffffffffff); };
        QVERIFY(chain.server.listen());
        eth::ChainClient client(chain.server.url());
        const auto subscription = chain.subscribe(client, 1);

        constexpr quint64 share = eth::LogSubscription::kMaxRangesPerPoll * eth::ChainClient::kMaxLogRange;
        QTRY_VERIFY_WITH_TIMEOUT(!chain.ranges.isEmpty() && chain.ranges.last().to >= 3 * share, 10'000);
        QVERIFY(chain.changesAsked.value(1) >= 2);
        int inOnePoll = 0;
        for (const QString &method : std::as_const(chain.methods)) {
            inOnePoll = method == "eth_getLogs" ? inOnePoll + 1 : 0;
            QVERIFY2(inOnePoll <= int(eth::LogSubscription::kMaxRangesPerPoll), qPrintable(chain.methods.join(' ')));
        }
        // Consecutive shares from block 1 on, none skipped.
        QCOMPARE(chain.ranges.front().from, quint64(1));
        for (qsizetype i = 1; i < chain.ranges.size(); ++i)
            QVERIFY(chain.ranges[i].from <= chain.ranges[i - 1].to + 1);
    }
};

QTEST_GUILESS_MAIN(TestReplyBounds)
#include "tst_eth_reply_bounds.moc"
