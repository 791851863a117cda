// "Mis sorteos" beside the draws: the paid hashes the contract has not seen used, each with
// "Entrar" to the nest's basket list and "Reembolsar", the payments still being resolved,
// what the list says after a failed read, and "Retirar" while a withdrawal runs; the stored
// wallet's record read from the key chain, the contract asked through a scripted node.

#include "NestFixture.h"
#include "ScriptedGameNode.h"

#include "OperationWait.h"
#include "SignedTransaction.h"
#include "TaskWait.h"

#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "history/HashRefund.h"
#include "history/HistoryCache.h"
#include "history/HistoryListModel.h"
#include "history/MisSorteosScreenState.h"
#include "nest/PendingPayment.h"
#include "nest/WalletVault.h"
#include "shell/DisplayFormat.h"
#include "shell/ShellTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using yemaro::MisSorteosScreenState;

namespace {

QString hash(char digit)
{
    return QStringLiteral("0x") + QString(64, QLatin1Char(digit));
}

// The screen's parameters for the stored wallet on chain 56, through this endpoint.
MisSorteosScreenState::Parametros parametros(const QString &rpcUrl, const yemaro::wallet::WalletRecord &record)
{
    MisSorteosScreenState::Parametros p;
    p.rpcUrl = rpcUrl;
    p.contractAddress = yemaro::game::contractAddress();
    p.contractAbi = yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"));
    p.publicAddress = record.publicAddress;
    p.userId = record.userId;
    p.userIdSignature = record.userIdSignature;
    p.chainId = 56;
    return p;
}

QStringList shownHashes(const MisSorteosScreenState &state)
{
    QStringList shown;
    for (const QVariant &item : state.hashes())
        shown << QStringLiteral("%1 %2").arg(item.toMap().value("nido").toInt()).arg(item.toMap().value("hash").toString());
    return shown;
}

// A node with a finalized block and a wallet without rounds.
void finalizedBlock(ScriptedGameNode &node)
{
    node.result(QStringLiteral("eth_getBlockByNumber"),
                QJsonObject{{"number", eth::toQuantity(node.head - 2)}, {"timestamp", eth::toQuantity(quint64(1'765'000'000))}});
    node.call(QStringLiteral("rondasDeJugador"), {eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({})});
}

// The contract's index of the wallet's hashes as hashesDeJugador answers it.
void indexOfHashes(ScriptedGameNode &node, const QList<std::tuple<QString, int, eth::Uint256, int>> &hashes)
{
    finalizedBlock(node);
    QList<eth::AbiValue> list, nidos, montos, estados;
    for (const auto &[h, nido, monto, estado] : hashes) {
        list << eth::AbiValue::fromFixedBytes(eth::fromHex(h, 32));
        nidos << eth::AbiValue::fromUint(quint64(nido));
        montos << eth::AbiValue::fromUint(monto);
        estados << eth::AbiValue::fromUint(quint64(estado));
    }
    node.call(QStringLiteral("hashesDeJugador"), {eth::AbiValue::fromArray(list), eth::AbiValue::fromArray(nidos),
                                                  eth::AbiValue::fromArray(montos), eth::AbiValue::fromArray(estados)});
}

const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ull);   // 0.01 BNB

// The screen over a stored wallet whose nest 1 holds `stored`, read once.
struct RefundScreen
{
    NestFixture fixture;
    const yemaro::wallet::WalletRecord record = test::knownWallet();
    QTemporaryDir folder;
    std::unique_ptr<MisSorteosScreenState> state;

    RefundScreen(ScriptedGameNode &node, const QStringList &stored)
    {
        test::storeWallet(fixture.store, record);
        fixture.store.entries().insert(yemaro::wallet::paymentHashesKey,
                                       yemaro::wallet::serializePaymentHashes({{1, stored}}));
        yemaro::HistoryTimings timings;
        timings.refresh = 10min;
        state = std::make_unique<MisSorteosScreenState>(fixture.services(), parametros(node.url().toString(), record),
                                                        timings, folder.path());
        state->start();
    }

    QString stored(const QString &key) { return fixture.store.entries().value(key); }

    QString lastMessage() const
    {
        for (auto it = fixture.dialogs.shown.crbegin(); it != fixture.dialogs.shown.crend(); ++it) {
            if (it->kind == QLatin1String("message"))
                return it->title + QStringLiteral(": ") + it->text;
        }
        return {};
    }
};

} // namespace

class TestMisSorteosState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unusedHashesAndPendingPayments()
    {
        ScriptedGameNode node;
        finalizedBlock(node);
        node.spentHashes = {hash('1')};
        NestFixture fixture;
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        test::storeWallet(fixture.store, record);
        yemaro::wallet::PaymentHashes hashes{{1, {hash('1'), hash('2')}}, {3, {QStringLiteral("no es un hash"), hash('3')}}};
        fixture.store.entries().insert(yemaro::wallet::paymentHashesKey, yemaro::wallet::serializePaymentHashes(hashes));
        const QString pendiente = hash('9');
        fixture.store.entries().insert(QStringLiteral("pendingPaymentTransactions"),
                                       yemaro::wallet::serializePendingPayments({{2, pendiente, eth::Uint256(4)}}));

        const MisSorteosScreenState::Parametros p = parametros(node.url().toString(), record);
        yemaro::HistoryTimings timings;
        timings.refresh = 10min;
        QTemporaryDir folder;
        MisSorteosScreenState state(fixture.services(), p, timings, folder.path());
        state.start();
        QTRY_VERIFY_WITH_TIMEOUT(!state.cargando() && !state.hashes().isEmpty(), 20'000);

        // The spent one leaves, the malformed one is never asked about.
        QStringList shown;
        for (const QVariant &item : state.hashes())
            shown << QStringLiteral("%1 %2").arg(item.toMap().value("nido").toInt()).arg(item.toMap().value("hash").toString());
        QCOMPARE(shown, (QStringList{QStringLiteral("1 ") + hash('2'), QStringLiteral("3 ") + hash('3')}));
        QCOMPARE(state.pendientes().size(), 1);
        QCOMPARE(state.pendientes().first().toMap().value("nido").toInt(), 2);
        QVERIFY(state.pendientes().first().toMap().value("texto").toString().startsWith(QStringLiteral("⏳ Pago pendiente en Nido 2")));

        state.entrarConHash(3, hash('3'));
        QCOMPARE(fixture.navigation.top(), QStringLiteral("CanastasScreen"));
        const QVariantMap canastas = fixture.navigation.stack.last().params;
        QCOMPARE(canastas.value("nido").toInt(), 3);
        QCOMPARE(canastas.value("hashPago").toString(), hash('3'));
        QCOMPARE(canastas.value("userId").toString(), record.userId);
        QCOMPARE(canastas.value("userIdSignature").toString(), record.userIdSignature);
        QCOMPARE(canastas.value("publicAddress").toString(), record.publicAddress);
        QCOMPARE(canastas.value("rpcUrl").toString(), p.rpcUrl);
        // The withdrawal's place stays hidden until an amount is credited.
        QVERIFY(!state.acreditadoVisible());
    }

    // The contract's index of the wallet's hashes decides without a call per hash, and shows
    // what the key chain no longer lists but the contract holds unused (a hash a void round
    // gave back), each with its amount.
    void theContractsIndexOfHashes()
    {
        ScriptedGameNode node;
        indexOfHashes(node, {{hash('1'), 1, kDecimo, 0}, {hash('2'), 1, kDecimo, 1}, {hash('4'), 2, 2 * kDecimo, 0},
                     {hash('5'), 3, 3 * kDecimo, 2}});
        RefundScreen screen(node, {hash('1'), hash('2')});
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->cargando() && !screen.state->hashes().isEmpty(), 20'000);

        QCOMPARE(shownHashes(*screen.state), (QStringList{QStringLiteral("1 ") + hash('1'), QStringLiteral("2 ") + hash('4')}));
        QVERIFY(screen.state->hashes().at(0).toMap().value("texto").toString().endsWith(QStringLiteral(" · 0.01 BNB")));
        QVERIFY(screen.state->hashes().at(1).toMap().value("texto").toString().endsWith(QStringLiteral(" · 0.02 BNB")));
        QCOMPARE(node.count(QStringLiteral("hashesUsados")), 0);
    }

    // "Reembolsar": the confirmation with the amount and the fee line, reembolsarHash(hash)
    // signed for the game on the build's chain under the refund's ceiling, and once the
    // receipt carries the contract's HashReembolsado and the contract holds the hash used,
    // the hash leaves the live list for the archive.
    void aRefundArchivesTheHash()
    {
        ScriptedGameNode node;
        indexOfHashes(node, {{hash('1'), 1, kDecimo, 0}, {hash('a'), 1, kDecimo, 0}});
        // Kept as it was pasted: upper-case digits, a space before.
        const QString kept = QStringLiteral(" 0x") + QString(64, QLatin1Char('A'));
        RefundScreen screen(node, {hash('1'), kept});
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->cargando() && screen.state->hashes().size() == 2, 20'000);
        const QString row = screen.state->hashes().at(1).toMap().value("hash").toString();
        QCOMPARE(row, kept.trimmed());
        screen.fixture.dialogs.answers = {true};

        test::waitFor(screen.state->reembolsar(1, row));
        QCOMPARE(screen.lastMessage(), QStringLiteral("Reembolso completado: Se acreditaron 0.01 BNB a tu favor en el "
                                                      "contrato por el Hash %1. Envíalos a tu billetera con \"Retirar\".")
                                           .arg(yemaro::shortText(row)));
        const auto &asked = screen.fixture.dialogs.shown.first();
        QCOMPARE(asked.kind, QStringLiteral("confirm"));
        QVERIFY2(asked.text.contains(QStringLiteral("del Nido 1 (0.01 BNB)")), qPrintable(asked.text));
        QVERIFY2(asked.text.contains(yemaro::fees::maxFeeLine(yemaro::fees::maxFee(
                     eth::Uint256(1'000'000'000ull), yemaro::fees::TransactionKind::ReembolsarHash))),
                 qPrintable(asked.text));
        QCOMPARE(screen.fixture.dialogs.openProgress, 0);
        QVERIFY(!screen.state->reembolsando());

        const QList<SignedTransaction> sent = node.sent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().to, yemaro::game::contractAddress());
        QCOMPARE(sent.first().from, screen.record.publicAddress.toLower());
        QCOMPARE(sent.first().chainId, quint64(yemaro::build::chainId));
        QCOMPARE(eth::toDecimal(sent.first().value), QStringLiteral("0"));
        QCOMPARE(sent.first().data, node.game.encodeCall(u"reembolsarHash", {eth::AbiValue::fromFixedBytes(eth::fromHex(hash('a'), 32))}));
        QVERIFY(sent.first().gasLimit <= yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::ReembolsarHash));

        // The stored text as it was kept goes to the archive; the other hash stays.
        const auto hashes = yemaro::wallet::parsePaymentHashes(screen.stored(yemaro::wallet::paymentHashesKey));
        QVERIFY(hashes);
        QCOMPARE(*hashes, (yemaro::wallet::PaymentHashes{{1, {hash('1')}}}));
        const QJsonArray archive = QJsonDocument::fromJson(screen.stored(QStringLiteral("paymentHashesArchive")).toUtf8()).array();
        QCOMPARE(archive.size(), 1);
        QCOMPARE(archive.first().toObject().value("nido").toInt(), 1);
        QCOMPARE(archive.first().toObject().value("hash").toString(), kept);
        QCOMPARE(archive.first().toObject().value("reason").toString(), QStringLiteral("reembolsado"));
        QCOMPARE(shownHashes(*screen.state), QStringList{QStringLiteral("1 ") + hash('1')});
    }

    // A refund the contract refuses, the player declines, or that the chain does not show
    // done: a clear message (none when declined), and the hash stays where it was.
    void aRefundNotDoneArchivesNothing_data()
    {
        QTest::addColumn<QString>("estimateError");   // the node's estimate fails with it
        QTest::addColumn<bool>("confirms");
        QTest::addColumn<int>("receiptStatus");
        QTest::addColumn<bool>("receiptCarriesEvent");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("message");   // empty: none
        const QString title = QStringLiteral("Reembolsar Hash: ");
        QTest::newRow("spent") << "execution reverted: Hash ya utilizado" << true << 1 << true << 0
                               << title + QStringLiteral("⚠️ Este Hash ya fue utilizado o reembolsado: no se puede reembolsar.");
        QTest::newRow("another wallet's") << "execution reverted: Hash no pertenece al remitente" << true << 1 << true << 0
                                          << title + QStringLiteral("⚠️ Este Hash no pertenece a esta billetera.");
        QTest::newRow("declined") << QString() << false << 1 << true << 0 << QString();
        QTest::newRow("reverted receipt")
            << QString() << true << 0 << true << 1
            << title + QStringLiteral("⚠️ La transacción fue revertida en el contrato. Se cobró el gas, pero el Hash no fue reembolsado.");
        QTest::newRow("a receipt without the contract's refund")
            << QString() << true << 1 << false << 1
            << title + QStringLiteral("⚠️ No se pudo confirmar el reembolso con el contrato. Revisa \"Mis sorteos\" en unos "
                                      "momentos antes de intentarlo de nuevo.");
    }

    void aRefundNotDoneArchivesNothing()
    {
        QFETCH(QString, estimateError);
        QFETCH(bool, confirms);
        QFETCH(int, receiptStatus);
        QFETCH(bool, receiptCarriesEvent);
        QFETCH(int, sends);
        QFETCH(QString, message);
        ScriptedGameNode node;
        finalizedBlock(node);
        if (!estimateError.isEmpty())
            node.error(QStringLiteral("eth_estimateGas"), 3, estimateError);
        node.receiptStatus = receiptStatus;
        node.receiptCarriesEvent = receiptCarriesEvent;
        RefundScreen screen(node, {hash('3')});
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->cargando() && screen.state->hashes().size() == 1, 20'000);
        const QString before = screen.stored(yemaro::wallet::paymentHashesKey);
        screen.fixture.dialogs.answers = {confirms};

        test::waitFor(screen.state->reembolsar(1, hash('3')));
        QCOMPARE(screen.lastMessage(), message);
        QCOMPARE(node.sent().size(), sends);
        QCOMPARE(screen.fixture.dialogs.openProgress, 0);
        QVERIFY(!screen.state->reembolsando());
        QCOMPARE(screen.stored(yemaro::wallet::paymentHashesKey), before);
        QVERIFY(!screen.fixture.store.entries().contains(QStringLiteral("paymentHashesArchive")));
    }

    // A node that takes the request and never answers: what the cache holds is on the
    // screen from the start, not after the read gives up.
    void theCacheShowsBeforeTheNodeAnswers()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        NestFixture fixture;
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        test::storeWallet(fixture.store, record);
        QTemporaryDir folder;
        const QString game = yemaro::game::contractAddress();
        {
            yemaro::HistoryCache cache(folder.path(), 56, game, record.publicAddress);
            QVERIFY(cache.open());
            QList<yemaro::history::RondaDelJugador> rondas;
            for (quint64 ronda = 1; ronda <= 3; ++ronda)
            {
                yemaro::history::EstadoRonda abierta;
                abierta.nido = 1;
                abierta.canasta = int(ronda);
                abierta.jugadores = 3;
                abierta.precio = kDecimo;
                rondas.append({ronda - 1, {ronda, 1, int(ronda), 100 + ronda, 1000 + ronda, QString(), 1'700'000'000}, abierta, false});
            }
            QVERIFY(cache.guardarRondas(rondas));
        }

        const MisSorteosScreenState::Parametros p =
            parametros(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), record);
        yemaro::HistoryTimings timings;
        timings.refresh = 10min;
        MisSorteosScreenState state(fixture.services(), p, timings, folder.path());
        state.start();
        QVERIFY(state.cargando());
        QCOMPARE(state.sorteos()->filas().size(), 3);
        QCOMPARE(state.sorteos()->filas().first().entrada.ronda, quint64(3));
    }

    // A read that fails over an empty cache says so and offers "Reintentar", never that the
    // wallet has no entry; a read that then works says that.
    void aFailedReadIsNotAnEmptyHistory()
    {
        ScriptedGameNode node;
        node.error(QStringLiteral("eth_getBlockByNumber"), -32000, QStringLiteral("upstream unavailable"));
        RefundScreen screen(node, {});
        MisSorteosScreenState &state = *screen.state;
        QCOMPARE(state.vacioTexto(), QStringLiteral("⏳ Leyendo tus sorteos de la Blockchain..."));
        QTRY_VERIFY_WITH_TIMEOUT(!state.cargando(), 20'000);
        QVERIFY(state.sorteos()->filas().isEmpty());
        QVERIFY(state.lecturaFallida());
        QCOMPARE(state.vacioTexto(), QStringLiteral("No se pudo leer tu historial. Revisa tu conexión e inténtalo de nuevo."));

        node.clearAnswer(QStringLiteral("eth_getBlockByNumber"));
        finalizedBlock(node);
        node.call(QStringLiteral("hashesDeJugador"), {eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({}),
                                                      eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({})});
        test::waitFor(state.actualizar());
        QVERIFY(!state.lecturaFallida());
        QCOMPARE(state.vacioTexto(), QStringLiteral("Todavía no has entrado a ningún sorteo con esta billetera."));
    }

    // "Retirar" waits while a withdrawal runs, and the credited amount's row goes once the
    // contract holds nothing more for the player.
    void aWithdrawalInProgressHoldsTheButton()
    {
        ScriptedGameNode node;
        indexOfHashes(node, {});
        const eth::Uint256 credito = 5 * kDecimo;
        node.respond(QStringLiteral("saldoPendiente"), [&node, credito](const QJsonObject &) {
            const eth::Uint256 saldo = node.sentTransaction.isEmpty() ? credito : eth::Uint256(0);
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toHex(eth::toWord(saldo))));
        });
        node.gasEstimate = 40'000;
        node.receiptCarriesEvent = false;
        RefundScreen screen(node, {});
        node.withdrawer = screen.record.publicAddress;
        node.withdrawn = credito;
        MisSorteosScreenState &state = *screen.state;
        QTRY_VERIFY_WITH_TIMEOUT(!state.cargando() && state.acreditadoVisible(), 20'000);
        QCOMPARE(state.totalPorRetirar(), QStringLiteral("0.05 BNB"));
        QVERIFY(!state.retirando());

        screen.fixture.dialogs.answers = {true};
        QSignalSpy cambios(&state, &MisSorteosScreenState::retirandoChanged);
        yemaro::Operation retiro = state.retirar();
        QVERIFY(state.retirando());
        QCOMPARE(cambios.size(), 1);
        test::waitFor(std::move(retiro));
        QVERIFY(!state.retirando());
        QCOMPARE(screen.lastMessage(), QStringLiteral("Retiro completado: Se enviaron 0.05 BNB a tu dirección %1.")
                                           .arg(yemaro::shortText(screen.record.publicAddress)));
        QCOMPARE(node.sent().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!state.acreditadoVisible(), 20'000);
        QCOMPARE(state.totalPorRetirar(), QStringLiteral("0 BNB"));
    }
};

QTEST_MAIN(TestMisSorteosState)
#include "tst_mis_sorteos_state.moc"
