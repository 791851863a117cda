// The draw monitor as a state machine, on timers a hundred times faster, against a
// scripted node: the first count and the poll, the two phases, waiting for the winner,
// the leaving countdown and leaving on request in every state.

#include "IncubatorFixture.h"

#include <QSignalSpy>

using yemaro::IncubadoraState;

Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

using Fixture = IncubatorFixture;

// Waits while the event loop runs, for things that must NOT happen meanwhile.
void idle(std::chrono::milliseconds time)
{
    QTest::qWait(int(time.count()));
}

// Waits out `span` on the clock of the outcome's reads, which go on where the round is final
// while no winner is known: each begins a whole nextBackupSearch after the one before ended,
// so a loaded machine stretches that clock as it stretches the screen's other reads.
bool finalReadsFor(const Fixture &f, std::chrono::milliseconds span)
{
    const auto reads = [&] { return f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("finalized")); };
    const int seen = reads();
    const int more = int(span / f.timings.nextBackupSearch) + 1;
    return QTest::qWaitFor([&] { return reads() >= seen + more; }, 30'000);
}

QJsonObject winnerLog(const QString &address, int number, quint64 block)
{
    return ScriptedGameNode::log(ScriptedGameNode::kGanador, 1, 3, address, number, block);
}

} // namespace

class TestIncubadoraMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstCountAlreadyFull()
    {
        Fixture f;
        f.ronda.jugadores = {10};
        auto state = f.open();
        QTRY_VERIFY(state->faseCargando());
        QCOMPARE(state->participantes(), 10);
        QVERIFY(!state->pollingActivo());
        QVERIFY(!state->mostrarProximaActualizacion());
        // The live subscription starts all the same.
        QTRY_VERIFY(f.node.count("eth_newFilter") >= 1);
        QCOMPARE(state->busquedaGanador()->suscripcionesActivas(), 1);
        QVERIFY(finalReadsFor(f, f.timings.participantPoll * 3));
        QCOMPARE(f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("latest")), 1);
    }

    void firstCountFailingTwice()
    {
        Fixture f;
        f.ronda.jugadores = {std::nullopt, std::nullopt, 4};
        auto state = f.open();
        Recorder recorder(state.get());
        QTRY_VERIFY(state->pollingTimerActivo());
        QCOMPARE(f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("latest")), 2);   // the request and its retry
        QCOMPARE(state->participantes(), 0);
        QVERIFY(state->pollingActivo());
        QVERIFY(!state->fasesIniciadas());
        QTRY_VERIFY(f.node.count("eth_newFilter") >= 1);
        // The shown countdown starts at 30 and goes down by one a tick until the next poll
        // sets it back to 30.
        QTRY_VERIFY(!recorder.snapshots.isEmpty() && recorder.snapshots.last().segundosProximaConsulta < 25);
        QList<int> shown;
        for (const Snapshot &s : recorder.snapshots)
            if (shown.isEmpty() || shown.last() != s.segundosProximaConsulta)
                shown << s.segundosProximaConsulta;
        QString seen;
        for (int value : shown)
            seen += QString::number(value) + u' ';
        const qsizetype start = shown.indexOf(29);
        QVERIFY2(start > 0 && shown[start - 1] == 30, qPrintable(seen));
        for (qsizetype i = start + 1; i < shown.size(); ++i)
            QVERIFY2(shown[i] == shown[i - 1] - 1 || shown[i] == 30, qPrintable(seen));
        // The next poll reads the count.
        QTRY_COMPARE(state->participantes(), 4);
    }

    void eachPollStartsTheShownCountdownAgain()
    {
        Fixture f;
        f.ronda.jugadores = {4};
        auto state = f.open();
        Recorder recorder(state.get());
        // The first count, then two polls.
        QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("latest")) >= 3);
        const int full = yemaro::ParticipantPoll::kSegundosEntreConsultas;
        QList<int> shown;
        for (const Snapshot &s : std::as_const(recorder.snapshots))
            if (shown.isEmpty() || shown.last() != s.segundosProximaConsulta)
                shown << s.segundosProximaConsulta;
        QString seen;
        for (int value : shown)
            seen += QString::number(value) + u' ';
        // From the first tick of the countdown the poll started with.
        const qsizetype start = shown.indexOf(full - 1);
        QVERIFY2(start > 0 && shown[start - 1] == full, qPrintable(seen));
        int restarts = 0;
        for (qsizetype i = start + 1; i < shown.size(); ++i) {
            QVERIFY2(shown[i] == shown[i - 1] - 1 || shown[i] == full, qPrintable(seen));
            restarts += shown[i] == full;
        }
        QVERIFY2(restarts >= 2, qPrintable(seen));
    }

    void countNineThenTen()
    {
        Fixture f;
        f.ronda.jugadores = {9, 9, 10};
        auto state = f.open();
        QTRY_VERIFY(state->pollingTimerActivo());
        QCOMPARE(state->participantes(), 9);
        // The first poll still says 9: nothing happens.
        QTRY_COMPARE(f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("latest")), 2);
        idle(20ms);
        QCOMPARE(state->participantes(), 9);
        QVERIFY(!state->fasesIniciadas());
        QVERIFY(state->mostrarProximaActualizacion());
        // The second poll says 10: polling stops, the countdown line goes, phase 1 starts.
        QTRY_VERIFY(state->faseCargando());
        QCOMPARE(state->participantes(), 10);
        QVERIFY(!state->pollingActivo());
        QVERIFY(!state->pollingTimerActivo());
        QCOMPARE(state->segundosProximaConsulta(), 0);
        QVERIFY(!state->mostrarProximaActualizacion());
        QVERIFY(finalReadsFor(f, f.timings.participantPoll * 2));
        QCOMPARE(f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("latest")), 3);
    }

    void phasesRunTheirTicksEvenWithAnEarlyWinner()
    {
        Fixture f;
        f.ronda.jugadores = {10};
        f.ronda.ganador = kOtro;
        f.ronda.numero = 8;
        f.timings.phaseTick = 10ms;
        auto state = f.open();
        Recorder recorder(state.get());
        // Found during phase 1 and shown under the timer, but not yet as the final view.
        QTRY_VERIFY(state->ganadorRegistrado());
        QVERIFY(state->faseCargando());
        QVERIFY(state->ganadorConocido());
        QVERIFY(state->mostrarEstadoGanador());
        QCOMPARE(state->bloqueEstado(), IncubadoraState::BloqueEstado::FaseCargando);
        QCOMPARE(state->direccionGanador(), kOtro);
        QCOMPARE(state->numeroGanador(), 8);
        QVERIFY(state->busquedaGanador()->pagosConsultados());
        QVERIFY(!state->busquedaGanador()->respaldoArmado());
        QTRY_VERIFY_WITH_TIMEOUT(state->mostrandoGanador(), 15000);
        QVERIFY(state->limpiando());
        QCOMPARE(recorder.phaseTicks(), 2 * IncubadoraState::kSegundosFase);
        // The second phase starts again from 60.
        int starts = 0;
        for (qsizetype i = 1; i < recorder.snapshots.size(); ++i)
            starts += recorder.snapshots[i].faseBuscando && !recorder.snapshots[i - 1].faseBuscando
                      && recorder.snapshots[i].tiempoRestante == IncubadoraState::kSegundosFase;
        QCOMPARE(starts, 1);
        QCOMPARE(state->bloqueEstado(), IncubadoraState::BloqueEstado::Gracias);
        QVERIFY(!state->mostrarEstadoGanador());
    }

    void noWinnerByTheEndOfThePhases()
    {
        Fixture f;
        f.ronda.jugadores = {10};
        auto state = f.open();
        QTRY_VERIFY_WITH_TIMEOUT(state->temporizadoresFinalizados(), 15000);
        QCOMPARE(state->bloqueEstado(), IncubadoraState::BloqueEstado::EsperandoGanador);
        QVERIFY(state->mostrarEstadoGanador());
        QVERIFY(!state->mostrandoGanador());
        // The round's state is read on, one read after another, where it is final.
        const auto searches = [&] { return f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("finalized")); };
        const int before = searches();
        QTRY_VERIFY(searches() >= before + 3);
        // The winner appears on the chain: the next read finds it and the screen leaves.
        f.ronda.ganador = kOtro;
        f.ronda.numero = 5;
        QTRY_VERIFY(state->mostrandoGanador());
        QCOMPARE(state->numeroGanador(), 5);
        QTRY_COMPARE(f.navigation.top(), QStringLiteral("NidoScreen"));
        QCOMPARE(f.navigation.depth(), 1);
        const int after = searches();
        idle(f.timings.nextBackupSearch * 4);
        QCOMPARE(searches(), after);
    }

    void leavingCountdown_data()
    {
        QTest::addColumn<bool>("winnerDuringPhases");
        QTest::addColumn<bool>("winnerRefused");   // the draw's news: the player's refund
        QTest::addColumn<int>("failuresBeforeNews");
        QTest::addColumn<QList<int>>("expectedStart");

        QTest::newRow("no news: 10 ticks") << false << false << 0 << QList<int>{10, 9};
        QTest::newRow("news known before: 30 ticks") << true << true << 0 << QList<int>{30, 29};
        QTest::newRow("news during the countdown: back to 30") << false << true << 1 << QList<int>{10, 9};
    }

    void leavingCountdown()
    {
        QFETCH(bool, winnerDuringPhases);
        QFETCH(bool, winnerRefused);
        QFETCH(int, failuresBeforeNews);
        QFETCH(QList<int>, expectedStart);
        Fixture f;
        // The retry of a failed request lands well inside the countdown.
        f.timings.retryPause = 60ms;
        f.timings.leavingTick = 30ms;
        f.ronda.jugadores = {10};
        f.ronda.codigoFallos = failuresBeforeNews;
        const auto draw = [&] {
            f.ronda.ganador = kOtro;
            f.ronda.numero = 2;
            if (winnerRefused) {
                f.ronda.estado = 3;
                f.ronda.motivo = 1;
            }
        };
        if (winnerDuringPhases) {
            draw();
        } else {
            f.timings.firstBackupSearch = 60s;   // read only after the phases
        }
        auto state = f.open();
        Recorder recorder(state.get());
        if (!winnerDuringPhases) {
            QTRY_VERIFY_WITH_TIMEOUT(state->temporizadoresFinalizados(), 15000);
            draw();
            test::waitFor(state->busquedaGanador()->_ejecutarBusquedaRespaldo());
        }
        QTRY_VERIFY_WITH_TIMEOUT(state->limpiando(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(f.navigation.top(), QStringLiteral("NidoScreen"), 15000);
        const QList<int> shown = recorder.salida();
        QString seen;
        for (int value : shown)
            seen += QString::number(value) + u' ';
        QVERIFY2(shown.mid(0, 2) == expectedStart, qPrintable(seen));
        QCOMPARE(shown.last(), 0);
        if (winnerRefused && failuresBeforeNews > 0) {
            // Counting down from 10, then back to 30 once the news arrived.
            const qsizetype reset = shown.indexOf(30);
            QVERIFY2(reset > 1, qPrintable(seen));
            QVERIFY(shown.at(reset - 1) < 10);
            QCOMPARE(shown.size(), reset + 31);
        } else {
            QCOMPARE(shown.size(), expectedStart.first() + 1);
        }
        QCOMPARE(f.navigation.depth(), 1);
    }

    void winnerEventAfterTheCountdownBeganIsIgnored()
    {
        Fixture f;
        f.timings.leavingTick = 200ms;
        f.ronda.jugadores = {10};
        f.ronda.ganador = kOtro;
        f.ronda.numero = 2;
        auto state = f.open();
        Recorder recorder(state.get());
        QTRY_VERIFY_WITH_TIMEOUT(state->limpiando(), 15000);
        // Another winner on a (lying) node, and its log: the countdown's screen reads nothing more.
        const qsizetype requests = f.settledRequests(f.timings.nextBackupSearch);
        f.ronda.ganador = kTercero;
        f.ronda.numero = 9;
        f.node.live = {winnerLog(kTercero, 9, 1001)};
        // Four read periods on the countdown's own clock, rounded up, and one tick for the one
        // under way.
        const qsizetype ticks = recorder.salida().size();
        const int more = int(f.timings.nextBackupSearch * 4 / f.timings.leavingTick) + 2;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.salida().size() >= ticks + more, 10'000);
        QCOMPARE(state->direccionGanador(), kOtro);
        QCOMPARE(state->numeroGanador(), 2);
        QCOMPARE(f.node.requests().size(), requests);
        QCOMPARE(f.lecturas(QStringLiteral("ganadorDeRonda"), QStringLiteral("finalized")), 1);
    }

    void leavingOnRequest_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("waiting for players") << "players";
        QTest::newRow("phase 1") << "phase1";
        QTest::newRow("phase 2") << "phase2";
        QTest::newRow("waiting for the winner") << "winner";
        QTest::newRow("leaving countdown") << "countdown";
    }

    void leavingOnRequest()
    {
        QFETCH(QString, where);
        Fixture f;
        // Slow enough to stop at each state, fast enough to get there.
        f.timings.phaseTick = 20ms;
        f.timings.leavingTick = 300ms;
        f.ronda.jugadores = {where == QLatin1String("players") ? 5 : 10};
        auto state = f.open();
        QSignalSpy stackChanges(&f.navigation, &yemaro::Navigation::depthChanged);
        if (where == QLatin1String("players"))
            QTRY_VERIFY(state->pollingTimerActivo());
        else if (where == QLatin1String("phase1"))
            QTRY_VERIFY(state->faseCargando());
        else if (where == QLatin1String("phase2"))
            QTRY_VERIFY_WITH_TIMEOUT(state->faseBuscando(), 15000);
        else if (where == QLatin1String("winner"))
            QTRY_VERIFY_WITH_TIMEOUT(state->temporizadoresFinalizados(), 15000);
        else {
            f.ronda.ganador = kOtro;
            f.ronda.numero = 2;
            QTRY_VERIFY_WITH_TIMEOUT(state->limpiando(), 15000);
        }
        QCOMPARE(f.navigation.top(), QStringLiteral("Incubadora"));

        // "Cancelar" changes nothing: the screen stays and its timers run on.
        const auto progress = [&] {
            return QList<qsizetype>{f.node.count("eth_call"), state->tiempoRestante(), state->segundosSalida()};
        };
        f.dialogs.answers = {false};
        QVERIFY(!test::waitFor(f.navigation.back()));
        QCOMPARE(f.navigation.top(), QStringLiteral("Incubadora"));
        QCOMPARE(f.navigation.depth(), 3);
        const auto before = progress();
        QTRY_VERIFY(progress() != before);
        const auto &asked = f.dialogs.shown.last();
        QCOMPARE(asked.kind, QStringLiteral("ConfirmDialog"));
        QCOMPARE(asked.title, QStringLiteral("¿Quieres salir?"));
        QCOMPARE(asked.text, QStringLiteral("No pasa nada, ya estás participando.\n"));
        QCOMPARE(asked.properties.value("confirmText").toString(), QStringLiteral("Salir"));
        QCOMPARE(asked.properties.value("cancelText").toString(), QStringLiteral("Cancelar"));
        QVERIFY(asked.properties.value("destructive").toBool());

        // "Salir": a fresh nest screen with nothing below it; the screen is disposed.
        f.dialogs.answers = {true};
        test::waitFor(f.navigation.back());
        QTRY_COMPARE(f.navigation.top(), QStringLiteral("NidoScreen"));
        QCOMPARE(f.navigation.depth(), 1);
        QVERIFY(f.navigation.stack.first().params.isEmpty());
        state.reset();
        idle(100ms);   // the filter's removal, sent as the subscription is cancelled
        const qsizetype requests = f.node.requests().size();
        const qsizetype changes = stackChanges.size();
        idle(std::max(f.timings.participantPoll, f.timings.leavingTick) * 4);
        QCOMPARE(f.node.requests().size(), requests);
        QCOMPARE(stackChanges.size(), changes);
    }

    void theLeavingCountdownReplacesTheStackOnce()
    {
        Fixture f;
        f.ronda.jugadores = {10};
        f.ronda.ganador = kOtro;
        f.ronda.numero = 2;
        auto state = f.open();
        QSignalSpy stackChanges(&f.navigation, &yemaro::Navigation::depthChanged);
        QTRY_VERIFY_WITH_TIMEOUT(f.navigation.top() == QLatin1String("NidoScreen"), 15000);
        QCOMPARE(f.navigation.depth(), 1);
        QCOMPARE(state->segundosSalida(), 0);
        idle(f.timings.leavingTick * 5);
        QCOMPARE(stackChanges.size(), 1);
    }

    void theScreensDialogsCloseWhenItLeaves()
    {
        // The player opened the information and then asked to leave, and answers neither:
        // when the countdown replaces the stack, both go with the screen instead of staying
        // over the fresh nest screen.
        Fixture f;
        f.timings.leavingTick = 50ms;
        f.ronda.jugadores = {10};
        f.ronda.ganador = kOtro;
        f.ronda.numero = 2;
        auto state = f.open();
        f.dialogs.holdOpen = true;
        state->mostrarInformacion();
        QCoro::Task<bool> leave = f.navigation.back();
        QCOMPARE(f.dialogs.heldOpen(), 2);
        QCOMPARE(f.dialogs.shown.last().title, QStringLiteral("¿Quieres salir?"));
        QTRY_VERIFY_WITH_TIMEOUT(f.navigation.top() == QLatin1String("NidoScreen"), 15000);
        QCOMPARE(f.dialogs.heldOpen(), 0);
        for (const auto &dialog : std::as_const(f.dialogs.shown))
            QVERIFY2(dialog.closedByOwner, qPrintable(dialog.kind));
        // The unanswered question counts as dismissed: the stack stays as the countdown left it.
        QVERIFY(!test::waitFor(std::move(leave)));
        idle(f.timings.leavingTick * 3);
        QCOMPARE(f.navigation.depth(), 1);
        QCOMPARE(f.navigation.top(), QStringLiteral("NidoScreen"));
    }

    void aRoundOpenedAfterItsDrawShowsItsOwnCountAndWinner()
    {
        // Opened from "Mis sorteos" once drawn: the basket has moved on to its next round
        // (one player in it), the player's round still holds its ten players and its winner.
        Fixture f;
        f.timings.phaseTick = 10ms;
        f.node.jugadoresEnCanasta = {1};
        f.ronda.jugadores = {10};
        f.ronda.ganador = kOtro;
        f.ronda.numero = 8;
        auto state = f.open();
        Recorder recorder(state.get());
        QTRY_VERIFY(state->ganadorRegistrado());
        QCOMPARE(state->participantes(), 10);
        QCOMPARE(state->direccionGanador(), kOtro);
        QCOMPARE(state->numeroGanador(), 8);
        QTRY_VERIFY_WITH_TIMEOUT(state->mostrandoGanador(), 15000);
        for (const Snapshot &s : std::as_const(recorder.snapshots))
            QVERIFY(s.participantes == 0 || s.participantes == 10);
        QCOMPARE(f.node.count("jugadoresEnCanasta"), 0);
        QCOMPARE(f.node.count("eth_getLogs"), 0);
    }

    void aDeadlineVoidEndsTheWait_data()
    {
        QTest::addColumn<int>("jugadores");
        QTest::addColumn<int>("antes");          // the round's state before the void; -1: as its players make it
        QTest::addColumn<int>("motivo");
        QTest::addColumn<bool>("voidedLater");   // voided while the screen waits, else before it opened
        QTest::addColumn<QString>("why");
        const QString notFilled = QStringLiteral("La canasta no se llenó a tiempo");
        const QString noDraw = QStringLiteral("El sorteo no llegó a tiempo");
        const QString priceChanged = QStringLiteral("El precio del nido cambió");
        const QString notAsked = QStringLiteral("El sorteo no se pudo pedir a tiempo");
        QTest::newRow("not filled in time, opened afterwards") << 4 << -1 << 2 << false << notFilled;
        QTest::newRow("not filled in time, while waiting for players") << 4 << -1 << 2 << true << notFilled;
        QTest::newRow("the draw never came, while waiting for the winner") << 10 << -1 << 3 << true << noDraw;
        QTest::newRow("the nest's price changed, opened afterwards") << 4 << -1 << 4 << false << priceChanged;
        QTest::newRow("the nest's price changed, while waiting for players") << 4 << -1 << 4 << true << priceChanged;
        QTest::newRow("its draw could not be asked, while the screen waits") << 10 << 4 << 5 << true << notAsked;
    }

    void aDeadlineVoidEndsTheWait()
    {
        QFETCH(int, jugadores);
        QFETCH(int, antes);
        QFETCH(int, motivo);
        QFETCH(bool, voidedLater);
        QFETCH(QString, why);
        Fixture f;
        f.timings.leavingTick = 20ms;
        f.ronda.jugadores = {jugadores};
        if (antes >= 0)
            f.ronda.estado = antes;
        const auto voidIt = [&] {
            f.ronda.estado = 3;
            f.ronda.motivo = motivo;
        };
        if (!voidedLater)
            voidIt();
        auto state = f.open();
        Recorder recorder(state.get());
        if (voidedLater) {
            if (jugadores < 10)
                QTRY_VERIFY(state->pollingTimerActivo());
            else
                QTRY_VERIFY_WITH_TIMEOUT(state->temporizadoresFinalizados(), 15000);
            voidIt();
        }
        QTRY_VERIFY_WITH_TIMEOUT(state->rondaAnulada(), 5000);
        QVERIFY(state->limpiando());
        QVERIFY(!state->ganadorRegistrado());
        QVERIFY(!state->pollingActivo() && !state->faseCargando() && !state->faseBuscando());
        QCOMPARE(state->bloqueEstado(), IncubadoraState::BloqueEstado::Anulada);
        QVERIFY(!state->mostrarEstadoGanador());
        QVERIFY(state->mensajePagoVisible());
        QCOMPARE(state->mensajePagoTitulo(), QStringLiteral("🚫 Sorteo anulado"));
        QVERIFY2(state->mensajePagoTexto().startsWith(why), qPrintable(state->mensajePagoTexto()));
        QVERIFY(state->mensajePagoTexto().contains(QStringLiteral("Tu Hash quedó libre")));
        QCOMPARE(f.lecturas(QStringLiteral("anulacionDeRonda"), QStringLiteral("finalized")), 1);
        // Time to read it, then a fresh nest screen; nothing is read meanwhile.
        QCOMPARE(recorder.salida().first(), 30);
        idle(50ms);   // the filter's removal, sent as the subscription is cancelled
        const qsizetype requests = f.node.requests().size();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigation.top(), QStringLiteral("NidoScreen"), 5000);
        QCOMPARE(f.navigation.depth(), 1);
        QCOMPARE(f.node.requests().size(), requests);
    }

    // A state or a void reason the contract has no name for is a node that lies (or a
    // contract this program does not know): nothing is shown from it and the reads go on.
    void whatTheContractHasNoNameForIsNotBelieved_data()
    {
        QTest::addColumn<int>("estado");
        QTest::addColumn<int>("motivo");
        QTest::addColumn<int>("jugadores");
        QTest::newRow("a full round in state 6") << 6 << 0 << 10;
        QTest::newRow("an open round in state 255") << 255 << 0 << 4;
        QTest::newRow("a void round of reason 6") << 3 << 6 << 4;
    }

    void whatTheContractHasNoNameForIsNotBelieved()
    {
        QFETCH(int, estado);
        QFETCH(int, motivo);
        QFETCH(int, jugadores);
        Fixture f;
        f.ronda.jugadores = {jugadores};
        f.ronda.estado = estado;
        f.ronda.motivo = motivo;
        auto state = f.open();
        QTRY_VERIFY(state->pollingTimerActivo());
        // Asked again at the next polls, and never taken for a count, a void or a phase.
        QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), QStringLiteral("latest")) >= 4);
        if (motivo > 0)
            QTRY_VERIFY(f.lecturas(QStringLiteral("anulacionDeRonda"), QStringLiteral("finalized")) >= 2);
        QCOMPARE(state->participantes(), 0);
        QVERIFY(!state->fasesIniciadas());
        QVERIFY(!state->rondaAnulada());
        QVERIFY(!state->limpiando());
        QVERIFY(!state->mensajePagoVisible());
        QVERIFY(state->pollingActivo());
    }

    void anUnknownRoundIsFoundInThePlayersIndex()
    {
        // Not told the round: the player's newest rounds in the contract's index are looked
        // at, and the one in this basket with the player's number is followed.
        Fixture f;
        f.parametros.ronda = 0;
        f.ronda.jugadores = {6};
        const quint64 mine = ScriptedGameNode::kRonda;
        f.node.call(QStringLiteral("totalRondasDeJugador"), {eth::AbiValue::fromUint(14)});
        // Rounds 4 to 13 of the index: the newest is of another basket, one has another number.
        QList<eth::AbiValue> rondas;
        QList<eth::AbiValue> numeros;
        for (quint64 i = 0; i < 10; ++i) {
            rondas << eth::AbiValue::fromUint(i == 8 ? mine : i == 7 ? mine + 5 : i == 9 ? mine + 9 : i + 1);
            numeros << eth::AbiValue::fromUint(i == 7 ? 33 : 427);
        }
        f.node.call(QStringLiteral("rondasDeJugador"), {eth::AbiValue::fromArray(rondas), eth::AbiValue::fromArray(numeros)});
        auto state = f.open();
        QTRY_COMPARE(state->participantes(), 6);
        QCOMPARE(state->rondaConocida(), mine);
        const QJsonObject asked = f.node.lastRequest(QStringLiteral("rondasDeJugador"));
        const QByteArray data = eth::fromHex(asked.value("params").toArray().at(0).toObject().value("data").toString());
        const QList<eth::AbiValue> arguments = ScriptedGameNode::contract().function(u"rondasDeJugador").decodeCall(data);
        QCOMPARE(arguments.at(0).toAddress(), kYo);
        QCOMPARE(arguments.at(1).toUInt64(), quint64(4));
        QCOMPARE(arguments.at(2).toUInt64(), quint64(10));
        QCOMPARE(f.node.count("rondasDeJugador"), 1);
        QCOMPARE(f.node.count("eth_getLogs"), 0);
    }

    void aContractThatCannotBeBuiltStopsTheStartUp_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("abi");
        QTest::newRow("ABI not JSON") << QString::fromLatin1(ScriptedGameNode::kGame) << QStringLiteral("[{");
        QTest::newRow("address not hexadecimal") << QStringLiteral("0xzz") << QString();
    }

    void aContractThatCannotBeBuiltStopsTheStartUp()
    {
        QFETCH(QString, address);
        QFETCH(QString, abi);
        Fixture f;
        f.parametros.contractAddress = address;
        if (!abi.isEmpty())
            f.parametros.contractAbi = abi;
        auto state = f.open();
        idle(f.timings.participantPoll * 2);
        QCOMPARE(f.node.requests().size(), 0);
        QCOMPARE(state->participantes(), 0);
        QVERIFY(!state->pollingActivo());
        QVERIFY(!state->mostrarProximaActualizacion());
        QVERIFY(!state->busquedaGanador()->respaldoArmado());
        // Leaving still works.
        f.dialogs.answers = {true};
        test::waitFor(f.navigation.back());
        QTRY_COMPARE(f.navigation.top(), QStringLiteral("NidoScreen"));
    }

    void noticeCard_data()
    {
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("shownAtStart");
        QTest::addColumn<bool>("storedAfter");
        QTest::newRow("first time, box left clear") << std::optional<bool>() << false << true << false;
        QTest::newRow("first time, box ticked") << std::optional<bool>() << true << true << true;
        QTest::newRow("asked not to show it") << std::optional<bool>(true) << true << false << true;
        QTest::newRow("shown again when stored false") << std::optional<bool>(false) << false << true << false;
    }

    void noticeCard()
    {
        QFETCH(std::optional<bool>, stored);
        QFETCH(bool, tick);
        QFETCH(bool, shownAtStart);
        QFETCH(bool, storedAfter);
        Fixture f;
        if (stored)
            f.preferences.setBool(IncubadoraState::kPreferenciaMensaje, *stored);
        auto state = f.open();
        // Shown from the first drawing on, until the preference has been read.
        QVERIFY(state->mostrarMensaje());
        QTRY_COMPARE(state->mostrarMensaje(), shownAtStart);
        QTRY_COMPARE(state->noMostrarMensaje(), stored.value_or(false));
        state->setNoMostrarMensaje(tick);
        QCOMPARE(state->mostrarMensaje(), shownAtStart);   // ticking leaves the card open
        state->entendido();
        QTRY_VERIFY(!state->mostrarMensaje());
        QCOMPARE(f.preferences.boolValue(IncubadoraState::kPreferenciaMensaje), std::optional<bool>(storedAfter));
        // Separate from the basket list's entry of the same name in the key chain.
        QCOMPARE(f.preferences.values().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestIncubadoraMonitor)
#include "tst_incubadora_monitor.moc"
