// A game call is signed and sent on the word of the quorum's nodes, not of the node in use
// alone: three scripted nodes stand for the build's first three operators, the selected one
// lagging or lying as each case says. The nonce signed is the highest any of them answers,
// the gas price the median (what the player is shown and what is signed), and a send that
// the selected node refuses but another takes is sent.

#include "QuorumNodes.h"
#include "ScriptedGameNode.h"
#include "SignedTransaction.h"
#include "TaskWait.h"

#include "chain/GameCallFee.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "chain/SignedGameCall.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <QObject>
#include <QTest>

#include <memory>
#include <optional>

namespace chains = yemaro::chains;
namespace fees = yemaro::fees;

namespace {

const eth::Uint256 gwei = 1'000'000'000ull;
// A key of these tests only; it holds nothing anywhere.
const QString testKey = QStringLiteral("0x") + QString(64, u'4');

// A price in gwei, or a number of times the build's ceiling when negative.
eth::Uint256 priceOf(qint64 gweiOrTimesCeiling)
{
    if (gweiOrTimesCeiling < 0)
        return fees::gasPriceCeiling() * eth::Uint256(-gweiOrTimesCeiling);
    return eth::Uint256(gweiOrTimesCeiling) * gwei;
}

// Any call of the game will do: what is checked is how it is signed and sent.
const QByteArray withdrawCall = QByteArray::fromHex("3ccfd60b");

// The message a price past the ceiling is refused with.
QString feeRefusalOf(const eth::Uint256 &price)
{
    try {
        fees::checkGasPrice(price);
    } catch (const fees::FeeRefused &refused) {
        return QString::fromUtf8(refused.what());
    }
    return QStringLiteral("not refused");
}

} // namespace


class TestGameCallQuorum : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::ThreeOperators> m_nodes;

    // The selected node's own client, as the flows hold it for the estimate.
    std::unique_ptr<eth::ChainClient> selectedClient()
    {
        return m_nodes->client(QUrl(m_nodes->endpoints().first().url));
    }

private Q_SLOTS:
    void init()
    {
        m_nodes = std::make_unique<test::ThreeOperators>();
        QVERIFY(m_nodes->complete());
    }

    void cleanup() { m_nodes.reset(); }

    // The gas price shown before the confirmation and the one signed are the nodes' median,
    // judged against the ceiling as one node's price was; the nonce signed is the highest
    // pending nonce answered. With the check off the selected node's word is taken, as it
    // was with one node.
    void signedOnTheQuorumsWord_data()
    {
        QTest::addColumn<QList<int>>("nonces");
        QTest::addColumn<QList<qint64>>("prices");   // gwei; negative: times the ceiling
        QTest::addColumn<bool>("check");
        QTest::addColumn<int>("signedNonce");
        QTest::addColumn<qint64>("signedPrice");   // as prices
        QTest::addColumn<bool>("refused");         // nothing signed at any answer
        QTest::newRow("all alike") << QList<int>{5, 5, 5} << QList<qint64>{1, 1, 1} << true << 5 << qint64(1) << false;
        QTest::newRow("selected lags low on the nonce")
            << QList<int>{3, 7, 6} << QList<qint64>{1, 1, 1} << true << 7 << qint64(1) << false;
        QTest::newRow("selected lies high on the gas price")
            << QList<int>{5, 5, 5} << QList<qint64>{9, 1, 2} << true << 5 << qint64(2) << false;
        QTest::newRow("selected asks past the ceiling, the others do not")
            << QList<int>{5, 5, 5} << QList<qint64>{-10'000, 1, 2} << true << 5 << qint64(2) << false;
        QTest::newRow("two ask past the ceiling: refused as one node's price was")
            << QList<int>{5, 5, 5} << QList<qint64>{-2, -3, 1} << true << 5 << qint64(-2) << true;
        QTest::newRow("check off: the selected node's word")
            << QList<int>{3, 7, 6} << QList<qint64>{9, 1, 2} << false << 3 << qint64(9) << false;
    }
    void signedOnTheQuorumsWord()
    {
        QFETCH(QList<int>, nonces);
        QFETCH(QList<qint64>, prices);
        QFETCH(bool, check);
        QFETCH(int, signedNonce);
        QFETCH(qint64, signedPrice);
        QFETCH(bool, refused);
        for (int i = 0; i < 3; ++i) {
            m_nodes->node(i).accountNonce = nonces.at(i);
            m_nodes->node(i).gasPrices = {priceOf(prices.at(i))};
        }
        auto quorum = m_nodes->quorum();
        quorum->setCheckEnabled(check);
        auto client = selectedClient();
        QObject owner;

        const std::optional<fees::FeeRefused> refusal =
            test::failureOf<fees::FeeRefused>(chains::checkedGasPrice(&owner, client.get(), quorum.get()));
        QCOMPARE(bool(refusal), refused);
        if (refusal) {
            // The player's message names the price the nodes' median asks.
            QCOMPARE(QString::fromUtf8(refusal->what()),
                     feeRefusalOf(priceOf(signedPrice)));
            return;
        }
        const eth::Uint256 shown = test::waitFor(chains::checkedGasPrice(&owner, client.get(), quorum.get()));
        QCOMPARE(shown, priceOf(signedPrice));

        // Read again right before signing: the same median, so nothing is asked again.
        int askedAgain = 0;
        const chains::AskRaisedGasPrice askAgain = [&askedAgain](eth::Uint256) -> QCoro::Task<bool> {
            ++askedAgain;
            co_return false;
        };
        const std::optional<eth::Uint256> agreed =
            test::waitFor(chains::agreedGasPrice(&owner, client.get(), quorum.get(), shown, askAgain));
        QCOMPARE(agreed, std::optional<eth::Uint256>(shown));
        QCOMPARE(askedAgain, 0);

        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(testKey);
        chains::SignedGameCall call = test::waitFor(chains::signGameCall(
            client.get(), quorum.get(), key, QString::fromLatin1(ScriptedGameNode::kGame), withdrawCall,
            eth::Uint256(0), *agreed, fees::TransactionKind::PagarEntrada));
        const SignedTransaction signedTx = SignedTransaction::decode(eth::toHex(call.raw));
        QCOMPARE(signedTx.nonce, eth::Uint256(signedNonce));
        QCOMPARE(call.nonce, eth::Uint256(signedNonce));
        QCOMPARE(signedTx.gasPrice, priceOf(signedPrice));
        QCOMPARE(signedTx.from.toLower(), key.address().toLower());
        QCOMPARE(signedTx.chainId, quint64(yemaro::build::chainId));
    }

    // A raised median is put to the player again, and a no signs nothing.
    void aRaisedMedianIsAskedAgain()
    {
        for (int i = 0; i < 3; ++i)
            m_nodes->node(i).gasPrices = {priceOf(1), priceOf(i == 0 ? 9 : 3)};
        auto quorum = m_nodes->quorum();
        auto client = selectedClient();
        QObject owner;
        const eth::Uint256 shown = test::waitFor(chains::checkedGasPrice(&owner, client.get(), quorum.get()));
        QCOMPARE(shown, priceOf(1));
        std::optional<eth::Uint256> asked;
        const chains::AskRaisedGasPrice askAgain = [&asked](eth::Uint256 raised) -> QCoro::Task<bool> {
            asked = raised;
            co_return false;
        };
        const std::optional<eth::Uint256> agreed =
            test::waitFor(chains::agreedGasPrice(&owner, client.get(), quorum.get(), shown, askAgain));
        QCOMPARE(asked, std::optional<eth::Uint256>(priceOf(3)));
        QCOMPARE(agreed, std::optional<eth::Uint256>());
    }

    // The send goes to every node of the quorum: one the selected node refused but another
    // took is sent, and only a send that none took and none knows is refused, with the
    // selected node's words. Either way the account is let go for the next call.
    void sentThroughTheQuorum_data()
    {
        QTest::addColumn<QList<bool>>("refuses");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("refusal");   // empty: sent
        const QString selectedRefusal = QStringLiteral("JSON-RPC error -32000: refused by node 0");
        QTest::newRow("all take it") << QList<bool>{false, false, false} << true << QString();
        QTest::newRow("selected refuses, another takes it") << QList<bool>{true, false, true} << true << QString();
        QTest::newRow("all refuse") << QList<bool>{true, true, true} << true << selectedRefusal;
        QTest::newRow("check off: the selected node's refusal") << QList<bool>{true, false, false} << false
                                                                << selectedRefusal;
    }
    void sentThroughTheQuorum()
    {
        QFETCH(QList<bool>, refuses);
        QFETCH(bool, check);
        QFETCH(QString, refusal);
        for (int i = 0; i < 3; ++i) {
            if (refuses.at(i))
                m_nodes->node(i).error(QStringLiteral("eth_sendRawTransaction"), -32000,
                                       QStringLiteral("refused by node %1").arg(i));
        }
        auto quorum = m_nodes->quorum();
        quorum->setCheckEnabled(check);
        auto client = selectedClient();
        QObject owner;
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(testKey);
        chains::SignedGameCall call = test::waitFor(chains::signGameCall(
            client.get(), quorum.get(), key, QString::fromLatin1(ScriptedGameNode::kGame), withdrawCall,
            eth::Uint256(0), priceOf(1), fees::TransactionKind::PagarEntrada));
        const QString hash = call.hash;

        QString failure;
        try {
            test::waitFor(chains::sendGameCall(&owner, client.get(), quorum.get(), std::move(call)));
        } catch (const eth::ChainError &error) {
            failure = error.text();
        }
        QCOMPARE(failure, refusal);
        for (int i = 0; i < 3; ++i) {
            const int expected = check || i == 0 ? 1 : 0;
            QCOMPARE(m_nodes->node(i).count(QStringLiteral("eth_sendRawTransaction")), expected);
            if (expected)
                QCOMPARE(eth::toHex(eth::keccak256(eth::fromHex(m_nodes->node(i).lastRequest(
                             QStringLiteral("eth_sendRawTransaction")).value("params").toArray().at(0).toString()))),
                         hash);
        }

        // The account was let go: the next call signs at once.
        chains::SignedGameCall next = test::waitFor(chains::signGameCall(
            client.get(), quorum.get(), key, QString::fromLatin1(ScriptedGameNode::kGame), withdrawCall,
            eth::Uint256(0), priceOf(1), fees::TransactionKind::PagarEntrada), 10'000);
        QVERIFY(!next.hash.isEmpty());
    }

    // When no node of the quorum answers at all, each step asks the node in use itself: the
    // player is told its own failure, as with one node, not that the nodes disagree.
    void noNodeAnsweringIsTheNodeInUsesFailure_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("gas price") << QStringLiteral("eth_gasPrice");
        QTest::newRow("nonce") << QStringLiteral("eth_getTransactionCount");
        QTest::newRow("send") << QStringLiteral("eth_sendRawTransaction");
    }
    void noNodeAnsweringIsTheNodeInUsesFailure()
    {
        QFETCH(QString, method);
        auto quorum = m_nodes->quorum();
        auto client = selectedClient();
        QObject owner;
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(testKey);
        chains::SignedGameCall call = test::waitFor(chains::signGameCall(
            client.get(), quorum.get(), key, QString::fromLatin1(ScriptedGameNode::kGame), withdrawCall,
            eth::Uint256(0), priceOf(1), fees::TransactionKind::PagarEntrada));
        // From here on the quorum reaches no node; the client in use still reaches its own.
        for (int i = 0; i < 3; ++i)
            m_nodes->drop(i);
        quorum = m_nodes->quorum();
        m_nodes->node(0).error(method, -32000, QStringLiteral("refused alone"));

        QString failure;
        try {
            if (method == QLatin1String("eth_gasPrice")) {
                test::waitFor(chains::checkedGasPrice(&owner, client.get(), quorum.get()));
            } else if (method == QLatin1String("eth_getTransactionCount")) {
                call.signing = {};
                test::waitFor(chains::signGameCall(client.get(), quorum.get(), key,
                                                   QString::fromLatin1(ScriptedGameNode::kGame), withdrawCall,
                                                   eth::Uint256(0), priceOf(1), fees::TransactionKind::PagarEntrada));
            } else {
                test::waitFor(chains::sendGameCall(&owner, client.get(), quorum.get(), std::move(call)));
            }
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        QVERIFY2(failure.contains(QStringLiteral("refused alone")), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestGameCallQuorum)
#include "tst_game_call_quorum.moc"
