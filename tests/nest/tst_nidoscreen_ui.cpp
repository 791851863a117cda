// The nest screen in the real window: what shows without and with a wallet, the endpoint in
// use and the picker, and that the buttons reach the state.

#include "../shell/AppWindow.h"
#include "NestFixture.h"
#include "ScriptedGameNode.h"

#include "chain/RpcEndpoints.h"
#include "chain/ReadQuorum.h"
#include "chain/RpcSelection.h"
#include "nest/NidoScreenState.h"
#include "records/HistoryTimings.h"
#include "records/StartupLine.h"
#include "shell/AppContext.h"
#include "shell/LanguageSettings.h"
#include "shell/Navigation.h"
#include "shell/QmlDialogs.h"
#include "shell/QmlMessageBar.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using yemaro::AppContext;
using yemaro::NidoScreenState;

namespace {

// The first shown item the condition holds for, in the window's item tree (popups included).
QQuickItem *shownItemWhere(QQuickItem *root, const std::function<bool(QQuickItem *)> &condition)
{
    // Walks depth first, parents before children, and returns the first match in that order. The
    // condition runs before the visibility check, and an item that fails either is still searched
    // below. It follows childItems(), the visual tree, because entries made by a view or a popup
    // need not be QObject children of what they are drawn in.
    if (!root)
        return nullptr;
    if (condition(root) && uidriver::isShown(root))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownItemWhere(child, condition))
            return found;
    return nullptr;
}

} // namespace

// Each test gets a fresh window over empty in-memory stores, made in init(). A test fills the
// stores or scripts a node first, then calls openNest() and settle(), and from there clicks real
// items and reads the result from the window, the state, the stores or the clipboard. The QTRY
// macros are used wherever an answer, an animation or a popup may still be on its way.
class TestNidoScreenUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    // Owned here and lent to the program's context by plain pointer in openNest(). Both stores
    // therefore have to outlive the window that uses them.
    std::unique_ptr<platform::MemorySecureStore> store;
    std::unique_ptr<platform::MemoryPreferencesStore> preferences;

    // Looked up again on each call and null until the screen exists, so openNest() can wait on it.
    // Fetch the state after openNest(), and do not keep the pointer beyond the screen's life.
    NidoScreenState *state() const
    {
        auto *page = app->item("NidoScreen");
        return page ? page->findChild<NidoScreenState *>() : nullptr;
    }
    // Also false when no item has that name, so a negated check does not prove that the button is
    // there. withoutAWallet() asks for the nest buttons themselves for this reason.
    bool enabled(const char *name) const { return app->item(name) && app->item(name)->isEnabled(); }

    // The stores are set before the push because the screen starts loading as soon as it is made.
    // Anything the load should find, such as the entries of storeWallet(), must be in place before
    // this call.
    void openNest()
    {
        AppContext::current().secureStore = store.get();
        AppContext::current().preferences = preferences.get();
        AppContext::current().navigation->push(QStringLiteral("NidoScreen"));
        QTRY_VERIFY(state());
    }
    // The stack is busy while a screen slides in or out. Items move during that time, and a click
    // aimed at a position read too early would miss.
    void settle() { QTRY_VERIFY(!app->stack()->property("busy").toBool()); }
    // Icon buttons have no caption to search for, so they are found by the text of their tip.
    // Items that are not shown are passed over.
    QQuickItem *iconButton(const QString &tip) const
    {
        return shownItemWhere(app->window->contentItem(),
                              [&](QQuickItem *item) { return item->property("tip").toString() == tip; });
    }
    // Empty unless the bar is up and its text can also be found in the window, so a message that
    // was set but not drawn does not count.
    QString shownMessage() const
    {
        auto *bar = static_cast<yemaro::QmlMessageBar *>(AppContext::current().messageBar.data());
        return bar && bar->shown() && app->text(bar->text()) ? bar->text() : QString();
    }

    // A stored wallet on an endpoint that refuses connections: nothing leaves the machine.
    void storeWallet()
    {
        // Port 1 has no server in these tests, so requests fail at once. The address is also added
        // behind the built-in endpoints, which makes it a known entry of the list and the first
        // one that has a delete button.
        const QString closed = QStringLiteral("http://127.0.0.1:1");
        test::storeWallet(*store, test::knownWallet());
        store->entries().insert(QStringLiteral("selectedRpcUrl"), closed);
        store->entries().insert(QStringLiteral("selectedRpcChainId"), QStringLiteral("56"));
        QStringList list = yemaro::rpc::toStoredList(yemaro::rpc::builtInRpcList());
        list.append(yemaro::rpc::toStoredText({closed, QStringLiteral("56")}));
        preferences->setStringList(QStringLiteral("rpcList"), list);
    }
    // The shown one of the items of that name (a screen under the top one keeps its own).
    QQuickItem *shownItem(const QString &objectName) const
    {
        // Needed after a push: the screen below stays alive with items of the same names, and a
        // plain lookup could return one that is hidden.
        return shownItemWhere(app->window->contentItem(), [&](QQuickItem *item) { return item->objectName() == objectName; });
    }
    yemaro::QmlDialogs *dialogs() const { return static_cast<yemaro::QmlDialogs *>(AppContext::current().dialogs.data()); }
    // Null unless the dialog opened last has this name and is fully open. A popup's "opened" turns
    // true only after its opening transition, so wait with QTRY_VERIFY before clicking inside.
    QObject *openDialog(const char *objectName) const
    {
        QObject *dialog = dialogs()->lastDialog();
        return dialog && dialog->objectName() == QLatin1String(objectName) && dialog->property("opened").toBool() ? dialog
                                                                                                                    : nullptr;
    }
    // The keys go to whichever item has the focus, so click the field first. Only Latin-1
    // characters can be typed this way, because QTest::keyClick takes a plain char.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(app->window.get(), c.toLatin1());
    }

private Q_SLOTS:
    void init()
    {
        store = std::make_unique<platform::MemorySecureStore>();
        preferences = std::make_unique<platform::MemoryPreferencesStore>();
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
    }
    // The window goes first: its screens still hold pointers to the two stores while they are
    // being torn down.
    void cleanup()
    {
        app.reset();
        store.reset();
        preferences.reset();
    }

    void withoutAWallet()
    {
        // The load has not answered yet: nothing can be generated.
        store->holdAnswers(true);
        // With the store holding its answer, the screen cannot know yet whether a wallet exists.
        // Offering to generate one now could replace a stored wallet, so the button has to stay
        // disabled until the empty answer arrives.
        openNest();
        QVERIFY(!enabled("generarButton"));
        store->holdAnswers(false);
        settle();
        QTRY_VERIFY(enabled("generarButton"));
        // Presence is checked together with the disabled state, because a missing button would
        // otherwise pass. Without a wallet there is nothing to pay an entry from.
        for (const char *nest : {"nido1Button", "nido2Button", "nido3Button"})
            QVERIFY2(app->item(nest) && !app->item(nest)->isEnabled(), nest);
        QVERIFY(!uidriver::isShown(app->item("walletSection")));
        QVERIFY(!uidriver::isShown(app->item("balanceLabel")));
        QVERIFY(app->text(QStringLiteral("Nido Cripto 1 (0.010 BNB)")));
        QVERIFY(app->text(QStringLiteral("Cambiar RPC")));
        // This heading belongs to the endpoints the player has added. The preferences start empty,
        // so it must not appear.
        QVERIFY(!app->text(QStringLiteral("RPCs agregados:")));
    }

    void endpointInUseAndThePicker()
    {
        openNest();
        settle();
        // The block shows the endpoint the screen resolved, not the placeholder.
        const QString defaultUrl = state()->rpc()->rpcUrls().value(0);
        // Waits for the text because the endpoint is resolved after the screen is shown. With
        // nothing stored, the first entry of the list is used, which index 0 of the picker
        // confirms below.
        QTRY_VERIFY(app->text(QStringLiteral("URL: ") + defaultUrl));
        QVERIFY(app->text(QStringLiteral("ChainID: 56")));
        QVERIFY(!app->text(QStringLiteral("Ningún RPC seleccionado")));
        auto *picker = app->item("rpcPicker");
        QVERIFY(picker);
        QCOMPARE(picker->property("currentIndex").toInt(), 0);

        // Picking another entry switches to it, tells the player and stores the choice.
        const QString other = state()->rpc()->rpcUrls().value(2);
        QVERIFY(uidriver::click(app->window.get(), picker));
        QQuickItem *entry = nullptr;
        // The popup makes its entries when it opens, so the search is repeated until one turns up;
        // the assignment inside the macro keeps the item found last. The type check separates the
        // list entry from other items that carry the same address as their text.
        QTRY_VERIFY((entry = shownItemWhere(app->window->contentItem(), [&](QQuickItem *item) {
                         return item->inherits("QQuickItemDelegate") && item->property("text").toString() == other;
                     })));
        QVERIFY(uidriver::click(app->window.get(), entry));
        QTRY_VERIFY(app->text(QStringLiteral("URL: ") + other));
        QVERIFY(!app->text(QStringLiteral("URL: ") + defaultUrl));
        QCOMPARE(picker->property("currentIndex").toInt(), 2);
        QTRY_COMPARE(shownMessage(), QStringLiteral("✅ RPC actualizado a: ") + other);
        // The store is written after the switch, so it is waited for. Address and chain id are
        // stored as two entries and have to belong together.
        QTRY_COMPARE(store->entries().value(QStringLiteral("selectedRpcUrl")), other);
        QCOMPARE(store->entries().value(QStringLiteral("selectedRpcChainId")), QStringLiteral("56"));
        QCOMPARE(state()->rpc()->selectedRpcUrlInUse(), other);
    }

    void theLanguageSwitchesAtOnce()
    {
        openNest();
        settle();
        // Compares the whole text, so a label that merely contains the words does not match, and
        // the negated checks below say exactly which text is gone.
        const auto shownExactly = [this](const QString &text) {
            return shownItemWhere(app->window->contentItem(),
                                  [&](QQuickItem *item) { return item->property("text").toString() == text; });
        };
        // Picks an entry the way a player does: scroll to the picker, open it, wait for the list
        // to stand still, click, wait for it to close. A failed check inside returns from this
        // lambda only, and the checks after each call then fail as well.
        const auto pick = [&](QQuickItem *picker, const QString &language) {
            uidriver::scrollIntoView(picker);
            QVERIFY(uidriver::click(app->window.get(), picker));
            // A list still sliding open moves its entries under the pointer.
            auto *popup = picker->property("popup").value<QObject *>();
            QVERIFY(popup);
            QTRY_VERIFY(popup->property("opened").toBool());
            QQuickItem *entry = nullptr;
            QTRY_VERIFY((entry = shownItemWhere(app->window->contentItem(), [&](QQuickItem *item) {
                             return item->inherits("QQuickAbstractButton") && item->property("text").toString() == language;
                         })));
            QVERIFY(uidriver::click(app->window.get(), entry));
            // Closed, before anything else is tapped.
            QTRY_VERIFY(!popup->property("visible").toBool());
        };
        auto *picker = app->item("languagePicker");
        QVERIFY(picker);
        // Read before the first pick, so a choice left over from another test shows up here and
        // not as a puzzling failure further down.
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Idioma del sistema"));
        QVERIFY(shownExactly(QStringLiteral("Selecciona tu Nido:")));
        // The program's choice outlives this window: whatever happens here, the next test
        // starts from the system's language again.
        const auto back = qScopeGuard([] { yemaro::LanguageSettings::instance().elegir(QString()); });

        // English: the screen's own texts and those its state builds, at once.
        pick(picker, QStringLiteral("English"));
        QTRY_COMPARE(yemaro::LanguageSettings::instance().eleccion(), QStringLiteral("en"));
        QTRY_VERIFY(shownExactly(QStringLiteral("Choose your Nest:")));
        QVERIFY(!shownExactly(QStringLiteral("Selecciona tu Nido:")));
        // The label is built by the state from a translated pattern and the price. It has to
        // change along with the screen's own texts while the amount stays at 0.010.
        QVERIFY(shownExactly(QStringLiteral("Crypto Nest 1 (0.010 BNB)")));
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("English"));

        // Spanish chosen: every text as the game writes it.
        pick(picker, QStringLiteral("Español"));
        QTRY_COMPARE(yemaro::LanguageSettings::instance().eleccion(), QStringLiteral("es"));
        QTRY_VERIFY(shownExactly(QStringLiteral("Selecciona tu Nido:")));
        QVERIFY(shownExactly(QStringLiteral("Nido Cripto 1 (0.010 BNB)")));
        QVERIFY(!shownExactly(QStringLiteral("Choose your Nest:")));
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Español"));
    }

    void copyButtonsCopyTheWholeText_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("message");
        QTest::newRow("deposit address") << QStringLiteral("Copiar dirección") << QStringLiteral("Copiado al portapapeles");
        QTest::newRow("contract") << QStringLiteral("Copiar contrato") << QStringLiteral("Contrato copiado al portapapeles");
    }

    void copyButtonsCopyTheWholeText()
    {
        QFETCH(QString, tip);
        QFETCH(QString, message);
        openNest();
        settle();
        QTRY_VERIFY(enabled("generarButton"));
        QVERIFY(app->click("generarButton"));
        QTRY_VERIFY(uidriver::isShown(app->item("walletSection")));
        // The tip of the row decides which address is expected. The full text is taken from the
        // state, because the window may show a shortened one.
        const QString expected = tip == QLatin1String("Copiar contrato") ? state()->contractAddress() : state()->publicAddress();
        // An address is 0x and 40 hex digits, 42 characters. The check keeps an empty or shortened
        // text from becoming the expected value.
        QCOMPARE(expected.size(), 42);
        // Cleared so that what an earlier row or test copied cannot pass for this copy.
        QGuiApplication::clipboard()->clear();
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = iconButton(tip)));
        QVERIFY(uidriver::click(app->window.get(), button));
        // The whole address, never the shortened one the header shows.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
        QTRY_COMPARE(shownMessage(), message);
    }

    // The phrase and the key leave the clipboard by themselves and stay out of clipboard
    // histories; the deposit address, checked above, is an ordinary copy.
    void copiedSecretsAreHiddenAndCleared_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("recovery phrase") << QStringLiteral("mnemonicBox");
        QTest::newRow("private key") << QStringLiteral("privateKeyBox");
    }

    void copiedSecretsAreHiddenAndCleared()
    {
        QFETCH(QString, box);
        // The waiting time is cut to one second only while the screen opens, then put back at
        // once, so a failure further down cannot leave it short for later tests. This works
        // because the screen takes the value over when it opens; if it read the value at the copy,
        // the wait for the empty clipboard would run out.
        const auto programOwn = AppContext::timings<yemaro::NestTimings>();
        AppContext::timings<yemaro::NestTimings>().secretOnClipboard = std::chrono::milliseconds(1000);
        openNest();
        AppContext::timings<yemaro::NestTimings>() = programOwn;
        settle();
        QTRY_VERIFY(enabled("generarButton"));
        QVERIFY(app->click("generarButton"));
        QTRY_VERIFY(uidriver::isShown(app->item("walletSection")));
        const QString secret = box == QLatin1String("mnemonicBox") ? state()->mnemonic() : state()->privateKey();
        QVERIFY(!secret.isEmpty());
        QQuickItem *secretBox = app->item(box.toLatin1().constData());
        QVERIFY(secretBox);
        // The search stays within the box of this row. The phrase and the key each have their own
        // show and copy buttons with the same texts, and a search of the whole window could press
        // the wrong one.
        auto childWhere = [&](const std::function<bool(QQuickItem *)> &condition) -> QQuickItem * {
            const auto children = secretBox->findChildren<QQuickItem *>();
            for (QQuickItem *child : children)
                if (condition(child) && uidriver::isShown(child))
                    return child;
            return nullptr;
        };
        QQuickItem *toggle = childWhere([](QQuickItem *item) {
            return item->property("text").toString() == QLatin1String("Ver") && item->inherits("QQuickAbstractButton");
        });
        QVERIFY(toggle);
        uidriver::scrollIntoView(toggle);
        QVERIFY(uidriver::click(app->window.get(), toggle));
        QQuickItem *copy = nullptr;
        // Looked for repeatedly, because showing the secret changes the box and the button may
        // appear a moment later.
        QTRY_VERIFY((copy = childWhere([](QQuickItem *item) { return item->property("tip").toString() == QLatin1String("Copiar"); })));
        uidriver::scrollIntoView(copy);
        QGuiApplication::clipboard()->clear();
        QVERIFY(uidriver::click(app->window.get(), copy));
        // This and the check of the hint have to happen within the second before the clipboard is
        // emptied, so put no long wait between the click and them.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), secret);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // Clipboard managers that know this format leave an entry marked "secret" out of their
        // history. The marker travels in the same mime data as the text.
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
        QTRY_COMPARE(shownMessage(), QStringLiteral("Copiado al portapapeles"));
        // Nothing is clicked between the copy and this wait: the clipboard has to empty itself.
        // One second fits well into the default timeout of QTRY_COMPARE, five seconds.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString());

        // The address is no secret: no hint, and it stays.
        QQuickItem *addressButton = nullptr;
        QTRY_VERIFY((addressButton = iconButton(QStringLiteral("Copiar dirección"))));
        uidriver::scrollIntoView(addressButton);
        QVERIFY(uidriver::click(app->window.get(), addressButton));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), state()->publicAddress());
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
        QTest::qWait(500);
        QCOMPARE(QGuiApplication::clipboard()->text(), state()->publicAddress());
    }

    void generatingShowsTheWallet()
    {
        openNest();
        settle();
        QTRY_VERIFY(enabled("generarButton"));
        QVERIFY(app->click("generarButton"));
        QTRY_VERIFY(state()->walletGenerated());
        QTRY_VERIFY(uidriver::isShown(app->item("walletSection")));
        QVERIFY(!enabled("generarButton"));
        QTRY_VERIFY(enabled("nido1Button"));
        // The store was empty at the start of the test, so the five entries are whatever has been
        // written since. Storing one thing more or less on the way to a new wallet changes this
        // count.
        QCOMPARE(store->entries().size(), 5);
        QVERIFY(uidriver::isShown(app->item("balanceLabel")));
        // Two dashes stand for a balance not read yet. A zero here would tell the player something
        // the program does not know.
        QCOMPARE(app->item("balanceLabel")->property("text").toString(), QStringLiteral("Balance: --"));
        QVERIFY(app->text(QStringLiteral("Dirección Pública:")));
        QVERIFY(app->text(state()->publicAddress()));
        QVERIFY(app->text(QStringLiteral("Depositar")));
        QVERIFY(app->text(QStringLiteral("Cómo Retirar")));
        // The phrase stays behind its lock until asked for.
        QVERIFY(!app->text(state()->mnemonic()));
        auto *mnemonicBox = app->item("mnemonicBox");
        QVERIFY(mnemonicBox);
        QQuickItem *toggle = nullptr;
        // The button is searched inside the phrase's box, since the private key's box has one with
        // the same text. The pointer stays usable after the click: it is the same button that then
        // reads "Ocultar".
        const auto children = mnemonicBox->findChildren<QQuickItem *>();
        for (QQuickItem *child : children) {
            if (child->property("text").toString() == QLatin1String("Ver") && child->inherits("QQuickAbstractButton"))
                toggle = child;
        }
        QVERIFY(toggle);
        QVERIFY(uidriver::click(app->window.get(), toggle));
        QTRY_VERIFY(state()->showMnemonic());
        QTRY_VERIFY(app->text(state()->mnemonic()));
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Ocultar"));
        // The two secrets have separate locks, so showing the phrase must leave the key hidden.
        QVERIFY(!state()->showPrivateKey());
    }

    void theDrawInProgressStaysInView_data()
    {
        QTest::addColumn<bool>("throughMisSorteos");
        // The player scrolls down to "Mis sorteos", at the foot of the screen, and comes back
        // to the screen as it was left.
        QTest::newRow("scrolled to the foot") << false;
        QTest::newRow("back from Mis sorteos") << true;
    }

    // The start-up line is the player's round in progress: in view whenever the nest screen
    // is, wherever its body is scrolled to.
    void theDrawInProgressStaysInView()
    {
        QFETCH(bool, throughMisSorteos);
        // The wallet's one round, in basket 3 of nest 1, waiting for players, at a finalized
        // block of the node's time.
        ScriptedGameNode node;
        // The block lies two below the node's head, and its number, hash and time are fixed, so
        // each reading of the history sees the same finalized block.
        node.result(QStringLiteral("eth_getBlockByNumber"),
                    QJsonObject{{"number", eth::toQuantity(node.head - 2)}, {"hash", QStringLiteral("0x") + QString(64, u'b')},
                                {"timestamp", eth::toQuantity(ScriptedGameNode::kBlockTime)}});
        node.oneRoundOfPlayer(ScriptedGameNode::kRonda, ScriptedGameNode::kNumero);
        // The first two values are the nest and the basket that the line shows, 1 and 3. The last
        // is an amount in wei: 10,000,000,000,000,000 is 0.01 BNB. The order is that of the
        // contract's return values, so it must not be rearranged.
        node.call(QStringLiteral("estadoRonda"),
                  {eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3), eth::AbiValue::fromUint(1),
                   eth::AbiValue::fromBool(false), eth::AbiValue::fromUint(0), eth::AbiValue::fromUint(0),
                   eth::AbiValue::fromUint(0), eth::AbiValue::fromUint(eth::Uint256(10'000'000'000'000'000ULL))});
        // Zeros here and for the winner below leave the round undecided, neither annulled nor won,
        // which is what keeps it in progress.
        node.call(QStringLiteral("anulacionDeRonda"), {eth::AbiValue::fromUint(0), eth::AbiValue::fromUint(0)});
        node.call(QStringLiteral("ganadorDeRonda"),
                  {eth::AbiValue::fromAddress(QStringLiteral("0x") + QString(40, u'0')), eth::AbiValue::fromUint(0)});
        // Every endpoint is that node here, and the nest screen has a start-up line of its
        // own, which reads the history at once.
        AppContext::current().chainClientFactory = [url = node.url()](const QUrl &) {
            return std::make_unique<eth::ChainClient>(url);
        };
        yemaro::StartupLine::setProgramLine(nullptr);
        auto &history = AppContext::timings<yemaro::HistoryTimings>();
        // exchange() sets the delay to zero and hands back the old one in a single step. The guard
        // puts it back even when a failed check leaves the test early, as the timings are shared
        // by the tests of this program.
        const auto startupDelay = std::exchange(history.startupDelay, std::chrono::milliseconds(0));
        const auto restore = qScopeGuard([&history, startupDelay] { history.startupDelay = startupDelay; });
        storeWallet();
        openNest();
        settle();
        // The text depends on a chain of requests to the node, several per round, so it gets more
        // time than the default of the macro.
        QTRY_VERIFY_WITH_TIMEOUT(uidriver::isShown(app->item("sorteoEnCursoText")), 15000);
        QCOMPARE(app->item("sorteoEnCursoText")->property("text").toString(),
                 QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 3"));

        QQuickItem *misSorteos = app->item("misSorteosButton");
        QVERIFY(misSorteos);
        uidriver::scrollIntoView(misSorteos);
        // Going to the other screen and back covers the return path: the nest screen has to keep
        // its scroll position and show the line without a new start.
        if (throughMisSorteos) {
            QVERIFY(uidriver::click(app->window.get(), misSorteos));
            QTRY_COMPARE(app->currentScreen(), QStringLiteral("MisSorteosScreen"));
            settle();
            QTRY_VERIFY(shownItem(QStringLiteral("filaSorteo0")));
            // Shows that the list was filled from the scripted round and is not just an empty row
            // with the right name.
            QVERIFY(shownItem(QStringLiteral("filaSorteo0"))->property("detalle").toString().contains(
                QStringLiteral("Tu número: %1").arg(ScriptedGameNode::kNumero)));
            // Both screens may have a back button of this name, so the shown one is looked up.
            QVERIFY(uidriver::click(app->window.get(), shownItem(QStringLiteral("backButton"))));
            QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
            settle();
        }
        // The body is still scrolled down, away from its top, and the line is in view above it.
        QVERIFY(!uidriver::isInView(app->item("generarButton")));
        // The first check proves that the body really is scrolled away. Without it, the two after
        // it would hold trivially on a screen that had jumped back to its top.
        QVERIFY(uidriver::isInView(app->item("sorteoEnCursoText")));
        QVERIFY(uidriver::isInView(app->item("verSorteoButton")));
    }

    void nestButtonLeadsToTheManualEntry()
    {
        storeWallet();
        openNest();
        settle();
        // The nest buttons are enabled once the stored wallet has been loaded, so this wait also
        // tells that the load has ended.
        QTRY_VERIFY(enabled("nido1Button"));
        uidriver::scrollIntoView(app->item("nido1Button"));
        QVERIFY(app->click("nido1Button"));
        // No stored hash: the options say so, with their three actions in order.
        QTRY_VERIFY(openDialog("opcionesNidoDialog"));
        QVERIFY(app->text(QStringLiteral("Opciones de Entrada")));
        QVERIFY(app->text(QStringLiteral("Selecciona una opción para continuar.")));
        QList<QQuickItem *> actions{app->item("cancelarOpcionesButton"), app->item("entrarConHashButton"),
                                    app->item("pagarOpcionButton")};
        QStringList texts;
        for (QQuickItem *action : actions) {
            QVERIFY(action && action->isEnabled());
            texts.append(action->property("text").toString());
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Entrar con Hash"), QStringLiteral("Pagar")}));
        // Compared in scene coordinates, since the buttons may sit in different parents whose own
        // x values say nothing about their order on screen.
        QVERIFY(actions.at(0)->mapToScene({0, 0}).x() < actions.at(1)->mapToScene({0, 0}).x());
        QVERIFY(actions.at(1)->mapToScene({0, 0}).x() < actions.at(2)->mapToScene({0, 0}).x());

        QVERIFY(app->click("entrarConHashButton"));
        QTRY_VERIFY(openDialog("ingresarHashDialog"));
        QVERIFY(app->text(QStringLiteral("Ingresar Hash")));
        QQuickItem *field = app->item("hashField");
        QVERIFY(field);
        // With no hash stored for the nest there is nothing to offer, so the field starts empty
        // and shows its hint.
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Pega tu Hash aquí..."));
        // Gives the field the keyboard focus that type() relies on.
        QVERIFY(uidriver::click(app->window.get(), field));
        type(QStringLiteral("0x1234"));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("0x1234"));

        // A malformed hash: the message bar, readable over the dialog, and the dialog stays
        // with the text as typed.
        QVERIFY(app->click("entrarHashButton"));
        auto *bar = static_cast<yemaro::QmlMessageBar *>(AppContext::current().messageBar.data());
        QTRY_COMPARE(bar->text(), QStringLiteral("⚠️ Hash inválido. Debes introducir un HashPago válido de 32 bytes."));
        QVERIFY(bar->shown());
        QQuickItem *shownBar = app->text(bar->text());
        QVERIFY(shownBar && uidriver::isShown(shownBar));
        // The condition is never true, so this simply lets the event loop run for 300 ms. A dialog
        // that had wrongly begun to close would be gone by then, and the check after it would
        // notice.
        uidriver::waitFor([] { return false; }, 300);
        QVERIFY(openDialog("ingresarHashDialog"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("0x1234"));
        // Home and nest screen make a depth of 2. Neither the refused hash nor the cancelling
        // below may push the basket list.
        QCOMPARE(app->depth(), 2);

        QVERIFY(app->click("cancelarHashButton"));
        QTRY_VERIFY(!openDialog("ingresarHashDialog"));
        QCOMPARE(app->depth(), 2);
    }

    void rpcPanelReachesTheEndpointSelection()
    {
        storeWallet();
        openNest();
        settle();
        auto *rpc = state()->rpc();
        QTRY_VERIFY(rpc->hasSelectedRpc());
        QQuickItem *picker = app->item("rpcPicker");
        QVERIFY(picker);
        // Choosing an entry switches to it.
        QVERIFY(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 2)));
        QTRY_COMPARE(rpc->selectedRpcUrlInUse(), rpc->rpcUrls().at(2));
        QTRY_COMPARE(picker->property("currentIndex").toInt(), 2);

        // The switch of the check against other operators' nodes reaches the selection.
        QQuickItem *check = app->item("readCheckSwitch");
        QVERIFY(check);
        // The check is on to begin with. Turned off, the quorum takes a single node's word; the
        // second click shows that the switch works both ways and leaves the setting as it was.
        QVERIFY(rpc->readCheckEnabled());
        QCOMPARE(check->property("checked").toBool(), true);
        uidriver::scrollIntoView(check);
        QVERIFY(uidriver::click(app->window.get(), check));
        QTRY_VERIFY(!rpc->readCheckEnabled());
        QVERIFY(rpc->readQuorum()->singleNodeWord());
        QVERIFY(uidriver::click(app->window.get(), check));
        QTRY_VERIFY(rpc->readCheckEnabled());

        // An added endpoint's delete button asks, then removes that entry.
        const int before = int(rpc->rpcList().size());
        const QString added = rpc->addedRpcUrls().first();
        QQuickItem *remove = app->item("eliminarRpc0");
        QVERIFY(remove);
        uidriver::scrollIntoView(remove);
        QVERIFY(uidriver::click(app->window.get(), remove));
        QTRY_VERIFY(app->text(QStringLiteral("Confirmar eliminación")));
        // The first click only opened the question. The entry goes after the second, on the
        // dialog's own button, which is found by its caption.
        QVERIFY(uidriver::click(app->window.get(), app->text(QStringLiteral("Eliminar"))));
        QTRY_COMPARE(int(rpc->rpcList().size()), before - 1);
        QVERIFY(!rpc->rpcUrls().contains(added));
    }

    void paymentResultWaitsForItsButtons()
    {
        storeWallet();
        openNest();
        settle();
        QVariantMap properties{{QStringLiteral("title"), QStringLiteral("¡Pago Confirmado!")},
                               {QStringLiteral("text"), QStringLiteral("Tu pago ha sido procesado. Este es tu Hash de entrada:")},
                               {QStringLiteral("hashCorto"), QStringLiteral("0x1234...cdef")}};
        // Stays without a value while the dialog is open. A plain QVariant could not tell "not
        // answered yet" from a dialog closed with an empty answer.
        std::optional<QVariant> answer;
        // Everything is passed as a parameter and nothing captured: the lambda object is gone
        // after this statement, while the coroutine lives on with its own copy of the parameters.
        // The answer is a reference, so it has to be a local that outlasts the dialog. Dropping
        // the returned Task does not stop a QCoro coroutine.
        [](yemaro::QmlDialogs *dialogs, QVariantMap properties, std::optional<QVariant> &answer) -> QCoro::Task<> {
            answer = co_await dialogs->open(QStringLiteral("nest/PagoConfirmadoDialog"), properties);
        }(dialogs(), properties, answer);
        QTRY_VERIFY(openDialog("pagoConfirmadoDialog"));
        QQuickItem *hash = app->item("hashCortoLabel");
        QVERIFY(hash && uidriver::isShown(hash));
        QCOMPARE(hash->property("text").toString(), QStringLiteral("0x1234...cdef"));
        QVERIFY(hash->property("font").value<QFont>().bold());
        // A tap outside does not close it: only its buttons lead on.
        uidriver::clickAt(app->window.get(), 3, 3);
        // Escape is the other usual way to dismiss a dialog. After both attempts the event loop
        // runs for 300 ms, so a closing that had begun would be complete before the check.
        QTest::keyClick(app->window.get(), Qt::Key_Escape);
        uidriver::waitFor([] { return false; }, 300);
        QVERIFY(openDialog("pagoConfirmadoDialog"));
        QVERIFY(!answer);
        QVERIFY(app->click("continuarSinCopiarButton"));
        QTRY_VERIFY(answer.has_value());
        // The button's answer is the same word that the state's flow receives in the dialog tests,
        // where it leads on to the basket list without copying the hash.
        QCOMPARE(answer->toString(), QStringLiteral("continuar"));
    }
};

// The language this test picks is stored in the preferences: a folder of this run's own, so
// that another test of the program running beside it never starts in that language.
int main(int argc, char *argv[])
{
    QTemporaryDir config;
    // Has to come before the application object and before anything looks up the place of the
    // settings; a path already read would not change. The folder is declared first and therefore
    // removed last, after the application that writes to it.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    // A fixed 96 dpi keeps text sizes, and with them the layout the clicks rely on, independent of
    // the display. QTEST_MAIN, which this function replaces, sets the same.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestNidoScreenUi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_nidoscreen_ui.moc"
