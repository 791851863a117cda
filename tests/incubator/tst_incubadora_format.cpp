// The incubator's rules without a chain: how times, amounts and addresses are written,
// how topics are read, and which payment message a draw's outcome gives.

#include "incubator/DrawLogs.h"
#include "incubator/IncubadoraFormat.h"
#include "shell/DisplayFormat.h"

#include <QTest>

using namespace yemaro::incubator;
using yemaro::_formatearBnb;
using eth::Uint256;

// Lets the struct be stored in a QVariant, as test data columns are. It stays at global scope
// because the macro specializes a Qt template.
Q_DECLARE_METATYPE(yemaro::incubator::PagosDelSorteo)

namespace {
// 10^18 still fits an unsigned 64-bit literal, but 120 times it does not, so the products below
// are worked out in Uint256.
const Uint256 kWeiPerBnb = Uint256(1'000'000'000'000'000'000ull);
}

// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row, so a
// new case needs only a new row.
class TestIncubadoraFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The formatters run while the table is built, so rows for times, amounts and addresses can
    // share one plain string comparison.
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
        // 3725 seconds are 1 h 2 min 5 s; the hour is dropped and not carried into the minutes,
        // which would give 62:05.
        QTest::newRow("time: hours are not shown") << time(3600 + 125) << "02:05";

        QTest::newRow("BNB: 9 x 10^15 wei") << _formatearBnb(Uint256(9'000'000'000'000'000ull)) << "0.009";
        QTest::newRow("BNB: one") << _formatearBnb(kWeiPerBnb) << "1";
        // 1.23456789 has an 8 as its seventh decimal, so the sixth goes up from 7 to 8; cutting
        // off would give 1.234567.
        QTest::newRow("BNB: rounded to 6 decimals") << _formatearBnb(Uint256(1'234'567'890'000'000'000ull)) << "1.234568";
        QTest::newRow("BNB: 1 wei") << _formatearBnb(Uint256(1)) << "0";
        QTest::newRow("BNB: nothing") << _formatearBnb(Uint256(0)) << "0";
        QTest::newRow("BNB: a refund of 10^16 wei") << _formatearBnb(Uint256(10'000'000'000'000'000ull)) << "0.01";
        // Removing trailing zeros must stop at the decimal point, or 120 would become 12.
        QTest::newRow("BNB: whole amounts keep their zeros") << _formatearBnb(kWeiPerBnb * 120) << "120";
        // 0.999999999999999999 carries through all six decimals into the whole part.
        QTest::newRow("BNB: rounds up to a whole") << _formatearBnb(kWeiPerBnb - 1) << "1";
        QTest::newRow("BNB: half") << _formatearBnb(kWeiPerBnb / 2) << "0.5";

        const QString address = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
        QTest::newRow("address shortened") << yemaro::shortText(address) << "0x7099...79c8";
        // Six leading and four trailing characters are kept, so 10 is the longest text with
        // nothing to leave out; 11 is the first length that gets the dots.
        QTest::newRow("10 characters unchanged") << yemaro::shortText(QStringLiteral("0x12345678"))
                                                 << "0x12345678";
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

    void topics_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("number");   // decimal; empty: not readable
        QTest::addColumn<QString>("address");

        // A 32-byte topic holds a 20-byte address on the right: 24 zero digits, then 40. The mixed
        // case here shows that the result comes out in lower case.
        const QString word = QStringLiteral("0x000000000000000000000000") + QStringLiteral("70997970C51812dc3a010c7d01b50e0d17dc79c8");
        QTest::newRow("address topic") << word << "642829559307850963015472508762062935916233390536"
                                       << "0x70997970c51812dc3a010c7d01b50e0d17dc79c8";
        QTest::newRow("basket 3") << QStringLiteral("0x") + QString(63, u'0') + u'3' << "3"
                                  << "0x0000000000000000000000000000000000000003";
        // A missing topic reads as zero without throwing, yet gives no address.
        QTest::newRow("absent") << QString() << "0" << "";
        // Too short to hold an address, but still a valid number: 0x1f is 31.
        QTest::newRow("short") << QStringLiteral("0x1f") << "31" << "";
        // The two readers differ on bad digits: the number throws, the address comes back empty.
        QTest::newRow("not hexadecimal") << QStringLiteral("0xzz") << "" << "";
    }

    void topics()
    {
        QFETCH(QString, topic);
        QFETCH(QString, number);
        QFETCH(QString, address);
        QCOMPARE(_direccionDeTopic(topic), address);
        if (number.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, _topicABigInt(topic));
        } else {
            QCOMPARE(eth::toDecimal(_topicABigInt(topic)), number);
        }
    }

    void paymentMessage_data()
    {
        QTest::addColumn<PagosDelSorteo>("pagos");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("refund");
        QTest::addColumn<QString>("bodyPart");

        const Uint256 cent = Uint256(10'000'000'000'000'000ull);
        QTest::newRow("no news") << PagosDelSorteo{} << "" << false << "";
        // Everything is set at once to fix the precedence: the refused prize outranks the refund,
        // so the refund flag stays false despite the amount.
        QTest::newRow("my prize refused, even with a refund")
            << PagosDelSorteo{true, true, true, cent} << "⚠️ No se pudo entregar tu premio" << false
            << "si se usó un sistema externo a la App";
        QTest::newRow("only the winner's payment failed")
            << PagosDelSorteo{true, false, false, std::nullopt} << "ℹ️ Pago al ganador no entregado" << false
            << "(Reembolsado / PagoFallido)";
        // Differs from the row above only in the third flag, which turns the general notice into
        // the player's own.
        QTest::newRow("my refund failed") << PagosDelSorteo{true, false, true, std::nullopt}
                                          << "⚠️ No se pudo entregar tu reembolso" << false
                                          << "tu billetera rechazó el pago";
        QTest::newRow("refunded") << PagosDelSorteo{true, false, false, cent} << "💸 Recibiste un reembolso" << true
                                  << "El contrato te reembolsó 0.01 BNB por tu entrada.";
        // With an amount present the refund message wins over the third flag, which alone gave the
        // failure notice.
        QTest::newRow("refunded though my payment failed once")
            << PagosDelSorteo{false, false, true, cent} << "💸 Recibiste un reembolso" << true << "0.01 BNB";
    }

    void paymentMessage()
    {
        QFETCH(PagosDelSorteo, pagos);
        QFETCH(QString, title);
        QFETCH(bool, refund);
        QFETCH(QString, bodyPart);
        const auto mensaje = _buildMensajePagos(pagos);
        // An empty title in the table stands for no message at all, so presence is checked before
        // anything is dereferenced.
        QCOMPARE(mensaje.has_value(), !title.isEmpty());
        if (!mensaje)
            return;
        QCOMPARE(mensaje->titulo, title);
        QCOMPARE(mensaje->reembolso, refund);
        QVERIFY2(mensaje->cuerpo.contains(bodyPart), qPrintable(mensaje->cuerpo));
    }
};

QTEST_GUILESS_MAIN(TestIncubadoraFormat)
#include "tst_incubadora_format.moc"
