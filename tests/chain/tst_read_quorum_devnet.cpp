// The read quorum against a real node: anvil listens on two loopback addresses, which this
// build counts as two operators, so a finalized block is pinned and a contract call read at
// it through both.

#include "chain/ReadQuorum.h"
#include "chain/RpcEndpoints.h"

#include "AnvilNode.h"
#include "ProbeContract.h"
#include "TaskWait.h"
#include "TestEndpoints.h"

#include "eth/ChainClient.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <QTest>

#include <memory>

using yemaro::PinnedBlock;
using yemaro::ReadQuorum;

namespace {

// Order matters here: m_asked is compared with this list as a whole, and the second entry is the
// one handed to anvil as an extra --host.
const QStringList kHosts{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};

} // namespace

// Two paths lead to the same node: m_client talks to it directly, to send transactions and fetch
// the expected answers, while the quorum reads through clients built by the factory in the test.
class TestReadQuorumDevnet : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnvilNode> m_anvil;
    std::unique_ptr<eth::ChainClient> m_client;
    // Hosts in the order the quorum had clients built for them, appended by the factory lambda.
    QStringList m_asked;

    // Sends one call that depends only on nido: the hash argument is the keccak of its decimal
    // text, so 1 hashes the single character "1". Different numbers therefore give different
    // entries.
    QString registrar(const eth::ContractHandle &probe, const eth::WalletKey &key, quint64 nido)
    {
        eth::LegacyTransaction tx;
        tx.to = probe.address();
        tx.data = probe.encodeCall(u"registrar", {eth::AbiValue::fromUint(nido),
                                                  eth::AbiValue::fromFixedBytes(eth::keccak256(QByteArray::number(nido))),
                                                  eth::AbiValue::fromString(QStringLiteral("quorum"))});
        return test::waitFor(m_client->sendTransaction(key, tx, 56));
    }

    void mine(int blocks)
    {
        test::waitFor(m_client->request(QStringLiteral("anvil_mine"), QJsonArray{eth::toQuantity(quint64(blocks))}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_anvil = std::make_unique<AnvilNode>(QStringList{QStringLiteral("--host"), kHosts.at(1)});
        QVERIFY2(m_anvil->start(), qPrintable(m_anvil->errorString()));
        m_client = std::make_unique<eth::ChainClient>(m_anvil->url());
    }

    void cleanupTestCase()
    {
        // The client goes before the node it talks to.
        m_client.reset();
        m_anvil.reset();
    }

    void pinsAFinalizedBlockAndReadsACallThroughTwoAddresses()
    {
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));
        const test::ProbeDeployment probe = test::deployProbeContract(*m_client, key);
        registrar(probe.contract, key, 1);
        // Blocks on top of the registrar call let the finalized block move up to it; the pin must
        // already contain that call for the count of 1 below.
        mine(4);

        // The build's endpoints on those two addresses, of two operators, routed to the node.
        QList<yemaro::rpc::RpcEndpoint> endpoints;
        for (const auto &endpoint : yemaro::rpc::builtInRpcList()) {
            const QString host = QUrl(endpoint.url).host();
            // Only the first endpoint of each host is kept, so a host listed twice still counts
            // once and the size check can expect 2.
            if (kHosts.contains(host) && std::none_of(endpoints.cbegin(), endpoints.cend(), [&](const auto &e) {
                    return QUrl(e.url).host() == host;
                }))
                endpoints << endpoint;
        }
        QCOMPARE(endpoints.size(), 2);
        QVERIFY(yemaro::rpc::operatorOf(endpoints.at(0)) != yemaro::rpc::operatorOf(endpoints.at(1)));
        const quint16 port = m_anvil->port();
        ReadQuorum quorum([this, port](const QUrl &url) {
            // Any host outside kHosts keeps this closed address, so the quorum cannot reach a real
            // network from the test.
            QUrl route = test::closedEndpoint;
            if (kHosts.contains(url.host())) {
                route = url;
                route.setPort(port);
                // Only the scheme and host of the built-in address matter here; the port becomes
                // the node's and the path is dropped.
                route.setPath(QString());
            }
            m_asked << route.host();
            auto client = std::make_unique<eth::ChainClient>(route);
            client->setReadRetryPauses({});
            return client;
        });
        quorum.setEndpoints(endpoints, endpoints.first());

        const PinnedBlock pin = test::waitFor(quorum.pinFinalized());
        // Nothing is mined between the pin and this request, so both name the same finalized
        // block.
        const QJsonObject finalized =
            test::waitFor(m_client->request(QStringLiteral("eth_getBlockByNumber"), QJsonArray{QStringLiteral("finalized"), false}))
                .toObject();
        QCOMPARE(eth::toQuantity(pin.number), finalized.value("number").toString());
        QCOMPARE(pin.hash, finalized.value("hash").toString());
        // With the probe deployed in block 1, the pin must be at block 2 or later.
        QVERIFY(pin.number >= probe.receipt.blockNumber.value_or(0) + 1);
        QVERIFY(!quorum.singleNodeWord());
        QCOMPARE(m_asked, kHosts);

        // A later change is past the pinned block: the read tells the state at the pin.
        registrar(probe.contract, key, 2);
        mine(4);
        // The same function is read twice: 1 at the pin, 2 at the node's current state. A quorum
        // that ignored the pin would also give 2.
        const QList<eth::AbiValue> atPin = test::waitFor(quorum.call(probe.contract, QStringLiteral("contador"), {}, pin));
        QCOMPARE(atPin.at(0).toUInt64(), quint64(1));
        QCOMPARE(test::waitFor(m_client->callFunction(probe.contract, QStringLiteral("contador"), {}))[0].toUInt64(),
                 quint64(2));
        QVERIFY(!quorum.singleNodeWord());
    }
};

QTEST_GUILESS_MAIN(TestReadQuorumDevnet)
#include "tst_read_quorum_devnet.moc"
