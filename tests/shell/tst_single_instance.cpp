// One running program per user: a second start asks the first to bring its window forward
// (with its activation token) and ends; a start after the first has ended runs. Through the
// session bus's well-known name and, without a bus, through the lock file and local socket
// in the runtime folder; then with the program itself, started twice over a private bus.

#include "TestSessionBus.h"

#include "shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using yemaro::SingleInstance;

namespace {

const QString kName = QStringLiteral("org.yemaro.Yemaro_2_5.test");

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSessionBus> bus;
    std::unique_ptr<QTemporaryDir> runtime;

    // One start of the program as its main() makes it, over the test's bus or without one.
    std::unique_ptr<SingleInstance> instance(bool overBus)
    {
        std::optional<QDBusConnection> connection;
        if (overBus)
            connection = bus->connect();
        return std::make_unique<SingleInstance>(kName, connection, runtime->path());
    }

private Q_SLOTS:
    void init()
    {
        bus = std::make_unique<TestSessionBus>();
        QVERIFY2(bus->isUp(), qPrintable(bus->errorString()));
        runtime = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        bus.reset();
        runtime.reset();
    }

    void theSecondStartRaisesTheFirst_data()
    {
        QTest::addColumn<bool>("overBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus: lock file") << false;
    }

    void theSecondStartRaisesTheFirst()
    {
        QFETCH(bool, overBus);
        auto first = instance(overBus);
        QSignalSpy asked(first.get(), &SingleInstance::activationRequested);
        QVERIFY(first->claim(QString()));

        auto second = instance(overBus);
        QVERIFY(!second->claim(QStringLiteral("wayland-token-7")));
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().value(0).toString(), QStringLiteral("wayland-token-7"));
        second.reset();

        // A start without a token (X11, a terminal) asks all the same.
        auto third = instance(overBus);
        QVERIFY(!third->claim(QString()));
        QTRY_COMPARE(asked.size(), 2);
        QCOMPARE(asked.last().value(0).toString(), QString());
        third.reset();

        // Once the first has ended, the next start is the program.
        first.reset();
        auto after = instance(overBus);
        QVERIFY(after->claim(QString()));
    }

    void namesFollowTheBuild()
    {
        QCOMPARE(SingleInstance::objectPath(QStringLiteral("org.yemaro.Yemaro_2_5")), QStringLiteral("/org/yemaro/Yemaro_2_5"));
        // This is a devnet build: its name is its own, as its key chain's is.
        QCOMPARE(SingleInstance::nameOfThisBuild(), QStringLiteral("org.yemaro.Yemaro_2_5.devnet"));
    }

    // The program itself, started twice over a private bus: the second start ends at once
    // with success and the first is asked for its window; a start after the first has
    // ended runs.
    void theProgramRunsOnce()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("yemaro.instance.debug=true"));
        QDBusConnection watcher = bus->connect();
        const QString name = SingleInstance::nameOfThisBuild();
        auto start = [&](const QString &token) {
            auto program = std::make_unique<QProcess>();
            QProcessEnvironment own = environment;
            if (!token.isEmpty())
                own.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
            program->setProcessEnvironment(own);
            program->start(QStringLiteral(YEMARO_PROGRAM), {});
            return program;
        };
        auto stop = [](QProcess &program) {
            program.terminate();
            if (!program.waitForFinished(10'000))
                program.kill();
            program.waitForFinished();
        };

        auto first = start(QString());
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(watcher.interface()->isServiceRegistered(name).value(), 20'000);

        auto second = start(QStringLiteral("token-of-the-second"));
        QVERIFY(second->waitForFinished(20'000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QByteArray told;
        QTRY_VERIFY_WITH_TIMEOUT((told += first->readAllStandardError()).contains("another start asked for the window"), 10'000);

        stop(*first);
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.interface()->isServiceRegistered(name).value(), 10'000);
        auto third = start(QString());
        QVERIFY(third->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(watcher.interface()->isServiceRegistered(name).value(), 20'000);
        QCOMPARE(third->state(), QProcess::Running);
        stop(*third);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
