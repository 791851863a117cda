// The key chain against the real Secret Service (gnome-keyring in the test run's own D-Bus
// session), and the preferences over QSettings.

#include "TaskWait.h"
#include "store/KeychainSecureStore.h"
#include "store/SettingsPreferencesStore.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using platform::KeychainSecureStore;

namespace {


QString expectFailure(QCoro::Task<> task)
{
    try {
        test::waitFor(std::move(task));
    } catch (const platform::SecureStoreError &error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

} // namespace

class TestSecureStore : public QObject
{
    Q_OBJECT

private:
    // A service of its own per run, so runs never see each other's entries.
    const QString m_service = QStringLiteral("yemaro-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool noBackendRun() const { return qEnvironmentVariableIsSet("YEMARO_EXPECT_NO_KEYRING"); }

    void writeReadOverwriteRemoveSteps()
    {
        KeychainSecureStore store(m_service);
        QCOMPARE(test::waitFor(store.read(QStringLiteral("publicAddress"))), std::nullopt);

        test::waitFor(store.write(QStringLiteral("publicAddress"), QStringLiteral("0xabc")));
        QCOMPARE(test::waitFor(store.read(QStringLiteral("publicAddress"))), QStringLiteral("0xabc"));

        // Text values keep every character: JSON, line breaks, non-ASCII.
        const QString json = QStringLiteral("{\"1\":[\"0x01\"],\n\"ñ\":\"🥚\"}");
        test::waitFor(store.write(QStringLiteral("publicAddress"), json));
        QCOMPARE(test::waitFor(store.read(QStringLiteral("publicAddress"))), json);

        // A second store on the same service sees the same entry (the devnet runner does).
        KeychainSecureStore other(m_service);
        QCOMPARE(test::waitFor(other.read(QStringLiteral("publicAddress"))), json);

        test::waitFor(store.remove(QStringLiteral("publicAddress")));
        QCOMPARE(test::waitFor(store.read(QStringLiteral("publicAddress"))), std::nullopt);
        // Removing what is not there is not a failure.
        test::waitFor(store.remove(QStringLiteral("publicAddress")));
    }

private Q_SLOTS:
    void writeReadOverwriteRemove()
    {
        if (noBackendRun())
            QSKIP("run without a key ring");
        try {
            writeReadOverwriteRemoveSteps();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void keysAreIndependent()
    {
        if (noBackendRun())
            QSKIP("run without a key ring");
        KeychainSecureStore store(m_service);
        test::waitFor(store.write(QStringLiteral("a"), QStringLiteral("1")));
        test::waitFor(store.write(QStringLiteral("b"), QStringLiteral("2")));
        QCOMPARE(test::waitFor(store.read(QStringLiteral("a"))), QStringLiteral("1"));
        QCOMPARE(test::waitFor(store.read(QStringLiteral("b"))), QStringLiteral("2"));
        test::waitFor(store.remove(QStringLiteral("a")));
        test::waitFor(store.remove(QStringLiteral("b")));
    }

    // Run by CTest a second time with the session bus pointing nowhere.
    void noBackendMessage()
    {
        if (!noBackendRun())
            QSKIP("only in the run without a key ring");
        KeychainSecureStore store(m_service);
        QString message;
        try {
            test::waitFor(store.read(QStringLiteral("privateKey")));
        } catch (const platform::SecureStoreError &error) {
            message = QString::fromStdString(error.what());
        }
        QVERIFY2(message.contains(QStringLiteral("llavero")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("org.freedesktop")), qPrintable(message));
        message = expectFailure(store.write(QStringLiteral("privateKey"), QStringLiteral("x")));
        QVERIFY2(message.contains(QStringLiteral("llavero")), qPrintable(message));
    }

    void preferences()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        {
            platform::SettingsPreferencesStore prefs(path);
            QCOMPARE(prefs.stringList(QStringLiteral("rpcList")), std::nullopt);
            QCOMPARE(prefs.boolValue(QStringLiteral("noMostrarMensajeBienvenida")), std::nullopt);
            // One element: QSettings would read back a plain string if not handled.
            prefs.setStringList(QStringLiteral("rpcList"), {QStringLiteral("{\"url\":\"https://a\",\"chainId\":\"56\"}")});
            prefs.setBool(QStringLiteral("noMostrarMensajeBienvenida"), true);
        }
        platform::SettingsPreferencesStore again(path);
        QCOMPARE(again.stringList(QStringLiteral("rpcList")),
                 QStringList{QStringLiteral("{\"url\":\"https://a\",\"chainId\":\"56\"}")});
        QCOMPARE(again.boolValue(QStringLiteral("noMostrarMensajeBienvenida")), true);
        again.setStringList(QStringLiteral("rpcList"), {});
        QCOMPARE(again.stringList(QStringLiteral("rpcList")), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_securestore.moc"
