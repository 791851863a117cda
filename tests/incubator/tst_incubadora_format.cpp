// The incubator's rules without a chain: how times, amounts and addresses are written,
// how topics are read, how the contract's round views are read (every state and reason it
// names, nothing else), and which message a draw's outcome, a void and a held-up round give.

#include "incubator/DrawLogs.h"
#include "incubator/IncubadoraFormat.h"
#include "incubator/RoundState.h"
#include "shell/DisplayFormat.h"

#include <QTest>

using namespace yemaro::incubator;
using yemaro::_formatearBnb;
using eth::Uint256;

// Checks pure functions that turn wei, seconds, topics, contract outputs and draw results into
// text, numbers or typed values, with no node and no event loop to wait on. Each slot ending in
// _data fills a table, and QtTest runs the slot of the same name once per row, so the column names
// and types in both must match. Rows that expect a refusal or no message carry a marker, an empty
// string or -1, and the checking slot branches on it. No state is shared between rows beyond the
// constants and the helper below.
Q_DECLARE_METATYPE(yemaro::incubator::PagosDelSorteo)
Q_DECLARE_METATYPE(yemaro::incubator::RondaDetenida)
Q_DECLARE_METATYPE(yemaro::incubator::MotivoAnulacion)
Q_DECLARE_METATYPE(eth::AbiValue)

namespace {
// 10^18 wei, the scale the amounts below are built from: a hundredth of it is 10^16 wei, written
// as 0.01 BNB.
const Uint256 kWeiPerBnb = Uint256(1'000'000'000'000'000'000ull);

// estadoRonda's eight outputs for a full round of nest 1, basket 3 in this state.
QList<eth::AbiValue> estadoRonda(quint64 estado)
{
    // Order matters, since the parser gets a bare list: the state sits at index 6 and 10^16 wei at
    // index 7. Only the state varies between rows, so a refusal of a full list can come only from
    // that number.
    return {eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3), eth::AbiValue::fromUint(10),
            eth::AbiValue::fromBool(false), eth::AbiValue::fromUint(0), eth::AbiValue::fromUint(0),
            eth::AbiValue::fromUint(estado), eth::AbiValue::fromUint(kWeiPerBnb / 100)};
}

using yemaro::game::EstadoRonda;
}

class TestIncubadoraFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The functions under test run here, while the rows are built, so the table holds finished
    // strings. An exception from one of them would therefore break the building of the whole table
    // rather than fail one row.
    void formatting_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");

        const auto time = [](int s) { return _formatDurationHMS(std::chrono::seconds(s)); };
        QTest::newRow("time: a whole phase") << time(60) << "01:00";
        QTest::newRow("time: one tick in") << time(59) << "00:59";
        QTest::newRow("time: the last second") << time(1) << "00:01";
        QTest::newRow("time: over") << time(0) << "00:00";
        QTest::newRow("time: minutes and seconds") << time(61) << "01:01";
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hour is dropped and the minutes
        // start again at 0, so 02:05 is expected and not 62:05.
        QTest::newRow("time: hours are not shown") << time(3600 + 125) << "02:05";

        QTest::newRow("BNB: 9 x 10^15 wei") << _formatearBnb(Uint256(9'000'000'000'000'000ull)) << "0.009";
        QTest::newRow("BNB: one") << _formatearBnb(kWeiPerBnb) << "1";
        // 1.23456789 BNB is cut after the sixth decimal; the next digit is 8, so 1.234567 goes up
        // to 1.234568.
        QTest::newRow("BNB: rounded to 6 decimals") << _formatearBnb(Uint256(1'234'567'890'000'000'000ull)) << "1.234568";
        // 10^-18 BNB rounds to 0.000000, and the zeros after the point go together with the point
        // itself, which leaves a plain 0. A non-zero amount can thus read as nothing.
        QTest::newRow("BNB: 1 wei") << _formatearBnb(Uint256(1)) << "0";
        QTest::newRow("BNB: nothing") << _formatearBnb(Uint256(0)) << "0";
        QTest::newRow("BNB: a refund of 10^16 wei") << _formatearBnb(Uint256(10'000'000'000'000'000ull)) << "0.01";
        // Zeros may be removed only after a decimal point: stripping them from the whole text
        // would turn 120 into 12.
        QTest::newRow("BNB: whole amounts keep their zeros") << _formatearBnb(kWeiPerBnb * 120) << "120";
        // One wei short of 1 BNB is 0.999999999999999999, so rounding at six decimals has to carry
        // through every nine into the whole part.
        QTest::newRow("BNB: rounds up to a whole") << _formatearBnb(kWeiPerBnb - 1) << "1";
        QTest::newRow("BNB: half") << _formatearBnb(kWeiPerBnb / 2) << "0.5";

        const QString address = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
        // The first six characters and the last four stay, with three dots between them.
        QTest::newRow("address shortened") << yemaro::shortText(address) << "0x7099...79c8";
        // Ten characters is the longest text left alone: six plus four would already show all of
        // it.
        QTest::newRow("10 characters unchanged") << yemaro::shortText(QStringLiteral("0x12345678"))
                                                 << "0x12345678";
        // One character over the limit is shortened even though the result, 13 characters, is
        // longer than the 11 it replaces.
        QTest::newRow("11 characters shortened") << yemaro::shortText(QStringLiteral("0x123456789"))
                                                 << "0x1234...6789";
        QTest::newRow("empty") << yemaro::shortText(QString()) << "";
    }

    void formatting()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    // Each topic is read in two ways, as a number and as an address, and the two readers treat bad
    // input differently: the rows pin down where one throws and the other just gives an empty
    // text.
    void topics_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("number");   // decimal; empty: not readable
        QTest::addColumn<QString>("address");

        // 24 zeros and the 40 digits of an address make the 64 digits of a 32-byte word. The
        // digits are in mixed case on purpose: the address must come back in lower case.
        const QString word = QStringLiteral("0x000000000000000000000000") + QStringLiteral("70997970C51812dc3a010c7d01b50e0d17dc79c8");
        QTest::newRow("address topic") << word << "642829559307850963015472508762062935916233390536"
                                       << "0x70997970c51812dc3a010c7d01b50e0d17dc79c8";
        // The address reader takes the last 40 digits of any full word and can't tell a number
        // from an address, so the caller has to know what the topic holds.
        QTest::newRow("basket 3") << QStringLiteral("0x") + QString(63, u'0') + u'3' << "3"
                                  << "0x0000000000000000000000000000000000000003";
        // An empty topic counts as the number 0 and doesn't throw, while its address is empty. The
        // expected "0" is not the empty marker for a refusal.
        QTest::newRow("absent") << QString() << "0" << "";
        // 0x1f is 1 x 16 + 15 = 31, so a number needs no padding, but there are too few digits
        // here to cut an address from.
        QTest::newRow("short") << QStringLiteral("0x1f") << "31" << "";
        QTest::newRow("not hexadecimal") << QStringLiteral("0xzz") << "" << "";
    }

    void topics()
    {
        QFETCH(QString, topic);
        QFETCH(QString, number);
        QFETCH(QString, address);
        // Checked before the branch, so it covers the unreadable topic as well: the address reader
        // must return an empty text there and not throw.
        QCOMPARE(_direccionDeTopic(topic), address);
        if (number.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, _topicABigInt(topic));
        } else {
            // Compared as decimal text because an address read as a number takes up to 160 bits,
            // more than a built-in integer holds.
            QCOMPARE(eth::toDecimal(_topicABigInt(topic)), number);
        }
    }

    // The four values are set by position: the winner's payment failed, the player is the winner,
    // a payment to the player failed, and the wei refunded to the player, if any. Several can hold
    // at once, so the rows also fix which message wins. Reordering the struct's fields could swap
    // the three flags without a compile error.
    void paymentMessage_data()
    {
        QTest::addColumn<PagosDelSorteo>("pagos");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("refund");
        QTest::addColumn<QString>("bodyPart");

        const Uint256 cent = Uint256(10'000'000'000'000'000ull);
        // With an empty title no message may exist, so the other two expected values in this row
        // are not looked at.
        QTest::newRow("no news") << PagosDelSorteo{} << "" << false << "";
        // Everything is set here, and the lost prize still outranks the refund: the message must
        // not be marked as a refund although 10^16 wei came back.
        QTest::newRow("my prize refused, even with a refund")
            << PagosDelSorteo{true, true, true, cent} << "⚠️ No se pudo entregar tu premio" << false
            << "si se usó un sistema externo a la App";
        QTest::newRow("only the winner's payment failed")
            << PagosDelSorteo{true, false, false, std::nullopt} << "ℹ️ Pago al ganador no entregado" << false
            << "(Reembolsado / PagoFallido)";
        // Differs from the row above only in the third flag: a failure that touches the player's
        // own money is told before the winner's.
        QTest::newRow("my refund failed") << PagosDelSorteo{true, false, true, std::nullopt}
                                          << "⚠️ No se pudo entregar tu reembolso" << false
                                          << "tu billetera rechazó el pago";
        QTest::newRow("refunded") << PagosDelSorteo{true, false, false, cent} << "💸 Recibiste un reembolso" << true
                                  << "El contrato te reembolsó 0.01 BNB por tu entrada.";
        // Money that did arrive outranks an earlier failed payment, so the third flag gives no
        // warning once there is a refund amount.
        QTest::newRow("refunded though my payment failed once")
            << PagosDelSorteo{false, false, true, cent} << "💸 Recibiste un reembolso" << true << "0.01 BNB";
    }

    // Every state and reason the contract names is read as itself; a number it has no name
    // for, or an answer too short, is refused rather than read as something else.
    void roundViews_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QList<eth::AbiValue>>("outputs");
        QTest::addColumn<int>("read");   // the state or reason read; -1: refused

        for (quint64 estado = 0; estado <= 5; ++estado)
            QTest::addRow("estadoRonda: state %llu", estado) << "estadoRonda" << estadoRonda(estado) << int(estado);
        // 6 is the first number after the last named state and 255 the highest a single byte can
        // hold; both must throw and not be cast to the enum.
        QTest::newRow("estadoRonda: state 6") << "estadoRonda" << estadoRonda(6) << -1;
        QTest::newRow("estadoRonda: state 255") << "estadoRonda" << estadoRonda(255) << -1;
        // Seven of the eight outputs remain and the state at index 6 is among them, so this row is
        // refused for its length alone.
        QTest::newRow("estadoRonda: too short") << "estadoRonda" << estadoRonda(1).mid(0, 7) << -1;
        // The second output is the same 1'700'000'000 that roundViews probes on both sides; change
        // them together.
        for (quint64 motivo = 0; motivo <= 5; ++motivo)
            QTest::addRow("anulacionDeRonda: reason %llu", motivo)
                << "anulacionDeRonda"
                << QList<eth::AbiValue>{eth::AbiValue::fromUint(motivo), eth::AbiValue::fromUint(1'700'000'000)}
                << int(motivo);
        QTest::newRow("anulacionDeRonda: reason 6")
            << "anulacionDeRonda" << QList<eth::AbiValue>{eth::AbiValue::fromUint(6), eth::AbiValue::fromUint(0)} << -1;
        QTest::newRow("anulacionDeRonda: too short")
            << "anulacionDeRonda" << QList<eth::AbiValue>{eth::AbiValue::fromUint(2)} << -1;
    }

    void roundViews()
    {
        QFETCH(QString, view);
        QFETCH(QList<eth::AbiValue>, outputs);
        QFETCH(int, read);
        // The view's name picks the parser. Any name other than estadoRonda is read as
        // anulacionDeRonda, so a new view needs its own branch.
        if (view == QLatin1String("estadoRonda")) {
            if (read < 0) {
                QVERIFY_THROWS_EXCEPTION(std::invalid_argument, EstadoDeRonda::fromOutputs(outputs));
                return;
            }
            const EstadoDeRonda estado = EstadoDeRonda::fromOutputs(outputs);
            QCOMPARE(int(estado.estado), read);
            // Held up is true for exactly 4 and 5, and voided without a draw for 3 alone; states 0
            // to 2 must give false for both.
            QCOMPARE(estado.detenida(), read == 4 || read == 5);
            QCOMPARE(estado.anuladaSinSorteo(), read == 3);
            return;
        }
        if (read < 0) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AnulacionDeRonda::fromOutputs(outputs));
            return;
        }
        const AnulacionDeRonda anulacion = AnulacionDeRonda::fromOutputs(outputs);
        QCOMPARE(int(anulacion.motivo), read);
        QCOMPARE(anulacion.anulableDesde, qint64(1'700'000'000));
        // The limit itself counts: voiding is possible at 1'700'000'000 and not one unit earlier.
        QVERIFY(anulacion.anulableEn(1'700'000'000));
        QVERIFY(!anulacion.anulableEn(1'699'999'999));
        QVERIFY(!AnulacionDeRonda{}.anulableEn(1'700'000'000));   // 0: never
    }

    // A void without a draw says why, as the deadline voids do, and that the hash is free.
    void voidMessage_data()
    {
        // The expected text is the whole first sentence with its full stop. The closing advice is
        // the same for these reasons, so voidMessage holds it once.
        QTest::addColumn<MotivoAnulacion>("motivo");
        QTest::addColumn<QString>("why");
        QTest::newRow("not filled in time") << MotivoAnulacion::SinCompletarATiempo
                                            << "La canasta no se llenó a tiempo, por lo que el contrato anuló la ronda.";
        QTest::newRow("the draw did not come") << MotivoAnulacion::SorteoNoLlego
                                               << "El sorteo no llegó a tiempo, por lo que el contrato anuló la ronda.";
        QTest::newRow("the nest's price changed") << MotivoAnulacion::PrecioCambiado
                                                  << "El precio del nido cambió, por lo que el contrato anuló la ronda.";
        QTest::newRow("the draw could not be asked") << MotivoAnulacion::SorteoNoSolicitado
                                                     << "El sorteo no se pudo pedir a tiempo, por lo que el contrato "
                                                        "anuló la ronda.";
    }

    void voidMessage()
    {
        QFETCH(MotivoAnulacion, motivo);
        QFETCH(QString, why);
        const MensajePagos mensaje = _buildMensajeAnulacion(motivo);
        QCOMPARE(mensaje.titulo, QStringLiteral("🚫 Sorteo anulado"));
        // A void frees the entry but pays nothing back by itself, so the message must not be
        // flagged as a refund.
        QVERIFY(!mensaje.reembolso);
        QVERIFY2(mensaje.cuerpo.startsWith(why), qPrintable(mensaje.cuerpo));
        // The leading space is part of the check: it keeps this sentence apart from the one before
        // it.
        QVERIFY(mensaje.cuerpo.endsWith(QStringLiteral(" Tu Hash quedó libre: entra en otra canasta o reembólsalo en "
                                                       "\"Mis sorteos\".")));
    }

    // A round held up says what holds it and which call of "Mis sorteos" pushes it on;
    // one that goes on by itself says nothing.
    void heldUpMessage_data()
    {
        // The three values are the round's state, whether it can be voided now, and whether the
        // nest's price changed. Says lists phrases the body must contain, and never lists those
        // that would send the player to a call that doesn't fit.
        QTest::addColumn<RondaDetenida>("detenida");
        QTest::addColumn<QString>("title");   // empty: no message
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("never");
        // Without the screen's name, unlike the two below, because the voidable row accepts this
        // label wherever it stands in the text. The first row adds the name itself.
        const QString pedir = QStringLiteral("\"Pedir el sorteo\"");
        const QString anular = QStringLiteral("\"Anular ronda\" en \"Mis sorteos\"");
        const QString liquidar = QStringLiteral("\"Liquidar sorteo\" en \"Mis sorteos\"");
        QTest::newRow("draw not asked") << RondaDetenida{EstadoRonda::SinSolicitar, false, false}
                                        << "⏳ Canasta llena: el sorteo aún no se pudo pedir"
                                        << QStringList{pedir + QStringLiteral(" en \"Mis sorteos\""),
                                                       QStringLiteral("Tu entrada sigue en pie")}
                                        << QStringList{anular};
        // Same title as the row above. The voidable flag adds the void call to the body but must
        // not drop the call that asks for the draw, as both are open to the player.
        QTest::newRow("draw not asked, voidable") << RondaDetenida{EstadoRonda::SinSolicitar, true, false}
                                                  << "⏳ Canasta llena: el sorteo aún no se pudo pedir"
                                                  << QStringList{anular, pedir, QStringLiteral("tu Hash quedará libre")}
                                                  << QStringList{};
        // Once the draw is out, paying it is the only step left, so neither voiding nor asking
        // again may be offered.
        QTest::newRow("drawn, not paid") << RondaDetenida{EstadoRonda::PorLiquidar, false, false}
                                         << "🎲 El sorteo ya salió: falta pagarlo" << QStringList{liquidar}
                                         << QStringList{anular, pedir};
        // Both flags are set, and the price gives the title and the reason. The next row differs
        // only in the price flag and falls back to the missed deadline.
        QTest::newRow("open at a price no longer sold") << RondaDetenida{EstadoRonda::Abierta, true, true}
                                                        << "⚠️ El precio del nido cambió"
                                                        << QStringList{anular, QStringLiteral("mientras la canasta se llenaba")}
                                                        << QStringList{pedir};
        QTest::newRow("open past its deadline") << RondaDetenida{EstadoRonda::Abierta, true, false}
                                                << "⏳ La canasta no se llenó a tiempo"
                                                << QStringList{anular, QStringLiteral("Pasó el plazo para llenar")}
                                                << QStringList{pedir};
        // The draw was already asked for in this state, so the message offers the void and not
        // another request.
        QTest::newRow("waiting past its deadline") << RondaDetenida{EstadoRonda::EsperandoSorteo, true, false}
                                                   << "⏳ El sorteo no llegó a tiempo"
                                                   << QStringList{anular, QStringLiteral("para que llegara el sorteo")}
                                                   << QStringList{pedir};
        QTest::newRow("open in time") << RondaDetenida{EstadoRonda::Abierta, false, false} << "" << QStringList{}
                                      << QStringList{};
        QTest::newRow("waiting in time") << RondaDetenida{EstadoRonda::EsperandoSorteo, false, false} << ""
                                         << QStringList{} << QStringList{};
        // The voidable flag is set on purpose: a paid round is finished, and the flag alone must
        // not bring up a message.
        QTest::newRow("paid") << RondaDetenida{EstadoRonda::Pagada, true, false} << "" << QStringList{} << QStringList{};
    }

    void heldUpMessage()
    {
        QFETCH(RondaDetenida, detenida);
        QFETCH(QString, title);
        QFETCH(QStringList, says);
        QFETCH(QStringList, never);
        const std::optional<MensajePagos> mensaje = _buildMensajeDetenida(detenida);
        // Covers both directions: a message where none is expected fails, and so does a missing
        // one.
        QCOMPARE(mensaje.has_value(), !title.isEmpty());
        // Rows without a message end here; going on would dereference an empty optional.
        if (!mensaje)
            return;
        QCOMPARE(mensaje->titulo, title);
        QVERIFY(!mensaje->reembolso);
        // as_const keeps the range loop from detaching the Qt list, which a non-const begin()
        // could do.
        for (const QString &part : std::as_const(says))
            QVERIFY2(mensaje->cuerpo.contains(part), qPrintable(mensaje->cuerpo));
        for (const QString &part : std::as_const(never))
            QVERIFY2(!mensaje->cuerpo.contains(part), qPrintable(mensaje->cuerpo));
    }

    void paymentMessage()
    {
        QFETCH(PagosDelSorteo, pagos);
        QFETCH(QString, title);
        QFETCH(bool, refund);
        QFETCH(QString, bodyPart);
        const auto mensaje = _buildMensajePagos(pagos);
        QCOMPARE(mensaje.has_value(), !title.isEmpty());
        if (!mensaje)
            return;
        QCOMPARE(mensaje->titulo, title);
        QCOMPARE(mensaje->reembolso, refund);
        // The failed check prints the whole body, since a bare false would not show which text
        // came instead.
        QVERIFY2(mensaje->cuerpo.contains(bodyPart), qPrintable(mensaje->cuerpo));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file has to be included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIncubadoraFormat)
#include "tst_incubadora_format.moc"
