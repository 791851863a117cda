// The incubator's two small value parts: which news the payment frame tells when several
// apply, and when the screen counts a recorded winner as known.

#include "incubator/DrawWinner.h"
#include "incubator/IncubadoraFormat.h"
#include "incubator/PaymentFrame.h"

#include <QTest>

using namespace yemaro::incubator;
using yemaro::DrawWinner;
using yemaro::PaymentFrame;
using yemaro::game::EstadoRonda;

namespace {

// The news of a refusing winner whose refund reached the player.
PagosDelSorteo reembolso()
{
    // A value in miReembolso is what marks the refund as the player's own; 10'000'000'000'000'000
    // wei is 0.01 BNB.
    PagosDelSorteo pagos;
    pagos.pagoGanadorFallido = true;
    pagos.miReembolso = eth::Uint256(10'000'000'000'000'000ull);
    return pagos;
}

// Handed both to the frame and to the builder of the expected message, so the two are compared on
// the same stall.
const RondaDetenida kSinSolicitar{EstadoRonda::SinSolicitar, false, false};

// Names the source whose message a row expects; the test turns it into the message itself with the
// matching builder.
enum class Dice { Nada, Anulacion, Pagos, Detenida };

} // namespace

// Lets the enum travel through the QVariant behind addColumn and QFETCH. The macro has to stand at
// global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Dice)

class TestIncubadoraParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The eight rows are every combination of the three flags, so the precedence is pinned in
    // full: void first, then payments, then held up.
    void theFrameTellsTheFirstNewsThatApplies_data()
    {
        QTest::addColumn<bool>("anulada");
        QTest::addColumn<bool>("conPagos");
        QTest::addColumn<bool>("detenida");
        QTest::addColumn<Dice>("dice");
        QTest::addColumn<bool>("conNovedades");

        QTest::newRow("nothing found") << false << false << false << Dice::Nada << false;
        // A stall gives a message but does not count as news: conNovedades stays false here, and
        // turns true only in rows with a void or payments.
        QTest::newRow("held up only") << false << false << true << Dice::Detenida << false;
        QTest::newRow("payments only") << false << true << false << Dice::Pagos << true;
        QTest::newRow("payments over held up") << false << true << true << Dice::Pagos << true;
        QTest::newRow("void only") << true << false << false << Dice::Anulacion << true;
        QTest::newRow("void over held up") << true << false << true << Dice::Anulacion << true;
        QTest::newRow("void over payments") << true << true << false << Dice::Anulacion << true;
        QTest::newRow("void over everything") << true << true << true << Dice::Anulacion << true;
    }

    void theFrameTellsTheFirstNewsThatApplies()
    {
        QFETCH(bool, anulada);
        QFETCH(bool, conPagos);
        QFETCH(bool, detenida);
        QFETCH(Dice, dice);
        QFETCH(bool, conNovedades);
        const MotivoAnulacion motivo = MotivoAnulacion::SinCompletarATiempo;
        PaymentFrame frame;
        if (anulada)
            frame.registrarAnulacion(motivo);
        if (conPagos)
            frame.registrarPagos(reembolso());
        // The stall is not registered in the frame as the other two are; it goes in as an argument
        // of each query.
        const std::optional<RondaDetenida> stall = detenida ? std::optional(kSinSolicitar) : std::nullopt;

        std::optional<MensajePagos> expected;
        if (dice == Dice::Anulacion)
            expected = _buildMensajeAnulacion(motivo);
        else if (dice == Dice::Pagos)
            expected = _buildMensajePagos(reembolso());
        else if (dice == Dice::Detenida)
            expected = _buildMensajeDetenida(kSinSolicitar);
        // Guards the comparisons below: if a builder gave no message, an empty expectation would
        // match a silent frame and the row would pass without testing anything.
        QVERIFY(dice == Dice::Nada || expected);

        QCOMPARE(frame.mensaje(stall), expected);
        QCOMPARE(frame.titulo(stall), expected ? expected->titulo : QString());
        QCOMPARE(frame.texto(stall), expected ? expected->cuerpo : QString());
        QCOMPARE(frame.reembolso(stall), expected && expected->reembolso);
        QCOMPARE(frame.anulada(), anulada);
        // Takes no stall, unlike the queries above, so it can answer only from what was
        // registered.
        QCOMPARE(frame.conNovedades(), conNovedades);
    }

    void aWinnerIsKnownWithAnAddressAndANumber_data()
    {
        QTest::addColumn<bool>("registrado");
        QTest::addColumn<QString>("direccion");
        QTest::addColumn<int>("numero");
        QTest::addColumn<bool>("conocido");

        const QString address = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
        QTest::newRow("not recorded") << false << QString() << 0 << false;
        QTest::newRow("recorded with both") << true << address << 8 << true;
        // Zero stands for no number: the winner is recorded, yet not known.
        QTest::newRow("recorded without a number") << true << address << 0 << false;
        QTest::newRow("recorded without an address") << true << QString() << 8 << false;
    }

    void aWinnerIsKnownWithAnAddressAndANumber()
    {
        QFETCH(bool, registrado);
        QFETCH(QString, direccion);
        QFETCH(int, numero);
        QFETCH(bool, conocido);
        DrawWinner winner;
        // When this is skipped, the checks below read the defaults of a fresh winner: an empty
        // address and number 0.
        if (registrado)
            winner.registrar(direccion, numero);
        QCOMPARE(winner.registrado(), registrado);
        QCOMPARE(winner.conocido(), conocido);
        // Half a winner is still kept as given: with no address and number 8, registrado() is
        // true, conocido() is false and numero() returns 8.
        QCOMPARE(winner.direccion(), direccion);
        QCOMPARE(winner.numero(), numero);
        // Recording does not show the winner; only mostrar() does, and it works even in the row
        // where nothing was recorded.
        QVERIFY(!winner.mostrando());
        winner.mostrar();
        QVERIFY(winner.mostrando());
    }
};

QTEST_GUILESS_MAIN(TestIncubadoraParts)
#include "tst_incubadora_parts.moc"
