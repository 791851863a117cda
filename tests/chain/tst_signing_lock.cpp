// Two flows of the program that sign for the same account at the same time (a payment and a
// withdrawal, say) against a real node: each reads the account's next nonce from the node's
// pending count, so the second must wait until the first's send has been answered, or both
// sign the same nonce and one of them is never mined.

#include "chain/AccountSigningLock.h"
#include "chain/NetworkFee.h"
#include "chain/SignedGameCall.h"
#include "eth/ChainClient.h"
#include "eth/WalletKey.h"

#include "AnvilNode.h"
#include "QuorumNodes.h"
#include "TaskWait.h"

#include <QTest>

#include <memory>

namespace {

const QString kReceiver = QStringLiteral("0x00000000000000000000000000000000000000aa");

// One flow: signs, then sends once the node has been asked something else in between (the
// key-chain write or a dialog of a real flow), then lets the hold go with its result.
QCoro::Task<eth::Uint256> signAndSend(eth::ChainClient *client, yemaro::ReadQuorum *quorum, eth::WalletKey key,
                                      QByteArray data)
{
    auto signing = yemaro::chains::signGameCall(client, quorum, key, kReceiver, data, eth::Uint256(0),
                                                eth::Uint256(1'000'000'000ull), yemaro::fees::TransactionKind::Retirar);
    yemaro::chains::SignedGameCall call = co_await std::move(signing);
    co_await client->blockNumber();
    co_await client->sendRawTransaction(call.raw);
    co_return call.nonce;
}

} // namespace

class TestSigningLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_anvil = std::make_unique<AnvilNode>();
        QVERIFY(m_anvil->start());
        m_client = std::make_unique<eth::ChainClient>(m_anvil->url());
        m_quorum = test::oneNodeQuorum(m_anvil->url());
    }

    void cleanupTestCase()
    {
        m_quorum.reset();
        m_client.reset();
        m_anvil.reset();
    }

    void twoFlowsOfOneAccountSignOneAfterTheOther()
    {
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));
        const eth::Uint256 start = test::waitFor(m_client->getTransactionCount(key.address(), QStringLiteral("pending")));
        // Both start before either has sent.
        QCoro::Task<eth::Uint256> first = signAndSend(m_client.get(), m_quorum.get(), key, QByteArray("\x01", 1));
        QCoro::Task<eth::Uint256> second = signAndSend(m_client.get(), m_quorum.get(), key, QByteArray("\x02", 1));
        const eth::Uint256 firstNonce = test::waitFor(std::move(first));
        const eth::Uint256 secondNonce = test::waitFor(std::move(second));
        // Whichever got the account first took its next nonce, the other the one after.
        QCOMPARE(std::min(firstNonce, secondNonce), start);
        QCOMPARE(std::max(firstNonce, secondNonce), start + 1);
        // Both went through: the account moved on by two.
        QCOMPARE(test::waitFor(m_client->getTransactionCount(key.address(), QStringLiteral("latest"))), start + 2);
        QVERIFY(!yemaro::chains::AccountSigningLock::isHeld(key.address()));
    }

    void anotherAccountDoesNotWait()
    {
        const eth::WalletKey one = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));
        const eth::WalletKey other = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kSecondPrivateKey));
        auto held = test::waitFor(yemaro::chains::AccountSigningLock::acquire(one.address()));
        const eth::Uint256 nonce =
            test::waitFor(signAndSend(m_client.get(), m_quorum.get(), other, QByteArray("\x03", 1)), 10'000);
        QCOMPARE(nonce, test::waitFor(m_client->getTransactionCount(other.address(), QStringLiteral("latest"))) - 1);
        // The first account's flow waits until the hold goes: it has come to the lock and
        // stands there, so nothing it could sign is on the node yet.
        QCoro::Task<eth::Uint256> waiting = signAndSend(m_client.get(), m_quorum.get(), one, QByteArray("\x04", 1));
        QTRY_COMPARE(yemaro::chains::AccountSigningLock::waiting(one.address()), 1);
        const eth::Uint256 before = test::waitFor(m_client->getTransactionCount(one.address(), QStringLiteral("pending")));
        held.reset();
        const eth::Uint256 sent = test::waitFor(std::move(waiting));
        QCOMPARE(sent, before);
        QCOMPARE(yemaro::chains::AccountSigningLock::waiting(one.address()), 0);
    }

private:
    std::unique_ptr<AnvilNode> m_anvil;
    std::unique_ptr<eth::ChainClient> m_client;
    std::unique_ptr<yemaro::ReadQuorum> m_quorum;
};

QTEST_MAIN(TestSigningLock)
#include "tst_signing_lock.moc"
