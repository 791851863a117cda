// The program turns core dumps off before it holds any secret, so a crash never writes the
// recovery phrase or the private key to disk.

#include "CoreDumps.h"
#include "SkipExit.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// "Max core file size" of a running process, as the kernel reports it; empty when unreadable.
QString coreLimitOf(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression line(QStringLiteral("^Max core file size\\s+(\\S+)\\s+(\\S+)"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(limits.readAll()));
    return match.hasMatch() ? match.captured(1) + u' ' + match.captured(2) : QString();
}

} // namespace

class TestCoreDumps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First, while this process may still hand a core limit on to the program it starts.
    void theProgramTurnsThemOff()
    {
        // A limit the program must bring down: the soft one raised to the hard one, and a hard
        // limit of 0 raised where this process may (privileged), since a program that left its
        // limits alone would show "0 0" as well.
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
        if (limit.rlim_max == 0) {
            const rlimit raised{RLIM_INFINITY, RLIM_INFINITY};
            if (setrlimit(RLIMIT_CORE, &raised) != 0)
                YEMARO_SKIP("core dumps are off for every process here already, and this one may not raise the hard limit");
            QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
        }
        limit.rlim_cur = limit.rlim_max;
        QCOMPARE(setrlimit(RLIMIT_CORE, &limit), 0);
        QVERIFY(limit.rlim_cur != 0);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        // A program of its own, which no other start of the program on this session meets:
        // one per user runs, through the session bus or a lock in the runtime folder.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(YEMARO_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE(coreLimitOf(program.processId()), QStringLiteral("0 0"));
        program.kill();
        program.waitForFinished();
    }

    void dumpsAreOff()
    {
        QVERIFY(disableCoreDumps());
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
        QCOMPARE(limit.rlim_cur, rlim_t(0));
        QCOMPARE(limit.rlim_max, rlim_t(0));
        QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
};

YEMARO_SKIPPABLE_GUILESS_MAIN(TestCoreDumps)
#include "tst_core_dumps.moc"
