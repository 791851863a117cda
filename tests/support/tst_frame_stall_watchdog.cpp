// The frame-stall watchdog of end-to-end runs: a blocked UI thread shows up as a stall of
// about its length, counted for the screen that was current, and the percentile is the
// nearest-rank one.

#include "FrameStallWatchdog.h"

#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QList<qint64>)

class TestFrameStallWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void percentile_data();
    void percentile();
    void stallsCountForTheCurrentScreen();
};

void TestFrameStallWatchdog::percentile_data()
{
    QTest::addColumn<QList<qint64>>("samples");
    QTest::addColumn<double>("share");
    QTest::addColumn<qint64>("expected");

    QList<qint64> hundred;
    for (qint64 i = 100; i >= 1; --i)
        hundred << i; // unsorted on purpose
    QList<qint64> thousand;
    for (qint64 i = 1; i <= 1000; ++i)
        thousand << i;

    QTest::newRow("none") << QList<qint64>{} << 0.99 << qint64(0);
    QTest::newRow("one") << QList<qint64>{7} << 0.99 << qint64(7);
    QTest::newRow("two: the larger") << QList<qint64>{1000, 1} << 0.99 << qint64(1000);
    QTest::newRow("1..100") << hundred << 0.99 << qint64(99);
    QTest::newRow("1..1000") << thousand << 0.99 << qint64(990);
    QTest::newRow("median of 1..100") << hundred << 0.5 << qint64(50);
    QTest::newRow("one stall in a hundred hides under p99")
        << (QList<qint64>(99, 0) << 500'000) << 0.99 << qint64(0);
    QTest::newRow("two stalls in a hundred do not") << (QList<qint64>(98, 0) << 400'000 << 500'000) << 0.99
                                                    << qint64(400'000);
}

void TestFrameStallWatchdog::percentile()
{
    QFETCH(QList<qint64>, samples);
    QFETCH(double, share);
    QFETCH(qint64, expected);
    QCOMPARE(FrameStallWatchdog::percentile(samples, share), expected);
}

void TestFrameStallWatchdog::stallsCountForTheCurrentScreen()
{
    FrameStallWatchdog watchdog(10ms);
    watchdog.start(QStringLiteral("inicio"));
    QTRY_VERIFY(watchdog.figures().value(0).ticks >= 5);

    watchdog.setScreen(QStringLiteral("incubadora"));
    QTimer::singleShot(0, [] { QThread::msleep(400); });
    QTRY_VERIFY(watchdog.figures().value(1).longest >= 350ms);
    watchdog.stop();

    const auto figures = watchdog.figures();
    QCOMPARE(figures.size(), 2);
    QCOMPARE(figures[0].screen, QStringLiteral("inicio"));
    QVERIFY(figures[0].ticks >= 5);
    // Idle, the thread only waits for the scheduler; far below the blocked time.
    QVERIFY2(figures[0].longest < 300ms, qPrintable(watchdog.report()));
    QCOMPARE(figures[1].screen, QStringLiteral("incubadora"));
    // The stall is measured once, not once per missed tick.
    QVERIFY2(figures[1].longest >= 350ms && figures[1].longest < 1500ms, qPrintable(watchdog.report()));
    QVERIFY(figures[1].p99 <= figures[1].longest);

    const QString report = watchdog.report();
    QVERIFY(report.contains(QLatin1String("inicio")));
    QVERIFY(report.contains(QLatin1String("incubadora")));
    qInfo().noquote() << "\n" << report;

    // Stopped, it measures no more.
    const qsizetype ticks = figures[1].ticks;
    QTest::qWait(60);
    QCOMPARE(watchdog.figures()[1].ticks, ticks);
}

QTEST_GUILESS_MAIN(TestFrameStallWatchdog)
#include "tst_frame_stall_watchdog.moc"
