// The basket list in the real window: the fresh grid, a basket read as full, the welcome
// notice and its stored preference, and the question before leaving.

#include "../shell/AppWindow.h"
#include "ScriptedGameNode.h"

#include "baskets/CanastasScreenState.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/QmlDialogs.h"
#include "shell/ShellTexts.h"
#include "store/MemorySecureStore.h"
#include "wallet/WalletVault.h"

#include <QColor>
#include <QTest>

using Action = ScriptedHttpServer::Action;
using yemaro::AppContext;
using yemaro::CanastasScreenState;

namespace {

// The 0x prefix and 64 digits make 66 characters, the written form of a 32-byte hash. The same
// value goes in as a parameter and is compared when read back from the state.
const QString kHash = QStringLiteral("0x") + QString(64, QLatin1Char('2'));

// What a screen reader is told about an item: its Accessible attached properties.
QString accessible(QQuickItem *item, const char *property)
{
    // Qt Quick makes the attached object a child of the item, and its class is private to Qt, so
    // it is found by class name instead of a cast. An item without one gives an empty string,
    // which fails the comparisons with expected text.
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child->property(property).toString();
    }
    return {};
}

} // namespace

// Each test runs against its own window, scripted node and in-memory store, made in init(). A test
// first scripts the node and seeds the store, then calls openList(), since the screen may read
// both as soon as it opens.
class TestCanastasScreenUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    // Owned here and lent to the application context as a plain pointer, so it has to outlive the
    // window.
    std::unique_ptr<platform::MemorySecureStore> store;
    std::unique_ptr<ScriptedGameNode> node;
    // Made once for the whole test object and shared by the tests. init() puts its private key in
    // the store and openList() passes its public address, so the two belong together.
    yemaro::wallet::WalletRecord wallet = yemaro::wallet::createWallet();

    // Looked up afresh on each call because the page is replaced when the list is opened again. It
    // is null until the page exists, which openList() relies on to wait.
    CanastasScreenState *state() const
    {
        auto *page = app->item("CanastasScreen");
        return page ? page->findChild<CanastasScreenState *>() : nullptr;
    }
    QQuickItem *tile(int numero) const { return app->item(qPrintable(QStringLiteral("canasta%1").arg(numero))); }
    QObject *lastDialog() const
    {
        auto *dialogs = qobject_cast<yemaro::QmlDialogs *>(AppContext::current().dialogs.data());
        return dialogs ? dialogs->lastDialog() : nullptr;
    }
    bool dialogOpen(const QString &title) const
    {
        QObject *dialog = lastDialog();
        // A popup reports opened only once its enter transition has ended, so a dialog still
        // fading in does not count and a click that follows finds its buttons in place.
        return dialog && dialog->property("opened").toBool() && dialog->property("title").toString() == title;
    }
    // Closed and its dimmed backdrop gone, so taps reach the screen again.
    bool dialogGone() const
    {
        QObject *dialog = lastDialog();
        return !dialog || !dialog->property("visible").toBool();
    }
    // The stack is busy while a page slides in or out. Waiting for the end means positions are
    // final and clicks land where the items are drawn.
    void settle() { QTRY_VERIFY(!app->stack()->property("busy").toBool()); }
    // The titles of the dialogs opened since the last clear, in the order they opened: a
    // dialog that comes and goes between two polls is still seen here.
    QStringList opened;
    // Call it once per test, after the window has started: a second call would add a second
    // connection and list each title twice.
    void recordOpenedDialogs()
    {
        auto *dialogs = qobject_cast<yemaro::QmlDialogs *>(AppContext::current().dialogs.data());
        QVERIFY(dialogs);
        connect(dialogs, &yemaro::QmlDialogs::dialogOpened, this,
                [this](QObject *dialog) { opened << dialog->property("title").toString(); });
    }

    void openList()
    {
        QVariantMap params;
        params.insert("rpcUrl", node->url().toString());
        params.insert("contractAddress", node->game.address());
        params.insert("contractAbi", yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")));
        params.insert("publicAddress", wallet.publicAddress);
        params.insert("nido", 2);
        params.insert("userId", wallet.userId);
        params.insert("userIdSignature", wallet.userIdSignature);
        params.insert("hashPago", kHash);
        params.insert("chainId", 56);
        AppContext::current().navigation->push(QStringLiteral("CanastasScreen"), params);
        // The state appears with the page, before the push transition is over, so both waits are
        // needed, in this order.
        QTRY_VERIFY(state());
        settle();
    }

private Q_SLOTS:
    void init()
    {
        store = std::make_unique<platform::MemorySecureStore>();
        // The key is stored before the window starts, and the node is listening before openList()
        // asks for its address.
        store->entries().insert(QStringLiteral("privateKey"), wallet.privateKey);
        node = std::make_unique<ScriptedGameNode>();
        QVERIFY(node->listen());
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
        // Set after start() and before a screen is opened, so the list reads and writes this
        // test's store.
        AppContext::current().secureStore = store.get();
    }
    void cleanup()
    {
        // The window goes first: until then its context still points at the store and its screen
        // may still be talking to the node.
        app.reset();
        node.reset();
        store.reset();
    }

    void freshScreen()
    {
        // The balance request is left without an answer, so the label stays at its placeholder.
        // Any reply could replace the dashes before they are compared.
        node->respond(QStringLiteral("eth_getBalance"), ScriptedGameNode::Response{Action::Hang, 200, {}, {}});
        openList();
        QCOMPARE(app->currentScreen(), QStringLiteral("CanastasScreen"));
        // The parameters reached the state.
        QCOMPARE(state()->nido(), 2);
        QCOMPARE(state()->hashPago(), kHash);
        QCOMPARE(state()->chainId(), 56);
        QCOMPARE(state()->rpcUrl(), node->url().toString());
        QCOMPARE(app->item("balanceLabel")->property("text").toString(), QStringLiteral("Balance: --"));
        QVERIFY(app->text(QStringLiteral("Lista de Canastas")));
        QVERIFY(app->text(QStringLiteral("🎮🥚 Yemaro 🥚🎮")));

        for (int numero = 1; numero <= 10; ++numero) {
            QQuickItem *t = tile(numero);
            QVERIFY2(t, qPrintable(QString::number(numero)));
            QCOMPARE(t->property("relleno").toString(), QStringLiteral("0/10"));
            QCOMPARE(t->property("etiqueta").toString(), QStringLiteral("Canasta"));
            QCOMPARE(t->property("colorBorde").value<QColor>(), QColor(QStringLiteral("#4CAF50")));
            QCOMPARE(t->property("colorRelleno").value<QColor>(), QColor(Qt::white));
            QCOMPARE(accessible(t, "name"), QStringLiteral("Canasta %1").arg(numero));
            QCOMPARE(accessible(t, "description"), QStringLiteral("0/10"));
        }
        // Four to a row, in reading order.
        const auto pos = [&](int numero) { return tile(numero)->mapToScene(QPointF(0, 0)); };
        // Tiles 1 and 4 share a row, 5 starts the second row under 1, and 9 starts the third: with
        // four to a row, a row begins at 1, 5 and 9.
        QCOMPARE(pos(4).y(), pos(1).y());
        QVERIFY(pos(2).x() > pos(1).x() && pos(4).x() > pos(3).x());
        QVERIFY(pos(5).y() > pos(1).y());
        QCOMPARE(pos(5).x(), pos(1).x());
        QCOMPARE(pos(9).x(), pos(1).x());
        QVERIFY(pos(9).y() > pos(5).y());
    }

    void fullBasketTurnsRedAndStaysOpen()
    {
        // With the preference already stored the welcome notice stays away and does not cover the
        // tiles.
        store->entries().insert(QStringLiteral("noMostrarMensajeBienvenida"), QStringLiteral("true"));
        node->call(QStringLiteral("jugadoresEnCanasta"), {eth::AbiValue::fromUint(10)});
        openList();
        QTRY_VERIFY(!uidriver::isShown(app->item("avisoBienvenida")));
        recordOpenedDialogs();

        // The second round taps a tile already shown as full: it must be checked and offered again
        // just as the first time.
        for (int round = 0; round < 2; ++round) {
            // Without this the second round would compare four titles against the expected two.
            opened.clear();
            uidriver::scrollIntoView(tile(7));
            QVERIFY(uidriver::click(app->window.get(), tile(7)));
            QTRY_VERIFY_WITH_TIMEOUT(dialogOpen(QStringLiteral("Canasta 7")), 5000);
            // The basket was checked first, then offered.
            QCOMPARE(opened, (QStringList{QStringLiteral("⏳ Verificando estado de Canasta..."), QStringLiteral("Canasta 7")}));
            QCOMPARE(lastDialog()->property("text").toString(), QStringLiteral("Participantes: 10/10\n¿Deseas entrar a esta canasta?\nComisión de red (máx.): 0.0009 BNB"));
            QCOMPARE(tile(7)->property("relleno").toString(), QStringLiteral("10/10"));
            QCOMPARE(tile(7)->property("etiqueta").toString(), QStringLiteral("Finalizado"));
            QCOMPARE(tile(7)->property("colorBorde").value<QColor>(), QColor(QStringLiteral("#F44336")));
            QCOMPARE(tile(7)->property("colorRelleno").value<QColor>(), QColor(QStringLiteral("#FFEB3B")));
            QCOMPARE(accessible(tile(7), "description"), QStringLiteral("10/10"));
            // Only the tapped basket takes the count of 10 that the node answers; its neighbour
            // keeps the initial one.
            QCOMPARE(tile(6)->property("relleno").toString(), QStringLiteral("0/10"));
            QVERIFY(app->text(QStringLiteral("Cancelar")));
            QVERIFY(uidriver::click(app->window.get(), app->text(QStringLiteral("Cancelar"))));
            // The next round's tap would hit the backdrop if the dialog were still closing.
            QTRY_VERIFY(dialogGone());
        }
        // Looking at a basket and cancelling must not get as far as preparing a transaction.
        QCOMPARE(node->count(QStringLiteral("eth_estimateGas")), 0);
    }

    void welcomeNoticePreference_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }

    void welcomeNoticePreference()
    {
        QFETCH(bool, tick);
        openList();
        QQuickItem *notice = app->item("avisoBienvenida");
        QVERIFY(uidriver::isShown(notice));
        QVERIFY(app->text(QStringLiteral("Avisos Importantes")));
        // 80 % of the window wide, no higher than 85 % of it.
        QQuickItem *box = app->item("avisoBienvenidaCaja");
        QVERIFY(box);
        QCOMPARE(box->width(), app->window->width() * 0.8);
        QVERIFY(box->height() <= app->window->height() * 0.85);
        // Taps on the notice's backdrop reach nothing under it.
        QVERIFY(uidriver::click(app->window.get(), tile(1)));
        QTest::qWait(100);
        QCOMPARE(node->count(QStringLiteral("obtenerJugadores")), 0);

        if (tick)
            QVERIFY(app->click("noVolverAMostrarCheckBox"));
        QTRY_COMPARE(state()->noVolverAMostrar(), tick);
        QVERIFY(app->click("entendidoBienvenidaButton"));
        QTRY_VERIFY(!uidriver::isShown(notice));
        // Unticked, the key is absent and value() gives a null string, equal to QString(). Ticked,
        // it holds the same "true" that other tests seed.
        QCOMPARE(store->entries().value(QStringLiteral("noMostrarMensajeBienvenida")), tick ? QStringLiteral("true") : QString());

        // The next list of the nest.
        AppContext::current().navigation->pop();
        // The old page has to be gone before the list is opened again, or the lookups by name
        // could still find it.
        settle();
        openList();
        QTRY_COMPARE(uidriver::isShown(app->item("avisoBienvenida")), !tick);
    }

    void leaving_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("left");
        QTest::newRow("Cancelar") << QStringLiteral("Cancelar") << false;
        QTest::newRow("Salir") << QStringLiteral("Salir") << true;
    }

    void leaving()
    {
        QFETCH(QString, answer);
        QFETCH(bool, left);
        store->entries().insert(QStringLiteral("noMostrarMensajeBienvenida"), QStringLiteral("true"));
        openList();
        // Taken with the list already on the stack, so leaving must remove exactly one page.
        const int depth = app->depth();
        QVERIFY(app->click("backButton"));
        QTRY_VERIFY(dialogOpen(QStringLiteral("¿Quieres salir?")));
        // The row's answer is also the button's label, which is how the button is found.
        QVERIFY(uidriver::click(app->window.get(), app->text(answer)));
        QTRY_VERIFY(dialogGone());
        settle();
        if (left) {
            QTRY_COMPARE(app->depth(), depth - 1);
        } else {
            // Staying put gives no change to poll for, so a fixed wait leaves time for an unwanted
            // pop to show.
            QTest::qWait(200);
            QCOMPARE(app->depth(), depth);
            QCOMPARE(app->currentScreen(), QStringLiteral("CanastasScreen"));
            QCOMPARE(state()->hashPago(), kHash);
        }
    }
};

// The window needs a GUI application, which this macro creates. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCanastasScreenUi)
#include "tst_canastasscreen_ui.moc"
