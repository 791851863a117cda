// Every screen, dialog and notice the screenshot tool reaches, in English, against a devnet
// of the test's own: "Mis sorteos", the settings panel, the notices, the terms and the
// footer, the payment, the baskets and the incubator. The tool reads each scene's texts as
// the round's own check reads them and names every one the program left in Spanish; it
// saves no picture here.

#include "DevnetProcess.h"
#include "SkipExit.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The whole walk through the scenes, with a devnet that has paid and entered for the
// baskets, takes about two minutes on an idle machine.
constexpr auto kWalkLimit = 240s;

// What the tool says of a text left in Spanish, and of how many it read.
const QRegularExpression kLeftInSpanish(QStringLiteral("^screenshots: left in Spanish in (.*)$"),
                                        QRegularExpression::MultilineOption);
const QRegularExpression kTextsRead(QStringLiteral("^screenshots: (\\d+) texts read"), QRegularExpression::MultilineOption);

QString lastLines(const QString &text, int count)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}

// What the tool itself said of the walk (scenes it could not reach), among the program's log.
QString toolLines(const QString &text)
{
    static const QRegularExpression own(QStringLiteral("^screenshots: "));
    return text.split(QLatin1Char('\n')).filter(own).join(QLatin1Char('\n'));
}

} // namespace

class EnglishScenesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noSpanishLeft()
    {
        // The devnet funds the wallet it finds under the key chain service it watches.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            YEMARO_SKIP("no key ring to keep the wallet in (scripts/lib/with-keyring makes one)");
        const QString service = QStringLiteral("yemaro-english-scenes-%1")
                                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN),
                             {QStringLiteral("--no-bots"), QStringLiteral("--keychain-service"), service,
                              QStringLiteral("--keychain-poll-ms"), QStringLiteral("200")});
        QVERIFY2(!devnet.waitForReady().isEmpty(), qPrintable(lastLines(devnet.log(), 40)));

        // Preferences, caches and the history the scenes write go to a home of the run's own.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"config", "data", "cache"}) {
            const QString path = home.filePath(QString::fromLatin1(folder));
            QVERIFY(QDir().mkpath(path));
            environment.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()), path);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // English is chosen by the tool, as the settings panel would, from a system of none.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("LANGUAGE"), QString());

        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        QSignalSpy finished(&tool, &QProcess::finished);
        tool.start(QStringLiteral(YEMARO_SCREENSHOTS_BIN),
                   {home.filePath(QStringLiteral("pictures")), QStringLiteral("en"), QStringLiteral("--texts-only"),
                    QStringLiteral("--node"), devnet.url().toString(), QStringLiteral("--service"), service});
        QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));
        // Its output is read as it comes, so that neither pipe fills while it walks.
        QString err;
        connect(&tool, &QProcess::readyReadStandardError, this,
                [&] { err += QString::fromUtf8(tool.readAllStandardError()); });
        connect(&tool, &QProcess::readyReadStandardOutput, this, [&] { tool.readAllStandardOutput(); });
        if (!finished.wait(int(std::chrono::milliseconds(kWalkLimit).count()))) {
            tool.kill();
            tool.waitForFinished();
            QFAIL(qPrintable(QStringLiteral("the scenes took longer than %1 s\n").arg(kWalkLimit.count())
                             + lastLines(err, 40)));
        }
        err += QString::fromUtf8(tool.readAllStandardError());

        QStringList leftInSpanish;
        for (auto it = kLeftInSpanish.globalMatch(err); it.hasNext();)
            leftInSpanish << it.next().captured(1);
        QVERIFY2(leftInSpanish.isEmpty(), qPrintable(QStringLiteral("left in Spanish (scene: text):\n  ")
                                                     + leftInSpanish.join(QStringLiteral("\n  "))));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == 0, qPrintable(toolLines(err) + QStringLiteral("\n...\n") + lastLines(err, 20)));
        const QRegularExpressionMatch read = kTextsRead.match(err);
        QVERIFY2(read.hasMatch() && read.captured(1).toInt() > 0,
                 qPrintable(QStringLiteral("no texts read\n") + lastLines(err, 40)));
    }
};

YEMARO_SKIPPABLE_GUILESS_MAIN(EnglishScenesTest)
#include "tst_english_scenes.moc"
