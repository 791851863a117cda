// The program by keyboard alone, in the real window: Return and Enter press the focused
// button and a dialog's default button, Escape closes exactly the dialogs a tap outside
// closes, and Tab reaches the icon buttons with a visible focus ring, scrolling them into
// view.

#include "AppWindow.h"
#include "OperationWait.h"
#include "TaskWait.h"
#include "chain/RpcEndpoints.h"
#include "chain/RpcSelection.h"
#include "nest/NidoScreenState.h"
#include "shell/AppContext.h"
#include "shell/Dialogs.h"
#include "shell/Navigation.h"
#include "shell/QmlDialogs.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using yemaro::AppContext;
using yemaro::NidoScreenState;

namespace {

// Sends synthetic key clicks to a real application window and checks where focus, dialogs and
// screens end up. Before a test function runs, init() builds new stores and a new window; the
// tests then act mostly through key(), type() and tabTo(). The interface reacts over later turns
// of the event loop, so results are mostly polled with the QTRY macros. Dialog answers come from
// coroutines: keep() parks the result in an Outcome, which the test polls while it presses keys.
// Tests that need a wallet go through openNestWithWallet(), which installs the stores in
// AppContext before the screen is pushed.
template<typename T>
struct Outcome
{
    // Empty means no answer yet, which keeps a pending dialog distinct from one answered with
    // false.
    std::optional<T> value;
};

// A QCoro task starts at once and runs on after its returned Task is dropped, so callers can
// ignore the return value and go on pressing keys. The outcome is held by reference and must live
// until the answer arrives.
template<typename T>
QCoro::Task<> keep(QCoro::Task<T> task, Outcome<T> &outcome)
{
    outcome.value = co_await std::move(task);
}

// A message dialog returns nothing, so its completion is turned into true; that lets it share
// keep() and the bool column with confirmations.
QCoro::Task<bool> messageAnswer(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

QQuickItem *focused(AppWindow &app)
{
    // Null when no item has the focus, so callers must allow for that.
    return app.window->activeFocusItem();
}

// The child drawn as the control's focus ring.
QQuickItem *focusMarkOf(QQuickItem *control)
{
    // Looks at direct children alone; a ring nested deeper is not found and gives null.
    for (QQuickItem *child : control->childItems())
        if (child->objectName() == QLatin1String("focusMark"))
            return child;
    return nullptr;
}

bool insideWindow(QQuickItem *item)
{
    // Scene coordinates start at the window's top left corner. The whole item must fit: in a
    // window 700 high, an item 40 high at y 680 ends at 720 and fails.
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(QPointF(0, 0), item->window()->size()).contains(rect);
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    std::unique_ptr<platform::MemorySecureStore> store;
    std::unique_ptr<platform::MemoryPreferencesStore> preferences;

    yemaro::QmlDialogs *dialogs() const
    {
        // The cast is unchecked and relies on the context holding a QmlDialogs.
        return static_cast<yemaro::QmlDialogs *>(AppContext::current().dialogs.data());
    }
    QObject *openedDialog() const
    {
        QObject *dialog = dialogs()->lastDialog();
        // A Qt Quick popup is "opened" only once its enter transition has ended, and stops being
        // so when it starts to close. Null therefore also covers a dialog that is still appearing
        // or already leaving.
        return dialog && dialog->property("opened").toBool() ? dialog : nullptr;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(app->window.get(), key, modifiers);
    }
    void type(const QString &text)
    {
        // toLatin1() gives 0 for characters outside Latin-1, so pass plain ASCII text.
        for (const QChar c : text)
            QTest::keyClick(app->window.get(), c.toLatin1());
    }
    // Presses Tab until the focus is on `target`; false when it never gets there.
    bool tabTo(QQuickItem *target)
    {
        // The limit ends the loop if the target is not a tab stop. No key is sent when the target
        // already has the focus.
        for (int i = 0; i < 60 && focused(*app) != target; ++i)
            key(Qt::Key_Tab);
        return focused(*app) == target;
    }
    NidoScreenState *nestState() const
    {
        auto *page = app->item("NidoScreen");
        // Null until the page exists, which is why callers poll it before using the state.
        return page ? page->findChild<NidoScreenState *>() : nullptr;
    }
    void openNestWithWallet()
    {
        // The stores go in before the push, so the screen finds them when it is created.
        AppContext::current().secureStore = store.get();
        AppContext::current().preferences = preferences.get();
        AppContext::current().navigation->push(QStringLiteral("NidoScreen"));
        QTRY_VERIFY(nestState());
        QTRY_VERIFY(nestState()->canGenerateWallet());
        test::waitFor(nestState()->generateWallet());
        QTRY_VERIFY(uidriver::isShown(app->item("walletSection")));
        // StackView is busy while its transition runs; waiting lets the page settle before keys or
        // clicks are sent.
        QTRY_VERIFY(!app->stack()->property("busy").toBool());
    }

private Q_SLOTS:
    void init()
    {
        store = std::make_unique<platform::MemorySecureStore>();
        preferences = std::make_unique<platform::MemoryPreferencesStore>();
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
        // Items get active focus only in an active window, so without this wait focused() could
        // stay null.
        QVERIFY(QTest::qWaitForWindowActive(app->window.get()));
        QTRY_VERIFY(app->item("HomeScreen"));
    }
    void cleanup()
    {
        // The window goes first: the context was given raw pointers to the stores, which must
        // outlive the screens using them.
        app.reset();
        store.reset();
        preferences.reset();
    }

    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // Qt reports the keypad's Enter as a different key from Return, with its own modifier, so
        // handling one does not cover the other.
        QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void returnPressesTheFocusedButton()
    {
        QFETCH(int, pressed);
        QFETCH(int, modifiers);
        QVERIFY(app->click("aceptoCheckBox"));
        // A disabled button is skipped by Tab, so tabTo() must wait until the checkbox has enabled
        // it.
        QTRY_VERIFY(app->item("entrarButton")->isEnabled());
        QVERIFY(tabTo(app->item("entrarButton")));
        key(Qt::Key(pressed), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
    }

    void returnPressesTheDialogsDefault_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("confirmText");
        QTest::addColumn<int>("tabsFirst");
        QTest::addColumn<bool>("answer");
        QTest::newRow("message: Aceptar") << QStringLiteral("message") << QString() << 0 << true;
        QTest::newRow("confirmation: Pagar") << QStringLiteral("confirm") << QStringLiteral("Pagar") << 0 << true;
        QTest::newRow("confirmation: Entrar") << QStringLiteral("confirm") << QStringLiteral("Entrar") << 0 << true;
        // The focused button wins over the default one.
        QTest::newRow("focus on Cancelar") << QStringLiteral("confirm") << QStringLiteral("Pagar") << 1 << false;
    }

    void returnPressesTheDialogsDefault()
    {
        QFETCH(QString, kind);
        QFETCH(QString, confirmText);
        QFETCH(int, tabsFirst);
        QFETCH(bool, answer);
        Outcome<bool> outcome;
        if (kind == QLatin1String("message"))
            keep(messageAnswer(dialogs()->message(QStringLiteral("Error"), QStringLiteral("Saldo insuficiente"))), outcome);
        else
            keep(dialogs()->confirm(QStringLiteral("Confirmar"), QStringLiteral("¿Seguro?"), confirmText,
                                    QStringLiteral("Cancelar")),
                 outcome);
        // Keys sent before the dialog is fully open could reach the screen behind it.
        QTRY_VERIFY(openedDialog());
        for (int i = 0; i < tabsFirst; ++i)
            key(Qt::Key_Tab);
        key(Qt::Key_Return);
        QTRY_VERIFY(outcome.value.has_value());
        QCOMPARE(*outcome.value, answer);
        QTRY_VERIFY(!openedDialog());
    }

    void escapeClosesOnlyWhatATapOutsideCloses()
    {
        // With a second screen on the stack, an Escape that leaked past the dialog would show as
        // the depth falling from 2 to 1.
        AppContext::current().navigation->push(QStringLiteral("NidoScreen"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        QTRY_VERIFY(!app->stack()->property("busy").toBool());

        Outcome<bool> confirmed;
        keep(dialogs()->confirm(QStringLiteral("Confirmar"), QStringLiteral("¿Seguro?"), QStringLiteral("Pagar"),
                                QStringLiteral("Cancelar")),
             confirmed);
        QTRY_VERIFY(openedDialog());
        key(Qt::Key_Escape);
        QTRY_VERIFY(confirmed.value.has_value());
        QCOMPARE(*confirmed.value, false);
        QTRY_VERIFY(!openedDialog());
        QCOMPARE(app->depth(), 2);   // the Escape went to the dialog, not to the screen

        // Long chain work cannot be dismissed, by tap or by key; the screen stays too.
        auto progress = dialogs()->progress(QStringLiteral("Procesando pago..."));
        // Closing may destroy the popup; the QPointer then turns null, which the last check
        // accepts as closed.
        QPointer<QObject> popup = dialogs()->lastDialog();
        QTRY_VERIFY(popup && popup->property("opened").toBool());
        key(Qt::Key_Escape);
        key(Qt::Key_Return);
        // Checked at once, without polling, because "opened" drops as soon as closing begins.
        QVERIFY(popup->property("opened").toBool());
        QCOMPARE(app->depth(), 2);
        progress.reset();
        QTRY_VERIFY(!popup || !popup->property("visible").toBool());
    }

    void dialogsOfTheNestScreenByKeyboard()
    {
        openNestWithWallet();
        // The rules: Return is "Entendido".
        QVERIFY(app->click("reglasButton"));
        QTRY_VERIFY(app->text(QStringLiteral("Reglas Oficiales de Yemaro")));
        key(Qt::Key_Return);
        QTRY_VERIFY(!app->text(QStringLiteral("Reglas Oficiales de Yemaro")));

        // Adding an endpoint: typed in the fields, saved with Return from the last one. No
        // node answers for this one, so the save asks it and refuses it, the dialog left open.
        QSignalSpy checking(nestState()->rpc(), &yemaro::RpcSelection::checkingRpcChanged);
        QVERIFY(app->click("agregarRpcButton"));
        QQuickItem *url = nullptr;
        // The lookup is repeated at each poll, since the field may not exist until the dialog is
        // built.
        QTRY_VERIFY((url = app->item("rpcUrlField")) && uidriver::isShown(url));
        QVERIFY(uidriver::click(app->window.get(), url));
        QTRY_VERIFY(url->hasActiveFocus());
        type(QStringLiteral("https://mi-nodo.example"));
        key(Qt::Key_Tab);
        QTRY_VERIFY(app->item("chainIdField")->hasActiveFocus());
        type(QStringLiteral("56"));
        key(Qt::Key_Return);
        // Two changes mean the check began and ended. Testing checkingRpc() for false alone would
        // also pass before it had started.
        QTRY_COMPARE(checking.count(), 2);
        QVERIFY(!nestState()->rpc()->checkingRpc());
        QCOMPARE(nestState()->rpc()->addedRpcUrls(), QStringList());
        QCOMPARE(nestState()->rpc()->rpcUrlText(), QStringLiteral("https://mi-nodo.example"));
        QVERIFY(uidriver::isShown(app->item("rpcUrlField")));
    }

    void iconButtonsAreTabStopsWithAFocusRing()
    {
        // The stored list is the built-in endpoints plus one of the player's, written before the
        // screen opens. Only the extra one counts as added, hence the size of 1 expected below.
        QStringList stored = yemaro::rpc::toStoredList(yemaro::rpc::builtInRpcList());
        stored << yemaro::rpc::toStoredText({QStringLiteral("https://mio.example"), QStringLiteral("56")});
        preferences->setStringList(QStringLiteral("rpcList"), stored);
        openNestWithWallet();
        QTRY_COMPARE(nestState()->rpc()->addedRpcUrls().size(), 1);

        QStringList tips;
        QQuickItem *first = nullptr;
        for (int i = 0; i < 80; ++i) {
            key(Qt::Key_Tab);
            QQuickItem *stop = focused(*app);
            QVERIFY(stop);
            // Back at the first stop, the Tab chain has gone full circle; the limit of 80 ends the
            // loop if it never does.
            if (stop == first)
                break;
            if (!first)
                first = stop;
            // Every stop is scrolled into view when the focus reaches it.
            QTRY_VERIFY2(insideWindow(stop), qPrintable(stop->property("text").toString()));
            const QString tip = stop->property("tip").toString();
            // Stops without a tip are not held to the ring check, though they have already passed
            // the scrolling check.
            if (tip.isEmpty())
                continue;
            tips << tip;
            QQuickItem *ring = focusMarkOf(stop);
            QVERIFY2(ring, qPrintable(tip));
            QTRY_VERIFY2(ring->isVisible(), qPrintable(tip));
        }
        // These tips must all have been met on the way round; a failure prints the ones that were.
        for (const QString &tip : {QStringLiteral("Refrescar Balance"), QStringLiteral("Copiar contrato"),
                                   QStringLiteral("Copiar"), QStringLiteral("Copiar dirección"),
                                   QStringLiteral("Eliminar RPC")})
            QVERIFY2(tips.contains(tip), qPrintable(tips.join(QStringLiteral(", "))));
        // No ring is left behind on a control that has lost the focus.
        QVERIFY(!focusMarkOf(app->item("refrescarBalanceButton"))->isVisible()
                || focused(*app) == app->item("refrescarBalanceButton"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
