// Following the wallet's rounds on the devnet: a player enters baskets, the bots fill them,
// the oracle draws, and each round that ends raises one notification on a stand-in
// notification service of the test's own session bus (the message bar instead while the
// window is active), worded as the chain has the outcome, also where the node refuses every
// log and log filter as BNB Smart Chain's public endpoints do; a round that ended before it
// was followed is told too; a click asks for "Mis sorteos", which opens once; a round voided
// by its deadline ends too, told as void, after being asked about while still open; a node
// that forges a round's ending gets nothing shown. The start-up line tries a failed read
// again, goes when its round ends, and outlives the nest screen.

#include "StandInNotifications.h"
#include "TestSessionBus.h"

#include "AnvilNode.h"
#include "DevnetPlay.h"
#include "Artifacts.h"
#include "DevnetRunner.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"
#include "FaultProxy.h"
#include "NestFixture.h"
#include "ProxyCounts.h"
#include "RpcProxy.h"
#include "QuorumNodes.h"
#include "TaskWait.h"

#include "chain/GameContract.h"
#include "chain/RpcEndpoints.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "follow/DrawFollower.h"
#include "follow/FreedesktopNotifier.h"
#include "nest/NidoScreenState.h"
#include "root/SorteoEnCurso.h"
#include "shell/AppContext.h"
#include "shell/DisplayFormat.h"
#include "shell/ShellTexts.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using devnet::GamePlayer;
using yemaro::DrawFollower;
using yemaro::FollowedRound;

namespace {

// How the oracle draws on a devnet of the test.
enum class Draw {
    Fair,           // the CSPRNG's word
    PlayerWins,     // the player, wherever the player plays
    WinnerRefuses,  // a bot that refuses the prize: the others get their entries back
    None,           // no bots: a basket never fills
};

devnet::RunnerOptions quickDevnet(quint16 port, Draw draw, const QString &player = {})
{
    devnet::RunnerOptions options = test::quickDevnet(port);
    options.bots = draw != Draw::None;
    options.rejectingWinner = draw == Draw::WinnerRefuses;
    if (draw == Draw::PlayerWins)
        options.favourite = player;
    return options;
}

// The follower's pace shortened to tenths of a second.
yemaro::FollowTimings fastFollow()
{
    yemaro::FollowTimings timings;
    timings.roundPoll = 200ms;
    timings.entriesPoll = 500ms;
    timings.logPoll = 200ms;
    timings.finalityPause = 200ms;
    timings.retryPause = 200ms;
    timings.retryMax = 400ms;
    return timings;
}

// The wallet's count of rounds, which the follower looks at once every entriesPoll.
const QString kRoundsOfPlayer = QStringLiteral("totalRondasDeJugador");

// The eth_calls of one function of the game the proxy has passed on.
int callsOf(const RpcProxy &proxy, const QString &function)
{
    const QString selector = eth::toHex(yemaro::game::loadContract().function(function).selector());
    int calls = 0;
    for (const QJsonObject &call : proxy.calls) {
        const QJsonObject request = call.value(QStringLiteral("params")).toArray().at(0).toObject();
        if (call.value(QStringLiteral("method")).toString() == QLatin1String("eth_call")
            && request.value(QStringLiteral("data")).toString().startsWith(selector))
            ++calls;
    }
    return calls;
}

// Waits until the follower has looked at the wallet's count of rounds `looks` more times. A
// look starts only once the one before it has ended and one entriesPoll after the last
// began, so this is a span of the follower's own clock, with its round checks in it, however
// slowly a loaded machine runs it.
bool furtherLooksAtTheWallet(const RpcProxy &proxy, int looks)
{
    const int seen = callsOf(proxy, kRoundsOfPlayer);
    return QTest::qWaitFor([&] { return callsOf(proxy, kRoundsOfPlayer) >= seen + looks; }, 30'000);
}

yemaro::HistoryTimings noStartupDelay()
{
    yemaro::HistoryTimings timings;
    timings.startupDelay = 0ms;
    return timings;
}

// A node as BNB Smart Chain's public endpoints are: no eth_getLogs, no eth_newFilter.
std::unique_ptr<devnet::FaultProxy> refusingLogs(const QUrl &upstream)
{
    devnet::FaultProxy::Options options;
    options.upstream = upstream;
    options.faults = QStringLiteral("logs-limit@100%, filters-limit@100%");
    auto proxy = std::make_unique<devnet::FaultProxy>(options);
    test::waitFor(proxy->start());
    return proxy;
}

// The origin of the start-up line for a player on the devnet at `url`.
yemaro::SorteoEnCurso::Origen origenOn(const QUrl &url, const QString &player, const QString &cache)
{
    yemaro::SorteoEnCurso::Origen origen{url.toString(), QString::fromLatin1(devnet::kGameAddress),
                                         yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")), player, 31337,
                                         0, cache};
    origen.userId = QStringLiteral("0123456789abcdefghij");
    return origen;
}

// estadoRonda's state of a round at a block tag (0 open, 1 waiting, 2 paid, 3 void).
quint64 roundState(const QUrl &url, quint64 ronda, const QString &block)
{
    eth::ChainClient client(url);
    QList<eth::AbiValue> argument;
    argument.append(eth::AbiValue::fromUint(ronda));
    return test::waitFor(client.callFunction(yemaro::game::loadContract(), QStringLiteral("estadoRonda"), argument,
                                             QString(), block))
        .value(6)
        .toUInt64();
}

// Pays and enters as the program does; the round as the history would hand it over.
FollowedRound enter(const QUrl &url, const GamePlayer &player, int canasta)
{
    const test::DevnetEntry entry = test::enterAsPlayer(url, QString::fromLatin1(devnet::kGameAddress), player, 1, quint64(canasta));
    return {1, canasta, entry.ronda, int(entry.numero)};
}

// What the player should read about an ended round, from the chain alone.
QString outcomeOnChain(const QUrl &url, const QString &player, const FollowedRound &round)
{
    eth::ChainClient client(url);
    const eth::ContractHandle game = yemaro::game::loadContract();
    QList<eth::AbiValue> ronda;
    ronda.append(eth::AbiValue::fromUint(round.ronda));
    const auto winner = test::waitFor(client.callFunction(game, QStringLiteral("ganadorDeRonda"), ronda));
    const bool won = winner.value(0).toAddress().toLower() == player.toLower();
    const QString event = won ? QStringLiteral("PremioPagado") : QStringLiteral("Reembolsado");
    eth::LogFilter filter = eth::LogFilter::forEvent(game.address(), game.event(event).topic());
    filter.fromBlock = 0;
    std::optional<eth::Uint256> amount;
    for (const eth::EventLog &log : test::waitFor(client.getLogs(filter))) {
        const QList<eth::AbiValue> values = game.decodeLog(event, log);
        if (values.last().toUInt64() == round.ronda && values.value(2).toAddress().toLower() == player.toLower())
            amount = amount.value_or(0) + values.value(3).toUint();
    }
    if (won && amount)
        return QStringLiteral("🏆 ¡Ganaste %1 BNB en Nido %2 - Canasta %3!")
            .arg(yemaro::_formatearBnb(*amount))
            .arg(round.nido)
            .arg(round.canasta);
    if (amount)
        return QStringLiteral("💸 Reembolso de %1 BNB").arg(yemaro::_formatearBnb(*amount));
    return QStringLiteral("Sorteo terminado en Nido %1 - Canasta %2").arg(round.nido).arg(round.canasta);
}

// Moves the chain's clock past a round's filling deadline (7 days after its first entry)
// and has someone else void it.
void voidAfterItsDeadline(const QUrl &url, quint64 ronda)
{
    eth::ChainClient client(url);
    test::waitFor(client.request(QStringLiteral("evm_increaseTime"), QJsonArray{7 * 24 * 3600 + 60}));
    test::waitFor(client.request(QStringLiteral("evm_mine"), QJsonArray{}));
    const GamePlayer voider = GamePlayer::fromLabel(QStringLiteral("follower voider"));
    test::waitFor(devnet::FundingWatcher::addBalance(&client, voider.address(), devnet::FundingWatcher::bnbToWei(1)));
    const eth::ContractHandle game = devnet::gameContract(QString::fromLatin1(devnet::kGameAddress));
    devnet::GameTransactions tx(&client, game, {50ms, 60s});
    test::waitFor(tx.send(voider.key(), game.address(), game.encodeCall(u"anularRonda", {eth::AbiValue::fromUint(ronda)})));
}

QJsonObject forgedLog(const eth::ContractHandle &game, const QString &event, QList<QByteArray> topics, QByteArray data,
                      quint64 block)
{
    QJsonArray topicTexts{eth::toHex(game.event(event).topic())};
    for (const QByteArray &topic : topics)
        topicTexts.append(eth::toHex(topic));
    return QJsonObject{{"address", game.address()},
                       {"topics", topicTexts},
                       {"data", eth::toHex(data)},
                       {"blockNumber", eth::toQuantity(block)},
                       {"blockHash", eth::toHex(QByteArray(32, '\x11'))},
                       {"transactionHash", eth::toHex(QByteArray(32, '\x22'))},
                       {"transactionIndex", "0x0"},
                       {"logIndex", "0x0"},
                       {"removed", false}};
}

} // namespace

class TestDrawFollower : public QObject
{
    Q_OBJECT

    std::unique_ptr<devnet::DevnetRunner> runner;
    QUrl url;
    int nextCanasta = 1;
    // Devnets with another draw, started for the rows that need one.
    std::vector<std::unique_ptr<devnet::DevnetRunner>> others;

    QUrl startDevnet(Draw draw, const QString &player, std::chrono::milliseconds drawDelay = 0ms)
    {
        const quint16 port = AnvilNode::freePort();
        devnet::RunnerOptions options = quickDevnet(port, draw, player);
        options.drawDelay = drawDelay;
        others.push_back(std::make_unique<devnet::DevnetRunner>(options));
        test::waitFor(others.back()->start(), 120'000);
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    // A devnet without bots, started once: its baskets never fill.
    QUrl quietUrl;
    int nextQuietCanasta = 1;
    QUrl quiet()
    {
        if (quietUrl.isEmpty())
            quietUrl = startDevnet(Draw::None, QString());
        return quietUrl;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const quint16 port = AnvilNode::freePort();
        runner = std::make_unique<devnet::DevnetRunner>(quickDevnet(port, Draw::Fair));
        QCOMPARE(test::waitFor(runner->start(), 120'000), QString::fromLatin1(devnet::kGameAddress));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    void cleanupTestCase()
    {
        others.clear();
        runner.reset();
    }

    void eachEndedRoundNotifiesOnceWhileAway_data()
    {
        QTest::addColumn<Draw>("draw");
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<int>("baskets");
        // How every text starts where the draw decides it (a fair draw may pick the player).
        QTest::addColumn<QString>("told");
        // The node answers the follower's first contract reads with nothing readable.
        QTest::addColumn<int>("unreadableReads");
        // The node refuses eth_getLogs and eth_newFilter, as the chain's public endpoints do.
        QTest::addColumn<bool>("refusesLogs");
        QTest::newRow("away, two rounds") << Draw::Fair << false << 2 << QString() << 0 << false;
        QTest::newRow("looking at the window") << Draw::Fair << true << 1 << QString() << 0 << false;
        QTest::newRow("away, the player wins")
            << Draw::PlayerWins << false << 1 << QStringLiteral("🏆 ¡Ganaste 0.09 BNB en Nido 1 - Canasta ") << 0 << false;
        QTest::newRow("away, the winner refuses the prize")
            << Draw::WinnerRefuses << false << 1 << QStringLiteral("💸 Reembolso de 0.01 BNB") << 0 << false;
        QTest::newRow("away, the node fails the first checks") << Draw::Fair << false << 1 << QString() << 2 << false;
        QTest::newRow("away, a node without logs") << Draw::Fair << false << 2 << QString() << 0 << true;
        QTest::newRow("looking, a node without logs") << Draw::Fair << true << 1 << QString() << 0 << true;
    }

    void eachEndedRoundNotifiesOnceWhileAway()
    {
        QFETCH(Draw, draw);
        QFETCH(bool, windowActive);
        QFETCH(int, baskets);
        QFETCH(QString, told);
        QFETCH(int, unreadableReads);
        QFETCH(bool, refusesLogs);
        const int notifications = windowActive ? 0 : baskets;
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower player %1").arg(QTest::currentDataTag()));
        const QUrl url = draw == Draw::Fair ? this->url : startDevnet(draw, player.address());
        TestSessionBus bus;
        QVERIFY2(bus.isUp(), qPrintable(bus.errorString()));
        StandInNotifications service(bus.connect());
        QVERIFY(service.registerOnBus());
        yemaro::FreedesktopNotifier notifier([&bus] { return bus.connect(); });
        RpcProxy proxy(url);
        QVERIFY(proxy.listen());
        int unreadable = unreadableReads;
        proxy.answer = [&](const QByteArray &method) -> std::optional<QJsonValue> {
            if (method == "eth_call" && unreadable > 0) {
                --unreadable;
                return QJsonValue(QStringLiteral("0x"));
            }
            return std::nullopt;
        };
        std::unique_ptr<devnet::FaultProxy> withoutLogs = refusesLogs ? refusingLogs(proxy.url()) : nullptr;
        eth::ChainClient client(withoutLogs ? withoutLogs->url() : proxy.url());
        client.setPollInterval(100ms);
        yemaro::testing::ScriptedMessageBar bar;
        const auto quorum = test::oneNodeQuorum(client.url());
        DrawFollower follower(&client, quorum.get(), player.address(), &notifier, &bar, [&] { return windowActive; }, fastFollow());
        QSignalSpy ended(&follower, &DrawFollower::rondaTerminada);
        QSignalSpy misSorteos(&follower, &DrawFollower::mostrarMisSorteos);
        // Listening before the entries: the bots fill a basket within seconds of them.
        follower.start();
        QList<FollowedRound> rounds;
        for (int i = 0; i < baskets; ++i) {
            rounds << enter(url, player, draw == Draw::Fair ? nextCanasta++ : i + 1);
            follower.setRounds(rounds);
        }

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), baskets, 60'000);
        // A second and more of the follower's clock, its polls and the rounds' other logs:
        // nothing is told twice.
        QVERIFY(furtherLooksAtTheWallet(proxy, 3));
        QCOMPARE(ended.size(), baskets);
        QCOMPARE(unreadable, 0);
        QVERIFY(follower.rounds().isEmpty());
        QStringList expected;
        QStringList texts;
        for (const FollowedRound &round : std::as_const(rounds))
            expected << outcomeOnChain(url, player.address(), round);
        for (const QList<QVariant> &signal : std::as_const(ended))
            texts << signal.value(1).toString();
        expected.sort();
        texts.sort();
        QCOMPARE(texts, expected);
        for (const QString &text : std::as_const(texts))
            QVERIFY2(text.startsWith(told), qPrintable(text));
        QCOMPARE(service.calls.size(), notifications);
        QStringList onTheBar;
        for (const auto &notice : std::as_const(bar.shown))
            onTheBar << notice.text;
        onTheBar.sort();
        QCOMPARE(onTheBar, windowActive ? expected : QStringList());
        if (refusesLogs)
            QVERIFY(test::rpcfaultCounts(withoutLogs->url()).value("faults").toObject().value("logs-limit").toInt()
                        + test::rpcfaultCounts(withoutLogs->url()).value("faults").toObject().value("filters-limit").toInt()
                    > 0);
        if (!notifications)
            return;
        QStringList shown = service.summaries();
        shown.sort();
        QCOMPARE(shown, expected);

        service.click(service.calls.first().id);
        QTRY_COMPARE(misSorteos.size(), 1);
    }

    // The head has the round drawn, the finalized block not yet: nothing is told until the
    // finalized block has the ending too.
    void anEndingIsToldOnlyOnceFinal()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower finality"));
        RpcProxy proxy(url);
        QVERIFY(proxy.listen());
        bool holdFinality = true;
        int heldBack = 0;
        FollowedRound round;
        proxy.answer = [&](const QByteArray &method) -> std::optional<QJsonValue> {
            // What is told is read at a finalized block pinned by its number; the head at "latest".
            if (method != "eth_call" || !holdFinality
                || proxy.calls.last().value("params").toArray().at(1).toString() == QLatin1String("latest"))
                return std::nullopt;
            ++heldBack;
            // The round as it was before its draw: full and waiting for it.
            const QByteArray words = eth::toWord(quint64(round.nido)) + eth::toWord(quint64(round.canasta))
                                     + eth::toWord(quint64(10)) + eth::toWord(quint64(0)) + eth::toWord(quint64(1))
                                     + eth::toWord(quint64(1)) + eth::toWord(quint64(1))
                                     + eth::toWord(quint64(10'000'000'000'000'000ull));
            return QJsonValue(eth::toHex(words));
        };
        eth::ChainClient client(proxy.url());
        const auto quorum = test::oneNodeQuorum(client.url());
        DrawFollower follower(&client, quorum.get(), player.address(), nullptr, nullptr, [] { return false; }, fastFollow());
        QSignalSpy ended(&follower, &DrawFollower::rondaTerminada);
        round = enter(url, player, nextCanasta++);
        follower.setRounds({round}, {round.ronda});
        follower.start();
        QTRY_COMPARE_WITH_TIMEOUT(roundState(url, round.ronda, QStringLiteral("latest")) >= 2, true, 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(heldBack >= 3, 10'000);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(follower.rounds().size(), 1);

        holdFinality = false;
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10'000);
        QCOMPARE(ended.first().value(1).toString(), outcomeOnChain(url, player.address(), round));
    }

    // The round's draw was over before the follower was made (the nest screen opened after
    // the winner's block, a read that came late): the first look tells it, with no log.
    void aRoundEndedBeforeTheFollowIsTold()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower ended before"));
        const FollowedRound round = enter(url, player, nextCanasta++);
        QTRY_COMPARE_WITH_TIMEOUT(roundState(url, round.ronda, QStringLiteral("finalized")) >= 2, true, 60'000);

        const auto withoutLogs = refusingLogs(url);
        TestSessionBus bus;
        QVERIFY2(bus.isUp(), qPrintable(bus.errorString()));
        StandInNotifications service(bus.connect());
        QVERIFY(service.registerOnBus());
        yemaro::FreedesktopNotifier notifier([&bus] { return bus.connect(); });
        eth::ChainClient client(withoutLogs->url());
        const auto quorum = test::oneNodeQuorum(client.url());
        DrawFollower follower(&client, quorum.get(), player.address(), &notifier, nullptr, [] { return false; }, fastFollow());
        QSignalSpy ended(&follower, &DrawFollower::rondaTerminada);
        follower.setRounds({round}, {round.ronda});
        follower.start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10'000);
        QCOMPARE(ended.first().value(1).toString(), outcomeOnChain(url, player.address(), round));
        QTRY_COMPARE(service.calls.size(), 1);
    }

    // The nest screen's start-up read finds the wallet in no round; the player then enters
    // a basket (the screen stays under the incubator) and looks elsewhere. The round's end
    // still raises its one notification.
    void aRoundEnteredAfterTheStartUpReadIsFollowed()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower late entry"));
        TestSessionBus bus;
        QVERIFY2(bus.isUp(), qPrintable(bus.errorString()));
        StandInNotifications service(bus.connect());
        QVERIFY(service.registerOnBus());
        yemaro::FreedesktopNotifier notifier([&bus] { return bus.connect(); });
        yemaro::AppServices services;
        services.notifier = &notifier;
        yemaro::SorteoEnCurso linea(services, noStartupDelay(), fastFollow(), [] { return false; });
        RpcProxy proxy(url);
        QVERIFY(proxy.listen());
        QTemporaryDir cache;
        test::waitFor(linea.buscar(origenOn(proxy.url(), player.address(), cache.path())));
        QVERIFY(!linea.visible());
        QVERIFY(linea.follower());
        QVERIFY(linea.follower()->rounds().isEmpty());

        const FollowedRound round = enter(url, player, nextCanasta++);
        QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 1, 120'000);
        QCOMPARE(service.summaries(), QStringList{outcomeOnChain(url, player.address(), round)});
        QVERIFY(furtherLooksAtTheWallet(proxy, 3));
        QCOMPARE(service.calls.size(), 1);
    }

    // A basket that never fills: past its deadline anyone voids the round, and the player is
    // told the draw is void and the hash free again, once.
    void aRoundVoidedByItsDeadlineEnds()
    {
        const QUrl quietUrl = quiet();
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower voided player"));
        const FollowedRound round = enter(quietUrl, player, nextQuietCanasta++);

        TestSessionBus bus;
        QVERIFY2(bus.isUp(), qPrintable(bus.errorString()));
        StandInNotifications service(bus.connect());
        QVERIFY(service.registerOnBus());
        yemaro::FreedesktopNotifier notifier([&bus] { return bus.connect(); });
        RpcProxy proxy(quietUrl);
        QVERIFY(proxy.listen());
        const auto withoutLogs = refusingLogs(proxy.url());
        eth::ChainClient client(withoutLogs->url());
        const auto quorum = test::oneNodeQuorum(client.url());
        DrawFollower follower(&client, quorum.get(), player.address(), &notifier, nullptr, [] { return false; }, fastFollow());
        QSignalSpy ended(&follower, &DrawFollower::rondaTerminada);
        follower.setRounds({round}, {round.ronda});
        follower.start();

        // Open, and open again: the round is asked about for as long as it lasts.
        QTRY_VERIFY_WITH_TIMEOUT(test::rpcfaultCounts(withoutLogs->url()).value("requests").toObject().value("eth_call").toInt() >= 8,
                                 10'000);
        QCOMPARE(ended.size(), 0);
        voidAfterItsDeadline(quietUrl, round.ronda);
        const QString told = QStringLiteral("🚫 Sorteo anulado en Nido 1 - Canasta %1: la canasta no se llenó a tiempo. Tu Hash "
                                            "quedó libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".")
                                 .arg(round.canasta);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30'000);
        QCOMPARE(ended.first().value(0).toULongLong(), round.ronda);
        QCOMPARE(ended.first().value(1).toString(), told);
        QTRY_COMPARE(service.calls.size(), 1);
        QCOMPARE(service.summaries(), QStringList{told});
        QVERIFY(follower.rounds().isEmpty());
        QVERIFY(furtherLooksAtTheWallet(proxy, 3));
        QCOMPARE(ended.size(), 1);
    }

    void aForgedEndingNotifiesNothing()
    {
        // A chain without bots: the player's round waits for nine more players.
        const QUrl quietUrl = quiet();
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower forged player"));
        const FollowedRound round = enter(quietUrl, player, nextQuietCanasta++);

        // The node answers every poll with a win for the player in that round.
        const eth::ContractHandle game = yemaro::game::loadContract();
        const QList<QByteArray> basket{eth::toWord(quint64(round.nido)), eth::toWord(quint64(round.canasta)),
                                       eth::toWord(eth::fromBigEndian(eth::fromHex(player.address(), 20)))};
        const eth::Uint256 prize = eth::Uint256(90'000'000'000'000'000ull);
        const QJsonArray forged{
            forgedLog(game, QStringLiteral("GanadorDeclarado"), basket,
                      eth::toWord(quint64(round.numero)) + eth::toWord(round.ronda), 5),
            forgedLog(game, QStringLiteral("PremioPagado"), basket,
                      eth::toWord(prize) + eth::toWord(quint64(0)) + eth::toWord(round.ronda), 5),
            // And a void the contract never made (reason 2: not filled in time).
            forgedLog(game, QStringLiteral("SorteoAnulado"),
                      {eth::toWord(quint64(round.nido)), eth::toWord(quint64(round.canasta)), eth::toWord(round.ronda)},
                      eth::toWord(quint64(2)), 5)};
        RpcProxy proxy(quietUrl);
        QVERIFY(proxy.listen());
        proxy.answer = [&](const QByteArray &method) -> std::optional<QJsonValue> {
            if (method == "eth_getFilterChanges")
                return QJsonValue(forged);
            return std::nullopt;
        };

        TestSessionBus bus;
        QVERIFY2(bus.isUp(), qPrintable(bus.errorString()));
        StandInNotifications service(bus.connect());
        QVERIFY(service.registerOnBus());
        yemaro::FreedesktopNotifier notifier([&bus] { return bus.connect(); });
        eth::ChainClient client(proxy.url());
        client.setPollInterval(50ms);
        const auto quorum = test::oneNodeQuorum(client.url());
        DrawFollower follower(&client, quorum.get(), player.address(), &notifier, nullptr, [] { return false; });
        QSignalSpy ended(&follower, &DrawFollower::rondaTerminada);
        follower.setRounds({round});
        follower.start();

        // The contract was asked, and said the round is not drawn.
        QTRY_VERIFY_WITH_TIMEOUT(proxy.counts.value("eth_getFilterChanges") >= 5, 10'000);
        QVERIFY(proxy.counts.value("eth_call") >= 1);
        // The forged logs came with the first polls; the check they began has had all its
        // answers, and told nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!follower.checking(), 10'000);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(service.calls.size(), 0);
        QCOMPARE(follower.rounds(), QList<FollowedRound>{round});
    }
    // Started again after the draw: no round in progress, and the line tells how the newest
    // one ended, without "Ver sorteo"; the follower tells nothing of it again.
    void afterARestartTheLineTellsTheLastResult()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower last result"));
        // A devnet of its own: the shared one's ten baskets have had their rounds.
        const QUrl url = startDevnet(Draw::Fair, player.address());
        const FollowedRound round = enter(url, player, 1);
        QTRY_COMPARE_WITH_TIMEOUT(roundState(url, round.ronda, QStringLiteral("finalized")) >= 2, true, 60'000);
        yemaro::testing::ScriptedMessageBar bar;
        yemaro::AppServices services;
        services.messageBar = &bar;
        yemaro::SorteoEnCurso linea(services, noStartupDelay(), fastFollow(), [] { return true; });
        RpcProxy proxy(url);
        QVERIFY(proxy.listen());
        QTemporaryDir cache;
        test::waitFor(linea.buscar(origenOn(proxy.url(), player.address(), cache.path())));
        QVERIFY(linea.visible());
        QVERIFY(!linea.enCurso());
        QVERIFY2(linea.texto().startsWith(QStringLiteral("Tu último sorteo, Nido 1 - Canasta %1: ").arg(round.canasta)),
                 qPrintable(linea.texto()));
        const QString told = outcomeOnChain(url, player.address(), round);
        if (told.startsWith(QStringLiteral("🏆")))
            QVERIFY2(linea.texto().contains(QStringLiteral("🏆 ¡Ganaste")), qPrintable(linea.texto()));
        else
            QVERIFY2(linea.texto().contains(QStringLiteral("No ganaste")), qPrintable(linea.texto()));
        QVERIFY(furtherLooksAtTheWallet(proxy, 3));
        QVERIFY(bar.shown.isEmpty());
        QVERIFY(linea.visible());
    }

    // The start-up read meets a node that answers nothing readable for a while: it is tried
    // again, later each time, and the line shows once a read goes through.
    void aFailedStartUpReadIsTriedAgain()
    {
        const QUrl quietUrl = quiet();
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower retried read"));
        const FollowedRound round = enter(quietUrl, player, nextQuietCanasta++);
        RpcProxy proxy(quietUrl);
        QVERIFY(proxy.listen());
        QElapsedTimer since;
        since.start();
        int spoiled = 0;
        proxy.answer = [&](const QByteArray &) -> std::optional<QJsonValue> {
            if (since.elapsed() > 1'500)
                return std::nullopt;
            ++spoiled;
            return QJsonValue(QStringLiteral("0xzz"));
        };
        yemaro::AppServices services;
        yemaro::SorteoEnCurso linea(services, noStartupDelay(), fastFollow(), [] { return false; });
        QTemporaryDir cache;
        test::waitFor(linea.buscar(origenOn(proxy.url(), player.address(), cache.path())), 30'000);
        QVERIFY(spoiled >= 2);
        QVERIFY(linea.visible());
        QCOMPARE(linea.texto(), QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta %1").arg(round.canasta));
        QVERIFY(linea.follower());
        QCOMPARE(linea.follower()->rounds().size(), 1);
    }

    // The player looks at the window when the draw of the line's round ends: the outcome
    // goes to the message bar (no desktop notification) and the line goes.
    void anEndingWhileActiveGoesToTheMessageBarAndClearsTheLine()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower active ending"));
        // The oracle holds the draw a few seconds, so that the line is seen first.
        const QUrl url = startDevnet(Draw::Fair, player.address(), 6s);
        const FollowedRound round = enter(url, player, 1);
        TestSessionBus bus;
        QVERIFY2(bus.isUp(), qPrintable(bus.errorString()));
        StandInNotifications service(bus.connect());
        QVERIFY(service.registerOnBus());
        yemaro::FreedesktopNotifier notifier([&bus] { return bus.connect(); });
        yemaro::testing::ScriptedMessageBar bar;
        yemaro::AppServices services;
        services.notifier = &notifier;
        services.messageBar = &bar;
        yemaro::SorteoEnCurso linea(services, noStartupDelay(), fastFollow(), [] { return true; });
        QSignalSpy changed(&linea, &yemaro::SorteoEnCurso::changed);
        RpcProxy proxy(url);
        QVERIFY(proxy.listen());
        QTemporaryDir cache;
        test::waitFor(linea.buscar(origenOn(proxy.url(), player.address(), cache.path())));
        // Read at the finalized block, which has the entry a second after its own.
        QTRY_VERIFY_WITH_TIMEOUT(linea.visible(), 10'000);
        QCOMPARE(linea.entrada()->ronda, round.ronda);

        QTRY_VERIFY_WITH_TIMEOUT(!linea.visible(), 60'000);
        QCOMPARE(roundState(url, round.ronda, QStringLiteral("finalized")), 2u);
        QCOMPARE(bar.shown.size(), 1);
        QCOMPARE(bar.shown.first().text, outcomeOnChain(url, player.address(), round));
        QVERIFY(furtherLooksAtTheWallet(proxy, 2));
        QCOMPARE(service.calls.size(), 0);
        QCOMPARE(bar.shown.size(), 1);
    }

    // Leaving the nest screen (for the incubator, whose end makes a fresh one, or for "Mis
    // sorteos") and coming back: the new screen shows the line at once, from the program's
    // one start-up line, without reading the history again.
    void theLineOutlivesTheNestScreen()
    {
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        const GamePlayer player(yemaro::wallet::walletKeyOfMnemonic(record.mnemonic), QStringLiteral("follower nest player"));
        const QUrl quietUrl = quiet();
        const FollowedRound round = enter(quietUrl, player, nextQuietCanasta++);

        NestFixture fixture;
        const QUrl inUse(fixture.walletOn(record, quietUrl));
        QTemporaryDir cache;
        yemaro::AppServices services = fixture.services();
        yemaro::HistoryTimings history = noStartupDelay();
        yemaro::SorteoEnCurso linea(services, history, fastFollow(), [] { return false; });
        yemaro::StartupLine::setProgramLine(&linea);

        auto first = std::make_unique<yemaro::NidoScreenState>(services, fixture.timings);
        first->start();
        QCOMPARE(first->sorteoEnCurso(), &linea);
        QTRY_VERIFY_WITH_TIMEOUT(linea.visible(), 60'000);
        QCOMPARE(linea.entrada()->ronda, round.ronda);
        QSignalSpy changed(&linea, &yemaro::SorteoEnCurso::changed);
        const int asked = fixture.clientUrls.size();
        first.reset();

        auto again = std::make_unique<yemaro::NidoScreenState>(services, fixture.timings);
        QVERIFY(again->sorteoEnCurso()->visible());
        again->start();
        // The screen hands the line its wallet and node before it brings the key chain in line
        // with the contract: once that is done, a second read would have begun.
        QTRY_VERIFY_WITH_TIMEOUT(again->startReconciliationDone(), 30'000);
        QVERIFY(again->sorteoEnCurso()->visible());
        QCOMPARE(again->sorteoEnCurso()->texto(),
                 QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta %1").arg(round.canasta));
        QCOMPARE(changed.size(), 0);
        // The new screen's own client of the node in use and its quorum's: a second read of the
        // history would open the line two more. The other operators' nodes the screen's
        // checks consult tell nothing of the line.
        QCOMPARE(fixture.clientUrls.mid(asked).count(inUse), 2);
    }

    // Clicks on a notification: the window comes up on "Mis sorteos", once; a later click
    // while it is on top only raises the window, and after going back one opens it again.
    void aNotificationClickOpensMisSorteosOnce()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("follower clicking player"));
        TestSessionBus bus;
        QVERIFY2(bus.isUp(), qPrintable(bus.errorString()));
        StandInNotifications service(bus.connect());
        QVERIFY(service.registerOnBus());
        yemaro::FreedesktopNotifier notifier([&bus] { return bus.connect(); });
        yemaro::testing::ScriptedNavigation navigation;
        yemaro::AppServices services;
        services.notifier = &notifier;
        services.navigation = &navigation;
        yemaro::SorteoEnCurso linea(services, noStartupDelay(), fastFollow(), [] { return false; });
        QTemporaryDir cache;
        test::waitFor(linea.buscar(origenOn(quiet(), player.address(), cache.path())));
        QVERIFY(linea.follower());

        notifier.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 1"));
        QTRY_COMPARE(service.calls.size(), 1);
        const uint id = service.calls.first().id;
        // The id's reply reaches the notifier before the player can click.
        QTRY_VERIFY(notifier.isShown(id));
        QSignalSpy clicked(linea.follower(), &DrawFollower::mostrarMisSorteos);
        for (int click = 0; click < 3; ++click)
            service.clickWithToken(id, QStringLiteral("token-%1").arg(click));
        QTRY_COMPARE(navigation.top(), QStringLiteral("MisSorteosScreen"));
        // Every click has been heard and answered by the line.
        QTRY_COMPARE(clicked.size(), 3);
        QCOMPARE(navigation.depth(), 2);
        const QVariantMap params = navigation.stack.last().params;
        QCOMPARE(params.value("publicAddress").toString(), player.address());
        QCOMPARE(params.value("userId").toString(), QStringLiteral("0123456789abcdefghij"));
        QCOMPARE(params.value("rpcUrl").toString(), quiet().toString());

        navigation.pop();
        service.clickWithToken(id, QStringLiteral("token-again"));
        QTRY_COMPARE(navigation.depth(), 2);
        QCOMPARE(navigation.top(), QStringLiteral("MisSorteosScreen"));
    }
};


QTEST_GUILESS_MAIN(TestDrawFollower)
#include "tst_draw_follower.moc"
