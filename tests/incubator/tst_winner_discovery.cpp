// Winner discovery as tables against a scripted node: the winner comes from the round's own
// state (estadoRonda, ganadorDeRonda at the finalized block), a live GanadorDeclarado log
// only brings the read forward and proves nothing by itself, a node that refuses logs and
// filters costs nothing and hides nothing, and the draw's payments come from the contract's
// state; a round held up (its draw not asked, not paid, or voidable now) is told, read less
// often, and followed to its end; with the requests each of them costs.

#include "IncubatorFixture.h"
#include "LoggedLines.h"

#include "incubator/IncubadoraFormat.h"
#include "incubator/RoundReader.h"
#include "incubator/RoundStall.h"

#include "eth/Hex.h"
#include "eth/LogSubscription.h"

#include <QElapsedTimer>

using yemaro::IncubadoraState;
using Logs = QList<QJsonObject>;

Q_DECLARE_METATYPE(yemaro::incubator::PagosDelSorteo)

namespace {

constexpr const char *G = ScriptedGameNode::kGanador;
constexpr quint64 kMiRonda = ScriptedGameNode::kRonda;
const QString kFinal = yemaro::RoundReader::kBloqueFinal;
const eth::Uint256 kPrecio = eth::Uint256(10'000'000'000'000'000ull);
constexpr quint64 kAhora = ScriptedGameNode::kBlockTime;

QJsonObject winner(quint64 nido, quint64 canasta, const QString &address, int number, quint64 ronda = kMiRonda)
{
    return ScriptedGameNode::log(G, nido, canasta, address, number, 950, 0, ronda);
}

// A started state whose basket is full: phase 1 runs and the outcome reads are armed.
std::unique_ptr<IncubadoraState> drawing(IncubatorFixture &f)
{
    f.ronda.jugadores = {10};
    f.timings.phaseTick = 50ms;   // 6 s of phases: the reads work meanwhile
    auto state = f.open();
    if (!QTest::qWaitFor([&] { return state->fasesIniciadas(); }))
        qWarning("the basket was not seen full");
    return state;
}

int requestsOf(const ScriptedGameNode &node, const QString &method)
{
    return node.count(method);
}

// A node that refuses log queries and log filters as BNB Smart Chain's public endpoints do.
void refuseLogs(ScriptedGameNode &node)
{
    node.error(QStringLiteral("eth_getLogs"), -32005, QStringLiteral("limit exceeded"));
    node.error(QStringLiteral("eth_newFilter"), -32005, QStringLiteral("limit exceeded"));
}

} // namespace

class TestWinnerDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theOutcomeIsTheRoundsState_data()
    {
        QTest::addColumn<QString>("ganador");     // empty: not drawn
        QTest::addColumn<int>("estado");          // -1: as the draw leaves it
        QTest::addColumn<quint64>("nido");        // of the round the contract holds
        QTest::addColumn<QString>("recorded");    // empty: nothing recorded

        QTest::newRow("drawn and paid") << kOtro << -1 << quint64(1) << kOtro;
        QTest::newRow("the player drawn") << kYo << -1 << quint64(1) << kYo;
        QTest::newRow("drawn, the winner refused the prize") << kOtro << 3 << quint64(1) << kOtro;
        QTest::newRow("not drawn yet") << QString() << 1 << quint64(1) << QString();
        QTest::newRow("a round of another nest") << kOtro << -1 << quint64(2) << QString();
    }

    void theOutcomeIsTheRoundsState()
    {
        QFETCH(QString, ganador);
        QFETCH(int, estado);
        QFETCH(quint64, nido);
        QFETCH(QString, recorded);
        IncubatorFixture f;
        f.ronda.ganador = ganador;
        // The player wins under the player's own number.
        const int numero = ganador.isEmpty() ? 0 : ganador == kYo ? f.parametros.numeroDeJugador : 7;
        f.ronda.numero = numero;
        if (estado >= 0)
            f.ronda.estado = estado;
        auto state = drawing(f);
        f.ronda.nido = nido;   // from here on the contract's answer names this nest
        QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), kFinal) >= 3 || state->ganadorRegistrado());
        QCOMPARE(state->ganadorRegistrado(), !recorded.isEmpty());
        QCOMPARE(state->direccionGanador(), recorded);
        QCOMPARE(state->numeroGanador(), recorded.isEmpty() ? 0 : numero);
        // The winner is read where it is final, and no log was ever asked for.
        if (!recorded.isEmpty())
            QCOMPARE(f.lecturas(QStringLiteral("ganadorDeRonda"), kFinal), 1);
        QCOMPARE(f.lecturas(QStringLiteral("ganadorDeRonda"), QStringLiteral("latest")), 0);
        QCOMPARE(requestsOf(f.node, QStringLiteral("eth_getLogs")), 0);
    }

    // The card shows a winner only when the contract lists that winner among the round's
    // players, and the player only under the player's own number: the node's word that
    // fits neither is not shown, and the round is read again.
    void theWinnerShownIsOneOfTheRoundsPlayers_data()
    {
        QTest::addColumn<QString>("ganador");
        QTest::addColumn<int>("numero");
        QTest::addColumn<QStringList>("plazas");
        QTest::addColumn<QString>("recorded");

        const QStringList todos{kYo, kOtro, kTercero};
        QTest::newRow("another player") << kOtro << 7 << todos << kOtro;
        QTest::newRow("the player under the player's number") << kYo << 427 << todos << kYo;
        QTest::newRow("a winner who is no player") << kOtro << 7 << QStringList{kYo, kTercero} << QString();
        QTest::newRow("the player under another number") << kYo << 9 << todos << QString();
    }

    void theWinnerShownIsOneOfTheRoundsPlayers()
    {
        QFETCH(QString, ganador);
        QFETCH(int, numero);
        QFETCH(QStringList, plazas);
        QFETCH(QString, recorded);
        IncubatorFixture f;
        QCOMPARE(f.parametros.numeroDeJugador, 427);
        f.ronda.ganador = ganador;
        f.ronda.numero = numero;
        f.ronda.plazas = plazas;
        auto state = drawing(f);
        QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), kFinal) >= 4 || state->ganadorRegistrado());
        QCOMPARE(state->direccionGanador(), recorded);
        QCOMPARE(state->numeroGanador(), recorded.isEmpty() ? 0 : numero);
    }

    void readsGoOnUntilTheDrawComes()
    {
        IncubatorFixture f;
        auto state = drawing(f);
        Recorder recorder(state.get());
        QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), kFinal) >= 3);
        QVERIFY(!state->ganadorRegistrado());
        f.ronda.ganador = kTercero;
        f.ronda.numero = 3;
        QTRY_VERIFY(state->ganadorRegistrado());
        QCOMPARE(state->direccionGanador(), kTercero);
        QCOMPARE(state->numeroGanador(), 3);
        // Nothing is polled once the outcome is known: neither the round nor the logs.
        QVERIFY(!state->busquedaGanador()->respaldoArmado());
        QCOMPARE(state->busquedaGanador()->suscripcionesActivas(), 0);
        const auto period = std::max(f.timings.nextBackupSearch, f.timings.logPoll);
        const qsizetype requests = f.settledRequests(period);
        QVERIFY(recorder.waitPhases(period * 5));
        QCOMPARE(f.node.requests().size(), requests);
        // Found during phase 1: the phases still run to their end.
        QVERIFY(state->faseCargando() || state->faseBuscando());
    }

    void aLiveLogOnlyBringsTheReadForward_data()
    {
        QTest::addColumn<QJsonObject>("log");
        QTest::addColumn<bool>("drawn");        // the contract's state has the draw
        QTest::addColumn<bool>("read");         // the log makes the screen read the round
        QTest::addColumn<QString>("recorded");

        QTest::newRow("the round's own log") << winner(1, 3, kOtro, 7) << true << true << kOtro;
        // The contract's winner is shown, whoever the log names.
        QTest::newRow("a log naming someone else than the drawn winner") << winner(1, 3, kTercero, 3) << true << true
                                                                          << kOtro;
        QTest::newRow("a forged log before the draw") << winner(1, 3, kTercero, 3) << false << true << QString();
        QTest::newRow("another basket's log") << winner(1, 4, kOtro, 7) << true << false << QString();
        QTest::newRow("another nest's log") << winner(2, 3, kOtro, 7) << true << false << QString();
        QTest::newRow("the basket's previous round") << winner(1, 3, kOtro, 7, kMiRonda - 1) << true << false
                                                     << QString();
        QJsonObject removed = winner(1, 3, kOtro, 7);
        removed.insert("removed", true);
        QTest::newRow("a log taken back by a reorganisation") << removed << true << false << QString();
    }

    void aLiveLogOnlyBringsTheReadForward()
    {
        QFETCH(QJsonObject, log);
        QFETCH(bool, drawn);
        QFETCH(bool, read);
        QFETCH(QString, recorded);
        IncubatorFixture f;
        // Only a log can make the screen read the round before ten minutes.
        f.timings.firstBackupSearch = std::chrono::minutes(10);
        if (drawn) {
            f.ronda.ganador = kOtro;
            f.ronda.numero = 7;
        }
        auto state = drawing(f);
        QTRY_VERIFY(f.node.count("eth_getFilterChanges") >= 1);
        f.node.live = {log};
        QTRY_VERIFY(f.node.live.isEmpty());
        if (read)
            QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), kFinal) >= 1);
        if (!recorded.isEmpty()) {
            QTRY_COMPARE(state->direccionGanador(), recorded);
        } else {
            // Ten of the log's delays on the subscription's own clock: it polls on, each poll
            // once the one before has been answered. A read the log should not have brought,
            // or one more after the read it brought (which has then ended), comes sooner.
            const int polls = f.node.count(QStringLiteral("eth_getFilterChanges"));
            const int more = int(f.timings.afterLog * 10 / f.timings.logPoll) + 1;
            QTRY_VERIFY(f.node.count(QStringLiteral("eth_getFilterChanges")) >= polls + more
                        || f.lecturas(QStringLiteral("estadoRonda"), kFinal) > (read ? 1 : 0));
        }
        QCOMPARE(f.lecturas(QStringLiteral("estadoRonda"), kFinal) > 0, read);
        QCOMPARE(state->direccionGanador(), recorded);
        QCOMPARE(state->numeroGanador(), recorded.isEmpty() ? 0 : 7);
    }

    void aNodeRefusingLogsReachesTheContractsWinner()
    {
        // The chain's public endpoints: no eth_getLogs, no eth_newFilter. The winner comes
        // all the same, and the refusals are not asked again at every poll.
        IncubatorFixture f;
        refuseLogs(f.node);
        f.timings.logPoll = 10ms;
        auto state = drawing(f);
        QTRY_VERIFY(state->busquedaGanador()->suscripcion() && state->busquedaGanador()->suscripcion()->isDormant());
        QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), kFinal) >= 3);
        f.ronda.ganador = kOtro;
        f.ronda.numero = 7;
        QTRY_VERIFY(state->ganadorRegistrado());
        QCOMPARE(state->direccionGanador(), kOtro);
        QCOMPARE(state->numeroGanador(), 7);
        QVERIFY(requestsOf(f.node, QStringLiteral("eth_newFilter")) <= 1);
        QVERIFY(requestsOf(f.node, QStringLiteral("eth_getLogs")) <= 1);
        QCOMPARE(requestsOf(f.node, QStringLiteral("eth_getFilterChanges")), 0);
    }

    void requestsPerMinuteWhileTheDrawIsAwaited_data()
    {
        QTest::addColumn<bool>("logsRefused");
        QTest::newRow("a node that serves logs") << false;
        QTest::newRow("a public data seed: logs refused") << true;
    }

    void requestsPerMinuteWhileTheDrawIsAwaited()
    {
        // The program's own periods; only the phases run fast, so the screen waits for a
        // draw that does not come. A figure, printed: the requests of a span, per minute.
        QFETCH(bool, logsRefused);
        IncubatorFixture f;
        f.timings = IncubadoraState::Timings{};
        f.timings.phaseTick = 1ms;
        if (logsRefused)
            refuseLogs(f.node);
        f.ronda.jugadores = {10};
        auto state = f.open();
        QTRY_VERIFY_WITH_TIMEOUT(state->temporizadoresFinalizados(), 5000);
        // The subscription settles: its filter installed, or dormant on a node that refuses.
        QTRY_VERIFY_WITH_TIMEOUT(state->busquedaGanador()->suscripcion()
                                     && (logsRefused ? state->busquedaGanador()->suscripcion()->isDormant()
                                                     : !state->busquedaGanador()->suscripcion()->filterId().isEmpty()),
                                 10'000);
        const qsizetype before = f.node.requests().size();
        const auto span = 15s;
        QTest::qWait(int(std::chrono::milliseconds(span).count()));
        const double perMinute = double(f.node.requests().size() - before) * 60.0 / double(span.count());
        qInfo("incubator requests per minute while the draw is awaited (%s): %.0f",
              logsRefused ? "logs refused" : "logs served", perMinute);
        // A bound well above the design's 20 to 30, against a runaway poll.
        QVERIFY2(perMinute <= 40, qPrintable(QString::number(perMinute)));
    }

    // A full round the draw has not reached: its draw not asked (the coordinator refused
    // it), drawn and not paid, or waiting; the screen tells what holds it up once the
    // contract says so, and, where anyone may void it now, that it can be voided.
    void aHeldUpRoundIsTold_data()
    {
        QTest::addColumn<int>("estado");
        QTest::addColumn<quint64>("anulableDesde");
        QTest::addColumn<QString>("title");   // empty: nothing to tell
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("stalled");    // read at the slower pace

        const QString notAsked = QStringLiteral("⏳ Canasta llena: el sorteo aún no se pudo pedir");
        QTest::newRow("its draw not asked") << 4 << kAhora + 3600 << notAsked
                                            << QStringLiteral("\"Pedir el sorteo\" en \"Mis sorteos\"") << true;
        QTest::newRow("its draw not asked, past its deadline")
            << 4 << kAhora - 60 << notAsked << QStringLiteral("\"Anular ronda\" en \"Mis sorteos\"") << true;
        QTest::newRow("drawn, not paid") << 5 << quint64(0) << QStringLiteral("🎲 El sorteo ya salió: falta pagarlo")
                                         << QStringLiteral("\"Liquidar sorteo\" en \"Mis sorteos\"") << true;
        QTest::newRow("waiting past its deadline") << 1 << kAhora << QStringLiteral("⏳ El sorteo no llegó a tiempo")
                                                   << QStringLiteral("\"Anular ronda\" en \"Mis sorteos\"") << false;
        QTest::newRow("waiting in time") << 1 << kAhora + 1 << QString() << QString() << false;
    }

    void aHeldUpRoundIsTold()
    {
        QFETCH(int, estado);
        QFETCH(quint64, anulableDesde);
        QFETCH(QString, title);
        QFETCH(QString, says);
        QFETCH(bool, stalled);
        IncubatorFixture f;
        f.ronda.estado = estado;
        f.ronda.anulableDesde = anulableDesde;
        auto state = drawing(f);
        QTRY_VERIFY(f.lecturas(QStringLiteral("estadoRonda"), kFinal) >= 1);
        // The deadline is the contract's word against the head block's time.
        QTRY_VERIFY(f.lecturas(QStringLiteral("anulacionDeRonda"), QStringLiteral("latest")) >= (estado == 5 ? 0 : 1));
        if (title.isEmpty()) {
            // The deadline's check that asked the head block has had its answer.
            QTRY_VERIFY(f.node.count(QStringLiteral("eth_getBlockByNumber")) >= 1);
            QTRY_VERIFY(!state->detencion()->comprobando());
            QVERIFY(!state->mensajePagoVisible());
        } else {
            QTRY_COMPARE(state->mensajePagoTitulo(), title);
            QVERIFY2(state->mensajePagoTexto().contains(says), qPrintable(state->mensajePagoTexto()));
            QVERIFY(state->mensajePagoVisible());
            QVERIFY(!state->mensajePagoReembolso());
        }
        // Neither drawn nor void: the screen waits on, asking less often for a round that
        // waits for someone to push it on.
        const int before = f.lecturas(QStringLiteral("estadoRonda"), kFinal);
        QTest::qWait(int(f.timings.stalledRoundRead.count() * 3));
        const int reads = f.lecturas(QStringLiteral("estadoRonda"), kFinal) - before;
        QVERIFY2(stalled ? reads <= 4 : reads >= 8, qPrintable(QString::number(reads)));
        QVERIFY(!state->ganadorRegistrado());
        QVERIFY(!state->limpiando());
        QTRY_VERIFY(state->busquedaGanador()->respaldoArmado());
        // A voidable round's deadline is asked at most once per period, never at each read.
        QVERIFY(f.lecturas(QStringLiteral("anulacionDeRonda"), QStringLiteral("latest"))
                <= 2 + int(f.timings.stalledRoundRead * 3 / f.timings.voidableCheck) + 2);
        QCOMPARE(f.node.count(QStringLiteral("precioNido")), 0);

        // Someone pushes it on and it is drawn: the winner is shown and the notice goes.
        f.ronda.estado.reset();
        f.ronda.ganador = kOtro;
        f.ronda.numero = 7;
        QTRY_VERIFY_WITH_TIMEOUT(state->ganadorRegistrado(), 5000);
        QCOMPARE(state->direccionGanador(), kOtro);
        QTRY_VERIFY(!state->mensajePagoVisible());
    }

    // While the basket fills: an open round anyone may void now, because its nest's price
    // changed or because its deadline passed, is told as such, from the head block's time
    // and the nest's price (asked only once the round can be voided).
    void anOpenRoundVoidableNowIsTold_data()
    {
        QTest::addColumn<quint64>("anulableDesde");
        QTest::addColumn<bool>("priceChanged");
        QTest::addColumn<QString>("title");
        QTest::newRow("its nest's price changed") << kAhora - 3600 << true << QStringLiteral("⚠️ El precio del nido cambió");
        QTest::newRow("not full within its deadline") << kAhora - 60 << false
                                                      << QStringLiteral("⏳ La canasta no se llenó a tiempo");
        QTest::newRow("in time") << kAhora + 60 << false << QString();
    }

    void anOpenRoundVoidableNowIsTold()
    {
        QFETCH(quint64, anulableDesde);
        QFETCH(bool, priceChanged);
        QFETCH(QString, title);
        IncubatorFixture f;
        f.ronda.jugadores = {4};
        f.ronda.anulableDesde = anulableDesde;
        if (priceChanged)
            f.node.price = kPrecio * 2;
        auto state = f.open();
        QTRY_VERIFY(state->pollingTimerActivo());
        QTRY_VERIFY(f.node.count(QStringLiteral("eth_getBlockByNumber")) >= 1);
        if (title.isEmpty()) {
            // The deadline's check that asked the head block has had its answer.
            QTRY_VERIFY(!state->detencion()->comprobando());
            QVERIFY(!state->mensajePagoVisible());
            QCOMPARE(f.node.count(QStringLiteral("precioNido")), 0);
        } else {
            QTRY_COMPARE(state->mensajePagoTitulo(), title);
            QVERIFY2(state->mensajePagoTexto().contains(QStringLiteral("La ronda ya se puede anular")),
                     qPrintable(state->mensajePagoTexto()));
            QVERIFY(f.node.count(QStringLiteral("precioNido")) >= 1);
        }
        // Still a round that fills: its count goes on.
        QCOMPARE(state->participantes(), 4);
        QVERIFY(state->pollingActivo());
        QVERIFY(!state->rondaAnulada());
    }

    void payments_data()
    {
        QTest::addColumn<QString>("ganador");
        QTest::addColumn<int>("estado");
        QTest::addColumn<bool>("conCodigo");
        QTest::addColumn<yemaro::incubator::PagosDelSorteo>("expected");
        QTest::addColumn<QString>("title");

        using P = yemaro::incubator::PagosDelSorteo;
        QTest::newRow("paid: no news") << kOtro << 2 << false << P{} << QString();
        QTest::newRow("the player won and was paid") << kYo << 2 << false << P{false, true, false, std::nullopt}
                                                     << QString();
        // The round's price came back to the player's address, which cannot refuse it.
        QTest::newRow("the winner refused: the player refunded the round's price")
            << kOtro << 3 << false << P{true, false, false, kPrecio} << QStringLiteral("💸 Recibiste un reembolso");
        // An address with code may have refused its refund too: the state cannot tell.
        QTest::newRow("the winner refused, the player's address has code")
            << kOtro << 3 << true << P{true, false, false, std::nullopt}
            << QStringLiteral("ℹ️ Pago al ganador no entregado");
        QTest::newRow("the player won and refused the prize")
            << kYo << 3 << true << P{true, true, true, std::nullopt} << QStringLiteral("⚠️ No se pudo entregar tu premio");
    }

    void payments()
    {
        QFETCH(QString, ganador);
        QFETCH(int, estado);
        QFETCH(bool, conCodigo);
        QFETCH(yemaro::incubator::PagosDelSorteo, expected);
        QFETCH(QString, title);
        IncubatorFixture f;
        f.ronda.ganador = ganador;
        // The player wins under the player's own number.
        const int numero = ganador == kYo ? f.parametros.numeroDeJugador : 7;
        f.ronda.numero = numero;
        f.ronda.estado = estado;
        f.ronda.motivo = estado == 3 ? 1 : 0;
        f.ronda.conCodigo = conCodigo;
        f.ronda.precio = kPrecio;
        refuseLogs(f.node);
        auto state = drawing(f);
        Recorder recorder(state.get());
        QTRY_VERIFY(state->ganadorRegistrado());
        QTRY_VERIFY(state->busquedaGanador()->pagosConsultados());
        QTRY_COMPARE(state->pagos(), expected);
        QCOMPARE(state->mensajePagoVisible(), !title.isEmpty());
        QCOMPARE(state->mensajePagoTitulo(), title);
        QCOMPARE(state->mensajePagoReembolso(), expected.miReembolso.has_value());
        if (expected.miReembolso)
            QVERIFY(state->mensajePagoTexto().contains(QStringLiteral("El contrato te reembolsó 0.01 BNB")));
        QCOMPARE(state->segundosSalida(), expected.hayNovedades() ? 30 : 10);

        // Handing the winner over again reads no payments a second time.
        const int codeRequests = requestsOf(f.node, QStringLiteral("eth_getCode"));
        state->_registrarGanador(ganador, numero, std::nullopt);
        QVERIFY(recorder.waitPhases(f.timings.retryPause * 3));
        QCOMPARE(requestsOf(f.node, QStringLiteral("eth_getCode")), codeRequests);
        QVERIFY(codeRequests <= 1);
    }

    void paymentReadRetriesOnce_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("applied");
        QTest::newRow("fails once") << 1 << true;
        QTest::newRow("fails twice") << 2 << false;
    }

    void paymentReadRetriesOnce()
    {
        QFETCH(int, failures);
        QFETCH(bool, applied);
        IncubatorFixture f;
        f.ronda.ganador = kOtro;
        f.ronda.numero = 7;
        f.ronda.estado = 3;
        f.ronda.motivo = 1;
        f.ronda.codigoFallos = failures;
        auto state = drawing(f);
        Recorder recorder(state.get());
        QTRY_VERIFY(state->busquedaGanador()->pagosConsultados());
        QTRY_COMPARE(requestsOf(f.node, QStringLiteral("eth_getCode")), 2);
        if (applied)
            QTRY_VERIFY(state->mensajePagoVisible());
        // Twice the pause a third attempt would come after, on the screen's clock.
        QVERIFY(recorder.waitPhases(f.timings.retryPause * 4));
        QCOMPARE(requestsOf(f.node, QStringLiteral("eth_getCode")), 2);
        QCOMPARE(state->mensajePagoVisible(), applied);
        // Abandoned: nothing changes and the countdown keeps its 10 seconds.
        QCOMPARE(state->segundosSalida(), applied ? 30 : 10);
    }

    void paymentReadOfAClosedScreen()
    {
        // The screen closes while the payment read waits for its retry: the second attempt
        // fails on the closed client and nothing is touched.
        IncubatorFixture f;
        const LoggedLines log("yemaro.incubadora");
        f.timings.retryPause = 100ms;
        f.ronda.ganador = kOtro;
        f.ronda.numero = 7;
        f.ronda.estado = 3;
        f.ronda.motivo = 1;
        f.ronda.codigoFallos = 1;
        auto state = drawing(f);
        QTRY_COMPARE(requestsOf(f.node, QStringLiteral("eth_getCode")), 1);
        state.reset();
        // The payment read gives up once its second attempt has found the client closed.
        QTRY_VERIFY(log.contains(QStringLiteral("draw payments:")));
        QCOMPARE(requestsOf(f.node, QStringLiteral("eth_getCode")), 1);
    }
};

QTEST_GUILESS_MAIN(TestWinnerDiscovery)
#include "tst_winner_discovery.moc"
