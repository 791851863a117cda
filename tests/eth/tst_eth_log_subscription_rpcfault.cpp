// A log subscription through tools/rpcfault in front of anvil, counted by the proxy: with
// log queries refused it follows the contract through its filter, also when the node
// forgets filters; with the chain's public endpoints' profile (no log queries, no filters)
// it goes quiet after a handful of requests and tells no failure.

#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/LogSubscription.h"

#include "AnvilNode.h"
#include "ProbeContract.h"
#include "FaultProxy.h"
#include "ProxyCounts.h"
#include "TaskWait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using eth::AbiValue;

// One anvil node and one deployed contract serve the whole class, while each test starts its own
// proxy, so its faults and request counts begin fresh.
class TestLogSubscriptionRpcfault : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnvilNode> m_node;
    // Talks to anvil without a proxy, so deploying, sending and waiting for receipts meet no
    // faults and add nothing to the counts under test.
    std::unique_ptr<eth::ChainClient> m_direct;
    std::optional<eth::WalletKey> m_key;
    // Optional because the contract has no address until initTestCase() has deployed it;
    // registrar() and the tests use it without checking.
    std::optional<eth::ContractHandle> m_probe;

    // A Registrado log of the probe contract, in a block once this returns.
    void registrar(const QByteArray &hash)
    {
        eth::LegacyTransaction tx;
        tx.to = m_probe->address();
        tx.data = m_probe->encodeCall(u"registrar", {AbiValue::fromUint(5), AbiValue::fromFixedBytes(hash),
                                                    AbiValue::fromString(QStringLiteral("cinco"))});
        // The transaction is signed for chain id 56, which has to be the id the node runs with,
        // since EIP-155 makes the id part of the signature.
        const QString sent = test::waitFor(m_direct->sendTransaction(*m_key, tx, 56));
        // A receipt exists only once the transaction is in a block, so waiting for it lets callers
        // count on the log being there.
        QVERIFY(QTest::qWaitFor([&] { return test::waitFor(m_direct->getTransactionReceipt(sent)).has_value(); }, 5000));
    }

    // Starts a proxy with the given faults and returns once it is running, so its url() can be
    // used at once. The caller owns it and declares it before the client, which is therefore
    // destroyed first.
    static std::unique_ptr<devnet::FaultProxy> proxyFor(const QUrl &upstream, const QString &faults)
    {
        devnet::FaultProxy::Options options;
        options.upstream = upstream;
        options.faults = faults;
        // The fixed seed keeps any random choice the proxy makes the same from run to run.
        options.seed = QStringLiteral("1");
        auto proxy = std::make_unique<devnet::FaultProxy>(options);
        test::waitFor(proxy->start());
        return proxy;
    }

    // Reads from the proxy how many requests it has seen, for one method or, without a name, for
    // all together. A method that was not asked for is missing from the object and counts as 0.
    static int requests(const QUrl &proxy, const QString &method = {})
    {
        const QJsonObject counted = test::rpcfaultCounts(proxy).value("requests").toObject();
        if (!method.isEmpty())
            return counted.value(method).toInt();
        int total = 0;
        for (const QJsonValue &n : counted)
            total += n.toInt();
        return total;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The order matters: the client needs the node's address, and the deployment needs the
        // client and a key whose account anvil has funded.
        m_node = std::make_unique<AnvilNode>();
        QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
        m_direct = std::make_unique<eth::ChainClient>(m_node->url());
        m_key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));
        m_probe.emplace(test::deployProbeContract(*m_direct, *m_key).contract);
    }

    void cleanupTestCase()
    {
        // The client goes before the node it is connected to.
        m_direct.reset();
        m_node.reset();
    }

    void logQueriesRefusedFiltersServed()
    {
        const auto proxy = proxyFor(m_node->url(), QStringLiteral("logs-limit@100%"));
        eth::ChainClient client(proxy->url());
        client.setPollInterval(50ms);
        const auto subscription =
            client.subscribe(eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic()));
        QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
        QSignalSpy failures(subscription.get(), &eth::LogSubscription::pollFailed);
        // A filter reports only what happens after it was installed. A log mined earlier would be
        // missed, and with log queries refused nothing could fetch it later, so the test waits for
        // the filter's id first.
        QTRY_VERIFY(!subscription->filterId().isEmpty());
        registrar(eth::keccak256("through logs-limit"));
        QTRY_COMPARE(logs.size(), 1);
        QVERIFY(!subscription->isDormant());
        QCOMPARE(failures.size(), 0);
        // As long as the filter lives there is nothing to catch up on, so eth_getLogs is not tried
        // even once, not even at the start.
        QCOMPARE(requests(proxy->url(), QStringLiteral("eth_getLogs")), 0);
    }

    void filtersForgottenAndLogQueriesRefused()
    {
        // Each forgotten filter is installed again; the blocks it missed cannot be read, and
        // that refusal is met once per new filter, never reported.
        const auto proxy = proxyFor(m_node->url(), QStringLiteral("logs-limit@100%, filter-ttl=300ms"));
        eth::ChainClient client(proxy->url());
        client.setPollInterval(50ms);
        const auto subscription =
            client.subscribe(eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic()));
        QSignalSpy failures(subscription.get(), &eth::LogSubscription::pollFailed);
        // Four installations mean the first filter and at least three replacements. With filters
        // living 300 ms, that takes about a second of the five allowed.
        QTRY_VERIFY_WITH_TIMEOUT(requests(proxy->url(), QStringLiteral("eth_newFilter")) >= 4, 5000);
        QVERIFY(!subscription->isDormant());
        QCOMPARE(failures.size(), 0);
        const int filters = requests(proxy->url(), QStringLiteral("eth_newFilter"));
        // The first filter needs no catch-up query, only its replacements do, so log queries trail
        // the number of filters. The 50 ms poll runs several times per filter, so asking at each
        // poll would soon break this bound.
        QVERIFY(requests(proxy->url(), QStringLiteral("eth_getLogs")) <= filters);
        qInfo("filters forgotten: %d filters, %d refused log queries, %d filter polls", filters,
              requests(proxy->url(), QStringLiteral("eth_getLogs")), requests(proxy->url(), QStringLiteral("eth_getFilterChanges")));
    }

    void publicEndpointsProfileGoesQuiet()
    {
        const auto proxy = proxyFor(m_node->url(), QStringLiteral("public"));
        eth::ChainClient client(proxy->url());
        client.setPollInterval(50ms);
        const auto subscription =
            client.subscribe(eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic()));
        QSignalSpy failures(subscription.get(), &eth::LogSubscription::pollFailed);
        QTRY_VERIFY_WITH_TIMEOUT(subscription->isDormant(), 5000);
        // The count is taken once the subscription is dormant, so whatever the proxy sees from
        // here on is a request too many. The log below is sent through the direct client and does
        // not pass the proxy.
        const int toSleep = requests(proxy->url());
        // Forty poll intervals later, and blocks with logs meanwhile: not one request more.
        registrar(eth::keccak256("while dormant"));
        QTest::qWait(2000);
        QCOMPARE(requests(proxy->url()), toSleep);
        // The stillness above would also hold after a long burst of attempts; this limits what it
        // may cost to find out that the node refuses.
        QVERIFY2(toSleep <= 6, qPrintable(QString::number(toSleep)));
        QCOMPARE(failures.size(), 0);
        // Dormant is a pause and not an end: the subscription still counts as active, so that it
        // can try again later.
        QVERIFY(subscription->isActive());
        qInfo("public profile: %d requests, then dormant for %lld s", toSleep,
              qint64(std::chrono::duration_cast<std::chrono::seconds>(subscription->dormantRetry()).count()));
    }
};

QTEST_GUILESS_MAIN(TestLogSubscriptionRpcfault)
#include "tst_eth_log_subscription_rpcfault.moc"
