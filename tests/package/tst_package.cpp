// The Debian package as dpkg sees it, read with dpkg-deb and never installed: its control
// fields and dependencies, the files it puts on the machine, the desktop entry, the icons,
// and that the program finds every library it needs once unpacked.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

namespace {

// The desktop entry, the icon files and the entry's Icon value all use this one name; the tests
// build their paths from it.
const QString appId = QStringLiteral("org.yemaro.Yemaro_2_5");
// Begins with ./ because dpkg-deb lists paths that way, and the tests compare them as listed.
const QString libDir = QStringLiteral("./usr/lib/yemaro-2.5/");

// The program's output, nothing when it fails.
std::optional<QString> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() also returns false when the program could not be started, so a missing
    // tool, a run of over 60 seconds, a crash and a non-zero exit code all give the same empty
    // result.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A path named in the environment wins; otherwise the most recently modified package in the
// release directory is taken. The named path is not checked here, so a wrong one makes
// initTestCase fail instead of being skipped. An empty result means there is no package.
QString findPackage()
{
    const QString named = qEnvironmentVariable("YEMARO_PACKAGE_DEB");
    if (!named.isEmpty())
        return named;
    const QDir release(QStringLiteral(YEMARO_SOURCE_DIR "/build/release"));
    const QFileInfoList debs = release.entryInfoList({QStringLiteral("*.deb")}, QDir::Files, QDir::Time);
    return debs.isEmpty() ? QString() : debs.first().absoluteFilePath();
}

} // namespace

// initTestCase runs before the other slots and fills the members they read: the package's path,
// its list of files and a temporary directory with its unpacked contents. The later tests only
// read these, so their order does not matter. The directory is removed together with the object.
class TestPackage : public QObject
{
    Q_OBJECT

    QString deb;
    QStringList files;
    QTemporaryDir unpacked;

    // A failed call gives an empty text, which none of the patterns matched against it accept, so
    // the failure shows up in the calling test.
    QString field(const QString &name) const
    {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, name}).value_or(QString()).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        deb = findPackage();
        if (deb.isEmpty())
            QSKIP("no package built: scripts/package makes one in build/release");
        const QString contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb}).value_or(QString());
        QVERIFY2(!contents.isEmpty(), qPrintable(deb));
        // "-rwxr-xr-x root/root 12345 2026-01-01 00:00 ./usr/bin/Yemaro_2_5"
        for (const QString &line : contents.split(u'\n', Qt::SkipEmptyParts)) {
            // The path is the last field separated by a space; in the sample line above that is
            // ./usr/bin/Yemaro_2_5. The first letter of the mode is d for a directory, and those
            // are left out of the list.
            const QString path = line.section(u' ', -1);
            if (!line.startsWith(u'd'))
                files << path;
        }
        QVERIFY(unpacked.isValid());
        // Extracting only unpacks the files: no installation script runs and the system's package
        // database stays untouched.
        QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), deb, unpacked.path()}));
    }

    void controlFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("package") << "Package" << "^yemaro$";
        QTest::newRow("version") << "Version" << "^2\\.5\\.0$";
        QTest::newRow("architecture") << "Architecture" << "^amd64$";
        QTest::newRow("section") << "Section" << "^games$";
        QTest::newRow("maintainer") << "Maintainer" << "^.+ <.+@.+>$";
        // Only the beginning is fixed, since the field goes on with the longer description. The
        // Recommends pattern below has no anchors, because the name may stand anywhere in a list.
        QTest::newRow("description") << "Description" << "^Yemaro 2\\.5";
        QTest::newRow("key ring provider recommended") << "Recommends" << "gnome-keyring";
    }

    void controlFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        const QString value = field(name);
        QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(name + QStringLiteral(": ") + value));
    }

    void dependencies_data()
    {
        QTest::addColumn<QString>("package");
        // Found by dpkg-shlibdeps from the libraries the program links.
        for (const char *linked : {"libqt6core6", "libqt6quick6", "libqt6network6", "libqt6keychain1",
                                   "libqcoro6core0", "libsecp256k1-1", "libqrencode4", "libssl3", "libc6"})
            QTest::newRow(linked) << QString::fromLatin1(linked);
        // Loaded at run time only.
        for (const char *loaded : {"qml6-module-qtquick", "qml6-module-qtquick-controls", "qml6-module-qtquick-layouts",
                                   "qml6-module-qtquick-templates", "qml6-module-qtquick-window",
                                   "qml6-module-qt-labs-lottieqt", "qt6-qpa-plugins", "fonts-noto-color-emoji",
                                   "libsecret-1-0", "libqt6sql6-sqlite"})
            QTest::newRow(loaded) << QString::fromLatin1(loaded);
    }

    // The field is split at its commas and one entry has to match as a whole, with or without a
    // version in brackets. So libc6 is found in "libc6 (>= N)" but not in "libc6-dev".
    void dependencies()
    {
        QFETCH(QString, package);
        const QStringList depends = field(QStringLiteral("Depends")).split(QRegularExpression(QStringLiteral(",\\s*")));
        const QRegularExpression entry(QStringLiteral("^%1( \\(.*\\))?$").arg(QRegularExpression::escape(package)));
        QVERIFY2(std::any_of(depends.begin(), depends.end(), [&](const QString &d) { return entry.match(d).hasMatch(); }),
                 qPrintable(depends.join(QStringLiteral(", "))));
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "./usr/bin/Yemaro_2_5";
        QTest::newRow("App library") << libDir + "libApp.so";
        QTest::newRow("platform library") << libDir + "libyemaro_platform.so";
        QTest::newRow("Ethereum library") << libDir + "libyemaro_eth.so";
        QTest::newRow("desktop entry") << "./usr/share/applications/" + appId + ".desktop";
        QTest::newRow("scalable icon") << "./usr/share/icons/hicolor/scalable/apps/" + appId + ".svg";
        // The first arg() fills both places of %1, giving for example 16x16, and the second puts
        // in the name of the icon.
        for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
            QTest::addRow("%dpx icon", size) << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId);
    }

    void installedFiles()
    {
        QFETCH(QString, path);
        QVERIFY2(files.contains(path), qPrintable(files.join(u'\n')));
    }

    void nothingElseIsInstalled()
    {
        // Only under /usr, and neither headers, static libraries, tools nor tests.
        static const QRegularExpression unwanted(
            QStringLiteral("/include/|\\.a$|\\.cmake$|/tst_|ethtool|devnet|screenshots|uidriver|fuzz"));
        // The unwanted words match anywhere in a path, directories included. as_const keeps the
        // loop from detaching the shared list.
        for (const QString &path : std::as_const(files)) {
            QVERIFY2(path.startsWith(QLatin1String("./usr/")), qPrintable(path));
            QVERIFY2(!unwanted.match(path).hasMatch(), qPrintable(path));
        }
    }

    void desktopEntry()
    {
        // A desktop entry has the group and key=value form of an INI file, so QSettings can read
        // it once told the format.
        QSettings entry(unpacked.filePath(QStringLiteral("usr/share/applications/%1.desktop").arg(appId)),
                        QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("Yemaro 2.5"));
        // Split at the semicolons, so that Game has to be a category of its own and not part of a
        // longer word.
        QVERIFY(entry.value(QStringLiteral("Categories")).toString().split(u';').contains(QStringLiteral("Game")));
        // Exec is appended to the program directory as it stands, so this holds only for a bare
        // program name, without a path or arguments.
        QVERIFY(files.contains(QStringLiteral("./usr/bin/") + entry.value(QStringLiteral("Exec")).toString()));
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), appId);
        // The validator is optional: a machine without it loses only this check, while one that
        // has it must accept the file.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty())
            QVERIFY(run(validator, {entry.fileName()}));
    }

    void iconsHaveTheirSizes()
    {
        for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
            // An image that is missing or cannot be read is null and has size 0 × 0, so the size
            // comparison catches that too.
            const QImage icon(unpacked.filePath(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId)));
            QCOMPARE(icon.size(), QSize(size, size));
        }
    }

    void unpackedProgramFindsItsLibraries()
    {
        // ldd lists each shared library with the file the loader picks for it, and "not found"
        // where there is none. An empty result means that ldd itself failed, which must not pass
        // as nothing missing.
        const QString linked = run(QStringLiteral("ldd"), {unpacked.filePath(QStringLiteral("usr/bin/Yemaro_2_5"))}).value_or(QString());
        QVERIFY(!linked.isEmpty());
        QVERIFY2(!linked.contains(QLatin1String("not found")), qPrintable(linked));
        // Its own libraries come from the package, not from a build tree.
        for (const char *library : {"libApp.so", "libyemaro_platform.so", "libyemaro_eth.so"}) {
            // ldd prints the path unshortened, so the pattern keeps the step through
            // /usr/bin/../lib, for example "libApp.so => DIR/usr/bin/../lib/yemaro-2.5/libApp.so"
            // with DIR the temporary directory. Names and directory are escaped, as their dots
            // would otherwise match any character.
            const QRegularExpression fromPackage(QStringLiteral("%1 => %2/usr/bin/\\.\\./lib/yemaro-2\\.5/%1")
                                                     .arg(QRegularExpression::escape(QString::fromLatin1(library)),
                                                          QRegularExpression::escape(unpacked.path())));
            QVERIFY2(fromPackage.match(linked).hasMatch(), qPrintable(linked));
        }
    }
};

// With no package there is nothing to check: the exit code ctest counts as skipped (the
// test's SKIP_RETURN_CODE), so a green run never claims a package check that did not happen.
constexpr int kNoPackageExitCode = 77;

// Written out instead of using QTEST_MAIN, because the search for a package has to come before Qt
// Test starts: a skip inside the test object would still end with exit code 0. Otherwise the exit
// code is the one qExec() returns, which is 0 only if no test failed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (findPackage().isEmpty()) {
        std::fprintf(stdout, "SKIP: no package built: scripts/package makes one in build/release\n");
        return kNoPackageExitCode;
    }
    TestPackage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_package.moc"
