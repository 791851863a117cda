// Entering baskets on the devnet contract with a payment hash paid through the Ethereum
// layer: the incubator opens with the number the contract assigned, each refusal of the
// contract lands in its own dialog, a player already in the basket sends nothing, and a
// wallet short of gas is told how much it needs.

#include "BasketFixture.h"
#include "SignedTransaction.h"

#include "AnvilNode.h"
#include "Deployer.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"
#include "baskets/BasketEntry.h"
#include "baskets/EntryRules.h"
#include "chain/NetworkFee.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"

using devnet::GamePlayer;
using yemaro::CanastasScreenState;

namespace {

// A wallet made as the nest screen makes it, funded on the devnet.
struct Wallet
{
    // Declared before player on purpose: members are initialised in declaration order, and player
    // takes its key from record.privateKey. The two stay independent afterwards, so a test may
    // alter the record without changing the key that signs for player.
    yemaro::wallet::WalletRecord record = yemaro::wallet::createWallet();
    GamePlayer player{eth::WalletKey::fromPrivateKeyHex(record.privateKey)};
};

} // namespace

// All test functions run against one node and one deployed contract, so entries made by one remain
// for the next. They keep apart by using a fresh wallet each and different baskets: 3 for the
// entry, 8 and 4 for the refusals, 5 for the repeated player, 6 for the gas shortage. A new test
// that enters basket 3 of nest 1 could upset the player count checked there.
class TestCanastasChain : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnvilNode> anvil;
    std::unique_ptr<eth::ChainClient> client;
    std::unique_ptr<devnet::GameTransactions> game;

    // Makes a new wallet on each call and waits until the 10 BNB are credited, so the caller can
    // pay at once. The client must already exist, which initTestCase sees to.
    Wallet fundedWallet()
    {
        Wallet wallet;
        test::waitFor(devnet::FundingWatcher::addBalance(client.get(), wallet.record.publicAddress,
                                                         devnet::FundingWatcher::bnbToWei(10)));
        return wallet;
    }
    // Waits for the payment and returns its hash as hex text, the form the screen's parameters
    // take; calls to the contract turn it back with eth::fromHex.
    QString pay(const GamePlayer &player, int nido) { return eth::toHex(test::waitFor(game->pay(player, nido))); }
    // Transaction count of the address as of the latest block. The tests read it before and after
    // an attempt: an equal count means no transaction of that wallet was mined in between.
    quint64 nonce(const QString &address)
    {
        return quint64(test::waitFor(client->getTransactionCount(address, QStringLiteral("latest"))));
    }

private Q_SLOTS:
    // Each step needs the one before: the client takes its URL from the running node, the deployer
    // works through the client, and game needs the deployed address. A failed check here keeps Qt
    // Test from running the test functions.
    void initTestCase()
    {
        anvil = std::make_unique<AnvilNode>();
        QVERIFY2(anvil->start(), qPrintable(anvil->errorString()));
        client = std::make_unique<eth::ChainClient>(anvil->url());
        const devnet::GameTransactions::Timing timing{5ms, 20s};
        devnet::Deployer deployer(client.get(), timing);
        const auto deployed = test::waitFor(deployer.deploy(false));
        // The address compiled into the build must be the one just deployed, since the tests drive
        // the screen and then look for the results in this contract.
        QCOMPARE(deployed.game, yemaro::build::text(yemaro::build::gameContractAddress));
        game = std::make_unique<devnet::GameTransactions>(
            client.get(), eth::ContractHandle(deployed.game, yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))),
            timing);
    }

    // Released in the reverse order of creation, because game was given a raw pointer to the
    // client and the client talks to the node.
    void cleanupTestCase()
    {
        game.reset();
        client.reset();
        anvil.reset();
    }

    void entryOpensTheIncubator()
    {
        const Wallet wallet = fundedWallet();
        const QString hash = pay(wallet.player, 1);
        BasketFixture fixture;
        fixture.storeKey(wallet.record);
        auto state = fixture.open(BasketFixture::parametros(anvil->url().toString(), wallet.record, 1, hash));
        // The balance arrives asynchronously, hence the retrying comparison. Of the 10 BNB funded,
        // the payment for nest 1 and its gas take less than one, so the text begins with "Balance:
        // 9.", which is exactly 11 characters.
        QTRY_COMPARE(state->balanceText().left(11), QStringLiteral("Balance: 9."));

        fixture.dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(3));
        QVERIFY2(fixture.messages().isEmpty(), qPrintable(fixture.messages().value(0).title));
        QCOMPARE(fixture.navigation.top(), QStringLiteral("Incubadora"));
        const QVariantMap params = fixture.navigation.stack.last().params;
        const QString address = wallet.record.publicAddress;
        // Asked of the contract directly, not taken from the screen. It must be above zero because
        // a missing parameter also converts to 0, and the comparison would then pass on two absent
        // values.
        const quint64 numero = test::waitFor(game->numberOf(address, 1, 3));
        QVERIFY(numero > 0);
        QCOMPARE(params.value("numeroDeJugador").toULongLong(), numero);
        QCOMPARE(params.value("canasta").toInt(), 3);
        QCOMPARE(params.value("nido").toInt(), 1);
        QCOMPARE(params.value("publicAddress").toString(), address);
        QCOMPARE(params.value("contractAddress").toString(), game->game().address());
        QCOMPARE(params.value("rpcUrl").toString(), anvil->url().toString());
        QCOMPARE(params.value("contractAbi").toString(), state->contractAbi());
        QCOMPARE(test::waitFor(game->playerCount(1, 3)), 1u);
        QCOMPARE(fixture.dialogs.openProgress, 0);
        // The entry's block: where the contract logged this player's entry.
        eth::LogFilter filter = eth::LogFilter::forEvent(game->game().address(), game->game().event(u"EntradaRegistrada").topic());
        // Searches from the first block, so the entry is found wherever it was mined; the loop
        // then picks this player's log out of any others.
        filter.fromBlock = 0;
        std::optional<quint64> logged;
        QString entryHash;
        for (const eth::EventLog &log : test::waitFor(client->getLogs(filter))) {
            // Topic 2 holds the basket and topic 3 the player. A topic is a 32-byte word with the
            // 20-byte address at its right end, so the "0x" is cut from the address and only the
            // ending compared. The comparison is case-sensitive: both sides must write their hex
            // digits alike.
            if (log.topicHex(3).endsWith(address.mid(2)) && log.topicHex(2) == eth::toHex(eth::toWord(3))) {
                logged = log.blockNumber;
                entryHash = log.transactionHash;
            }
        }
        // The optional tells "no such log" apart from a block number of zero.
        QVERIFY(logged);
        QCOMPARE(params.value("bloqueEntrada").toULongLong(), *logged);
        // The round the player entered, as the contract keeps it.
        const QList<eth::AbiValue> ronda = test::waitFor(client->callFunction(
            game->game(), QStringLiteral("rondaActual"), QList<eth::AbiValue>{eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3)}));
        // Checked above zero for the same reason as the player number: an absent parameter would
        // read as 0.
        QVERIFY(ronda.first().toUInt64() > 0);
        QCOMPARE(params.value("ronda").toULongLong(), ronda.first().toUInt64());

        // What was signed: the entry to the game, nothing attached, for the build's chain,
        // with a price and a limit within the ceilings.
        const QJsonValue raw = test::waitFor(client->request(QStringLiteral("eth_getRawTransactionByHash"), QJsonArray{entryHash}));
        const SignedTransaction tx = SignedTransaction::decode(raw.toString());
        QCOMPARE(tx.from, address);
        QCOMPARE(tx.to, game->game().address());
        QVERIFY(tx.value == 0);
        QCOMPARE(tx.chainId, quint64(yemaro::build::chainId));
        QVERIFY(tx.gasLimit <= yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::EntrarCanasta));
        QVERIFY(tx.gasPrice > 0 && tx.gasPrice <= yemaro::fees::gasPriceCeiling());
        // Argument 2, counting from zero, is the payment hash; the order is user id, signature,
        // hash, nest, basket, as in the call encoded in shortOfGas.
        QCOMPARE(game->game().function(u"entrarCanasta").decodeCall(tx.data).at(2).toBytes(), eth::fromHex(hash));

        // Back on the list, the same basket leads to this entry's draw again.
        fixture.navigation.pop();
        // Cleared so that messages() holds only what the second attempt shows.
        fixture.dialogs.shown.clear();
        // This dialog is answered with the label of its extra button instead of true.
        fixture.dialogs.answers = {QStringLiteral("Ver sorteo")};
        test::waitFor(state->_entrarCanasta(3));
        const auto messages = fixture.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, QStringLiteral("Información"));
        QCOMPARE(messages.first().properties.value("accionExtra").toString(), QStringLiteral("Ver sorteo"));
        QCOMPARE(fixture.navigation.top(), QStringLiteral("Incubadora"));
        // The whole map must be equal, block, round and player number included, so a second entry
        // or a partly filled set of parameters would fail here.
        QCOMPARE(fixture.navigation.stack.last().params, params);
    }

    // The kind column selects the setup in refusals(), where any unknown kind falls into the bad
    // signature branch; a new row therefore needs its own branch there.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("spent hash") << "spent" << "Hash ya utilizado"
                                    << "⚠️ Este Hash ya fue utilizado.\n\nRegresa al Nido para obtener un Hash disponible y realiza una nueva entrada.";
        QTest::newRow("other nest's hash") << "otherNest" << "Hash incorrecto"
                                           << "⚠️ Este Hash no corresponde a este Nido.\n\nRegresa al Nido y utiliza el Hash correspondiente.";
        QTest::newRow("other wallet's hash") << "otherWallet" << "Hash no válido" << "⚠️ Este Hash no pertenece a esta billetera.";
        QTest::newRow("bad signature") << "badSignature" << "Firma no válida"
                                       << "⚠️ La firma de tu billetera no pudo ser validada por el contrato.";
    }

    // Each row spoils one thing and leaves the rest valid, so the dialog shown can be traced to
    // that single cause.
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Wallet wallet = fundedWallet();
        QString hash;
        if (kind == QLatin1String("spent")) {
            hash = pay(wallet.player, 1);
            // Spent in basket 8 while the screen later tries basket 4. With the same basket the
            // player would already be in it, which is answered by a different dialog.
            test::waitFor(game->enter(wallet.player, eth::fromHex(hash), 1, 8));
        } else if (kind == QLatin1String("otherNest")) {
            // Paid for nest 2, while the screen below is opened for nest 1.
            hash = pay(wallet.player, 2);
        } else if (kind == QLatin1String("otherWallet")) {
            // A second funded wallet pays, and the first one then tries to enter with that hash.
            hash = pay(fundedWallet().player, 1);
        } else {
            hash = pay(wallet.player, 1);
            // A real signature, but of another identifier.
            wallet.record.userIdSignature = yemaro::wallet::signUserId(QStringLiteral("000000000000zzzzzzzz"), wallet.record.privateKey);
        }
        BasketFixture fixture;
        fixture.storeKey(wallet.record);
        auto state = fixture.open(BasketFixture::parametros(anvil->url().toString(), wallet.record, 1, hash));
        // Read after the setup, whose own payment and entry may already have raised the count.
        const quint64 before = nonce(wallet.record.publicAddress);
        // The confirmation is accepted in advance, so the attempt is not stopped by the user's
        // answer.
        fixture.dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(4));
        const auto messages = fixture.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, title);
        QCOMPARE(messages.first().text, text);
        QCOMPARE(messages.first().properties.value("color").toString(), QStringLiteral("blue"));
        // Refused at the estimate: nothing was sent, the gas is not spent.
        QCOMPARE(nonce(wallet.record.publicAddress), before);
        QCOMPARE(fixture.navigation.top(), QStringLiteral("CanastasScreen"));
        QCOMPARE(fixture.shownOf(QStringLiteral("progress")).size(), 1);   // the status dialog only
    }

    void playerAlreadyInTheBasket()
    {
        const Wallet wallet = fundedWallet();
        // Entered by another run (or another copy of the app) with an earlier hash.
        test::waitFor(game->enter(wallet.player, test::waitFor(game->pay(wallet.player, 1)), 1, 5));
        // A second, unspent hash for the right nest, so the player's presence in basket 5 is the
        // only obstacle.
        const QString hash = pay(wallet.player, 1);
        BasketFixture fixture;
        fixture.storeKey(wallet.record);
        auto state = fixture.open(BasketFixture::parametros(anvil->url().toString(), wallet.record, 1, hash));
        const quint64 before = nonce(wallet.record.publicAddress);
        // An acceptance is ready although no confirmation is expected: if the screen did ask, it
        // would go ahead and the checks below would notice.
        fixture.dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(5));

        const auto messages = fixture.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, QStringLiteral("Información"));
        QCOMPARE(messages.first().text, QStringLiteral("Como estás participando o participaste en un sorteo anterior en esta canasta, no puedes entrar de primero; espera a que entre alguien primero o entra en otra canasta."));
        // Not this screen's entry: no way to its draw is offered.
        QVERIFY(!messages.first().properties.contains("accionExtra"));
        QVERIFY(fixture.shownOf(QStringLiteral("confirm")).isEmpty());
        // Stays 0 even though the contract already has this wallet in basket 5.
        QCOMPARE(state->participantes(5), 0);   // the count is not read
        QCOMPARE(nonce(wallet.record.publicAddress), before);
        QCOMPARE(fixture.navigation.top(), QStringLiteral("CanastasScreen"));
    }

    void shortOfGas()
    {
        const Wallet wallet = fundedWallet();
        const QString hash = pay(wallet.player, 2);
        const eth::Uint256 left = eth::Uint256(100'000'000'000'000ull);   // 0.0001 BNB
        // Lowered only after the payment, which needs the funds. The case relies on the entry
        // costing more than what is left: 0.0001 BNB is 10^14 wei, so at a price of 1 gwei the
        // limit would have to exceed 100,000 gas.
        test::waitFor(client->request(QStringLiteral("anvil_setBalance"),
                                      QJsonArray{wallet.record.publicAddress, eth::toQuantity(left)}));
        BasketFixture fixture;
        fixture.storeKey(wallet.record);
        auto state = fixture.open(BasketFixture::parametros(anvil->url().toString(), wallet.record, 2, hash));
        const quint64 before = nonce(wallet.record.publicAddress);

        // What the screen will work out, asked of the same node first.
        eth::CallRequest estimate;
        // The sender matters to the estimate, because the contract refuses a hash that belongs to
        // another wallet.
        estimate.from = wallet.record.publicAddress;
        estimate.to = game->game().address();
        estimate.data = game->game().encodeCall(
            u"entrarCanasta", {eth::AbiValue::fromString(wallet.record.userId), eth::AbiValue::fromBytes(eth::fromHex(wallet.record.userIdSignature)),
                               eth::AbiValue::fromFixedBytes(eth::fromHex(hash)), eth::AbiValue::fromUint(2), eth::AbiValue::fromUint(6)});
        // Goes through the same fee rules as the screen, so that both reach the same limit from
        // the same estimate.
        const eth::Uint256 limit = yemaro::fees::gasLimitFor(test::waitFor(client->estimateGas(estimate)),
                                                             yemaro::fees::TransactionKind::EntrarCanasta);
        const eth::Uint256 price = test::waitFor(client->gasPrice());
        // Limit times price is in wei, shown in BNB with five decimals: 300,000 gas at 3 gwei is 9
        // × 10^14 wei, or "0.00090".
        const QString needed = QString::number(eth::weiToBnb(limit * price), 'f', 5);

        fixture.dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(6));
        const auto messages = fixture.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, QStringLiteral("Saldo de gas insuficiente"));
        // Only the beginning with the amount is compared; the rest of the message may change
        // without failing the test.
        QVERIFY2(messages.first().text.startsWith(QStringLiteral("⛽ Necesitas al menos %1 BNB disponibles").arg(needed)),
                 qPrintable(messages.first().text));
        QCOMPARE(nonce(wallet.record.publicAddress), before);
        QVERIFY(fixture.shownOf(QStringLiteral("progress")).size() == 1);
    }
};

QTEST_MAIN(TestCanastasChain)
#include "tst_canastas_chain.moc"
