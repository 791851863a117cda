// A nest button's verification of the nest's stored payment hashes and the options dialog
// that follows it, against a scripted node that says which hashes the contract has used.

#include "PaymentFixture.h"

#include "ReplyGate.h"
#include "ScriptedGameNode.h"
#include "eth/AbiCodec.h"
#include "eth/Hex.h"
#include "chain/RpcEndpoints.h"
#include "records/HistoryScanner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>

#include <array>
#include <functional>

using yemaro::NidoScreenState;

namespace {

// Builds a well-formed hash: "0x" and 64 copies of one digit, 66 characters in all. Callers pass
// lower-case digits, the form in which the scripted node keeps its spent hashes, so the two texts
// compare equal.
QString hash(char digit)
{
    return QStringLiteral("0x") + QString(64, QLatin1Char(digit));
}

// The options dialog's text when at least one hash is left after the verification; noHash is its
// text when none is left.
const QString announced = QStringLiteral("🎉 Hemos detectado un Hash no usado en tu App. ¿Qué deseas hacer?");
const QString noHash = QStringLiteral("Selecciona una opción para continuar.");
// Expected in one verification row only, the one whose key chain write fails. The rows with a dead
// or slow node expect no message at all.
const QString busyRpc =
    QStringLiteral("⚠️ No se pudo verificar el Hash con la Blockchain. El RPC puede estar ocupado. Intenta nuevamente.");

// Down points the stored RPC address at a port with no listener, so the scripted node counts
// nothing. Slow lets the opening reads through and hangs only the eth_call requests made after
// them.
enum class Node { Up, Down, Slow };

// What a node says of a pending payment's receipt.
enum class Receipt { None, WithEvent, WithoutEvent };

// One position of the contract's index of the wallet's hashes: the hash, its nest and its
// state (0 unused, 1 used, 2 refunded).
struct Listed
{
    QString hash;
    int nido = 1;
    int estado = 0;
};

// The contract's index of the player's hashes as totalHashesDeJugador counts it and
// hashesDeJugador answers it, each of 0.01 BNB.
void indexOf(ScriptedGameNode &chain, const QList<Listed> &listed)
{
    QList<eth::AbiValue> hashes, nidos, montos, estados;
    for (const Listed &l : listed) {
        hashes << eth::AbiValue::fromFixedBytes(eth::fromHex(l.hash, 32));
        nidos << eth::AbiValue::fromUint(l.nido);
        montos << eth::AbiValue::fromUint(chain.price);
        estados << eth::AbiValue::fromUint(l.estado);
    }
    chain.call(QStringLiteral("hashesDeJugador"), {eth::AbiValue::fromArray(hashes), eth::AbiValue::fromArray(nidos),
                                                   eth::AbiValue::fromArray(montos), eth::AbiValue::fromArray(estados)});
    chain.call(QStringLiteral("totalHashesDeJugador"), {eth::AbiValue::fromUint(quint64(listed.size()))});
}

// The key chain's payment hashes by nest.
using Nests = QMap<int, QStringList>;

// Hashes by nest as the screen holds them, nests left without any left out.
Nests nestsOf(const yemaro::wallet::PaymentHashes &hashes)
{
    Nests nests;
    for (const auto &[nido, list] : hashes) {
        if (!list.isEmpty())
            nests.insert(nido, list);
    }
    return nests;
}

// The key chain's hashes by nest.
Nests storedNests(PaymentFixture &fixture)
{
    const auto parsed = yemaro::wallet::parsePaymentHashes(
        fixture.store.entries().value(QStringLiteral("paymentHashes"), QStringLiteral("{}")));
    return nestsOf(parsed.value_or(yemaro::wallet::PaymentHashes{}));
}

// Positions of the contract's index that one hashesDeJugador call answers.
constexpr int kPage = int(yemaro::HistoryScanner::kPagina);
// An index longer than one page.
constexpr int kManyHashes = kPage + 3;

QString numbered(int i)
{
    return QStringLiteral("0x%1").arg(i, 64, 16, QLatin1Char('0'));
}

// An unused hash of nest 1 that only the chain's head lists: its payment is not final yet,
// so a read of the index at the head would bring it into the key chain.
const QString notFinal = hash('e');

// What the index reads see besides the positions given: each list is asked for at the time of
// the read, so a payment sent meanwhile can join it.
struct IndexReads
{
    // What the head lists past the finalized block.
    std::function<QList<Listed>()> recent = [] { return QList<Listed>{{notFinal, 1, 0}}; };
    // What the finalized block lists after the positions given (a payment final by then).
    std::function<QList<Listed>()> alsoFinal = [] { return QList<Listed>{}; };
    // While closed, these hold the finalized block's number, that block's second page of the
    // index, and any read of the index at another block.
    ReplyGate *finalizedBlock = nullptr;
    ReplyGate *secondPage = nullptr;
    ReplyGate *atHead = nullptr;
};

// The contract's index of the player's hashes as totalHashesDeJugador counts it and
// hashesDeJugador pages it (offset, count), each of 0.01 BNB, at the block the node calls
// finalized (two behind its head); any other block also lists what `reads` says the head
// does. Answers that block's number as a quantity.
QString indexAtFinalized(ScriptedGameNode &chain, const QList<Listed> &listed, const IndexReads &reads = {})
{
    const QString finalized = eth::toQuantity(chain.head - 2);
    const QString head = eth::toQuantity(chain.head);
    chain.respond(QStringLiteral("eth_getBlockByNumber"), [finalized, head, reads](const QJsonObject &request) {
        const bool final = request.value("params").toArray().at(0).toString() == QLatin1String("finalized");
        ScriptedGameNode::Response response = ScriptedGameNode::reply(ScriptedGameNode::resultBody(
            QJsonObject{{"number", final ? finalized : head},
                        {"hash", QStringLiteral("0x") + (final ? finalized : head).mid(2).rightJustified(64, u'0')},
                        {"timestamp", eth::toQuantity(ScriptedGameNode::kBlockTime)}}));
        if (final && reads.finalizedBlock)
            response.forwardTo = reads.finalizedBlock->url();
        return response;
    });
    const auto atBlock = [listed, finalized, reads](const QString &block) {
        QList<Listed> positions = listed + reads.alsoFinal();
        if (block != finalized)
            positions += reads.recent();
        return positions;
    };
    const auto encoded = [](const QString &name, const QList<eth::AbiValue> &outputs) {
        QList<eth::AbiType> types;
        for (const eth::AbiParam &param : ScriptedGameNode::contract().function(name).outputs())
            types << param.type;
        return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toHex(eth::abi::encode(types, outputs))));
    };
    chain.respond(QStringLiteral("totalHashesDeJugador"), [atBlock, encoded](const QJsonObject &request) {
        const QString block = request.value("params").toArray().at(1).toString();
        return encoded(QStringLiteral("totalHashesDeJugador"), {eth::AbiValue::fromUint(quint64(atBlock(block).size()))});
    });
    const eth::Uint256 price = chain.price;
    chain.respond(QStringLiteral("hashesDeJugador"), [atBlock, encoded, finalized, price, reads](const QJsonObject &request) {
        const QJsonArray params = request.value("params").toArray();
        const eth::AbiFunction &function = ScriptedGameNode::contract().function(u"hashesDeJugador");
        const QList<eth::AbiValue> arguments =
            function.decodeCall(eth::fromHex(params.at(0).toObject().value("data").toString()));
        const QString block = params.at(1).toString();
        const QList<Listed> positions = atBlock(block);
        const qsizetype offset = qsizetype(arguments.at(1).toUInt64());
        const qsizetype count = qsizetype(arguments.at(2).toUInt64());
        QList<eth::AbiValue> hashes, nidos, montos, estados;
        for (qsizetype i = offset; i < positions.size() && i < offset + count; ++i) {
            hashes << eth::AbiValue::fromFixedBytes(eth::fromHex(positions.at(i).hash, 32));
            nidos << eth::AbiValue::fromUint(positions.at(i).nido);
            montos << eth::AbiValue::fromUint(price);
            estados << eth::AbiValue::fromUint(positions.at(i).estado);
        }
        ScriptedGameNode::Response response = encoded(QStringLiteral("hashesDeJugador"),
                                                      {eth::AbiValue::fromArray(hashes), eth::AbiValue::fromArray(nidos),
                                                       eth::AbiValue::fromArray(montos), eth::AbiValue::fromArray(estados)});
        ReplyGate *gate = block != finalized ? reads.atHead : offset == kPage ? reads.secondPage : nullptr;
        if (gate)
            response.forwardTo = gate->url();
        return response;
    });
    return finalized;
}

// The archive's note for a hash the contract's index brought back, before the hash.
const QString restoredNote = QStringLiteral("restaurado desde el contrato ");

// The hash archive's notes as "reason hash", in order.
QStringList archiveNotes(PaymentFixture &fixture)
{
    QStringList notes;
    for (const QJsonValue &entry : fixture.archive(QStringLiteral("paymentHashesArchive")))
        notes.append(entry.toObject().value("reason").toString() + QLatin1Char(' ') + entry.toObject().value("hash").toString());
    return notes;
}

// Each nest's hashes in one order, so lists that hold the same hashes as often compare equal.
Nests sortedNests(Nests nests)
{
    for (QStringList &hashes : nests)
        hashes.sort();
    return nests;
}

// When the payment's hash reaches the key chain, against the start-up's look at the contract.
enum class Moment {
    SecondPageInFlight,   // stored while the index's second page is on its way
    ReadAfterTheSend,     // the look reads an index that lists it final, before its receipt is seen
};

// Something that happens to the run besides the node.
enum class Twist { None, NoAddress, LeaveDuringPause, KeyChainWriteFails };

// What the player got to see in a run, gathered from the dialogs the fixture recorded.
struct Shown
{
    QString options;   // the options dialog's text; empty when it never opened
    QString offered;   // what "Entrar con Hash" was filled with
    // True only when a progress dialog ran with exactly the expected title and text.
    bool progress = false;
};

// Walks the recorded dialogs in order, so when one kind was shown more than once the last one
// counts. A field keeps its default when its dialog never opened, which is how the rows tell "not
// shown" from a wrong text.
Shown shownBy(const NestFixture &fixture)
{
    Shown shown;
    for (const auto &dialog : fixture.dialogs.shown) {
        if (dialog.kind == QLatin1String("nest/OpcionesNidoDialog"))
            shown.options = dialog.text;
        if (dialog.kind == QLatin1String("nest/IngresarHashDialog"))
            shown.offered = dialog.properties.value(QStringLiteral("hash")).toString();
        // A progress dialog with other wording counts as none, so one boolean checks both that it
        // ran and what it said.
        if (dialog.kind == QLatin1String("progress")) {
            shown.progress = true;
            if (dialog.title != QStringLiteral("⏳ Verificando Hash")
                || dialog.text != QStringLiteral("Verificando si hay un Hash no usado disponible..."))
                shown.progress = false;
        }
    }
    return shown;
}

} // namespace

class TestHashVerification : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "survivors" is nest 1's list in memory after the run, and "written" says whether the key
    // chain took that list. They are separate columns because a failed write changes the memory
    // but not the store.
    void verification_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("spent");
        QTest::addColumn<Node>("node");
        QTest::addColumn<Twist>("twist");
        QTest::addColumn<int>("checks");           // hashesUsados calls
        QTest::addColumn<QStringList>("survivors");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("offered");

        const QString a = hash('a'), b = hash('b'), c = hash('c');
        // Nothing to check means nothing to write: the stored text has to stay exactly as it was,
        // with its empty list for nest 1.
        QTest::newRow("no stored hashes") << QStringList{} << QStringList{} << Node::Up << Twist::None << 0 << QStringList{}
                                          << false << noHash << QString();
        QTest::newRow("blanks around a hash: checked trimmed, kept as stored")
            << QStringList{QStringLiteral("  ") + a + QStringLiteral(" ")} << QStringList{} << Node::Up << Twist::None << 1
            << QStringList{QStringLiteral("  ") + a + QStringLiteral(" ")} << true << announced
            << QStringLiteral("  ") + a + QStringLiteral(" ");
        // The three ways to be malformed are one digit short ("0x" and 63 digits), no prefix, and
        // an upper-case "0X". With all three dropped nest 1 is empty, yet the record is still
        // written so that they do not come back.
        QTest::newRow("malformed entries dropped without a call")
            << QStringList{a.left(65), a.mid(2), QStringLiteral("0X") + a.mid(2)} << QStringList{} << Node::Up << Twist::None
            << 0 << QStringList{} << true << noHash << QString();
        QTest::newRow("all spent") << QStringList{a, b} << QStringList{a, b} << Node::Up << Twist::None << 2 << QStringList{}
                                   << true << noHash << QString();
        // Two calls for three entries: "roto" is dropped before the node is asked, a is found
        // spent, and b is left to be offered.
        QTest::newRow("spent, malformed and unspent mixed")
            << QStringList{a, QStringLiteral("roto"), b} << QStringList{a} << Node::Up << Twist::None << 2
            << QStringList{b} << true << announced << b;
        // The list grows at its end, so the last entry is the newer: of [a, b] the dialog offers
        // b. The record is written even though no entry was removed.
        QTest::newRow("the newer of two offered") << QStringList{a, b} << QStringList{} << Node::Up << Twist::None << 2
                                                  << QStringList{a, b} << true << announced << b;
        // A question without an answer never counts as spent. The check count is 0 because the
        // calls go to the closed port, not to the scripted node.
        QTest::newRow("node down: every hash kept") << QStringList{a, b} << QStringList{} << Node::Down << Twist::None << 0
                                                    << QStringList{a, b} << true << announced << b;
        // The node would call a spent, but its answer does not come within the limit, so a is
        // kept. Two calls show that the first hash's timeout does not stop the second from being
        // asked about.
        QTest::newRow("node slower than the limit: hashes kept")
            << QStringList{a, c} << QStringList{a} << Node::Slow << Twist::None << 2 << QStringList{a, c} << true
            << announced << c;
        QTest::newRow("no wallet address: the record does not load, nothing verified") << QStringList{a, b} << QStringList{a} << Node::Up
                                                            << Twist::NoAddress << 0 << QStringList{a, b} << false
                                                            << noHash << QString();
        // Both answers are in and a is known to be spent, but the screen goes away before the
        // result is applied. The stored text stays whole and the options dialog never opens.
        QTest::newRow("leaving during the pause") << QStringList{a, b} << QStringList{a} << Node::Up
                                                  << Twist::LeaveDuringPause << 2 << QStringList{a, b} << false
                                                  << QString() << QString();
        // The spent hash leaves the list in memory and b is still offered, while the stored text
        // keeps both. The player is told by the busyRpc message.
        QTest::newRow("key chain write fails") << QStringList{a, b} << QStringList{a} << Node::Up
                                               << Twist::KeyChainWriteFails << 2 << QStringList{b} << false << announced
                                               << b;
    }

    void verification()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, spent);
        QFETCH(Node, node);
        QFETCH(Twist, twist);
        QFETCH(int, checks);
        QFETCH(QStringList, survivors);
        QFETCH(bool, written);
        QFETCH(QString, options);
        QFETCH(QString, offered);

        PaymentFixture fixture;
        ScriptedGameNode chain;
        for (const QString &used : spent)
            chain.spentHashes.insert(used);
        const QString url = node == Node::Down ? QStringLiteral("http://127.0.0.1:%1").arg(AnvilNode::freePort())
                                               : chain.url().toString();
        fixture.storePlayer(url);
        if (twist == Twist::NoAddress)
            fixture.store.entries().remove(QStringLiteral("publicAddress"));
        if (twist == Twist::LeaveDuringPause)
            fixture.timings.verificationPause = 2s;
        if (twist == Twist::KeyChainWriteFails)
            fixture.keyChain.failingWrites.insert(QStringLiteral("paymentHashes"));
        const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(stored)).toJson(QJsonDocument::Compact));
        fixture.store.entries().insert(QStringLiteral("paymentHashes"),
                                       QStringLiteral("{\"2\":[\"%1\"],\"1\":%2}").arg(hash('2'), list));
        const auto storedBefore = fixture.store.entries().value(QStringLiteral("paymentHashes"));

        auto state = fixture.open();
        if (node != Node::Down) {
            QTRY_VERIFY(chain.count("eth_call") >= 3);   // the prices, read at start
            // and the screen's look at the contract's record of the wallet
            if (twist != Twist::NoAddress)
                QTRY_VERIFY_WITH_TIMEOUT(state->startReconciliationDone(), 20'000);
        }
        chain.forgetRequests();
        if (node == Node::Slow)
            chain.respond("eth_call", {ScriptedHttpServer::Action::Hang, 200, "application/json", {}});
        fixture.dialogs.answers = {QStringLiteral("hash")};

        if (twist == Twist::LeaveDuringPause) {
            state->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1"));
            QTRY_COMPARE(chain.count("eth_call"), checks);
            QTRY_COMPARE(fixture.dialogs.openProgress, 1);
            state.reset();
            QTRY_COMPARE(fixture.dialogs.openProgress, 0);
        } else {
            test::waitFor(state->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1")));
        }

        QCOMPARE(chain.count("eth_call"), checks);
        const Shown shown = shownBy(fixture);
        QCOMPARE(shown.options, options);
        QCOMPARE(shown.offered, offered);
        // The progress dialog runs exactly when there is an address to verify for, and it
        // is closed whatever happened.
        QCOMPARE(shown.progress, twist != Twist::NoAddress);
        QCOMPARE(fixture.dialogs.openProgress, 0);
        QCOMPARE(fixture.keyChain.writes.contains(QStringLiteral("paymentHashes")),
                 written || twist == Twist::KeyChainWriteFails);
        if (state && twist == Twist::NoAddress) {
            // A record without its address is not one wallet: nothing of it is in use.
            QVERIFY(!state->walletGenerated());
            QVERIFY(state->paymentHashes().isEmpty());
        } else if (state) {
            const auto &map = state->paymentHashes();
            QStringList inMemory;
            bool hasNest1 = false;
            for (const auto &[nest, list] : map) {
                if (nest == 1) {
                    inMemory = list;
                    hasNest1 = true;
                }
            }
            QCOMPARE(inMemory, survivors);
            // A nest left without hashes loses its entry; the other nests stay as they were.
            if (written)
                QCOMPARE(hasNest1, !survivors.isEmpty());
            QVERIFY(std::any_of(map.cbegin(), map.cend(), [](const auto &entry) { return entry.first == 2; }));
        }
        if (written)
            QCOMPARE(fixture.storedHashes(1), survivors);
        else
            QCOMPARE(fixture.store.entries().value(QStringLiteral("paymentHashes")), storedBefore);
        QCOMPARE(fixture.shownMessages(), twist == Twist::KeyChainWriteFails ? QStringList{busyRpc} : QStringList{});
        // A hash the contract calls spent leaves the list for the archive, never for nowhere.
        QStringList archived;
        if (node == Node::Up && (twist == Twist::None || twist == Twist::KeyChainWriteFails)) {
            for (const QString &text : stored) {
                if (spent.contains(text))
                    archived.append(text);
            }
        }
        QCOMPARE(fixture.archived(QStringLiteral("paymentHashesArchive"), QStringLiteral("hash"), QStringLiteral("usado")),
                 archived);
    }

    // A hash leaves the list only when nodes of two operators agree, at one finalized block,
    // that the contract has used it: the word of one node, selected or not, keeps it.
    void aSpentHashIsTheNodesAgreedWord_data()
    {
        QTest::addColumn<bool>("selectedSays");   // the node in use says the hash is spent
        QTest::addColumn<bool>("othersSay");      // the built-in operators' nodes say so
        QTest::addColumn<int>("othersUp");        // how many of those answer
        QTest::addColumn<bool>("archived");

        QTest::newRow("all say spent") << true << true << 3 << true;
        QTest::newRow("all say unused") << false << false << 3 << false;
        QTest::newRow("the node in use says spent, the others not") << true << false << 3 << false;
        QTest::newRow("the node in use says unused, the others spent") << false << true << 3 << true;
        QTest::newRow("spent by one, unused by the other, no third") << true << false << 1 << false;
    }

    void aSpentHashIsTheNodesAgreedWord()
    {
        QFETCH(bool, selectedSays);
        QFETCH(bool, othersSay);
        QFETCH(int, othersUp);
        QFETCH(bool, archived);
        const QString a = hash('a');
        PaymentFixture fixture;
        ScriptedGameNode chain;
        if (selectedSays)
            chain.spentHashes.insert(a);
        // The first endpoint of each of the build's other operators, answered by a node of
        // the test.
        std::array<ScriptedGameNode, 3> others;
        QStringList operators{yemaro::rpc::operatorOf(chain.url().toString())};
        int standing = 0;
        for (const auto &endpoint : yemaro::rpc::builtInRpcList()) {
            if (standing == 3 || operators.contains(yemaro::rpc::operatorOf(endpoint)))
                continue;
            operators << yemaro::rpc::operatorOf(endpoint);
            if (othersSay)
                others.at(std::size_t(standing)).spentHashes.insert(a);
            if (standing < othersUp)
                fixture.standIns.insert(endpoint.url, others.at(std::size_t(standing)).url());
            ++standing;
        }
        QVERIFY(standing >= 2);
        fixture.storePlayer(chain.url().toString());
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), QStringLiteral("{\"1\":[\"%1\"]}").arg(a));
        auto state = fixture.open();
        QTRY_VERIFY(chain.count("eth_getTransactionCount") >= 1);   // the start-up's look is over
        fixture.dialogs.answers = {QStringLiteral("hash")};
        test::waitFor(state->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1")));

        QCOMPARE(fixture.storedHashes(1), archived ? QStringList{} : QStringList{a});
        QCOMPARE(fixture.archived(QStringLiteral("paymentHashesArchive"), QStringLiteral("hash"), QStringLiteral("usado")),
                 archived ? QStringList{a} : QStringList{});
    }

    // The nest screen says that its results are one node's word while they are: the check
    // is off, or no node of another operator answered the last read.
    void theScreenSaysWhenResultsAreOneNodesWord_data()
    {
        QTest::addColumn<bool>("checkOn");
        QTest::addColumn<bool>("othersUp");
        QTest::addColumn<bool>("said");

        QTest::newRow("another operator agrees") << true << true << false;
        QTest::newRow("no other operator answers") << true << false << true;
        QTest::newRow("the check is off") << false << true << true;
    }

    void theScreenSaysWhenResultsAreOneNodesWord()
    {
        QFETCH(bool, checkOn);
        QFETCH(bool, othersUp);
        QFETCH(bool, said);
        PaymentFixture fixture;
        ScriptedGameNode chain;
        std::array<ScriptedGameNode, 3> others;
        QStringList operators;
        for (const auto &endpoint : yemaro::rpc::builtInRpcList()) {
            if (operators.size() == 3 || operators.contains(yemaro::rpc::operatorOf(endpoint)))
                continue;
            if (othersUp)
                fixture.standIns.insert(endpoint.url, others.at(std::size_t(operators.size())).url());
            operators << yemaro::rpc::operatorOf(endpoint);
        }
        fixture.storePlayer(chain.url().toString());
        fixture.store.entries().insert(QStringLiteral("paymentHashes"),
                                       QStringLiteral("{\"1\":[\"%1\"]}").arg(hash('a')));
        auto state = fixture.open();
        QTRY_VERIFY(chain.count("eth_getTransactionCount") >= 1);
        state->rpc()->setReadCheckEnabled(checkOn);
        fixture.dialogs.answers = {QStringLiteral("hash")};
        test::waitFor(state->_mostrarOpcionesNido(1, QStringLiteral("Nido Cripto 1")));

        QCOMPARE(state->avisoUnNodo(),
                 said ? QStringLiteral("⚠️ Los resultados mostrados son la palabra de un solo nodo, sin comprobar con "
                                       "otro operador.")
                      : QString());
    }

    // Payments sent but never matched to their hash, met again by a nest button.
    void pendingPayments_data()
    {
        // The rows are about how a payment is settled. A receipt with the event is enough by
        // itself; otherwise the account's nonce has to have passed the payment's before the
        // contract's index is believed.
        QTest::addColumn<QString>("pending");      // the stored pending list
        QTest::addColumn<int>("verified");         // the nest whose button is tapped
        QTest::addColumn<Receipt>("receipt");      // what the node says of the transaction's receipt
        QTest::addColumn<bool>("indexed");         // the contract's index lists the payment's hash
        QTest::addColumn<int>("accountNonce");     // the account's mined transaction count
        QTest::addColumn<bool>("leave");           // the player leaves during the pause
        QTest::addColumn<QStringList>("recovered");  // nest 1's stored hashes afterwards
        QTest::addColumn<bool>("stillPending");
        QTest::addColumn<QString>("archivedAs");   // the archive's reason, empty when not archived
        QTest::addColumn<int>("receiptAsks");

        const QString tx = hash('d');
        // The same text as the scripted node's default paymentHash, so this is the hash a recovery
        // has to find.
        const QString paid = QStringLiteral("0x") + QString(64, QLatin1Char('7'));
        // The record form with a nonce is an array of objects. The old form below maps a nest to
        // its transactions and has no nonce, so a payment in it can be settled by its receipt but
        // not by comparing nonces.
        const QString withNonce = QStringLiteral("[{\"nido\":1,\"transaction\":\"%1\",\"nonce\":\"3\"}]").arg(tx);
        const QString oldForm = QStringLiteral("{\"1\":[\"%1\"]}").arg(tx);
        const QString ofNest2 = QStringLiteral("[{\"nido\":2,\"transaction\":\"%1\",\"nonce\":\"3\"}]").arg(tx);
        const QString byReceipt = QStringLiteral("confirmado por recibo");
        const QString byContract = QStringLiteral("conciliado con el contrato");
        QTest::newRow("receipt with the event: hash recovered")
            << withNonce << 1 << Receipt::WithEvent << true << 5 << false << QStringList{paid} << false << byReceipt << 1;
        QTest::newRow("old record form, receipt with the event")
            << oldForm << 1 << Receipt::WithEvent << true << 0 << false << QStringList{paid} << false << byReceipt << 1;
        // The recovered hash has to be in the key chain before the pause is over, because the
        // screen does not live to see its end.
        QTest::newRow("leaving during the pause keeps the recovered hash")
            << withNonce << 1 << Receipt::WithEvent << true << 5 << true << QStringList{paid} << false << byReceipt << 1;
        // The finalized block's nonce is past the record's and the contract's index at that
        // block lists nothing of it: nothing was paid.
        QTest::newRow("no receipt, the account's nonce moved past it, the contract lists nothing")
            << withNonce << 1 << Receipt::None << false << 4 << false << QStringList{} << false << byContract << 1;
        // A backend behind answers the receipt with null while another gives the nonce: the
        // contract's index, not the empty answer, decides, and it lists the payment.
        QTest::newRow("no receipt from a backend behind, the contract lists the payment")
            << withNonce << 1 << Receipt::None << true << 4 << false << QStringList{paid} << false << byContract << 1;
        QTest::newRow("a successful receipt without the payer's event: the contract's index settles it")
            << withNonce << 1 << Receipt::WithoutEvent << true << 4 << false << QStringList{paid} << false << byContract << 1;
        // A transaction count of 3 means that nonces 0 to 2 are mined, so the payment with nonce 3
        // may still go through and has to stay pending. A count of 4, as in the rows above, means
        // its nonce has been used.
        QTest::newRow("no receipt, the account's nonce not past it")
            << withNonce << 1 << Receipt::None << false << 3 << false << QStringList{} << true << QString() << 1;
        // Even a count of 9 proves nothing when the payment's own nonce is unknown, so the record
        // stays.
        QTest::newRow("no receipt, old record without its nonce")
            << oldForm << 1 << Receipt::None << false << 9 << false << QStringList{} << true << QString() << 1;
        // The receipt would settle this payment, but it belongs to another nest: the node is not
        // even asked for it.
        QTest::newRow("nest 2's payment untouched by nest 1's button")
            << ofNest2 << 1 << Receipt::WithEvent << true << 9 << false << QStringList{} << true << QString() << 0;
    }

    void pendingPayments()
    {
        QFETCH(QString, pending);
        QFETCH(int, verified);
        QFETCH(Receipt, receipt);
        QFETCH(bool, indexed);
        QFETCH(int, accountNonce);
        QFETCH(bool, leave);
        QFETCH(QStringList, recovered);
        QFETCH(bool, stillPending);
        QFETCH(QString, archivedAs);
        QFETCH(int, receiptAsks);

        PaymentFixture fixture;
        ScriptedGameNode chain;
        chain.payer = PaymentFixture::player().publicAddress;
        chain.accountNonce = accountNonce;
        const QString tx = hash('d');
        if (receipt != Receipt::None)
            chain.sentTransaction = tx;   // mined, with a successful receipt
        chain.receiptCarriesEvent = receipt == Receipt::WithEvent;
        // Without a sent transaction the node has no payment of its own to list, so the index is
        // scripted by hand. Rows that expect nothing in the index switch the payment's entry off
        // instead.
        if (receipt == Receipt::None && indexed)
            indexOf(chain, {{chain.paymentHash, 1, 0}});
        else if (!indexed)
            chain.paymentIndexed = false;
        fixture.storePlayer(chain.url().toString());
        fixture.store.entries().insert(QStringLiteral("pendingPaymentTransactions"), pending);
        if (leave)
            fixture.timings.verificationPause = 2s;
        // The button is what is tried here: the screen's own look at the contract when it
        // opens finds no finalized block.
        chain.error(QStringLiteral("eth_getBlockByNumber"), -32000, QStringLiteral("unavailable"));
        auto state = fixture.open();
        QTRY_VERIFY(chain.count("eth_call") >= 3);
        // The opening look has to have met the error before the answer is restored. Otherwise it
        // could settle the payment itself and leave the button nothing to do.
        QTRY_VERIFY(chain.count("eth_getBlockByNumber") >= 1);
        chain.clearAnswer(QStringLiteral("eth_getBlockByNumber"));
        chain.forgetRequests();
        // Cancelling ends the run at the options dialog, as these rows are about what was settled
        // before it opened.
        fixture.dialogs.answers = {QStringLiteral("cancelar")};
        if (leave) {
            state->_mostrarOpcionesNido(verified, QStringLiteral("Nido Cripto 1"));
            QTRY_COMPARE(fixture.dialogs.openProgress, 1);
            QTRY_VERIFY(!fixture.storedHashes(1).isEmpty() || !stillPending);
            // An empty pending list shows that the recovery has been stored; only then is the
            // screen destroyed, still within the two-second pause.
            QTRY_VERIFY(fixture.pendingTransactions().isEmpty());
            state.reset();
        } else {
            test::waitFor(state->_mostrarOpcionesNido(verified, QStringLiteral("Nido Cripto 1")));
        }
        QCOMPARE(chain.count("eth_getTransactionReceipt"), receiptAsks);
        QCOMPARE(fixture.storedHashes(1), recovered);
        QCOMPARE(fixture.pendingTransactions(), stillPending ? QStringList{tx} : QStringList{});
        // An empty reason stands for a payment that was not archived, and then no entry may be
        // found.
        QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"), archivedAs),
                 archivedAs.isEmpty() ? QStringList{} : QStringList{tx});
        // Nest 1 is the only nest with hashes in the rows that recover one, so the first entry of
        // the map is its own.
        if (state && !recovered.isEmpty())
            QCOMPARE(state->paymentHashes().first().second, recovered);
    }

    // When the screen opens, the key chain is brought in line with the contract's index of the
    // wallet's hashes at the finalized block: the contract is the record.
    void reconciliationAtStart_data()
    {
        QTest::addColumn<Nests>("stored");              // the key chain's hashes by nest
        QTest::addColumn<QList<Listed>>("index");       // the contract's index at the finalized block
        QTest::addColumn<bool>("pendingPayment");       // a sent payment (nonce 3) is pending
        // At the finalized block; never below the hashes listed, each one a payment's.
        QTest::addColumn<int>("accountNonce");
        QTest::addColumn<bool>("nodeDown");
        QTest::addColumn<int>("looksBeforeFinal");      // looks that see the nonce not final yet
        QTest::addColumn<Nests>("live");                // the key chain's hashes afterwards
        QTest::addColumn<QStringList>("archived");      // "reason hash" of the hash archive
        QTest::addColumn<bool>("stillPending");

        const QString a = hash('a');
        const QString b = hash('b');
        const QString c = hash('c');
        const QString restored = restoredNote;
        QTest::newRow("an unused hash the key chain lacks comes back, with a note")
            << Nests{} << QList<Listed>{{a, 1, 0}} << false << 1 << false << 0 << Nests{{1, {a}}}
            << QStringList{restored + a} << false;
        QTest::newRow("a stored hash the contract shows used goes to the archive")
            << Nests{{1, {a, b}}} << QList<Listed>{{a, 1, 1}, {b, 1, 0}} << false << 3 << false << 0 << Nests{{1, {b}}}
            << QStringList{QStringLiteral("usado ") + a} << false;
        QTest::newRow("a stored hash the contract shows refunded goes to the archive")
            << Nests{{1, {a}}} << QList<Listed>{{a, 1, 2}} << false << 2 << false << 0 << Nests{}
            << QStringList{QStringLiteral("reembolsado ") + a} << false;
        QTest::newRow("a stored hash the finalized block does not list yet stays")
            << Nests{{1, {c}}} << QList<Listed>{} << false << 0 << false << 0 << Nests{{1, {c}}} << QStringList{} << false;
        QTest::newRow("each nest's hashes in their own nest")
            << Nests{{1, {a}}, {2, {c}}} << QList<Listed>{{a, 1, 0}, {b, 2, 0}, {c, 2, 1}} << false << 4 << false << 0
            << Nests{{1, {a}}, {2, {b}}} << QStringList{QStringLiteral("usado ") + c, restored + b} << false;
        // More than one page of the index: every page read, each from where the last ended.
        QList<Listed> many;
        QStringList manyRestored;
        for (int i = 1; i <= kManyHashes; ++i) {
            many.append({numbered(i), 1, 0});
            manyRestored.append(restored + numbered(i));
        }
        QStringList manyLive;
        for (const Listed &l : std::as_const(many))
            manyLive.append(l.hash);
        QTest::newRow("an index of two pages") << Nests{} << many << false << kManyHashes << false << 0 << Nests{{1, manyLive}}
                                               << manyRestored << false;
        // Three nests' hashes spread over both pages, one of them already in the key chain:
        // each lands in its own nest, that one once.
        QList<Listed> threeNests;
        Nests threeNestsLive;
        for (int i = 1; i <= kManyHashes; ++i) {
            threeNests.append({numbered(i), 1 + i % 3, 0});
            threeNestsLive[1 + i % 3].append(numbered(i));
        }
        QStringList threeNestsRestored;
        for (const QStringList &hashes : std::as_const(threeNestsLive)) {
            for (const QString &listed : hashes) {
                if (listed != numbered(2))
                    threeNestsRestored.append(restored + listed);
            }
        }
        QTest::newRow("three nests in an index of two pages")
            << Nests{{3, {numbered(2)}}} << threeNests << false << kManyHashes << false << 0 << threeNestsLive << threeNestsRestored
            << false;
        QTest::newRow("a sent payment the finalized nonce passed: what it paid is restored, the record settled")
            << Nests{} << QList<Listed>{{a, 1, 0}} << true << 4 << false << 0 << Nests{{1, {a}}}
            << QStringList{restored + a} << false;
        QTest::newRow("a sent payment the finalized nonce has not passed stays pending")
            << Nests{} << QList<Listed>{} << true << 3 << false << 0 << Nests{} << QStringList{} << true;
        // The payment was mined a moment ago: the first look's finalized block has not passed
        // its nonce, a later one has.
        QTest::newRow("not final at the first look: settled by a later one")
            << Nests{} << QList<Listed>{{a, 1, 0}} << true << 4 << false << 1 << Nests{{1, {a}}}
            << QStringList{restored + a} << false;
        // More hashes than the account sent transactions is no contract's index: not one page
        // of it is read, and nothing changes.
        QTest::newRow("a total above the account's nonce: nothing changes")
            << Nests{{1, {a}}} << QList<Listed>{{b, 1, 0}, {a, 1, 1}} << false << 1 << false << 0 << Nests{{1, {a}}}
            << QStringList{} << false;
        QTest::newRow("node down: nothing changes")
            << Nests{{1, {a}}} << QList<Listed>{{b, 1, 0}, {a, 1, 1}} << true << 4 << true << 0 << Nests{{1, {a}}}
            << QStringList{} << true;
    }

    void reconciliationAtStart()
    {
        QFETCH(Nests, stored);
        QFETCH(QList<Listed>, index);
        QFETCH(bool, pendingPayment);
        QFETCH(int, accountNonce);
        QFETCH(bool, nodeDown);
        QFETCH(int, looksBeforeFinal);
        QFETCH(Nests, live);
        QFETCH(QStringList, archived);
        QFETCH(bool, stillPending);

        PaymentFixture fixture;
        ScriptedGameNode chain;
        chain.payer = PaymentFixture::player().publicAddress;
        chain.accountNonce = accountNonce;
        const QString finalized = indexAtFinalized(chain, index);
        fixture.timings.reconcileRetry = 200ms;
        if (looksBeforeFinal > 0) {
            chain.respond(QStringLiteral("eth_getTransactionCount"), [&chain, looksBeforeFinal, looks = 0](const QJsonObject &) mutable {
                const quint64 count = ++looks <= looksBeforeFinal ? 3 : quint64(chain.accountNonce);
                return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toQuantity(count)));
            });
        }
        if (nodeDown)
            chain.error(QStringLiteral("eth_getBlockByNumber"), -32000, QStringLiteral("unavailable"));
        fixture.storePlayer(chain.url().toString());
        if (!stored.isEmpty()) {
            QJsonObject byNest;
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                byNest.insert(QString::number(it.key()), QJsonArray::fromStringList(it.value()));
            fixture.store.entries().insert(QStringLiteral("paymentHashes"),
                                           QString::fromUtf8(QJsonDocument(byNest).toJson(QJsonDocument::Compact)));
        }
        const QString tx = hash('d');
        if (pendingPayment)
            fixture.store.entries().insert(QStringLiteral("pendingPaymentTransactions"),
                                           QStringLiteral("[{\"nido\":1,\"transaction\":\"%1\",\"nonce\":\"3\"}]").arg(tx));
        auto state = fixture.open();
        QTRY_VERIFY_WITH_TIMEOUT(state->startReconciliationDone(), 20'000);

        // Everything read at the block the node called finalized, never at its head.
        QVERIFY(chain.count("eth_getBlockByNumber") >= 1);
        for (qsizetype i = 0; i < chain.requests().size(); ++i) {
            const ScriptedGameNode::Request &request = chain.requests().at(i);
            if (request.method == QLatin1String("eth_getBlockByNumber"))
                QCOMPARE(request.params.at(0).toString(), QStringLiteral("finalized"));
            if (chain.calls().at(i) == QLatin1String("hashesDeJugador")
                || chain.calls().at(i) == QLatin1String("totalHashesDeJugador")
                || request.method == QLatin1String("eth_getTransactionCount"))
                QCOMPARE(request.params.at(1).toString(), finalized);
        }
        if (nodeDown || accountNonce < index.size()) {
            QCOMPARE(chain.count("hashesDeJugador"), 0);
        } else {
            // Each look reads the nonce, the index's total, then the pages that total fills and
            // not one more: a page past the end would be a node's to make up.
            const int looks = int(chain.count("eth_getTransactionCount"));
            QVERIFY(looks >= 1);
            QCOMPARE(chain.count("totalHashesDeJugador"), looks);
            QCOMPARE(chain.count("hashesDeJugador"), looks * ((int(index.size()) + kPage - 1) / kPage));
        }

        QCOMPARE(storedNests(fixture), live);
        QStringList archive;
        for (const QJsonValue &entry : fixture.archive(QStringLiteral("paymentHashesArchive"))) {
            const QJsonObject note = entry.toObject();
            archive.append(note.value("reason").toString() + QLatin1Char(' ') + note.value("hash").toString());
            // Noted under the nest the contract gives the hash.
            for (const Listed &l : std::as_const(index)) {
                if (l.hash == note.value("hash").toString())
                    QCOMPARE(note.value("nido").toInt(), l.nido);
            }
        }
        QCOMPARE(archive, archived);
        QCOMPARE(fixture.pendingTransactions(), stillPending ? QStringList{tx} : QStringList{});
        if (pendingPayment && !stillPending)
            QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"),
                                      QStringLiteral("conciliado con el contrato")),
                     QStringList{tx});
        QCOMPARE(nestsOf(state->paymentHashes()), live);
    }

    // The live lists' key-chain write fails once the archive has its notes: nothing is lost
    // (the key chain keeps its lists as they were, the archive says what is to change), and
    // the next look at the contract writes the lists in line.
    void liveListWriteFails_data()
    {
        QTest::addColumn<bool>("nextScreen");   // the write fails all along the screen; else once

        QTest::newRow("fails once: the start-up's next try writes the lists") << false;
        QTest::newRow("fails all along the screen: the next screen writes the lists") << true;
    }

    void liveListWriteFails()
    {
        QFETCH(bool, nextScreen);

        const QString a = hash('a'), b = hash('b'), c = hash('c'), f = hash('f');
        PaymentFixture fixture;
        ScriptedGameNode chain;
        chain.payer = PaymentFixture::player().publicAddress;
        // Four payments and the entry that used the first.
        chain.accountNonce = 5;
        indexAtFinalized(chain, {{a, 1, 1}, {b, 1, 0}, {c, 1, 0}, {f, 2, 0}});
        fixture.timings.reconcileRetry = 200ms;
        fixture.storePlayer(chain.url().toString());
        const QString before = QStringLiteral("{\"1\":[\"%1\",\"%2\"]}").arg(a, b);
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), before);
        if (nextScreen)
            fixture.keyChain.failingWrites.insert(QStringLiteral("paymentHashes"));
        else
            fixture.keyChain.failingNextWrites.insert(QStringLiteral("paymentHashes"), 1);

        auto state = fixture.open();
        QTRY_VERIFY_WITH_TIMEOUT(state->startReconciliationDone(), 20'000);
        // The archive took its notes before the live lists were written.
        const QStringList &writes = fixture.keyChain.writes;
        QVERIFY(writes.contains(QStringLiteral("paymentHashesArchive")));
        QVERIFY(writes.indexOf(QStringLiteral("paymentHashes")) > writes.indexOf(QStringLiteral("paymentHashesArchive")));
        const Nests inLine{{1, {b, c}}, {2, {f}}};
        const QStringList notes{QStringLiteral("usado ") + a, restoredNote + c, restoredNote + f};
        // The screen holds the lists in line whatever the key chain took.
        QCOMPARE(nestsOf(state->paymentHashes()), inLine);
        if (nextScreen) {
            QCOMPARE(fixture.store.entries().value(QStringLiteral("paymentHashes")), before);
            QCOMPARE(archiveNotes(fixture), notes);
            state.reset();
            fixture.keyChain.failingWrites.clear();
            state = fixture.open();
            QTRY_VERIFY_WITH_TIMEOUT(state->startReconciliationDone(), 20'000);
            QCOMPARE(nestsOf(state->paymentHashes()), inLine);
        } else {
            QCOMPARE(fixture.keyChain.failingNextWrites.value(QStringLiteral("paymentHashes")), 0);
        }
        QCOMPARE(storedNests(fixture), inLine);
        // Each note once, however many looks took it.
        QCOMPARE(archiveNotes(fixture), notes);
    }

    // A payment whose hash the key chain takes while the start-up's look at the contract is
    // under way: afterwards the lists hold the payment's hash and every hash the look
    // restored, each once, in the key chain as on the screen.
    void paymentDuringReconciliation_data()
    {
        QTest::addColumn<Moment>("moment");

        QTest::newRow("stored while the index's second page is in flight") << Moment::SecondPageInFlight;
        QTest::newRow("restored by the look before the payment stores it") << Moment::ReadAfterTheSend;
    }

    void paymentDuringReconciliation()
    {
        QFETCH(Moment, moment);

        PaymentFixture fixture;
        ReplyGate finalizedBlock, secondPage, atHead;
        ScriptedGameNode chain;
        chain.payer = PaymentFixture::player().publicAddress;
        const QString paid = chain.paymentHash;
        // Two pages of hashes of nests 1 and 2 the key chain lacks, each paid by one of the
        // wallet's transactions.
        chain.accountNonce = kManyHashes;
        QList<Listed> index;
        Nests restoredNests;
        QStringList notes;
        for (int i = 1; i <= kManyHashes; ++i) {
            index.append({numbered(i), 1 + i % 2, 0});
            restoredNests[1 + i % 2].append(numbered(i));
        }
        for (const QStringList &hashes : std::as_const(restoredNests)) {
            for (const QString &h : hashes)
                notes.append(restoredNote + h);
        }
        // The index lists the payment once it is sent: at the head only while the look reads
        // pages of a block from before it, at the finalized block too when the look reads
        // after it.
        const auto payment = [&chain, paid] {
            return chain.sentTransaction.isEmpty() ? QList<Listed>{} : QList<Listed>{{paid, chain.nido, 0}};
        };
        IndexReads reads;
        if (moment == Moment::SecondPageInFlight) {
            reads.recent = payment;
            reads.secondPage = &secondPage;
        } else {
            reads.recent = [] { return QList<Listed>{}; };
            reads.alsoFinal = payment;
            reads.finalizedBlock = &finalizedBlock;
            reads.atHead = &atHead;
            chain.onRequest = [&finalizedBlock](const QString &method) {
                if (method == QLatin1String("eth_sendRawTransaction"))
                    finalizedBlock.open();
            };
        }
        const QString finalized = indexAtFinalized(chain, index, reads);
        if (moment == Moment::ReadAfterTheSend) {
            // Final at the block the look reads: the account's nonce there has passed the payment's.
            chain.respond(QStringLiteral("eth_getTransactionCount"), [&chain, finalized](const QJsonObject &request) {
                const bool atFinalized = request.value("params").toArray().at(1).toString() == finalized;
                const quint64 count = quint64(chain.accountNonce) + (atFinalized ? 1 : 0);
                return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toQuantity(count)));
            });
        }
        fixture.storePlayer(chain.url().toString());

        auto state = fixture.open();
        if (moment == Moment::SecondPageInFlight) {
            QTRY_COMPARE(secondPage.held(), 1);
        } else {
            QTRY_VERIFY(finalizedBlock.held() >= 1);
            // The payment's hash is seen once the look has ended.
            connect(state.get(), &NidoScreenState::startReconciliationFinished, &atHead, [&atHead] { atHead.open(); });
        }
        const PaymentOutcome outcome = pay(*state, chain.nido);
        QCOMPARE(outcome.message, QString());
        QCOMPARE(outcome.hash, paid);
        if (moment == Moment::SecondPageInFlight) {
            // The payment's hash reached the key chain with the look still waiting for its page.
            QCOMPARE(fixture.storedHashes(chain.nido), QStringList{paid});
            QVERIFY(!state->startReconciliationDone());
            QCOMPARE(secondPage.held(), 1);
            secondPage.open();
        }
        QTRY_VERIFY_WITH_TIMEOUT(state->startReconciliationDone(), 20'000);
        if (moment == Moment::ReadAfterTheSend) {
            // The look read the index only once the payment was sent.
            qsizetype firstRead = -1;
            for (qsizetype i = 0; i < chain.calls().size() && firstRead < 0; ++i) {
                if (chain.calls().at(i) == QLatin1String("hashesDeJugador")
                    && chain.requests().at(i).params.at(1).toString() == finalized)
                    firstRead = i;
            }
            QVERIFY(firstRead > chain.calls().indexOf(QStringLiteral("eth_sendRawTransaction")));
            QVERIFY(chain.calls().indexOf(QStringLiteral("eth_sendRawTransaction")) >= 0);
        }

        Nests both = restoredNests;
        both[chain.nido].append(paid);
        QCOMPARE(sortedNests(storedNests(fixture)), sortedNests(both));
        QCOMPARE(sortedNests(nestsOf(state->paymentHashes())), sortedNests(both));
        // The look notes what it restored, the payment's hash only when the look brought it.
        if (moment == Moment::ReadAfterTheSend)
            notes.append(restoredNote + paid);
        QStringList noted = archiveNotes(fixture);
        noted.sort();
        notes.sort();
        QCOMPARE(noted, notes);
        QCOMPARE(fixture.pendingTransactions(), QStringList{});
    }
};

QTEST_MAIN(TestHashVerification)
#include "tst_hash_verification.moc"
