// A copied recovery phrase or private key: marked for clipboard managers as a password, and
// taken off the clipboard later only while the clipboard still holds it.

#include "shell/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using yemaro::SecretClipboard;

namespace {

const QString secret = QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse access accident");

} // namespace

class TestSecretClipboard : public QObject
{
    Q_OBJECT

    QClipboard *clipboard() const { return QGuiApplication::clipboard(); }

private Q_SLOTS:
    void init() { clipboard()->setText(QStringLiteral("lo de antes")); }

    void theCopyCarriesTheHints_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("kde") << QStringLiteral("x-kde-passwordManagerHint") << QByteArrayLiteral("secret");
        QTest::newRow("macos") << QStringLiteral("application/x-nspasteboard-concealed-type") << QByteArrayLiteral("secret");
        QTest::newRow("windows history")
            << QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"") << QByteArray(4, '\0');
    }

    void theCopyCarriesTheHints()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, value);
        SecretClipboard secretClipboard(1h);
        secretClipboard.copy(secret);
        QCOMPARE(clipboard()->text(), secret);
        const QMimeData *data = clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->data(format), value);
    }

    // Whether the clipboard still holds the secret when the time is up, and what it holds then.
    void clearingLeavesOtherCopiesAlone_data()
    {
        QTest::addColumn<QString>("copiedSince");
        QTest::addColumn<QString>("expected");
        QTest::newRow("still the secret") << QString() << QString();
        QTest::newRow("player copied something else") << QStringLiteral("otra cosa") << QStringLiteral("otra cosa");
    }

    void clearingLeavesOtherCopiesAlone()
    {
        QFETCH(QString, copiedSince);
        QFETCH(QString, expected);
        SecretClipboard secretClipboard(100ms);
        secretClipboard.copy(secret);
        QVERIFY(secretClipboard.clearPending());
        if (!copiedSince.isEmpty())
            clipboard()->setText(copiedSince);
        QCOMPARE(clipboard()->text(), copiedSince.isEmpty() ? secret : copiedSince);
        QTRY_VERIFY(!secretClipboard.clearPending());
        QCOMPARE(clipboard()->text(), expected);
    }

    // A second secret copied before the first one's time is up is the one looked for then.
    void theLatestSecretIsTheOneCleared()
    {
        SecretClipboard secretClipboard(100ms);
        secretClipboard.copy(QStringLiteral("primero"));
        secretClipboard.copy(secret);
        QTRY_VERIFY(!secretClipboard.clearPending());
        QCOMPARE(clipboard()->text(), QString());
    }

    void goingAwayClearsAPendingSecret()
    {
        auto secretClipboard = std::make_unique<SecretClipboard>(1h);
        secretClipboard->copy(secret);
        QCOMPARE(clipboard()->text(), secret);
        secretClipboard.reset();
        QCOMPARE(clipboard()->text(), QString());
    }
};

QTEST_MAIN(TestSecretClipboard)
#include "tst_secret_clipboard.moc"
