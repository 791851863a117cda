// How the contract's state becomes the rows and totals of "Mis sorteos": the state each round
// shows (a result only once the finalized block holds it), the calls a held-up round offers,
// the amounts derived from the round's price, which answers are not believed, the player's
// words for each state, the explorer link and the incubator's parameters of an entry.

#include "records/HistoryRecords.h"

#include "eth/AbiValue.h"
#include "eth/Amount.h"

#include <QTest>

using namespace yemaro::history;

// Registers the project's own types with Qt's meta-type system, which QTest::addColumn and QFETCH
// need to carry them through a QVariant. These lines have to stay at global scope, outside any
// namespace, and a new column type needs one as well.
Q_DECLARE_METATYPE(Estado)
Q_DECLARE_METATYPE(RondaDelJugador)
Q_DECLARE_METATYPE(EstadoRonda)
Q_DECLARE_METATYPE(eth::Uint256)

namespace {

// Kept in lower case because the tests compare it with normalised output, while they also hand the
// same address in with upper-case digits.
const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
// The BNB amounts below derive from this price: ten places make 10^17 units, and 90 % of that is
// 90000000000000000, shown as 0.09 BNB.
const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ULL);   // 0.01 BNB

// The one entry behind every row. Its nest and basket agree with what estado() fills in, and a
// state naming the player as winner has to carry number 427, or estadoCreible refuses it.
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

// Builds a state that is consistent by default, so a test only spells out what it is about.
// Reason, voiding time and price change stay at the type's defaults until con(), anulable() or the
// test sets them.
EstadoRonda estado(EstadoContrato contrato, int jugadores, const QString &ganador = {}, quint64 numeroGanador = 0)
{
    EstadoRonda e;
    e.nido = 1;
    e.canasta = 3;
    e.jugadores = jugadores;
    e.estado = contrato;
    // Derived from the winner: naming one makes the round drawn, leaving it out makes it undrawn.
    // Tests that need the two to disagree change a field afterwards.
    e.sorteada = !ganador.isEmpty();
    e.precio = kDecimo;
    // Only a full round has a request block: ten players give 120, four give 0.
    e.bloqueSolicitud = jugadores == plazas ? 120 : 0;
    e.ganador = ganador;
    e.numeroGanador = numeroGanador;
    return e;
}

// Takes the state by value, as anulable() does, so one state can serve several rows without a
// change leaking from one to the next.
EstadoRonda con(EstadoRonda e, MotivoAnulacion motivo)
{
    e.motivo = motivo;
    return e;
}

// Read when anularRonda would take it.
EstadoRonda anulable(EstadoRonda e)
{
    e.anulableDesde = 1'700'000'000;
    e.anulable = true;
    return e;
}

// Finality is a separate argument because the same contract state reads differently with it: a
// paid round shows as still drawing with false and as won or not won with true. An empty optional
// stands for a round the contract has not answered for.
RondaDelJugador ronda(std::optional<EstadoRonda> e, bool final)
{
    RondaDelJugador r;
    r.entrada = entrada();
    r.estado = e;
    r.final = final;
    return r;
}

} // namespace

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
// row. The checks call the history functions directly on values built by the helpers above, so the
// slots depend on no order and share no mutable state.
class TestHistoryRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs one contract state and finality flag with all that must come out of it: shown
    // state, amount, words and offered calls. The values have to be streamed in the order of the
    // columns.
    void eachRoundShowsItsState_data()
    {
        // Column names and types must match the QFETCH lines of the test slot exactly, or the run
        // aborts there.
        QTest::addColumn<RondaDelJugador>("ronda");
        QTest::addColumn<Estado>("esperado");
        // The amount in the smallest unit, as decimal text, so that a failure prints a readable
        // number.
        QTest::addColumn<QString>("monto");
        QTest::addColumn<QString>("texto");
        // The contract's functions the row offers, in order.
        QTest::addColumn<QStringList>("acciones");
        using C = EstadoContrato;
        using M = MotivoAnulacion;
        // The general wording, shared by the rows whose reason has no text of its own. A changed
        // price and a draw that could not be asked have their own sentences further down.
        const QString anulado = QStringLiteral("🚫 Sorteo anulado: tu Hash quedó libre para entrar en otra canasta o reembolsarlo");
        const QStringList ninguna;
        const QStringList anular{QStringLiteral("anularRonda")};
        // With no answer there is no player count to show, so the text lacks the (4/10) part, and
        // the stake is expected to be 0.
        QTest::newRow("the contract not asked yet") << ronda(std::nullopt, false) << Estado::Esperando << "0"
                                                    << "⏳ Esperando jugadores" << ninguna;
        QTest::newRow("waiting") << ronda(estado(C::Abierta, 4), false) << Estado::Esperando << "0"
                                 << "⏳ Esperando jugadores (4/10)" << ninguna;
        QTest::newRow("full, the draw not in yet") << ronda(estado(C::EsperandoSorteo, 10), false) << Estado::Sorteando
                                                   << "0" << "🎲 Sorteando..." << ninguna;
        // Read at a block the chain may still take back: no result yet.
        QTest::newRow("paid, not final") << ronda(estado(C::Pagada, 10, kYo, 427), false) << Estado::Sorteando << "0"
                                         << "🎲 Sorteando..." << ninguna;
        // 10 places × 10000000000000000 × 90 / 100 = 90000000000000000.
        QTest::newRow("won: 90 % of ten places") << ronda(estado(C::Pagada, 10, kYo, 427), true) << Estado::Ganado
                                                 << "90000000000000000" << "🏆 ¡Ganaste 0.09 BNB!" << ninguna;
        QTest::newRow("not won") << ronda(estado(C::Pagada, 10, kOtro, 55), true) << Estado::NoGanado << "0"
                                 << "No ganaste: ganó 0x3c44...93bc con el número 55" << ninguna;
        // A voided round that still names a winner is a draw whose payment was refused. Everyone
        // else gets one place's price back, whereas a voided round without a winner shows no
        // amount and frees the Hash.
        QTest::newRow("the winner refused: the stake back") << ronda(estado(C::Anulada, 10, kOtro, 55), true)
                                                            << Estado::Reembolsado << "10000000000000000"
                                                            << "💸 Reembolso de 0.01 BNB" << ninguna;
        // Same contract state as the row before, but the winner is the player: what is credited is
        // the stake of 0.01 BNB, not the 0.09 BNB prize.
        QTest::newRow("the player refused as winner: credited") << ronda(estado(C::Anulada, 10, kYo, 427), true)
                                                                << Estado::Acreditado << "10000000000000000"
                                                                << "⚠️ Pago fallido: 0.01 BNB acreditados para retirar"
                                                                << ninguna;
        QTest::newRow("voided: not filled in time") << ronda(con(estado(C::Anulada, 4), M::SinCompletarATiempo), true)
                                                    << Estado::Anulado << "0" << anulado << ninguna;
        QTest::newRow("voided: the draw never came") << ronda(con(estado(C::Anulada, 10), M::SorteoNoLlego), true)
                                                     << Estado::Anulado << "0" << anulado << ninguna;
        // The reason is left at its default, so this pins the fallback to the general wording.
        QTest::newRow("voided: read before its reason was kept") << ronda(estado(C::Anulada, 10), true)
                                                                 << Estado::Anulado << "0" << anulado << ninguna;
        QTest::newRow("voided: the nest's price changed")
            << ronda(con(estado(C::Anulada, 4), M::PrecioCambiado), true) << Estado::Anulado << "0"
            << "🚫 Sorteo anulado: el precio del nido cambió. Tu Hash quedó libre para entrar en otra canasta o reembolsarlo"
            << ninguna;
        QTest::newRow("voided: its draw could not be asked")
            << ronda(con(estado(C::Anulada, 10), M::SorteoNoSolicitado), true) << Estado::Anulado << "0"
            << "🚫 Sorteo anulado: el sorteo no se pudo pedir a tiempo. Tu Hash quedó libre para entrar en otra canasta o "
               "reembolsarlo"
            << ninguna;
        // Until the voiding is final the row falls back to what the player count says: four of ten
        // reads as waiting, just as a full paid round that is not final reads as drawing.
        QTest::newRow("voided, not final yet") << ronda(estado(C::Anulada, 4), false) << Estado::Esperando << "0"
                                               << "⏳ Esperando jugadores (4/10)" << ninguna;
        // Held up until someone calls the contract for it; never final, however it was read.
        QTest::newRow("full, its draw not asked") << ronda(estado(C::SinSolicitar, 10), true) << Estado::SinSolicitar
                                                  << "0" << "⏳ Canasta llena: el sorteo aún no se pudo pedir"
                                                  << QStringList{QStringLiteral("solicitarSorteo")};
        // Both calls are offered, the draw request first; the comparison is order-sensitive, so
        // swapping them fails the row.
        QTest::newRow("full, its draw not asked, past its deadline")
            << ronda(anulable(estado(C::SinSolicitar, 10)), false) << Estado::SinSolicitar << "0"
            << "⏳ Canasta llena: el sorteo no se pudo pedir a tiempo y la ronda ya se puede anular"
            << QStringList{QStringLiteral("solicitarSorteo"), QStringLiteral("anularRonda")};
        // Kept in a variable for two rows that differ only in the deadline, which must change
        // neither the text nor the call.
        EstadoRonda porLiquidar = estado(C::PorLiquidar, 10);
        QTest::newRow("drawn, not paid") << ronda(porLiquidar, true) << Estado::PorLiquidar << "0"
                                         << "🎲 El sorteo ya salió: falta pagarlo"
                                         << QStringList{QStringLiteral("liquidarSorteo")};
        // A recorded draw is never void, whatever a stale deadline said.
        QTest::newRow("drawn, not paid, a stale deadline") << ronda(anulable(porLiquidar), false) << Estado::PorLiquidar
                                                           << "0" << "🎲 El sorteo ya salió: falta pagarlo"
                                                           << QStringList{QStringLiteral("liquidarSorteo")};
        // Both voidable and repriced: the text about the price has to win over the one about the
        // deadline, which the next row gets from the same state without the price flag.
        EstadoRonda otroPrecio = anulable(estado(C::Abierta, 4));
        otroPrecio.precioCambiado = true;
        QTest::newRow("open at a price its nest no longer sells") << ronda(otroPrecio, false) << Estado::Esperando << "0"
                                                                  << "⚠️ El precio del nido cambió: la ronda ya se puede anular"
                                                                  << anular;
        QTest::newRow("open past its deadline") << ronda(anulable(estado(C::Abierta, 4)), false) << Estado::Esperando
                                                << "0" << "⏳ La canasta no se llenó a tiempo: la ronda ya se puede anular"
                                                << anular;
        // Being voidable changes the words and adds the call, but the state stays Sorteando.
        QTest::newRow("waiting past its deadline") << ronda(anulable(estado(C::EsperandoSorteo, 10)), false)
                                                   << Estado::Sorteando << "0"
                                                   << "⏳ El sorteo no llegó a tiempo: la ronda ya se puede anular"
                                                   << anular;
        // Ended for good: nothing left to call.
        QTest::newRow("paid, a stale deadline") << ronda(anulable(estado(C::Pagada, 10, kOtro, 55)), true)
                                                << Estado::NoGanado << "0"
                                                << "No ganaste: ganó 0x3c44...93bc con el número 55" << ninguna;
    }
    void eachRoundShowsItsState()
    {
        QFETCH(RondaDelJugador, ronda);
        QFETCH(Estado, esperado);
        QFETCH(QString, monto);
        QFETCH(QString, texto);
        QFETCH(QStringList, acciones);
        // The player's address arrives with upper-case digits while the states hold it in lower
        // case. An exact comparison would turn the won and credited rows into someone else's win.
        // toUpper() also changes the prefix, hence the replacement back to 0x.
        const Fila fila = filaDe(ronda, kYo.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
        QCOMPARE(fila.estado, esperado);
        QCOMPARE(eth::toDecimal(fila.monto), monto);
        QCOMPARE(textoEstado(fila), texto);
        // Worked out from the expected state rather than the row's own, so enCurso is checked
        // against an independent list.
        const bool sigue = esperado == Estado::Esperando || esperado == Estado::Sorteando
                           || esperado == Estado::SinSolicitar || esperado == Estado::PorLiquidar;
        QCOMPARE(enCurso(fila.estado), sigue);
        // The row's finality follows from its state, not from the flag passed in: a full round
        // whose draw was not asked is built with true and must still come out as not final.
        QCOMPARE(fila.final, !enCurso(esperado));
        QStringList ofrecidas;
        for (const yemaro::chains::RoundCall accion : accionesDe(fila))
            ofrecidas << yemaro::chains::RoundPush::funcion(accion);
        // Compares contract function names, so a call mapped to the wrong function fails here too.
        QCOMPARE(ofrecidas, acciones);
        // What the start-up line adds: only for a round held up.
        const bool detenida = !acciones.isEmpty();
        // A round counts as held up exactly when it offers a call; its notice is then the same
        // text as the row's, and otherwise empty.
        QCOMPARE(detencionDe(fila), detenida ? texto : QString());
        QCOMPARE(lineaEnCurso(fila.entrada, detencionDe(fila)),
                 QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 3") + (detenida ? u'\n' + texto : QString()));
        // The stake is the round's price whenever the contract answered.
        QCOMPARE(fila.apuesta, ronda.estado ? kDecimo : eth::Uint256(0));
    }

    // anulacionDeRonda as the history reads it: every reason the contract names, and the
    // time a round can be voided from; anything else is refused.
    void theVoidsAnswer_data()
    {
        QTest::addColumn<quint64>("motivo");
        QTest::addColumn<eth::Uint256>("desde");
        QTest::addColumn<bool>("creible");
        for (quint64 m = 0; m <= 5; ++m)
            QTest::addRow("reason %llu", m) << m << eth::Uint256(1'700'000'000) << true;
        QTest::newRow("reason 6") << quint64(6) << eth::Uint256(0) << false;
        // Reason 0 is accepted in the loop above, so only the time can cause this refusal: 2^70
        // does not fit the signed 64-bit field it is read into.
        QTest::newRow("a time beyond any clock") << quint64(0) << (eth::Uint256(1) << 70) << false;
    }
    void theVoidsAnswer()
    {
        QFETCH(quint64, motivo);
        QFETCH(eth::Uint256, desde);
        QFETCH(bool, creible);
        // The order matters: the reason comes first, the time second.
        const QList<eth::AbiValue> salida{eth::AbiValue::fromUint(motivo), eth::AbiValue::fromUint(desde)};
        if (!creible) {
            QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, anulacionDe(salida));
            return;
        }
        const Anulacion anulacion = anulacionDe(salida);
        // The contract's number and the enumerator's value have to be the same, so reordering
        // MotivoAnulacion breaks this.
        QCOMPARE(int(anulacion.motivo), int(motivo));
        QCOMPARE(anulacion.anulableDesde, qint64(1'700'000'000));
        // An answer cut down to its first value must be refused rather than read with a missing
        // time.
        QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, anulacionDe(salida.mid(0, 1)));
    }

    // Starts from states that hold together and then spoils them, so each refusal can be traced to
    // the row's name.
    void anAnswerThatDoesNotHoldTogetherIsNotBelieved_data()
    {
        QTest::addColumn<EstadoRonda>("estado");
        QTest::addColumn<bool>("creible");
        using C = EstadoContrato;
        QTest::newRow("open") << estado(C::Abierta, 3) << true;
        QTest::newRow("drawn") << estado(C::Pagada, 10, kOtro, 55) << true;
        // Reassigned from estado() before each change, so one row's damage does not carry into the
        // next.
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
        // The entry holds number 427, so a win by the player's address with 55 contradicts it. The
        // same 55 is fine when another address wins.
        QTest::newRow("the player named winner with another number") << estado(C::Pagada, 10, kYo, 55) << false;
        e = estado(C::Abierta, 3);
        e.precio = 0;
        QTest::newRow("no price") << e << false;
        QTest::newRow("full, its draw not asked") << estado(C::SinSolicitar, 10) << true;
        // Nine players also leave the request block at 0, since estado() sets it only for a full
        // round.
        QTest::newRow("its draw not asked with nine players") << estado(C::SinSolicitar, 9) << false;
        QTest::newRow("drawn, not paid") << estado(C::PorLiquidar, 10) << true;
        e = estado(C::PorLiquidar, 10);
        e.bloqueSolicitud = 0;
        QTest::newRow("not paid, never asked") << e << false;
        // Naming a winner also marks the round as drawn in estado(), which does not fit a draw
        // still waiting to be settled.
        QTest::newRow("not paid, yet a winner named") << estado(C::PorLiquidar, 10, kOtro, 55) << false;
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
        // One row for each way a round can count: won, lost, stake returned and still open. Only
        // the first may add to the winnings, and only the third to the refunds.
        const QList<Fila> filas{filaDe(ronda(estado(C::Pagada, 10, kYo, 427), true), kYo),
                                filaDe(ronda(estado(C::Pagada, 10, kOtro, 55), true), kYo),
                                filaDe(ronda(estado(C::Anulada, 10, kOtro, 55), true), kYo),
                                filaDe(ronda(estado(C::Abierta, 2), false), kYo)};
        const QList<HashPagado> hashes{{0, QStringLiteral("0x01"), 1, kDecimo, EstadoHash::Usado},
                                       {1, QStringLiteral("0x02"), 1, kDecimo, EstadoHash::Usado},
                                       {2, QStringLiteral("0x03"), 1, kDecimo, EstadoHash::Usado},
                                       {3, QStringLiteral("0x04"), 1, kDecimo, EstadoHash::Usado},
                                       {4, QStringLiteral("0x05"), 2, 2 * kDecimo, EstadoHash::Reembolsado}};
        const Totales t = totalesDe(filas, hashes);
        // Counts every hash, used or refunded: 4 × 0.01 + 0.02 = 0.06 BNB.
        QCOMPARE(eth::toDecimal(t.pagado), QStringLiteral("60000000000000000"));
        // The whole prize, without taking off the stake that bought it.
        QCOMPARE(eth::toDecimal(t.ganado), QStringLiteral("90000000000000000"));
        // The refused draw's stake and the refunded hash.
        QCOMPARE(eth::toDecimal(t.reembolsado), QStringLiteral("30000000000000000"));
    }

    void theRowsSecondLine()
    {
        Fila fila = filaDe(ronda(estado(EstadoContrato::Pagada, 10, kOtro, 55), true), kYo);
        // Set after the row is built, because entrada() gives no time. The moment falls in early
        // December 2025, so the year is the same in every time zone.
        fila.entrada.tiempo = 1'765'000'000;
        const QString detalle = detalleDe(fila);
        // Only the fixed beginning and the year are compared, which leaves the exact date format
        // free.
        QVERIFY2(detalle.startsWith(QStringLiteral("Ronda 7 · Tu número: 427 · Entrada: 0.01 BNB · ")), qPrintable(detalle));
        QVERIFY2(detalle.contains(QStringLiteral("2025")), qPrintable(detalle));
    }

    void aRunningDrawReopensAsTheBasketEntryOpensIt()
    {
        QCOMPARE(lineaEnCurso(entrada()), QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 3"));
        // Both addresses go in with upper-case digits, and the checks below expect them in lower
        // case.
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
        // Transaction and block are both known here, and the transaction has to win.
        QTest::newRow("the entry's transaction") << "https://bscscan.com/tx/" << "0xabc" << quint64(120)
                                                 << "https://bscscan.com/tx/0xabc";
        // The base ends in tx/, so the block link needs that part swapped for block/, not just the
        // number appended.
        QTest::newRow("the block the round filled in") << "https://bscscan.com/tx/" << "" << quint64(120)
                                                       << "https://bscscan.com/block/120";
        // Block 0 means the round never filled, so no link may be made out of it.
        QTest::newRow("not full: nothing to link") << "https://bscscan.com/tx/" << "" << quint64(0) << "";
        // An empty base gives no link even though transaction and block are both known.
        QTest::newRow("devnet: none") << "" << "0xabc" << quint64(120) << "";
    }
    void theExplorerLinkOnlyWhereTheChainHasOne()
    {
        QFETCH(QString, base);
        QFETCH(QString, tx);
        QFETCH(quint64, bloque);
        QFETCH(QString, enlace);
        // Only the two fields the link depends on are set; the rest of the row keeps its defaults.
        Fila fila;
        fila.entrada.tx = tx;
        fila.bloqueSorteo = bloque;
        QCOMPARE(enlaceDe(fila, base), enlace);
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include after it is required because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestHistoryRules)
#include "tst_history_rules.moc"
