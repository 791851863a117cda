// The secrets scanner that end-to-end runs use to prove nothing leaked: every form a
// leak takes is found, with where it is, and look-alikes are not.

#include "SecretScanner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Not a wallet anyone uses: words of the BIP-39 list, a key and a seed made up for this.
const QStringList kWords{"lunar", "orbit", "velvet", "cactus", "ripple", "anchor",
                         "timber", "glove", "salad", "pigeon", "harbor", "zebra"};
const QString kKey = QStringLiteral("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
const QString kSeed = QStringLiteral("5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc1"
                                     "9a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4");

// The key goes in with 0x and the seed without, so both spellings pass through the constructor.
SecretScanner scanner()
{
    return SecretScanner({kWords, QStringLiteral("0x") + kKey, kSeed});
}

// Keeps repeats, so a secret found twice is listed twice.
QStringList whatOf(const QList<SecretScanner::Finding>& findings)
{
    QStringList what;
    for (const auto& finding : findings)
        what << finding.what;
    return what;
}

} // namespace

// Qt Test runs findsEachForm once for each row of findsEachForm_data; the other two tests check
// positions and folders.
class TestSecretScanner : public QObject
{
    Q_OBJECT

private slots:
    void findsEachForm_data();
    void findsEachForm();
    void tellsWhereWithoutTheSecret();
    void scansAFolderButTheExcluded();
};

// Each row lists what must be found, one entry per hit, so an unexpected extra finding fails the
// row as a missing one does. The order within a row does not matter, as the test sorts both sides.
void TestSecretScanner::findsEachForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("found");

    const QByteArray spaced = kWords.join(' ').toUtf8();
    QByteArray numbered;
    // Gives "1. lunar", "2. orbit" and so on, one a line. Between two words stand a newline, the
    // number, a dot and a blank: four characters, or five from word 10 on, well within the 16 the
    // pattern allows.
    for (int i = 0; i < kWords.size(); ++i)
        numbered += QByteArray::number(i + 1) + ". " + kWords[i].toUtf8() + "\n";
    const QByteArray key = kKey.toUtf8();
    const QByteArray keyBytes = QByteArray::fromHex(key);

    QTest::newRow("phrase with spaces") << "log: " + spaced + " end" << QStringList{"recovery phrase"};
    QTest::newRow("phrase numbered, one word a line") << numbered << QStringList{"recovery phrase"};
    // Here the separator is quote, comma, blank, quote: four characters.
    QTest::newRow("phrase as a JSON list") << "[\"" + kWords.join("\", \"").toUtf8() + "\"]"
                                           << QStringList{"recovery phrase"};
    QTest::newRow("phrase in capitals") << spaced.toUpper() << QStringList{"recovery phrase"};
    // With nothing between the words the separated pattern cannot match, so only the joined form
    // is reported.
    QTest::newRow("phrase joined") << "x=" + kWords.join(QString()).toUtf8() << QStringList{"recovery phrase (joined)"};
    // One finding, not two: the needle holds the bare digits, and the prefix before them is just
    // other text.
    QTest::newRow("key with 0x") << "key=0x" + key << QStringList{"private key"};
    QTest::newRow("key without 0x") << "key=" + key + "\n" << QStringList{"private key"};
    QTest::newRow("key in capitals") << "0X" + key.toUpper() << QStringList{"private key"};
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    QTest::newRow("key as raw bytes") << QByteArray("\x00\x01", 2) + keyBytes << QStringList{"private key (raw bytes)"};
    QTest::newRow("key in base64") << "k=" + keyBytes.toBase64() << QStringList{"private key (base64)"};
    QTest::newRow("seed") << "seed " + kSeed.toUtf8() << QStringList{"seed"};
    // Covers the search going on after a first hit.
    QTest::newRow("everything twice")
        << key + " " + spaced + "\n" + key << QStringList{"private key", "private key", "recovery phrase"};

    // What a clean run does show, and near misses.
    QTest::newRow("public address") << QByteArray("0x70997970c51812dc3a010c7d01b50e0d17dc79c8") << QStringList{};
    // The pattern needs all twelve words, so a phrase cut short by one is no match.
    QTest::newRow("eleven of the twelve words") << kWords.mid(0, 11).join(' ').toUtf8() << QStringList{};
    QTest::newRow("the words out of order")
        << (QStringList{kWords[1], kWords[0]} + kWords.mid(2)).join(' ').toUtf8() << QStringList{};
    // The phrase now ends in "zebras", and the pattern allows no letter right after the last word.
    QTest::newRow("a longer word ends the phrase") << spaced + "s" << QStringList{};
    // 32 of the 64 digits; a needle is matched whole or not at all.
    QTest::newRow("half the key") << key.left(32) << QStringList{};
}

void TestSecretScanner::findsEachForm()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, found);
    const auto findings = scanner().scanText(QStringLiteral("stdout"), text);
    QStringList what = whatOf(findings);
    what.sort();
    // Scan results come grouped by pattern, so both lists are sorted before they are compared.
    found.sort();
    QCOMPARE(what, found);
}

void TestSecretScanner::tellsWhereWithoutTheSecret()
{
    const QByteArray text = "line one\nline two\nseed: " + kSeed.toUtf8() + "\n";
    const auto findings = scanner().scanText(QStringLiteral("debug log"), text);
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings[0].line, 3);
    QCOMPARE(findings[0].offset, qsizetype(text.indexOf(kSeed.toUtf8())));
    const QString described = SecretScanner::describe(findings);
    QVERIFY2(described.contains("seed in debug log, line 3"), qPrintable(described));
    // The first 16 digits are enough to look for: a message that quoted the whole seed would hold
    // them too.
    QVERIFY(!described.contains(kSeed.left(16)));
}

void TestSecretScanner::scansAFolderButTheExcluded()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Opening a file for writing does not create its folders, so they must exist before the first
    // write.
    QDir(home.path()).mkpath(".config/Yemaro");
    QDir(home.path()).mkpath(".local/share/keyrings");
    // The file is closed when the lambda returns, so its content is on disk before the scan. A
    // QVERIFY that fails in here leaves only the lambda; the test is marked as failed but runs on.
    const auto write = [&](const QString& relative, const QByteArray& content) {
        QFile file(home.filePath(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write(".config/Yemaro/Yemaro_2_5.conf", "[General]\nterms=true\n");
    write(".config/Yemaro/.hidden-cache", "a\nb\n" + kWords.join(' ').toUtf8());
    // Holds a key the scanner knows, so the single finding expected below shows that the folder
    // was really skipped.
    write(".local/share/keyrings/login.keyring", kKey.toUtf8());

    const auto findings = scanner().scanFolder(home.path(), {home.filePath(".local/share/keyrings")});
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings[0].where, QDir(home.path()).absoluteFilePath(".config/Yemaro/.hidden-cache"));
    QCOMPARE(findings[0].what, QStringLiteral("recovery phrase"));
    QCOMPARE(findings[0].line, 3);

    // Not excluded, the key ring's file counts too.
    QCOMPARE(scanner().scanFolder(home.path()).size(), 2);
}

// Needs no display: the scanner works on bytes and files alone.
QTEST_GUILESS_MAIN(TestSecretScanner)
#include "tst_secret_scanner.moc"
