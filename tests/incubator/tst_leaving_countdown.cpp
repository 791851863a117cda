// The incubator's way out: how long it counts, what payments news does to it, and that it
// ends once.

#include "incubator/LeavingCountdown.h"

#include <QSignalSpy>
#include <QTest>

using yemaro::LeavingCountdown;
using namespace std::chrono_literals;

namespace {

// What the screen shows from a start at `from` down to zero, tick by tick.
QList<int> downFrom(int from)
{
    // The starting value is left out, because neither a start nor news announces it: downFrom(3)
    // is 2, 1, 0.
    QList<int> shown;
    for (int s = from - 1; s >= 0; --s)
        shown << s;
    return shown;
}

enum class Step { None, News, StartAgain };

} // namespace

Q_DECLARE_METATYPE(Step)

class TestLeavingCountdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsDownOnceToTheWayOut_data()
    {
        // stepAfterTicks is the number of changes seen before the step is taken. With 0 the step
        // never runs, as the count is at least 1 when compared.
        QTest::addColumn<bool>("withNews");
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("stepAfterTicks");
        QTest::addColumn<QList<int>>("shown");

        QTest::newRow("no news: 10") << false << Step::None << 0 << downFrom(10);
        QTest::newRow("payments news: 30") << true << Step::None << 0 << downFrom(30);
        // Four ticks bring the count from 10 to 6; the news then sets it to 30, and the next
        // change shows 29.
        QTest::newRow("news while counting: back to 30")
            << false << Step::News << 4 << QList<int>{9, 8, 7, 6} + downFrom(30);
        // The tenth change is the one that reaches 0, so the news arrives from inside the last
        // tick.
        QTest::newRow("news after the end changes nothing") << false << Step::News << 10 << downFrom(10);
        // The second start says the opposite of the first about news.
        QTest::newRow("a second start does not restart it") << false << Step::StartAgain << 3 << downFrom(10);
        QTest::newRow("nor shorten it") << true << Step::StartAgain << 3 << downFrom(30);
    }

    void countsDownOnceToTheWayOut()
    {
        QFETCH(bool, withNews);
        QFETCH(Step, step);
        QFETCH(int, stepAfterTicks);
        QFETCH(QList<int>, shown);

        LeavingCountdown countdown(1ms);
        QSignalSpy ended(&countdown, &LeavingCountdown::terminada);
        QList<int> seen;
        connect(&countdown, &LeavingCountdown::segundosChanged, this, [&] {
            seen << countdown.segundos();
            // Equality makes the step run once, inside the change that completes the count.
            if (seen.size() != stepAfterTicks)
                return;
            if (step == Step::News)
                countdown.registrarNovedades();
            else if (step == Step::StartAgain)
                countdown.iniciar(!withNews);
        });

        QVERIFY(!countdown.iniciada());
        countdown.iniciar(withNews);
        QVERIFY(countdown.iniciada());
        // No event loop has run since the start, so the count is still whole.
        QCOMPARE(countdown.segundos(), withNews ? LeavingCountdown::kConNovedades : LeavingCountdown::kSinNovedades);
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!countdown.activa());
        // Twenty more tick lengths, in which a countdown still running would add changes or end
        // again.
        QTest::qWait(20);
        QCOMPARE(seen, shown);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(countdown.segundos(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLeavingCountdown)
#include "tst_leaving_countdown.moc"
