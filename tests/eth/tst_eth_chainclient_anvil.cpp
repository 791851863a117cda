// The chain client against a real node: anvil on loopback with chain id 56, and a small
// contract of the tests' own (tests/eth/contracts/Probe.sol).

#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/LogSubscription.h"

#include "AnvilNode.h"
#include "ProbeContract.h"
#include "ScriptedHttpServer.h"
#include "TaskWait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace std::chrono_literals;
using eth::AbiValue;
using eth::ChainError;

namespace {

// 10^18 wei, the unit in which balances and transfer values are counted.
const eth::Uint256 kOneBnb = eth::parseUint256(u"1000000000000000000");

} // namespace

// All tests share the node, account and contract set up by initTestCase, and what they do stays on
// the chain. They therefore compare counts with a value read beforehand, and each registers hashes
// made from texts of its own, because the contract refuses a hash it has seen. test::waitFor turns
// the client's asynchronous calls into blocking ones.
class TestChainClientAnvil : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void chainAndBlock();
    void balanceOfAFreshAddress();
    void noncesComeFromThePendingCount();
    void callAndDecode();
    void estimateAndRevertReason();
    void revertedTransactionHasAFailedReceipt();
    void logsOfAnEvent();
    void subscriptionDeliversNewLogs();
    void subscriptionSurvivesAForgottenFilter();
    void subscriptionSurvivesALostPollReply();

private:
    QString registrar(quint64 nido, const QByteArray& hash, const QString& nota);
    eth::TransactionReceipt receiptOf(const QString& hash);

    std::unique_ptr<AnvilNode> m_node;
    // Declared after the node so that it is also destroyed before it.
    std::unique_ptr<eth::ChainClient> m_client;
    // Optional, like the contract below, because the value exists only once initTestCase has run.
    std::optional<eth::WalletKey> m_key;
    std::optional<eth::ContractHandle> m_probe;
    // Block of the contract's deployment, a lower bound for the chain's height later on.
    quint64 m_deployBlock = 0;
};

// Order matters: the node must run before its URL is used, and the deployment needs client and
// key. A failed check here makes Qt Test skip the tests that follow.
void TestChainClientAnvil::initTestCase()
{
    m_node = std::make_unique<AnvilNode>();
    QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
    m_client = std::make_unique<eth::ChainClient>(m_node->url());
    // QTRY macros wait five seconds by default, which leaves room for about a hundred polls at
    // this interval.
    m_client->setPollInterval(50ms);
    m_key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));

    const test::ProbeDeployment probe = test::deployProbeContract(*m_client, *m_key);
    QVERIFY(probe.receipt.succeeded());
    QVERIFY(eth::isHexOfSize(probe.receipt.contractAddress, 20));
    m_deployBlock = probe.receipt.blockNumber.value();
    m_probe.emplace(probe.contract);
}

// The client goes first, while the node it talks to is still there.
void TestChainClientAnvil::cleanupTestCase()
{
    m_client.reset();
    m_node.reset();
}

// Turns a transaction hash into its receipt. A receipt says only that the transaction was mined,
// so callers still have to check succeeded().
eth::TransactionReceipt TestChainClientAnvil::receiptOf(const QString& hash)
{
    // anvil mines each transaction at once, but may answer the send before the block is
    // stored: ask again for a short while.
    std::optional<eth::TransactionReceipt> receipt;
    const bool mined = QTest::qWaitFor([&] {
        receipt = test::waitFor(m_client->getTransactionReceipt(hash));
        return receipt.has_value();
    }, 5000);
    // The QTest check macros return without a value and cannot be used in a function that returns
    // a receipt, so a timeout ends the whole program.
    if (!mined)
        qFatal("no receipt for %s", qPrintable(hash));
    return *receipt;
}

// Sends a registration and returns its transaction hash without waiting for a block; pass it to
// receiptOf where the result must be on the chain. Each call needs a fresh hash of exactly 32
// bytes.
QString TestChainClientAnvil::registrar(quint64 nido, const QByteArray& hash, const QString& nota)
{
    eth::LegacyTransaction tx;
    tx.to = m_probe->address();
    tx.data = m_probe->encodeCall(u"registrar", {AbiValue::fromUint(nido), AbiValue::fromFixedBytes(hash),
                                                AbiValue::fromString(nota)});
    return test::waitFor(m_client->sendTransaction(*m_key, tx, 56));
}

void TestChainClientAnvil::chainAndBlock()
{
    QCOMPARE(test::waitFor(m_client->chainId()), quint64(56));
    // Other tests may have added blocks, so the height is only bounded from below.
    QVERIFY(test::waitFor(m_client->blockNumber()) >= m_deployBlock);
    QVERIFY(test::waitFor(m_client->gasPrice()) > 0);
}

void TestChainClientAnvil::balanceOfAFreshAddress()
{
    // Any 32-byte hash can serve as a key here. Deriving it from a text gives the same address
    // each run, and no other test sends to it, so the first balance is zero.
    const eth::WalletKey fresh = eth::WalletKey::fromPrivateKey(eth::keccak256("fresh key of this test"));
    QCOMPARE(test::waitFor(m_client->getBalance(fresh.address())), eth::Uint256(0));

    eth::LegacyTransaction transfer;
    transfer.to = fresh.address();
    transfer.value = kOneBnb + kOneBnb / 2;
    // The fixed cost of a plain transfer without data.
    transfer.gasLimit = 21000;
    const eth::TransactionReceipt receipt = receiptOf(test::waitFor(m_client->sendTransaction(*m_key, transfer, 56)));
    QVERIFY(receipt.succeeded());
    QCOMPARE(receipt.from, QString::fromLatin1(AnvilNode::kFirstAddress));
    QCOMPARE(receipt.to, fresh.address());
    const eth::Uint256 balance = test::waitFor(m_client->getBalance(fresh.address()));
    QCOMPARE(balance, kOneBnb + kOneBnb / 2);
    // 1.5 has an exact binary form, so comparing the doubles is reliable.
    QCOMPARE(eth::weiToBnb(balance), 1.5);
}

// Sends twice without waiting in between. The second transaction must take the next nonce even if
// the first is not in a block yet, which works only if the pending ones are counted.
void TestChainClientAnvil::noncesComeFromThePendingCount()
{
    const eth::Uint256 before = test::waitFor(m_client->getTransactionCount(m_key->address()));
    eth::LegacyTransaction transfer;
    transfer.to = QString::fromLatin1(AnvilNode::kSecondAddress);
    transfer.value = 1;
    const QString first = test::waitFor(m_client->sendTransaction(*m_key, transfer, 56));
    const QString second = test::waitFor(m_client->sendTransaction(*m_key, transfer, 56));
    // Receiver and value are the same, so the nonce is what has to tell the two apart.
    QVERIFY(first != second);
    QVERIFY(receiptOf(first).succeeded());
    QVERIFY(receiptOf(second).succeeded());
    // Relative to the count read at the start, as this account also deployed the contract and pays
    // for the other tests.
    QCOMPARE(test::waitFor(m_client->getTransactionCount(m_key->address())), before + 2);
}

// Sends dynamic values of three kinds to a real contract and back, so the encoding is checked
// against code that is not the client's own. The leading 00 in the bytes would expose any handling
// as a zero-terminated string.
void TestChainClientAnvil::callAndDecode()
{
    const QList<AbiValue> echoed = test::waitFor(m_client->callFunction(
        *m_probe, QStringLiteral("eco"),
        {AbiValue::fromString(QString::fromUtf8("ñandú 🐣")), AbiValue::fromBytes(QByteArray::fromHex("00ff10")),
         AbiValue::fromArray({AbiValue::fromAddress(QString::fromLatin1(AnvilNode::kFirstAddress)),
                              AbiValue::fromAddress(QString::fromLatin1(AnvilNode::kSecondAddress))})}));
    QCOMPARE(echoed.size(), 4);
    QCOMPARE(echoed[0].toString(), QString::fromUtf8("ñandú 🐣"));
    QCOMPARE(echoed[1].toBytes(), QByteArray::fromHex("00ff10"));
    QCOMPARE(echoed[2].toList()[1].toAddress(), QString::fromLatin1(AnvilNode::kSecondAddress));
    QCOMPARE(echoed[3].toUint(), eth::Uint256(2));

    // A call changes nothing on the chain, so the counter can be read before and after; the mined
    // registration in between must raise it by exactly one.
    const quint64 before = test::waitFor(m_client->callFunction(*m_probe, QStringLiteral("contador"), {}))[0].toUInt64();
    QVERIFY(receiptOf(registrar(1, eth::keccak256("callAndDecode"), QStringLiteral("x"))).succeeded());
    QCOMPARE(test::waitFor(m_client->callFunction(*m_probe, QStringLiteral("contador"), {}))[0].toUInt64(), before + 1);
}

void TestChainClientAnvil::estimateAndRevertReason()
{
    const QByteArray hash = eth::keccak256("estimateAndRevertReason");
    eth::CallRequest request;
    request.from = m_key->address();
    request.to = m_probe->address();
    request.data = m_probe->encodeCall(u"registrar", {AbiValue::fromUint(3), AbiValue::fromFixedBytes(hash),
                                                     AbiValue::fromString(QStringLiteral("nota"))});
    // The estimate leaves no trace on the chain, so the same request can still be registered
    // afterwards. The bounds are loose on purpose: more than a bare transfer, less than 200000.
    const eth::Uint256 gas = test::waitFor(m_client->estimateGas(request));
    QVERIFY(gas > 21000 && gas < 200000);

    QVERIFY(receiptOf(registrar(3, hash, QStringLiteral("nota"))).succeeded());
    try {
        test::waitFor(m_client->estimateGas(request));
        // QFAIL records the failure and returns; it does not throw, so the handler below cannot
        // swallow it.
        QFAIL("the estimate of a used hash succeeded");
    } catch (const ChainError& error) {
        // The node answered with an error, as opposed to a connection that failed. The text must
        // carry the contract's own reason, and lower case makes the check independent of the
        // node's capitals.
        QCOMPARE(error.kind(), ChainError::Kind::ErrorReply);
        const QString lower = error.text().toLower();
        QVERIFY2(lower.contains("revert") && lower.contains("hash ya utilizado"), qPrintable(error.text()));
    }
}

// The first registration uses up the hash, so the second, identical one is mined but reverts.
void TestChainClientAnvil::revertedTransactionHasAFailedReceipt()
{
    const QByteArray hash = eth::keccak256("revertedTransaction");
    QVERIFY(receiptOf(registrar(1, hash, QString())).succeeded());
    eth::LegacyTransaction tx;
    tx.to = m_probe->address();
    tx.gasLimit = 200000; // no estimate: it would refuse
    tx.data = m_probe->encodeCall(u"registrar", {AbiValue::fromUint(1), AbiValue::fromFixedBytes(hash),
                                                AbiValue::fromString(QString())});
    const eth::TransactionReceipt receipt = receiptOf(test::waitFor(m_client->sendTransaction(*m_key, tx, 56)));
    // The fallback -1 keeps a receipt without a status apart from one that reports failure with 0.
    QCOMPARE(receipt.status.value_or(-1), 0);
    QVERIFY(!receipt.succeeded());
}

void TestChainClientAnvil::logsOfAnEvent()
{
    const QByteArray hash = eth::keccak256("logsOfAnEvent");
    const eth::TransactionReceipt receipt = receiptOf(registrar(2, hash, QStringLiteral("dos")));
    // The topic selects one event of one contract. Limiting both ends to the receipt's block shuts
    // out the registrations of other tests, so exactly one log is expected.
    eth::LogFilter filter = eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic());
    filter.fromBlock = receipt.blockNumber;
    filter.toBlock = receipt.blockNumber;
    const QList<eth::EventLog> logs = test::waitFor(m_client->getLogs(filter));
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs[0].address, m_probe->address());
    QCOMPARE(logs[0].transactionHash, receipt.transactionHash);
    const QList<AbiValue> values = m_probe->decodeLog(u"Registrado", logs[0]);
    // The event reports the sender first, then the three arguments of the registration.
    QCOMPARE(values[0].toAddress(), m_key->address());
    QCOMPARE(values[1].toUint(), eth::Uint256(2));
    QCOMPARE(values[2].toBytes(), hash);
    QCOMPARE(values[3].toString(), QStringLiteral("dos"));
    QCOMPARE(receipt.logs.size(), 1);
}

void TestChainClientAnvil::subscriptionDeliversNewLogs()
{
    const auto subscription =
        m_client->subscribe(eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic()));
    QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
    // A filter reports only logs that come after its installation, so nothing may be registered
    // until the node has given it an id.
    QTRY_VERIFY(!subscription->filterId().isEmpty());
    registrar(5, eth::keccak256("subscription"), QStringLiteral("cinco"));
    QTRY_COMPARE(logs.size(), 1);
    // First emission, first argument: the log travels in the spy as a QVariant.
    const auto log = logs[0][0].value<eth::EventLog>();
    QCOMPARE(m_probe->decodeLog(u"Registrado", log)[3].toString(), QStringLiteral("cinco"));

    // A second subscription, polling as often, shows when the cancelled one would have had
    // its chances to see the next log: it polls once to get that log and again for a later one.
    const auto witness =
        m_client->subscribe(eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic()));
    // Its filter is installed after the first log was delivered, so its count starts at zero while
    // the other spy already holds one.
    QSignalSpy witnessed(witness.get(), &eth::LogSubscription::logReceived);
    QTRY_VERIFY(!witness->filterId().isEmpty());
    subscription->cancel();
    registrar(5, eth::keccak256("after cancel"), QString());
    QTRY_COMPARE(witnessed.size(), 1);
    registrar(5, eth::keccak256("later still"), QString());
    QTRY_COMPARE(witnessed.size(), 2);
    // Still the one log from before the cancellation.
    QCOMPARE(logs.size(), 1);
}

// The subscription must notice that its filter is gone, install another and lose nothing in
// between.
void TestChainClientAnvil::subscriptionSurvivesAForgottenFilter()
{
    const auto subscription =
        m_client->subscribe(eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic()));
    QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
    QSignalSpy failures(subscription.get(), &eth::LogSubscription::pollFailed);
    QTRY_VERIFY(!subscription->filterId().isEmpty());
    const QString forgotten = subscription->filterId();

    // The node drops the filter behind the subscription's back, and a log comes right after.
    QVERIFY(test::waitFor(m_client->uninstallFilter(forgotten)));
    // Sent while no filter may be in place. One installed later would not report it, so the
    // subscription has to cover the gap itself.
    registrar(6, eth::keccak256("forgotten filter"), QStringLiteral("seis"));

    QTRY_COMPARE(logs.size(), 1);
    // The id must be present as well as different, since an empty one would also differ from the
    // old.
    QTRY_VERIFY(!subscription->filterId().isEmpty() && subscription->filterId() != forgotten);
    QCOMPARE(m_probe->decodeLog(u"Registrado", logs[0][0].value<eth::EventLog>())[3].toString(), QStringLiteral("seis"));

    // The new filter carries on.
    registrar(6, eth::keccak256("after reinstall"), QStringLiteral("siete"));
    QTRY_COMPARE(logs.size(), 2);
    // Replacing the filter is part of normal work and must not be reported as a failed poll.
    QCOMPARE(failures.size(), 0);
}

// A poll's reply lost on the way after the node handed the new logs out (a filter hands
// them out once): the log still arrives, once.
void TestChainClientAnvil::subscriptionSurvivesALostPollReply()
{
    ScriptedHttpServer proxy;
    QVERIFY(proxy.listen());
    bool losing = false;
    int lostPolls = 0;
    int polls = 0;
    const QUrl node = m_node->url();
    proxy.setResponder([&](const ScriptedHttpServer::Request& request) {
        ScriptedHttpServer::Response response;
        response.forwardTo = node;
        const QString method = QJsonDocument::fromJson(request.body).object().value("method").toString();
        if (method == QLatin1String("eth_getFilterChanges"))
            ++polls;
        if (losing && method == QLatin1String("eth_getFilterChanges")) {
            response.action = ScriptedHttpServer::Action::ResetDuringBody;
            ++lostPolls;
        }
        return response;
    });
    eth::ChainClient client(proxy.url());
    client.setPollInterval(50ms);
    const auto subscription =
        client.subscribe(eth::LogFilter::forEvent(m_probe->address(), m_probe->event(u"Registrado").topic()));
    QSignalSpy logs(subscription.get(), &eth::LogSubscription::logReceived);
    QTRY_VERIFY(!subscription->filterId().isEmpty());

    // Every poll's reply is lost until one has been lost after the log was in a block.
    losing = true;
    receiptOf(registrar(7, eth::keccak256("lost poll reply"), QStringLiteral("ocho")));
    const int lostBefore = lostPolls;
    QTRY_VERIFY(lostPolls > lostBefore);
    losing = false;

    QTRY_COMPARE(logs.size(), 1);
    QCOMPARE(m_probe->decodeLog(u"Registrado", logs[0][0].value<eth::EventLog>())[3].toString(), QStringLiteral("ocho"));
    registrar(7, eth::keccak256("after the lost reply"), QStringLiteral("nueve"));
    QTRY_COMPARE(logs.size(), 2);
    // Six more polls, each once the one before has been answered: neither log comes twice.
    const int seen = polls;
    QTRY_VERIFY(polls >= seen + 6);
    QCOMPARE(logs.size(), 2);
}

// No GUI is needed, but the application object is: network replies and poll timers run on its
// event loop.
QTEST_GUILESS_MAIN(TestChainClientAnvil)
#include "tst_eth_chainclient_anvil.moc"
