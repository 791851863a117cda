// The devnet runner as scripts/play and a person use it: the real binary on a free port,
// its "ready" line, its stop on a signal, its funding (at start and from the key chain),
// and bots and oracle completing a round that a player started. Hidden options shorten
// the bots' pauses and the block time so a round takes seconds.

#include "Artifacts.h"
#include "BotCrew.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"

#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include "store/KeychainSecureStore.h"

#include "AnvilNode.h"
#include "DevnetProcess.h"
#include "TaskWait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

#include <csignal>

using namespace std::chrono_literals;
using devnet::GamePlayer;
using eth::AbiValue;
using eth::Uint256;

namespace {

// The runner binary as a child, with what it printed.
class Runner : public DevnetProcess
{
public:
    // The path is fixed at build time through YEMARO_DEVNET_BIN, which must be a string literal
    // for QStringLiteral to accept it. A test therefore chooses only the arguments.
    explicit Runner(QStringList arguments) : DevnetProcess(QStringLiteral(YEMARO_DEVNET_BIN), std::move(arguments)) {}
};

// Tells only whether something accepts a TCP connection on the port within half a second, not
// whether it speaks JSON-RPC. That is enough for the stop tests, which need to know that the
// node's port has been given up.
bool answers(const QUrl& url)
{
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(500);
}

// One coin in wei, 10^18. The amounts checked below derive from it, for example kOneBnb / 20 is 5
// * 10^16 wei, so the comparisons are exact integers with no rounding.
const Uint256 kOneBnb = devnet::FundingWatcher::bnbToWei(1);

// Collects the decoded logs of one event for one basket, oldest block first. Each inner list holds
// the event's arguments in their declared order, so callers index them by position: 0 is the nest,
// 1 the basket, and 2 the address the event is about.
QList<QList<AbiValue>> logsOf(eth::ChainClient& client, const eth::ContractHandle& game, const QString& event,
                              quint64 nido, quint64 canasta)
{
    eth::LogFilter filter = eth::LogFilter::forEvent(game.address(), game.event(event).topic());
    // Topics match by position: the event's own topic comes first, then the nest, then the basket,
    // so this suits only events that index those two first and in this order. Each inner list
    // holds the accepted values of one position. For nest 1 and basket 3 these are the 32-byte
    // words ending in 01 and 03.
    filter.topics << QList<QByteArray>{eth::toWord(nido)} << QList<QByteArray>{eth::toWord(canasta)};
    // Scans from genesis, which is cheap on a chain that began with the test's own runner.
    filter.fromBlock = 0;
    QList<QList<AbiValue>> found;
    for (const eth::EventLog& log : test::waitFor(client.getLogs(filter)))
        found << game.decodeLog(event, log);
    return found;
}

} // namespace

class TestDevnetRunner : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs private slots as tests in declaration order. A slot ending in _data is not a
    // test itself: it builds the rows for the slot of the same name, which then runs once for each
    // row. Renaming one of a pair without the other breaks the link.
    void refusesBadArguments_data();
    void refusesBadArguments();
    void readyAndStopsOnSignal_data();
    void readyAndStopsOnSignal();
    void anvilDiesWithAKilledRunner();
    void fundsTheKeychainAddress();
    void creditsAPlayerToWithdraw();
    void botsFillAPlayersBasket_data();
    void botsFillAPlayersBasket();

private:
    // The hidden options that make a round quick.
    static QStringList fast()
    {
        // At 0.25 s a block, the oracle's two blocks last half a second. Raising these values eats
        // into the 60 s that botsFillAPlayersBasket allows for a drawn round.
        return {QStringLiteral("--block-time"), QStringLiteral("0.25"), QStringLiteral("--bot-delay-ms"),
                QStringLiteral("100"), QStringLiteral("--scan-ms"), QStringLiteral("100"),
                QStringLiteral("--oracle-blocks"), QStringLiteral("2")};
    }
};

// Each row pairs a command line with a fragment of the message it must cause. Only a fragment is
// compared, so the rest of the wording may change freely.
void TestDevnetRunner::refusesBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");
    // Valid hex but two bytes long, where an address has twenty, so a check for hex digits alone
    // would not satisfy this row.
    QTest::newRow("fund without an address") << QStringList{QStringLiteral("--fund"), QStringLiteral("0x1234")}
                                             << QStringLiteral("--fund wants an address");
    QTest::newRow("rejecting winner without bots")
        << QStringList{QStringLiteral("--no-bots"), QStringLiteral("--rejecting-winner")}
        << QStringLiteral("needs the bots");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bots")} << QStringLiteral("Unknown option");
    QTest::newRow("credit without an address") << QStringList{QStringLiteral("--credit"), QStringLiteral("someone")}
                                               << QStringLiteral("--credit wants an address");
    QTest::newRow("favour without an address") << QStringList{QStringLiteral("--favour"), QStringLiteral("0x12")}
                                               << QStringLiteral("--favour wants an address");
    QTest::newRow("negative draw delay") << QStringList{QStringLiteral("--draw-delay"), QStringLiteral("-1")}
                                         << QStringLiteral("--draw-delay wants seconds");
    // Nothing has to listen here and no contract has to exist: the arguments are refused before
    // either matters. Both values are well formed so that each row fails for its missing or
    // clashing option and not for a malformed value.
    const QString node = QStringLiteral("http://127.0.0.1:8545");
    const QString someAddress = QStringLiteral("0x5fbdb2315678afecb367f032d93f642f64180aa3");
    QTest::newRow("attached without the game")
        << QStringList{QStringLiteral("--attach-rpc"), node, QStringLiteral("--coordinator"), someAddress}
        << QStringLiteral("--attach-rpc wants --game and --coordinator");
    QTest::newRow("attached to no http node")
        << QStringList{QStringLiteral("--attach-rpc"), QStringLiteral("ws://127.0.0.1:8545"), QStringLiteral("--game"),
                       someAddress, QStringLiteral("--coordinator"), someAddress}
        << QStringLiteral("--attach-rpc wants the node's http(s) URL");
    QTest::newRow("attached with a refusing winner")
        << QStringList{QStringLiteral("--attach-rpc"), node, QStringLiteral("--game"), someAddress,
                       QStringLiteral("--coordinator"), someAddress, QStringLiteral("--rejecting-winner")}
        << QStringLiteral("needs the runner's own deployment");
    QTest::newRow("game without a node to attach to")
        << QStringList{QStringLiteral("--game"), someAddress} << QStringLiteral("go with --attach-rpc");
}

void TestDevnetRunner::refusesBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    Runner runner(arguments);
    // An empty result means that no ready line came, which is the wanted outcome here. It does not
    // tell an exit from a runner that hangs, so the process state is checked next.
    QVERIFY(runner.waitForReady(10s).isEmpty());
    QCOMPARE(runner.process().state(), QProcess::NotRunning);
    QCOMPARE(runner.process().exitCode(), 2);
    QVERIFY2(runner.log().contains(complaint), qPrintable(runner.log()));
    // The complaint belongs in the log. Standard output is kept for the ready line, so a script
    // reading it finds nothing after a refusal.
    QVERIFY(runner.standardOutput().isEmpty());
}

void TestDevnetRunner::readyAndStopsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("terminate") << SIGTERM;
}

void TestDevnetRunner::readyAndStopsOnSignal()
{
    QFETCH(int, signalNumber);
    Runner runner({QStringLiteral("--no-bots"), QStringLiteral("--no-keychain")});
    QElapsedTimer clock;
    clock.start();
    const QString game = runner.waitForReady();
    QVERIFY2(!game.isEmpty(), qPrintable(runner.log()));
    qInfo("ready after %lld ms", clock.elapsed());
    // The address must equal the built-in constant because devnet::gameContract() is used with no
    // address from the runner. A deployment that landed elsewhere would leave those calls pointing
    // at nothing.
    QCOMPARE(game, QString::fromLatin1(devnet::kGameAddress));
    // Compares the whole output, so one extra line on standard output fails the test even if the
    // ready line is right.
    QCOMPARE(runner.standardOutput(), QStringList{QStringLiteral("ready ") + game});
    QVERIFY(runner.log().contains(QLatin1String("deploy")));

    // Every endpoint the devnet build knows reaches the same chain with the game on it.
    for (const QString host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("127.0.0.5"),
                               QStringLiteral("127.0.0.8")}) {
        eth::ChainClient client(runner.url(host));
        QCOMPARE(test::waitFor(client.chainId()), quint64(56));
        const auto price = test::waitFor(client.callFunction(devnet::gameContract(), QStringLiteral("precioNido"),
                                                             {AbiValue::fromUint(1)}));
        // Nest 1 costs a hundredth of a coin, 10^16 wei. A correct answer also proves that the
        // game's code is on the chain reached through this host.
        QCOMPARE(price.value(0).toUint(), kOneBnb / 100);
    }

    ::kill(pid_t(runner.process().processId()), signalNumber);
    QVERIFY(runner.process().waitForFinished(10'000));
    // A process ended by the signal's default action would count as CrashExit. NormalExit with
    // code 0 shows that the runner caught the signal and shut down by itself.
    QCOMPARE(runner.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.process().exitCode(), 0);
    // Checked once, without retries: by the time the runner has exited on a signal, its node must
    // already have released the port.
    QVERIFY(!answers(runner.url()));
}

void TestDevnetRunner::anvilDiesWithAKilledRunner()
{
    Runner runner({QStringLiteral("--no-bots"), QStringLiteral("--no-keychain")});
    QVERIFY2(!runner.waitForReady().isEmpty(), qPrintable(runner.log()));
    // Without this check the last one could pass merely because the port had never been open.
    QVERIFY(answers(runner.url()));
    runner.process().kill(); // SIGKILL: no handler runs, only the kernel's parent-death signal
    QVERIFY(runner.process().waitForFinished(5000));
    // Polls because the node's end is not tied to the runner's: the kernel signals it when its
    // parent dies, and it may still hold the port for a moment after waitForFinished returns.
    QTRY_VERIFY_WITH_TIMEOUT(!answers(runner.url()), 5000);
}

void TestDevnetRunner::fundsTheKeychainAddress()
{
    // A service of this run's own, so parallel tests in the same key ring never meet.
    const QString service = QStringLiteral("yemaro-devnet-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    platform::KeychainSecureStore store(service);
    try {
        // Starts from an empty entry and at the same time probes the key chain. If it cannot be
        // used, the exception ends in QFAIL, which returns from the test before a runner is
        // started.
        test::waitFor(store.remove(QStringLiteral("publicAddress")));
    } catch (const std::exception& error) {
        QFAIL(qPrintable(QStringLiteral("no usable key chain (run under scripts/lib/with-keyring): %1")
                             .arg(QString::fromUtf8(error.what()))));
    }
    Runner runner({QStringLiteral("--no-bots"), QStringLiteral("--keychain-service"), service,
                   QStringLiteral("--keychain-poll-ms"), QStringLiteral("100")});
    QVERIFY2(!runner.waitForReady().isEmpty(), qPrintable(runner.log()));
    eth::ChainClient client(runner.url());

    const QString first = GamePlayer::fromLabel(QStringLiteral("keychain player 1")).address();
    const QString second = GamePlayer::fromLabel(QStringLiteral("keychain player 2")).address();
    test::waitFor(store.write(QStringLiteral("publicAddress"), first));
    // The macro evaluates its expression again on each attempt, so every try asks the node for a
    // fresh balance. The runner polls every 100 ms, well within the 10 s allowed.
    QTRY_COMPARE_WITH_TIMEOUT(test::waitFor(client.getBalance(first)), kOneBnb * 10, 10'000);

    // A new wallet: its address is funded too; the first is not funded again.
    test::waitFor(store.write(QStringLiteral("publicAddress"), second));
    QTRY_COMPARE_WITH_TIMEOUT(test::waitFor(client.getBalance(second)), kOneBnb * 10, 10'000);
    test::waitFor(store.write(QStringLiteral("publicAddress"), first));
    // Nothing signals that a funding did not happen, so this waits a fixed time, about five polls
    // at 100 ms. A second funding of the first address would show up as 20 coins instead of 10.
    QTest::qWait(500);
    QCOMPARE(test::waitFor(client.getBalance(first)), kOneBnb * 10);
    QVERIFY(runner.log().contains(first));
    test::waitFor(store.remove(QStringLiteral("publicAddress")));
}

void TestDevnetRunner::creditsAPlayerToWithdraw()
{
    const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("runner credited player"));
    // Both options name the same player for different reasons: --fund gives the balance that pays
    // for gas, while --credit creates the amount the game owes and the player must withdraw.
    Runner runner({QStringLiteral("--no-bots"), QStringLiteral("--no-keychain"), QStringLiteral("--fund"), player.address(),
                   QStringLiteral("--credit"), player.address()});
    QVERIFY2(!runner.waitForReady().isEmpty(), qPrintable(runner.log()));
    eth::ChainClient client(runner.url());
    const eth::ContractHandle game = devnet::gameContract();
    QList<AbiValue> owner;
    owner.append(AbiValue::fromAddress(player.address()));
    const Uint256 owed = test::waitFor(client.callFunction(game, QStringLiteral("saldoPendiente"), owner)).value(0).toUint();
    QCOMPARE(owed, kOneBnb / 20);

    // The game pays it out like any credited amount.
    devnet::GameTransactions tx(&client, game, {20ms, 30s});
    // Read before retirar is sent, so that the withdrawal and its gas are the only changes between
    // the two balances.
    const Uint256 before = test::waitFor(client.getBalance(player.address()));
    const eth::TransactionReceipt receipt =
        test::waitFor(tx.send(player.key(), game.address(), game.encodeCall(u"retirar", owner)));
    // The player signs the withdrawal and so pays for its gas, which must be taken off for an
    // exact comparison. With 0.05 owed, the balance ends at before + 0.05 - fee. A receipt without
    // a gas price counts as a fee of zero.
    const Uint256 fee = receipt.gasUsed * receipt.effectiveGasPrice.value_or(0);
    qInfo("retirar used %s gas", qPrintable(eth::toDecimal(receipt.gasUsed)));
    QCOMPARE(test::waitFor(client.getBalance(player.address())), before + owed - fee);
    QCOMPARE(test::waitFor(client.callFunction(game, QStringLiteral("saldoPendiente"), owner)).value(0).toUint(), Uint256(0));
}

void TestDevnetRunner::botsFillAPlayersBasket_data()
{
    QTest::addColumn<bool>("rejectingWinner");
    QTest::newRow("winner paid") << false;
    QTest::newRow("winner refuses payment") << true;
}

// The player pays and enters first, the bots fill the other nine places and the oracle draws. The
// checks then go from the draw's log to the players, the runner's log and the payments. The second
// row adds a winner that refuses its prize, which turns the round into refunds.
void TestDevnetRunner::botsFillAPlayersBasket()
{
    QFETCH(bool, rejectingWinner);
    const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("runner test player"));
    QStringList arguments = fast() + QStringList{QStringLiteral("--no-keychain"), QStringLiteral("--fund"),
                                                 player.address()};
    if (rejectingWinner)
        arguments << QStringLiteral("--rejecting-winner");
    Runner runner(arguments);
    QVERIFY2(!runner.waitForReady().isEmpty(), qPrintable(runner.log()));

    eth::ChainClient client(runner.url());
    const eth::ContractHandle game = devnet::gameContract();
    devnet::GameTransactions tx(&client, game, {20ms, 30s});
    // Shows that --fund was complete before the ready line was printed, since the balance is read
    // once and not waited for.
    QCOMPARE(test::waitFor(client.getBalance(player.address())), kOneBnb * 100);

    const quint64 nido = rejectingWinner ? 2 : 1, canasta = 3;
    const Uint256 price = test::waitFor(tx.price(nido));
    QElapsedTimer clock;
    clock.start();
    // The inner call runs first: the payment has to be finished because its result is what the
    // entry is made with.
    test::waitFor(tx.enter(player, test::waitFor(tx.pay(player, nido)), nido, canasta));
    // Taken after the payment and the entry, so the gas of both is already gone. The refund check
    // at the end can then add the price alone.
    const Uint256 afterEntry = test::waitFor(client.getBalance(player.address()));

    QList<QList<AbiValue>> declared;
    // The assignment inside the condition keeps the logs of the successful attempt for the checks
    // below. An empty list means not drawn yet and leads to another query.
    QTRY_VERIFY2_WITH_TIMEOUT(
        !(declared = logsOf(client, game, QStringLiteral("GanadorDeclarado"), nido, canasta)).isEmpty(), 
        qPrintable(runner.log()), 60'000);
    qInfo("round filled by bots and drawn %lld ms after the player's entry", clock.elapsed());

    const QStringList players = test::waitFor(tx.players(nido, canasta));
    QCOMPARE(players.size(), 10);
    // Ten entries alone could hide one bot entering twice; ten distinct addresses rule that out.
    QCOMPARE(QSet<QString>(players.begin(), players.end()).size(), 10);
    // The bots join a basket that the player has opened, so the player must hold the first place.
    QCOMPARE(players.first(), player.address());
    const QList<GamePlayer> bots = devnet::BotCrew::standardBots();
    QSet<QString> botAddresses;
    for (const GamePlayer& bot : bots)
        botAddresses.insert(bot.address());
    for (const QString& other : players.mid(1))
        QVERIFY2(botAddresses.contains(other), qPrintable(other));

    QCOMPARE(declared.size(), 1);
    const QString winner = declared[0][2].toAddress();
    QVERIFY(players.contains(winner));
    QVERIFY(declared[0][3].toUInt64() > 0);
    // The number in the draw's log and the one the contract stores for the winner come from
    // separate reads and must agree.
    QCOMPARE(declared[0][3].toUInt64(), test::waitFor(tx.numberOf(winner, nido, canasta)));

    // The runner logs the outcome once its own receipt is in, which may be after ours.
    const QStringList expectedLines{QStringLiteral("entered nest"), QStringLiteral("is full: randomness request"),
                                    QStringLiteral("answered request"), QStringLiteral("winner "),
                                    rejectingWinner ? QStringLiteral("back to ") + player.address()
                                                    : QStringLiteral("to the winner")};
    for (const QString& expected : expectedLines)
        QTRY_VERIFY2_WITH_TIMEOUT(runner.log().contains(expected), qPrintable(expected), 10'000);

    // Read once, without polling, because the runner's line about the outcome has already been
    // seen, so the payment logs are on the chain.
    const auto failed = logsOf(client, game, QStringLiteral("PagoFallido"), nido, canasta);
    const auto refunds = logsOf(client, game, QStringLiteral("Reembolsado"), nido, canasta);
    if (!rejectingWinner) {
        QVERIFY(failed.isEmpty());
        QVERIFY(refunds.isEmpty());
        return;
    }
    // The refusing bot is drawn: its prize fails and the nine others get their entries back,
    // the player among them.
    QCOMPARE(winner, bots.first().address());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][2].toAddress(), winner);
    // Ten entries less the drawn bot's own leave nine refunds.
    QCOMPARE(refunds.size(), 9);
    QSet<QString> refunded;
    for (const auto& refund : refunds)
        refunded.insert(refund[2].toAddress());
    QVERIFY(refunded.contains(player.address()));
    QVERIFY(!refunded.contains(winner));
    // The player sent no transaction after afterEntry was read, so the full price comes back with
    // no gas to subtract. A partial refund would fail here.
    QCOMPARE(test::waitFor(client.getBalance(player.address())), afterEntry + price);
}

// Creates a QCoreApplication, which gives the sockets, processes and timed waits an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestDevnetRunner)
#include "tst_devnet_runner.moc"
