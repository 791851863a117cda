// The draw as it runs on the chain: Chainlink's own VRFCoordinatorV2_5 on anvil, with the
// devnet's proving key registered, answering each request with a real proof that its VRF
// code verifies, at exactly the callback's gas, billed to a subscription in BNB. Its answer
// is open to anyone who holds the proof, so each test here plays a player who read a
// pending answer and tries to turn it to his side, or an operator's slip that would strand
// a basket. Every one of them worked on the game before it recorded every answer.

#include "ChainlinkAnswer.h"
#include "FundingWatcher.h"
#include "GameChain.h"
#include "PlayerCredit.h"

#include "eth/AbiCodec.h"
#include "eth/Hex.h"

#include "BuildSettings.h"

#include "TaskWait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;
using namespace gametest;

namespace {

// What the coordinator hands over besides the callback: enough for any test's answer.
constexpr quint64 kAnswerGasMargin = 600'000;

} // namespace

class TestDevnetDraw : public QObject, protected GameChain
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void anyoneWithTheProofAnswersAndTheWordDecides();
    void gasStaysFarBelowTheClientsCeilings();
    void onlyTheCoordinatorAnswers();
    void anotherCoordinatorDecidesNothing();
    void aVetoFromInsideAWithdrawalDecidesNothing();
    void aWaitingDrawIsNeverAskedAgain();
    void aLateAnswerAfterATopUpStillDecides();
    void aStuckRoundEndsInUnusedHashes_data();
    void aStuckRoundEndsInUnusedHashes();
    void aRefusedRequestNeverLocksTheBasket_data();
    void aRefusedRequestNeverLocksTheBasket();
    void theWorstAnswerSettlesAtExactGas_data();
    void theWorstAnswerSettlesAtExactGas();
    void drawSettingsStayWithinTheCoordinatorsBounds_data();
    void drawSettingsStayWithinTheCoordinatorsBounds();
    void aBadDeploymentIsRefused_data();
    void aBadDeploymentIsRefused();

private:
    struct Delivered
    {
        eth::TransactionReceipt receipt;
        Uint256 word;
    };
    // The proof and commitment of the request the round waits on, as the oracle sends them.
    devnet::ChainlinkAnswer answerFor(quint64 ronda);
    // The round's answer delivered by sender (anyone may); throws TransactionFailed when the
    // coordinator refuses it.
    Delivered deliver(quint64 ronda, const GamePlayer& sender);
    Delivered deliver(const devnet::ChainlinkAnswer& answer, const GamePlayer& sender);
    // RandomWordsFulfilled's success flag: whether the game's callback returned.
    bool callbackSucceeded(const eth::TransactionReceipt& receipt);
    // The gas the coordinator gave the game's callback and what the callback used, from the
    // node's call trace.
    std::pair<quint64, quint64> callbackGas(const eth::TransactionReceipt& receipt);
    // getSubscription's native balance.
    Uint256 subscriptionBalance(const Uint256& subscription);
    Uint256 constant(const char* name);
    eth::TransactionReceipt configure(quint64 confirmations, quint64 gas);
    // The subscription owner's and the coordinator owner's calls.
    eth::TransactionReceipt asSubscriptionOwner(const QString& function, const QList<AbiValue>& arguments);
    eth::TransactionReceipt asCoordinatorOwner(const QByteArray& data);
    QByteArray coordinatorConfig(quint64 maxGasLimit) const;
    QString gameCreation(const QString& coordinator, const QByteArray& keyHash, const Uint256& subscription,
                         quint64 confirmations, quint64 gas, quint64 gasLimit);
};

void TestDevnetDraw::initTestCase()
{
    startChain(devnet::DrawSource::Chainlink);
}

void TestDevnetDraw::cleanupTestCase()
{
    stopChain();
}

devnet::ChainlinkAnswer TestDevnetDraw::answerFor(quint64 ronda)
{
    const QList<AbiValue> state = roundState(ronda);
    return test::waitFor(
        devnet::ChainlinkAnswer::prepare(m_client.get(), *m_coordinator, state[4].toUint(), state[5].toUInt64()));
}

TestDevnetDraw::Delivered TestDevnetDraw::deliver(quint64 ronda, const GamePlayer& sender)
{
    return deliver(answerFor(ronda), sender);
}

TestDevnetDraw::Delivered TestDevnetDraw::deliver(const devnet::ChainlinkAnswer& answer, const GamePlayer& sender)
{
    const Uint256 gas = Uint256(answer.callbackGasLimit + kAnswerGasMargin);
    return {test::waitFor(m_tx->send(sender.key(), m_coordinator->address(), answer.data, 0, gas)), answer.word};
}

bool TestDevnetDraw::callbackSucceeded(const eth::TransactionReceipt& receipt)
{
    const auto fulfilled = eventsOf(*m_coordinator, QStringLiteral("RandomWordsFulfilled"), receipt);
    if (fulfilled.size() != 1)
        throw std::runtime_error("no RandomWordsFulfilled in the answer");
    return fulfilled[0][5].toBool();
}

std::pair<quint64, quint64> TestDevnetDraw::callbackGas(const eth::TransactionReceipt& receipt)
{
    const QJsonObject tracer{{QStringLiteral("tracer"), QStringLiteral("callTracer")}};
    const QJsonValue trace = test::waitFor(
        m_client->request(QStringLiteral("debug_traceTransaction"), {receipt.transactionHash, tracer}));
    const QString callback = eth::toHex(m_game->function(QStringLiteral("rawFulfillRandomWords")).selector());
    QList<QJsonObject> calls{trace.toObject()};
    while (!calls.isEmpty()) {
        const QJsonObject call = calls.takeFirst();
        if (call.value(QLatin1String("to")).toString().toLower() == m_game->address() &&
            call.value(QLatin1String("input")).toString().startsWith(callback)) {
            return {eth::fromQuantity(call.value(QLatin1String("gas")).toString()).convert_to<quint64>(),
                    eth::fromQuantity(call.value(QLatin1String("gasUsed")).toString()).convert_to<quint64>()};
        }
        for (const QJsonValue& inner : call.value(QLatin1String("calls")).toArray())
            calls << inner.toObject();
    }
    throw std::runtime_error("the trace shows no call of the game's callback");
}

Uint256 TestDevnetDraw::subscriptionBalance(const Uint256& subscription)
{
    return test::waitFor(m_client->callFunction(*m_coordinator, QStringLiteral("getSubscription"),
                                                {AbiValue::fromUint(subscription)}))
        .value(1)
        .toUint();
}

Uint256 TestDevnetDraw::constant(const char* name)
{
    return test::waitFor(m_client->callFunction(*m_game, QString::fromLatin1(name), {})).value(0).toUint();
}

eth::TransactionReceipt TestDevnetDraw::configure(quint64 confirmations, quint64 gas)
{
    return asOwner(m_game->encodeCall(QStringLiteral("configurarSorteo"),
                                      {AbiValue::fromFixedBytes(devnet::Deployer::drawKeyHash()),
                                       AbiValue::fromUint(confirmations), AbiValue::fromUint(gas)}));
}

eth::TransactionReceipt TestDevnetDraw::asSubscriptionOwner(const QString& function, const QList<AbiValue>& arguments)
{
    return test::waitFor(m_tx->send(devnet::Deployer::subscriptionOwnerKey(), m_coordinator->address(),
                                    m_coordinator->encodeCall(function, arguments)));
}

eth::TransactionReceipt TestDevnetDraw::asCoordinatorOwner(const QByteArray& data)
{
    return test::waitFor(m_tx->send(devnet::Deployer::coordinatorOwnerKey(), m_coordinator->address(), data));
}

// The devnet's coordinator configuration with another callback gas maximum.
QByteArray TestDevnetDraw::coordinatorConfig(quint64 maxGasLimit) const
{
    return m_coordinator->encodeCall(QStringLiteral("setConfig"), devnet::Deployer::coordinatorConfig(quint32(maxGasLimit)));
}

// Creates a game from the owner with these constructor arguments and enough gas for any
// valid one; its address, or the node's reason for refusing it (prefixed "refused: ").
QString TestDevnetDraw::gameCreation(const QString& coordinator, const QByteArray& keyHash, const Uint256& subscription,
                                     quint64 confirmations, quint64 gas, quint64 gasLimit)
{
    const QByteArray code = devnet::gameArtifact().bytecode + eth::toWord(eth::fromBigEndian(eth::fromHex(coordinator, 20))) +
                            keyHash + eth::toWord(subscription) + eth::toWord(Uint256(confirmations)) +
                            eth::toWord(Uint256(gas));
    eth::CallRequest creation;
    creation.from = QString::fromLatin1(devnet::kDeployerAddress);
    creation.data = code;
    try {
        test::waitFor(m_client->estimateGas(creation));
    } catch (const eth::ChainError& error) {
        return QStringLiteral("refused: ") + error.text();
    }
    eth::LegacyTransaction tx;
    tx.gasLimit = Uint256(gasLimit);
    tx.data = code;
    const QString hash = test::waitFor(m_client->sendTransaction(devnet::Deployer::deployerKey(), tx, devnet::kChainId));
    const eth::TransactionReceipt receipt = test::waitFor(m_tx->waitForReceipt(hash));
    if (!receipt.succeeded())
        return QStringLiteral("refused: the creation ran out of its %1 gas").arg(gasLimit);
    return receipt.contractAddress.toLower();
}

// The oracle's answer is a proof nobody can bend: whoever sends it, the coordinator checks
// it, bills the subscription in BNB, and the word it gives picks the winner.
void TestDevnetDraw::anyoneWithTheProofAnswersAndTheWordDecides()
{
    const quint64 nido = 1, canasta = 1;
    const QList<GamePlayer> round = players(0, 10);
    fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::EsperandoSorteo);
    const Uint256 billedBefore = subscriptionBalance(m_deployed.subscriptionId);

    // A stranger to the round, and to Chainlink, delivers it.
    const Delivered answer = deliver(ronda, m_players[150]);
    QVERIFY(callbackSucceeded(answer.receipt));
    const GamePlayer& winner = round[int(answer.word % 10)];
    QCOMPARE(drawnWinner(ronda).first, winner.address());
    const auto recorded = eventsOf(*m_game, QStringLiteral("SorteoRecibido"), answer.receipt);
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0][3].toUint(), answer.word);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("SorteoLiquidado"), answer.receipt).size(), 1);
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Pagada);
    const auto [given, used] = callbackGas(answer.receipt);
    qInfo("gas of a paid answer: %llu of the %llu the coordinator gave; the whole fulfilment %llu", used, given,
          answer.receipt.gasUsed.convert_to<quint64>());
    QCOMPARE(given, quint64(devnet::kDrawCallbackGasLimit));
    // Billed in BNB, from the subscription.
    const auto fulfilled = eventsOf(*m_coordinator, QStringLiteral("RandomWordsFulfilled"), answer.receipt);
    QVERIFY(fulfilled[0][4].toBool());
    QVERIFY(fulfilled[0][3].toUint() > 0);
    QCOMPARE(subscriptionBalance(m_deployed.subscriptionId), billedBefore - fulfilled[0][3].toUint());
    // The same answer twice is refused by the coordinator itself.
    QVERIFY_THROWS_EXCEPTION(devnet::TransactionFailed, deliver(ronda, m_players[151]));
}

// The client refuses to sign above its gas ceilings (about three times the most each kind
// was measured to use): a contract change that eats that margin must show here first. The
// tenth entry asks Chainlink's coordinator for the draw, as on the chain.
void TestDevnetDraw::gasStaysFarBelowTheClientsCeilings()
{
    const quint64 nido = 3, canasta = 10;
    quint64 pagar = 0, entrar = 0, decima = 0;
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
    quint64 full = 0;
    for (int i = 0; i < round.size(); ++i) {
        const eth::TransactionReceipt receipt = test::waitFor(m_tx->enter(round[i], pay(round[i]), nido, canasta));
        QVERIFY(receipt.succeeded());
        if (i == 9) {
            QCOMPARE(eventsOf(*m_game, QStringLiteral("SorteoSolicitado"), receipt).size(), 1);
            full = roundOf(nido, canasta);
        }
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
    QVERIFY2(2 * pagar <= yemaro::build::maxGasPagarEntrada, "pagarEntrada nears its ceiling");
    QVERIFY2(2 * std::max(entrar, decima) <= yemaro::build::maxGasEntrarCanasta, "entrarCanasta nears its ceiling");
    QVERIFY2(2 * retirar <= yemaro::build::maxGasRetirar, "retirar nears its ceiling");
    QVERIFY2(2 * reembolsar <= yemaro::build::maxGasReembolsarHash, "reembolsarHash nears its ceiling");
    // No request left pending: a later test removes the game as a consumer.
    QVERIFY(callbackSucceeded(deliver(full, m_players[150]).receipt));
}

// rawFulfillRandomWords is open to the world; only the coordinator's call may draw.
void TestDevnetDraw::onlyTheCoordinatorAnswers()
{
    const quint64 nido = 1, canasta = 3;
    const QList<GamePlayer> round = players(40, 10);
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const AbiValue request = requestOf(tenth);
    const QByteArray forged = m_game->encodeCall(QStringLiteral("rawFulfillRandomWords"),
                                                 {request, AbiValue::fromArray({AbiValue::fromUint(7)})});
    for (const QString& stranger :
         {m_players[40].address(), m_players[79].address(), QString::fromLatin1(devnet::kDeployerAddress)})
        QVERIFY(revertOfRaw(stranger, forged).contains(QLatin1String("Solo el coordinador")));
    const quint64 ronda = roundOf(nido, canasta);
    QCOMPARE(drawnWinner(ronda).second, quint64(0));
    const Delivered answer = deliver(ronda, m_players[150]);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), answer.receipt).size(), 1);
    QCOMPARE(drawnWinner(ronda).first, round[int(answer.word % 10)].address());
}

// A coordinator other than the one fixed at deployment decides nothing, not even by
// answering, in a transaction of its own, the request the game made.
void TestDevnetDraw::anotherCoordinatorDecidesNothing()
{
    const quint64 nido = 2, canasta = 7;
    const QList<GamePlayer> round = players(80, 10);
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const AbiValue request = requestOf(tenth);

    const devnet::Artifact rogueArtifact = devnet::Artifact::load(QStringLiteral("CoordinadorMalicioso"));
    const eth::ContractHandle rogue = rogueArtifact.at(deployFromOwner(rogueArtifact.bytecode));
    for (const quint64 word : {quint64(1), quint64(7)}) {
        const QByteArray outOfTurn = rogue.encodeCall(
            QStringLiteral("responder"), {AbiValue::fromAddress(m_game->address()), request, AbiValue::fromUint(word)});
        QVERIFY(revertOfAt(m_players[195].address(), rogue.address(), outOfTurn).contains(QLatin1String("Solo el coordinador")));
        QVERIFY_THROWS_EXCEPTION(devnet::TransactionFailed,
                                 test::waitFor(m_tx->send(m_players[195].key(), rogue.address(), outOfTurn, 0,
                                                          Uint256(devnet::kFulfilmentGas))));
    }
    QCOMPARE(drawnWinner(ronda).second, quint64(0));
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::EsperandoSorteo);

    // The deployed coordinator's answer still decides.
    const Delivered answer = deliver(ronda, m_players[150]);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), answer.receipt).size(), 1);
    QCOMPARE(drawnWinner(ronda).first, round[int(answer.word % 10)].address());
}

// A losing player reads the oracle's pending answer, and delivers it first from inside the
// game's own withdrawal, while the game's reentrancy guard is held. The coordinator counts
// the request answered either way; the game records the word, and the payout it decides
// follows for anyone to run: the loser gets nothing back.
void TestDevnetDraw::aVetoFromInsideAWithdrawalDecidesNothing()
{
    const quint64 nido = 2, canasta = 2;
    const QList<GamePlayer> round = players(100, 10);
    const GamePlayer& loser = round[0];
    // The veto contract holds a small credit: an entry it paid and refunded.
    const devnet::Artifact vetoArtifact = devnet::Artifact::load(QStringLiteral("VetoDesdeRetiro"));
    QString vetoAddress;
    {
        eth::LegacyTransaction tx;
        tx.gasLimit = Uint256(1'000'000);
        tx.data = vetoArtifact.bytecode;
        const QString hash = test::waitFor(m_client->sendTransaction(loser.key(), tx, devnet::kChainId));
        vetoAddress = test::waitFor(m_tx->waitForReceipt(hash)).contractAddress.toLower();
    }
    const eth::ContractHandle veto = vetoArtifact.at(vetoAddress);
    auto asVeto = [&](const QByteArray& call, const Uint256& value) {
        const QByteArray data = veto.encodeCall(QStringLiteral("ejecutar"), {AbiValue::fromAddress(m_game->address()),
                                                                             AbiValue::fromUint(value), AbiValue::fromBytes(call)});
        return test::waitFor(m_tx->send(loser.key(), veto.address(), data, value, Uint256(3'000'000)));
    };
    const Uint256 price = test::waitFor(m_tx->price(nido));
    const eth::TransactionReceipt paid = asVeto(
        m_game->encodeCall(QStringLiteral("pagarEntrada"),
                           {AbiValue::fromUint(nido), AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
                            AbiValue::fromUint(0)}),
        price);
    const QByteArray hash = eventsOf(*m_game, QStringLiteral("HashGenerado"), paid).value(0).value(2).toBytes();
    QCOMPARE(hash.size(), 32);
    asVeto(m_game->encodeCall(QStringLiteral("reembolsarHash"), {AbiValue::fromFixedBytes(hash)}), 0);
    QCOMPARE(owed(veto.address()), price);

    fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const devnet::ChainlinkAnswer pending = answerFor(ronda);
    test::waitFor(m_tx->send(loser.key(), veto.address(),
                             veto.encodeCall(QStringLiteral("armar"), {AbiValue::fromAddress(m_coordinator->address()),
                                                                       AbiValue::fromBytes(pending.data)})));
    const Uint256 gameBefore = balance(m_game->address());
    const eth::TransactionReceipt vetoed =
        asVeto(m_game->encodeCall(QStringLiteral("retirar"), {AbiValue::fromAddress(veto.address())}), 0);

    // The answer went in from inside the withdrawal, and the coordinator took it.
    QCOMPARE(test::waitFor(m_client->callFunction(veto, QStringLiteral("entregas"), {})).value(0).toUInt64(), quint64(1));
    QVERIFY(callbackSucceeded(vetoed));
    const auto recorded = eventsOf(*m_game, QStringLiteral("SorteoRecibido"), vetoed);
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0][3].toUint(), pending.word);
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::PorLiquidar);
    QVERIFY(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), vetoed).isEmpty());
    QCOMPARE(balance(m_game->address()), gameBefore - price);

    // The oracle's own copy of the answer is too late, and the deadlines never void it.
    QVERIFY_THROWS_EXCEPTION(devnet::TransactionFailed, deliver(pending, m_players[150]));
    const QByteArray anular = m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    advanceTime(kThreeDays + kSevenDays);
    QVERIFY(revertOf(loser, anular).contains(QLatin1String("Ronda no anulable")));

    // Anyone settles it, with the gas the payout needs; the word's winner is paid.
    const QByteArray liquidar = m_game->encodeCall(QStringLiteral("liquidarSorteo"), {AbiValue::fromUint(ronda)});
    const Uint256 needed = constant("GAS_LIQUIDACION");
    QVERIFY_THROWS_EXCEPTION(devnet::TransactionFailed,
                             test::waitFor(m_tx->send(m_players[151].key(), m_game->address(), liquidar, 0, needed)));
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::PorLiquidar);
    const GamePlayer& winner = round[int(pending.word % 10)];
    const Uint256 winnerBefore = balance(winner.address());
    const eth::TransactionReceipt settled =
        test::waitFor(m_tx->send(m_players[151].key(), m_game->address(), liquidar, 0, needed + Uint256(200'000)));
    const auto declared = eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), settled);
    QCOMPARE(declared.size(), 1);
    QCOMPARE(declared[0][2].toAddress(), winner.address());
    const auto liquidated = eventsOf(*m_game, QStringLiteral("SorteoLiquidado"), settled);
    QCOMPARE(liquidated.size(), 1);
    QCOMPARE(liquidated[0][3].toAddress(), m_players[151].address());
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Pagada);
    QCOMPARE(balance(winner.address()), winnerBefore + price * 9);
    QVERIFY(revertOf(loser, liquidar).contains(QLatin1String("Ronda sin sorteo por liquidar")));
}

// The round's one request stays the only one: no call asks it again, and its answer, however
// late within the deadline, decides.
void TestDevnetDraw::aWaitingDrawIsNeverAskedAgain()
{
    const quint64 nido = 2, canasta = 4;
    const QList<GamePlayer> round = players(50, 10);
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const AbiValue request = requestOf(tenth);
    QCOMPARE(test::waitFor(m_client->callFunction(*m_game, QStringLiteral("rondaDeSolicitud"), {request})).value(0).toUInt64(),
             ronda);
    // Asking again is for a draw the coordinator never took.
    const QByteArray again = m_game->encodeCall(QStringLiteral("solicitarSorteo"), {AbiValue::fromUint(ronda)});
    QVERIFY(revertOf(m_players[199], again).contains(QLatin1String("Ronda sin sorteo por solicitar")));
    // Many blocks and a day later, the first request is still the one.
    test::waitFor(m_client->request(QStringLiteral("anvil_mine"), {QStringLiteral("0x40")}));
    advanceTime(kOneDay);
    const QByteArray anular = m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    QVERIFY(revertOf(m_players[199], anular).contains(QLatin1String("Ronda aun en plazo")));
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::EsperandoSorteo);
    QCOMPARE(roundState(ronda)[4].toUint(), request.toUint());

    // Its answer, however late, decides once; it is the answer to the one request.
    const Delivered answer = deliver(ronda, m_players[150]);
    QVERIFY(callbackSucceeded(answer.receipt));
    QCOMPARE(drawnWinner(ronda).first, round[int(answer.word % 10)].address());
    QVERIFY(revertOf(m_players[199], anular).contains(QLatin1String("Ronda no anulable")));
    QVERIFY(revertOf(m_players[199], again).contains(QLatin1String("Ronda sin sorteo por solicitar")));
}

// Chainlink's node keeps an answer it could not pay for and tries again for 24 hours. A
// subscription short of BNB fails the first try (its proof now public); the operator tops
// it up after a day; the answer then still finds the round waiting, and decides it, while a
// loser who would void it first is refused.
void TestDevnetDraw::aLateAnswerAfterATopUpStillDecides()
{
    const quint64 nido = 1, canasta = 9;
    const GamePlayer& subscriber = m_players[160];
    // A game of its own on a subscription funded with a single wei.
    const QString createdTopicName = QStringLiteral("SubscriptionCreated");
    const eth::TransactionReceipt created = test::waitFor(
        m_tx->send(subscriber.key(), m_coordinator->address(), m_coordinator->encodeCall(QStringLiteral("createSubscription"), {})));
    const Uint256 subscription = eventsOf(*m_coordinator, createdTopicName, created).value(0).value(0).toUint();
    QVERIFY(subscription != 0);
    test::waitFor(m_tx->send(subscriber.key(), m_coordinator->address(),
                             m_coordinator->encodeCall(QStringLiteral("fundSubscriptionWithNative"), {AbiValue::fromUint(subscription)}),
                             Uint256(1)));
    const QString shortGame = gameCreation(m_coordinator->address(), devnet::Deployer::drawKeyHash(), subscription,
                                           devnet::kDrawConfirmations, devnet::kDrawCallbackGasLimit, 6'000'000);
    QVERIFY2(!shortGame.startsWith(QLatin1String("refused")), qPrintable(shortGame));
    test::waitFor(m_tx->send(subscriber.key(), m_coordinator->address(),
                             m_coordinator->encodeCall(QStringLiteral("addConsumer"),
                                                       {AbiValue::fromUint(subscription), AbiValue::fromAddress(shortGame)})));
    const eth::ContractHandle game = devnet::gameContract(shortGame);
    devnet::GameTransactions tx(m_client.get(), game, {5ms, 20s});
    const QList<GamePlayer> round = players(160, 10);
    for (const GamePlayer& player : round)
        test::waitFor(tx.enter(player, test::waitFor(tx.pay(player, nido)), nido, canasta));
    const quint64 ronda = test::waitFor(m_client->callFunction(game, QStringLiteral("rondaActual"),
                                                               {AbiValue::fromUint(nido), AbiValue::fromUint(canasta)}))
                              .value(0)
                              .toUInt64();
    const QList<AbiValue> state =
        test::waitFor(m_client->callFunction(game, QStringLiteral("estadoRonda"), {AbiValue::fromUint(ronda)}));
    QCOMPARE(Estado(state[6].toUInt64()), Estado::EsperandoSorteo);
    const devnet::ChainlinkAnswer answer = test::waitFor(
        devnet::ChainlinkAnswer::prepare(m_client.get(), *m_coordinator, state[4].toUint(), state[5].toUInt64()));
    // The store keeps the request block's hash for the answer a day later.
    const eth::ContractHandle store = devnet::blockhashStoreContract(m_deployed.blockhashStore);
    test::waitFor(m_tx->send(subscriber.key(), store.address(),
                             store.encodeCall(QStringLiteral("store"), {AbiValue::fromUint(state[5].toUint())})));

    // The first try fails for want of BNB: mined or not, its proof is out.
    QVERIFY_THROWS_EXCEPTION(devnet::TransactionFailed, deliver(answer, m_players[150]));
    // A day and an hour later, past what was once the deadline, a loser tries to void it.
    advanceTime(kOneDay + 3600);
    const QByteArray anular = game.encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    QVERIFY(revertOfAt(round[0].address(), game.address(), anular).contains(QLatin1String("Ronda aun en plazo")));
    // The operator tops the subscription up; Chainlink's retry gets in and decides.
    test::waitFor(m_tx->send(subscriber.key(), m_coordinator->address(),
                             m_coordinator->encodeCall(QStringLiteral("fundSubscriptionWithNative"), {AbiValue::fromUint(subscription)}),
                             devnet::FundingWatcher::bnbToWei(1)));
    const Delivered late = deliver(answer, m_players[150]);
    QVERIFY(callbackSucceeded(late.receipt));
    const auto declared = eventsOf(game, QStringLiteral("GanadorDeclarado"), late.receipt);
    QCOMPARE(declared.size(), 1);
    QCOMPARE(declared[0][2].toAddress(), round[int(late.word % 10)].address());
    QVERIFY(revertOfAt(round[0].address(), game.address(), anular).contains(QLatin1String("Ronda no anulable")));
}

void TestDevnetDraw::aStuckRoundEndsInUnusedHashes_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint64>("canasta");
    QTest::addColumn<qint64>("deadline");
    QTest::addColumn<Motivo>("motivo");
    // When the answer comes, in seconds from the deadline; none: it never comes.
    QTest::addColumn<std::optional<qint64>>("answerAt");
    QTest::newRow("nine players for seven days") << 120 << 9 << quint64(3) << kSevenDays
                                                 << Motivo::SinCompletarATiempo << std::optional<qint64>();
    QTest::newRow("a full round whose draw never comes")
        << 130 << 10 << quint64(4) << kThreeDays << Motivo::SorteoNoLlego << std::optional<qint64>();
    QTest::newRow("an answer two minutes before the deadline")
        << 130 << 10 << quint64(5) << kThreeDays << Motivo::SorteoNoLlego << std::optional<qint64>(-120);
    QTest::newRow("an answer past the deadline, before anyone voids")
        << 130 << 10 << quint64(6) << kThreeDays << Motivo::SorteoNoLlego << std::optional<qint64>(60);
}

// A basket stuck at nine, or a draw that never comes: after the deadline anyone voids the
// round, and every hash is unused again (to enter elsewhere or be refunded). Until a round
// is voided its answer decides it, even one past the deadline: an answer once recorded
// can never be voided.
void TestDevnetDraw::aStuckRoundEndsInUnusedHashes()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(quint64, canasta);
    QFETCH(qint64, deadline);
    QFETCH(Motivo, motivo);
    QFETCH(std::optional<qint64>, answerAt);
    const quint64 nido = 3;
    const QList<GamePlayer> round = players(first, count);
    const QList<QByteArray> hashes = payAndEnter(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const QByteArray anular = m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    const GamePlayer& anyone = m_players[197];
    std::optional<devnet::ChainlinkAnswer> answer;
    if (count == 10) {
        answer = answerFor(ronda);
        // The store keeps the request block's hash, as Chainlink's feeder does.
        const eth::ContractHandle store = devnet::blockhashStoreContract(m_deployed.blockhashStore);
        test::waitFor(m_tx->send(anyone.key(), store.address(),
                                 store.encodeCall(QStringLiteral("store"), {roundState(ronda)[5]})));
    }

    advanceTime(deadline - 120);
    QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda aun en plazo")));
    if (answerAt) {
        advanceTime(120 + *answerAt);
        const Delivered late = deliver(*answer, anyone);
        QVERIFY(callbackSucceeded(late.receipt));
        QCOMPARE(drawnWinner(ronda).first, round[int(late.word % 10)].address());
        QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Pagada);
        advanceTime(kSevenDays);
        QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda no anulable")));
        for (const QByteArray& hash : hashes)
            QVERIFY(used(hash));
        return;
    }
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
    if (answer) {
        // Two days past Chainlink's last try, only someone holding a proof could still
        // answer; the coordinator takes it (and the pending request clears), the game has
        // no request left to match it.
        const Uint256 gameBefore = balance(m_game->address());
        const Delivered stale = deliver(*answer, anyone);
        QVERIFY(callbackSucceeded(stale.receipt));
        QVERIFY(eventsOf(*m_game, QStringLiteral("SorteoRecibido"), stale.receipt).isEmpty());
        QCOMPARE(balance(m_game->address()), gameBefore);
        QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Anulada);
    }
    // Each hash goes on: one into the basket's next round, one refunded.
    QVERIFY(test::waitFor(m_tx->enter(round[0], hashes[0], nido, canasta)).succeeded());
    QVERIFY(roundOf(nido, canasta) != ronda);
    test::waitFor(m_tx->send(round[1].key(), m_game->address(),
                             m_game->encodeCall(QStringLiteral("reembolsarHash"), {AbiValue::fromFixedBytes(hashes[1])})));
    QCOMPARE(owed(round[1].address()), kFinney * 30);
}

void TestDevnetDraw::aRefusedRequestNeverLocksTheBasket_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("mended");
    QTest::newRow("the consumer removed, then added back") << QStringLiteral("consumer") << true;
    QTest::newRow("the consumer removed for good") << QStringLiteral("consumer") << false;
    QTest::newRow("the coordinator's gas maximum lowered, then raised") << QStringLiteral("gas") << true;
    QTest::newRow("the coordinator's gas maximum lowered for good") << QStringLiteral("gas") << false;
}

// The subscription's owner removes the game, or Chainlink lowers the coordinator's callback
// gas maximum below the game's: the tenth entry still goes in, the round waits full with its
// draw not asked, and anyone asks it again once the coordinator takes it (nobody has seen
// any randomness for it) or voids it after PLAZO_SOLICITUD.
void TestDevnetDraw::aRefusedRequestNeverLocksTheBasket()
{
    QFETCH(QString, refusal);
    QFETCH(bool, mended);
    const quint64 nido = 1;
    const quint64 canasta = refusal == QLatin1String("gas") ? (mended ? 5 : 6) : (mended ? 7 : 8);
    const QList<GamePlayer> round = players(mended ? 170 : 180, 10);
    const AbiValue subscription = AbiValue::fromUint(m_deployed.subscriptionId);
    const AbiValue game = AbiValue::fromAddress(m_game->address());
    auto refuse = [&](bool on) {
        if (refusal == QLatin1String("consumer"))
            return asSubscriptionOwner(on ? QStringLiteral("removeConsumer") : QStringLiteral("addConsumer"),
                                       {subscription, game});
        return asCoordinatorOwner(coordinatorConfig(on ? devnet::kDrawCallbackGasLimit - 1 : devnet::kCoordinatorMaxGasLimit));
    };
    QList<QByteArray> hashes = payAndEnter(round.mid(0, 9), nido, canasta);
    QVERIFY(refuse(true).succeeded());
    hashes << test::waitFor(m_tx->pay(round[9], nido));
    const eth::TransactionReceipt tenth = test::waitFor(m_tx->enter(round[9], hashes.last(), nido, canasta));
    QVERIFY(tenth.succeeded());
    const quint64 ronda = roundOf(nido, canasta);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("SolicitudRechazada"), tenth).size(), 1);
    QVERIFY(eventsOf(*m_game, QStringLiteral("SorteoSolicitado"), tenth).isEmpty());
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::SinSolicitar);
    QCOMPARE(roundState(ronda)[2].toUInt64(), quint64(10));
    QCOMPARE(roundState(ronda)[4].toUint(), Uint256(0));
    qInfo("gas used: a tenth entry whose draw the coordinator refuses %llu", tenth.gasUsed.convert_to<quint64>());

    const QByteArray again = m_game->encodeCall(QStringLiteral("solicitarSorteo"), {AbiValue::fromUint(ronda)});
    const QByteArray anular = m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    const GamePlayer& anyone = m_players[196];
    QVERIFY(revertOf(anyone, again).contains(QLatin1String("Solicitud rechazada por el coordinador")));
    QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda aun en plazo")));

    if (mended) {
        QVERIFY(refuse(false).succeeded());
        const eth::TransactionReceipt asked = test::waitFor(m_tx->send(anyone.key(), m_game->address(), again));
        QCOMPARE(eventsOf(*m_game, QStringLiteral("SorteoSolicitado"), asked).size(), 1);
        QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::EsperandoSorteo);
        QVERIFY(revertOf(anyone, again).contains(QLatin1String("Ronda sin sorteo por solicitar")));
        const Delivered answer = deliver(ronda, m_players[150]);
        QVERIFY(callbackSucceeded(answer.receipt));
        QCOMPARE(drawnWinner(ronda).first, round[int(answer.word % 10)].address());
        QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Pagada);
        return;
    }
    advanceTime(kOneDay - 120);
    QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda aun en plazo")));
    advanceTime(120);
    const eth::TransactionReceipt voided = test::waitFor(m_tx->send(anyone.key(), m_game->address(), anular));
    const auto events = eventsOf(*m_game, QStringLiteral("SorteoAnulado"), voided);
    QCOMPARE(events.size(), 1);
    QCOMPARE(Motivo(events[0][3].toUInt64()), Motivo::SorteoNoSolicitado);
    for (const QByteArray& hash : hashes)
        QVERIFY(!used(hash));
    QVERIFY(revertOf(anyone, again).contains(QLatin1String("Ronda sin sorteo por solicitar")));
    QVERIFY(refuse(false).succeeded());
}

void TestDevnetDraw::theWorstAnswerSettlesAtExactGas_data()
{
    QTest::addColumn<QString>("delegate");
    QTest::addColumn<quint64>("canasta");
    QTest::addColumn<bool>("everyone");
    QTest::newRow("the drawn winner refuses, nine refunds go out") << QStringLiteral("RechazaPagos") << quint64(3) << false;
    QTest::newRow("ten refusing receivers, each on a cold delegate of its own")
        << QStringLiteral("RechazaPagos") << quint64(1) << true;
    QTest::newRow("ten receivers that burn their allowance, each on a cold delegate of its own")
        << QStringLiteral("QuemaGas") << quint64(2) << true;
}

// The costliest answer there is: the drawn winner refuses, and so does every player whose
// entry goes back, each receiver an account delegated (EIP-7702) to a contract of its own
// that nothing has touched in the transaction. At the callback gas floor, handed over
// exactly by Chainlink's coordinator, it still settles in the answer itself: void, every
// amount credited, no answer lost.
void TestDevnetDraw::theWorstAnswerSettlesAtExactGas()
{
    QFETCH(QString, delegate);
    QFETCH(quint64, canasta);
    QFETCH(bool, everyone);
    const quint64 nido = 2;
    const QList<GamePlayer> round = players(delegate == QLatin1String("QuemaGas") ? 110 : everyone ? 120 : 130, 10);
    if (everyone) {
        for (const GamePlayer& player : round)
            this->delegate({player}, deployed(delegate));
    }
    const quint64 floor = constant("GAS_MINIMO_CALLBACK").convert_to<quint64>();
    const quint64 payout = constant("GAS_LIQUIDACION").convert_to<quint64>();
    QVERIFY(configure(devnet::kDrawConfirmations, floor).succeeded());
    fill(round, nido, canasta);
    QVERIFY(configure(devnet::kDrawConfirmations, devnet::kDrawCallbackGasLimit).succeeded());
    const quint64 ronda = roundOf(nido, canasta);
    const Uint256 gameBefore = balance(m_game->address());
    QHash<QString, Uint256> owedBefore;
    for (const GamePlayer& player : round)
        owedBefore.insert(player.address(), owed(player.address()));

    const devnet::ChainlinkAnswer pending = answerFor(ronda);
    // The word is known from the proof before it is delivered: the winner it draws refuses.
    if (!everyone)
        this->delegate({round[int(pending.word % 10)]}, deployed(delegate));
    const Delivered answer = deliver(pending, m_players[150]);
    const auto [given, used] = callbackGas(answer.receipt);
    qInfo("gas of the answer (%s): %llu of the %llu the coordinator gave (floor %llu, payout bound %llu); "
          "the whole fulfilment %llu",
          qPrintable(delegate), used, given, floor, payout, answer.receipt.gasUsed.convert_to<quint64>());
    QCOMPARE(given, floor);
    QVERIFY2(callbackSucceeded(answer.receipt), "the coordinator recorded the answer as failed");
    // Paid out in the answer itself, not left for a settlement.
    QCOMPARE(eventsOf(*m_game, QStringLiteral("SorteoLiquidado"), answer.receipt).size(), 1);
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Anulada);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("PagoFallido"), answer.receipt).size(), everyone ? 10 : 1);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("Reembolsado"), answer.receipt).size(), everyone ? 0 : 9);
    for (const GamePlayer& player : round) {
        const bool credited = everyone || player.address() == round[int(pending.word % 10)].address();
        QCOMPARE(owed(player.address()), owedBefore.value(player.address()) + (credited ? kFinney * 20 : Uint256(0)));
    }
    QCOMPARE(balance(m_game->address()), gameBefore - (everyone ? Uint256(0) : kFinney * 20 * 9));
    // The margins: the payout stays under the bound the answer checks before paying, with a
    // tenth to spare, and the floor holds the bound and the recording of the word.
    QVERIFY2(used * 10 <= payout * 9, "the worst payout passes 90 % of GAS_LIQUIDACION");
    QVERIFY(payout < floor);
}

void TestDevnetDraw::drawSettingsStayWithinTheCoordinatorsBounds_data()
{
    QTest::addColumn<quint64>("confirmations");
    QTest::addColumn<qint64>("gasOverFloor");
    QTest::addColumn<bool>("knownKey");
    QTest::addColumn<QString>("reason");
    QTest::newRow("2 confirmations") << quint64(2) << qint64(0) << true << QStringLiteral("Sorteo invalido");
    QTest::newRow("201 confirmations") << quint64(201) << qint64(0) << true << QStringLiteral("Sorteo invalido");
    QTest::newRow("below the gas floor") << quint64(3) << qint64(-1) << true << QStringLiteral("Sorteo invalido");
    QTest::newRow("above 2 500 000 gas") << quint64(3) << qint64(-2) << true << QStringLiteral("Sorteo invalido");
    QTest::newRow("a key hash of no gas lane") << quint64(3) << qint64(0) << false
                                               << QStringLiteral("Clave de sorteo desconocida");
    QTest::newRow("above the coordinator's lowered maximum")
        << quint64(3) << qint64(-4) << true << QStringLiteral("Gas del sorteo sobre el maximo del coordinador");
    QTest::newRow("3 confirmations at the floor") << quint64(3) << qint64(0) << true << QString();
    QTest::newRow("200 confirmations at 2 500 000 gas") << quint64(200) << qint64(-3) << true << QString();
}

// The owner can neither starve a draw of gas nor ask with settings the coordinator never
// answers: a key hash the coordinator has no lane for is taken by it and never answered.
// -2 and -3 stand for one above the coordinator's ceiling and at it; -4 for the ceiling
// after Chainlink lowered the coordinator's maximum below it.
void TestDevnetDraw::drawSettingsStayWithinTheCoordinatorsBounds()
{
    QFETCH(quint64, confirmations);
    QFETCH(qint64, gasOverFloor);
    QFETCH(bool, knownKey);
    QFETCH(QString, reason);
    const quint64 floor = constant("GAS_MINIMO_CALLBACK").convert_to<quint64>();
    const quint64 gas = gasOverFloor == -2   ? 2'500'001
                        : gasOverFloor <= -3 ? 2'500'000
                                             : floor + quint64(gasOverFloor < 0 ? 0 : gasOverFloor) - (gasOverFloor == -1);
    if (gasOverFloor == -4)
        QVERIFY(asCoordinatorOwner(coordinatorConfig(2'000'000)).succeeded());
    const QByteArray keyHash = knownKey ? devnet::Deployer::drawKeyHash() : eth::keccak256(QByteArrayLiteral("no lane"));
    const QByteArray data = m_game->encodeCall(
        QStringLiteral("configurarSorteo"),
        {AbiValue::fromFixedBytes(keyHash), AbiValue::fromUint(confirmations), AbiValue::fromUint(gas)});
    const QString refused = revertOfRaw(QString::fromLatin1(devnet::kDeployerAddress), data);
    if (gasOverFloor == -4)
        QVERIFY(asCoordinatorOwner(coordinatorConfig(devnet::kCoordinatorMaxGasLimit)).succeeded());
    if (reason.isEmpty()) {
        QCOMPARE(refused, QString());
        QVERIFY(asOwner(data).succeeded());
        QCOMPARE(test::waitFor(m_client->callFunction(*m_game, QStringLiteral("callbackGasLimit"), {})).value(0).toUInt64(), gas);
    } else {
        QVERIFY2(refused.contains(reason), qPrintable(refused));
    }
    // Back to the devnet's own settings.
    QVERIFY(configure(devnet::kDrawConfirmations, devnet::kDrawCallbackGasLimit).succeeded());
}

void TestDevnetDraw::aBadDeploymentIsRefused_data()
{
    QTest::addColumn<QString>("coordinator");
    QTest::addColumn<bool>("subscription");
    QTest::addColumn<bool>("knownKey");
    QTest::addColumn<quint64>("confirmations");
    QTest::addColumn<quint64>("gas");
    QTest::addColumn<QString>("reason");
    const QString chainlink = QString::fromLatin1(devnet::kCoordinatorAddress);
    QTest::newRow("a coordinator without code") << m_players[198].address() << true << true << quint64(3)
                                                << quint64(1'500'000) << QStringLiteral("Coordinador sin codigo");
    QTest::newRow("no subscription") << chainlink << false << true << quint64(3) << quint64(1'500'000)
                                     << QStringLiteral("Suscripcion invalida");
    QTest::newRow("1 confirmation") << chainlink << true << true << quint64(1) << quint64(1'500'000)
                                    << QStringLiteral("Sorteo invalido");
    QTest::newRow("100 000 gas") << chainlink << true << true << quint64(3) << quint64(100'000)
                                 << QStringLiteral("Sorteo invalido");
    QTest::newRow("a key hash of no gas lane") << chainlink << true << false << quint64(3) << quint64(1'500'000)
                                               << QStringLiteral("Clave de sorteo desconocida");
    QTest::newRow("the devnet's own settings") << chainlink << true << true << quint64(3) << quint64(1'500'000)
                                               << QString();
}

// A creation that must be refused is, for its own reason, with all the gas a valid one
// needs; and a valid one with that gas goes through, so the gas is not what refuses them.
void TestDevnetDraw::aBadDeploymentIsRefused()
{
    QFETCH(QString, coordinator);
    QFETCH(bool, subscription);
    QFETCH(bool, knownKey);
    QFETCH(quint64, confirmations);
    QFETCH(quint64, gas);
    QFETCH(QString, reason);
    const QByteArray keyHash = knownKey ? devnet::Deployer::drawKeyHash() : eth::keccak256(QByteArrayLiteral("no lane"));
    const QString outcome = gameCreation(coordinator, keyHash, subscription ? m_deployed.subscriptionId : Uint256(0),
                                         confirmations, gas, 8'000'000);
    if (reason.isEmpty()) {
        QVERIFY2(!outcome.startsWith(QLatin1String("refused")), qPrintable(outcome));
        const eth::ContractHandle game = devnet::gameContract(outcome);
        QCOMPARE(test::waitFor(m_client->callFunction(game, QStringLiteral("keyHash"), {})).value(0).toBytes(), keyHash);
    } else {
        QVERIFY2(outcome.startsWith(QLatin1String("refused")) && outcome.contains(reason), qPrintable(outcome));
    }
}

QTEST_GUILESS_MAIN(TestDevnetDraw)
#include "tst_devnet_draw.moc"
