// The game contract's rules as a client meets them: through platform/eth, with signed
// transactions, against a fresh anvil that mines each transaction at once. The contracts
// are deployed by the devnet runner's own Deployer, so they sit at the fixed addresses.

#include "Artifacts.h"
#include "Deployer.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"
#include "PlayerCredit.h"

#include "eth/AbiCodec.h"
#include "eth/AbiType.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include "BuildSettings.h"

#include "AnvilNode.h"
#include "TaskWait.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace std::chrono_literals;
using devnet::GamePlayer;
using eth::AbiValue;
using eth::Uint256;

namespace {

// The tests take fixed slices and single places from this pool, up to index 199. A round needs ten
// different players whose credit and nonces are known, so a new test should take a free range, and
// a smaller pool would break the tests at the high end.
constexpr int kPlayers = 200;
const Uint256 kFinney = Uint256(1'000'000'000'000'000ull); // 0.001 BNB

// Eight 32-bit values fill the 32 bytes, which is why they may start uninitialised. The result
// spans the full range of a uint256, as a coordinator's word does.
Uint256 randomWord()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return eth::fromBigEndian(bytes);
}

// The values of every log of one event in a receipt, in log order.
QList<QList<AbiValue>> eventsOf(const eth::ContractHandle& contract, const QString& event,
                                const eth::TransactionReceipt& receipt)
{
    // Both the address and the first topic must match: a draw's receipt also carries the
    // coordinator's logs, and another contract could emit an event of the same signature. value(0)
    // keeps a log without topics from failing. The inner lists hold the event's arguments, and the
    // tests index them by position.
    QList<QList<AbiValue>> found;
    const QByteArray topic = contract.event(event).topic();
    for (const eth::EventLog& log : receipt.logs) {
        if (log.address == contract.address() && log.topics.value(0) == topic)
            found << contract.decodeLog(event, log);
    }
    return found;
}

// What the sender paid for gas, in wei. Balance checks add it back for the account that sent the
// transaction; an account that merely receives needs no correction. A receipt without an effective
// price counts as zero.
Uint256 gasCost(const eth::TransactionReceipt& receipt)
{
    return receipt.gasUsed * receipt.effectiveGasPrice.value_or(0);
}

// estadoRonda's fourth-from-last output: the round's state.
enum class Estado : quint64 { Abierta = 0, EsperandoSorteo = 1, Pagada = 2, Anulada = 3 };
// SorteoAnulado's reason.
enum class Motivo : quint64 { Ninguno = 0, GanadorRechazaPago = 1, SinCompletarATiempo = 2, SorteoNoLlego = 3 };

// The two periods after which anularRonda accepts a round, depending on its state: seven days for
// a basket that did not fill, one day for a full one whose draw has not come. The stuck-round test
// stops just short of them and then passes them.
constexpr qint64 kSevenDays = 7 * 24 * 3600;
constexpr qint64 kOneDay = 24 * 3600;

// The first four bytes of keccak256(signature): a call to a function the ABI may not have.
QByteArray selector(const char* signature)
{
    return eth::keccak256(QByteArray(signature)).left(4);
}

} // namespace

// initTestCase deploys once, and every test then works on the same chain, so state carries over:
// credits, nonces, the clock and open rounds. Tests stay apart by using different baskets and
// players. Qt runs them in the order they are declared here, and some depend on it: nonceCheck
// expects two players who have not paid yet, and later tests pay with both.
class TestDevnetContract : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deployedAtTheFixedAddresses();
    void prices_data();
    void prices();
    void paymentOfAnotherAmountIsRefused();
    void nonceCheck();
    void refusals_data();
    void refusals();
    void fullRoundPaysTheWinner();
    void rejectingWinnerVoidsTheDraw();
    void finishedBasketShowsItsPlayersUntilTheNextEntry();
    void gasStaysFarBelowTheClientsCeilings();
    void onlyTheCoordinatorAnswers();
    void theAbiHasNoLeverOverADraw_data();
    void theAbiHasNoLeverOverADraw();
    void aWaitingDrawIsNeverAskedAgain();
    void receiversThatBurnTheirGasCannotVetoTheAnswer();
    void drawSettingsStayWithinTheCoordinatorsBounds_data();
    void drawSettingsStayWithinTheCoordinatorsBounds();
    void aBadDeploymentIsRefused_data();
    void aBadDeploymentIsRefused();
    void aPriceChangeMixesNoStakes();
    void aReorganisedPaymentKeepsItsHash();
    void anUnusedHashIsRefundedAtAnyTime();
    void aStuckRoundEndsInUnusedHashes_data();
    void aStuckRoundEndsInUnusedHashes();
    void theIndexesGiveBackAWalletsHistory();
    void pauseBlocksNoExit();
    void ownerOnlySettings_data();
    void ownerOnlySettings();
    void ownershipMovesInTwoSteps();
    void payeeReenteringGetsNothingMore();
    void anotherCoordinatorDecidesNothing();

private:
    QList<GamePlayer> players(int first, int count) const { return m_players.mid(first, count); }
    // Pays and enters each player in turn; the tenth entry's receipt.
    eth::TransactionReceipt fill(const QList<GamePlayer>& players, quint64 nido, quint64 canasta);
    // The coordinator mock answers the request the tenth entry made with word.
    eth::TransactionReceipt fulfil(const eth::TransactionReceipt& tenth, const Uint256& word);
    eth::TransactionReceipt answer(const AbiValue& request, const Uint256& word);
    AbiValue requestOf(const eth::TransactionReceipt& receipt);
    // Sends from the deployer (the owner); the receipt, reverted or not.
    eth::TransactionReceipt asOwner(const QByteArray& data);
    // Deploys a test contract from the owner; its address.
    QString deployFromOwner(const QByteArray& code);
    Uint256 balance(const QString& address);
    quint64 roundOf(quint64 nido, quint64 canasta);
    // ganadorDeRonda: the drawn player and number.
    std::pair<QString, quint64> drawnWinner(quint64 ronda);
    QList<AbiValue> roundState(quint64 ronda);
    QString revertOf(const GamePlayer& player, const QByteArray& data, const Uint256& value = 0);
    QString revertOfRaw(const QString& from, const QByteArray& data);
    Uint256 owed(const QString& address);
    bool used(const QByteArray& hashPago);
    // Moves the chain's clock forward and mines a block at the new time.
    void advanceTime(qint64 seconds);
    // Makes each player's account refuse or burn what it is sent (an EIP-7702 delegation).
    void delegate(const QList<GamePlayer>& players, const QString& code);
    // A contract the owner deploys, by artefact name.
    QString deployed(const QString& artifact);
    // The draw's answer through the mock: its success flag and the gas it measured for it.
    std::pair<bool, quint64> fulfilment(const eth::TransactionReceipt& answer);

    std::unique_ptr<AnvilNode> m_node;
    std::unique_ptr<eth::ChainClient> m_client;
    std::unique_ptr<devnet::GameTransactions> m_tx;
    std::optional<eth::ContractHandle> m_game;
    std::optional<eth::ContractHandle> m_coordinator;
    devnet::Deployer::Result m_deployed;
    QList<GamePlayer> m_players;
};

void TestDevnetContract::initTestCase()
{
    m_node = std::make_unique<AnvilNode>();
    QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
    m_client = std::make_unique<eth::ChainClient>(m_node->url());
    m_client->setRequestTimeout(20s);
    const devnet::GameTransactions::Timing timing{5ms, 20s};
    devnet::Deployer deployer(m_client.get(), timing);
    // Must come first on the fresh chain: a contract's address follows from its sender and the
    // sender's nonce, and deployedAtTheFixedAddresses expects the addresses that result from the
    // deployer's starting nonces.
    m_deployed = test::waitFor(deployer.deploy(true));
    m_game = devnet::gameContract(m_deployed.game);
    m_coordinator = devnet::coordinatorContract(m_deployed.coordinator);
    m_tx = std::make_unique<devnet::GameTransactions>(m_client.get(), *m_game, timing);
    for (int i = 0; i < kPlayers; ++i) {
        m_players << GamePlayer::fromLabel(QStringLiteral("contract test player %1").arg(i));
        test::waitFor(devnet::FundingWatcher::addBalance(m_client.get(), m_players.last().address(),
                                                         devnet::FundingWatcher::bnbToWei(10)));
    }
}

void TestDevnetContract::cleanupTestCase()
{
    // Reverse of the setup: m_tx was built on the client's raw pointer, and the client talks to
    // the node, so each goes before what it uses.
    m_tx.reset();
    m_client.reset();
    m_node.reset();
}

eth::TransactionReceipt TestDevnetContract::fill(const QList<GamePlayer>& players, quint64 nido, quint64 canasta)
{
    // The receipt returned is the last entry's. With ten players in an empty basket that is the
    // entry that asks for the draw, which fulfil then needs; with fewer, as in the price and
    // comeback cases, the result is ignored. An empty list gives a default receipt.
    eth::TransactionReceipt last;
    // Payment and entry alternate per player, so the entry order, and with it each player's place
    // in the draw, is the order of the list.
    for (const GamePlayer& player : players) {
        const QByteArray hashPago = test::waitFor(m_tx->pay(player, nido));
        last = test::waitFor(m_tx->enter(player, hashPago, nido, canasta));
    }
    return last;
}

AbiValue TestDevnetContract::requestOf(const eth::TransactionReceipt& receipt)
{
    // Anything but one request is an error rather than an empty result, since callers go on to
    // answer what they get. The fourth value of SorteoSolicitado is the request id.
    const auto requests = eventsOf(*m_game, QStringLiteral("SorteoSolicitado"), receipt);
    if (requests.size() != 1)
        throw std::runtime_error("no randomness request in the receipt");
    return requests[0][3];
}

eth::TransactionReceipt TestDevnetContract::answer(const AbiValue& request, const Uint256& word)
{
    // The game's address is passed as the consumer to call back, and the single word travels in an
    // array, the form the coordinator's function takes. The last argument of send sets the gas for
    // the whole answer outright.
    const QByteArray data = m_coordinator->encodeCall(
        QStringLiteral("fulfillRandomWordsWithOverride"),
        {request, AbiValue::fromAddress(m_game->address()), AbiValue::fromArray({AbiValue::fromUint(word)})});
    return test::waitFor(m_tx->send(devnet::Deployer::deployerKey(), m_coordinator->address(), data, 0,
                                    Uint256(devnet::kFulfilmentGas)));
}

eth::TransactionReceipt TestDevnetContract::fulfil(const eth::TransactionReceipt& tenth, const Uint256& word)
{
    return answer(requestOf(tenth), word);
}

QString TestDevnetContract::deployFromOwner(const QByteArray& code)
{
    // No recipient is set, which is what makes a transaction create a contract. A constructor that
    // refuses shows as a failed receipt and becomes a runtime_error, the exception
    // aBadDeploymentIsRefused waits for. The address is lower-cased, the form of the addresses
    // written out in these tests.
    eth::LegacyTransaction tx;
    tx.gasLimit = Uint256(3'000'000);
    tx.data = code;
    const QString hash = test::waitFor(m_client->sendTransaction(devnet::Deployer::deployerKey(), tx, devnet::kChainId));
    const eth::TransactionReceipt receipt = test::waitFor(m_tx->waitForReceipt(hash));
    if (!receipt.succeeded())
        throw std::runtime_error("deploying a test contract reverted");
    return receipt.contractAddress.toLower();
}

eth::TransactionReceipt TestDevnetContract::asOwner(const QByteArray& data)
{
    return test::waitFor(m_tx->send(devnet::Deployer::deployerKey(), m_game->address(), data));
}

Uint256 TestDevnetContract::balance(const QString& address)
{
    return test::waitFor(m_client->getBalance(address));
}

// The reason a transaction of player's is refused with, as the node gives it when the
// gas is estimated; empty when it would go through.
QString TestDevnetContract::revertOf(const GamePlayer& player, const QByteArray& data, const Uint256& value)
{
    // Estimating runs the call on the current state without keeping its effects, so the same data
    // can be tried again with another value or sender, and a payment's nonce or a hash stays
    // unspent.
    eth::CallRequest request;
    request.from = player.address();
    request.to = m_game->address();
    request.data = data;
    request.value = value;
    try {
        test::waitFor(m_client->estimateGas(request));
        return {};
    } catch (const eth::ChainError& error) {
        return error.text();
    }
}

void TestDevnetContract::deployedAtTheFixedAddresses()
{
    QCOMPARE(m_deployed.coordinator, QStringLiteral("0x5fbdb2315678afecb367f032d93f642f64180aa3"));
    QCOMPARE(m_deployed.game, QStringLiteral("0xe7f1725e7734ce288f8367e1bb143e90bb3f0512"));
    const QJsonValue code = test::waitFor(
        m_client->request(QStringLiteral("eth_getCode"), QJsonArray{m_deployed.game, QStringLiteral("latest")}));
    QVERIFY(code.toString().size() > 1000);
    // The deployer owns the game, which asks the mock through the deployer's funded subscription.
    auto read = [&](const char* function) {
        return test::waitFor(m_client->callFunction(*m_game, QString::fromLatin1(function), {})).value(0);
    };
    QCOMPARE(read("owner").toAddress(), QString::fromLatin1(devnet::kDeployerAddress));
    QCOMPARE(read("coordinador").toAddress(), m_deployed.coordinator);
    QCOMPARE(read("subscriptionId").toUint(), m_deployed.subscriptionId);
    QCOMPARE(read("requestConfirmations").toUInt64(), quint64(devnet::kDrawConfirmations));
    QCOMPARE(read("callbackGasLimit").toUInt64(), quint64(devnet::kDrawCallbackGasLimit));
    // The coordinator takes requests only from contracts listed as consumers of the subscription,
    // so without this a tenth entry could not ask for its draw.
    const auto added = test::waitFor(m_client->callFunction(
        *m_coordinator, QStringLiteral("consumerIsAdded"),
        {AbiValue::fromUint(m_deployed.subscriptionId), AbiValue::fromAddress(m_deployed.game)}));
    QVERIFY(added.value(0).toBool());
}

void TestDevnetContract::prices_data()
{
    QTest::addColumn<quint64>("nido");
    QTest::addColumn<Uint256>("price");
    // kFinney times 10 is 10^16 wei, or 0.01 BNB; nest 3 costs three times that. Later tests
    // compute pots and refunds from these figures, so a new price list has to change them too.
    QTest::newRow("nest 1") << quint64(1) << kFinney * 10;
    QTest::newRow("nest 2") << quint64(2) << kFinney * 20;
    QTest::newRow("nest 3") << quint64(3) << kFinney * 30;
}

void TestDevnetContract::prices()
{
    QFETCH(quint64, nido);
    QFETCH(Uint256, price);
    QCOMPARE(test::waitFor(m_tx->price(nido)), price);
}

void TestDevnetContract::paymentOfAnotherAmountIsRefused()
{
    // Player 31 has not paid yet, so nonce 0 is right and the amount is the one thing wrong in the
    // first call. The second call repeats the data with 0.02 BNB and goes through, which shows
    // that the amount was the cause.
    const GamePlayer& player = m_players[31];
    const QByteArray data = m_game->encodeCall(
        QStringLiteral("pagarEntrada"),
        {AbiValue::fromUint(2), AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
         AbiValue::fromUint(0)});
    // Nest 2's payment with nest 1's price.
    QVERIFY(revertOf(player, data, kFinney * 10).contains(QLatin1String("Monto incorrecto")));
    QCOMPARE(revertOf(player, data, kFinney * 20), QString());
}

void TestDevnetContract::nonceCheck()
{
    const GamePlayer& player = m_players[30];
    // A new commitment per call, so a refusal can come from the nonce alone and not from a
    // commitment seen before.
    auto payWithNonce = [&](quint64 nonce) {
        return m_game->encodeCall(QStringLiteral("pagarEntrada"),
                                  {AbiValue::fromUint(1),
                                   AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
                                   AbiValue::fromUint(nonce)});
    };
    const Uint256 price = kFinney * 10;
    // The nonce here is the game's own count of a player's payments, not the account's transaction
    // nonce. It starts at 0, and a payment must name the current count: 1 is refused at first, 0
    // is taken once, then 1.
    QCOMPARE(test::waitFor(m_tx->contractNonce(player.address())), Uint256(0));
    QVERIFY(revertOf(player, payWithNonce(1), price).contains(QLatin1String("Nonce invalido")));

    test::waitFor(m_tx->send(player.key(), m_game->address(), payWithNonce(0), price));
    QCOMPARE(test::waitFor(m_tx->contractNonce(player.address())), Uint256(1));
    // The same payment again (a replay, or a double tap) is refused, not paid twice.
    QVERIFY(revertOf(player, payWithNonce(0), price).contains(QLatin1String("Nonce invalido")));
    test::waitFor(m_tx->send(player.key(), m_game->address(), payWithNonce(1), price));
    QCOMPARE(test::waitFor(m_tx->contractNonce(player.address())), Uint256(2));
    // Another player's count is their own.
    QCOMPARE(test::waitFor(m_tx->contractNonce(m_players[29].address())), Uint256(0));
}

// One fault per value. The test builds an entry that would be accepted and spoils the part the
// value names, so the reason that comes back belongs to that part.
enum class Cause { SpentHash, HashOfAnotherNest, AnotherPlayersHash, HashNeverIssued, AnotherPlayersSignature,
                   SignatureOfAnotherUserId, SignatureWithVOutOfRange };

void TestDevnetContract::refusals_data()
{
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("spent hash") << Cause::SpentHash << QStringLiteral("Hash ya utilizado");
    QTest::newRow("hash of nest 1 in nest 2") << Cause::HashOfAnotherNest << QStringLiteral("Hash no corresponde al nido");
    QTest::newRow("another player's hash") << Cause::AnotherPlayersHash << QStringLiteral("Hash no pertenece al remitente");
    // A hash nobody paid for gets the same reason as a foreign one: it has no owner, so it cannot
    // belong to the sender.
    QTest::newRow("hash never issued") << Cause::HashNeverIssued << QStringLiteral("Hash no pertenece al remitente");
    QTest::newRow("another player's signature") << Cause::AnotherPlayersSignature << QStringLiteral("Firma no validada");
    QTest::newRow("signature of another user id") << Cause::SignatureOfAnotherUserId << QStringLiteral("Firma no validada");
    QTest::newRow("v neither 27 nor 28") << Cause::SignatureWithVOutOfRange << QStringLiteral("Firma no validada");
}

void TestDevnetContract::refusals()
{
    QFETCH(Cause, cause);
    QFETCH(QString, reason);
    const GamePlayer& player = m_players[28];
    const GamePlayer& other = m_players[27];

    // Everything right but the one cause.
    QByteArray hashPago = test::waitFor(m_tx->pay(player, 1));
    QString userId = player.userId();
    QByteArray signature = player.userIdSignature();
    quint64 nido = 1;
    const quint64 canasta = 9;
    const GamePlayer* sender = &player;
    // A fresh hash was paid for above in each row, so a row that spends or misuses one leaves the
    // next untouched.
    switch (cause) {
    case Cause::SpentHash:
        test::waitFor(m_tx->enter(player, hashPago, 1, 8));
        break;
    case Cause::HashOfAnotherNest:
        nido = 2;
        break;
    case Cause::AnotherPlayersHash:
        // The sender, user id and signature change together: with the id and signature right for
        // the sender, the foreign hash is what remains wrong.
        sender = &other;
        userId = other.userId();
        signature = other.userIdSignature();
        break;
    case Cause::HashNeverIssued:
        hashPago = eth::keccak256("never paid for");
        break;
    case Cause::AnotherPlayersSignature:
        signature = other.userIdSignature();
        break;
    case Cause::SignatureOfAnotherUserId:
        userId = other.userId();
        break;
    case Cause::SignatureWithVOutOfRange:
        // Byte 64 is the last of 65: r takes 32, s 32 and v one. A check that took 29 or 30 for 27
        // or 28 would give one signature several valid forms.
        signature[64] = char(signature.at(64) + 2); // 29 or 30: the same r and s
        break;
    }
    const QByteArray data = m_game->encodeCall(
        QStringLiteral("entrarCanasta"),
        {AbiValue::fromString(userId), AbiValue::fromBytes(signature), AbiValue::fromFixedBytes(hashPago),
         AbiValue::fromUint(nido), AbiValue::fromUint(canasta)});
    const QString refusal = revertOf(*sender, data);
    QVERIFY2(refusal.contains(reason), qPrintable(refusal));
    QCOMPARE(test::waitFor(m_tx->playerCount(nido, canasta)), quint64(0));
    if (cause != Cause::SpentHash) {
        // A refused entry spends nothing: the rightful owner still gets in with the hash.
        const auto used = test::waitFor(m_client->callFunction(*m_game, QStringLiteral("hashesUsados"),
                                                               {AbiValue::fromFixedBytes(hashPago)}));
        QCOMPARE(used.value(0).toBool(), false);
    }
}

void TestDevnetContract::fullRoundPaysTheWinner()
{
    const quint64 nido = 1, canasta = 1;
    const QList<GamePlayer> round = players(0, 10);
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);

    QStringList addresses;
    QList<quint64> numbers;
    for (const GamePlayer& player : round) {
        addresses << player.address();
        numbers << test::waitFor(m_tx->numberOf(player.address(), nido, canasta));
    }
    QVERIFY(std::all_of(numbers.begin(), numbers.end(), [](quint64 n) { return n > 0; }));
    // A set drops duplicates, so size ten proves the ten numbers are different. Zero is ruled out
    // above because numberOf gives 0 for someone who is not in the basket.
    QCOMPARE(QSet<quint64>(numbers.begin(), numbers.end()).size(), 10);

    const QString owner = QString::fromLatin1(devnet::kDeployerAddress);
    // Taken after the entries and before the answer, so fees and gas paid on the way in are
    // outside the differences checked below.
    QHash<QString, Uint256> before;
    for (const QString& address : addresses + QStringList{owner, m_game->address()})
        before.insert(address, balance(address));

    const quint64 ronda = roundOf(nido, canasta);
    const Uint256 ownerOwed = owed(owner);
    // Index 6 of estadoRonda is the state. The tenth entry moves the round to waiting by itself;
    // the winner stays the zero address with number 0 until the answer.
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::EsperandoSorteo);
    QCOMPARE(drawnWinner(ronda), std::make_pair(QString::fromLatin1("0x0000000000000000000000000000000000000000"), quint64(0)));
    const Uint256 word = randomWord();
    const eth::TransactionReceipt draw = fulfil(tenth, word);
    const auto declared = eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), draw);
    QCOMPARE(declared.size(), 1);
    QCOMPARE(declared[0][0].toUInt64(), nido);
    QCOMPARE(declared[0][1].toUInt64(), canasta);
    const QString winner = declared[0][2].toAddress();
    // The word modulo ten is the winner's place in order of entry, counted from 0: a word ending
    // in the decimal digit 7 picks the eighth player.
    const int place = int(word % 10);
    QCOMPARE(winner, addresses[place]);
    QVERIFY(declared[0][3].toUInt64() > 0);
    QCOMPARE(declared[0][3].toUInt64(), numbers[place]);
    // The round's id closes every outcome log, and the state names the same winner.
    QCOMPARE(declared[0][4].toUInt64(), ronda);
    QCOMPARE(drawnWinner(ronda), std::make_pair(winner, numbers[place]));
    const auto paid = eventsOf(*m_game, QStringLiteral("PremioPagado"), draw);
    QCOMPARE(paid.size(), 1);
    QCOMPARE(paid[0][5].toUInt64(), ronda);

    // Ten entries of 0.01 BNB make 0.1 BNB: 0.09 goes to the winner and 0.01 is the commission.
    // The winner sent nothing during the draw, so its balance rises by the exact prize.
    const Uint256 pot = kFinney * 10 * 10;
    QCOMPARE(balance(winner) - before[winner], pot * 90 / 100);
    // The commission is credited, never sent inside the answer.
    QCOMPARE(balance(owner) + gasCost(draw), before[owner]);
    // The owner also sent the answer, so its balance falls by the gas. The commission shows up as
    // credit on top of what was owed before, and the game keeps the coins: its balance drops by
    // 0.09 BNB, not by the whole pot.
    QCOMPARE(owed(owner) - ownerOwed, pot * 10 / 100);
    QCOMPARE(before[m_game->address()] - balance(m_game->address()), pot * 90 / 100);
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Pagada);
    QVERIFY(eventsOf(*m_game, QStringLiteral("PagoFallido"), draw).isEmpty());
    QVERIFY(eventsOf(*m_game, QStringLiteral("Reembolsado"), draw).isEmpty());
}

void TestDevnetContract::rejectingWinnerVoidsTheDraw()
{
    const quint64 nido = 2, canasta = 1;
    const QList<GamePlayer> round = players(10, 10);
    // Place 3 is the fourth to enter. Its account gets the 23-byte marker of EIP-7702, 0xef0100
    // and an address of 20 bytes; mid(2) cuts the 0x off the rejecter's address. From then on a
    // transfer to the account runs the rejecter's code.
    const int refuserPlace = 3;
    const GamePlayer& refuser = round[refuserPlace];
    // The delegation comes first: the account must still pay and enter on its own.
    test::waitFor(m_client->request(QStringLiteral("anvil_setCode"),
                                    {refuser.address(), QStringLiteral("0xef0100") + m_deployed.rejecter.mid(2)}));
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);

    QHash<QString, Uint256> before;
    for (const GamePlayer& player : round)
        before.insert(player.address(), balance(player.address()));
    const QString owner = QString::fromLatin1(devnet::kDeployerAddress);
    before.insert(owner, balance(owner));

    const Uint256 price = kFinney * 20;
    const quint64 ronda = roundOf(nido, canasta);
    const Uint256 ownerOwed = owed(owner);
    // Dropping 8 bits leaves 248, so multiplying by 10 cannot overflow 256 bits and the sum keeps
    // its remainder: 12345 becomes 123453, which modulo 10 is 3. An overflow would wrap and could
    // change the place drawn.
    const eth::TransactionReceipt draw = fulfil(tenth, (randomWord() >> 8) * 10 + refuserPlace);
    // The costliest answer the game meets in play; the mock's own work is in the figure too.
    qInfo("gas used: fulfilment with nine refunds and a refusing winner %llu (callback limit %u)",
          draw.gasUsed.convert_to<quint64>(), devnet::kDrawCallbackGasLimit);
    // Measured against half the limit: the answer must fit twice into the gas the callback is
    // allowed, and the mock's share makes the check stricter, not weaker.
    QVERIFY2(2 * draw.gasUsed <= Uint256(devnet::kDrawCallbackGasLimit), "the draw nears its callback gas limit");
    const auto declared = eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), draw);
    QCOMPARE(declared.size(), 1);
    QCOMPARE(declared[0][2].toAddress(), refuser.address());
    QCOMPARE(declared[0][4].toUInt64(), ronda);
    QCOMPARE(drawnWinner(ronda).first, refuser.address());

    // The failed payment is reported as the refuser's own entry of 0.02 BNB, not as the prize of
    // 0.18 BNB, because a void draw gives the stakes back.
    const auto failed = eventsOf(*m_game, QStringLiteral("PagoFallido"), draw);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toUInt64(), nido);
    QCOMPARE(failed[0][1].toUInt64(), canasta);
    QCOMPARE(failed[0][2].toAddress(), refuser.address());
    QCOMPARE(failed[0][3].toUint(), price);
    QCOMPARE(failed[0][4].toUInt64(), ronda);

    const auto refunds = eventsOf(*m_game, QStringLiteral("Reembolsado"), draw);
    // Ten players less the refuser, whose stake is credited instead of sent. The set built from
    // the logs is checked against the round below, so nine refunds to one player could not pass.
    QCOMPARE(refunds.size(), 9);
    QSet<QString> refunded;
    for (const auto& refund : refunds) {
        QCOMPARE(refund[0].toUInt64(), nido);
        QCOMPARE(refund[1].toUInt64(), canasta);
        QCOMPARE(refund[3].toUint(), price);
        QCOMPARE(refund[4].toUInt64(), ronda);
        refunded.insert(refund[2].toAddress());
    }
    for (const GamePlayer& player : round) {
        if (player.address() == refuser.address()) {
            QVERIFY(!refunded.contains(player.address()));
            QCOMPARE(balance(player.address()), before[player.address()]);
        } else {
            QVERIFY(refunded.contains(player.address()));
            QCOMPARE(balance(player.address()) - before[player.address()], price);
        }
    }
    // A void draw takes no commission; the winner's entry stays owed to it.
    QCOMPARE(balance(owner) + gasCost(draw), before[owner]);
    QCOMPARE(owed(owner), ownerOwed);
    QCOMPARE(owed(refuser.address()), price);
    // Void, yet drawn: the round still names the winner who refused.
    const QList<AbiValue> state = roundState(ronda);
    // Index 3 says whether a winner was drawn, index 6 how the round ended; a round voided by its
    // deadline has the same state with index 3 false.
    QVERIFY(state[3].toBool());
    QCOMPARE(Estado(state[6].toUInt64()), Estado::Anulada);
    const auto voided = eventsOf(*m_game, QStringLiteral("SorteoAnulado"), draw);
    QCOMPARE(voided.size(), 1);
    QCOMPARE(Motivo(voided[0][3].toUInt64()), Motivo::GanadorRechazaPago);
}

// The basket's round as of this call. An entry into a basket whose round is over opens another
// with a new id, so tests read the id before the draw and keep it for the checks that follow.
quint64 TestDevnetContract::roundOf(quint64 nido, quint64 canasta)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("rondaActual"),
                                                {AbiValue::fromUint(nido), AbiValue::fromUint(canasta)}))
        .value(0)
        .toUInt64();
}

// Before a draw the result is the zero address and number 0. Real numbers start above 0, so tests
// take a second value of 0 to mean that no winner was drawn.
std::pair<QString, quint64> TestDevnetContract::drawnWinner(quint64 ronda)
{
    const auto out = test::waitFor(m_client->callFunction(*m_game, QStringLiteral("ganadorDeRonda"),
                                                          {AbiValue::fromUint(ronda)}));
    return {out.value(0).toAddress(), out.value(1).toUInt64()};
}

void TestDevnetContract::finishedBasketShowsItsPlayersUntilTheNextEntry()
{
    const quint64 nido = 3, canasta = 2;
    const QList<GamePlayer> round = players(20, 10);
    QStringList addresses;
    for (const GamePlayer& player : round)
        addresses << player.address();

    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    QCOMPARE(test::waitFor(m_tx->playerCount(nido, canasta)), quint64(10));
    QCOMPARE(test::waitFor(m_tx->players(nido, canasta)), addresses);

    fulfil(tenth, randomWord());
    // Drawn and paid, the basket still shows the round that ended.
    QCOMPARE(test::waitFor(m_tx->playerCount(nido, canasta)), quint64(10));
    QCOMPARE(test::waitFor(m_tx->players(nido, canasta)), addresses);
    QVERIFY(test::waitFor(m_tx->numberOf(addresses[4], nido, canasta)) > 0);

    // The next entry empties it and opens a new round; a player of the old one may come back.
    const GamePlayer& comeback = round[7];
    // Places 7 and 4 were both in the round that ended, and only 7 returns. Afterwards 7 is the
    // sole player and the number of 4 is back to 0.
    fill({comeback}, nido, canasta);
    QCOMPARE(test::waitFor(m_tx->playerCount(nido, canasta)), quint64(1));
    QCOMPARE(test::waitFor(m_tx->players(nido, canasta)), QStringList{comeback.address()});
    QCOMPARE(test::waitFor(m_tx->numberOf(addresses[4], nido, canasta)), quint64(0));
}

// The client refuses to sign above its gas ceilings (about three times the most each kind
// was measured to use): a contract change that eats that margin must show here first.
void TestDevnetContract::gasStaysFarBelowTheClientsCeilings()
{
    const quint64 nido = 3, canasta = 10;
    quint64 pagar = 0, entrar = 0, decima = 0;
    // Pays by hand instead of through m_tx->pay, because the payment's receipt is needed for its
    // gas. The hash is read from the third value of HashGenerado; a payment without that event
    // throws instead of returning an empty hash.
    auto pay = [&](const GamePlayer& player) {
        const Uint256 price = test::waitFor(m_tx->price(nido));
        const Uint256 nonce = test::waitFor(m_tx->contractNonce(player.address()));
        const QByteArray data = m_game->encodeCall(
            QStringLiteral("pagarEntrada"),
            {AbiValue::fromUint(nido), AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
             AbiValue::fromUint(nonce)});
        const eth::TransactionReceipt receipt = test::waitFor(m_tx->send(player.key(), m_game->address(), data, price));
        pagar = std::max(pagar, receipt.gasUsed.convert_to<quint64>());
        const QByteArray topic = m_game->event(QStringLiteral("HashGenerado")).topic();
        for (const eth::EventLog& log : receipt.logs) {
            if (log.topics.value(0) == topic)
                return m_game->decodeLog(QStringLiteral("HashGenerado"), log).value(2).toBytes();
        }
        throw std::runtime_error("no HashGenerado");
    };
    // Ten into an empty basket, then one more that opens the next round in the full one.
    const QList<GamePlayer> round = players(30, 11);
    // Index 9 is the tenth entry, which also requests the draw and is kept apart as decima. Index
    // 10 enters the full basket before any answer and opens its next round, so entrar covers that
    // case as well as the entries into open places.
    for (int i = 0; i < round.size(); ++i) {
        const eth::TransactionReceipt receipt = test::waitFor(m_tx->enter(round[i], pay(round[i]), nido, canasta));
        QVERIFY(receipt.succeeded());
        quint64& most = i == 9 ? decima : entrar;
        most = std::max(most, receipt.gasUsed.convert_to<quint64>());
    }
    // A withdrawal of a credited amount to the player's own address.
    const GamePlayer& owed = round[0];
    test::waitFor(devnet::PlayerCredit::credit(m_tx->client(), m_game->address(), owed.address(), Uint256(1'000'000)));
    const QList<AbiValue> own{AbiValue::fromAddress(owed.address())};
    const eth::TransactionReceipt withdrawal =
        test::waitFor(m_tx->send(owed.key(), m_game->address(), m_game->encodeCall(QStringLiteral("retirar"), own)));
    QVERIFY(withdrawal.succeeded());
    const quint64 retirar = withdrawal.gasUsed.convert_to<quint64>();
    // A refund of a hash paid by a wallet whose credit was zero: the costliest kind.
    const GamePlayer& refunder = m_players[194];
    const QByteArray unused = pay(refunder);
    const eth::TransactionReceipt refund = test::waitFor(m_tx->send(
        refunder.key(), m_game->address(),
        m_game->encodeCall(QStringLiteral("reembolsarHash"), {AbiValue::fromFixedBytes(unused)})));
    const quint64 reembolsar = refund.gasUsed.convert_to<quint64>();
    qInfo("gas used: pagarEntrada %llu, entrarCanasta %llu, tenth entry (draw request) %llu, retirar %llu, "
          "reembolsarHash %llu",
          pagar, entrar, decima, retirar, reembolsar);
    // Fails as soon as twice the measured gas passes a ceiling, so it warns while the client would
    // still sign: with a ceiling of 300,000 the test would stop at 150,001 used.
    QVERIFY2(2 * pagar <= yemaro::build::maxGasPagarEntrada, "pagarEntrada nears its ceiling");
    QVERIFY2(2 * std::max(entrar, decima) <= yemaro::build::maxGasEntrarCanasta, "entrarCanasta nears its ceiling");
    QVERIFY2(2 * retirar <= yemaro::build::maxGasRetirar, "retirar nears its ceiling");
    QVERIFY2(2 * reembolsar <= yemaro::build::maxGasReembolsarHash, "reembolsarHash nears its ceiling");
}

// rawFulfillRandomWords is open to the world; only the coordinator's call may draw.
void TestDevnetContract::onlyTheCoordinatorAnswers()
{
    const quint64 nido = 1, canasta = 3;
    const eth::TransactionReceipt tenth = fill(players(40, 10), nido, canasta);
    const AbiValue request = requestOf(tenth);
    const QByteArray forged = m_game->encodeCall(QStringLiteral("rawFulfillRandomWords"),
                                                 {request, AbiValue::fromArray({AbiValue::fromUint(7)})});
    // Player 40 is in the round and 79 is not; neither may answer. The forged call carries the
    // real request id, so the refusal cannot come from an unknown request.
    for (const GamePlayer& stranger : {m_players[40], m_players[79]})
        QVERIFY(!revertOf(stranger, forged).isEmpty());
    // Not even the owner.
    eth::CallRequest call;
    call.from = QString::fromLatin1(devnet::kDeployerAddress);
    call.to = m_game->address();
    call.data = forged;
    QVERIFY_THROWS_EXCEPTION(eth::ChainError, test::waitFor(m_client->estimateGas(call)));
    const quint64 ronda = roundOf(nido, canasta);
    QCOMPARE(drawnWinner(ronda).second, quint64(0));
    // The calls above were only estimates and left the request open. The coordinator's own answer
    // to the same request still draws, so the refusals were about the caller.
    QCOMPARE(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), fulfil(tenth, 3)).size(), 1);
}

void TestDevnetContract::ownerOnlySettings_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QList<AbiValue>>("arguments");
    QTest::newRow("price") << QStringLiteral("fijarPrecioNido") << QList<AbiValue>{AbiValue::fromUint(1), AbiValue::fromUint(1)};
    QTest::newRow("draw settings")
        << QStringLiteral("configurarSorteo")
        << QList<AbiValue>{AbiValue::fromFixedBytes(QByteArray(32, '\1')), AbiValue::fromUint(3),
                           AbiValue::fromUint(devnet::kDrawCallbackGasLimit)};
    QTest::newRow("pause") << QStringLiteral("pausar") << QList<AbiValue>{};
    QTest::newRow("resume") << QStringLiteral("reanudar") << QList<AbiValue>{};
    QTest::newRow("ownership") << QStringLiteral("transferOwnership")
                               << QList<AbiValue>{AbiValue::fromAddress(m_players[79].address())};
}

void TestDevnetContract::ownerOnlySettings()
{
    QFETCH(QString, function);
    QFETCH(QList<AbiValue>, arguments);
    const QByteArray data = m_game->encodeCall(function, arguments);
    QVERIFY(!revertOf(m_players[78], data).isEmpty());
}

void TestDevnetContract::ownershipMovesInTwoSteps()
{
    const GamePlayer& heir = m_players[77];
    const QString deployer = QString::fromLatin1(devnet::kDeployerAddress);
    auto owner = [&] {
        return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("owner"), {})).value(0).toAddress();
    };
    // The first step only names an heir: the owner stays the deployer, and a stranger cannot
    // accept. The second step, sent by the heir, moves the ownership.
    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("transferOwnership"), {AbiValue::fromAddress(heir.address())}))
                .succeeded());
    QCOMPARE(owner(), deployer);
    const QByteArray accept = m_game->encodeCall(QStringLiteral("acceptOwnership"), {});
    QVERIFY(!revertOf(m_players[76], accept).isEmpty());
    QVERIFY(test::waitFor(m_tx->send(heir.key(), m_game->address(), accept)).succeeded());
    QCOMPARE(owner(), heir.address());

    // And back, the same way, so the other tests keep their owner.
    const QByteArray back =
        m_game->encodeCall(QStringLiteral("transferOwnership"), {AbiValue::fromAddress(deployer)});
    QVERIFY(!revertOf(m_players[76], back).isEmpty());
    QVERIFY(test::waitFor(m_tx->send(heir.key(), m_game->address(), back)).succeeded());
    QVERIFY(asOwner(accept).succeeded());
    QCOMPARE(owner(), deployer);
}

// A winner whose receive hook calls retirar back from inside its payment: the call is
// refused and the split stays exact.
void TestDevnetContract::payeeReenteringGetsNothingMore()
{
    const quint64 nido = 1, canasta = 7;
    const QList<GamePlayer> round = players(70, 10);
    const int place = 5;
    const devnet::Artifact receiver = devnet::Artifact::load(QStringLiteral("ReceptorMalicioso"));
    const QString delegate = deployFromOwner(receiver.bytecode);
    // Delegated code runs with the account's own storage, so the hook's counter lives at the
    // player's address. That is why reentradas is read there at the end and not at the deployed
    // receiver.
    test::waitFor(m_client->request(QStringLiteral("anvil_setCode"),
                                    {round[place].address(), QStringLiteral("0xef0100") + delegate.mid(2)}));
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const Uint256 before = balance(round[place].address());
    const Uint256 gameBefore = balance(m_game->address());
    const eth::TransactionReceipt draw = fulfil(tenth, (randomWord() >> 8) * 10 + place);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("PremioPagado"), draw).size(), 1);
    const Uint256 pot = kFinney * 10 * 10;
    // The prize is the usual 0.09 BNB and the game pays out no more than that; a second payment
    // slipped in by the hook would show in both differences.
    QCOMPARE(balance(round[place].address()) - before, pot * 90 / 100);
    QCOMPARE(gameBefore - balance(m_game->address()), pot * 90 / 100);
    const auto reentries = test::waitFor(
        m_client->callFunction(receiver.at(round[place].address()), QStringLiteral("reentradas"), {}));
    QCOMPARE(reentries.value(0).toUInt64(), quint64(0));
}

// The tests read these outputs by index: 3 whether a winner was drawn, 4 the request id, 6 the
// state as Estado, 7 the stake of the round in wei. A change in the contract's output order would
// shift them without a compile error.
QList<AbiValue> TestDevnetContract::roundState(quint64 ronda)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("estadoRonda"), {AbiValue::fromUint(ronda)}));
}

// Takes a bare address, since the owner is no GamePlayer, and sends no value. A refusal without a
// reason text, such as a call to a function the contract lacks, comes back as "reverted", so that
// an empty result still means the call goes through.
QString TestDevnetContract::revertOfRaw(const QString& from, const QByteArray& data)
{
    eth::CallRequest request;
    request.from = from;
    request.to = m_game->address();
    request.data = data;
    try {
        test::waitFor(m_client->estimateGas(request));
        return {};
    } catch (const eth::ChainError& error) {
        return error.text().isEmpty() ? QStringLiteral("reverted") : error.text();
    }
}

// The credit of an address in wei: what failed payments, refunds of hashes and the commission
// leave for it until retirar pays it out.
Uint256 TestDevnetContract::owed(const QString& address)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("saldoPendiente"), {AbiValue::fromAddress(address)}))
        .value(0)
        .toUint();
}

// True for a hash spent by an entry and for a refunded one; voiding a round by its deadline makes
// it false again.
bool TestDevnetContract::used(const QByteArray& hashPago)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("hashesUsados"), {AbiValue::fromFixedBytes(hashPago)}))
        .value(0)
        .toBool();
}

// The added time takes effect with a mined block, so one is mined at once. Nothing takes the jump
// back afterwards: the tests that follow run at the later time, and rounds left open may be past
// their deadline.
void TestDevnetContract::advanceTime(qint64 seconds)
{
    test::waitFor(m_client->request(QStringLiteral("evm_increaseTime"), {seconds}));
    test::waitFor(m_client->request(QStringLiteral("evm_mine"), {}));
}

// The same marker as for a single refusing winner: 0xef0100 and the 20 address bytes, without the
// 0x of code. It stays on the accounts after the test, so the same players cannot serve later as
// ordinary receivers.
void TestDevnetContract::delegate(const QList<GamePlayer>& players, const QString& code)
{
    for (const GamePlayer& player : players)
        test::waitFor(m_client->request(QStringLiteral("anvil_setCode"),
                                        {player.address(), QStringLiteral("0xef0100") + code.mid(2)}));
}

QString TestDevnetContract::deployed(const QString& artifact)
{
    return deployFromOwner(devnet::Artifact::load(artifact).bytecode);
}

// Undoes the sum the mock reports, base fee plus gas times price: the fee is subtracted and the
// rest divided by the price. The success flag is needed besides, because the answer's transaction
// can succeed while the callback failed.
std::pair<bool, quint64> TestDevnetContract::fulfilment(const eth::TransactionReceipt& answer)
{
    const auto fulfilled = eventsOf(*m_coordinator, QStringLiteral("RandomWordsFulfilled"), answer);
    if (fulfilled.size() != 1)
        throw std::runtime_error("no RandomWordsFulfilled in the answer");
    // The mock charges its base fee plus the gas from its start to after the callback at a
    // fixed price: an upper bound on the callback's own use.
    const Uint256 payment = fulfilled[0][3].toUint();
    const Uint256 gas = (payment - Uint256(devnet::kMockBaseFee)) / Uint256(devnet::kMockGasPrice);
    return {fulfilled[0][5].toBool(), gas.convert_to<quint64>()};
}

void TestDevnetContract::theAbiHasNoLeverOverADraw_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QList<AbiValue>>("arguments");
    // Pointing the game at a coordinator of the owner's, asking a waiting draw again, and
    // cancelling one: each would let someone choose between outcomes.
    QTest::newRow("another coordinator") << QByteArray("setCoordinator(address)")
                                         << QList<AbiValue>{AbiValue::fromAddress(m_players[199].address())};
    QTest::newRow("asking again") << QByteArray("reintentarSorteo(uint256)") << QList<AbiValue>{AbiValue::fromUint(1)};
    // This four-argument form takes a subscription; the configurarSorteo the owner uses elsewhere
    // has three arguments, and a different signature gives a different selector.
    QTest::newRow("another subscription")
        << QByteArray("configurarSorteo(bytes32,uint256,uint16,uint32)")
        << QList<AbiValue>{AbiValue::fromFixedBytes(QByteArray(32, '\1')), AbiValue::fromUint(7), AbiValue::fromUint(3),
                           AbiValue::fromUint(devnet::kDrawCallbackGasLimit)};
    QTest::newRow("giving up ownership") << QByteArray("renounceOwnership()") << QList<AbiValue>{};
}

// Not even the owner gets a call through that would move a draw or strand the commission.
void TestDevnetContract::theAbiHasNoLeverOverADraw()
{
    QFETCH(QByteArray, signature);
    QFETCH(QList<AbiValue>, arguments);
    // The call is encoded from the signature text, because the contract's ABI may have no entry
    // for it. For setCoordinator(address) the text after the bracket, less its last character, is
    // address. An empty argument list splits into one empty string, which the loop skips.
    QList<eth::AbiType> types;
    const QByteArray inner = signature.mid(signature.indexOf('(') + 1).chopped(1);
    for (const QByteArray& type : inner.split(','))
        if (!type.isEmpty())
            types << eth::AbiType::parse(QString::fromLatin1(type));
    const QByteArray data = selector(signature.constData()) + eth::abi::encode(types, arguments);
    QVERIFY(!revertOfRaw(QString::fromLatin1(devnet::kDeployerAddress), data).isEmpty());
    QVERIFY(!revertOfRaw(m_players[199].address(), data).isEmpty());
}

// The round's one request stays the only one: no call asks again, and when its answer does
// not come the round ends in unused hashes after the deadline, never in a second draw.
void TestDevnetContract::aWaitingDrawIsNeverAskedAgain()
{
    const quint64 nido = 2, canasta = 4;
    const QList<GamePlayer> round = players(50, 10);
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const AbiValue request = requestOf(tenth);
    QCOMPARE(test::waitFor(m_client->callFunction(*m_game, QStringLiteral("rondaDeSolicitud"), {request})).value(0).toUInt64(),
             ronda);
    // Hours of blocks later (what once allowed a second request), the first is still the one.
    test::waitFor(m_client->request(QStringLiteral("anvil_mine"), {QStringLiteral("0x400")}));
    // 0x400 is 1024 blocks, which does not bring the chain to the one-day deadline, so the refusal
    // must name the deadline. State and request id are then compared to show that nothing new was
    // asked.
    const QByteArray anular = m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    QVERIFY(revertOf(m_players[199], anular).contains(QLatin1String("Ronda aun en plazo")));
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::EsperandoSorteo);
    QCOMPARE(roundState(ronda)[4].toUint(), request.toUint());

    // Its answer, however late, decides once; it is the answer to the one request.
    const eth::TransactionReceipt draw = answer(request, 6);
    QCOMPARE(fulfilment(draw).first, true);
    QCOMPARE(drawnWinner(ronda).first, round[6].address());
    QVERIFY(revertOf(m_players[199], anular).contains(QLatin1String("Ronda no anulable")));
}

// A refusing winner and nine receivers that burn their whole allowance and revert: the
// costliest answer there is. It still succeeds, every amount is credited, and it stays
// under 80 % of the gas floor the contract holds the callback limit to.
void TestDevnetContract::receiversThatBurnTheirGasCannotVetoTheAnswer()
{
    const quint64 nido = 1, canasta = 5;
    const QList<GamePlayer> round = players(90, 10);
    delegate(round, deployed(QStringLiteral("QuemaGas")));
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const Uint256 gameBefore = balance(m_game->address());

    const eth::TransactionReceipt draw = fulfil(tenth, (randomWord() >> 8) * 10 + 4);
    const auto [success, gas] = fulfilment(draw);
    const quint64 floor =
        test::waitFor(m_client->callFunction(*m_game, QStringLiteral("GAS_MINIMO_CALLBACK"), {})).value(0).toUInt64();
    qInfo("gas used: worst answer (refusing winner, nine receivers burning their allowance) %llu, floor %llu",
          gas, floor);
    QVERIFY2(success, "the coordinator recorded the answer as failed");
    // Multiplying instead of dividing keeps the 80 % comparison exact in whole numbers: a floor of
    // 1,000,000 would allow 800,000. The floor is asked of the contract, so the share follows its
    // own constant.
    QVERIFY2(gas * 5 <= floor * 4, "the worst answer passes 80 % of the callback gas floor");
    QVERIFY(floor <= devnet::kDrawCallbackGasLimit);

    // The winner's payment fails, which voids the draw, and the nine refunds fail too: ten
    // failures and no refund sent.
    QCOMPARE(eventsOf(*m_game, QStringLiteral("PagoFallido"), draw).size(), 10);
    QVERIFY(eventsOf(*m_game, QStringLiteral("Reembolsado"), draw).isEmpty());
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Anulada);
    // The whole stakes, 0.01 BNB each, become credit and the pot stays in the game, so its balance
    // after the answer equals the one before: ten credits of 0.01 add up to the 0.1 held.
    for (const GamePlayer& player : round)
        QCOMPARE(owed(player.address()), kFinney * 10);
    QCOMPARE(balance(m_game->address()), gameBefore);
}

void TestDevnetContract::drawSettingsStayWithinTheCoordinatorsBounds_data()
{
    QTest::addColumn<quint64>("confirmations");
    QTest::addColumn<qint64>("gasOverFloor");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("2 confirmations") << quint64(2) << qint64(0) << false;
    QTest::newRow("201 confirmations") << quint64(201) << qint64(0) << false;
    QTest::newRow("below the gas floor") << quint64(3) << qint64(-1) << false;
    QTest::newRow("above 2 500 000 gas") << quint64(3) << qint64(-2) << false;
    QTest::newRow("3 confirmations at the floor") << quint64(3) << qint64(0) << true;
    QTest::newRow("200 confirmations at 2 500 000 gas") << quint64(200) << qint64(-3) << true;
}

// The owner can neither starve a draw of gas nor ask with settings the coordinator never
// answers. -2 and -3 stand for the coordinator's ceiling, one above it and at it.
void TestDevnetContract::drawSettingsStayWithinTheCoordinatorsBounds()
{
    QFETCH(quint64, confirmations);
    QFETCH(qint64, gasOverFloor);
    QFETCH(bool, accepted);
    const quint64 floor =
        test::waitFor(m_client->callFunction(*m_game, QStringLiteral("GAS_MINIMO_CALLBACK"), {})).value(0).toUInt64();
    // Adding -1 to the unsigned floor wraps round and gives floor minus 1, which is what the row
    // below the floor needs.
    const quint64 gas = gasOverFloor == -2 ? 2'500'001 : gasOverFloor == -3 ? 2'500'000 : floor + gasOverFloor;
    const QByteArray keyHash = eth::fromHex(QString::fromLatin1(devnet::kDrawKeyHash), 32);
    const QByteArray data = m_game->encodeCall(
        QStringLiteral("configurarSorteo"),
        {AbiValue::fromFixedBytes(keyHash), AbiValue::fromUint(confirmations), AbiValue::fromUint(gas)});
    // The owner is the caller, so a refusal here is about the values. An accepted row is also sent
    // for real, and the devnet's settings are written back in both cases, since later draws ask
    // with whatever is set.
    QCOMPARE(revertOfRaw(QString::fromLatin1(devnet::kDeployerAddress), data).isEmpty(), accepted);
    if (accepted)
        QVERIFY(asOwner(data).succeeded());
    // Back to the devnet's own settings.
    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("configurarSorteo"),
                                       {AbiValue::fromFixedBytes(keyHash), AbiValue::fromUint(devnet::kDrawConfirmations),
                                        AbiValue::fromUint(devnet::kDrawCallbackGasLimit)}))
                .succeeded());
}

void TestDevnetContract::aBadDeploymentIsRefused_data()
{
    QTest::addColumn<QString>("coordinator");
    QTest::addColumn<quint64>("subscription");
    QTest::addColumn<quint64>("confirmations");
    QTest::addColumn<quint64>("gas");
    const QString mock = QString::fromLatin1(devnet::kCoordinatorAddress);
    // In each row one value departs from those the other rows share: the mock as coordinator,
    // subscription 1, 3 confirmations and 2,000,000 gas. The constructor's refusal can then be put
    // down to that value.
    QTest::newRow("a coordinator without code") << m_players[198].address() << quint64(1) << quint64(3) << quint64(2'000'000);
    QTest::newRow("no subscription") << mock << quint64(0) << quint64(3) << quint64(2'000'000);
    QTest::newRow("1 confirmation") << mock << quint64(1) << quint64(1) << quint64(2'000'000);
    QTest::newRow("100 000 gas") << mock << quint64(1) << quint64(3) << quint64(100'000);
}

void TestDevnetContract::aBadDeploymentIsRefused()
{
    QFETCH(QString, coordinator);
    QFETCH(quint64, subscription);
    QFETCH(quint64, confirmations);
    QFETCH(quint64, gas);
    // Constructor arguments follow the bytecode as ABI words of 32 bytes: the 20-byte address is
    // read as a number and padded on the left, and the key hash already fills its word. Five words
    // make 160 bytes. The order has to match the constructor's.
    const QByteArray arguments = eth::toWord(eth::fromBigEndian(eth::fromHex(coordinator, 20))) +
                                 eth::fromHex(QString::fromLatin1(devnet::kDrawKeyHash), 32) + eth::toWord(Uint256(subscription)) +
                                 eth::toWord(Uint256(confirmations)) + eth::toWord(Uint256(gas));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, deployFromOwner(devnet::gameArtifact().bytecode + arguments));
}

// The owner sets nest 1 to 1 wei, sybils pay, the price comes back: an honest entry never
// joins a pot of 1-wei places, nor a 1-wei hash an honest round.
void TestDevnetContract::aPriceChangeMixesNoStakes()
{
    const quint64 nido = 1;
    const GamePlayer& honest = m_players[100];
    const GamePlayer& earlier = m_players[101];
    const QList<GamePlayer> sybils = players(102, 2);
    auto setPrice = [&](const Uint256& price) {
        QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("fijarPrecioNido"), {AbiValue::fromUint(nido), AbiValue::fromUint(price)}))
                    .succeeded());
    };
    // A round open at the honest price before the change.
    fill({earlier}, nido, 6);
    const quint64 honestRound = roundOf(nido, 6);

    // Basket 6 now has a round at 0.01 BNB. The price falls to 1 wei, basket 4 gets a round at
    // that stake and sybils[0] keeps an unspent 1-wei hash; once the price is back, honest pays
    // 0.01 for a hash. That leaves one round and one loose hash at either price.
    setPrice(1);
    const QByteArray cheap = test::waitFor(m_tx->pay(sybils[0], nido));
    test::waitFor(m_tx->enter(sybils[1], test::waitFor(m_tx->pay(sybils[1], nido)), nido, 4));
    const quint64 cheapRound = roundOf(nido, 4);
    setPrice(kFinney * 10);
    const QByteArray dear = test::waitFor(m_tx->pay(honest, nido));

    QCOMPARE(roundState(cheapRound)[7].toUint(), Uint256(1));
    QCOMPARE(roundState(honestRound)[7].toUint(), kFinney * 10);
    auto entry = [&](const GamePlayer& player, const QByteArray& hash, quint64 canasta) {
        return m_game->encodeCall(QStringLiteral("entrarCanasta"),
                                  {AbiValue::fromString(player.userId()), AbiValue::fromBytes(player.userIdSignature()),
                                   AbiValue::fromFixedBytes(hash), AbiValue::fromUint(nido), AbiValue::fromUint(canasta)});
    };
    const QLatin1String reason("Monto del hash distinto al de la ronda");
    // Crossed on purpose: the dear hash into the 1-wei round and the 1-wei hash into the dear one.
    // Both are refused for the amount, although the nest is right for each.
    QVERIFY(revertOf(honest, entry(honest, dear, 4)).contains(reason));
    QVERIFY(revertOf(sybils[0], entry(sybils[0], cheap, 6)).contains(reason));
    QVERIFY(!used(dear));
    // Where the prices match, both get in; the cheap hash can also just be refunded.
    QVERIFY(test::waitFor(m_tx->enter(honest, dear, nido, 6)).succeeded());
    QVERIFY(test::waitFor(m_tx->enter(sybils[0], cheap, nido, 4)).succeeded());
}

// The same signed payment mined at another block, after a reorganisation, issues the same
// hash: the one the program already showed and stored stays good.
void TestDevnetContract::aReorganisedPaymentKeepsItsHash()
{
    const GamePlayer& player = m_players[112];
    // Nonce, gas price and limit are set here so that signing twice yields the same transaction.
    // The doubled price leaves room for a higher base fee on the second chain, since it cannot be
    // raised without changing what is signed.
    eth::LegacyTransaction tx;
    tx.nonce = test::waitFor(m_client->getTransactionCount(player.address(), QStringLiteral("latest")));
    tx.gasPrice = test::waitFor(m_client->gasPrice()) * 2;
    tx.gasLimit = Uint256(300'000);
    tx.to = m_game->address();
    tx.value = kFinney * 10;
    tx.data = m_game->encodeCall(
        QStringLiteral("pagarEntrada"),
        {AbiValue::fromUint(1), AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
         AbiValue::fromUint(test::waitFor(m_tx->contractNonce(player.address())))});
    // Sends the same tx and returns the block it landed in with the hash it issued. After
    // evm_revert the account's nonce is back as well, so the second call is a first use again and
    // not a duplicate.
    auto mine = [&] {
        const QString hash = test::waitFor(m_client->sendTransaction(player.key(), tx, devnet::kChainId));
        const eth::TransactionReceipt receipt = test::waitFor(m_tx->waitForReceipt(hash));
        const auto issued = eventsOf(*m_game, QStringLiteral("HashGenerado"), receipt);
        if (issued.size() != 1)
            throw std::runtime_error("no HashGenerado");
        return std::make_pair(receipt.blockNumber.value_or(0), issued[0][2].toBytes());
    };
    // Taken before the first payment, so going back to it erases that payment. Three blocks 17
    // seconds apart, 0x3 and 0x11, then push the second one to a higher block number.
    const QJsonValue snapshot = test::waitFor(m_client->request(QStringLiteral("evm_snapshot"), {}));
    const auto [firstBlock, firstHash] = mine();
    QVERIFY(test::waitFor(m_client->request(QStringLiteral("evm_revert"), {snapshot})).toBool());
    // The replacement chain is longer and later: another block number, hash, time and randomness.
    test::waitFor(m_client->request(QStringLiteral("anvil_mine"), {QStringLiteral("0x3"), QStringLiteral("0x11")}));
    const auto [secondBlock, secondHash] = mine();
    QVERIFY(secondBlock != firstBlock);
    // Equal hashes mean that the contract builds them from the payment and not from the block it
    // was mined in.
    QCOMPARE(secondHash, firstHash);
    QVERIFY(!used(secondHash));
}

void TestDevnetContract::anUnusedHashIsRefundedAtAnyTime()
{
    const GamePlayer& payer = m_players[113];
    const GamePlayer& stranger = m_players[114];
    const quint64 nido = 2;
    const QByteArray hash = test::waitFor(m_tx->pay(payer, nido));
    const QByteArray refund = m_game->encodeCall(QStringLiteral("reembolsarHash"), {AbiValue::fromFixedBytes(hash)});
    QVERIFY(revertOf(stranger, refund).contains(QLatin1String("Hash no pertenece al remitente")));

    const eth::TransactionReceipt receipt = test::waitFor(m_tx->send(payer.key(), m_game->address(), refund));
    const auto refunded = eventsOf(*m_game, QStringLiteral("HashReembolsado"), receipt);
    QCOMPARE(refunded.size(), 1);
    QCOMPARE(refunded[0][0].toAddress(), payer.address());
    QCOMPARE(refunded[0][1].toUInt64(), nido);
    QCOMPARE(refunded[0][2].toBytes(), hash);
    QCOMPARE(refunded[0][3].toUint(), kFinney * 20);
    // The refund is credited, not sent: reembolsarHash leaves 0.02 BNB owed, and the coins reach
    // the account only with the retirar below. The hash counts as used from here on, which blocks
    // a second refund and an entry alike.
    QCOMPARE(owed(payer.address()), kFinney * 20);
    QVERIFY(used(hash));

    // Spent once: neither a second refund nor an entry takes it.
    QVERIFY(revertOf(payer, refund).contains(QLatin1String("Hash ya utilizado")));
    const QByteArray entry = m_game->encodeCall(
        QStringLiteral("entrarCanasta"),
        {AbiValue::fromString(payer.userId()), AbiValue::fromBytes(payer.userIdSignature()), AbiValue::fromFixedBytes(hash),
         AbiValue::fromUint(nido), AbiValue::fromUint(9)});
    QVERIFY(revertOf(payer, entry).contains(QLatin1String("Hash ya utilizado")));

    // And the money leaves.
    const Uint256 before = balance(payer.address());
    const eth::TransactionReceipt out = test::waitFor(m_tx->send(
        payer.key(), m_game->address(), m_game->encodeCall(QStringLiteral("retirar"), {AbiValue::fromAddress(payer.address())})));
    QCOMPARE(balance(payer.address()) + gasCost(out) - before, kFinney * 20);
    QCOMPARE(owed(payer.address()), Uint256(0));
}

void TestDevnetContract::aStuckRoundEndsInUnusedHashes_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint64>("canasta");
    QTest::addColumn<qint64>("deadline");
    QTest::addColumn<Motivo>("motivo");
    // Both rows use nest 3, with their own players and baskets. The count also selects the path:
    // ten players mean a request exists and can be answered late, nine mean there is none.
    QTest::newRow("nine players for seven days") << 120 << 9 << quint64(3) << kSevenDays << Motivo::SinCompletarATiempo;
    QTest::newRow("a full round whose draw never comes") << 130 << 10 << quint64(4) << kOneDay << Motivo::SorteoNoLlego;
}

// A basket stuck at nine, or a draw that never comes: after the deadline anyone voids the
// round, every hash is unused again (to enter elsewhere or be refunded) and a late answer
// changes nothing.
void TestDevnetContract::aStuckRoundEndsInUnusedHashes()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(quint64, canasta);
    QFETCH(qint64, deadline);
    QFETCH(Motivo, motivo);
    const quint64 nido = 3;
    const QList<GamePlayer> round = players(first, count);
    QList<QByteArray> hashes;
    eth::TransactionReceipt last;
    for (const GamePlayer& player : round) {
        hashes << test::waitFor(m_tx->pay(player, nido));
        last = test::waitFor(m_tx->enter(player, hashes.last(), nido, canasta));
    }
    const quint64 ronda = roundOf(nido, canasta);
    const QByteArray anular = m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    const GamePlayer& anyone = m_players[197];

    // Two minutes short of the deadline the round must hold; the margin covers the seconds that
    // pass in real time while the entries are mined. For seven days that is 604,680 of 604,800
    // seconds, and the second step brings the full period.
    advanceTime(deadline - 120);
    QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda aun en plazo")));
    advanceTime(120);
    const eth::TransactionReceipt voided = test::waitFor(m_tx->send(anyone.key(), m_game->address(), anular));
    const auto events = eventsOf(*m_game, QStringLiteral("SorteoAnulado"), voided);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0][2].toUInt64(), ronda);
    QCOMPARE(Motivo(events[0][3].toUInt64()), motivo);
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Anulada);
    QVERIFY(!roundState(ronda)[3].toBool());
    for (const QByteArray& hash : hashes)
        QVERIFY(!used(hash));
    QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda no anulable")));

    // The mock still holds the unanswered request. Its answer runs without an error, so the
    // coordinator records a success, but the void round draws nobody and pays nothing.
    if (count == 10) {
        const Uint256 gameBefore = balance(m_game->address());
        const eth::TransactionReceipt late = fulfil(last, 3);
        QCOMPARE(fulfilment(late).first, true);
        QVERIFY(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), late).isEmpty());
        QCOMPARE(balance(m_game->address()), gameBefore);
        QCOMPARE(drawnWinner(ronda).second, quint64(0));
    }
    // Each hash goes on: one into the basket's next round, one refunded.
    QVERIFY(test::waitFor(m_tx->enter(round[0], hashes[0], nido, canasta)).succeeded());
    QVERIFY(roundOf(nido, canasta) != ronda);
    test::waitFor(m_tx->send(round[1].key(), m_game->address(),
                             m_game->encodeCall(QStringLiteral("reembolsarHash"), {AbiValue::fromFixedBytes(hashes[1])})));
    QCOMPARE(owed(round[1].address()), kFinney * 30);
}

// From calls alone, a wallet's rounds and hashes come back in order, paged, with their state.
void TestDevnetContract::theIndexesGiveBackAWalletsHistory()
{
    const GamePlayer& player = m_players[140];
    // A braced list is evaluated from left to right, so the payments are mined in this order and
    // the indexes can be compared with it. The player is used in this test alone, which is what
    // makes exact totals possible.
    const QList<QByteArray> hashes{test::waitFor(m_tx->pay(player, 1)), test::waitFor(m_tx->pay(player, 2)),
                                   test::waitFor(m_tx->pay(player, 1)), test::waitFor(m_tx->pay(player, 3))};
    test::waitFor(m_tx->enter(player, hashes[0], 1, 10));
    const quint64 first = roundOf(1, 10);
    test::waitFor(m_tx->enter(player, hashes[1], 2, 10));
    const quint64 second = roundOf(2, 10);
    test::waitFor(m_tx->send(player.key(), m_game->address(),
                             m_game->encodeCall(QStringLiteral("reembolsarHash"), {AbiValue::fromFixedBytes(hashes[3])})));
    const AbiValue who = AbiValue::fromAddress(player.address());
    auto call = [&](const char* function, QList<AbiValue> arguments) {
        return test::waitFor(m_client->callFunction(*m_game, QString::fromLatin1(function), arguments));
    };

    QCOMPARE(call("totalRondasDeJugador", {who}).value(0).toUInt64(), quint64(2));
    // The arguments are the wallet, the offset and the most to return. Two parallel lists come
    // back, round ids and the player's numbers in them, with the same index for the same round.
    const auto rounds = call("rondasDeJugador", {who, AbiValue::fromUint(0), AbiValue::fromUint(10)});
    QCOMPARE(rounds[0].toList().size(), 2);
    QCOMPARE(rounds[0].toList()[0].toUInt64(), first);
    QCOMPARE(rounds[0].toList()[1].toUInt64(), second);
    QCOMPARE(rounds[1].toList()[0].toUInt64(), test::waitFor(m_tx->numberOf(player.address(), 1, 10)));
    QVERIFY(rounds[1].toList()[1].toUInt64() > 0);

    QCOMPARE(call("totalHashesDeJugador", {who}).value(0).toUInt64(), quint64(4));
    // Two pages of two, then past the end.
    const QList<quint64> nidos{1, 2, 1, 3};
    const QList<quint64> estados{1, 1, 0, 2}; // used, used, unused, refunded
    for (quint64 page = 0; page < 2; ++page) {
        // Page 1 starts at offset 2, so i = 1 there is at = 3: nest 3, 30 times kFinney, state 2
        // for refunded. The amount can be derived from the nest because its price is 10 finney
        // times its number.
        const auto got = call("hashesDeJugador", {who, AbiValue::fromUint(page * 2), AbiValue::fromUint(2)});
        QCOMPARE(got[0].toList().size(), 2);
        for (int i = 0; i < 2; ++i) {
            const int at = int(page) * 2 + i;
            QCOMPARE(got[0].toList()[i].toBytes(), hashes[at]);
            QCOMPARE(got[1].toList()[i].toUInt64(), nidos[at]);
            QCOMPARE(got[2].toList()[i].toUint(), kFinney * 10 * nidos[at]);
            QCOMPARE(got[3].toList()[i].toUInt64(), estados[at]);
        }
    }
    // An offset at the end gives an empty list, not a refusal, and a page that reaches past the
    // end is cut short: offset 1 of two rounds gives one even though five were asked for.
    QVERIFY(call("hashesDeJugador", {who, AbiValue::fromUint(4), AbiValue::fromUint(2)})[0].toList().isEmpty());
    QCOMPARE(call("rondasDeJugador", {who, AbiValue::fromUint(1), AbiValue::fromUint(5)})[0].toList().size(), 1);
    // Another wallet's indexes are its own.
    QCOMPARE(call("totalHashesDeJugador", {AbiValue::fromAddress(m_players[141].address())}).value(0).toUInt64(), quint64(0));
}

// Paused, the game takes no new payment, and everything else goes on: entries with paid
// hashes, the draw, voiding a stuck round, refunds and withdrawals.
void TestDevnetContract::pauseBlocksNoExit()
{
    const quint64 nido = 3, canasta = 5;
    const QList<GamePlayer> round = players(60, 10);
    const QList<GamePlayer> stuck = players(150, 3);
    QList<QByteArray> hashes;
    // The payments come before the pause, as they are what it blocks; the entries with these
    // hashes follow while the game is paused.
    for (const GamePlayer& player : round)
        hashes << test::waitFor(m_tx->pay(player, nido));
    QList<QByteArray> stuckHashes;
    for (const GamePlayer& player : stuck)
        stuckHashes << test::waitFor(m_tx->pay(player, nido));
    test::waitFor(m_tx->enter(stuck[0], stuckHashes[0], nido, 6));
    const quint64 stuckRound = roundOf(nido, 6);
    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("pausar"), {})).succeeded());

    // round[0] has paid once, so 1 is its next nonce. The same data must pass once the game
    // resumes at the end, which shows that the pause, not the nonce or the amount, was what
    // refused it.
    const QByteArray pay = m_game->encodeCall(
        QStringLiteral("pagarEntrada"),
        {AbiValue::fromUint(nido), AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
         AbiValue::fromUint(1)});
    QVERIFY(!revertOf(round[0], pay, kFinney * 30).isEmpty());

    eth::TransactionReceipt tenth;
    for (int i = 0; i < round.size(); ++i)
        tenth = test::waitFor(m_tx->enter(round[i], hashes[i], nido, canasta));
    QCOMPARE(eventsOf(*m_game, QStringLiteral("PremioPagado"), fulfil(tenth, randomWord())).size(), 1);

    advanceTime(kSevenDays);
    QVERIFY(test::waitFor(m_tx->send(m_players[196].key(), m_game->address(),
                                     m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(stuckRound)})))
                .succeeded());
    // The first hash had been spent on the stuck round and is refundable because the voiding freed
    // it; the other two were not entered anywhere. The refund comes before retirar because the
    // withdrawal pays out the credit the refund leaves.
    for (int i = 0; i < stuck.size(); ++i) {
        QVERIFY(test::waitFor(m_tx->send(stuck[i].key(), m_game->address(),
                                         m_game->encodeCall(QStringLiteral("reembolsarHash"),
                                                            {AbiValue::fromFixedBytes(stuckHashes[i])})))
                    .succeeded());
        QVERIFY(test::waitFor(m_tx->send(stuck[i].key(), m_game->address(),
                                         m_game->encodeCall(QStringLiteral("retirar"),
                                                            {AbiValue::fromAddress(stuck[i].address())})))
                    .succeeded());
    }

    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("reanudar"), {})).succeeded());
    QCOMPARE(revertOf(round[0], pay, kFinney * 30), QString());
}

// A coordinator other than the one fixed at deployment decides nothing, not even by
// answering, in a transaction of its own, the request the game made.
void TestDevnetContract::anotherCoordinatorDecidesNothing()
{
    const quint64 nido = 2, canasta = 7;
    const QList<GamePlayer> round = players(80, 10);
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const AbiValue request = requestOf(tenth);

    const devnet::Artifact rogueArtifact = devnet::Artifact::load(QStringLiteral("CoordinadorMalicioso"));
    const eth::ContractHandle rogue = rogueArtifact.at(deployFromOwner(rogueArtifact.bytecode));
    // The rogue contract itself calls the game here, with the right request id, so what is wrong
    // is the address the answer comes from. The estimate must fail, and so must a transaction sent
    // with its gas given outright. Two words are tried, so the refusal does not hang on one
    // outcome.
    for (const quint64 word : {quint64(1), quint64(7)}) {
        const QByteArray outOfTurn = rogue.encodeCall(
            QStringLiteral("responder"), {AbiValue::fromAddress(m_game->address()), request, AbiValue::fromUint(word)});
        eth::CallRequest call;
        call.from = m_players[195].address();
        call.to = rogue.address();
        call.data = outOfTurn;
        QVERIFY_THROWS_EXCEPTION(eth::ChainError, test::waitFor(m_client->estimateGas(call)));
        QVERIFY_THROWS_EXCEPTION(devnet::TransactionFailed,
                                 test::waitFor(m_tx->send(m_players[195].key(), rogue.address(), outOfTurn, 0,
                                                          Uint256(devnet::kFulfilmentGas))));
    }
    QCOMPARE(drawnWinner(ronda).second, quint64(0));
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::EsperandoSorteo);

    // The deployed coordinator's answer still decides.
    QCOMPARE(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), answer(request, 4)).size(), 1);
    QCOMPARE(drawnWinner(ronda).first, round[4].address());
}

QTEST_GUILESS_MAIN(TestDevnetContract)
#include "tst_devnet_contract.moc"

