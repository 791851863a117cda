// The incubator against the devnet: a player enters a basket, the bots fill it, the oracle
// draws, and the screen's state follows it all on fast timers to the winner and back to a
// fresh nest screen; through a node that refuses log queries and filters (the chain's
// public endpoints) the round's own state still brings the contract's winner, and the time
// from the draw's block to the winner on screen is printed; with a winner that refuses
// payment the player sees the refund the contract paid; with a slow oracle, a full basket's
// draw that lands after the player opened its next round is never taken for the player's.

#include "IncubatorFixture.h"

#include "Artifacts.h"
#include "DevnetRunner.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"

#include "AnvilNode.h"
#include "DevnetPlay.h"

#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>

using devnet::GamePlayer;
using yemaro::IncubadoraState;

namespace {

devnet::RunnerOptions quickDevnet(quint16 port, bool rejectingWinner)
{
    devnet::RunnerOptions options = test::quickDevnet(port);
    options.rejectingWinner = rejectingWinner;
    return options;
}

IncubadoraState::Timings devnetTimings()
{
    IncubadoraState::Timings t;
    t.participantPoll = 300ms;
    t.pollCountdownTick = 10ms;
    t.phaseTick = 10ms;
    t.firstBackupSearch = 300ms;
    t.nextBackupSearch = 300ms;
    t.afterLog = 300ms;
    t.leavingTick = 10ms;
    t.retryPause = 100ms;
    t.logPoll = 100ms;
    return t;
}

using Entry = test::DevnetEntry;

// The logs of one event of this basket since a block, decoded: what the chain says.
QList<QList<eth::AbiValue>> chainLogs(const QUrl &url, const QString &game, const QString &event, quint64 nido,
                                      quint64 canasta, quint64 from)
{
    eth::ChainClient client(url);
    const eth::ContractHandle contract = devnet::gameContract(game);
    eth::LogFilter filter = eth::LogFilter::forEvent(game, contract.event(event).topic());
    filter.topics << QList<QByteArray>{eth::toWord(nido)} << QList<QByteArray>{eth::toWord(canasta)};
    filter.fromBlock = from;
    QList<QList<eth::AbiValue>> decoded;
    for (const eth::EventLog &log : test::waitFor(client.getLogs(filter)))
        decoded << contract.decodeLog(event, log);
    return decoded;
}

// Passes every request on to the devnet's node except eth_getLogs and eth_newFilter, which
// it refuses as BNB Smart Chain's public endpoints do.
class LogRefusingNode
{
public:
    explicit LogRefusingNode(QUrl upstream) : m_upstream(std::move(upstream))
    {
        m_server.setResponder([this](const ScriptedHttpServer::Request &request) {
            const QString method = QJsonDocument::fromJson(request.body).object().value("method").toString();
            methods << method;
            ScriptedHttpServer::Response response;
            response.body = method == QLatin1String("eth_getLogs") || method == QLatin1String("eth_newFilter")
                                ? QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32005,"message":"limit exceeded"}})")
                                : forward(request.body);
            return response;
        });
    }
    bool listen() { return m_server.listen(); }
    QUrl url() const { return m_server.url(); }
    QStringList methods;

private:
    // Blocking, on purpose: the node is another process, and the answer must go back in
    // this responder call.
    QByteArray forward(const QByteArray &body) const
    {
        QTcpSocket socket;
        socket.connectToHost(m_upstream.host(), quint16(m_upstream.port()));
        if (!socket.waitForConnected(5000))
            return {};
        socket.write("POST / HTTP/1.1\r\nHost: " + m_upstream.authority().toLatin1()
                     + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\nConnection: close\r\n\r\n" + body);
        QByteArray reply;
        while (socket.waitForReadyRead(10'000)) {
            reply += socket.readAll();
            const qsizetype end = reply.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            const QByteArray head = reply.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at >= 0) {
                const qsizetype lineEnd = head.indexOf('\r', at);
                const qsizetype length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toLongLong();
                if (reply.size() >= end + 4 + length)
                    return reply.mid(end + 4, length);
            }
        }
        const qsizetype end = reply.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : reply.mid(end + 4);
    }

    QUrl m_upstream;
    ScriptedHttpServer m_server;
};

} // namespace

class TestIncubadoraDevnet : public QObject
{
    Q_OBJECT

    std::unique_ptr<devnet::DevnetRunner> m_runner;
    QString m_game;
    QUrl m_url;

    // Follows one entry to its end; the state is kept for the test to look at.
    struct Followed
    {
        std::unique_ptr<IncubatorFixture> fixture;
        std::unique_ptr<IncubadoraState> state;
        std::unique_ptr<Recorder> recorder;
        Entry entry;
    };

    Followed follow(const QUrl &nodeForTheScreen, const QUrl &devnetUrl, const QString &game, const GamePlayer &player,
                    quint64 canasta, IncubadoraState::Timings timings)
    {
        Followed followed;
        followed.entry = test::enterAsPlayer(devnetUrl, game, player, 1, canasta);
        followed.fixture = std::make_unique<IncubatorFixture>();
        IncubatorFixture &f = *followed.fixture;
        f.timings = timings;
        f.parametros.rpcUrl = nodeForTheScreen.toString();
        f.parametros.contractAddress = game;
        f.parametros.canasta = int(canasta);
        f.parametros.numeroDeJugador = int(followed.entry.numero);
        f.parametros.bloqueEntrada = qint64(followed.entry.block);
        f.parametros.publicAddress = player.address();
        f.parametros.ronda = qint64(followed.entry.ronda);
        followed.state = f.open();
        followed.recorder = std::make_unique<Recorder>(followed.state.get());
        return followed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const quint16 port = AnvilNode::freePort();
        m_runner = std::make_unique<devnet::DevnetRunner>(quickDevnet(port, false));
        m_game = test::waitFor(m_runner->start(), 120'000);
        QCOMPARE(m_game, QString::fromLatin1(devnet::kGameAddress));
        m_url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    void cleanupTestCase()
    {
        m_runner.reset();
    }

    void aFullBasketEndsWithTheLiveWinner()
    {
        IncubadoraState::Timings timings = devnetTimings();
        timings.firstBackupSearch = std::chrono::minutes(10);   // only the live event can tell
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("incubator live player"));
        Followed run = follow(m_url, m_url, m_game, player, 1, timings);
        IncubadoraState &state = *run.state;
        QCOMPARE(state.miNumero(), int(run.entry.numero));
        QTRY_VERIFY_WITH_TIMEOUT(state.mostrandoGanador(), 90'000);

        const auto declared = chainLogs(m_url, m_game, QStringLiteral("GanadorDeclarado"), 1, 1, run.entry.block);
        QCOMPARE(declared.size(), 1);
        QCOMPARE(state.direccionGanador(), declared[0][2].toAddress());
        QCOMPARE(state.numeroGanador(), int(declared[0][3].toUInt64()));
        QCOMPARE(state.participantes(), 10);
        QVERIFY(std::any_of(run.recorder->snapshots.cbegin(), run.recorder->snapshots.cend(),
                            [](const Snapshot &s) { return s.participantes < 10; }));
        // An ordinary draw: everyone was paid, nothing to tell.
        QTRY_VERIFY(state.busquedaGanador()->pagosConsultados());
        QTRY_COMPARE_WITH_TIMEOUT(run.fixture->navigation.top(), QStringLiteral("NidoScreen"), 10'000);
        QVERIFY(!state.mensajePagoVisible());
        QCOMPARE(run.recorder->salida().first(), 10);
    }

    void aNodeRefusingLogsBringsTheContractsWinner()
    {
        // BNB Smart Chain's rhythm, and the program's own read period while the draw is
        // awaited; only the phases run fast.
        const quint16 port = AnvilNode::freePort();
        devnet::RunnerOptions options = quickDevnet(port, false);
        options.blockTime = 0.45;
        devnet::DevnetRunner runner(options);
        const QString game = test::waitFor(runner.start(), 120'000);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
        LogRefusingNode node(url);
        QVERIFY(node.listen());
        IncubadoraState::Timings timings = devnetTimings();
        const IncubadoraState::Timings program;
        timings.firstBackupSearch = program.firstBackupSearch;
        timings.nextBackupSearch = program.nextBackupSearch;
        timings.logPoll = program.logPoll;
        timings.phaseTick = 100ms;
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("incubator public node player"));
        Followed run = follow(node.url(), url, game, player, 2, timings);
        IncubadoraState &state = *run.state;

        // The test watches the chain's head itself: when the round's winner first shows.
        eth::ChainClient watcher(url);
        const eth::ContractHandle contract = devnet::gameContract(game);
        QElapsedTimer clock;
        clock.start();
        qint64 drawSeen = -1;
        qint64 winnerShown = -1;
        connect(&state, &IncubadoraState::estadoChanged, this, [&] {
            if (state.ganadorRegistrado() && winnerShown < 0)
                winnerShown = clock.elapsed();
        });
        QList<eth::AbiValue> ronda;
        ronda.append(eth::AbiValue::fromUint(run.entry.ronda));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (drawSeen < 0 && test::waitFor(watcher.callFunction(contract, QStringLiteral("ganadorDeRonda"), ronda))
                                            .at(1).toUInt64() > 0)
                    drawSeen = clock.elapsed();
                return drawSeen >= 0 && winnerShown >= 0;
            }(),
            120'000);
        qInfo("draw's block to the winner on screen through a logs-refusing node: %lld ms (0.45 s blocks, reads "
              "every %lld ms at the finalized block)",
              winnerShown - drawSeen, qint64(timings.nextBackupSearch.count()));
        QTRY_VERIFY_WITH_TIMEOUT(state.mostrandoGanador(), 120'000);

        const auto drawn = test::waitFor(watcher.callFunction(contract, QStringLiteral("ganadorDeRonda"), ronda));
        QCOMPARE(state.direccionGanador(), drawn.at(0).toAddress());
        QCOMPARE(state.numeroGanador(), int(drawn.at(1).toUInt64()));
        QCOMPARE(state.participantes(), 10);
        // Refused once each, then the subscription kept quiet.
        QVERIFY(node.methods.count(QStringLiteral("eth_newFilter")) <= 1);
        QVERIFY(node.methods.count(QStringLiteral("eth_getLogs")) <= 1);
        QCOMPARE(node.methods.count(QStringLiteral("eth_getFilterChanges")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(run.fixture->navigation.top(), QStringLiteral("NidoScreen"), 10'000);
    }

    void aWinnerWhoRefusesPaymentRefundsThePlayer()
    {
        const quint16 port = AnvilNode::freePort();
        devnet::DevnetRunner rejecting(quickDevnet(port, true));
        const QString game = test::waitFor(rejecting.start(), 120'000);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("incubator refunded player"));
        Followed run = follow(url, url, game, player, 1, devnetTimings());
        IncubadoraState &state = *run.state;
        QTRY_VERIFY_WITH_TIMEOUT(state.mensajePagoVisible(), 90'000);

        const auto refunds = chainLogs(url, game, QStringLiteral("Reembolsado"), 1, 1, run.entry.block);
        eth::Uint256 refunded = 0;
        for (const auto &values : refunds)
            if (values[2].toAddress() == player.address())
                refunded += values[3].toUint();
        QVERIFY(refunded > 0);
        QVERIFY(state.pagos().pagoGanadorFallido);
        QVERIFY(!state.pagos().soyGanador);
        QCOMPARE(state.pagos().miReembolso, std::optional<eth::Uint256>(refunded));
        QVERIFY(state.mensajePagoReembolso());
        QCOMPARE(state.mensajePagoTitulo(), QStringLiteral("💸 Recibiste un reembolso"));
        QVERIFY2(state.mensajePagoTexto().contains(QStringLiteral("El contrato te reembolsó ")
                                                   + yemaro::_formatearBnb(refunded) + QStringLiteral(" BNB")),
                 qPrintable(state.mensajePagoTexto()));
        QCOMPARE(yemaro::_formatearBnb(refunded), QStringLiteral("0.01"));
        const auto failed = chainLogs(url, game, QStringLiteral("PagoFallido"), 1, 1, run.entry.block);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(state.direccionGanador(), failed[0][2].toAddress());
        // News: 30 ticks to leave.
        QTRY_VERIFY_WITH_TIMEOUT(state.limpiando(), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(run.fixture->navigation.top(), QStringLiteral("NidoScreen"), 10'000);
        QVERIFY(run.recorder->salida().contains(30));
    }

    void aFinishedRoundsLateDrawIsNotThePlayers()
    {
        // A slow oracle: each draw lands ten seconds after its basket filled.
        const quint16 port = AnvilNode::freePort();
        devnet::RunnerOptions options = quickDevnet(port, false);
        options.drawDelay = 10s;
        devnet::DevnetRunner slow(options);
        const QString game = test::waitFor(slow.start(), 120'000);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const quint64 canasta = 4;
        eth::ChainClient client(url);
        devnet::GameTransactions tx(&client, devnet::gameContract(game), {50ms, 60s});

        // Someone else opens the basket and the bots fill it; its draw is held.
        const Entry earlier = test::enterAsPlayer(url, game, GamePlayer::fromLabel(QStringLiteral("incubator earlier player")), 1, canasta);
        QTRY_VERIFY_WITH_TIMEOUT(test::waitFor(tx.playerCount(1, canasta)) == 10, 60'000);
        QVERIFY(chainLogs(url, game, QStringLiteral("GanadorDeclarado"), 1, canasta, 0).isEmpty());

        // The player enters the full ("Finalizado") basket, which opens its next round.
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("incubator next round player"));
        Followed run = follow(url, url, game, player, canasta, devnetTimings());
        IncubadoraState &state = *run.state;
        QVERIFY(run.entry.ronda > earlier.ronda);
        QVERIFY2(chainLogs(url, game, QStringLiteral("GanadorDeclarado"), 1, canasta, 0).isEmpty(),
                 "the earlier round was drawn before the player's entry: the oracle's delay is too short");
        QList<std::pair<QString, int>> registered;
        connect(&state, &IncubadoraState::estadoChanged, this, [&] {
            if (state.ganadorRegistrado()
                && (registered.isEmpty() || registered.last() != std::make_pair(state.direccionGanador(), state.numeroGanador())))
                registered.append({state.direccionGanador(), state.numeroGanador()});
        });

        // The earlier round's draw lands after the player's entry block, in the same nest and
        // basket; then the bots fill the player's round and it is drawn in turn.
        QTRY_VERIFY_WITH_TIMEOUT(
            !chainLogs(url, game, QStringLiteral("GanadorDeclarado"), 1, canasta, run.entry.block).isEmpty(), 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(state.mostrandoGanador(), 120'000);

        const auto declared = chainLogs(url, game, QStringLiteral("GanadorDeclarado"), 1, canasta, run.entry.block);
        QCOMPARE(declared.size(), 2);
        QCOMPARE(declared[0][4].toUInt64(), earlier.ronda);
        QCOMPARE(declared[1][4].toUInt64(), run.entry.ronda);
        const std::pair<QString, int> mine{declared[1][2].toAddress(), int(declared[1][3].toUInt64())};
        QCOMPARE(std::make_pair(state.direccionGanador(), state.numeroGanador()), mine);
        // Never the earlier round's winner, not even for a moment.
        QCOMPARE(registered, (QList<std::pair<QString, int>>{mine}));
        QTRY_COMPARE_WITH_TIMEOUT(run.fixture->navigation.top(), QStringLiteral("NidoScreen"), 10'000);
    }
};

QTEST_GUILESS_MAIN(TestIncubadoraDevnet)
#include "tst_incubadora_devnet.moc"
