// From a nest button to the basket list at the state level: the options, the payment's
// confirmation, progress and result dialogs, the message bar on failure, the manual hash
// entry, and the basket list opened with its nine parameters.

#include "PaymentFixture.h"

#include "ScriptedGameNode.h"
#include "SignedTransaction.h"
#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "chain/RpcSelection.h"
#include "nest/Nests.h"

#include <QClipboard>
#include <QGuiApplication>

using yemaro::NidoScreenState;

namespace {

// %1 takes the price with its three decimals and %2 the nest's label, filled in one arg(price,
// label) call, so a percent sign inside a label would not be replaced again. The dialog's text is
// compared whole, trailing line break included.
const QString confirmationText = QStringLiteral(
    "🔑 Paga %1 BNB para entrar a %2\n\n❗️ Tu billetera paga monto y gas siempre; excepto cuando se elige el ganador.\n");
// The dialog receives this apart from its text, in the property "advertencia", which is why it is
// compared on its own.
const QString warningText = QStringLiteral("⚠️ Blockchain es IRREVERSIBLE\n\n⚠️ No hay reclamos de ningún tipo.");
const QString invalidHash = QStringLiteral("⚠️ Hash inválido. Debes introducir un HashPago válido de 32 bytes.");
// One gwei is 10^9 wei. Gas prices in these tests are built as multiples of it, so a row saying 3
// makes the node answer 3,000,000,000.
const eth::Uint256 gwei = eth::Uint256(1'000'000'000ull);

// A node whose precioNido fails, so the displayed prices stay at their start values.
const ScriptedHttpServer::Response priceRefused{ScriptedHttpServer::Action::Reply, 200, "application/json",
                                                ScriptedGameNode::errorBody(-32005, QStringLiteral("limit exceeded"))};

// The pointers lead into the fixture's own list of shown dialogs, so they hold only until another
// dialog is recorded or the fixture goes. Call this once the awaited method has ended, and collect
// again after a further step.
QList<const yemaro::testing::ScriptedDialogs::Shown *> findAll(const NestFixture &fixture, const QString &kind)
{
    QList<const yemaro::testing::ScriptedDialogs::Shown *> all;
    for (const auto &shown : fixture.dialogs.shown) {
        if (shown.kind == kind)
            all.append(&shown);
    }
    return all;
}

// Goes through the program's own fee functions, so the expected line follows the gas ceiling of
// the build instead of a number written here. The wording itself is pinned by
// feeLineWithTheBuildsCeiling().
QString feeLine(const eth::Uint256 &gasPrice)
{
    return yemaro::fees::maxFeeLine(yemaro::fees::maxFee(gasPrice, yemaro::fees::TransactionKind::PagarEntrada));
}

// Gives the earliest dialog of that kind, or null when none was shown, which tests also use to
// prove absence. Where a dialog may open twice, as after a raised gas price, findAll() is needed
// to see the second. The pointer has the same short life as those of findAll().
const yemaro::testing::ScriptedDialogs::Shown *find(const NestFixture &fixture, const QString &kind)
{
    for (const auto &shown : fixture.dialogs.shown) {
        if (shown.kind == kind)
            return &shown;
    }
    return nullptr;
}

// The kinds in the order of opening, "progress" among them. Comparing this whole list catches a
// dialog too many or in the wrong place, which looking for a single kind with find() would miss.
QStringList kinds(const NestFixture &fixture)
{
    QStringList all;
    for (const auto &shown : fixture.dialogs.shown)
        all.append(shown.kind);
    return all;
}

// The basket list's nine parameters as the nest screen hands them over.
QVariantMap canastasParameters(NidoScreenState &state, int nido, const QString &hashPago)
{
    // The endpoint and the ABI are read from the state at the moment of the call, so build this
    // map after the step under test. The other values come from the fixture's player and the
    // arguments.
    return {{QStringLiteral("rpcUrl"), state.rpc()->selectedRpcUrlInUse()},
            {QStringLiteral("contractAddress"), yemaro::game::contractAddress()},
            {QStringLiteral("contractAbi"), state.contractAbiJson()},
            {QStringLiteral("publicAddress"), PaymentFixture::player().publicAddress},
            {QStringLiteral("nido"), nido},
            {QStringLiteral("userId"), PaymentFixture::player().userId},
            {QStringLiteral("userIdSignature"), PaymentFixture::player().userIdSignature},
            {QStringLiteral("hashPago"), hashPago},
            {QStringLiteral("chainId"), 56}};
}

// A QVariantMap keeps its keys sorted, so equal key lists mean that no parameter is missing or
// added. Values are compared as text: a nest passed as the number 1 equals "1", and the key is
// printed on a mismatch. A failure here returns from this helper alone, and the calling test runs
// on.
void compareParameters(const QVariantMap &actual, const QVariantMap &expected)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()).toString() == it.value().toString(), qPrintable(it.key()));
    // Both maps take the ABI from the same state, so two empty texts would match above. This check
    // rules that out.
    QVERIFY(!actual.value(QStringLiteral("contractAbi")).toString().isEmpty());
}

} // namespace

// Runs the state without a window. Each test that opens it points the stored player at an endpoint
// first, since the state reads that on opening, then queues the dialogs' answers, calls one of the
// state's methods and reads what the fixture recorded: dialogs, messages, navigation and the
// node's requests. Answers are used up in the order the dialogs ask for them, so an added dialog
// shifts the ones behind it.
class TestNestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void confirmationStatesTheShownPrice_data()
    {
        // The rows cover the three sources of a price: the start value, a value read from the
        // contract, and no entry for the nest, where the text still has to be a number with three
        // decimals.
        QTest::addColumn<int>("nido");
        QTest::addColumn<bool>("fromTheContract");
        QTest::addColumn<QString>("price");
        QTest::newRow("start price") << 1 << false << QStringLiteral("0.010");
        QTest::newRow("price read from the contract") << 2 << true << QStringLiteral("0.025");
        QTest::newRow("nest without a price") << 4 << false << QStringLiteral("0.000");
    }

    void confirmationStatesTheShownPrice()
    {
        QFETCH(int, nido);
        QFETCH(bool, fromTheContract);
        QFETCH(QString, price);
        PaymentFixture fixture;
        ScriptedGameNode node;
        // 25,000,000,000,000,000 wei divided by 10^18 is 0.025 BNB. It is set in the refused rows
        // too, so a price that slipped through from the contract would differ from the expected
        // 0.010 or 0.000.
        node.price = eth::Uint256(25'000'000'000'000'000ull);
        if (!fromTheContract)
            node.respond("eth_call", priceRefused);
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        if (fromTheContract)   // the refresh reads the nests in turn: the last one ends it
            QTRY_COMPARE(state->preciosNido().value(yemaro::nests::nestCount), 0.025);
        else
            QTRY_COMPARE(node.count("precioNido"), 1);   // the refresh gave up at nest 1
        // The screen's look at the contract's record of the wallet ends with the index's total:
        // it lists nothing, or every call is refused.
        QTRY_VERIFY(node.count("totalHashesDeJugador") >= 1);
        // Empties the log of what opening the screen asked for, once that traffic has ended. The
        // comparison at the end of the test then sees the confirmation's requests alone.
        node.forgetRequests();
        const QString label = QStringLiteral("Nido Cripto %1").arg(nido);
        fixture.dialogs.answers = {false};
        test::waitFor(state->_mostrarDialogoConfirmarPago(nido, label));
        const auto *confirmation = find(fixture, QStringLiteral("nest/ConfirmarPagoDialog"));
        QVERIFY(confirmation);
        QCOMPARE(confirmation->title, QStringLiteral("Confirmar Pago"));
        QCOMPARE(confirmation->text, confirmationText.arg(price, label));
        QCOMPARE(confirmation->properties.value(QStringLiteral("advertencia")).toString(), warningText);
        // The most the fee can cost at the node's gas price of 1 gwei, under the gas ceiling.
        QCOMPARE(confirmation->properties.value(QStringLiteral("comision")).toString(), feeLine(gwei));
        // "Cancelar" pays nothing: the gas price is all that was asked.
        QCOMPARE(kinds(fixture), QStringList{QStringLiteral("nest/ConfirmarPagoDialog")});
        // Compared as a set, so a repeated gas price request is no failure, while one request of
        // another kind is, be it an estimate or a send.
        QCOMPARE(QSet<QString>(node.calls().cbegin(), node.calls().cend()), QSet<QString>{QStringLiteral("eth_gasPrice")});
    }

    // The other tests compare the dialog with feeLine(), which calls the same program code, so a
    // changed wording would pass there unnoticed. Here the text around the amount is written out.
    void feeLineWithTheBuildsCeiling()
    {
        // 1 gwei times the gas ceiling of an entry payment, rounded up to 8 decimals.
        const eth::Uint256 most = gwei * yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::PagarEntrada);
        QCOMPARE(feeLine(gwei), QStringLiteral("Comisión de red (máx.): %1 BNB").arg(yemaro::fees::bnbRoundedUp(most)));
    }

    // A price one gwei over the ceiling is refused before the player is asked anything. No dialog
    // opens, not even a progress, and the reason reaches the message bar.
    void gasPriceAboveTheCeilingEndsBeforeTheConfirmation()
    {
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        const eth::Uint256 greedy = yemaro::fees::gasPriceCeiling() + gwei;
        node.gasPrices = {greedy};
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        // A consent is queued although no dialog should ask for it. If the confirmation opened
        // after all, the payment would go ahead and the checks below would notice.
        fixture.dialogs.answers = {true};
        test::waitFor(state->_mostrarDialogoConfirmarPago(1, QStringLiteral("Nido Cripto 1")));
        QVERIFY(kinds(fixture).isEmpty());
        // The expected message is the text of the exception that the price check itself throws, so
        // it follows a change of wording. If the check stopped throwing for this price, the text
        // would stay empty and the comparison with the shown message would fail.
        QString refusal;
        try {
            yemaro::fees::checkGasPrice(greedy);
        } catch (const yemaro::fees::FeeRefused &refused) {
            refusal = QString::fromUtf8(refused.what());
        }
        QCOMPARE(fixture.shownMessages(), QStringList{refusal});
        QCOMPARE(node.count("eth_sendRawTransaction"), 0);
    }

    // The gas price read again at send time: never above the one shown without asking again.
    void sendNeverUsesAGasPriceAboveTheShownOne_data()
    {
        // The answers in a row are for the confirmation, for a second confirmation if the price
        // has risen, and for the result dialog. With 1 gwei shown and 3 at send time, two consents
        // lead to a transaction signed at 3; declining the second leaves nothing sent.
        QTest::addColumn<QList<quint64>>("gweiAnswers");   // at the confirmation, then at send time
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<int>("confirmations");
        QTest::addColumn<quint64>("signedGwei");             // 0: nothing sent
        QTest::newRow("lower at send: used at once") << QList<quint64>{2, 1} << QVariantList{true, QStringLiteral("continuar")}
                                                     << 1 << quint64(1);
        QTest::newRow("same at send") << QList<quint64>{2, 2} << QVariantList{true, QStringLiteral("continuar")} << 1
                                      << quint64(2);
        QTest::newRow("raised, confirmed again")
            << QList<quint64>{1, 3} << QVariantList{true, true, QStringLiteral("continuar")} << 2 << quint64(3);
        QTest::newRow("raised, declined") << QList<quint64>{1, 3} << QVariantList{true, false} << 2 << quint64(0);
    }

    void sendNeverUsesAGasPriceAboveTheShownOne()
    {
        QFETCH(QList<quint64>, gweiAnswers);
        QFETCH(QVariantList, answers);
        QFETCH(int, confirmations);
        QFETCH(quint64, signedGwei);
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        // The node's own start value is dropped, so the first entry of the row answers the
        // confirmation and the next one the send. This relies on opening the screen without a
        // request for the gas price.
        node.gasPrices.clear();
        for (const quint64 g : gweiAnswers)
            node.gasPrices.append(gwei * g);
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        fixture.dialogs.answers = answers;
        test::waitFor(state->_mostrarDialogoConfirmarPago(1, QStringLiteral("Nido Cripto 1")));

        const auto shown = findAll(fixture, QStringLiteral("nest/ConfirmarPagoDialog"));
        QCOMPARE(shown.size(), confirmations);
        // Each confirmation must state the maximum for the price valid when it opened: the first
        // entry of the row here, the last one after a raise.
        QCOMPARE(shown.first()->properties.value(QStringLiteral("comision")).toString(), feeLine(gwei * gweiAnswers.first()));
        if (confirmations > 1) {
            // Asked again with the new fee line and the same texts otherwise.
            QCOMPARE(shown.last()->properties.value(QStringLiteral("comision")).toString(), feeLine(gwei * gweiAnswers.last()));
            QCOMPARE(shown.last()->text, shown.first()->text);
            QCOMPARE(shown.last()->properties.value(QStringLiteral("advertencia")), shown.first()->properties.value(QStringLiteral("advertencia")));
        }
        // Holds for both outcomes, so it stands before the branch: a progress left open after a
        // declined raise would block the player.
        QCOMPARE(fixture.dialogs.openProgress, 0);
        // Declining the raised fee is the player's choice and no failure. Nothing is sent, nothing
        // is kept as pending, and the message bar stays silent.
        if (signedGwei == 0) {
            QCOMPARE(node.count("eth_sendRawTransaction"), 0);
            QVERIFY(fixture.pendingTransactions().isEmpty());
            QVERIFY(fixture.shownMessages().isEmpty());
            QVERIFY(!find(fixture, QStringLiteral("nest/PagoConfirmadoDialog")));
            return;
        }
        QVERIFY(find(fixture, QStringLiteral("nest/PagoConfirmadoDialog")));
        // The price is read back from the raw transaction the node received, so the test judges
        // what was signed and not what a dialog said. Decimal text makes a mismatch readable in
        // the test's output.
        const SignedTransaction tx = SignedTransaction::decode(eth::toHex(node.sentRaw));
        QCOMPARE(eth::toDecimal(tx.gasPrice), eth::toDecimal(gwei * signedGwei));
    }

    // The confirmation states the displayed price; a contract that now asks another sends
    // nothing, and the screen shows the new price.
    void priceChangedSinceTheConfirmationSendsNothing()
    {
        // The node refuses the price while the screen loads, which leaves 0.010 on display,
        // although the contract already asks 0.025. The confirmation then states the old price and
        // the payment meets the new one.
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        node.price = eth::Uint256(25'000'000'000'000'000ull);
        node.respond("eth_call", priceRefused);
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        QTRY_COMPARE(node.count("precioNido"), 1);
        QTRY_VERIFY(node.count("totalHashesDeJugador") >= 1);   // the screen's look at the contract's record, refused too
        // From here on the contract answers again. This has to wait until both reads of the
        // opening were refused; lifted earlier, the refresh could pick up 0.025 and there would be
        // no difference left to find.
        node.clearAnswer("eth_call");
        fixture.dialogs.answers = {true};
        test::waitFor(state->_mostrarDialogoConfirmarPago(1, QStringLiteral("Nido Cripto 1")));
        QCOMPARE(find(fixture, QStringLiteral("nest/ConfirmarPagoDialog"))->text,
                 confirmationText.arg(QStringLiteral("0.010"), QStringLiteral("Nido Cripto 1")));
        QCOMPARE(fixture.shownMessages(), QStringList{QStringLiteral("El precio del nido cambió: ahora es 0.025 BNB.")});
        QCOMPARE(node.count("eth_sendRawTransaction"), 0);
        // The refusal also updates the displayed price, in the number and in the button's label,
        // so a second attempt starts from the price the contract asks now.
        QCOMPARE(state->preciosNido().value(1), 0.025);
        QCOMPARE(state->nestLabels().first(), QStringLiteral("Nido Cripto 1 (0.025 BNB)"));
    }

    void fromTheOptionsToTheBasketList_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("opened");
        // The first progress comes before the options and the second belongs to the payment. Rows
        // that end early take the front of this list: four entries when the payment fails, three
        // when the confirmation is declined, two when the options are left.
        const QStringList allTheWay{QStringLiteral("progress"), QStringLiteral("nest/OpcionesNidoDialog"),
                                    QStringLiteral("nest/ConfirmarPagoDialog"), QStringLiteral("progress"),
                                    QStringLiteral("nest/PagoConfirmadoDialog")};
        QTest::newRow("copy and continue") << QVariantList{QStringLiteral("pagar"), true, QStringLiteral("copiar")} << false
                                           << allTheWay << true << true;
        QTest::newRow("continue without copying")
            << QVariantList{QStringLiteral("pagar"), true, QStringLiteral("continuar")} << false << allTheWay << false << true;
        QTest::newRow("payment fails") << QVariantList{QStringLiteral("pagar"), true} << true << allTheWay.mid(0, 4) << false
                                       << false;
        QTest::newRow("confirmation cancelled") << QVariantList{QStringLiteral("pagar"), false} << false
                                                << allTheWay.mid(0, 3) << false << false;
        // An invalid QVariant stands for a dialog closed without a button. It has to end the flow
        // just as the cancel button does, and not count as consent.
        QTest::newRow("confirmation dismissed") << QVariantList{QStringLiteral("pagar"), QVariant()} << false
                                                << allTheWay.mid(0, 3) << false << false;
        QTest::newRow("options cancelled") << QVariantList{QStringLiteral("cancelar")} << false << allTheWay.mid(0, 2)
                                           << false << false;
        QTest::newRow("options dismissed") << QVariantList{QVariant()} << false << allTheWay.mid(0, 2) << false << false;
    }

    void fromTheOptionsToTheBasketList()
    {
        QFETCH(QVariantList, answers);
        QFETCH(bool, failing);
        QFETCH(QStringList, dialogs);
        QFETCH(bool, copied);
        QFETCH(bool, opened);
        PaymentFixture fixture;
        ScriptedGameNode node;
        node.payer = PaymentFixture::player().publicAddress;
        // The refusal comes at the gas estimate, so the flow reaches the payment's progress dialog
        // but sends no transaction.
        if (failing)
            node.respond("eth_estimateGas", {ScriptedHttpServer::Action::Reply, 200, "application/json",
                                                      ScriptedGameNode::errorBody(-32005, QStringLiteral("limit exceeded"))});
        fixture.storePlayer(node.url().toString());
        auto state = fixture.open();
        // A known text is put on the clipboard first. Rows that do not copy can then prove that it
        // was left alone, which an empty clipboard would not show.
        QGuiApplication::clipboard()->setText(QStringLiteral("lo de antes"));
        fixture.dialogs.answers = answers;

        test::waitFor(state->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1")));
        QCOMPARE(kinds(fixture), dialogs);
        QCOMPARE(fixture.dialogs.openProgress, 0);
        QCOMPARE(node.count("eth_sendRawTransaction"), dialogs.contains(QStringLiteral("nest/PagoConfirmadoDialog")) ? 1 : 0);
        // Index 3 is the payment's progress, the second one in the list. Shorter rows never reach
        // it, hence the test of the size before the access.
        if (const auto *progress = dialogs.size() > 3 ? &fixture.dialogs.shown.at(3) : nullptr)
            QCOMPARE(progress->text, QStringLiteral("⏳ Procesando pago en el contrato...\n\nEspera mientras la red confirma "
                                                    "tu pago. No cierres la aplicación durante este proceso."));
        if (const auto *result = find(fixture, QStringLiteral("nest/PagoConfirmadoDialog"))) {
            QCOMPARE(result->title, QStringLiteral("¡Pago Confirmado!"));
            QCOMPARE(result->text, QStringLiteral("Tu pago ha sido procesado. Este es tu Hash de entrada:"));
            // The dialog shows the first six and the last four characters, while the clipboard and
            // the basket list get the whole hash, as checked below.
            QCOMPARE(result->properties.value(QStringLiteral("hashCorto")).toString(), QStringLiteral("0x7777...7777"));
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), copied ? node.paymentHash : QStringLiteral("lo de antes"));
        QStringList expectedMessages;
        if (copied)
            expectedMessages.append(QStringLiteral("Copiado al portapapeles"));
        if (failing)
            expectedMessages.append(messages::rateLimited);
        QCOMPARE(fixture.shownMessages(), expectedMessages);
        QCOMPARE(fixture.navigation.top(), opened ? QStringLiteral("CanastasScreen") : QStringLiteral("HomeScreen"));
        if (opened)
            compareParameters(fixture.navigation.stack.last().params, canastasParameters(*state, 1, node.paymentHash));
    }

    void manualEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("entered");   // empty: refused, the dialog stays
        // Sixteen digits four times make 64, the 32 bytes of a hash. Blanks around it are trimmed
        // and the case of the digits is kept as typed, but the prefix must be a lower-case 0x and
        // the length exact.
        const QString digits = QStringLiteral("0123456789abcdef").repeated(4);
        const QString hash = QStringLiteral("0x") + digits;
        QTest::newRow("the offered hash") << hash << hash;
        QTest::newRow("blanks around") << QStringLiteral(" \t") + hash + QStringLiteral("  \n") << hash;
        QTest::newRow("upper case") << QStringLiteral("0x") + digits.toUpper() << QStringLiteral("0x") + digits.toUpper();
        QTest::newRow("mixed case") << QStringLiteral("0xAbCd") + digits.mid(4) << QStringLiteral("0xAbCd") + digits.mid(4);
        QTest::newRow("0X") << QStringLiteral("0X") + digits << QString();
        QTest::newRow("no prefix") << digits << QString();
        QTest::newRow("63 digits") << hash.chopped(1) << QString();
        QTest::newRow("65 digits") << hash + QStringLiteral("a") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void manualEntry()
    {
        QFETCH(QString, typed);
        QFETCH(QString, entered);
        PaymentFixture fixture;
        // No server is started on this port: entering a hash by hand has to work without an answer
        // from a node.
        fixture.storePlayer(QStringLiteral("http://127.0.0.1:%1").arg(AnvilNode::freePort()));
        auto state = fixture.open();
        state->_mostrarDialogoIngresarHash(3, typed);
        const auto *dialog = find(fixture, QStringLiteral("nest/IngresarHashDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->title, QStringLiteral("Ingresar Hash"));
        QCOMPARE(dialog->properties.value(QStringLiteral("hash")).toString(), typed);
        QCOMPARE(dialog->properties.value(QStringLiteral("nido")).toInt(), 3);

        // The dialog's confirm button is played by calling the state directly. The result tells
        // the dialog whether to close: true for an accepted hash, false to stay open so that the
        // text can be corrected.
        const bool closes = state->_entrarConHashIngresado(3, typed);
        QCOMPARE(closes, !entered.isEmpty());
        if (entered.isEmpty()) {
            QCOMPARE(fixture.messageBar.shown.size(), 1);
            QCOMPARE(fixture.messageBar.shown.first().text, invalidHash);
            QCOMPARE(fixture.messageBar.shown.first().duration, 4000ms);
            QCOMPARE(fixture.navigation.depth(), 1);
        } else {
            QVERIFY(fixture.messageBar.shown.isEmpty());
            QCOMPARE(fixture.navigation.top(), QStringLiteral("CanastasScreen"));
            compareParameters(fixture.navigation.stack.last().params, canastasParameters(*state, 3, entered));
        }
        // The hash typed here is not one of the wallet's.
        QVERIFY(state->paymentHashes().isEmpty());
        // A typed hash opens the basket list but is not taken into the wallet's own hashes,
        // neither in memory nor in the key chain.
        QVERIFY(!fixture.keyChain.writes.contains(QStringLiteral("paymentHashes")));
    }
};

// The clipboard needs a QGuiApplication. QTEST_MAIN creates one when Qt GUI is linked, where
// QTEST_GUILESS_MAIN would not.
QTEST_MAIN(TestNestDialogs)
#include "tst_nest_dialogs.moc"
