// The game contract's rules as a client meets them: through platform/eth, with signed
// transactions, against a fresh anvil that mines each transaction at once. The contracts
// are deployed by the devnet runner's own Deployer, so they sit at the fixed addresses.

#include "Artifacts.h"
#include "Deployer.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"
#include "PlayerCredit.h"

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

const Uint256 kFinney = Uint256(1'000'000'000'000'000ull); // 0.001 BNB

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
    QList<QList<AbiValue>> found;
    const QByteArray topic = contract.event(event).topic();
    for (const eth::EventLog& log : receipt.logs) {
        if (log.address == contract.address() && log.topics.value(0) == topic)
            found << contract.decodeLog(event, log);
    }
    return found;
}

Uint256 gasCost(const eth::TransactionReceipt& receipt)
{
    return receipt.gasUsed * receipt.effectiveGasPrice.value_or(0);
}

} // namespace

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
    void lateAnswerToAReaskedDrawDecidesOnce();
    void pauseStopsOnlyNewPayments();
    void ownerOnlySettings_data();
    void ownerOnlySettings();
    void ownershipMovesInTwoSteps();
    void payeeReenteringGetsNothingMore();
    void anotherCoordinatorCannotDecide();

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
    QString revertOf(const GamePlayer& player, const QByteArray& data, const Uint256& value = 0);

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
    m_deployed = test::waitFor(deployer.deploy(true));
    m_game = devnet::gameContract(m_deployed.game);
    m_coordinator = devnet::coordinatorContract(m_deployed.coordinator);
    m_tx = std::make_unique<devnet::GameTransactions>(m_client.get(), *m_game, timing);
    for (int i = 0; i < 80; ++i) {
        m_players << GamePlayer::fromLabel(QStringLiteral("contract test player %1").arg(i));
        test::waitFor(devnet::FundingWatcher::addBalance(m_client.get(), m_players.last().address(),
                                                         devnet::FundingWatcher::bnbToWei(10)));
    }
}

void TestDevnetContract::cleanupTestCase()
{
    m_tx.reset();
    m_client.reset();
    m_node.reset();
}

eth::TransactionReceipt TestDevnetContract::fill(const QList<GamePlayer>& players, quint64 nido, quint64 canasta)
{
    eth::TransactionReceipt last;
    for (const GamePlayer& player : players) {
        const QByteArray hashPago = test::waitFor(m_tx->pay(player, nido));
        last = test::waitFor(m_tx->enter(player, hashPago, nido, canasta));
    }
    return last;
}

AbiValue TestDevnetContract::requestOf(const eth::TransactionReceipt& receipt)
{
    const auto requests = eventsOf(*m_game, QStringLiteral("SorteoSolicitado"), receipt);
    if (requests.size() != 1)
        throw std::runtime_error("no randomness request in the receipt");
    return requests[0][3];
}

eth::TransactionReceipt TestDevnetContract::answer(const AbiValue& request, const Uint256& word)
{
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
    QCOMPARE(read("s_vrfCoordinator").toAddress(), m_deployed.coordinator);
    QCOMPARE(read("subscriptionId").toUint(), m_deployed.subscriptionId);
    QCOMPARE(read("requestConfirmations").toUInt64(), quint64(devnet::kDrawConfirmations));
    QCOMPARE(read("callbackGasLimit").toUInt64(), quint64(devnet::kDrawCallbackGasLimit));
    const auto added = test::waitFor(m_client->callFunction(
        *m_coordinator, QStringLiteral("consumerIsAdded"),
        {AbiValue::fromUint(m_deployed.subscriptionId), AbiValue::fromAddress(m_deployed.game)}));
    QVERIFY(added.value(0).toBool());
}

void TestDevnetContract::prices_data()
{
    QTest::addColumn<quint64>("nido");
    QTest::addColumn<Uint256>("price");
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
    auto payWithNonce = [&](quint64 nonce) {
        return m_game->encodeCall(QStringLiteral("pagarEntrada"),
                                  {AbiValue::fromUint(1),
                                   AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
                                   AbiValue::fromUint(nonce)});
    };
    const Uint256 price = kFinney * 10;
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

enum class Cause { SpentHash, HashOfAnotherNest, AnotherPlayersHash, HashNeverIssued, AnotherPlayersSignature,
                   SignatureOfAnotherUserId, SignatureWithVOutOfRange };

void TestDevnetContract::refusals_data()
{
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("reason");
    QTest::newRow("spent hash") << Cause::SpentHash << QStringLiteral("Hash ya utilizado");
    QTest::newRow("hash of nest 1 in nest 2") << Cause::HashOfAnotherNest << QStringLiteral("Hash no corresponde al nido");
    QTest::newRow("another player's hash") << Cause::AnotherPlayersHash << QStringLiteral("Hash no pertenece al remitente");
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
    switch (cause) {
    case Cause::SpentHash:
        test::waitFor(m_tx->enter(player, hashPago, 1, 8));
        break;
    case Cause::HashOfAnotherNest:
        nido = 2;
        break;
    case Cause::AnotherPlayersHash:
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
    QCOMPARE(QSet<quint64>(numbers.begin(), numbers.end()).size(), 10);

    const QString owner = QString::fromLatin1(devnet::kDeployerAddress);
    QHash<QString, Uint256> before;
    for (const QString& address : addresses + QStringList{owner, m_game->address()})
        before.insert(address, balance(address));

    const quint64 ronda = roundOf(nido, canasta);
    QCOMPARE(drawnWinner(ronda), std::make_pair(QString::fromLatin1("0x0000000000000000000000000000000000000000"), quint64(0)));
    const Uint256 word = randomWord();
    const eth::TransactionReceipt draw = fulfil(tenth, word);
    const auto declared = eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), draw);
    QCOMPARE(declared.size(), 1);
    QCOMPARE(declared[0][0].toUInt64(), nido);
    QCOMPARE(declared[0][1].toUInt64(), canasta);
    const QString winner = declared[0][2].toAddress();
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

    const Uint256 pot = kFinney * 10 * 10;
    QCOMPARE(balance(winner) - before[winner], pot * 90 / 100);
    QCOMPARE(balance(owner) + gasCost(draw) - before[owner], pot * 10 / 100);
    QCOMPARE(before[m_game->address()] - balance(m_game->address()), pot);
    QVERIFY(eventsOf(*m_game, QStringLiteral("PagoFallido"), draw).isEmpty());
    QVERIFY(eventsOf(*m_game, QStringLiteral("Reembolsado"), draw).isEmpty());
}

void TestDevnetContract::rejectingWinnerVoidsTheDraw()
{
    const quint64 nido = 2, canasta = 1;
    const QList<GamePlayer> round = players(10, 10);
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
    const eth::TransactionReceipt draw = fulfil(tenth, (randomWord() >> 8) * 10 + refuserPlace);
    // The costliest answer the game meets in play; the mock's own work is in the figure too.
    qInfo("gas used: fulfilment with nine refunds and a refusing winner %llu (callback limit %u)",
          draw.gasUsed.convert_to<quint64>(), devnet::kDrawCallbackGasLimit);
    QVERIFY2(2 * draw.gasUsed <= Uint256(devnet::kDrawCallbackGasLimit), "the draw nears its callback gas limit");
    const auto declared = eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), draw);
    QCOMPARE(declared.size(), 1);
    QCOMPARE(declared[0][2].toAddress(), refuser.address());
    QCOMPARE(declared[0][4].toUInt64(), ronda);
    QCOMPARE(drawnWinner(ronda).first, refuser.address());

    const auto failed = eventsOf(*m_game, QStringLiteral("PagoFallido"), draw);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toUInt64(), nido);
    QCOMPARE(failed[0][1].toUInt64(), canasta);
    QCOMPARE(failed[0][2].toAddress(), refuser.address());
    QCOMPARE(failed[0][3].toUint(), price);
    QCOMPARE(failed[0][4].toUInt64(), ronda);

    const auto refunds = eventsOf(*m_game, QStringLiteral("Reembolsado"), draw);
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
    const auto owed = test::waitFor(m_client->callFunction(*m_game, QStringLiteral("saldoPendiente"),
                                                           {AbiValue::fromAddress(refuser.address())}));
    QCOMPARE(owed.value(0).toUint(), price);
}

quint64 TestDevnetContract::roundOf(quint64 nido, quint64 canasta)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("rondaActual"),
                                                {AbiValue::fromUint(nido), AbiValue::fromUint(canasta)}))
        .value(0)
        .toUInt64();
}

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
    qInfo("gas used: pagarEntrada %llu, entrarCanasta %llu, tenth entry (draw request) %llu, retirar %llu",
          pagar, entrar, decima, retirar);
    QVERIFY2(2 * pagar <= yemaro::build::maxGasPagarEntrada, "pagarEntrada nears its ceiling");
    QVERIFY2(2 * std::max(entrar, decima) <= yemaro::build::maxGasEntrarCanasta, "entrarCanasta nears its ceiling");
    QVERIFY2(2 * retirar <= yemaro::build::maxGasRetirar, "retirar nears its ceiling");
}

// rawFulfillRandomWords is open to the world; only the coordinator's call may draw.
void TestDevnetContract::onlyTheCoordinatorAnswers()
{
    const quint64 nido = 1, canasta = 3;
    const eth::TransactionReceipt tenth = fill(players(40, 10), nido, canasta);
    const AbiValue request = requestOf(tenth);
    const QByteArray forged = m_game->encodeCall(QStringLiteral("rawFulfillRandomWords"),
                                                 {request, AbiValue::fromArray({AbiValue::fromUint(7)})});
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
    QCOMPARE(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), fulfil(tenth, 3)).size(), 1);
}

// A draw whose answer does not come may be asked again after BLOQUES_PARA_REINTENTO blocks;
// the first answer to either request decides and the other changes nothing.
void TestDevnetContract::lateAnswerToAReaskedDrawDecidesOnce()
{
    const quint64 nido = 2, canasta = 4;
    const QList<GamePlayer> round = players(50, 10);
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const AbiValue first = requestOf(tenth);
    const QByteArray retry = m_game->encodeCall(QStringLiteral("reintentarSorteo"), {AbiValue::fromUint(ronda)});
    QVERIFY(revertOf(m_players[79], retry).contains(QLatin1String("Sorteo aun en espera")));

    test::waitFor(m_client->request(QStringLiteral("anvil_mine"), {QStringLiteral("0x100")}));
    const eth::TransactionReceipt retried = test::waitFor(m_tx->send(m_players[79].key(), m_game->address(), retry));
    const AbiValue second = requestOf(retried);
    QVERIFY(second.toUint() != first.toUint());

    // The earlier request's answer lands first and decides.
    const eth::TransactionReceipt late = answer(first, 6);
    const auto declared = eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), late);
    QCOMPARE(declared.size(), 1);
    QCOMPARE(declared[0][2].toAddress(), round[6].address());
    const Uint256 gameBalance = balance(m_game->address());
    const eth::TransactionReceipt again = answer(second, 2);
    QVERIFY(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), again).isEmpty());
    QVERIFY(eventsOf(*m_game, QStringLiteral("PremioPagado"), again).isEmpty());
    QCOMPARE(drawnWinner(ronda).first, round[6].address());
    QCOMPARE(balance(m_game->address()), gameBalance);
    QVERIFY(revertOf(m_players[79], retry).contains(QLatin1String("Ronda sin sorteo pendiente")));
}

// A pause stops payments only: a hash paid before still enters, and a round fills and draws.
void TestDevnetContract::pauseStopsOnlyNewPayments()
{
    const quint64 nido = 3, canasta = 5;
    const QList<GamePlayer> round = players(60, 10);
    QList<QByteArray> hashes;
    for (const GamePlayer& player : round)
        hashes << test::waitFor(m_tx->pay(player, nido));
    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("pausar"), {})).succeeded());
    const QByteArray pay = m_game->encodeCall(
        QStringLiteral("pagarEntrada"),
        {AbiValue::fromUint(nido), AbiValue::fromFixedBytes(devnet::GameTransactions::freshCommitment()),
         AbiValue::fromUint(1)});
    QVERIFY(!revertOf(round[0], pay, kFinney * 30).isEmpty());

    eth::TransactionReceipt tenth;
    for (int i = 0; i < round.size(); ++i)
        tenth = test::waitFor(m_tx->enter(round[i], hashes[i], nido, canasta));
    QCOMPARE(eventsOf(*m_game, QStringLiteral("PremioPagado"), fulfil(tenth, randomWord())).size(), 1);

    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("reanudar"), {})).succeeded());
    QCOMPARE(revertOf(round[0], pay, kFinney * 30), QString());
}

void TestDevnetContract::ownerOnlySettings_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QList<AbiValue>>("arguments");
    QTest::newRow("price") << QStringLiteral("fijarPrecioNido") << QList<AbiValue>{AbiValue::fromUint(1), AbiValue::fromUint(1)};
    QTest::newRow("draw settings")
        << QStringLiteral("configurarSorteo")
        << QList<AbiValue>{AbiValue::fromFixedBytes(QByteArray(32, '\1')), AbiValue::fromUint(1), AbiValue::fromUint(3),
                           AbiValue::fromUint(100000)};
    QTest::newRow("coordinator") << QStringLiteral("setCoordinator")
                                 << QList<AbiValue>{AbiValue::fromAddress(m_players[79].address())};
    QTest::newRow("pause") << QStringLiteral("pausar") << QList<AbiValue>{};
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
    test::waitFor(m_client->request(QStringLiteral("anvil_setCode"),
                                    {round[place].address(), QStringLiteral("0xef0100") + delegate.mid(2)}));
    const eth::TransactionReceipt tenth = fill(round, nido, canasta);
    const Uint256 before = balance(round[place].address());
    const Uint256 gameBefore = balance(m_game->address());
    const eth::TransactionReceipt draw = fulfil(tenth, (randomWord() >> 8) * 10 + place);
    QCOMPARE(eventsOf(*m_game, QStringLiteral("PremioPagado"), draw).size(), 1);
    const Uint256 pot = kFinney * 10 * 10;
    QCOMPARE(balance(round[place].address()) - before, pot * 90 / 100);
    QCOMPARE(gameBefore - balance(m_game->address()), pot);
    const auto reentries = test::waitFor(
        m_client->callFunction(receiver.at(round[place].address()), QStringLiteral("reentradas"), {}));
    QCOMPARE(reentries.value(0).toUInt64(), quint64(0));
}

// A coordinator the owner sets later can neither answer a request made to the one before
// nor re-enter the game from inside a request; the re-asked draw recovers the round.
void TestDevnetContract::anotherCoordinatorCannotDecide()
{
    const eth::TransactionReceipt waiting = fill(players(0, 10), 2, 7);
    const quint64 waitingRound = roundOf(2, 7);
    const AbiValue waitingRequest = requestOf(waiting);

    const devnet::Artifact rogueArtifact = devnet::Artifact::load(QStringLiteral("CoordinadorMalicioso"));
    const eth::ContractHandle rogue = rogueArtifact.at(deployFromOwner(rogueArtifact.bytecode));
    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("setCoordinator"), {AbiValue::fromAddress(rogue.address())}))
                .succeeded());
    // An answer to the earlier coordinator's request changes nothing.
    const QByteArray outOfTurn = rogue.encodeCall(
        QStringLiteral("responder"), {AbiValue::fromAddress(m_game->address()), waitingRequest, AbiValue::fromUint(1)});
    const eth::TransactionReceipt ignored = test::waitFor(m_tx->send(m_players[79].key(), rogue.address(), outOfTurn));
    QVERIFY(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), ignored).isEmpty());
    QCOMPARE(drawnWinner(waitingRound).second, quint64(0));

    // Its answer from inside the request is refused by the guard; the entry itself goes in.
    const eth::TransactionReceipt tenth = fill(players(10, 10), 3, 7);
    QVERIFY(tenth.succeeded());
    const quint64 rogueRound = roundOf(3, 7);
    const auto accepted = test::waitFor(m_client->callFunction(rogue, QStringLiteral("reentradaAceptada"), {}));
    QCOMPARE(accepted.value(0).toBool(), false);
    QCOMPARE(drawnWinner(rogueRound).second, quint64(0));

    // Back to the real coordinator: its request still decides; the other round asks again.
    QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("setCoordinator"),
                                       {AbiValue::fromAddress(m_deployed.coordinator)}))
                .succeeded());
    QCOMPARE(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), answer(waitingRequest, 4)).size(), 1);
    test::waitFor(m_client->request(QStringLiteral("anvil_mine"), {QStringLiteral("0x100")}));
    const QByteArray retry = m_game->encodeCall(QStringLiteral("reintentarSorteo"), {AbiValue::fromUint(rogueRound)});
    const eth::TransactionReceipt retried = test::waitFor(m_tx->send(m_players[79].key(), m_game->address(), retry));
    QCOMPARE(eventsOf(*m_game, QStringLiteral("GanadorDeclarado"), fulfil(retried, 8)).size(), 1);
}

QTEST_GUILESS_MAIN(TestDevnetContract)
#include "tst_devnet_contract.moc"

