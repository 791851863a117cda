// How the contract's state becomes the rows and totals of "Mis sorteos": the state each round
// shows (a result only once the finalized block holds it), the amounts derived from the
// round's price, which answers are not believed, the player's words for each state, the
// explorer link and the incubator's parameters of an entry.

#include "history/HistoryRecords.h"

#include "eth/Amount.h"

#include <QTest>

using namespace yemaro::history;

// Feeds rounds built in memory through the history rules and compares the results with fixed
// values, with no node, cache or window involved. Small helpers build an entry, a contract state
// that matches it and the round joining both; filaDe turns that round into a row, from which the
// state text, detail line and totals are taken. Where there are many cases, a _data slot lists
// them and Qt Test runs the slot of the same name once per row. The slots share only constants, so
// their order doesn't matter. Registering the types as metatypes is what lets them be table
// columns.
Q_DECLARE_METATYPE(Estado)
Q_DECLARE_METATYPE(RondaDelJugador)
Q_DECLARE_METATYPE(EstadoRonda)

namespace {

// Kept in lower case because parametrosIncubadora is expected to give this exact text back from an
// upper-case copy.
const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ULL);   // 0.01 BNB

// The one entry behind every round here. Nest 1 and basket 3 must agree with estado(), and 427 is
// the number a state must carry when it names kYo the winner.
Entrada entrada()
{
    Entrada e;
    e.ronda = 7;
    e.nido = 1;
    e.canasta = 3;
    e.numero = 427;
    e.bloque = 100;
    return e;
}

// Without a winner the round counts as not drawn, so a voided state built with one means a draw
// whose payment failed, and one built without means a round that never got a result.
EstadoRonda estado(EstadoContrato contrato, int jugadores, const QString &ganador = {}, quint64 numeroGanador = 0)
{
    EstadoRonda e;
    e.nido = 1;
    e.canasta = 3;
    e.jugadores = jugadores;
    e.estado = contrato;
    e.sorteada = !ganador.isEmpty();
    e.precio = kDecimo;
    // A request block exists only for a full round: 4 players give 0, 10 give 120.
    e.bloqueSolicitud = jugadores == plazas ? 120 : 0;
    e.ganador = ganador;
    e.numeroGanador = numeroGanador;
    return e;
}

// An empty optional stands for a round whose state hasn't been read; final says whether the
// finalized block already holds the state.
RondaDelJugador ronda(std::optional<EstadoRonda> e, bool final)
{
    RondaDelJugador r;
    r.entrada = entrada();
    r.estado = e;
    r.final = final;
    return r;
}

} // namespace

class TestHistoryRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachRoundShowsItsState_data()
    {
        QTest::addColumn<RondaDelJugador>("ronda");
        QTest::addColumn<Estado>("esperado");
        QTest::addColumn<QString>("monto");
        // The plain literals in the rows below still fit this QString column, since Qt Test
        // converts them when streamed.
        QTest::addColumn<QString>("texto");
        using C = EstadoContrato;
        const QString anulado = QStringLiteral("🚫 Sorteo anulado: tu Hash quedó libre para entrar en otra canasta o reembolsarlo");
        // With no state there is no player count to show, so the text lacks the "(4/10)" of the
        // next row, and the stake is expected to be 0.
        QTest::newRow("the contract not asked yet") << ronda(std::nullopt, false) << Estado::Esperando << "0"
                                                    << "⏳ Esperando jugadores";
        QTest::newRow("waiting") << ronda(estado(C::Abierta, 4), false) << Estado::Esperando << "0"
                                 << "⏳ Esperando jugadores (4/10)";
        QTest::newRow("full, the draw not in yet") << ronda(estado(C::EsperandoSorteo, 10), false) << Estado::Sorteando
                                                   << "0" << "🎲 Sorteando...";
        // Read at a block the chain may still take back: no result yet.
        QTest::newRow("paid, not final") << ronda(estado(C::Pagada, 10, kYo, 427), false) << Estado::Sorteando << "0"
                                         << "🎲 Sorteando...";
        // Ten places at 0.01 make 0.1 BNB; 90 % of that is 0.09 BNB, or 90000000000000000 in the
        // smallest unit. The same state without finality, one row up, must reveal neither winner
        // nor amount.
        QTest::newRow("won: 90 % of ten places") << ronda(estado(C::Pagada, 10, kYo, 427), true) << Estado::Ganado
                                                 << "90000000000000000" << "🏆 ¡Ganaste 0.09 BNB!";
        QTest::newRow("not won") << ronda(estado(C::Pagada, 10, kOtro, 55), true) << Estado::NoGanado << "0"
                                 << "No ganaste: ganó 0x3c44...93bc con el número 55";
        // Voided yet drawn: the winner couldn't be paid, so a player who didn't win gets the
        // single stake of 0.01 back, not a share of the prize.
        QTest::newRow("the winner refused: the stake back") << ronda(estado(C::Anulada, 10, kOtro, 55), true)
                                                            << Estado::Reembolsado << "10000000000000000"
                                                            << "💸 Reembolso de 0.01 BNB";
        // Same voided draw seen by the winner: the amount is again one stake, but it waits in the
        // contract to be withdrawn, hence a separate state.
        QTest::newRow("the player refused as winner: credited") << ronda(estado(C::Anulada, 10, kYo, 427), true)
                                                                << Estado::Acreditado << "10000000000000000"
                                                                << "⚠️ Pago fallido: 0.01 BNB acreditados para retirar";
        // No winner means no draw, so the amount is 0: the hash itself becomes usable again
        // instead of money coming back.
        QTest::newRow("voided: not filled in time") << ronda(estado(C::Anulada, 4), true) << Estado::Anulado << "0"
                                                    << anulado;
        QTest::newRow("voided: the draw never came") << ronda(estado(C::Anulada, 10), true) << Estado::Anulado << "0"
                                                     << anulado;
        // A void that isn't final is treated like any other early result: with 4 players the row
        // goes on waiting.
        QTest::newRow("voided, not final yet") << ronda(estado(C::Anulada, 4), false) << Estado::Esperando << "0"
                                               << "⏳ Esperando jugadores (4/10)";
    }
    void eachRoundShowsItsState()
    {
        QFETCH(RondaDelJugador, ronda);
        QFETCH(Estado, esperado);
        QFETCH(QString, monto);
        QFETCH(QString, texto);
        // The player's address goes in with upper-case digits while the states hold lower case, so
        // the winner must be recognised whatever the case. Only the prefix needs restoring, as hex
        // digits contain no X.
        const Fila fila = filaDe(ronda, kYo.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
        QCOMPARE(fila.estado, esperado);
        QCOMPARE(eth::toDecimal(fila.monto), monto);
        QCOMPARE(textoEstado(fila), texto);
        QCOMPARE(enCurso(fila.estado), esperado == Estado::Esperando || esperado == Estado::Sorteando);
        // A row is final exactly when its state is no longer in progress.
        QCOMPARE(fila.final, !enCurso(esperado));
        // The stake is the round's price whenever the contract answered.
        QCOMPARE(fila.apuesta, ronda.estado ? kDecimo : eth::Uint256(0));
    }

    void anAnswerThatDoesNotHoldTogetherIsNotBelieved_data()
    {
        QTest::addColumn<EstadoRonda>("estado");
        QTest::addColumn<bool>("creible");
        using C = EstadoContrato;
        QTest::newRow("open") << estado(C::Abierta, 3) << true;
        QTest::newRow("drawn") << estado(C::Pagada, 10, kOtro, 55) << true;
        // Each bad case starts from a believable state and breaks one thing, so a rejection can
        // only come from that field.
        EstadoRonda e = estado(C::Abierta, 3);
        e.nido = 0;
        QTest::newRow("no such round") << e << false;
        e = estado(C::Abierta, 11);
        QTest::newRow("eleven players") << e << false;
        e = estado(C::Pagada, 10, kOtro, 55);
        e.sorteada = false;
        QTest::newRow("paid, not drawn") << e << false;
        e = estado(C::Pagada, 10, kOtro, 55);
        e.ganador.clear();
        QTest::newRow("drawn, no winner") << e << false;
        // The entry holds number 427, so a state naming this player winner with 55 contradicts it;
        // the same 55 is fine for another address.
        QTest::newRow("the player named winner with another number") << estado(C::Pagada, 10, kYo, 55) << false;
        e = estado(C::Abierta, 3);
        e.precio = 0;
        QTest::newRow("no price") << e << false;
    }
    void anAnswerThatDoesNotHoldTogetherIsNotBelieved()
    {
        QFETCH(EstadoRonda, estado);
        QFETCH(bool, creible);
        QCOMPARE(estadoCreible(estado, entrada(), kYo), creible);
    }

    void theTotals()
    {
        using C = EstadoContrato;
        // One row each for won, lost, refunded and still open.
        const QList<Fila> filas{filaDe(ronda(estado(C::Pagada, 10, kYo, 427), true), kYo),
                                filaDe(ronda(estado(C::Pagada, 10, kOtro, 55), true), kYo),
                                filaDe(ronda(estado(C::Anulada, 10, kOtro, 55), true), kYo),
                                filaDe(ronda(estado(C::Abierta, 2), false), kYo)};
        // The paid total comes from the hashes, not the rows: four at 0.01 plus one at 0.02 give
        // 0.06, and the refunded one still counts as paid. Refunds join both sources: 0.01 from
        // the voided row and 0.02 from the last hash.
        const QList<HashPagado> hashes{{0, QStringLiteral("0x01"), 1, kDecimo, EstadoHash::Usado},
                                       {1, QStringLiteral("0x02"), 1, kDecimo, EstadoHash::Usado},
                                       {2, QStringLiteral("0x03"), 1, kDecimo, EstadoHash::Usado},
                                       {3, QStringLiteral("0x04"), 1, kDecimo, EstadoHash::Usado},
                                       {4, QStringLiteral("0x05"), 2, 2 * kDecimo, EstadoHash::Reembolsado}};
        const Totales t = totalesDe(filas, hashes);
        QCOMPARE(eth::toDecimal(t.pagado), QStringLiteral("60000000000000000"));
        QCOMPARE(eth::toDecimal(t.ganado), QStringLiteral("90000000000000000"));
        // The refused draw's stake and the refunded hash.
        QCOMPARE(eth::toDecimal(t.reembolsado), QStringLiteral("30000000000000000"));
    }

    void theRowsSecondLine()
    {
        Fila fila = filaDe(ronda(estado(EstadoContrato::Pagada, 10, kOtro, 55), true), kYo);
        // Seconds since the epoch, far enough from New Year that the year reads 2025 in any time
        // zone; only the year is checked, which leaves the date format free.
        fila.entrada.tiempo = 1'765'000'000;
        const QString detalle = detalleDe(fila);
        QVERIFY2(detalle.startsWith(QStringLiteral("Ronda 7 · Tu número: 427 · Entrada: 0.01 BNB · ")), qPrintable(detalle));
        QVERIFY2(detalle.contains(QStringLiteral("2025")), qPrintable(detalle));
    }

    void aRunningDrawReopensAsTheBasketEntryOpensIt()
    {
        QCOMPARE(lineaEnCurso(entrada()), QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 3"));
        // Both addresses go in with upper-case digits and must come out in lower case; the
        // endpoint and the ABI pass through unchanged.
        const QVariantMap p = parametrosIncubadora(entrada(), QStringLiteral("http://127.0.0.1:1"),
                                                   QStringLiteral("0xABCDEF0000000000000000000000000000000001"),
                                                   QStringLiteral("[]"), kYo.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
        QCOMPARE(p.value("nido").toInt(), 1);
        QCOMPARE(p.value("canasta").toInt(), 3);
        QCOMPARE(p.value("numeroDeJugador").toLongLong(), 427);
        QCOMPARE(p.value("bloqueEntrada").toLongLong(), 100);
        QCOMPARE(p.value("ronda").toLongLong(), 7);
        QCOMPARE(p.value("publicAddress").toString(), kYo);
        QCOMPARE(p.value("contractAddress").toString(), QStringLiteral("0xabcdef0000000000000000000000000000000001"));
        QCOMPARE(p.value("rpcUrl").toString(), QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(p.value("contractAbi").toString(), QStringLiteral("[]"));
    }

    void theExplorerLinkOnlyWhereTheChainHasOne_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("tx");
        QTest::addColumn<quint64>("bloque");
        QTest::addColumn<QString>("enlace");
        // The entry's own transaction wins over the block when both are known. The cast matters: a
        // plain int wouldn't match the quint64 column and Qt Test would abort.
        QTest::newRow("the entry's transaction") << "https://bscscan.com/tx/" << "0xabc" << quint64(120)
                                                 << "https://bscscan.com/tx/0xabc";
        // The base ends in "/tx/", so a block link has to swap that part for "/block/" rather than
        // append to it.
        QTest::newRow("the block the round filled in") << "https://bscscan.com/tx/" << "" << quint64(120)
                                                       << "https://bscscan.com/block/120";
        QTest::newRow("not full: nothing to link") << "https://bscscan.com/tx/" << "" << quint64(0) << "";
        // An empty base suppresses the link even though a transaction and a block are both known.
        QTest::newRow("devnet: none") << "" << "0xabc" << quint64(120) << "";
    }
    void theExplorerLinkOnlyWhereTheChainHasOne()
    {
        QFETCH(QString, base);
        QFETCH(QString, tx);
        QFETCH(quint64, bloque);
        QFETCH(QString, enlace);
        // Built by hand instead of through filaDe, since the link depends only on the two fields
        // set here and the base.
        Fila fila;
        fila.entrada.tx = tx;
        fila.bloqueSorteo = bloque;
        QCOMPARE(enlaceDe(fila, base), enlace);
    }
};

// A core application without a GUI is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestHistoryRules)
#include "tst_history_rules.moc"
