// How a game call takes the gas price a node asks right before signing: refused above the
// build's ceiling whatever the player was shown, put to the player again above the price
// shown, and signed otherwise.

#include "chain/GameCallFee.h"
#include "chain/NetworkFee.h"

#include <QTest>

#include <optional>

using yemaro::chains::GasPriceVerdict;
namespace chains = yemaro::chains;
namespace fees = yemaro::fees;

// QTest carries column values as meta types, so each type used in addColumn and QFETCH is
// declared, the optional separately from the number it holds.
Q_DECLARE_METATYPE(eth::Uint256)
Q_DECLARE_METATYPE(std::optional<eth::Uint256>)
Q_DECLARE_METATYPE(GasPriceVerdict)

class tst_GameCallFee : public QObject
{
    Q_OBJECT

private slots:
    void judgeGasPrice_data()
    {
        QTest::addColumn<eth::Uint256>("asked");
        QTest::addColumn<std::optional<eth::Uint256>>("shown");
        QTest::addColumn<GasPriceVerdict>("verdict");
        // Read from the build, so the rows follow a changed ceiling as long as it stays above the
        // usual price.
        const eth::Uint256 ceiling = fees::gasPriceCeiling();
        const eth::Uint256 usual = 100'000'000;   // 0.1 gwei
        const std::optional<eth::Uint256> none;
        QTest::newRow("nothing shown, usual price") << usual << none << GasPriceVerdict::Sign;
        QTest::newRow("nothing shown, at the ceiling") << ceiling << none << GasPriceVerdict::Sign;
        QTest::newRow("nothing shown, one wei above the ceiling")
            << eth::Uint256(ceiling + 1) << none << GasPriceVerdict::Refuse;
        QTest::newRow("the price shown") << usual << std::optional(usual) << GasPriceVerdict::Sign;
        QTest::newRow("below the price shown")
            << eth::Uint256(usual - 1) << std::optional(usual) << GasPriceVerdict::Sign;
        // The limit is strict: 100,000,000 wei against the same price shown is signed, 100,000,001
        // is asked again.
        QTest::newRow("one wei above the price shown")
            << eth::Uint256(usual + 1) << std::optional(usual) << GasPriceVerdict::AskAgain;
        QTest::newRow("raised to the ceiling") << ceiling << std::optional(usual) << GasPriceVerdict::AskAgain;
        QTest::newRow("raised past the ceiling: no question can allow it")
            << eth::Uint256(ceiling * 10'000) << std::optional(usual) << GasPriceVerdict::Refuse;
        // The price asked is below the one shown, so comparing those two alone would sign it. The
        // ceiling has to be judged whatever was shown.
        QTest::newRow("shown above the ceiling still refused")
            << eth::Uint256(ceiling + 1) << std::optional(eth::Uint256(ceiling * 2)) << GasPriceVerdict::Refuse;
    }
    void judgeGasPrice()
    {
        QFETCH(eth::Uint256, asked);
        QFETCH(std::optional<eth::Uint256>, shown);
        QFETCH(GasPriceVerdict, verdict);
        QCOMPARE(chains::judgeGasPrice(asked, shown), verdict);
    }
};

// The verdict is plain arithmetic, so a core application without a window is enough.
QTEST_GUILESS_MAIN(tst_GameCallFee)
#include "tst_game_call_fee.moc"
