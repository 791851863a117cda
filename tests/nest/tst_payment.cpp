// Paying a nest's entry: each failure message from the cause that produces it, a node's
// logs for other payments, a missing event recovered from the receipt, the hash kept as
// soon as the event names it, and real payments on the devnet with the requests they cost.

#include "PaymentFixture.h"

#include "QuorumNodes.h"

#include "Deployer.h"
#include "GameTransactions.h"
#include "RpcProxy.h"
#include "ScriptedGameNode.h"
#include "SignedTransaction.h"
#include "chain/ExpectedChain.h"
#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "wallet/PaymentHash.h"
#include "nest/PaymentWatch.h"

#include <QCoroTimer>
#include <QElapsedTimer>

#include <array>

using yemaro::NidoScreenState;

namespace {

enum class Cause {
    NoWallet,
    PriceRateLimited,
    EstimateRateLimited,
    PriceSocket,
    EstimateSocket,
    SendSocket,
    SendHtml429,
    EventNeverCame,
    Reverted,
    ReceiptNeverCame,
    StorageFails,
    UnfundedWallet,
    BalanceOnlyCoversThePrice,
    GasPriceAboveCeiling,
    GasPriceAboveCeilingAtSend,
    GasLimitAboveCeiling,
    OtherChain,
    AlreadyKnownNotFound,
    NonceTooLowNotFound,
    SendRefusedByTheNode,
    PriceTimeout,
    EstimateTimeout,
    SendConnectionRefused,
};

// Causes that must end the payment before anything is signed or sent.
// A payment sent before the one the player starts now, as the key chain still has it pending.
enum class Earlier { Mined, InPool, MinedNotFinal, Nowhere };

bool sendsNothing(Cause cause)
{
    switch (cause) {
    case Cause::GasPriceAboveCeiling:
    case Cause::GasPriceAboveCeilingAtSend:
    case Cause::GasLimitAboveCeiling:
    case Cause::OtherChain:
    case Cause::PriceTimeout:
    case Cause::EstimateTimeout:
        return true;
    default:
        return false;
    }
}

const eth::Uint256 gwei = eth::Uint256(1'000'000'000ull);

// The program's refusal of a fee, as the player reads it.
QString feeRefusal(std::function<void()> check)
{
    try {
        check();
    } catch (const yemaro::fees::FeeRefused &refused) {
        return QString::fromUtf8(refused.what());
    }
    return QStringLiteral("not refused");
}

// What the node was handed: the game contract, the confirmed price, the build's chain, the
// player's signature and the fee the payment computed.
void verifySent(const QByteArray &raw, const QString &payer, const eth::Uint256 &price,
                std::optional<eth::Uint256> gasPrice, std::optional<eth::Uint256> gasLimit)
{
    // Throws, failing the test, when the sent bytes are not a signed transaction.
    const SignedTransaction tx = SignedTransaction::decode(eth::toHex(raw));
    QCOMPARE(tx.to, yemaro::game::contractAddress());
    QCOMPARE(eth::toDecimal(tx.value), eth::toDecimal(price));
    QCOMPARE(tx.chainId, yemaro::chains::signingChainId());
    QCOMPARE(tx.from, payer.toLower());
    QCOMPARE(tx.data.left(4), yemaro::game::loadContract().function(u"pagarEntrada").selector());
    QVERIFY(tx.gasPrice <= yemaro::fees::gasPriceCeiling());
    QVERIFY(tx.gasLimit <= yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::PagarEntrada));
    if (gasPrice)
        QCOMPARE(eth::toDecimal(tx.gasPrice), eth::toDecimal(*gasPrice));
    if (gasLimit)
        QCOMPARE(eth::toDecimal(tx.gasLimit), eth::toDecimal(*gasLimit));
}

// What is left of the paid hash after a failure.
enum class Kept { Nothing, InMemoryOnly, Stored };

const eth::Uint256 entryPrice = eth::Uint256(10'000'000'000'000'000ull);   // nest 1 on the devnet

QCoro::Task<> mined(eth::ChainClient *client, QString hash)
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (co_await client->getTransactionReceipt(hash))
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("never mined");
}

QCoro::Task<> fund(eth::ChainClient *client, QString address, eth::Uint256 wei)
{
    eth::LegacyTransaction tx;
    tx.to = address;
    tx.value = wei;
    const QString hash = co_await client->sendTransaction(devnet::Deployer::deployerKey(), tx, 56);
    co_await mined(client, hash);
}

// A wallet of its own, never funded by anyone else.
yemaro::wallet::WalletRecord freshWallet()
{
    return yemaro::wallet::createWallet();
}

// The payment hashes the contract issued to a payer, oldest first, read from its logs.
QCoro::Task<QStringList> issuedHashes(eth::ChainClient *client, QString payer)
{
    const eth::ContractHandle game = yemaro::game::loadContract();
    eth::LogFilter filter = eth::LogFilter::forEvent(game.address(), game.event(u"HashGenerado").topic());
    filter.fromBlock = 0;
    const QList<eth::EventLog> logs = co_await client->getLogs(filter);
    QStringList hashes;
    for (const eth::EventLog &log : logs) {
        if (auto hash = yemaro::payment::paymentHashFromLog(game, log, payer, 1))
            hashes.append(*hash);
    }
    co_return hashes;
}

QCoro::Task<bool> spent(eth::ChainClient *client, QString hash)
{
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromFixedBytes(eth::fromHex(hash, 32)));
    const auto outputs = co_await client->callFunction(yemaro::game::loadContract(), QStringLiteral("hashesUsados"), arguments);
    co_return outputs.first().toBool();
}

QString optionsText(const NestFixture &fixture)
{
    for (const auto &shown : fixture.dialogs.shown) {
        if (shown.kind == QLatin1String("nest/OpcionesNidoDialog"))
            return shown.text;
    }
    return {};
}

QVariantMap shownProperties(const NestFixture &fixture, const QString &dialog)
{
    for (const auto &shown : fixture.dialogs.shown) {
        if (shown.kind == dialog)
            return shown.properties;
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestPayment : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnvilNode> anvil;
    std::unique_ptr<eth::ChainClient> client;

private Q_SLOTS:
    void initTestCase()
    {
        anvil = std::make_unique<AnvilNode>();
        QVERIFY2(anvil->start(), qPrintable(anvil->errorString()));
        client = std::make_unique<eth::ChainClient>(anvil->url());
        devnet::Deployer deployer(client.get(), {50ms, 30s});
        const auto deployed = test::waitFor(deployer.deploy(false));
        QCOMPARE(deployed.game, yemaro::game::contractAddress());
        test::waitFor(fund(client.get(), PaymentFixture::player().publicAddress,
                           eth::Uint256(100) * eth::Uint256(1'000'000'000'000'000'000ull)));
    }

    void cleanupTestCase()
    {
        client.reset();
        anvil.reset();
    }

    void failureMessages_data()
    {
        QTest::addColumn<Cause>("cause");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Kept>("kept");
        // The sent transaction stays in the key chain until its payment hash is known.
        QTest::addColumn<bool>("pending");
        QTest::newRow("no wallet") << Cause::NoWallet << QStringLiteral("Billetera no inicializada") << Kept::Nothing << false;
        QTest::newRow("-32005 reading the price") << Cause::PriceRateLimited << messages::rateLimited << Kept::Nothing << false;
        QTest::newRow("-32005 estimating gas") << Cause::EstimateRateLimited << messages::rateLimited << Kept::Nothing << false;
        QTest::newRow("socket failure reading the price") << Cause::PriceSocket << messages::wrongRpc << Kept::Nothing << false;
        QTest::newRow("connection reset estimating gas") << Cause::EstimateSocket << messages::general << Kept::Nothing << false;
        // A send whose reply was lost may have reached a node: its receipt is looked for, and
        // while nothing tells, the player is asked to wait rather than to pay again.
        QTest::newRow("connection reset sending") << Cause::SendSocket << messages::stillInProgress << Kept::Nothing << true;
        QTest::newRow("HTML 429 sending") << Cause::SendHtml429 << messages::stillInProgress << Kept::Nothing << true;
        QTest::newRow("no event, none in the receipt")
            << Cause::EventNeverCame << messages::stillInProgress << Kept::Nothing << true;
        // Mined and failed: no hash was issued, whatever a log said.
        QTest::newRow("reverted receipt") << Cause::Reverted << messages::general << Kept::Nothing << false;
        QTest::newRow("receipt never comes") << Cause::ReceiptNeverCame << messages::notConfirmed << Kept::Stored << false;
        // Paid, and the contract lists the hash: the key chain's refusal does not undo that.
        QTest::newRow("key chain write fails: paid all the same")
            << Cause::StorageFails << QString() << Kept::InMemoryOnly << false;
        QTest::newRow("devnet: unfunded wallet") << Cause::UnfundedWallet << messages::general << Kept::Nothing << false;
        QTest::newRow("devnet: balance only covers the price")
            << Cause::BalanceOnlyCoversThePrice << messages::general << Kept::Nothing << false;
        const eth::Uint256 greedy = yemaro::fees::gasPriceCeiling() + gwei;
        const QString greedyPrice = feeRefusal([&] { yemaro::fees::checkGasPrice(greedy); });
        QTest::newRow("gas price above the ceiling") << Cause::GasPriceAboveCeiling << greedyPrice << Kept::Nothing << false;
        QTest::newRow("gas price above the ceiling at send")
            << Cause::GasPriceAboveCeilingAtSend << greedyPrice << Kept::Nothing << false;
        const eth::Uint256 ceiling = yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::PagarEntrada);
        QTest::newRow("gas limit above the ceiling")
            << Cause::GasLimitAboveCeiling
            << feeRefusal([&] { yemaro::fees::checkGasLimit(ceiling * 11 / 10, yemaro::fees::TransactionKind::PagarEntrada); })
            << Kept::Nothing << false;
        QTest::newRow("node on another chain") << Cause::OtherChain << yemaro::chains::wrongChainMessage(97) << Kept::Nothing
                                               << false;
        // The node has the transaction or its nonce but cannot show it: it may still be mined.
        QTest::newRow("already known, look-up finds nothing")
            << Cause::AlreadyKnownNotFound << messages::notConfirmed << Kept::Nothing << true;
        QTest::newRow("nonce too low, look-up finds nothing")
            << Cause::NonceTooLowNotFound << messages::notConfirmed << Kept::Nothing << true;
        QTest::newRow("send refused by the node") << Cause::SendRefusedByTheNode << messages::general << Kept::Nothing << false;
        QTest::newRow("connection refused sending") << Cause::SendConnectionRefused << messages::general << Kept::Nothing
                                                    << false;
        QTest::newRow("time-out reading the price") << Cause::PriceTimeout << messages::general << Kept::Nothing << false;
        QTest::newRow("time-out estimating gas") << Cause::EstimateTimeout << messages::general << Kept::Nothing << false;
    }

    void failureMessages()
    {
        QFETCH(Cause, cause);
        QFETCH(QString, message);
        QFETCH(Kept, kept);
        QFETCH(bool, pending);
        using Response = ScriptedHttpServer::Response;
        using Action = ScriptedHttpServer::Action;

        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        QString url = node.url().toString();
        const Response rateLimited{Action::Reply, 200, "application/json",
                                   ScriptedGameNode::errorBody(-32005, QStringLiteral("limit exceeded"))};
        const Response reset{Action::ResetDuringBody, 200, "application/json", QByteArray(4000, ' ')};
        // The node answers the send with this JSON-RPC error.
        const auto refuseSend = [&node](const QString &message) {
            node.respond("eth_sendRawTransaction", Response{Action::Reply, 200, "application/json",
                                                                     ScriptedGameNode::errorBody(-32000, message)});
        };
        switch (cause) {
        case Cause::NoWallet:
            break;
        case Cause::EventNeverCame:
            node.eventByFilter = false;
            node.receiptCarriesEvent = false;
            break;
        case Cause::PriceRateLimited:
            node.respond("eth_call", rateLimited);
            break;
        case Cause::EstimateRateLimited:
            node.respond("eth_estimateGas", rateLimited);
            break;
        case Cause::PriceSocket:
            url = QStringLiteral("http://127.0.0.1:%1").arg(AnvilNode::freePort());
            break;
        case Cause::EstimateSocket:
            node.respond("eth_estimateGas", reset);
            break;
        case Cause::SendSocket:
            node.respond("eth_sendRawTransaction", reset);
            break;
        case Cause::SendHtml429:
            node.respond("eth_sendRawTransaction",
                                  Response{Action::Reply, 429, "text/html", "<html><body>Too Many Requests</body></html>"});
            break;
        case Cause::Reverted:
            node.receiptStatus = 0;
            break;
        case Cause::ReceiptNeverCame:
            node.receiptNever = true;
            break;
        case Cause::StorageFails:
            fixture.keyChain.failingWrites.insert(QStringLiteral("paymentHashes"));
            break;
        case Cause::UnfundedWallet:
        case Cause::BalanceOnlyCoversThePrice:
            url = anvil->url().toString();
            break;
        case Cause::GasPriceAboveCeiling:
            node.gasPrices = {yemaro::fees::gasPriceCeiling() + gwei};
            break;
        case Cause::GasPriceAboveCeilingAtSend:
            node.gasPrices = {gwei, yemaro::fees::gasPriceCeiling() + gwei};
            break;
        case Cause::GasLimitAboveCeiling:
            node.gasEstimate = yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::PagarEntrada);
            break;
        case Cause::OtherChain:
            node.chainId = 97;
            break;
        case Cause::AlreadyKnownNotFound:
            refuseSend(QStringLiteral("already known"));
            break;
        case Cause::NonceTooLowNotFound:
            refuseSend(QStringLiteral("nonce too low"));
            break;
        case Cause::SendRefusedByTheNode:
            refuseSend(QStringLiteral("invalid sender"));
            break;
        case Cause::SendConnectionRefused:
            // The node goes away once it has told the account's nonce: the send finds no one.
            node.onRequest = [&node, estimated = false](const QString &method) mutable {
                estimated = estimated || method == "eth_estimateGas";
                if (estimated && method == "eth_getTransactionCount")
                    node.server.stopListening();
            };
            break;
        case Cause::PriceTimeout:
        case Cause::EstimateTimeout:
            break;
        }
        if (cause == Cause::UnfundedWallet || cause == Cause::BalanceOnlyCoversThePrice) {
            const yemaro::wallet::WalletRecord wallet = freshWallet();
            if (cause == Cause::BalanceOnlyCoversThePrice)
                test::waitFor(fund(client.get(), wallet.publicAddress, entryPrice));
            fixture.storePlayer(url, wallet);
        } else if (cause != Cause::NoWallet) {
            fixture.storePlayer(url);
        } else {
            fixture.storePlayer(url);
            for (const QString &key : yemaro::wallet::walletKeys)
                fixture.store.entries().remove(key);
        }

        auto state = fixture.open();
        if (cause == Cause::PriceTimeout || cause == Cause::EstimateTimeout) {
            // A node that never answers, met before anything was sent.
            state->ethClient()->setRequestTimeout(300ms);
            node.respond(cause == Cause::PriceTimeout ? "eth_call" : "eth_estimateGas",
                                  Response{Action::Hang, 200, "application/json", {}});
        }
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.hash, message.isEmpty() ? node.paymentHash : QString());
        if (sendsNothing(cause))
            QCOMPARE(node.count("eth_sendRawTransaction"), 0);

        const QStringList inMemory = state->paymentHashes().isEmpty() ? QStringList() : state->paymentHashes().first().second;
        switch (kept) {
        case Kept::Nothing:
            QVERIFY(inMemory.isEmpty());
            QVERIFY(fixture.storedHashes(1).isEmpty());
            break;
        case Kept::InMemoryOnly:
            QCOMPARE(inMemory, QStringList{node.paymentHash});
            QVERIFY(fixture.storedHashes(1).isEmpty());
            break;
        case Kept::Stored:
            QCOMPARE(inMemory, QStringList{node.paymentHash});
            QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
            break;
        }
        // The subscription ended with the payment: the node is not asked for logs any more. A
        // poll already on its way when the payment ended may still arrive on a busy machine.
        QTest::qWait(int(fixture.timings.logPoll.count()) * 2);
        const int polls = node.count("eth_getFilterChanges");
        QTest::qWait(int(fixture.timings.logPoll.count()) * 4);
        QCOMPARE(node.count("eth_getFilterChanges"), polls);
        QCOMPARE(fixture.pendingTransactions().size(), pending ? 1 : 0);
        // A record that leaves the pending list is archived with the reason, not erased.
        const QString reason = cause == Cause::SendRefusedByTheNode ? QStringLiteral("rechazado por el nodo")
                               : cause == Cause::SendConnectionRefused ? QStringLiteral("no enviado")
                                                                        : QString();
        if (!reason.isEmpty())
            QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"), reason).size(), 1);
    }

    void logsOfOtherPaymentsDoNotEndTheWait_data()
    {
        QTest::addColumn<QJsonObject>("other");
        const QString hash = QStringLiteral("0x") + QString(64, QLatin1Char('e'));
        const QString transaction = QStringLiteral("0x") + QString(64, QLatin1Char('f'));
        QTest::newRow("another payer") << ScriptedGameNode::hashGeneradoLog(
            QStringLiteral("0x00000000000000000000000000000000000000aa"), 1, hash, transaction);
        QTest::newRow("the player in another nest")
            << ScriptedGameNode::hashGeneradoLog(PaymentFixture::player().publicAddress, 2, hash, transaction);
        QJsonObject garbled = ScriptedGameNode::hashGeneradoLog(PaymentFixture::player().publicAddress, 1, hash, transaction);
        garbled.insert(QStringLiteral("data"), QStringLiteral("0x12"));
        QTest::newRow("a log that does not decode") << garbled;
        QTest::newRow("the player in this nest, another transaction")
            << ScriptedGameNode::hashGeneradoLog(PaymentFixture::player().publicAddress, 1, hash, transaction);
        QJsonObject removed = ScriptedGameNode::hashGeneradoLog(PaymentFixture::player().publicAddress, 1, hash,
                                                                QStringLiteral("sent"));
        removed.insert(QStringLiteral("removed"), true);
        QTest::newRow("this transaction's log, removed with its block") << removed;
    }

    void logsOfOtherPaymentsDoNotEndTheWait()
    {
        QFETCH(QJsonObject, other);
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        node.otherLogs = {other};
        node.otherLogPolls = 3;
        // Only the filter can bring the hash here: the receipt's logs were left out.
        node.receiptCarriesEvent = false;
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, node.paymentHash);
        QVERIFY(node.count("eth_getFilterChanges") > 3);
        QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
    }

    // The send's reply breaks off after the node took the transaction; its look-up may be
    // lost too. The event proves the payment either way.
    void sendWhoseReplyIsLostStillPays_data()
    {
        QTest::addColumn<bool>("lookUpLost");
        QTest::newRow("look-up answers") << false;
        QTest::newRow("look-up lost too") << true;
    }

    void sendWhoseReplyIsLostStillPays()
    {
        QFETCH(bool, lookUpLost);
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        const ScriptedHttpServer::Response broken{ScriptedHttpServer::Action::ResetDuringBody, 200,
                                                  "application/json", QByteArray(4000, ' ')};
        node.respond("eth_sendRawTransaction", broken);
        if (lookUpLost)
            node.respond("eth_getTransactionByHash", broken);
        node.sendTakesEffect = true;
        node.server.setResetDelay(400ms);   // the event is out before the reply breaks off
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, node.paymentHash);
        QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
        QVERIFY(fixture.pendingTransactions().isEmpty());
        if (lookUpLost)
            QVERIFY(node.count("eth_getTransactionByHash") >= 1);
    }

    void theHashComesFromTheReceiptAsSoonAsItExists()
    {
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        node.eventByFilter = false;
        node.receiptDelay = 2;
        fixture.storePlayer(node.url().toString());
        QStringList pendingAtSend;
        node.onRequest = [&](const QString &method) {
            if (method == "eth_sendRawTransaction")
                pendingAtSend = fixture.pendingTransactions();
        };
        auto state = fixture.open();
        QTRY_VERIFY(node.count("eth_getTransactionCount") >= 1);   // the screen's look at the contract's record
        node.forgetRequests();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.hash, node.paymentHash);
        // The transaction was in the key chain before it was sent; its receipt was asked for
        // until it came, once in a block it needs no second wait, and nothing stays pending.
        QCOMPARE(pendingAtSend.size(), 1);
        QCOMPARE(pendingAtSend.first(), node.sentTransaction);
        QCOMPARE(node.count("eth_getTransactionReceipt"), 3);
        QCOMPARE(node.count("hashesDeJugador"), 1);
        QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
        QVERIFY(fixture.pendingTransactions().isEmpty());
        QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"),
                                  QStringLiteral("pagado")),
                 QStringList{node.sentTransaction});
        verifySent(node.sentRaw, PaymentFixture::player().publicAddress, node.price, gwei, eth::Uint256(110'000));
    }

    // The endpoint in use among two of other operators that play the same chain: the nonce
    // signed is the highest any of them answers, the gas price confirmed and signed their
    // median, and a send the endpoint in use refused but another took is a payment made,
    // never one to make again.
    void signedAndSentOnTheQuorumsWord_data()
    {
        QTest::addColumn<int>("selectedNonce");
        QTest::addColumn<int>("selectedGwei");
        QTest::addColumn<bool>("selectedRefuses");
        QTest::addColumn<int>("signedNonce");
        QTest::addColumn<int>("signedGwei");
        QTest::newRow("all alike") << 7 << 1 << false << 7 << 1;
        QTest::newRow("selected lags low on the nonce") << 3 << 1 << false << 7 << 1;
        QTest::newRow("selected lies high on the gas price") << 7 << 5 << false << 7 << 1;
        QTest::newRow("selected refuses a send another takes") << 7 << 1 << true << 7 << 1;
    }
    void signedAndSentOnTheQuorumsWord()
    {
        QFETCH(int, selectedNonce);
        QFETCH(int, selectedGwei);
        QFETCH(bool, selectedRefuses);
        QFETCH(int, signedNonce);
        QFETCH(int, signedGwei);
        PaymentFixture fixture;
        ScriptedGameNode node;
        std::array<ScriptedGameNode, 2> others;
        // Two built-in endpoints of operators other than the loopback one in use.
        const QStringList otherEndpoints{QStringLiteral("http://127.0.0.2:8545"), QStringLiteral("http://127.0.0.3:8545")};
        for (int i = 0; i < 2; ++i) {
            others.at(i).payer = PaymentFixture::player().publicAddress;
            others.at(i).accountNonce = 7;
            test::answerBlocks(others.at(i));
            fixture.standIns.insert(otherEndpoints.at(i), others.at(i).url());
        }
        node.payer = PaymentFixture::player().publicAddress;
        node.accountNonce = selectedNonce;
        node.gasPrices = {eth::Uint256(selectedGwei) * gwei};
        test::answerBlocks(node);
        if (selectedRefuses) {
            // Refused here, yet on the chain through the others.
            node.error(QStringLiteral("eth_sendRawTransaction"), -32000, QStringLiteral("invalid sender"));
            node.sendTakesEffect = true;
        }
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();

        const yemaro::payment::ConfirmedPayment confirmed = test::waitFor(state->_cotizarPago(1));
        QCOMPARE(eth::toDecimal(confirmed.gasPriceWei), eth::toDecimal(eth::Uint256(signedGwei) * gwei));
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, node.paymentHash);
        QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
        QVERIFY(fixture.pendingTransactions().isEmpty());
        QCOMPARE(node.sent().size(), 1);
        QCOMPARE(eth::toDecimal(node.sent().first().nonce), QString::number(signedNonce));
        verifySent(node.sentRaw, PaymentFixture::player().publicAddress, node.price, eth::Uint256(signedGwei) * gwei,
                   std::nullopt);
        for (const ScriptedGameNode &other : others)
            QCOMPARE(other.count(QStringLiteral("eth_sendRawTransaction")), 1);
    }

    void aNodeRefusingLogsStillGivesTheHashAtOnce()
    {
        // The chain's public endpoints refuse log queries and filters: the receipt brings the
        // hash as soon as it exists, not after the wait for an event that cannot come, and
        // the refusals are not asked again.
        PaymentFixture fixture;
        fixture.timings.eventWait = 30s;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        node.error(QStringLiteral("eth_newFilter"), -32005, QStringLiteral("limit exceeded"));
        node.error(QStringLiteral("eth_getLogs"), -32005, QStringLiteral("limit exceeded"));
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        QTRY_VERIFY(node.count("eth_getTransactionCount") >= 1);   // the screen's look at the contract's record
        node.forgetRequests();
        QElapsedTimer clock;
        clock.start();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, node.paymentHash);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
        QVERIFY(node.count("eth_newFilter") <= 1);
        QVERIFY(node.count("eth_getLogs") <= 1);
        QCOMPARE(node.count("hashesDeJugador"), 1);
    }

    void aHashTheContractDoesNotListIsNotShown_data()
    {
        QTest::addColumn<bool>("byFilter");
        QTest::newRow("in the receipt") << false;
        QTest::newRow("in the receipt and by the filter") << true;
    }

    void aHashTheContractDoesNotListIsNotShown()
    {
        // A node's receipt (and log) carry a HashGenerado that the contract's index of the
        // payer's hashes does not hold: nothing is shown or kept, and the payment stays
        // pending for the next verification to settle from a trustworthy receipt.
        QFETCH(bool, byFilter);
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        node.eventByFilter = byFilter;
        node.paymentIndexed = false;
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, messages::stillInProgress);
        QVERIFY(outcome.hash.isEmpty());
        QVERIFY(state->paymentHashes().isEmpty() || state->paymentHashes().first().second.isEmpty());
        QVERIFY(fixture.storedHashes(1).isEmpty());
        QCOMPARE(fixture.pendingTransactions(), QStringList{node.sentTransaction});
        // Counted once by the screen's start-up look at the contract's record, once before the
        // send, then looked for a few times, not for the whole wait.
        QCOMPARE(node.count("totalHashesDeJugador"), 2 + yemaro::PaymentWatch::kComprobaciones);
    }

    // Only a receipt that names the payment's own transaction proves it: one that names no
    // transaction, or another, leaves the payment pending, whatever logs it carries.
    void onlyTheTransactionsOwnReceiptConfirms_data()
    {
        QTest::addColumn<std::optional<QString>>("names");   // unset: the payment's own
        QTest::addColumn<bool>("shown");
        QTest::newRow("its own") << std::optional<QString>() << true;
        QTest::newRow("no transaction") << std::optional<QString>(QString()) << false;
        QTest::newRow("another transaction") << std::optional<QString>(QStringLiteral("0x") + QString(64, u'c')) << false;
    }

    void onlyTheTransactionsOwnReceiptConfirms()
    {
        QFETCH(std::optional<QString>, names);
        QFETCH(bool, shown);
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        node.eventByFilter = false;
        node.receiptTransactionHash = names;
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        if (shown) {
            QCOMPARE(outcome.hash, node.paymentHash);
            QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
            return;
        }
        QCOMPARE(outcome.message, messages::stillInProgress);
        QVERIFY(outcome.hash.isEmpty());
        QVERIFY(fixture.storedHashes(1).isEmpty());
        QCOMPARE(fixture.pendingTransactions(), QStringList{node.sentTransaction});
    }

    // A payment that may still be on its way is settled before a new one is sent: a second
    // press of "Pagar" never pays twice.
    void anEarlierPaymentIsSettledFirst_data()
    {
        QTest::addColumn<Earlier>("earlier");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("archivedAs");   // the earlier record's reason; empty: still pending
        QTest::newRow("it went through: its hash is the result, nothing sent")
            << Earlier::Mined << QString() << 0 << QStringLiteral("confirmado por recibo");
        QTest::newRow("still in the node's pool: wait, nothing sent")
            << Earlier::InPool << messages::stillInProgress << 0 << QString();
        QTest::newRow("mined, not final yet: wait, nothing sent")
            << Earlier::MinedNotFinal << messages::stillInProgress << 0 << QString();
        QTest::newRow("no node has it and its nonce is next: the new payment takes that nonce")
            << Earlier::Nowhere << QString() << 1 << QStringLiteral("sin rastro en el nodo; su nonce pasa al pago nuevo");
    }

    void anEarlierPaymentIsSettledFirst()
    {
        QFETCH(Earlier, earlier);
        QFETCH(QString, message);
        QFETCH(int, sends);
        QFETCH(QString, archivedAs);
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        const QString earlierTx = QStringLiteral("0x") + QString(64, QLatin1Char('e'));
        fixture.storePlayer(node.url().toString());
        fixture.store.entries().insert(QStringLiteral("pendingPaymentTransactions"),
                                       QStringLiteral("[{\"nido\":1,\"transaction\":\"%1\",\"nonce\":\"0\"}]").arg(earlierTx));
        switch (earlier) {
        case Earlier::Mined:
            node.sentTransaction = earlierTx;   // on the chain, its receipt carrying the hash
            node.accountNonce = 1;
            break;
        case Earlier::InPool:
            node.result("eth_getTransactionByHash", QJsonObject{{"hash", earlierTx}, {"blockNumber", QJsonValue::Null}});
            break;
        case Earlier::MinedNotFinal:
            // The account's nonce moved past it at the head, not yet at the finalized block.
            node.respond("eth_getTransactionCount", [](const QJsonObject &request) {
                const QString block = request.value("params").toArray().at(1).toString();
                const int count = block == QLatin1String("pending") || block == QLatin1String("latest") ? 1 : 0;
                return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toQuantity(quint64(count))));
            });
            break;
        case Earlier::Nowhere:
            break;
        }
        // The payment is what is tried here: the screen's own look at the contract when it
        // opens finds no finalized block.
        node.error(QStringLiteral("eth_getBlockByNumber"), -32000, QStringLiteral("unavailable"));
        auto state = fixture.open();
        QTRY_VERIFY(node.count("eth_getBlockByNumber") >= 1);
        node.clearAnswer(QStringLiteral("eth_getBlockByNumber"));
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.hash, message.isEmpty() ? node.paymentHash : QString());
        QCOMPARE(node.count("eth_sendRawTransaction"), sends);
        if (sends > 0)
            QCOMPARE(node.sent().first().nonce, eth::Uint256(0));   // the earlier one's nonce: never both
        QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"), archivedAs),
                 archivedAs.isEmpty() ? QStringList{} : QStringList{earlierTx});
        if (archivedAs.isEmpty())
            QCOMPARE(fixture.pendingTransactions(), QStringList{earlierTx});
        if (message.isEmpty())
            QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
    }

    // Once the hash is stored the payment has succeeded, whatever the key chain then does
    // with the pending record.
    void paymentSucceedsWhenItsPendingRecordCannotBeSettled()
    {
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        fixture.keyChain.failingWrites.insert(QStringLiteral("pendingPaymentArchive"));
        fixture.keyChain.failingRemoves.insert(QStringLiteral("pendingPaymentTransactions"));
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, node.paymentHash);
        QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
        QCOMPARE(fixture.pendingTransactions(), QStringList{node.sentTransaction});
    }

    // An unreadable pending list neither blocks a payment nor is lost.
    void unreadablePendingListDoesNotBlockAPayment()
    {
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        fixture.storePlayer(node.url().toString());
        fixture.store.entries().insert(QStringLiteral("pendingPaymentTransactions"), QStringLiteral("{roto"));
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, node.paymentHash);
        QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("text"), QStringLiteral("ilegible")),
                 QStringList{QStringLiteral("{roto")});
    }

    void missingEventIsReadFromTheReceipt()
    {
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        node.eventByFilter = false;
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, node.paymentHash);
        QCOMPARE(fixture.storedHashes(1), QStringList{node.paymentHash});
    }

    // Against the devnet from here on.

    void paymentOnTheDevnet()
    {
        PaymentFixture fixture;
        RpcProxy proxy(anvil->url());
        QVERIFY(proxy.listen());
        fixture.storePlayer(proxy.url().toString());
        auto state = fixture.open();
        const QStringList before = test::waitFor(issuedHashes(client.get(), PaymentFixture::player().publicAddress));
        QTRY_VERIFY(proxy.counts.value("eth_call") >= 3);   // the prices read at start
        // The screen's look at the contract's record of the wallet ends with the nonce; the
        // start-up line's read of the wallet's rounds may still be on the wire under load.
        QTRY_VERIFY(state->startReconciliationDone());
        QTRY_VERIFY(proxy.counts.value("eth_getTransactionCount") >= 1);
        int seen = -1;
        for (int settle = 0; settle < 20; ++settle) {
            int now = 0;
            for (const int count : std::as_const(proxy.counts))
                now += count;
            if (now == seen)
                break;
            seen = now;
            QTest::qWait(250);
        }
        proxy.resetCounts();

        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        const QStringList after = test::waitFor(issuedHashes(client.get(), PaymentFixture::player().publicAddress));
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(outcome.hash, after.last());
        QCOMPARE(fixture.storedHashes(1).last(), outcome.hash);
        QCOMPARE(proxy.sentRaw.size(), 1);
        verifySent(proxy.sentRaw.first(), PaymentFixture::player().publicAddress, entryPrice, std::nullopt, std::nullopt);

        // What one payment costs, per method. Filter polls depend on timing; the rest not:
        // the price, the contract's nonce, and the payer's hashes counted before the send and
        // looked up after it; the receipt once, as the devnet mines at once.
        const QHash<QByteArray, int> counts = proxy.counts;
        QStringList table;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            table.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(it.key()), -28).arg(it.value()));
        table.sort();
        qInfo().noquote() << "requests of one payment:\n" + table.join(QLatin1Char('\n'));
        // The gas price is read for the confirmation and again before signing; the chain id
        // once per client.
        const QHash<QByteArray, int> exact{{"eth_call", 5},          {"eth_getBalance", 1},    {"eth_blockNumber", 1},
                                           {"eth_newFilter", 1},     {"eth_gasPrice", 2},      {"eth_estimateGas", 1},
                                           {"eth_chainId", 1},
                                           {"eth_getTransactionCount", 1}, {"eth_sendRawTransaction", 1},
                                           {"eth_getTransactionReceipt", 1}, {"eth_uninstallFilter", 1}};
        for (auto it = exact.cbegin(); it != exact.cend(); ++it)
            QVERIFY2(counts.value(it.key()) == it.value(), it.key().constData());
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            QVERIFY2(exact.contains(it.key()) || it.key() == "eth_getFilterChanges", it.key().constData());

        // A second tap offers the unspent hash in the manual entry, pre-filled.
        fixture.dialogs.answers = {QStringLiteral("hash")};
        test::waitFor(state->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1")));
        QCOMPARE(optionsText(fixture), QStringLiteral("🎉 Hemos detectado un Hash no usado en tu App. ¿Qué deseas hacer?"));
        QCOMPARE(shownProperties(fixture, QStringLiteral("nest/IngresarHashDialog")).value(QStringLiteral("hash")).toString(),
                 outcome.hash);

        // Once the contract has used it, the next tap drops it.
        devnet::GameTransactions game(client.get(), yemaro::game::loadContract(), {25ms, 30s});
        const devnet::GamePlayer player(eth::WalletKey::fromPrivateKeyHex(PaymentFixture::player().privateKey));
        test::waitFor(game.enter(player, eth::fromHex(outcome.hash, 32), 1, 1));
        QVERIFY(test::waitFor(spent(client.get(), outcome.hash)));
        // The nest's button takes the contract's word at the finalized block only. The devnet
        // mines a block per transaction, so the two blocks that make the entry final, which the
        // chain brings within a second, are mined here.
        test::waitFor(client->request(QStringLiteral("anvil_mine"), QJsonArray{eth::toQuantity(2)}));
        fixture.dialogs.shown.clear();
        test::waitFor(state->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1")));
        QVERIFY(fixture.storedHashes(1).isEmpty());
        QCOMPARE(optionsText(fixture), QStringLiteral("Selecciona una opción para continuar."));
    }

    void eventLostByTheNodeIsReadFromTheReceipt()
    {
        PaymentFixture fixture;
        RpcProxy proxy(anvil->url());
        QVERIFY(proxy.listen());
        // A node that keeps the filter but never reports anything on it.
        proxy.answer = [](const QByteArray &method) -> std::optional<QJsonValue> {
            if (method == "eth_getFilterChanges")
                return QJsonArray();
            return std::nullopt;
        };
        fixture.timings.eventWait = 300ms;
        fixture.storePlayer(proxy.url().toString());
        auto state = fixture.open();
        const PaymentOutcome outcome = pay(*state, 1);
        QCOMPARE(outcome.message, QString());
        const QStringList issued = test::waitFor(issuedHashes(client.get(), PaymentFixture::player().publicAddress));
        QCOMPARE(outcome.hash, issued.last());
        QCOMPARE(fixture.storedHashes(1).last(), outcome.hash);
        QCOMPARE(proxy.counts.value("eth_getLogs"), 0);
    }

    void paymentLeftBehindIsRecoveredByTheNextVerification()
    {
        PaymentFixture fixture;
        RpcProxy proxy(anvil->url());
        QVERIFY(proxy.listen());
        proxy.answer = [](const QByteArray &method) -> std::optional<QJsonValue> {
            if (method == "eth_getFilterChanges")
                return QJsonArray();
            return std::nullopt;
        };
        fixture.timings.eventWait = 30s;
        const yemaro::wallet::WalletRecord wallet = freshWallet();
        test::waitFor(fund(client.get(), wallet.publicAddress, eth::Uint256(1'000'000'000'000'000'000ull)));
        fixture.storePlayer(proxy.url().toString(), wallet);
        bool sent = false;
        proxy.onRequest = [&](const QByteArray &method) { sent = sent || method == "eth_sendRawTransaction"; };
        {
            auto state = fixture.open();
            const auto confirmed = test::waitFor(state->_cotizarPago(1));
            state->_pagarEntrada(1, confirmed);
            QTRY_VERIFY(sent);
            QTRY_COMPARE(proxy.counts.value("eth_getFilterChanges") > 0, true);
            QCOMPARE(fixture.pendingTransactions().size(), 1);
        }   // the player closes the window while the payment waits for its event
        QVERIFY(fixture.storedHashes(1).isEmpty());

        auto again = fixture.open();
        test::waitFor(again->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1")));
        const QStringList issued = test::waitFor(issuedHashes(client.get(), wallet.publicAddress));
        QCOMPARE(issued.size(), 1);
        QCOMPARE(fixture.storedHashes(1), issued);
        QVERIFY(fixture.pendingTransactions().isEmpty());
        // Settled by its receipt at the button, or already by the contract's index when the
        // screen opened, whichever came first; once.
        QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"),
                                  QStringLiteral("confirmado por recibo"))
                         .size()
                     + fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"),
                                        QStringLiteral("conciliado con el contrato"))
                           .size(),
                 1);
        QCOMPARE(optionsText(fixture), QStringLiteral("🎉 Hemos detectado un Hash no usado en tu App. ¿Qué deseas hacer?"));
    }
};

QTEST_MAIN(TestPayment)
#include "tst_payment.moc"
