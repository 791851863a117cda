// A nest button's verification of the nest's stored payment hashes and the options dialog
// that follows it, against a scripted node that says which hashes the contract has used.

#include "PaymentFixture.h"

#include "ScriptedGameNode.h"

#include <QJsonArray>
#include <QJsonDocument>

using yemaro::NidoScreenState;

namespace {

QString hash(char digit)
{
    return QStringLiteral("0x") + QString(64, QLatin1Char(digit));
}

const QString announced = QStringLiteral("🎉 Hemos detectado un Hash no usado en tu App. ¿Qué deseas hacer?");
const QString noHash = QStringLiteral("Selecciona una opción para continuar.");
const QString busyRpc =
    QStringLiteral("⚠️ No se pudo verificar el Hash con la Blockchain. El RPC puede estar ocupado. Intenta nuevamente.");

enum class Node { Up, Down, Slow };

// Something that happens to the run besides the node.
enum class Twist { None, NoAddress, LeaveDuringPause, KeyChainWriteFails };

struct Shown
{
    QString options;   // the options dialog's text; empty when it never opened
    QString offered;   // what "Entrar con Hash" was filled with
    bool progress = false;
};

Shown shownBy(const NestFixture &fixture)
{
    Shown shown;
    for (const auto &dialog : fixture.dialogs.shown) {
        if (dialog.kind == QLatin1String("nest/OpcionesNidoDialog"))
            shown.options = dialog.text;
        if (dialog.kind == QLatin1String("nest/IngresarHashDialog"))
            shown.offered = dialog.properties.value(QStringLiteral("hash")).toString();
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
        QTest::newRow("no stored hashes") << QStringList{} << QStringList{} << Node::Up << Twist::None << 0 << QStringList{}
                                          << false << noHash << QString();
        QTest::newRow("blanks around a hash: checked trimmed, kept as stored")
            << QStringList{QStringLiteral("  ") + a + QStringLiteral(" ")} << QStringList{} << Node::Up << Twist::None << 1
            << QStringList{QStringLiteral("  ") + a + QStringLiteral(" ")} << true << announced
            << QStringLiteral("  ") + a + QStringLiteral(" ");
        QTest::newRow("malformed entries dropped without a call")
            << QStringList{a.left(65), a.mid(2), QStringLiteral("0X") + a.mid(2)} << QStringList{} << Node::Up << Twist::None
            << 0 << QStringList{} << true << noHash << QString();
        QTest::newRow("all spent") << QStringList{a, b} << QStringList{a, b} << Node::Up << Twist::None << 2 << QStringList{}
                                   << true << noHash << QString();
        QTest::newRow("spent, malformed and unspent mixed")
            << QStringList{a, QStringLiteral("roto"), b} << QStringList{a} << Node::Up << Twist::None << 2
            << QStringList{b} << true << announced << b;
        QTest::newRow("the newer of two offered") << QStringList{a, b} << QStringList{} << Node::Up << Twist::None << 2
                                                  << QStringList{a, b} << true << announced << b;
        QTest::newRow("node down: every hash kept") << QStringList{a, b} << QStringList{} << Node::Down << Twist::None << 0
                                                    << QStringList{a, b} << true << announced << b;
        QTest::newRow("node slower than the limit: hashes kept")
            << QStringList{a, c} << QStringList{a} << Node::Slow << Twist::None << 2 << QStringList{a, c} << true
            << announced << c;
        QTest::newRow("no wallet address: the record does not load, nothing verified") << QStringList{a, b} << QStringList{a} << Node::Up
                                                            << Twist::NoAddress << 0 << QStringList{a, b} << false
                                                            << noHash << QString();
        QTest::newRow("leaving during the pause") << QStringList{a, b} << QStringList{a} << Node::Up
                                                  << Twist::LeaveDuringPause << 2 << QStringList{a, b} << false
                                                  << QString() << QString();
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
        if (node != Node::Down)
            QTRY_COMPARE(chain.count("eth_call"), 3);   // the prices, read at start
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

    // Payments sent but never matched to their hash, met again by a nest button.
    void pendingPayments_data()
    {
        QTest::addColumn<QString>("pending");      // the stored pending list
        QTest::addColumn<int>("verified");         // the nest whose button is tapped
        QTest::addColumn<bool>("receipt");         // the node has the transaction's receipt
        QTest::addColumn<int>("accountNonce");     // the account's mined transaction count
        QTest::addColumn<bool>("leave");           // the player leaves during the pause
        QTest::addColumn<QStringList>("recovered");  // nest 1's stored hashes afterwards
        QTest::addColumn<bool>("stillPending");
        QTest::addColumn<QString>("archivedAs");   // the archive's reason, empty when not archived
        QTest::addColumn<int>("receiptAsks");

        const QString tx = hash('d');
        const QString paid = QStringLiteral("0x") + QString(64, QLatin1Char('7'));
        const QString withNonce = QStringLiteral("[{\"nido\":1,\"transaction\":\"%1\",\"nonce\":\"3\"}]").arg(tx);
        const QString oldForm = QStringLiteral("{\"1\":[\"%1\"]}").arg(tx);
        const QString ofNest2 = QStringLiteral("[{\"nido\":2,\"transaction\":\"%1\",\"nonce\":\"3\"}]").arg(tx);
        QTest::newRow("receipt with the event: hash recovered") << withNonce << 1 << true << 5 << false << QStringList{paid}
                                                                << false << QStringLiteral("confirmado por recibo") << 1;
        QTest::newRow("old record form, receipt with the event")
            << oldForm << 1 << true << 0 << false << QStringList{paid} << false << QStringLiteral("confirmado por recibo") << 1;
        QTest::newRow("leaving during the pause keeps the recovered hash")
            << withNonce << 1 << true << 5 << true << QStringList{paid} << false << QStringLiteral("confirmado por recibo") << 1;
        QTest::newRow("no receipt, the account's nonce moved past it")
            << withNonce << 1 << false << 4 << false << QStringList{} << false << QStringLiteral("nonce superado sin recibo") << 1;
        QTest::newRow("no receipt, the account's nonce not past it")
            << withNonce << 1 << false << 3 << false << QStringList{} << true << QString() << 1;
        QTest::newRow("no receipt, old record without its nonce")
            << oldForm << 1 << false << 9 << false << QStringList{} << true << QString() << 1;
        QTest::newRow("nest 2's payment untouched by nest 1's button")
            << ofNest2 << 1 << true << 9 << false << QStringList{} << true << QString() << 0;
    }

    void pendingPayments()
    {
        QFETCH(QString, pending);
        QFETCH(int, verified);
        QFETCH(bool, receipt);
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
        if (receipt)
            chain.sentTransaction = tx;   // mined, its receipt carrying the player's event
        fixture.storePlayer(chain.url().toString());
        fixture.store.entries().insert(QStringLiteral("pendingPaymentTransactions"), pending);
        if (leave)
            fixture.timings.verificationPause = 2s;
        auto state = fixture.open();
        QTRY_COMPARE(chain.count("eth_call"), 3);
        chain.forgetRequests();
        fixture.dialogs.answers = {QStringLiteral("cancelar")};
        if (leave) {
            state->_mostrarOpcionesNido(verified, QStringLiteral("Nido Cripto 1"));
            QTRY_COMPARE(fixture.dialogs.openProgress, 1);
            QTRY_VERIFY(!fixture.storedHashes(1).isEmpty() || !stillPending);
            QTRY_VERIFY(fixture.pendingTransactions().isEmpty());
            state.reset();
        } else {
            test::waitFor(state->_mostrarOpcionesNido(verified, QStringLiteral("Nido Cripto 1")));
        }
        QCOMPARE(chain.count("eth_getTransactionReceipt"), receiptAsks);
        QCOMPARE(fixture.storedHashes(1), recovered);
        QCOMPARE(fixture.pendingTransactions(), stillPending ? QStringList{tx} : QStringList{});
        QCOMPARE(fixture.archived(QStringLiteral("pendingPaymentArchive"), QStringLiteral("transaction"), archivedAs),
                 archivedAs.isEmpty() ? QStringList{} : QStringList{tx});
        if (state && !recovered.isEmpty())
            QCOMPARE(state->paymentHashes().first().second, recovered);
    }
};

QTEST_MAIN(TestHashVerification)
#include "tst_hash_verification.moc"
