// The fee ceilings and the fee line the confirmations show: the line never shows less than
// the most a send can cost, and nothing above a ceiling passes.

#include "chain/NetworkFee.h"

#include "BuildSettings.h"

#include <QTest>

using yemaro::fees::TransactionKind;
namespace fees = yemaro::fees;

// Checks the functions in yemaro::fees against fixed amounts and the build's gas settings. Most
// checks come in pairs: a _data slot fills a table, and QTest runs the slot of the same name once
// per row, reading the cells by column name with QFETCH. Amounts go in as wei, and both sides of
// each ceiling are tried, at it and one above. The two metatype declarations let Uint256 and
// TransactionKind be column types. No state is shared between slots.
Q_DECLARE_METATYPE(eth::Uint256)
Q_DECLARE_METATYPE(TransactionKind)

class tst_NetworkFee : public QObject
{
    Q_OBJECT

private slots:
    // One BNB is 10^18 wei and the last digit shown is the eighth decimal, so a step is 10^10 wei.
    // 10000000001 wei is one step and 1 wei over, which must become two steps, 0.00000002;
    // rounding to nearest would show less than the cost.
    void bnbRoundedUp_data()
    {
        QTest::addColumn<QString>("wei");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("one wei rounds up to the last digit") << "1" << "0.00000001";
        QTest::newRow("exact eighth decimal") << "10000000000" << "0.00000001";
        QTest::newRow("just above it") << "10000000001" << "0.00000002";
        QTest::newRow("trailing zeros dropped") << "120000000000000" << "0.00012";
        QTest::newRow("whole BNB") << "2000000000000000000" << "2";
        QTest::newRow("whole and fraction") << "1500000000000000000" << "1.5";
    }
    void bnbRoundedUp()
    {
        QFETCH(QString, wei);
        QFETCH(QString, shown);
        QCOMPARE(fees::bnbRoundedUp(eth::parseUint256(wei)), shown);
    }

    void maxFeeLineUsesTheKindsCeiling()
    {
        // 1 gwei times the payment's gas ceiling.
        const eth::Uint256 gwei = 1'000'000'000;
        const eth::Uint256 most = fees::maxFee(gwei, TransactionKind::PagarEntrada);
        QCOMPARE(most, gwei * yemaro::build::maxGasPagarEntrada);
        QCOMPARE(fees::maxFeeLine(most),
                 QStringLiteral("Comisión de red (máx.): %1 BNB").arg(fees::bnbRoundedUp(most)));
        // Only shows that this kind's ceiling is more than one unit of gas; its exact value is
        // compared in gasLimitCeiling.
        QVERIFY(fees::maxFee(gwei, TransactionKind::EntrarCanasta) > gwei);
    }

    void gasPriceCeiling_data()
    {
        QTest::addColumn<eth::Uint256>("price");
        QTest::addColumn<bool>("refused");
        const eth::Uint256 ceiling = fees::gasPriceCeiling();
        QTest::newRow("BNB Smart Chain's usual 0.1 gwei") << eth::Uint256(100'000'000) << false;
        QTest::newRow("at the ceiling") << ceiling << false;
        // The cast gives the cell exactly the column's type, which QTest requires of each value
        // streamed into a row.
        QTest::newRow("one wei above") << eth::Uint256(ceiling + 1) << true;
        QTest::newRow("a greedy node's 10 000 times") << eth::Uint256(ceiling * 10'000) << true;
    }
    void gasPriceCeiling()
    {
        QFETCH(eth::Uint256, price);
        QFETCH(bool, refused);
        try {
            fees::checkGasPrice(price);
            // Reached only when nothing was thrown, so a row that expects a refusal fails here;
            // the catch covers the opposite case, a price within the ceiling being refused.
            QVERIFY(!refused);
        } catch (const fees::FeeRefused &error) {
            QVERIFY(refused);
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.contains(QStringLiteral("comisión de red anormalmente alta (%1 gwei)").arg(fees::gweiText(price))),
                     qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Cambia de RPC")));
            // The refusal has to point to changing the RPC and must not invite a retry.
            QVERIFY(!text.contains(QStringLiteral("intenta nuevamente")));
        }
    }

    void gasLimitCeiling_data()
    {
        QTest::addColumn<TransactionKind>("kind");
        QTest::addColumn<eth::Uint256>("ceiling");   // the kind's own build setting
        QTest::addColumn<eth::Uint256>("limit");
        QTest::addColumn<bool>("refused");
        const struct
        {
            TransactionKind kind;
            quint64 setting;
            QByteArray name;
        } kinds[] = {
            {TransactionKind::PagarEntrada, yemaro::build::maxGasPagarEntrada, "payment"},
            {TransactionKind::EntrarCanasta, yemaro::build::maxGasEntrarCanasta, "basket entry"},
            {TransactionKind::Retirar, yemaro::build::maxGasRetirar, "withdrawal"},
            {TransactionKind::ReembolsarHash, yemaro::build::maxGasReembolsarHash, "hash refund"},
            {TransactionKind::SolicitarSorteo, yemaro::build::maxGasSolicitarSorteo, "a refused draw asked again"},
            {TransactionKind::LiquidarSorteo, yemaro::build::maxGasLiquidarSorteo, "a recorded draw paid out"},
            {TransactionKind::AnularRonda, yemaro::build::maxGasAnularRonda, "a round voided"},
        };
        for (const auto &k : kinds) {
            const eth::Uint256 ceiling = k.setting;
            // The name is a QByteArray so that + can join the suffix to it. Each kind gives two
            // rows, the ceiling itself accepted and ceiling + 1 refused.
            QTest::newRow(k.name + " at its ceiling") << k.kind << ceiling << ceiling << false;
            QTest::newRow(k.name + " above it") << k.kind << ceiling << eth::Uint256(ceiling + 1) << true;
        }
    }
    void gasLimitCeiling()
    {
        QFETCH(TransactionKind, kind);
        QFETCH(eth::Uint256, ceiling);
        QFETCH(eth::Uint256, limit);
        QFETCH(bool, refused);
        // Ties the kind to its own build setting before the limit, which the row derived from that
        // same setting, is tried.
        QCOMPARE(fees::gasLimitCeiling(kind), ceiling);
        bool threw = false;
        try {
            fees::checkGasLimit(limit, kind);
        } catch (const fees::FeeRefused &) {
            threw = true;
        }
        // One comparison after the try catches both a missing refusal and an unexpected one.
        QCOMPARE(threw, refused);
    }

    // One gwei is 10^9 wei, and the text goes up to the next thousandth: 1 wei shows as 0.001, not
    // 0.
    void gweiText_data()
    {
        QTest::addColumn<QString>("wei");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << "12000000000" << "12";
        QTest::newRow("fraction") << "12500000000" << "12.5";
        QTest::newRow("rounded up") << "1" << "0.001";
    }
    void gweiText()
    {
        QFETCH(QString, wei);
        QFETCH(QString, shown);
        QCOMPARE(fees::gweiText(eth::parseUint256(wei)), shown);
    }
};

// Runs without a GUI application. The moc include after it is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(tst_NetworkFee)
#include "tst_network_fee.moc"
