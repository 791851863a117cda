// The shell's services in the real window: plug-in registration, awaitable dialogs,
// message bar, navigation with its back guard, and the rules dialog.

#include "AppWindow.h"
#include "TaskWait.h"
#include "PluginRegistry.h"
#include "shell/AppContext.h"
#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "shell/Navigation.h"
#include "shell/QmlDialogs.h"
#include "shell/QmlMessageBar.h"
#include "store/SecureStore.h"

#include <QTest>

using namespace std::chrono_literals;
using yemaro::AppContext;

namespace {

// A guard whose answer the test can change between two attempts to go back. It is a QObject as
// well, so that a page can carry it in a property.
class AnsweringGuard final : public QObject, public yemaro::BackGuard
{
public:
    bool answer = false;
    int asked = 0;
    QCoro::Task<bool> allowLeave() override
    {
        // Nothing is awaited here, so the count and the answer are ready as soon as the guard is
        // asked.
        ++asked;
        co_return answer;
    }
};

// Runs a coroutine detached and keeps its outcome, so the test body can drive the window
// while the operation waits for its dialog.
template<typename T>
struct Outcome
{
    // Empty while the operation still waits, which keeps "not finished" apart from "finished with
    // false".
    std::optional<T> value;
};

// QCoro starts a task at once and lets it run on when the returned Task is dropped, so callers
// ignore the result. The awaited task is moved into the coroutine and lives there, but the outcome
// is a reference: it has to exist until the value is written.
template<typename T>
QCoro::Task<> keep(QCoro::Task<T> task, Outcome<T> &outcome)
{
    outcome.value = co_await std::move(task);
}

// Gives a task without a result a value, true, once it ends, so that it fits Outcome, which cannot
// hold void.
inline QCoro::Task<bool> finishing(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace

// Each test function, and each data row, gets a window of its own from init(), so dialogs, notices
// and pages do not pass from one to the next.
class TestShellServices : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    // The context holds the dialogs by their interface; the unchecked cast reaches lastDialog()
    // and is right only while the window installs QmlDialogs.
    yemaro::QmlDialogs *dialogs() const { return static_cast<yemaro::QmlDialogs *>(AppContext::current().dialogs.data()); }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
        // Tests begin with HomeScreen at the bottom of the stack, and the depths they expect count
        // it: one push makes 2.
        QTRY_VERIFY(app->item("HomeScreen"));
    }
    void cleanup() { app.reset(); }

    void pluginsRegisteredInOrder()
    {
        const auto &registry = app->window->registry();
        // Lists compare element by element, so a changed order fails just as a missing plug-in
        // does.
        QCOMPARE(registry.registeredKeys(),
                 (QStringList{QStringLiteral("SecureStorePlugin"), QStringLiteral("StandardFoldersPlugin"),
                              QStringLiteral("ScreenInfoPlugin"), QStringLiteral("PreferencesPlugin"),
                              QStringLiteral("UrlLauncherPlugin"), QStringLiteral("WindowManagerPlugin")}));
        QVERIFY(registry.secureStore() && registry.standardFolders() && registry.screenInfo()
                && registry.preferences() && registry.urlLauncher() && registry.windowManager());
        // Compares addresses: the context has to hand out the registry's own store, not a second
        // one.
        QCOMPARE(AppContext::current().secureStore.data(), registry.secureStore());
    }

    void confirmAnswers_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm") << QStringLiteral("Pagar") << true;
        QTest::newRow("cancel") << QStringLiteral("Cancelar") << false;
        // An empty button text stands for a tap beside the dialog, which has to count as a
        // refusal.
        QTest::newRow("tap outside") << QString() << false;
    }

    void confirmAnswers()
    {
        QFETCH(QString, press);
        QFETCH(bool, answer);
        Outcome<bool> outcome;
        // Returns once confirm() is waiting for its answer; the test then presses the button from
        // the same thread.
        keep(dialogs()->confirm(QStringLiteral("Confirmar pago"), QStringLiteral("¿Pagar 0.01 BNB?"),
                                QStringLiteral("Pagar"), QStringLiteral("Cancelar")),
             outcome);
        // The dialog may not exist yet, hence the null check first. "opened" turns true when the
        // enter transition is over, so the press below does not meet a moving dialog.
        QTRY_VERIFY(dialogs()->lastDialog() && dialogs()->lastDialog()->property("opened").toBool());
        QVERIFY(app->text(QStringLiteral("¿Pagar 0.01 BNB?")));
        // Turns null by itself if the dialog is destroyed while it closes, so the checks after the
        // tap accept either a closing dialog or none.
        QPointer<QObject> popup = dialogs()->lastDialog();
        if (press.isEmpty()) {
            uidriver::clickAt(app->window.get(), 3, 3);
            // Already closing when clickAt returns, which the progress test relies on.
            QVERIFY(!popup || !popup->property("opened").toBool());
        } else {
            QVERIFY(uidriver::click(app->window.get(), app->text(press)));
        }
        // The answer and the end of the exit transition may come at different moments, so each is
        // waited for separately.
        QTRY_VERIFY(outcome.value.has_value());
        QCOMPARE(*outcome.value, answer);
        QTRY_VERIFY(!app->text(QStringLiteral("¿Pagar 0.01 BNB?")));
    }

    void messageResolvesOnAceptar()
    {
        Outcome<bool> outcome;
        keep(finishing(dialogs()->message(QStringLiteral("Error"), QStringLiteral("Saldo insuficiente"))), outcome);
        QTRY_VERIFY(dialogs()->lastDialog() && dialogs()->lastDialog()->property("opened").toBool());
        // The dialog is open and the task has not ended: it is the button that finishes it, not
        // the showing.
        QVERIFY(!outcome.value);
        QVERIFY(uidriver::click(app->window.get(), app->text(QStringLiteral("Aceptar"))));
        QTRY_VERIFY(outcome.value.has_value());
        QTRY_VERIFY(!app->text(QStringLiteral("Saldo insuficiente")));
    }

    void progressIgnoresTapsOutsideAndClosesWithItsHandle()
    {
        // The returned handle keeps the dialog open, so it has to be held for as long as the work
        // lasts.
        auto progress = dialogs()->progress(QStringLiteral("Procesando pago..."));
        QTRY_VERIFY(uidriver::findByText(app->window.get(), QStringLiteral("Procesando pago...")));
        QPointer<QObject> popup = dialogs()->lastDialog();
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        // A tap is handled before clickAt returns: a dialog that a tap closes is closing
        // by then, so the progress dialog's staying open is seen without waiting.
        uidriver::clickAt(app->window.get(), 3, 3);
        QVERIFY(popup->property("opened").toBool());
        // Changes the text of the dialog already open; no second one is asked for.
        progress->setText(QStringLiteral("Esperando confirmación..."));
        QTRY_VERIFY(uidriver::findByText(app->window.get(), QStringLiteral("Esperando confirmación...")));
        // Dropping the handle is what closes the dialog. Afterwards it may be destroyed or merely
        // hidden, and both are accepted.
        progress.reset();
        QTRY_VERIFY(!popup || !popup->property("visible").toBool());
    }

    void messageBarGoesAwayAfterItsTime()
    {
        auto *bar = static_cast<yemaro::QmlMessageBar *>(AppContext::current().messageBar.data());
        bar->show(QStringLiteral("Dirección copiada"), 150ms);
        QTRY_VERIFY(uidriver::findByText(app->window.get(), QStringLiteral("Dirección copiada")));
        QTRY_VERIFY_WITH_TIMEOUT(!bar->shown(), 2000);
        // Checked without waiting: once shown() is false the text has to be gone too.
        QVERIFY(!uidriver::findByText(app->window.get(), QStringLiteral("Dirección copiada")));
        // Notices that come while one is shown wait their turn, each shown for its own time.
        bar->show(QStringLiteral("uno"), 400ms);
        // The times differ so that a mix-up shows: "dos" would leave far too early if it were
        // given the 150 ms of "tres".
        bar->show(QStringLiteral("dos"), 10s);
        bar->show(QStringLiteral("tres"), 150ms);
        QCOMPARE(bar->text(), QStringLiteral("uno"));
        QTRY_COMPARE(bar->text(), QStringLiteral("dos"));
        QVERIFY(bar->shown());
        // The condition never holds, so this is a plain wait of 300 ms with events running. That
        // is twice the time of "tres" and a small part of the 10 s of "dos", which must therefore
        // still be there.
        uidriver::waitFor([] { return false; }, 300);
        QCOMPARE(bar->text(), QStringLiteral("dos"));
        // Dismissing one (a tap on the bar) brings the next.
        bar->dismiss();
        // No wait here: dismiss() has to put the next notice up before it returns.
        QCOMPARE(bar->text(), QStringLiteral("tres"));
        // "tres" goes after its own 150 ms; had it inherited what was left of the 10 s, the 2 s
        // limit would run out.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->shown(), 2000);
    }

    void messageBarShowsAboveAModalDialog()
    {
        auto *bar = static_cast<yemaro::QmlMessageBar *>(AppContext::current().messageBar.data());
        Outcome<bool> outcome;
        keep(dialogs()->confirm(QStringLiteral("Agregar"), QStringLiteral("¿Seguro?"), QStringLiteral("Sí"),
                                QStringLiteral("No")),
             outcome);
        QTRY_VERIFY(dialogs()->lastDialog() && dialogs()->lastDialog()->property("opened").toBool());
        // Ten seconds keep the bar up well past the wait and the picture below.
        bar->show(QStringLiteral("❌ Debes completar ambos campos."), 10s);
        QQuickItem *label = nullptr;
        // The assignment inside the condition is repeated at each try, so the label is set once
        // the text is found.
        QTRY_VERIFY((label = app->text(QStringLiteral("❌ Debes completar ambos campos."))));
        // A colour caught halfway through a fade would not match the exact one expected below.
        uidriver::waitFor([] { return false; }, 300);
        // The bar's own grey at its left edge, not darkened by the dialog's backdrop.
        const QPointF edge = label->mapToScene(QPointF(0, label->height() / 2)) - QPointF(8, 0);
        const QImage picture = app->window->grabWindow();
        // The picture is in device pixels while the item positions are in logical ones. On a
        // screen of scale 2, a window 400 wide gives a picture 800 wide and a ratio of 2, so x =
        // 20 is read at pixel 40.
        const qreal ratio = picture.width() / qreal(app->window->width());
        QCOMPARE(picture.pixelColor(int(edge.x() * ratio), int(edge.y() * ratio)).name(), QStringLiteral("#323232"));
        // The confirmation is still waiting, so the tap outside ends it and the test stays until
        // the outcome is written: the coroutine holds a reference to that local.
        bar->dismiss();
        uidriver::clickAt(app->window.get(), 3, 3);
        QTRY_VERIFY(outcome.value.has_value());
    }

    void backGuardDecidesAndReplaceAllLeavesNoWayBack()
    {
        auto *navigation = AppContext::current().navigation.data();
        navigation->push(QStringLiteral("NidoScreen"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        auto *page = app->stack()->property("currentItem").value<QQuickItem *>();
        AnsweringGuard guard;
        // The property holds a bare pointer to a local of this test; the page does not own the
        // guard.
        page->setProperty("backGuard", QVariant::fromValue<QObject *>(&guard));

        // The guard is asked once and refuses: back() gives false and both pages, HomeScreen and
        // NidoScreen, stay.
        QVERIFY(!test::waitFor(navigation->back()));
        QCOMPARE(guard.asked, 1);
        QCOMPARE(app->depth(), 2);
        guard.answer = true;
        // With the answer now true, the same call gives true and the page leaves.
        QVERIFY(test::waitFor(navigation->back()));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("HomeScreen"));

        navigation->push(QStringLiteral("NidoScreen"));
        // Called without waiting for the push before it, so it also has to cover a page perhaps
        // still being built: the depth ends at 1, not 2 or 3.
        navigation->replaceAll(QStringLiteral("NidoScreen"));
        QTRY_COMPARE(app->depth(), 1);
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        QVERIFY(!uidriver::isShown(app->item("backButton")));
        // With a single page left there is nowhere to go back to, so back() gives false; the guard
        // of the earlier page has no part in it.
        QVERIFY(!test::waitFor(navigation->back()));
    }

    // Requests made before the page of an earlier push is built wait for it, in order, and
    // a page that left the stack is gone, not kept aside.
    void navigationInOrderAndLeftPagesGone_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("screen");
        // Counts the NidoScreen pages that still exist as objects, whether on the stack or not, so
        // a page popped but kept in memory shows up here.
        QTest::addColumn<int>("nestPagesAlive");
        QTest::newRow("push, pop") << QStringList{"push", "pop"} << 1 << QStringLiteral("HomeScreen") << 0;
        // HomeScreen and two pushes make 3, and the pop leaves 2: one nest page alive under the
        // final count.
        QTest::newRow("push, push, pop") << QStringList{"push", "push", "pop"} << 2 << QStringLiteral("NidoScreen") << 1;
        // Three pages give way to one new one. It has the same name as the two pushed, so the
        // count of 1 is what proves those are gone.
        QTest::newRow("push, push, replace all") << QStringList{"push", "push", "replaceAll"} << 1
                                                 << QStringLiteral("NidoScreen") << 1;
        // "settle" waits for the page to be on screen, so this pop meets a finished page, while
        // the first row's pop comes right after the push.
        QTest::newRow("push, settle, pop") << QStringList{"push", "settle", "pop"} << 1 << QStringLiteral("HomeScreen") << 0;
    }
    void navigationInOrderAndLeftPagesGone()
    {
        QFETCH(QStringList, requests);
        QFETCH(int, depth);
        QFETCH(QString, screen);
        QFETCH(int, nestPagesAlive);
        auto *navigation = AppContext::current().navigation.data();
        // Apart from "settle", the requests go out one after another without returning to the
        // event loop, which is what makes them overlap with the building of pages.
        for (const QString &request : requests) {
            if (request == QLatin1String("push"))
                navigation->push(QStringLiteral("NidoScreen"));
            else if (request == QLatin1String("pop"))
                navigation->pop();
            else if (request == QLatin1String("replaceAll"))
                navigation->replaceAll(QStringLiteral("NidoScreen"));
            else
                QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        }
        QTRY_COMPARE(app->depth(), depth);
        QTRY_COMPARE(app->currentScreen(), screen);
        // The stack is busy while a transition runs, and a page on its way out still exists until
        // then, so the pages are counted afterwards.
        QTRY_VERIFY(!app->stack()->property("busy").toBool());
        const auto nestPages = [&] {
            int alive = 0;
            // The page, not its content item, which carries the page's name too.
            for (QObject *object : app->window->findChildren<QObject *>(QStringLiteral("NidoScreen")))
                alive += object->inherits("QQuickPage") ? 1 : 0;
            return alive;
        };
        // Destruction may be put off to a later turn of the event loop, so the count is tried
        // again until it fits.
        QTRY_COMPARE(nestPages(), nestPagesAlive);
        // Nothing arrives late.
        QTest::qWait(300);
        // The same values once more, now without retries: a late push or pop would have changed
        // them during the wait.
        QCOMPARE(app->depth(), depth);
        QCOMPARE(nestPages(), nestPagesAlive);
    }

    // The screen on top counts the pushes still being built, so that a second request for
    // the same screen is seen before the first page is up.
    void topScreenCountsAPushStillBeingBuilt()
    {
        auto *navigation = AppContext::current().navigation.data();
        QCOMPARE(navigation->topScreen(), QStringLiteral("HomeScreen"));
        navigation->push(QStringLiteral("NidoScreen"));
        QCOMPARE(navigation->topScreen(), QStringLiteral("NidoScreen"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        // Once built, the page is no longer pending but on the stack, and the answer has to stay
        // the same across that step.
        QCOMPARE(navigation->topScreen(), QStringLiteral("NidoScreen"));
        navigation->pop();
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("HomeScreen"));
        QCOMPARE(navigation->topScreen(), QStringLiteral("HomeScreen"));
    }

    void rulesDialogScrollsAtMinimumSize()
    {
        // The height of 500 set here is the limit that the bottom of the scrolling area is
        // compared with further down.
        app->window->resize(380, 500);
        AppContext::current().navigation->push(QStringLiteral("NidoScreen"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        QQuickItem *open = nullptr;
        QTRY_VERIFY((open = app->text(QStringLiteral("Ver reglas del juego"))));
        // While the page is still sliding in, the label's position changes and a click aimed at it
        // could miss.
        QTRY_VERIFY(!app->stack()->property("busy").toBool());
        QVERIFY(uidriver::click(app->window.get(), open));
        QTRY_VERIFY(app->text(QStringLiteral("Reglas Oficiales de Yemaro")));
        auto *scroll = app->item("reglasScroll");
        QVERIFY(scroll);
        // The scroll view's content item is the part that moves: its contentHeight is the length
        // of the whole text and its own height the part in view, so the first has to be larger for
        // there to be anything to scroll.
        auto *flick = scroll->property("contentItem").value<QQuickItem *>();
        QVERIFY(flick);
        // The whole text is reachable by scrolling inside a dialog that fits the window.
        QTRY_VERIFY(flick->property("contentHeight").toReal() > flick->height());
        // The bottom edge is turned into window coordinates first: within its parent, a small y
        // could still lie below the window's edge.
        QVERIFY(scroll->mapToScene(QPointF(0, scroll->height())).y() <= 500);
        QVERIFY(app->text(QStringLiteral("🏆 Sistema de Premios:\n")));
        QVERIFY(app->text(QStringLiteral("Entendido")));
        // The button is found by its object name and has to be clickable even at this size, or the
        // dialog could not be closed with it.
        QVERIFY(uidriver::click(app->window.get(), app->item("entendidoButton")));
        QTRY_VERIFY(!app->text(QStringLiteral("Reglas Oficiales de Yemaro")));
    }
};

QTEST_MAIN(TestShellServices)
#include "tst_shellservices.moc"
