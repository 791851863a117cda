// Winner discovery as tables against a scripted node: which GanadorDeclarado logs make the
// winner (by the backup search and by the live subscription), and what the PagoFallido and
// Reembolsado logs of the draw tell the player, with the requests that asked for them.

#include "IncubatorFixture.h"

#include "incubator/IncubadoraFormat.h"

#include "eth/Hex.h"

using yemaro::IncubadoraState;
using Logs = QList<QJsonObject>;

Q_DECLARE_METATYPE(yemaro::incubator::PagosDelSorteo)
Q_DECLARE_METATYPE(std::optional<quint64>)
Q_DECLARE_METATYPE(std::optional<ScriptedGameNode::Ronda>)

namespace {

constexpr const char *G = ScriptedGameNode::kGanador;
constexpr const char *F = ScriptedGameNode::kPagoFallido;
constexpr const char *R = ScriptedGameNode::kReembolsado;

const eth::Uint256 kFinney = eth::Uint256(1'000'000'000'000'000ull);

constexpr quint64 kMiRonda = ScriptedGameNode::kRonda;

QJsonObject winner(quint64 nido, quint64 canasta, const QString &address, int number, std::optional<quint64> block,
                   int index = 0, quint64 ronda = kMiRonda)
{
    return ScriptedGameNode::log(G, nido, canasta, address, number, block, index, ronda);
}

QJsonObject removed(QJsonObject log)
{
    log.insert("removed", true);
    return log;
}

// The contract's state of the player's round, when the test says more than its logs.
using Estado = std::optional<ScriptedGameNode::Ronda>;
// `anulada`: the contract holds the round void (estadoRonda's state 3).
Estado estado(bool sorteada, const QString &ganador = {}, int numero = 0, bool anulada = false)
{
    ScriptedGameNode::Ronda ronda{1, 3, sorteada, ganador, quint64(numero), {kYo, kOtro, kTercero}};
    if (anulada)
        ronda.estado = 3;
    return ronda;
}

// A started state waiting for players (its first count has ended).
std::unique_ptr<IncubadoraState> waiting(IncubatorFixture &f)
{
    f.node.jugadoresEnCanasta = {4};
    auto state = f.open();
    if (!QTest::qWaitFor([&] { return state->pollingTimerActivo(); }))
        qWarning("the first count did not end");
    return state;
}

} // namespace

class TestWinnerDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupSearch_data()
    {
        QTest::addColumn<Logs>("logs");
        QTest::addColumn<QString>("address");   // empty: no winner
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("block");
        QTest::addColumn<Estado>("ronda");

        const Estado agrees;
        QTest::newRow("own basket") << Logs{winner(1, 3, kOtro, 7, 950)} << kOtro << 7 << 950 << agrees;
        QTest::newRow("another basket of the nest ignored")
            << Logs{winner(1, 4, kOtro, 7, 950)} << QString() << 0 << 0 << agrees;
        QTest::newRow("the basket number of another nest ignored")
            << Logs{winner(2, 3, kOtro, 7, 950)} << QString() << 0 << 0 << agrees;
        QTest::newRow("newest of several wins")
            << Logs{winner(1, 3, kOtro, 7, 910), winner(1, 3, kTercero, 3, 990)} << kTercero << 3 << 990 << agrees;
        QTest::newRow("newest matching, newer others ignored")
            << Logs{winner(1, 3, kOtro, 7, 910), winner(1, 3, kTercero, 3, 950), winner(1, 4, kYo, 1, 990, 0, 77)}
            << kTercero << 3 << 950 << agrees;
        QTest::newRow("number 0 ignored") << Logs{winner(1, 3, kOtro, 0, 950)} << QString() << 0 << 0 << agrees;
        QTest::newRow("a newer number 0 leaves the older winner")
            << Logs{winner(1, 3, kOtro, 6, 920), winner(1, 3, kTercero, 0, 950)} << kOtro << 6 << 920 << agrees;
        QTest::newRow("the player wins") << Logs{winner(1, 3, kYo, 427, 950)} << kYo << 427 << 950 << agrees;
        QTest::newRow("nothing yet") << Logs{} << QString() << 0 << 0 << agrees;
        // The basket's previous round drawn after the player's entry: its log lies past the
        // entry block, in the same nest and basket, and is not the player's draw.
        QTest::newRow("a finished round's late draw ignored")
            << Logs{winner(1, 3, kOtro, 7, 950, 0, kMiRonda - 1)} << QString() << 0 << 0 << agrees;
        QTest::newRow("the own round's draw after a late one of the previous round")
            << Logs{winner(1, 3, kTercero, 3, 940), winner(1, 3, kOtro, 7, 950, 0, kMiRonda - 1)} << kTercero << 3
            << 940 << agrees;
        QTest::newRow("a log without a round ignored")
            << Logs{[] {
                   QJsonObject log = winner(1, 3, kOtro, 7, 950);
                   log.insert("data", eth::toHex(eth::toWord(7)));
                   return log;
               }()}
            << QString() << 0 << 0 << agrees;
        QTest::newRow("a removed log ignored") << Logs{removed(winner(1, 3, kOtro, 7, 950))} << QString() << 0 << 0 << agrees;
        // A log alone shows nothing: the round's state must say the same.
        QTest::newRow("a log of a round not drawn ignored")
            << Logs{winner(1, 3, kOtro, 7, 950)} << QString() << 0 << 0 << estado(false);
        QTest::newRow("a log naming another than the drawn winner ignored")
            << Logs{winner(1, 3, kOtro, 7, 950)} << QString() << 0 << 0 << estado(true, kTercero, 3);
        QTest::newRow("a log with another number than the drawn one ignored")
            << Logs{winner(1, 3, kOtro, 7, 950)} << QString() << 0 << 0 << estado(true, kOtro, 8);
        // Void: by a deadline, never drawn (no winner to show); by a refusing winner, drawn.
        QTest::newRow("a log of a round voided by a deadline ignored")
            << Logs{winner(1, 3, kOtro, 7, 950)} << QString() << 0 << 0 << estado(false, {}, 0, true);
        QTest::newRow("the drawn winner of a round its refusal voided")
            << Logs{winner(1, 3, kOtro, 7, 950)} << kOtro << 7 << 950 << estado(true, kOtro, 7, true);
        QTest::newRow("a forged newer log leaves the drawn older one")
            << Logs{winner(1, 3, kOtro, 7, 920), winner(1, 3, kTercero, 3, 950)} << kOtro << 7 << 920
            << estado(true, kOtro, 7);
    }

    void backupSearch()
    {
        QFETCH(Logs, logs);
        QFETCH(QString, address);
        QFETCH(int, number);
        QFETCH(int, block);
        QFETCH(Estado, ronda);
        IncubatorFixture f;
        f.node.logs[G] = logs;
        if (ronda)
            f.node.rondas.insert(kMiRonda, *ronda);
        auto state = waiting(f);
        const bool found = test::waitFor(state->busquedaGanador()->_buscarGanadorDeclarado());
        QCOMPARE(found, !address.isEmpty());
        QCOMPARE(state->ganadorRegistrado(), !address.isEmpty());
        QCOMPARE(state->direccionGanador(), address);
        QCOMPARE(state->numeroGanador(), number);
        // One request: the contract's GanadorDeclarado logs from the entry block on; the
        // nest and basket are matched on the logs, not asked for.
        const Logs filters = f.node.getLogsFilters(G);
        QCOMPARE(filters.size(), 1);
        QCOMPARE(filters[0].value("address").toString(), QString::fromLatin1(ScriptedGameNode::kGame));
        QCOMPARE(filters[0].value("topics").toArray().size(), 1);
        QCOMPARE(eth::fromQuantity64(filters[0].value("fromBlock").toString()), quint64(900));
        if (!address.isEmpty()) {
            // The payment search covers the winner's block only.
            QTRY_COMPARE(f.node.getLogsFilters(F).size(), 1);
            QCOMPARE(eth::fromQuantity64(f.node.getLogsFilters(F)[0].value("fromBlock").toString()), quint64(block));
            QCOMPARE(eth::fromQuantity64(f.node.getLogsFilters(F)[0].value("toBlock").toString()), quint64(block));
        }
    }

    void backupRunsAfterFruitlessOnesUntilFound()
    {
        IncubatorFixture f;
        f.node.jugadoresEnCanasta = {10};
        f.timings.phaseTick = 50ms;   // 6 s of phases: the backup search works meanwhile
        auto state = f.open();
        QTRY_VERIFY(state->busquedaGanador()->respaldoArmado());
        QTRY_VERIFY(f.node.getLogsFilters(G).size() >= 3);
        QVERIFY(!state->ganadorRegistrado());
        f.node.logs[G] = {winner(1, 3, kOtro, 7, 950)};
        QTRY_VERIFY(state->ganadorRegistrado());
        QVERIFY(!state->busquedaGanador()->respaldoArmado());
        const qsizetype searches = f.node.getLogsFilters(G).size();
        QTest::qWait(int(f.timings.nextBackupSearch.count() * 4));
        QCOMPARE(f.node.getLogsFilters(G).size(), searches);
        // Found during phase 1: the phases still run to their end.
        QVERIFY(state->faseCargando() || state->faseBuscando());
    }

    void failedBackupSearchTriesAgain()
    {
        IncubatorFixture f;
        f.node.jugadoresEnCanasta = {10};
        f.timings.phaseTick = 50ms;
        f.node.failures[G] = 2;
        f.node.logs[G] = {winner(1, 3, kOtro, 7, 950)};
        auto state = f.open();
        QTRY_VERIFY(state->ganadorRegistrado());
        QCOMPARE(f.node.getLogsFilters(G).size(), 3);
    }

    void liveSubscription_data()
    {
        QTest::addColumn<Logs>("live");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("number");
        QTest::addColumn<Estado>("ronda");

        const Estado agrees;
        QTest::newRow("own basket") << Logs{winner(1, 3, kOtro, 7, 950)} << kOtro << 7 << agrees;
        QTest::newRow("another basket ignored") << Logs{winner(1, 4, kOtro, 7, 950)} << QString() << 0 << agrees;
        QTest::newRow("another nest ignored") << Logs{winner(3, 3, kOtro, 7, 950)} << QString() << 0 << agrees;
        QTest::newRow("number 0 ignored") << Logs{winner(1, 3, kOtro, 0, 950)} << QString() << 0 << agrees;
        QTest::newRow("without a block") << Logs{winner(1, 3, kTercero, 5, std::nullopt)} << kTercero << 5 << agrees;
        QTest::newRow("a finished round's late draw ignored")
            << Logs{winner(1, 3, kOtro, 7, 950, 0, kMiRonda - 1)} << QString() << 0 << agrees;
        QTest::newRow("a removed log ignored") << Logs{removed(winner(1, 3, kOtro, 7, 950))} << QString() << 0 << agrees;
        QTest::newRow("a log of a round not drawn ignored")
            << Logs{winner(1, 3, kOtro, 7, 950)} << QString() << 0 << estado(false);
        QTest::newRow("a log naming another than the drawn winner ignored")
            << Logs{winner(1, 3, kOtro, 7, 950)} << QString() << 0 << estado(true, kTercero, 3);
        QTest::newRow("the drawn winner after a forged one")
            << Logs{winner(1, 3, kOtro, 7, 950), winner(1, 3, kTercero, 3, 950, 1)} << kTercero << 3
            << estado(true, kTercero, 3);
    }

    void liveSubscription()
    {
        QFETCH(Logs, live);
        QFETCH(QString, address);
        QFETCH(int, number);
        QFETCH(Estado, ronda);
        IncubatorFixture f;
        f.node.live = live;
        if (ronda)
            f.node.rondas.insert(kMiRonda, *ronda);
        auto state = waiting(f);
        QTRY_VERIFY(f.node.count("eth_getFilterChanges") >= 3);
        QTRY_COMPARE(state->direccionGanador(), address);
        QCOMPARE(state->numeroGanador(), number);
        // The subscription asks for every GanadorDeclarado of the contract, nothing more.
        bool installed = false;
        for (const auto &request : f.node.requests()) {
            if (request.method != QLatin1String("eth_newFilter"))
                continue;
            const QJsonObject filter = request.params.at(0).toObject();
            QCOMPARE(filter.value("address").toString(), QString::fromLatin1(ScriptedGameNode::kGame));
            QCOMPARE(filter.value("topics").toArray(), QJsonArray{eth::toHex(ScriptedGameNode::topicOf(G))});
            QVERIFY(!filter.contains("fromBlock") && !filter.contains("toBlock"));
            installed = true;
        }
        QVERIFY(installed);
    }

    void aLiveLogThatFailsTheCheckLeavesTheBackupArmed()
    {
        // The previous round's late draw and a forged log of the player's round come live
        // during phase 1: nothing is recorded, the backup keeps searching and finds the
        // drawn winner once the chain has it.
        IncubatorFixture f;
        f.node.jugadoresEnCanasta = {10};
        f.timings.phaseTick = 50ms;
        f.node.rondas.insert(kMiRonda, *estado(false));
        f.node.live = {winner(1, 3, kOtro, 7, 950, 0, kMiRonda - 1), winner(1, 3, kTercero, 3, 951)};
        auto state = f.open();
        QTRY_VERIFY(f.node.live.isEmpty());
        QTRY_VERIFY(f.node.getLogsFilters(G).size() >= 2);
        QVERIFY(!state->ganadorRegistrado());
        const qsizetype searches = f.node.getLogsFilters(G).size();
        QTRY_VERIFY(f.node.getLogsFilters(G).size() > searches);
        f.node.logs[G] = {winner(1, 3, kOtro, 7, 950, 0, kMiRonda - 1), winner(1, 3, kYo, 427, 960)};
        f.node.rondas.insert(kMiRonda, *estado(true, kYo, 427));
        QTRY_VERIFY(state->ganadorRegistrado());
        QCOMPARE(state->direccionGanador(), kYo);
        QCOMPARE(state->numeroGanador(), 427);
        QVERIFY(!state->busquedaGanador()->respaldoArmado());
    }

    void unknownRoundTakesTheRoundThatHoldsThePlayer()
    {
        // Without the entry's round (0), a winner counts when its round is drawn, agrees
        // with the log and has the player among its players.
        IncubatorFixture f;
        f.parametros.ronda = 0;
        ScriptedGameNode::Ronda anterior{1, 3, true, kOtro, 7, {kOtro, kTercero}};
        f.node.rondas.insert(kMiRonda - 1, anterior);
        f.node.logs[G] = {winner(1, 3, kTercero, 3, 940), winner(1, 3, kOtro, 7, 950, 0, kMiRonda - 1)};
        f.node.logs[R] = {ScriptedGameNode::log(R, 1, 3, kYo, kFinney, 940, 0, kMiRonda - 1)};
        auto state = waiting(f);
        QVERIFY(test::waitFor(state->busquedaGanador()->_buscarGanadorDeclarado()));
        QCOMPARE(state->direccionGanador(), kTercero);
        QCOMPARE(state->numeroGanador(), 3);
        // The payments are read from the winner's round.
        QTRY_VERIFY(state->busquedaGanador()->pagosConsultados());
        QTRY_COMPARE(f.node.getLogsFilters(R).size(), 1);
        QTest::qWait(50);
        QVERIFY(!state->pagos().miReembolso.has_value());
    }

    void paymentSearch_data()
    {
        QTest::addColumn<QString>("winnerAddress");
        QTest::addColumn<std::optional<quint64>>("block");
        QTest::addColumn<Logs>("failed");
        QTest::addColumn<Logs>("refunds");
        QTest::addColumn<yemaro::incubator::PagosDelSorteo>("expected");
        QTest::addColumn<QString>("title");

        using P = yemaro::incubator::PagosDelSorteo;
        const std::optional<quint64> at(1000);
        const auto failedTo = [](const QString &a, quint64 canasta = 3) {
            return ScriptedGameNode::log(F, 1, canasta, a, kFinney, 1000);
        };
        const auto refundTo = [](const QString &a, eth::Uint256 wei, quint64 canasta = 3, int index = 0) {
            return ScriptedGameNode::log(R, 1, canasta, a, wei, 1000, index);
        };

        QTest::newRow("no news") << kOtro << at << Logs{} << Logs{} << P{} << QString();
        QTest::newRow("winner refused, player refunded")
            << kOtro << at << Logs{failedTo(kOtro)} << Logs{refundTo(kYo, kFinney * 10), refundTo(kTercero, kFinney * 10, 3, 1)}
            << P{true, false, false, kFinney * 10} << QStringLiteral("💸 Recibiste un reembolso");
        QTest::newRow("two refunds added")
            << kOtro << at << Logs{failedTo(kOtro)} << Logs{refundTo(kYo, kFinney * 10), refundTo(kYo, kFinney * 5, 3, 1)}
            << P{true, false, false, kFinney * 15} << QStringLiteral("💸 Recibiste un reembolso");
        QTest::newRow("refunds to others or of another basket not counted")
            << kOtro << at << Logs{failedTo(kOtro)} << Logs{refundTo(kTercero, kFinney), refundTo(kYo, kFinney, 4, 1)}
            << P{true, false, false, std::nullopt} << QStringLiteral("ℹ️ Pago al ganador no entregado");
        QTest::newRow("the player wins and refuses the prize")
            << kYo << at << Logs{failedTo(kYo)} << Logs{refundTo(kOtro, kFinney)}
            << P{true, true, true, std::nullopt} << QStringLiteral("⚠️ No se pudo entregar tu premio");
        QTest::newRow("the player's refund failed")
            << kOtro << at << Logs{failedTo(kOtro), failedTo(kYo)} << Logs{}
            << P{true, false, true, std::nullopt} << QStringLiteral("⚠️ No se pudo entregar tu reembolso");
        QTest::newRow("refunds of another round not counted")
            << kOtro << at << Logs{failedTo(kOtro)}
            << Logs{ScriptedGameNode::log(R, 1, 3, kYo, kFinney * 10, 1000, 0, kMiRonda - 1)}
            << P{true, false, false, std::nullopt} << QStringLiteral("ℹ️ Pago al ganador no entregado");
        QTest::newRow("a removed refund not counted")
            << kOtro << at << Logs{failedTo(kOtro)} << Logs{removed(refundTo(kYo, kFinney * 10))}
            << P{true, false, false, std::nullopt} << QStringLiteral("ℹ️ Pago al ganador no entregado");
        QTest::newRow("a failed payment of another round ignored")
            << kOtro << at << Logs{ScriptedGameNode::log(F, 1, 3, kOtro, kFinney, 1000, 0, kMiRonda - 1)} << Logs{}
            << P{} << QString();
        QTest::newRow("failed payment of another basket ignored")
            << kOtro << at << Logs{failedTo(kOtro, 4), failedTo(kYo, 4)} << Logs{} << P{} << QString();
        QTest::newRow("winner log without a block") << kOtro << std::optional<quint64>() << Logs{failedTo(kOtro)}
                                                    << Logs{refundTo(kYo, kFinney * 10)}
                                                    << P{true, false, false, kFinney * 10}
                                                    << QStringLiteral("💸 Recibiste un reembolso");
    }

    void paymentSearch()
    {
        QFETCH(QString, winnerAddress);
        QFETCH(std::optional<quint64>, block);
        QFETCH(Logs, failed);
        QFETCH(Logs, refunds);
        QFETCH(yemaro::incubator::PagosDelSorteo, expected);
        QFETCH(QString, title);
        IncubatorFixture f;
        f.node.logs[F] = failed;
        f.node.logs[R] = refunds;
        auto state = waiting(f);
        state->_registrarGanador(winnerAddress, 7, block);
        QTRY_COMPARE(f.node.getLogsFilters(R).size(), 1);
        QTRY_COMPARE(state->pagos(), expected);
        QCOMPARE(state->mensajePagoVisible(), !title.isEmpty());
        QCOMPARE(state->mensajePagoTitulo(), title);
        QCOMPARE(state->mensajePagoReembolso(), expected.miReembolso.has_value());
        QCOMPARE(state->segundosSalida(), expected.hayNovedades() ? 30 : 10);

        // PagoFallido first, then Reembolsado, over the same range: the winner's block, or
        // from the entry block to the latest when the winner's log had none.
        QCOMPARE(f.node.getLogsFilters(F).size(), 1);
        const auto methods = [&] {
            QStringList order;
            for (const auto &r : f.node.requests())
                if (r.method == QLatin1String("eth_getLogs"))
                    order << r.params.at(0).toObject().value("topics").toArray().at(0).toString();
            return order;
        }();
        QCOMPARE(methods, (QStringList{eth::toHex(ScriptedGameNode::topicOf(F)), eth::toHex(ScriptedGameNode::topicOf(R))}));
        for (const QJsonObject &filter : {f.node.getLogsFilters(F)[0], f.node.getLogsFilters(R)[0]}) {
            QCOMPARE(filter.value("topics").toArray().size(), 1);
            const quint64 from = eth::fromQuantity64(filter.value("fromBlock").toString());
            if (block) {
                QCOMPARE(from, *block);
                QCOMPARE(eth::fromQuantity64(filter.value("toBlock").toString()), *block);
            } else {
                QCOMPARE(from, quint64(900));
                QVERIFY(!filter.contains("toBlock") || eth::fromQuantity64(filter.value("toBlock").toString()) >= f.node.head);
            }
        }

        // Handing the winner over again (the live event after the backup search) runs no
        // second payment search.
        state->_registrarGanador(winnerAddress, 7, block);
        QTest::qWait(int(f.timings.retryPause.count() * 3));
        QCOMPARE(f.node.getLogsFilters(F).size(), 1);
    }

    void paymentRequestsRetryOnce_data()
    {
        QTest::addColumn<int>("failedFailures");
        QTest::addColumn<int>("refundFailures");
        QTest::addColumn<int>("failedRequests");
        QTest::addColumn<int>("refundRequests");
        QTest::addColumn<bool>("applied");
        QTest::newRow("each fails once") << 1 << 1 << 2 << 2 << true;
        QTest::newRow("PagoFallido fails twice") << 2 << 0 << 2 << 0 << false;
        QTest::newRow("Reembolsado fails twice") << 0 << 2 << 1 << 2 << false;
        QTest::newRow("both fail twice") << 2 << 2 << 2 << 0 << false;
    }

    void paymentRequestsRetryOnce()
    {
        QFETCH(int, failedFailures);
        QFETCH(int, refundFailures);
        QFETCH(int, failedRequests);
        QFETCH(int, refundRequests);
        QFETCH(bool, applied);
        IncubatorFixture f;
        f.node.logs[F] = {ScriptedGameNode::log(F, 1, 3, kOtro, 1, 1000)};
        f.node.logs[R] = {ScriptedGameNode::log(R, 1, 3, kYo, kFinney * 10, 1000)};
        f.node.failures[F] = failedFailures;
        f.node.failures[R] = refundFailures;
        auto state = waiting(f);
        state->_registrarGanador(kOtro, 7, 1000);
        QTRY_COMPARE(f.node.getLogsFilters(F).size() + f.node.getLogsFilters(R).size(), failedRequests + refundRequests);
        QTest::qWait(int(f.timings.retryPause.count() * 4));
        QCOMPARE(f.node.getLogsFilters(F).size(), failedRequests);
        QCOMPARE(f.node.getLogsFilters(R).size(), refundRequests);
        QVERIFY(state->busquedaGanador()->pagosConsultados());
        QCOMPARE(state->mensajePagoVisible(), applied);
        // Abandoned: nothing changes and the countdown keeps its 10 seconds.
        QCOMPARE(state->segundosSalida(), applied ? 30 : 10);
    }

    void paymentSearchOfAClosedScreen()
    {
        // The screen closes while the first payment request waits for its retry: the
        // second attempt fails on the closed client and nothing is touched.
        IncubatorFixture f;
        f.timings.retryPause = 100ms;
        f.node.failures[F] = 1;
        auto state = waiting(f);
        state->_registrarGanador(kOtro, 7, 1000);
        QTRY_COMPARE(f.node.getLogsFilters(F).size(), 1);
        state.reset();
        QTest::qWait(300);
        QCOMPARE(f.node.getLogsFilters(F).size(), 1);
        QCOMPARE(f.node.getLogsFilters(R).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWinnerDiscovery)
#include "tst_winner_discovery.moc"
