// "Mis sorteos" beside the draws: the paid hashes the contract has not seen used, each with
// "Entrar" to the nest's basket list and "Reembolsar", the payments still being resolved,
// what the list says after a failed read, "Retirar" while a withdrawal runs, and the calls a
// held-up round's row offers ("Pedir el sorteo", "Liquidar sorteo", "Anular ronda") with
// their fee checks, refusals and the row read again; the stored wallet's record read from
// the key chain, the contract asked through a scripted node.

#include "NestFixture.h"
#include "ScriptedGameNode.h"

#include "OperationWait.h"
#include "SignedTransaction.h"
#include "TaskWait.h"

#include "chain/ExpectedChain.h"
#include "chain/ExpectedChain.h"
#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "chain/RoundPush.h"
#include "history/HashRefund.h"
#include "history/HistoryListModel.h"
#include "history/MisSorteosScreenState.h"
#include "records/HistoryCache.h"
#include "shell/DisplayFormat.h"
#include "shell/ShellTexts.h"
#include "wallet/PendingPayment.h"
#include "wallet/WalletVault.h"

#include "eth/AbiCodec.h"
#include "eth/Hex.h"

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

// The hash of every block the scripted nodes give.
const QString kBlockHash = QStringLiteral("0x") + QString(64, u'b');

// A node with a finalized block and a wallet without rounds.
void finalizedBlock(ScriptedGameNode &node)
{
    node.result(QStringLiteral("eth_getBlockByNumber"),
                QJsonObject{{"number", eth::toQuantity(node.head - 2)}, {"hash", kBlockHash},
                            {"timestamp", eth::toQuantity(quint64(1'765'000'000))}});
    node.call(QStringLiteral("rondasDeJugador"), {eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({})});
}

// What a node may ask that nothing is signed for.
enum class NodeLie { None, GreedyGasPrice, AnotherChain, EstimateAtTheCeiling };

// One gwei over the build's gas price ceiling.
eth::Uint256 greedyGasPrice()
{
    return yemaro::fees::gasPriceCeiling() + eth::Uint256(1'000'000'000ull);
}

void tell(ScriptedGameNode &node, NodeLie lie)
{
    switch (lie) {
    case NodeLie::None:
        break;
    case NodeLie::GreedyGasPrice:
        node.gasPrices = {greedyGasPrice()};
        break;
    case NodeLie::AnotherChain:
        node.chainId = 97;
        break;
    case NodeLie::EstimateAtTheCeiling:
        // What the refund would ask for over it is past the ceiling.
        node.gasEstimate = yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::ReembolsarHash);
        break;
    }
}

// What the fee checks say when `check` trips them.
QString refusalOf(const std::function<void()> &check)
{
    try {
        check();
    } catch (const yemaro::fees::FeeRefused &refused) {
        return QString::fromUtf8(refused.what());
    }
    return QStringLiteral("not refused");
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
    // As many as listed, each a payment of the wallet's.
    node.call(QStringLiteral("totalHashesDeJugador"), {eth::AbiValue::fromUint(quint64(hashes.size()))});
    node.accountNonce = std::max(node.accountNonce, eth::Uint256(quint64(hashes.size())));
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


using yemaro::chains::RoundCall;
using yemaro::history::Estado;

// The player's one round as the contract holds it before the player's call reaches the chain
// and after, answered by the round's views; the receipt of the call carries the contract's
// event for the round (or not, or another round's).
struct HeldUpRound
{
    static constexpr quint64 kId = ScriptedGameNode::kRonda;
    struct State
    {
        int estado = 0;
        int jugadores = 10;
        quint64 bloqueSolicitud = 0;
        qint64 anulableDesde = 0;
        int motivo = 0;
        bool sorteada = false;
    };
    State antes;
    State despues;
    QString evento;              // the event the receipt carries; empty: none
    quint64 eventoRonda = kId;   // the round it names

    static QString encode(const char *function, const QList<eth::AbiValue> &values)
    {
        QList<eth::AbiType> types;
        for (const eth::AbiParam &param : ScriptedGameNode::contract().function(QString::fromLatin1(function)).outputs())
            types << param.type;
        return eth::toHex(eth::abi::encode(types, values));
    }

    static QString word(const eth::Uint256 &value) { return eth::toHex(eth::toWord(value)); }

    void install(ScriptedGameNode &node, const QString &player)
    {
        // A finalized block at the node's time; a wallet of no hashes and this one round.
        node.result(QStringLiteral("eth_getBlockByNumber"),
                    QJsonObject{{"number", eth::toQuantity(node.head - 2)}, {"hash", kBlockHash},
                                {"timestamp", eth::toQuantity(ScriptedGameNode::kBlockTime)}});
        node.oneRoundOfPlayer(kId, 427);
        const auto ahora = [this, &node]() -> const State & {
            return node.sentTransaction.isEmpty() || node.receiptStatus != 1 ? antes : despues;
        };
        node.respond(QStringLiteral("estadoRonda"), [ahora](const QJsonObject &) {
            const State &e = ahora();
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(encode("estadoRonda", {
                eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3), eth::AbiValue::fromUint(e.jugadores),
                eth::AbiValue::fromBool(e.sorteada), eth::AbiValue::fromUint(e.bloqueSolicitud > 0 ? 9 : 0),
                eth::AbiValue::fromUint(e.bloqueSolicitud), eth::AbiValue::fromUint(e.estado),
                eth::AbiValue::fromUint(kDecimo)})));
        });
        node.respond(QStringLiteral("anulacionDeRonda"), [ahora](const QJsonObject &) {
            const State &e = ahora();
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(encode("anulacionDeRonda", {
                eth::AbiValue::fromUint(e.motivo), eth::AbiValue::fromUint(quint64(e.anulableDesde))})));
        });
        node.respond(QStringLiteral("ganadorDeRonda"), [ahora](const QJsonObject &) {
            const State &e = ahora();
            const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(encode("ganadorDeRonda", {
                eth::AbiValue::fromAddress(e.sorteada ? kOtro : QStringLiteral("0x") + QString(40, u'0')),
                eth::AbiValue::fromUint(e.sorteada ? 55 : 0)})));
        });
        // The round's ten players: the wallet, the winner and eight more.
        node.respond(QStringLiteral("jugadoresDeRonda"), [player](const QJsonObject &) {
            QList<eth::AbiValue> jugadores{eth::AbiValue::fromAddress(player),
                                           eth::AbiValue::fromAddress(QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc"))};
            for (int i = 3; i <= 10; ++i)
                jugadores << eth::AbiValue::fromAddress(QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0')));
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(encode("jugadoresDeRonda", {eth::AbiValue::fromArray(jugadores)})));
        });
        node.respond(QStringLiteral("eth_getTransactionReceipt"), [this, &node, player](const QJsonObject &) {
            if (node.sentTransaction.isEmpty())
                return ScriptedGameNode::reply(ScriptedGameNode::resultBody(QJsonValue::Null));
            QJsonArray logs;
            if (!evento.isEmpty() && node.receiptStatus == 1) {
                // (nido, canasta, ronda indexed; then the request, the one who paid it out, or the reason)
                const QString valor = evento == QLatin1String("SorteoLiquidado")
                                          ? QStringLiteral("0x") + QString(24, u'0') + player.mid(2).toLower()
                                          : word(evento == QLatin1String("SorteoAnulado") ? despues.motivo : 9);
                logs.append(QJsonObject{{"address", node.game.address()},
                                        {"topics", QJsonArray{eth::toHex(node.game.event(evento).topic()), word(1),
                                                              word(3), word(eventoRonda)}},
                                        {"data", valor},
                                        {"blockNumber", eth::toQuantity(ScriptedGameNode::kBlock)},
                                        {"transactionHash", node.sentTransaction},
                                        {"logIndex", "0x0"},
                                        {"removed", false}});
            }
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(
                QJsonObject{{"transactionHash", node.sentTransaction},
                            {"status", QStringLiteral("0x%1").arg(node.receiptStatus)},
                            {"blockNumber", eth::toQuantity(ScriptedGameNode::kBlock)},
                            {"gasUsed", "0x5208"},
                            {"logs", logs}}));
        });
    }
};

// The screen over a stored wallet with no hashes, its history read again a moment after a call.
struct PushScreen
{
    NestFixture fixture;
    const yemaro::wallet::WalletRecord record = test::knownWallet();
    QTemporaryDir folder;
    std::unique_ptr<MisSorteosScreenState> state;

    explicit PushScreen(ScriptedGameNode &node)
    {
        test::storeWallet(fixture.store, record);
        yemaro::HistoryTimings timings;
        timings.refresh = 10min;
        timings.finalityPause = 20ms;
        state = std::make_unique<MisSorteosScreenState>(fixture.services(), parametros(node.url().toString(), record),
                                                        timings, folder.path());
        state->start();
    }

    QVariantList acciones() const
    {
        const auto *model = state->sorteos();
        return model->rowCount() ? model->data(model->index(0), yemaro::HistoryListModel::AccionesRole).toList()
                                 : QVariantList();
    }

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

Q_DECLARE_METATYPE(HeldUpRound::State)
Q_DECLARE_METATYPE(Estado)
Q_DECLARE_METATYPE(NodeLie)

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
        QTest::addColumn<NodeLie>("lie");
        QTest::addColumn<QString>("estimateError");   // the node's estimate fails with it
        QTest::addColumn<bool>("confirms");
        QTest::addColumn<int>("receiptStatus");
        QTest::addColumn<bool>("receiptCarriesEvent");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("message");   // empty: none
        const QString title = QStringLiteral("Reembolsar Hash: ");
        // Nodes nothing may be signed through, refused before the player is asked.
        QTest::newRow("gas price above the ceiling")
            << NodeLie::GreedyGasPrice << QString() << true << 1 << true << 0
            << title + refusalOf([] { yemaro::fees::checkGasPrice(greedyGasPrice()); });
        QTest::newRow("node on another chain")
            << NodeLie::AnotherChain << QString() << true << 1 << true << 0 << title + yemaro::chains::wrongChainMessage(97);
        const eth::Uint256 ceiling = yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::ReembolsarHash);
        QTest::newRow("gas estimate above the ceiling")
            << NodeLie::EstimateAtTheCeiling << QString() << true << 1 << true << 0
            << title + refusalOf([&] { yemaro::fees::checkGasLimit(ceiling * 11 / 10, yemaro::fees::TransactionKind::ReembolsarHash); });
        QTest::newRow("spent") << NodeLie::None << "execution reverted: Hash ya utilizado" << true << 1 << true << 0
                               << title + QStringLiteral("⚠️ Este Hash ya fue utilizado o reembolsado: no se puede reembolsar.");
        QTest::newRow("another wallet's") << NodeLie::None << "execution reverted: Hash no pertenece al remitente" << true << 1 << true << 0
                                          << title + QStringLiteral("⚠️ Este Hash no pertenece a esta billetera.");
        QTest::newRow("declined") << NodeLie::None << QString() << false << 1 << true << 0 << QString();
        QTest::newRow("reverted receipt")
            << NodeLie::None << QString() << true << 0 << true << 1
            << title + QStringLiteral("⚠️ La transacción fue revertida en el contrato. Se cobró el gas, pero el Hash no fue reembolsado.");
        QTest::newRow("a receipt without the contract's refund")
            << NodeLie::None << QString() << true << 1 << false << 1
            << title + QStringLiteral("⚠️ No se pudo confirmar el reembolso con el contrato. Revisa \"Mis sorteos\" en unos "
                                      "momentos antes de intentarlo de nuevo.");
    }

    void aRefundNotDoneArchivesNothing()
    {
        QFETCH(NodeLie, lie);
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
        tell(node, lie);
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

    // A held-up round's row offers what the contract allows for it; the call is confirmed
    // with its fee line, signed for the game on the build's chain under its own ceiling, and
    // once the receipt carries the contract's event for the round the row is read again and
    // shows the round moved on.
    void aHeldUpRoundIsPushedOnFromItsRow_data()
    {
        QTest::addColumn<HeldUpRound::State>("antes");
        QTest::addColumn<HeldUpRound::State>("despues");
        QTest::addColumn<QStringList>("ofrece");
        QTest::addColumn<RoundCall>("llamada");
        QTest::addColumn<QString>("evento");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<Estado>("fila");
        using S = HeldUpRound::State;
        const qint64 ahora = qint64(ScriptedGameNode::kBlockTime);
        const QString canasta = QStringLiteral("Ronda 41 (Nido 1 - Canasta 3)");
        QTest::newRow("Pedir el sorteo") << S{4, 10, 0, ahora + 3600} << S{1, 10, 950, ahora + 3 * 86400}
                                         << QStringList{QStringLiteral("Pedir el sorteo")} << RoundCall::SolicitarSorteo
                                         << "SorteoSolicitado"
                                         << QStringLiteral("Sorteo pedido: El coordinador aceptó el pedido del sorteo de "
                                                           "la %1. El ganador se conocerá en cuanto llegue su respuesta.")
                                                .arg(canasta)
                                         << Estado::Sorteando;
        QTest::newRow("Liquidar sorteo") << S{5, 10, 950} << S{2, 10, 950, 0, 0, true}
                                         << QStringList{QStringLiteral("Liquidar sorteo")} << RoundCall::LiquidarSorteo
                                         << "SorteoLiquidado"
                                         << QStringLiteral("Sorteo liquidado: El sorteo de la %1 quedó pagado. Su "
                                                           "resultado está en \"Mis sorteos\".")
                                                .arg(canasta)
                                         << Estado::NoGanado;
        QTest::newRow("Anular ronda, open past its deadline")
            << S{0, 4, 0, ahora - 60} << S{3, 4, 0, 0, 2} << QStringList{QStringLiteral("Anular ronda")}
            << RoundCall::AnularRonda << "SorteoAnulado"
            << QStringLiteral("Ronda anulada: La %1 quedó anulada. Tu Hash quedó libre: entra en otra canasta o "
                              "reembólsalo en \"Mis sorteos\".")
                   .arg(canasta)
            << Estado::Anulado;
        QTest::newRow("Anular ronda, its draw not asked in time")
            << S{4, 10, 0, ahora} << S{3, 10, 0, 0, 5}
            << QStringList{QStringLiteral("Pedir el sorteo"), QStringLiteral("Anular ronda")} << RoundCall::AnularRonda
            << "SorteoAnulado"
            << QStringLiteral("Ronda anulada: La %1 quedó anulada. Tu Hash quedó libre: entra en otra canasta o "
                              "reembólsalo en \"Mis sorteos\".")
                   .arg(canasta)
            << Estado::Anulado;
    }

    void aHeldUpRoundIsPushedOnFromItsRow()
    {
        QFETCH(HeldUpRound::State, antes);
        QFETCH(HeldUpRound::State, despues);
        QFETCH(QStringList, ofrece);
        QFETCH(RoundCall, llamada);
        QFETCH(QString, evento);
        QFETCH(QString, mensaje);
        QFETCH(Estado, fila);
        ScriptedGameNode node;
        HeldUpRound ronda{antes, despues, evento};
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        ronda.install(node, record.publicAddress);
        PushScreen screen(node);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->cargando() && screen.state->sorteos()->rowCount() == 1, 20'000);
        QStringList ofrecidas;
        for (const QVariant &accion : screen.acciones())
            ofrecidas << accion.toMap().value("nombre").toString();
        QCOMPARE(ofrecidas, ofrece);

        screen.fixture.dialogs.answers = {true};
        QSignalSpy cambios(screen.state.get(), &MisSorteosScreenState::empujandoChanged);
        // When the contract has done it, the row offers nothing, whatever the finalized
        // block shows yet.
        QVariantList alHacerse{QStringLiteral("never done")};
        connect(screen.state->empuje(), &yemaro::chains::RoundPush::hecho, this, [&] { alHacerse = screen.acciones(); });
        yemaro::Operation empuje = screen.state->empujar(0, int(llamada));
        // Checked once it is over: a call left running would outlive the test.
        const bool empujando = screen.state->empujando();
        const qsizetype avisos = cambios.size();
        // Nor while the call runs: no second one for the same round.
        const bool ocultas = screen.acciones().isEmpty();
        const bool segundaRechazada = screen.state->empujar(0, int(llamada)).isDone();
        test::waitFor(std::move(empuje));
        QVERIFY(empujando);
        QCOMPARE(avisos, 1);
        QVERIFY(ocultas);
        QVERIFY(segundaRechazada);
        QVERIFY(alHacerse.isEmpty());
        QVERIFY(!screen.state->empujando());
        QCOMPARE(screen.lastMessage(), mensaje);
        const auto &asked = screen.fixture.dialogs.shown.first();
        QCOMPARE(asked.kind, QStringLiteral("confirm"));
        QCOMPARE(asked.title, yemaro::chains::RoundPush::nombre(llamada));
        const yemaro::fees::TransactionKind kind = llamada == RoundCall::SolicitarSorteo ? yemaro::fees::TransactionKind::SolicitarSorteo
                                                   : llamada == RoundCall::LiquidarSorteo ? yemaro::fees::TransactionKind::LiquidarSorteo
                                                                                          : yemaro::fees::TransactionKind::AnularRonda;
        QVERIFY2(asked.text.contains(yemaro::fees::maxFeeLine(yemaro::fees::maxFee(eth::Uint256(1'000'000'000ull), kind))),
                 qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("Ronda 41 (Nido 1 - Canasta 3)")), qPrintable(asked.text));
        // The progress dialog was open while it ran, and is closed.
        QVERIFY(std::any_of(screen.fixture.dialogs.shown.cbegin(), screen.fixture.dialogs.shown.cend(),
                            [](const auto &d) { return d.kind == QLatin1String("progress"); }));
        QCOMPARE(screen.fixture.dialogs.openProgress, 0);

        const QList<SignedTransaction> sent = node.sent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().to, yemaro::game::contractAddress());
        QCOMPARE(sent.first().from, record.publicAddress.toLower());
        QCOMPARE(sent.first().chainId, quint64(yemaro::build::chainId));
        QCOMPARE(eth::toDecimal(sent.first().value), QStringLiteral("0"));
        QCOMPARE(sent.first().data, node.game.encodeCall(yemaro::chains::RoundPush::funcion(llamada),
                                                         {eth::AbiValue::fromUint(HeldUpRound::kId)}));
        QVERIFY(sent.first().gasLimit <= yemaro::fees::gasLimitCeiling(kind));

        // The row is read again and shows the round moved on, with nothing left to call.
        QTRY_COMPARE_WITH_TIMEOUT(screen.state->sorteos()->filas().value(0).estado, fila, 10'000);
        QTRY_VERIFY(screen.acciones().isEmpty());
    }

    // A call that does not go through: refused before anything is signed (a fee above the
    // call's ceiling, the contract's refusal in the node's estimate, the player declining),
    // or sent and not done (a reverted receipt, a receipt without the contract's event for
    // this round). A clear message (none when declined), and the row offers its call again.
    void aPushThatDoesNotGoThrough_data()
    {
        QTest::addColumn<RoundCall>("llamada");
        QTest::addColumn<QString>("estimateError");
        QTest::addColumn<bool>("sobreElTecho");   // the node's estimate passes the call's ceiling
        QTest::addColumn<bool>("confirma");
        QTest::addColumn<int>("receiptStatus");
        QTest::addColumn<quint64>("eventoRonda");   // the round the receipt's event names; 0: no event
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("mensaje");       // empty: none
        QTest::addColumn<quint64>("gwei");          // the node's gas price
        QTest::addColumn<quint64>("cadena");        // the node's chain
        const QString pedir = QStringLiteral("Pedir el sorteo: ");
        const quint64 suya = HeldUpRound::kId;
        const quint64 red = quint64(yemaro::build::chainId);
        const quint64 techo = yemaro::build::maxGasPriceGwei;
        QTest::newRow("an estimate above the ceiling")
            << RoundCall::SolicitarSorteo << QString() << true << true << 1 << suya << 0
            << pedir + QStringLiteral("El nodo RPC calcula un gas anormalmente alto para esta transacción (%1). Cambia "
                                      "de RPC e intenta de nuevo.")
                           .arg(eth::toDecimal(yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::SolicitarSorteo) * 11 / 10)) << quint64(1) << red;
        QTest::newRow("asked already by someone else")
            << RoundCall::SolicitarSorteo << "execution reverted: Ronda sin sorteo por solicitar" << false << true << 1
            << suya << 0
            << pedir + QStringLiteral("⚠️ Esta ronda ya no espera que se pida su sorteo: alguien se adelantó o la ronda cambió.") << quint64(1) << red;
        QTest::newRow("refused again by the coordinator")
            << RoundCall::SolicitarSorteo << "execution reverted: Solicitud rechazada por el coordinador" << false << true
            << 1 << suya << 0
            << pedir + QStringLiteral("⚠️ El coordinador del sorteo volvió a rechazar el pedido. Inténtalo más tarde; "
                                      "pasado el plazo, la ronda se puede anular.") << quint64(1) << red;
        QTest::newRow("declined") << RoundCall::SolicitarSorteo << QString() << false << false << 1 << suya << 0 << QString() << quint64(1) << red;
        QTest::newRow("reverted receipt")
            << RoundCall::SolicitarSorteo << QString() << false << true << 0 << suya << 1
            << pedir + QStringLiteral("⚠️ La transacción fue revertida en el contrato. Se cobró el gas, pero la ronda no cambió.") << quint64(1) << red;
        QTest::newRow("a receipt without the contract's event")
            << RoundCall::SolicitarSorteo << QString() << false << true << 1 << quint64(0) << 1
            << pedir + QStringLiteral("⚠️ No se pudo confirmar la operación con el contrato. Revisa \"Mis sorteos\" en "
                                      "unos momentos antes de intentarlo de nuevo.") << quint64(1) << red;
        QTest::newRow("a receipt with another round's event")
            << RoundCall::SolicitarSorteo << QString() << false << true << 1 << suya + 1 << 1
            << pedir + QStringLiteral("⚠️ No se pudo confirmar la operación con el contrato. Revisa \"Mis sorteos\" en "
                                      "unos momentos antes de intentarlo de nuevo.") << quint64(1) << red;
        QTest::newRow("voiding it still in time")
            << RoundCall::AnularRonda << "execution reverted: Ronda aun en plazo" << false << true << 1 << suya << 0
            << QStringLiteral("Anular ronda: ⚠️ Esta ronda todavía está en plazo: aún no se puede anular.") << quint64(1) << red;
        QTest::newRow("a gas price above the ceiling")
            << RoundCall::SolicitarSorteo << QString() << false << true << 1 << suya << 0
            << pedir + QStringLiteral("El nodo RPC pide una comisión de red anormalmente alta (%1 gwei). Cambia de RPC e "
                                      "intenta de nuevo.")
                           .arg(techo + 1)
            << techo + 1 << red;
        QTest::newRow("a node of another chain")
            << RoundCall::SolicitarSorteo << QString() << false << true << 1 << suya << 0
            << pedir + yemaro::chains::wrongChainMessage(97) << quint64(1) << quint64(97);
    }

    void aPushThatDoesNotGoThrough()
    {
        QFETCH(RoundCall, llamada);
        QFETCH(QString, estimateError);
        QFETCH(bool, sobreElTecho);
        QFETCH(bool, confirma);
        QFETCH(int, receiptStatus);
        QFETCH(quint64, eventoRonda);
        QFETCH(int, sends);
        QFETCH(QString, mensaje);
        QFETCH(quint64, gwei);
        QFETCH(quint64, cadena);
        ScriptedGameNode node;
        node.gasPrices = {eth::Uint256(gwei) * 1'000'000'000ull};
        // Not asked, and past its deadline: both calls are offered.
        const qint64 ahora = qint64(ScriptedGameNode::kBlockTime);
        HeldUpRound ronda{{4, 10, 0, ahora}, {1, 10, 950, ahora + 3 * 86400},
                          llamada == RoundCall::AnularRonda ? QStringLiteral("SorteoAnulado") : QStringLiteral("SorteoSolicitado"),
                          eventoRonda};
        if (eventoRonda == 0)
            ronda.evento.clear();
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        ronda.install(node, record.publicAddress);
        if (!estimateError.isEmpty())
            node.error(QStringLiteral("eth_estimateGas"), 3, estimateError);
        if (sobreElTecho)
            node.gasEstimate = yemaro::fees::gasLimitCeiling(yemaro::fees::TransactionKind::SolicitarSorteo);
        node.receiptStatus = receiptStatus;
        PushScreen screen(node);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->cargando() && screen.acciones().size() == 2, 20'000);
        node.chainId = cadena;   // asked before anything is signed
        screen.fixture.dialogs.answers = {confirma};

        test::waitFor(screen.state->empujar(0, int(llamada)));
        QCOMPARE(screen.lastMessage(), mensaje);
        QCOMPARE(node.sent().size(), sends);
        QCOMPARE(screen.fixture.dialogs.openProgress, 0);
        QVERIFY(!screen.state->empujando());
        // Nothing moved: the row offers its calls again.
        QTRY_COMPARE(screen.acciones().size(), 2);
        QCOMPARE(screen.state->sorteos()->filas().value(0).estado, Estado::SinSolicitar);
    }

    // Only a call the row's state allows is made, for the row's own round.
    void onlyACallTheRowOffersIsMade_data()
    {
        QTest::addColumn<int>("fila");
        QTest::addColumn<int>("accion");
        QTest::newRow("paying out a round whose draw is not asked") << 0 << int(RoundCall::LiquidarSorteo);
        QTest::newRow("voiding a round still in time") << 0 << int(RoundCall::AnularRonda);
        QTest::newRow("a call the contract has not") << 0 << 7;
        QTest::newRow("a row that is not there") << 1 << int(RoundCall::SolicitarSorteo);
        QTest::newRow("no row") << -1 << int(RoundCall::SolicitarSorteo);
    }

    void onlyACallTheRowOffersIsMade()
    {
        QFETCH(int, fila);
        QFETCH(int, accion);
        ScriptedGameNode node;
        HeldUpRound ronda{{4, 10, 0, qint64(ScriptedGameNode::kBlockTime) + 3600}, {}, QStringLiteral("SorteoSolicitado")};
        ronda.install(node, test::knownWallet().publicAddress);
        PushScreen screen(node);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.state->cargando() && screen.acciones().size() == 1, 20'000);
        screen.fixture.dialogs.answers = {true};
        const qsizetype shown = screen.fixture.dialogs.shown.size();
        // Refused at once: nothing runs.
        QVERIFY(screen.state->empujar(fila, accion).isDone());
        QVERIFY(!screen.state->empujando());
        QCOMPARE(screen.fixture.dialogs.shown.size(), shown);
        QVERIFY(node.sent().isEmpty());
        QCOMPARE(node.count(QStringLiteral("eth_estimateGas")), 0);
    }

    // "Volver a leer desde la blockchain": a round the cache holds as over is never asked
    // again by a read, whatever a node told of it then. Pressed, the cache is dropped, the
    // rows go and come back as the contract holds them now, and the message bar tells the
    // read's start and end. While a read runs it is refused and nothing is dropped.
    void aRereadDropsTheCache()
    {
        using S = HeldUpRound::State;
        ScriptedGameNode node;
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        HeldUpRound ronda{S{2, 10, 950, 0, 0, true}, S{2, 10, 950, 0, 0, true}, QString()};
        ronda.install(node, record.publicAddress);
        PushScreen screen(node);
        MisSorteosScreenState &state = *screen.state;
        QTRY_VERIFY_WITH_TIMEOUT(!state.cargando() && state.sorteos()->rowCount() == 1, 20'000);
        QCOMPARE(state.sorteos()->filas().first().estado, Estado::NoGanado);

        yemaro::Operation lectura = state.actualizar();
        QVERIFY(state.cargando());
        QVERIFY(state.volverALeer().isDone());
        test::waitFor(std::move(lectura));
        QVERIFY(screen.fixture.messageBar.shown.isEmpty());

        // The contract's word is not the one the cache kept.
        ronda.antes = S{3, 10, 0, 0, 5};
        test::waitFor(state.actualizar());
        QCOMPARE(state.sorteos()->filas().first().estado, Estado::NoGanado);

        yemaro::Operation relectura = state.volverALeer();
        QVERIFY(state.cargando());
        QVERIFY(state.sorteos()->filas().isEmpty());
        test::waitFor(std::move(relectura));
        QVERIFY(!state.cargando());
        QCOMPARE(state.sorteos()->filas().size(), 1);
        QCOMPARE(state.sorteos()->filas().first().estado, Estado::Anulado);
        QStringList mensajes;
        for (const auto &shown : std::as_const(screen.fixture.messageBar.shown))
            mensajes << shown.text;
        QCOMPARE(mensajes, (QStringList{QStringLiteral("⏳ Volviendo a leer tus sorteos desde la Blockchain..."),
                                        QStringLiteral("✅ Tus sorteos se leyeron de nuevo desde la Blockchain.")}));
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
