// The soak's verdict: which growth from the baseline round to the last is the program
// keeping what it should let go of, and which is Qt's connection pool filling up; and how
// many rounds a soak needs before it can judge at all.

#include "RoundDriver.h"
#include "SoakTarget.h"

#include <QTest>

namespace {

// A program after the baseline round: one network manager's thread, its pool partly filled,
// a few pooled threads.
e2e::ProcessFigures baselineFigures()
{
    e2e::ProcessFigures figures;
    figures.residentKiB = 200000;
    figures.descriptorKinds = {{QString(e2e::tcpSocketKind), 3}, {QStringLiteral("pipe"), 2},
                               {QString(e2e::wakeupKind), 22}};
    figures.descriptors = 27;
    figures.networkManagers = 2;
    figures.networkThreads = 1;
    figures.pooledThreads = 9;
    figures.timers = 6;
    figures.timerObjects = 9;
    figures.objects = 1800;
    return figures;
}

// What the last round has more of than the baseline.
struct Growth
{
    int memoryKiB = 0;
    int tcpSockets = 0;
    int wakeups = 0;
    int files = 0;
    int networkManagers = 0;
    int networkThreads = 0;
    int pooledThreads = 0;
    int timers = 0;
    int timerObjects = 0;
    int objects = 0;
};

void addDescriptors(e2e::ProcessFigures &figures, const QString &kind, int count)
{
    figures.descriptorKinds[kind] += count;
    figures.descriptors += count;
}

} // namespace

Q_DECLARE_METATYPE(Growth)

class TestSoakTarget : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void roundsToJudge_data();
    void roundsToJudge();
};

void TestSoakTarget::verdict_data()
{
    QTest::addColumn<Growth>("growth");
    QTest::addColumn<bool>("met");

    const int pool = e2e::soak::connectionsPerNetworkManager;
    QTest::newRow("nothing grew") << Growth{} << true;
    QTest::newRow("memory just within the limit") << Growth{.memoryKiB = 20000} << true;
    QTest::newRow("memory past the limit") << Growth{.memoryKiB = 20001} << false;
    QTest::newRow("the connection pool filling up") << Growth{.tcpSockets = pool - 3} << true;
    QTest::newRow("a connection past the full pool") << Growth{.tcpSockets = pool - 2} << false;
    QTest::newRow("a manager's thread not yet ended, its connections with it")
        << Growth{.tcpSockets = pool, .wakeups = 1, .networkThreads = 1} << true;
    QTest::newRow("a pooled thread more, its wakeup with it") << Growth{.wakeups = 1, .pooledThreads = 1} << true;
    QTest::newRow("a wakeup of no thread Qt ends by itself") << Growth{.wakeups = 1} << false;
    QTest::newRow("a file left open") << Growth{.files = 1} << false;
    QTest::newRow("a network manager more") << Growth{.networkManagers = 1} << false;
    QTest::newRow("a timer left running") << Growth{.timers = 1} << false;
    QTest::newRow("a stopped timer left behind") << Growth{.timerObjects = 1} << false;
    QTest::newRow("objects are not judged") << Growth{.objects = 500} << true;
    QTest::newRow("fewer of everything")
        << Growth{.memoryKiB = -1000, .tcpSockets = -1, .wakeups = -1, .pooledThreads = -1, .timers = -1, .timerObjects = -1,
                  .objects = -10}
        << true;
}

void TestSoakTarget::verdict()
{
    QFETCH(Growth, growth);
    QFETCH(bool, met);

    const e2e::ProcessFigures baseline = baselineFigures();
    e2e::ProcessFigures last = baseline;
    last.residentKiB += growth.memoryKiB;
    addDescriptors(last, QString(e2e::tcpSocketKind), growth.tcpSockets);
    addDescriptors(last, QString(e2e::wakeupKind), growth.wakeups);
    addDescriptors(last, QStringLiteral("file"), growth.files);
    last.networkManagers += growth.networkManagers;
    last.networkThreads += growth.networkThreads;
    last.pooledThreads += growth.pooledThreads;
    last.timers += growth.timers;
    last.timerObjects += growth.timerObjects;
    last.objects += growth.objects;
    QCOMPARE(e2e::soak::targetMet(baseline, last), met);
}

void TestSoakTarget::roundsToJudge_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("judged");
    QTest::addColumn<QString>("refusal");

    const int baseline = e2e::soak::baselineRound;
    const QString tooFew = QStringLiteral("need at least %1 rounds to judge").arg(baseline + 1);
    QTest::newRow("one") << 1 << false << tooFew;
    QTest::newRow("the baseline round itself") << baseline << false << tooFew;
    QTest::newRow("one past the baseline") << baseline + 1 << true << QString();
    QTest::newRow("every basket") << e2e::roundsInOneWindowAtMost << true << QString();
    QTest::newRow("more rounds than baskets") << e2e::roundsInOneWindowAtMost + 1 << false
                                              << QStringLiteral("at most %1 rounds").arg(e2e::roundsInOneWindowAtMost);
}

void TestSoakTarget::roundsToJudge()
{
    QFETCH(int, rounds);
    QFETCH(bool, judged);
    QFETCH(QString, refusal);

    const std::optional<QString> refused = e2e::soak::roundsRefusal(rounds);
    QCOMPARE(!refused.has_value(), judged);
    if (refused)
        QVERIFY2(refused->startsWith(refusal), qPrintable(*refused));
}

QTEST_GUILESS_MAIN(TestSoakTarget)
#include "tst_soak_target.moc"
