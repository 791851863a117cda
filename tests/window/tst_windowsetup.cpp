// Window set-up: the order the options are applied in, centring on the display under the
// pointer, and the real QWindow ending up sized, centred, titled and bounded.

#include "TaskWait.h"
#include "window/QtWindowManager.h"
#include "window/ScreenInfo.h"
#include "window/WindowGeometry.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

using namespace platform;

namespace {

// Records every step; starts full screen, maximised and minimised all at once.
class RecordingWindowManager final : public WindowManager
{
public:
    QStringList steps;
    // Public, so that a test can choose the state the window starts in.
    bool fullScreen = true, maximized = true, minimized = true;

    // QCoro tasks start running when called, so a step is recorded at the call, even before the
    // task is awaited.
    QCoro::Task<> show() override { steps << QStringLiteral("show"); co_return; }
    QCoro::Task<> focus() override { steps << QStringLiteral("focus"); co_return; }

protected:
    QCoro::Task<> nativeWindowReady() override { steps << QStringLiteral("ready"); co_return; }
    // The queries record nothing; the expected lists hold only actions.
    bool isFullScreen() const override { return fullScreen; }
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return minimized; }
    // Clears the flag as well as recording the step, so a later query sees the new state, as with
    // a real window. unmaximize and restore do the same.
    QCoro::Task<> leaveFullScreen() override { fullScreen = false; steps << QStringLiteral("leaveFullScreen"); co_return; }
    QCoro::Task<> unmaximize() override { maximized = false; steps << QStringLiteral("unmaximize"); co_return; }
    QCoro::Task<> restore() override { minimized = false; steps << QStringLiteral("restore"); co_return; }
    // The numbers are part of the step, so a wrong size or a swapped width and height fails the
    // comparison.
    QCoro::Task<> setSize(QSize s) override { steps << QStringLiteral("size %1x%2").arg(s.width()).arg(s.height()); co_return; }
    QCoro::Task<> centre() override { steps << QStringLiteral("centre"); co_return; }
    QCoro::Task<> setMinimumSize(QSize s) override { steps << QStringLiteral("minimum %1x%2").arg(s.width()).arg(s.height()); co_return; }
    QCoro::Task<> setTitle(QString t) override { steps << QStringLiteral("title ") + t; co_return; }
};

// Answers from plain fields, so the result does not depend on the monitors of the machine that
// runs the test.
class FixedScreens final : public ScreenInfo
{
public:
    QList<DisplayInfo> list;
    int primary = 0;
    QPoint pointer;
    QList<DisplayInfo> displays() const override { return list; }
    int primaryIndex() const override { return primary; }
    QPoint pointerPosition() const override { return pointer; }
};

// The minimum is below the size in both directions, so setting it after the size leaves 450x750 as
// it is.
const WindowOptions mainOptions{QSize(450, 750), true, QSize(380, 500), QStringLiteral("Yemaro 2.5")};

} // namespace

class TestWindowSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void optionsAppliedInOrderThenCallback()
    {
        RecordingWindowManager manager;
        test::waitFor(manager.waitUntilReadyToShow(mainOptions, [&manager]() -> QCoro::Task<> {
            // The coroutine lambda captures nothing and gets the manager as an argument. Captures
            // live in the lambda object, which is gone once this callback returns, while arguments
            // are copied into the coroutine's own frame and last as long as it does.
            return [](RecordingWindowManager *m) -> QCoro::Task<> {
                m->steps << QStringLiteral("callback");
                co_await m->show();
                co_await m->focus();
            }(&manager);
        }));
        // Compares the whole list, so an extra, missing or misplaced step fails. "show" and
        // "focus" come after "callback" because the callback calls them; the set-up itself does
        // not show the window.
        QCOMPARE(manager.steps, (QStringList{
            QStringLiteral("ready"), QStringLiteral("leaveFullScreen"), QStringLiteral("unmaximize"),
            QStringLiteral("restore"), QStringLiteral("size 450x750"), QStringLiteral("centre"),
            QStringLiteral("minimum 380x500"), QStringLiteral("title Yemaro 2.5"),
            QStringLiteral("callback"), QStringLiteral("show"), QStringLiteral("focus")}));
    }

    void normalWindowSkipsStateChanges()
    {
        RecordingWindowManager manager;
        // With all three flags off there is no state to leave, so the size must follow "ready"
        // directly.
        manager.fullScreen = manager.maximized = manager.minimized = false;
        // An empty callback is allowed.
        test::waitFor(manager.waitUntilReadyToShow(mainOptions, {}));
        QCOMPARE(manager.steps.first(), QStringLiteral("ready"));
        QCOMPARE(manager.steps.at(1), QStringLiteral("size 450x750"));
    }

    // Each expected point is the corner of the usable area plus half the space left over. On the
    // second display that is 1920 + 415 = 2335 and 25 + 124 = 149, as 249 / 2 rounds down; on the
    // first it is 735 and 145.
    void centring_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QPoint>("expected");
        // Left display 1920×1080 with a 40-pixel task bar at the bottom; right display
        // 1280×1024 at x 1920 with a 25-pixel menu bar at the top.
        QTest::newRow("pointer on the second display") << QPoint(2500, 500) << 0
                                                       << QPoint(1920 + (1280 - 450) / 2, 25 + (999 - 750) / 2);
        // The primary index names the other display here, as in the row above, so these rows show
        // that the pointer decides before the primary does.
        QTest::newRow("pointer on the first display") << QPoint(10, 10) << 1
                                                      << QPoint((1920 - 450) / 2, (1040 - 750) / 2);
        QTest::newRow("pointer on no display: primary") << QPoint(-500, -500) << 1
                                                        << QPoint(1920 + (1280 - 450) / 2, 25 + (999 - 750) / 2);
        // Index 7 is out of range for two displays and must fall back to the first, not be used to
        // read the list.
        QTest::newRow("pointer on no display, bad primary: first") << QPoint(-500, -500) << 7
                                                                   << QPoint((1920 - 450) / 2, (1040 - 750) / 2);
    }

    void centring()
    {
        QFETCH(QPoint, pointer);
        QFETCH(int, primary);
        QFETCH(QPoint, expected);
        // The first rectangle is the whole display, the second what the bars leave: 1080 - 40 =
        // 1040 and 1024 - 25 = 999. The order matters, as `primary` is an index into this list.
        const QList<DisplayInfo> displays{
            {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
            {QRect(1920, 0, 1280, 1024), QRect(1920, 25, 1280, 999)},
        };
        QCOMPARE(centredPosition(displays, primary, pointer, QSize(450, 750)), expected);
    }

    void realWindowComesUpSizedCentredAndTitled()
    {
        FixedScreens screens;
        screens.list = {{QRect(0, 0, 1600, 1200), QRect(0, 0, 1600, 1160)},
                        {QRect(1600, 0, 1000, 900), QRect(1600, 0, 1000, 900)}};
        // Lies on the second display, which spans x 1600 to 2599, so a window centred on the first
        // one fails the position check.
        screens.pointer = QPoint(1700, 100);
        QWindow window;
        // Starts maximised and at another size, so the checks below cannot pass unless the set-up
        // changed both.
        window.setWindowStates(Qt::WindowMaximized);
        window.resize(1000, 1000);
        QtWindowManager manager(&window, &screens);
        bool called = false;
        // Not a coroutine itself: it sets the flag and hands on the task from show(). The
        // references stay good because the locals outlive the wait.
        test::waitFor(manager.waitUntilReadyToShow(mainOptions, [&]() -> QCoro::Task<> {
            called = true;
            return manager.show();
        }));
        QVERIFY(called);
        QVERIFY(!(window.windowStates() & Qt::WindowMaximized));
        QCOMPARE(window.size(), QSize(450, 750));
        // Works out to 1600 + 275 = 1875 and 75.
        QCOMPARE(window.position(), QPoint(1600 + (1000 - 450) / 2, (900 - 750) / 2));
        QCOMPARE(window.minimumSize(), QSize(380, 500));
        QCOMPARE(window.title(), QStringLiteral("Yemaro 2.5"));
        QVERIFY(window.isVisible());

        // It never becomes smaller than the minimum, in either direction; it grows freely.
        window.resize(300, 400);
        // A resize may take effect only after events have been handled, so the check is repeated
        // until it holds or times out.
        QTRY_COMPARE(window.size(), QSize(380, 500));
        // One pixel too narrow but tall enough: only the width is raised, as each direction is
        // limited by itself.
        window.resize(379, 900);
        QTRY_COMPARE(window.size(), QSize(380, 900));
        window.resize(600, 499);
        QTRY_COMPARE(window.size(), QSize(600, 500));
        // Taller than the 900 pixels of the display, and still not cut down.
        window.resize(900, 1000);
        QTRY_COMPARE(window.size(), QSize(900, 1000));
    }
};

// A real QWindow needs a GUI application object, so the guiless main would not do here.
QTEST_MAIN(TestWindowSetup)
#include "tst_windowsetup.moc"
