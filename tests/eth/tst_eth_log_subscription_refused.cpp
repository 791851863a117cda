// A log subscription on nodes that refuse log access, as BNB Smart Chain's public endpoints
// do: with filters and log queries both refused it goes quiet instead of asking every
// interval, tells no failure, and tries again only after its dormant pause; a node that
// serves filters but no log queries still delivers through its filter.

#include "eth/ChainClient.h"
#include "eth/LogSubscription.h"

#include "ScriptedHttpServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QByteArray rpcError(int code, const QString &message)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1},
                                     {"error", QJsonObject{{"code", code}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray rpcResult(const QJsonValue &result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson(QJsonDocument::Compact);
}

struct Refusal
{
    int code = 0;
    QString message;
};

// A node that answers the block number, refuses eth_newFilter and eth_getLogs as scripted
// (code 0: served), and counts every request by method, with the time each came.
struct RefusingNode
{
    ScriptedHttpServer server;
    Refusal filters;
    Refusal logs;
    quint64 head = 100;
    // Filter changes: once, the one log; after `filterLostAfter` polls the node forgets it.
    int filterLostAfter = -1;
    QHash<QString, int> counts;
    QElapsedTimer clock;
    QList<qint64> arrivals;   // ms on `clock`, in order

    int total() const
    {
        int sum = 0;
        for (int n : counts)
            sum += n;
        return sum;
    }

    // The requests of each try, in order: a try is a run of requests none of which comes
    // `quietMs` or more after the one before it.
    QList<int> tries(qint64 quietMs) const
    {
        QList<int> runs;
        for (qsizetype i = 0; i < arrivals.size(); ++i) {
            if (i == 0 || arrivals[i] - arrivals[i - 1] >= quietMs)
                runs.append(0);
            ++runs.last();
        }
        return runs;
    }

    static QJsonObject log(quint64 block)
    {
        return QJsonObject{{"address", "0x0000000000000000000000000000000000000001"},
                           {"topics", QJsonArray{"0x" + QString(64, u'1')}},
                           {"data", "0x"},
                           {"blockNumber", QStringLiteral("0x%1").arg(block, 0, 16)},
                           {"blockHash", "0x" + QString(64, u'b')},
                           {"transactionHash", QStringLiteral("0x%1").arg(block, 64, 16, QLatin1Char('0'))},
                           {"logIndex", "0x0"}};
    }

    RefusingNode()
    {
        clock.start();
        server.setResponder([this](const ScriptedHttpServer::Request &request) {
            const QString method = QJsonDocument::fromJson(request.body).object().value("method").toString();
            const int asked = ++counts[method];
            arrivals.append(clock.elapsed());
            ScriptedHttpServer::Response response;
            if (method == "eth_blockNumber") {
                response.body = rpcResult(QStringLiteral("0x%1").arg(++head, 0, 16));
            } else if (method == "eth_newFilter") {
                response.body = filters.code ? rpcError(filters.code, filters.message) : rpcResult(QStringLiteral("0x7"));
            } else if (method == "eth_getLogs") {
                response.body = logs.code ? rpcError(logs.code, logs.message) : rpcResult(QJsonArray{log(head)});
            } else if (method == "eth_getFilterChanges") {
                if (filterLostAfter >= 0 && asked > filterLostAfter && asked % (filterLostAfter + 1) == 0)
                    response.body = rpcError(-32000, QStringLiteral("filter not found"));
                else
                    response.body = rpcResult(asked == 1 ? QJsonArray{log(head)} : QJsonArray());
            } else {
                response.body = rpcResult(true);
            }
            return response;
        });
    }
};

const Refusal kLimitExceeded{-32005, QStringLiteral("limit exceeded")};
const Refusal kMethodNotFound{-32601, QStringLiteral("the method eth_newFilter does not exist/is not available")};
const Refusal kServed{};

} // namespace

Q_DECLARE_METATYPE(Refusal)

class TestLogSubscriptionRefused : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedEverywhereGoesDormant_data()
    {
        QTest::addColumn<Refusal>("filters");
        QTest::addColumn<Refusal>("logs");
        QTest::newRow("public data seed: limit exceeded for both") << kLimitExceeded << kLimitExceeded;
        QTest::newRow("no filters, log queries over the limit") << kMethodNotFound << kLimitExceeded;
        QTest::newRow("neither method exists") << kMethodNotFound << kMethodNotFound;
    }

    void refusedEverywhereGoesDormant()
    {
        QFETCH(Refusal, filters);
        QFETCH(Refusal, logs);
        RefusingNode node;
        node.filters = filters;
        node.logs = logs;
        QVERIFY(node.server.listen());
        eth::ChainClient client(node.server.url());
        client.setPollInterval(10ms);
        const auto subscription = client.subscribe(eth::LogFilter::forEvent(
            QStringLiteral("0x0000000000000000000000000000000000000001"), QByteArray(32, '\x11')));
        subscription->setDormantRetry(1500ms);
        QSignalSpy failures(subscription.get(), &eth::LogSubscription::pollFailed);
        QTRY_VERIFY(subscription->isDormant());
        // Asleep, not one request more for two thirds of its pause at least (a hundred
        // intervals, which a loaded machine only lengthens); after it, one try again, and
        // asleep again as long: three tries seen, the first two and the sleep after each are
        // over.
        const qint64 asleep = qint64(subscription->dormantRetry().count()) * 2 / 3;
        QTRY_VERIFY_WITH_TIMEOUT(node.tries(asleep).size() >= 3, 10'000);
        const QList<int> tries = node.tries(asleep);
        const int toSleep = tries.at(0);
        const int secondTry = tries.at(1);
        QVERIFY(toSleep <= 6);
        QVERIFY(secondTry <= 6);
        QVERIFY(subscription->isDormant());
        QVERIFY(subscription->isActive());
        // And nothing reported.
        QCOMPARE(failures.size(), 0);
        qInfo("requests to go dormant: %d, per retry: %d", toSleep, secondTry);
    }

    void filtersWithoutLogQueriesStillDeliver()
    {
        // The node serves filters, forgets them now and then, and refuses eth_getLogs: the
        // blocks missed while a filter was lost are not read, the new filter goes on, and
        // the refusal is neither reported nor asked again at every poll.
        RefusingNode node;
        node.logs = kLimitExceeded;
        node.filterLostAfter = 3;
        QVERIFY(node.server.listen());
        eth::ChainClient client(node.server.url());
        client.setPollInterval(10ms);
        const auto subscription = client.subscribe(eth::LogFilter::forEvent(
            QStringLiteral("0x0000000000000000000000000000000000000001"), QByteArray(32, '\x11')));
        QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
        QSignalSpy failures(subscription.get(), &eth::LogSubscription::pollFailed);
        QTRY_COMPARE(logs.size(), 1);
        QTRY_VERIFY(node.counts.value("eth_newFilter") >= 3);
        QVERIFY(!subscription->isDormant());
        QCOMPARE(failures.size(), 0);
        // One refused catch-up per lost filter, never one per poll.
        QVERIFY(node.counts.value("eth_getLogs") <= node.counts.value("eth_newFilter"));
    }
};

QTEST_GUILESS_MAIN(TestLogSubscriptionRefused)
#include "tst_eth_log_subscription_refused.moc"
