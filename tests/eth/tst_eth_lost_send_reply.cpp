// A signed send whose reply is lost or garbled after the node took the transaction: a
// scripted node in front of a real one passes the transaction on, then resets, closes,
// never answers, or answers as a re-sent copy would ("already known", "nonce too low").
// The send must go on with the transaction's hash; only a transaction the node does not
// know lets the failure through.

#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include "AnvilNode.h"
#include "ScriptedHttpServer.h"
#include "TaskWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;
using eth::ChainError;
using Action = ScriptedHttpServer::Action;

Q_DECLARE_METATYPE(ChainError::Kind)

namespace {

const QString kReceiver = QStringLiteral("0x00000000000000000000000000000000000000aa");

QByteArray rpcError(int code, const char* message)
{
    const QJsonObject error{{"code", code}, {"message", message}};
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"error", error}}).toJson(QJsonDocument::Compact);
}

QString methodOf(const ScriptedHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object().value("method").toString();
}

} // namespace

class TestLostSendReply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void sendGoesOnWhenTheNodeHasTheTransaction_data();
    void sendGoesOnWhenTheNodeHasTheTransaction();
    void failureGoesThroughWhenTheNodeLacksTheTransaction_data();
    void failureGoesThroughWhenTheNodeLacksTheTransaction();
    void otherFailuresAreNotLookedUp();
    void lookupThatFailsLetsTheSendFailureThrough();
    void rateLimitedSendIsLookedUpThenSentAgain_data();
    void rateLimitedSendIsLookedUpThenSentAgain();

private:
    // The scripted node answers eth_sendRawTransaction with `send` and passes every other
    // request on to anvil.
    void scriptSend(const ScriptedHttpServer::Response& send);
    QStringList methodsSeen() const;
    // The signed transfer with the sender's next nonce, and its hash as the chain knows it.
    QByteArray signedTransfer();

    std::unique_ptr<AnvilNode> m_node;
    std::unique_ptr<eth::ChainClient> m_direct;
    std::unique_ptr<ScriptedHttpServer> m_front;
    std::optional<eth::WalletKey> m_key;
};

void TestLostSendReply::initTestCase()
{
    m_node = std::make_unique<AnvilNode>();
    QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
    m_direct = std::make_unique<eth::ChainClient>(m_node->url());
    m_key = eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(AnvilNode::kSecondPrivateKey));
}

void TestLostSendReply::cleanupTestCase()
{
    m_front.reset();
    m_direct.reset();
    m_node.reset();
}

void TestLostSendReply::init()
{
    m_front = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_front->listen());
}

void TestLostSendReply::scriptSend(const ScriptedHttpServer::Response& send)
{
    const QUrl node = m_node->url();
    m_front->setResponder([send, node](const ScriptedHttpServer::Request& request) {
        if (methodOf(request) == QLatin1String("eth_sendRawTransaction"))
            return send;
        ScriptedHttpServer::Response passOn;
        passOn.forwardTo = node;
        return passOn;
    });
}

QStringList TestLostSendReply::methodsSeen() const
{
    QStringList methods;
    for (const auto& request : m_front->requests())
        methods << methodOf(request);
    return methods;
}

QByteArray TestLostSendReply::signedTransfer()
{
    eth::LegacyTransaction tx;
    tx.to = kReceiver;
    tx.value = eth::Uint256(1);
    tx.gasLimit = eth::Uint256(21'000);
    tx.gasPrice = test::waitFor(m_direct->gasPrice());
    tx.nonce = test::waitFor(m_direct->getTransactionCount(m_key->address(), QStringLiteral("pending")));
    return m_key->signTransaction(tx, 56);
}

void TestLostSendReply::sendGoesOnWhenTheNodeHasTheTransaction_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("reset before the reply") << int(Action::ResetBeforeHeaders) << QByteArray();
    QTest::newRow("closed before the reply") << int(Action::CloseBeforeHeaders) << QByteArray();
    QTest::newRow("reset during the reply") << int(Action::ResetDuringBody) << QByteArray();
    QTest::newRow("no reply at all") << int(Action::Hang) << QByteArray();
    QTest::newRow("re-sent copy: already known") << int(Action::Reply) << rpcError(-32000, "already known");
    QTest::newRow("re-sent copy: already imported")
        << int(Action::Reply) << rpcError(-32010, "Transaction with the same hash was already imported.");
    QTest::newRow("re-sent copy after mining: nonce too low")
        << int(Action::Reply) << rpcError(-32000, "nonce too low: next nonce 8, tx nonce 7");
}

void TestLostSendReply::sendGoesOnWhenTheNodeHasTheTransaction()
{
    QFETCH(int, action);
    QFETCH(QByteArray, body);
    ScriptedHttpServer::Response send;
    send.action = Action(action);
    send.body = body;
    send.forwardTo = m_node->url();   // the node takes the transaction; its answer is lost
    scriptSend(send);
    m_front->setResetDelay(50ms);

    eth::ChainClient client(m_front->url());
    client.setRequestTimeout(2s);
    const QByteArray raw = signedTransfer();
    QString hash;
    try {
        hash = test::waitFor(client.sendRawTransaction(raw));
    } catch (const ChainError& error) {
        QFAIL(qPrintable(QStringLiteral("the node has the transaction, yet the send failed: ") + error.text()));
    }
    QCOMPARE(hash, eth::toHex(eth::keccak256(raw)));
    QVERIFY(methodsSeen().contains(QStringLiteral("eth_getTransactionByHash")));

    // The flow goes on to wait for the receipt of the one transaction the node took.
    std::optional<eth::TransactionReceipt> receipt;
    QTRY_VERIFY((receipt = test::waitFor(m_direct->getTransactionReceipt(hash))).has_value());
    QVERIFY(receipt->succeeded());
}

void TestLostSendReply::failureGoesThroughWhenTheNodeLacksTheTransaction_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ChainError::Kind>("kind");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("reset before the node took it")
        << int(Action::ResetBeforeHeaders) << QByteArray() << ChainError::Kind::ClosedBeforeHeaders
        << QStringLiteral("Connection closed");
    QTest::newRow("already known elsewhere")
        << int(Action::Reply) << rpcError(-32000, "already known") << ChainError::Kind::ErrorReply
        << QStringLiteral("already known");
    QTest::newRow("nonce used by another transaction")
        << int(Action::Reply) << rpcError(-32000, "nonce too low") << ChainError::Kind::ErrorReply
        << QStringLiteral("nonce too low");
}

void TestLostSendReply::failureGoesThroughWhenTheNodeLacksTheTransaction()
{
    QFETCH(int, action);
    QFETCH(QByteArray, body);
    QFETCH(ChainError::Kind, kind);
    QFETCH(QString, phrase);
    scriptSend({Action(action), 200, "application/json", body});
    eth::ChainClient client(m_front->url());
    const QByteArray raw = signedTransfer();
    const auto error = test::failureOf<ChainError>(client.sendRawTransaction(raw));
    QVERIFY(error);
    QVERIFY2(error->kind() == kind, qPrintable(error->text()));
    QVERIFY2(error->text().contains(phrase), qPrintable(error->text()));
    // The node was asked, and the chain indeed never saw the transaction.
    QVERIFY(methodsSeen().contains(QStringLiteral("eth_getTransactionByHash")));
    QVERIFY(!test::waitFor(m_direct->getTransactionReceipt(eth::toHex(eth::keccak256(raw)))));
}

void TestLostSendReply::otherFailuresAreNotLookedUp()
{
    scriptSend({Action::Reply, 200, "application/json",
                rpcError(-32000, "insufficient funds for gas * price + value")});
    eth::ChainClient client(m_front->url());
    const auto error = test::failureOf<ChainError>(client.sendRawTransaction(signedTransfer()));
    QVERIFY(error);
    QVERIFY2(error->text().contains("insufficient funds"), qPrintable(error->text()));
    QCOMPARE(methodsSeen(), QStringList{QStringLiteral("eth_sendRawTransaction")});
}

void TestLostSendReply::lookupThatFailsLetsTheSendFailureThrough()
{
    // The node drops every connection: neither the send nor the look-up gets an answer.
    m_front->setResponse({Action::ResetBeforeHeaders});
    eth::ChainClient client(m_front->url());
    const auto error = test::failureOf<ChainError>(client.sendRawTransaction(signedTransfer()));
    QVERIFY(error);
    QCOMPARE(error->kind(), ChainError::Kind::ClosedBeforeHeaders);
    QVERIFY(methodsSeen().contains(QStringLiteral("eth_getTransactionByHash")));
}

// A rate limiter's page in place of the node's answer: after a pause the node is asked for
// the transaction, and only when it lacks it is the same signed transaction sent again,
// a bounded number of times.
void TestLostSendReply::rateLimitedSendIsLookedUpThenSentAgain_data()
{
    QTest::addColumn<int>("limitedSends");   // sends answered by the rate limiter
    QTest::addColumn<bool>("nodeTookFirst"); // the first limited send reached the node all the same
    QTest::addColumn<int>("expectedSends");
    QTest::addColumn<bool>("sent");
    QTest::newRow("one page, the node lacks it") << 1 << false << 2 << true;
    QTest::newRow("two pages, the node lacks it") << 2 << false << 3 << true;
    QTest::newRow("one page, the node took it") << 1 << true << 1 << true;
    QTest::newRow("pages throughout") << 99 << false << 3 << false;
}

void TestLostSendReply::rateLimitedSendIsLookedUpThenSentAgain()
{
    QFETCH(int, limitedSends);
    QFETCH(bool, nodeTookFirst);
    QFETCH(int, expectedSends);
    QFETCH(bool, sent);
    const QUrl node = m_node->url();
    int sends = 0;
    m_front->setResponder([&](const ScriptedHttpServer::Request& request) {
        ScriptedHttpServer::Response response;
        response.forwardTo = node;
        if (methodOf(request) == QLatin1String("eth_sendRawTransaction") && sends++ < limitedSends) {
            response.status = 429;
            response.contentType = "text/html";
            response.body = "<html><body><h1>429 Too Many Requests</h1></body></html>";
            if (!(nodeTookFirst && sends == 1))
                response.forwardTo = QUrl();
        }
        return response;
    });
    eth::ChainClient client(m_front->url());
    client.setReadRetryPauses({10ms, 20ms});
    const QByteArray raw = signedTransfer();
    const QString hash = eth::toHex(eth::keccak256(raw));
    const auto error = test::failureOf<ChainError>(client.sendRawTransaction(raw));
    QCOMPARE(!error.has_value(), sent);
    QCOMPARE(methodsSeen().count(QStringLiteral("eth_sendRawTransaction")), expectedSends);
    if (sent) {
        std::optional<eth::TransactionReceipt> receipt;
        QTRY_VERIFY((receipt = test::waitFor(m_direct->getTransactionReceipt(hash))).has_value());
        QVERIFY(receipt->succeeded());
    } else {
        QCOMPARE(error->kind(), ChainError::Kind::NotJson);
        QVERIFY(!test::waitFor(m_direct->getTransactionReceipt(hash)));
    }
}

QTEST_GUILESS_MAIN(TestLostSendReply)
#include "tst_eth_lost_send_reply.moc"
