// The game contract's rules as a client meets them: through platform/eth, with signed
// transactions, against a fresh anvil that mines each transaction at once. The contracts
// are deployed by the devnet runner's own Deployer, so they sit at the fixed addresses.

#include "GameChain.h"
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
using namespace gametest;

// The rules that do not depend on who answers the draw, on a devnet whose coordinator is
// the mock: these tests choose the draw's word. What the coordinator checks (gas, billing,
// who may answer, settings) is tried on Chainlink's own, in tst_devnet_draw.
class TestDevnetContract : public QObject, protected GameChain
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
    void theAbiHasNoLeverOverADraw_data();
    void theAbiHasNoLeverOverADraw();
    void ownershipCannotBeRenounced();
    void aPriceChangeMixesNoStakes();
    void aPriceChangeLetsAnyoneVoidTheOpenRound();
    void aReorganisedPaymentKeepsItsHash();
    void anUnusedHashIsRefundedAtAnyTime();
    void theIndexesGiveBackAWalletsHistory();
    void pauseBlocksNoExit();
    void ownerOnlySettings_data();
    void ownerOnlySettings();
    void ownershipMovesInTwoSteps();
    void payeeReenteringGetsNothingMore();

};

void TestDevnetContract::initTestCase()
{
    startChain(devnet::DrawSource::ChosenWord);
}

void TestDevnetContract::cleanupTestCase()
{
    stopChain();
}









void TestDevnetContract::deployedAtTheFixedAddresses()
{
    QCOMPARE(m_deployed.blockhashStore, QStringLiteral("0x5fbdb2315678afecb367f032d93f642f64180aa3"));
    QCOMPARE(m_deployed.coordinator, QStringLiteral("0x3f54de1b21465dadafbb625e3ad61e3a30f83d87"));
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
    // Its gas is measured where the coordinator checks it, on Chainlink's (tst_devnet_draw).
    const eth::TransactionReceipt draw = fulfil(tenth, (randomWord() >> 8) * 10 + refuserPlace);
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
    QCOMPARE(owed(owner), ownerOwed);
    QCOMPARE(owed(refuser.address()), price);
    // Void, yet drawn: the round still names the winner who refused.
    const QList<AbiValue> state = roundState(ronda);
    QVERIFY(state[3].toBool());
    QCOMPARE(Estado(state[6].toUInt64()), Estado::Anulada);
    const auto voided = eventsOf(*m_game, QStringLiteral("SorteoAnulado"), draw);
    QCOMPARE(voided.size(), 1);
    QCOMPARE(Motivo(voided[0][3].toUInt64()), Motivo::GanadorRechazaPago);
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

void TestDevnetContract::ownerOnlySettings_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QList<AbiValue>>("arguments");
    QTest::newRow("price") << QStringLiteral("fijarPrecioNido")
                           << QList<AbiValue>{AbiValue::fromUint(1), AbiValue::fromUint(kFinney * 10)};
    QTest::newRow("draw settings")
        << QStringLiteral("configurarSorteo")
        << QList<AbiValue>{AbiValue::fromFixedBytes(devnet::Deployer::drawKeyHash()),
                           AbiValue::fromUint(devnet::kDrawConfirmations), AbiValue::fromUint(devnet::kDrawCallbackGasLimit)};
    QTest::newRow("pause") << QStringLiteral("pausar") << QList<AbiValue>{};
    QTest::newRow("ownership") << QStringLiteral("transferOwnership")
                               << QList<AbiValue>{AbiValue::fromAddress(m_players[79].address())};
}

// Each call goes through for the owner, with arguments the game takes, and is refused to
// anyone else for that reason alone: Ownable's OwnableUnauthorizedAccount(address).
void TestDevnetContract::ownerOnlySettings()
{
    QFETCH(QString, function);
    QFETCH(QList<AbiValue>, arguments);
    const QByteArray data = m_game->encodeCall(function, arguments);
    QCOMPARE(revertOfRaw(QString::fromLatin1(devnet::kDeployerAddress), data), QString());
    const QString refused = revertOf(m_players[78], data);
    QVERIFY2(refused.contains(QLatin1String("118cdaa7")), qPrintable(refused));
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









void TestDevnetContract::theAbiHasNoLeverOverADraw_data()
{
    QTest::addColumn<QByteArray>("signature");
    // Pointing the game at a coordinator of the owner's, asking a waiting draw again,
    // cancelling one, moving to another subscription, answering one in the owner's name: each
    // would let someone choose between outcomes. A call to a function the code does not have
    // falls through to nothing (the game has no fallback), so its absence is what counts.
    QTest::newRow("another coordinator") << QByteArray("setCoordinator(address)");
    QTest::newRow("another coordinator, in the game's words") << QByteArray("fijarCoordinador(address)");
    QTest::newRow("asking a waiting draw again") << QByteArray("reintentarSorteo(uint256)");
    QTest::newRow("cancelling a draw") << QByteArray("cancelarSorteo(uint256)");
    QTest::newRow("another subscription") << QByteArray("configurarSorteo(bytes32,uint256,uint16,uint32)");
    QTest::newRow("the owner's word") << QByteArray("fijarPalabra(uint256,uint256)");
    QTest::newRow("a migration of the coordinator") << QByteArray("migrate(address)");
}

// Not even the owner has a call that would move a draw: none of these selectors is in the
// game's code, and a call to one is refused.
void TestDevnetContract::theAbiHasNoLeverOverADraw()
{
    QFETCH(QByteArray, signature);
    const QByteArray wanted = selector(signature.constData());
    const QByteArray code = eth::fromHex(
        test::waitFor(m_client->request(QStringLiteral("eth_getCode"), {m_game->address(), QStringLiteral("latest")}))
            .toString());
    QVERIFY(code.size() > 1000);
    // The dispatcher compares the call's selector with each function's as a PUSH4 operand.
    QVERIFY2(!code.contains(QByteArray(1, char(0x63)) + wanted), qPrintable(eth::toHex(wanted)));
    // The known ones are there, so the search itself finds what it looks for.
    QVERIFY(code.contains(QByteArray(1, char(0x63)) + selector("configurarSorteo(bytes32,uint16,uint32)")));
    const QByteArray data = wanted + QByteArray(96, '\0');
    QVERIFY(!revertOfRaw(QString::fromLatin1(devnet::kDeployerAddress), data).isEmpty());
    QVERIFY(!revertOfRaw(m_players[199].address(), data).isEmpty());
}

// The commission is credited to the owner: an owner of nobody would leave it stuck.
void TestDevnetContract::ownershipCannotBeRenounced()
{
    const QByteArray data = m_game->encodeCall(QStringLiteral("renounceOwnership"), {});
    QVERIFY(revertOfRaw(QString::fromLatin1(devnet::kDeployerAddress), data).contains(QLatin1String("Sin renuncia")));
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

// A round open at the old price can only fill with hashes of that price, which are no
// longer sold: its players would wait seven days. Anyone voids it the moment the price
// changes, its hashes are unused again and leave as refunds; a round of the new price is not
// voidable, nor is the old one once the price is back.
void TestDevnetContract::aPriceChangeLetsAnyoneVoidTheOpenRound()
{
    const quint64 nido = 2, canasta = 9;
    const QList<GamePlayer> round = players(160, 3);
    const QList<QByteArray> hashes = payAndEnter(round, nido, canasta);
    const quint64 ronda = roundOf(nido, canasta);
    const QByteArray anular = m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(ronda)});
    const GamePlayer& anyone = m_players[196];
    QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda aun en plazo")));
    auto setPrice = [&](const Uint256& price) {
        QVERIFY(asOwner(m_game->encodeCall(QStringLiteral("fijarPrecioNido"), {AbiValue::fromUint(nido), AbiValue::fromUint(price)}))
                    .succeeded());
    };
    // Changed and changed back: the round's price is sold again, nothing to void.
    setPrice(kFinney * 25);
    const auto voidable = test::waitFor(m_client->callFunction(*m_game, QStringLiteral("anulacionDeRonda"), {AbiValue::fromUint(ronda)}));
    QVERIFY(voidable[1].toUint() != 0);
    setPrice(kFinney * 20);
    QVERIFY(revertOf(anyone, anular).contains(QLatin1String("Ronda aun en plazo")));

    setPrice(kFinney * 25);
    const eth::TransactionReceipt voided = test::waitFor(m_tx->send(anyone.key(), m_game->address(), anular));
    const auto events = eventsOf(*m_game, QStringLiteral("SorteoAnulado"), voided);
    QCOMPARE(events.size(), 1);
    QCOMPARE(Motivo(events[0][3].toUInt64()), Motivo::PrecioCambiado);
    QCOMPARE(Estado(roundState(ronda)[6].toUInt64()), Estado::Anulada);
    const auto reason = test::waitFor(m_client->callFunction(*m_game, QStringLiteral("anulacionDeRonda"), {AbiValue::fromUint(ronda)}));
    QCOMPARE(Motivo(reason[0].toUInt64()), Motivo::PrecioCambiado);
    QCOMPARE(reason[1].toUint(), Uint256(0));
    for (int i = 0; i < round.size(); ++i) {
        QVERIFY(!used(hashes[i]));
        const Uint256 before = owed(round[i].address());
        test::waitFor(m_tx->send(round[i].key(), m_game->address(),
                                 m_game->encodeCall(QStringLiteral("reembolsarHash"), {AbiValue::fromFixedBytes(hashes[i])})));
        QCOMPARE(owed(round[i].address()), before + kFinney * 20);
    }
    // The basket's next round opens at the new price and stays in its deadline.
    const GamePlayer& next = m_players[163];
    test::waitFor(m_tx->enter(next, test::waitFor(m_tx->pay(next, nido)), nido, canasta));
    const quint64 fresh = roundOf(nido, canasta);
    QVERIFY(fresh != ronda);
    QCOMPARE(roundState(fresh)[7].toUint(), kFinney * 25);
    QVERIFY(revertOf(anyone, m_game->encodeCall(QStringLiteral("anularRonda"), {AbiValue::fromUint(fresh)}))
                .contains(QLatin1String("Ronda aun en plazo")));
    setPrice(kFinney * 20);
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

QTEST_GUILESS_MAIN(TestDevnetContract)
#include "tst_devnet_contract.moc"

