// Withdrawing credited payouts against the devnet: the amount a player is owed goes to the
// player's own address and the contract's record of it goes to zero; a node that asks too
// much, serves another chain or is refused by the player gets nothing signed; a withdrawal
// whose receipt never comes, or comes without the contract's word, is told as sent, not as
// failed; the amount told is the one the receipt says was sent.

#include "AnvilNode.h"
#include "Deployer.h"
#include "FundingWatcher.h"
#include "NestFixture.h"
#include "OperationWait.h"
#include "PlayerCredit.h"
#include "QuorumNodes.h"
#include "RpcProxy.h"
#include "ScriptedDialogs.h"
#include "SignedTransaction.h"
#include "TaskWait.h"

#include "chain/ExpectedChain.h"
#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "eth/ChainClient.h"
#include "shell/DisplayFormat.h"
#include "store/MemorySecureStore.h"
#include "wallet/NestWallet.h"
#include "wallet/Withdrawal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTest>

using namespace std::chrono_literals;
using yemaro::Withdrawal;

namespace {

const eth::Uint256 gwei = 1'000'000'000;
const eth::Uint256 credit = eth::Uint256(50'000'000'000'000'000ull);   // 0.05 BNB

// Runs a fee check and gives back the text it refuses with, so a row expects the very message the
// fee rules produce instead of a copy of it. A check that passes yields "not refused", which no
// dialog would show, so a row built on a wrong number fails visibly.
QString feeRefusal(const std::function<void()> &check)
{
    try {
        check();
    } catch (const yemaro::fees::FeeRefused &refused) {
        return QString::fromUtf8(refused.what());
    }
    return QStringLiteral("not refused");
}

// Asks the contract itself for the wei it owes an address. The tests pass the client that talks to
// anvil directly, so the answers a proxy falsifies do not reach this reading. The address is taken
// by value because a coroutine keeps its own copy across suspension, where a reference could
// dangle; the client is a bare pointer and must outlive the task.
QCoro::Task<eth::Uint256> credited(eth::ChainClient *client, QString address)
{
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromAddress(address));
    const auto outputs = co_await client->callFunction(yemaro::game::loadContract(), QStringLiteral("saldoPendiente"), arguments);
    co_return outputs.value(0).toUint();
}

// One player's wallet, loaded as the screens load it, and a withdrawal through a proxy.
struct WithdrawalRun
{
    platform::MemorySecureStore store;
    yemaro::testing::ScriptedDialogs dialogs;
    yemaro::NestWallet wallet{&store};
    RpcProxy proxy;
    eth::ChainClient client;
    // The proxy's node alone: its word bounds the signature and takes the send.
    std::unique_ptr<yemaro::ReadQuorum> quorum;
    // Declared last, so it is built after everything it is given pointers to and destroyed before
    // them.
    Withdrawal withdrawal;

    // The initialisers run in the order of the members, and they need it: the proxy must be
    // listening before its URL is read, and the quorum is built on the client's URL. A proxy that
    // cannot listen leaves the client with an empty URL.
    WithdrawalRun(const QUrl &node, const yemaro::wallet::WalletRecord &record)
        : proxy(node),
          client(proxy.listen() ? proxy.url() : QUrl()),
          quorum(test::oneNodeQuorum(client.url())),
          withdrawal([this] { return &client; }, quorum.get(), &wallet, &dialogs, {20ms, 500ms})
    {
        // The record has to be in the store before the load, since the wallet reads from that
        // store.
        test::storeWallet(store, record);
        test::waitFor(wallet.load());
    }

    // Searches from the newest dialog back and skips the other kinds: after a confirmation and
    // then a message it gives the message, and after a confirmation alone an empty string, which
    // is what the row of the declining player expects.
    QString lastMessage() const
    {
        for (auto it = dialogs.shown.crbegin(); it != dialogs.shown.crend(); ++it) {
            if (it->kind == QLatin1String("message"))
                return it->text;
        }
        return {};
    }
};

} // namespace

// All the tests share one chain, and Qt Test runs them in the order they are declared, so what one
// withdraws is gone for the next. Each test whose withdrawal goes through therefore credits the
// player again first. The transactions under test go through a proxy of their own run, while the
// checks of the chain use the shared client.
class TestWithdrawal : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnvilNode> anvil;
    std::unique_ptr<eth::ChainClient> client;
    const yemaro::wallet::WalletRecord player = test::knownWallet();

private Q_SLOTS:
    void initTestCase()
    {
        anvil = std::make_unique<AnvilNode>();
        QVERIFY2(anvil->start(), qPrintable(anvil->errorString()));
        client = std::make_unique<eth::ChainClient>(anvil->url());
        devnet::Deployer deployer(client.get(), {50ms, 30s});
        const auto deployed = test::waitFor(deployer.deploy(false));
        // The program calls the game at its configured address, so a deployment that landed
        // elsewhere would make the later tests meaningless.
        QCOMPARE(deployed.game, yemaro::game::contractAddress());
        // The player pays the gas from their own balance, before the credit arrives, so the
        // account needs BNB to begin with.
        test::waitFor(devnet::FundingWatcher::addBalance(client.get(), player.publicAddress, devnet::FundingWatcher::bnbToWei(1)));
        const eth::Uint256 owed =
            test::waitFor(devnet::PlayerCredit::credit(client.get(), deployed.game, player.publicAddress, credit));
        // Amounts are compared as decimal text, so a failure prints both numbers.
        QCOMPARE(eth::toDecimal(owed), eth::toDecimal(credit));
    }

    void cleanupTestCase()
    {
        client.reset();
        anvil.reset();
    }

    // Each row spoils one thing: the node's answer to one method, the player's consent, or the
    // credit. The rest stays in order, so the refusal can only come from what the row changed.
    void nothingIsSignedWhenRefused_data()
    {
        QTest::addColumn<QByteArray>("method");      // the node's lie, if any
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("playerConfirms");
        QTest::addColumn<bool>("owesNothing");       // a wallet the contract owes nothing
        QTest::addColumn<QString>("message");        // empty: no message at all
        // One gwei over the ceiling, and the expected text is made from that same price.
        const eth::Uint256 greedy = yemaro::fees::gasPriceCeiling() + gwei;
        QTest::newRow("gas price above the ceiling")
            << QByteArray("eth_gasPrice") << eth::toQuantity(greedy) << true << false
            << feeRefusal([&] { yemaro::fees::checkGasPrice(greedy); });
        // The node's estimate is exactly the ceiling, yet it is refused, because the limit that
        // gets checked is the estimate plus a tenth: an estimate of 100,000 would be checked as
        // 110,000. The expected message is built from that raised figure.
        const eth::Uint256 ceiling = yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::Retirar);
        QTest::newRow("gas estimate above the ceiling")
            << QByteArray("eth_estimateGas") << eth::toQuantity(ceiling) << true << false
            << feeRefusal([&] { yemaro::fees::checkGasLimit(ceiling * 11 / 10, yemaro::fees::TransactionKind::Retirar); });
        // 0x61 is 6 * 16 + 1 = 97, the chain the message has to name.
        QTest::newRow("node on another chain") << QByteArray("eth_chainId") << QStringLiteral("0x61") << true << false
                                               << yemaro::chains::wrongChainMessage(97);
        QTest::newRow("the player declines") << QByteArray() << QString() << false << false << QString();
        // The player would confirm here, so a withdrawal that went on despite the empty credit
        // would be signed and caught by the counts below.
        QTest::newRow("nothing credited") << QByteArray() << QString() << true << true
                                          << QStringLiteral("No tienes saldo pendiente por retirar.");
    }

    void nothingIsSignedWhenRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, answer);
        QFETCH(bool, playerConfirms);
        QFETCH(bool, owesNothing);
        QFETCH(QString, message);
        const yemaro::wallet::WalletRecord wallet =
            owesNothing ? test::knownWallet(QStringLiteral("legal winner thank year wave sausage worth useful legal winner "
                                                           "thank yellow"))
                        : player;
        WithdrawalRun run(anvil->url(), wallet);
        // A returned value replaces the node's answer, and nullopt lets the call through to anvil.
        // The captured row values are declared before the run and so outlive the proxy that holds
        // this function.
        run.proxy.answer = [&](const QByteArray &asked) -> std::optional<QJsonValue> {
            if (!method.isEmpty() && asked == method)
                return QJsonValue(answer);
            return std::nullopt;
        };
        run.dialogs.answers = {playerConfirms};
        // Read before and after through the direct client, to show that the contract's record did
        // not move either.
        const eth::Uint256 before = test::waitFor(credited(client.get(), wallet.publicAddress));

        test::waitFor(run.withdrawal.retirar());
        QCOMPARE(run.proxy.sentRaw.size(), 0);
        QCOMPARE(run.proxy.counts.value("eth_sendRawTransaction"), 0);
        QCOMPARE(run.lastMessage(), message);
        // A refusal must also close whatever progress it opened and clear the busy state, or the
        // screen would stay blocked.
        QCOMPARE(run.dialogs.openProgress, 0);
        QVERIFY(!run.withdrawal.retirando());
        QCOMPARE(eth::toDecimal(test::waitFor(credited(client.get(), wallet.publicAddress))), eth::toDecimal(before));
    }

    void aWithdrawalWhoseReceiptNeverComesSaysSo_data()
    {
        QTest::addColumn<QJsonValue>("receipt");
        // JSON null is how a node answers for a transaction it has no receipt for.
        QTest::newRow("no receipt") << QJsonValue(QJsonValue::Null);
        // A lagging backend that knows the transaction but has not mined it: no success yet.
        QTest::newRow("a receipt without a block")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("0x1")},
                                      {QStringLiteral("blockNumber"), QJsonValue(QJsonValue::Null)},
                                      {QStringLiteral("gasUsed"), QStringLiteral("0x5208")},
                                      {QStringLiteral("logs"), QJsonArray()}});
        // Mined and successful, but the contract says nothing of sending this player's credit.
        QTest::newRow("a mined receipt without Retirado")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("0x1")},
                                      {QStringLiteral("blockNumber"), QStringLiteral("0x1")},
                                      {QStringLiteral("gasUsed"), QStringLiteral("0x5208")},
                                      {QStringLiteral("logs"), QJsonArray()}});
    }

    void aWithdrawalWhoseReceiptNeverComesSaysSo()
    {
        QFETCH(QJsonValue, receipt);
        // Each row's withdrawal reaches the chain (only its receipt is hidden): owed again.
        test::waitFor(devnet::PlayerCredit::credit(client.get(), yemaro::game::contractAddress(), player.publicAddress, credit));
        WithdrawalRun run(anvil->url(), player);
        // Only the receipt is replaced. The send itself passes through, so the transaction really
        // reaches the chain while the application cannot see its outcome.
        run.proxy.answer = [receipt](const QByteArray &method) -> std::optional<QJsonValue> {
            if (method == "eth_getTransactionReceipt")
                return receipt;
            return std::nullopt;
        };
        run.dialogs.answers = {true};
        test::waitFor(run.withdrawal.retirar());
        // Exactly one send: a missing confirmation must not lead to a second transaction.
        QCOMPARE(run.proxy.sentRaw.size(), 1);
        QCOMPARE(run.lastMessage(), QStringLiteral("El retiro fue enviado, pero todavía no pudo confirmarse en la aplicación. "
                                                   "Revisa tu saldo en unos momentos antes de intentarlo de nuevo."));
        QCOMPARE(run.dialogs.openProgress, 0);
        QVERIFY(!run.withdrawal.retirando());
    }

    void theMessageNamesTheAmountOfTheReceipt()
    {
        // A node answers the credit read before sending wrong; the chain sends the real one.
        test::waitFor(devnet::PlayerCredit::credit(client.get(), yemaro::game::contractAddress(), player.publicAddress, credit));
        WithdrawalRun run(anvil->url(), player);
        // 0.1 BNB, twice what is owed, so the two possible sources of the message's amount can be
        // told apart.
        const eth::Uint256 misread = credit + credit;
        run.proxy.answer = [misread](const QByteArray &method) -> std::optional<QJsonValue> {
            // Every contract read gets the wrong amount as one 32-byte ABI word: the "0x" is cut
            // from the quantity and the digits are padded on the left to 64. For 0.1 BNB that is
            // 49 zeros and then 16345785d8a0000.
            if (method == "eth_call")
                return QJsonValue(QStringLiteral("0x%1").arg(eth::toQuantity(misread).mid(2), 64, QLatin1Char('0')));
            return std::nullopt;
        };
        run.dialogs.answers = {true};

        test::waitFor(run.withdrawal.retirar());
        QCOMPARE(run.proxy.sentRaw.size(), 1);
        QCOMPARE(run.lastMessage(), QStringLiteral("Se enviaron 0.05 BNB a tu dirección %1.").arg(yemaro::shortText(player.publicAddress)));
        // Read past the proxy, which would still answer 0.1 BNB.
        QCOMPARE(eth::toDecimal(test::waitFor(credited(client.get(), player.publicAddress))), QStringLiteral("0"));
    }

    void theCreditedAmountGoesToThePlayer()
    {
        // Owed again, after the withdrawal above went through.
        test::waitFor(devnet::PlayerCredit::credit(client.get(), yemaro::game::contractAddress(), player.publicAddress, credit));
        WithdrawalRun run(anvil->url(), player);
        test::waitFor(run.withdrawal.consultarSaldo());
        QCOMPARE(run.withdrawal.saldoPendiente(), QStringLiteral("0.05"));
        QVERIFY(run.withdrawal.haySaldo());
        // Taken after the crediting and just before the withdrawal, so the only change left to
        // explain is the credit less the fee.
        const eth::Uint256 before = test::waitFor(client->getBalance(player.publicAddress));
        run.dialogs.answers = {true};

        test::waitFor(run.withdrawal.retirar());
        QCOMPARE(run.lastMessage(), QStringLiteral("Se enviaron 0.05 BNB a tu dirección %1.").arg(yemaro::shortText(player.publicAddress)));
        // The confirmation stated the amount and the most the fee could cost.
        const auto &asked = run.dialogs.shown.first();
        QCOMPARE(asked.kind, QStringLiteral("confirm"));
        QVERIFY2(asked.text.contains(QStringLiteral("0.05 BNB")), qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("Comisión de red (máx.): ")), qPrintable(asked.text));

        // Sent to the game, asking for the player's own address, for this chain.
        QCOMPARE(run.proxy.sentRaw.size(), 1);
        // Decodes the bytes that were actually sent, so the checks below are on what was signed,
        // not on what the application says it signed.
        const SignedTransaction tx = SignedTransaction::decode(eth::toHex(run.proxy.sentRaw.first()));
        const eth::ContractHandle game = yemaro::game::loadContract();
        QCOMPARE(tx.to, yemaro::game::contractAddress());
        QCOMPARE(tx.from, player.publicAddress.toLower());
        QCOMPARE(tx.chainId, yemaro::chains::signingChainId());
        // The call carries no BNB of its own; the amount comes out of the contract.
        QCOMPARE(eth::toDecimal(tx.value), QStringLiteral("0"));
        QList<eth::AbiValue> own;
        own.append(eth::AbiValue::fromAddress(player.publicAddress));
        // Comparing the whole call data fixes both the function and its one argument, the address
        // that gets paid.
        QCOMPARE(tx.data, game.encodeCall(u"retirar", own));
        QVERIFY(tx.gasLimit <= yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::Retirar));

        // The chain: the amount moved to the player, less the fee, and nothing is owed.
        const auto receipt = test::waitFor(client->getTransactionReceipt(eth::toHex(eth::keccak256(run.proxy.sentRaw.first()))));
        QVERIFY(receipt && receipt->status == 1);
        // The price really charged is used where the receipt gives it, otherwise the price signed
        // in the transaction.
        const eth::Uint256 fee = receipt->gasUsed * receipt->effectiveGasPrice.value_or(tx.gasPrice);
        const eth::Uint256 after = test::waitFor(client->getBalance(player.publicAddress));
        // With 1 BNB before and a fee of 50,000 gas at 1 gwei (0.00005 BNB), the balance after
        // would have to be 1.04995 BNB, exact to the wei.
        QCOMPARE(eth::toDecimal(after), eth::toDecimal(before + credit - fee));
        QCOMPARE(eth::toDecimal(test::waitFor(credited(client.get(), player.publicAddress))), QStringLiteral("0"));
        // No new consultarSaldo() is made here: the withdrawal must have brought its own figure up
        // to date.
        QCOMPARE(run.withdrawal.saldoPendiente(), QStringLiteral("0"));
        QVERIFY(!run.withdrawal.haySaldo());
    }
};

// Runs on a QCoreApplication, which gives the coroutines an event loop without needing a display;
// the dialogs are scripted.
QTEST_GUILESS_MAIN(TestWithdrawal)
#include "tst_withdrawal.moc"
