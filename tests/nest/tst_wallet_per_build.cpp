// A devnet build on a machine where a release keeps its wallet. Through the stores the host
// registers, the devnet program neither reads nor overwrites the release's key-chain entries
// (wallet, payment hashes, pending payments, endpoint in use) or preferences, and keeps the
// wallet it generates under a service of its own. The devnet poses as chain 56: a devnet
// transaction signed with the release's wallet would be valid on BNB Smart Chain.
//
// The release's entries written here are made up, so the test runs in a key ring of its own
// that ctest starts for it (scripts/lib/with-keyring), and skips, as ctest reports it, where
// a wallet already is.

#include "BuildSettings.h"
#include "MainWindow.h"
#include "NestFixture.h"
#include "SkipExit.h"

#include "store/KeychainSecureStore.h"
#include "store/PreferencesStore.h"

#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

using yemaro::NidoScreenState;
namespace wallet = yemaro::wallet;

namespace {

// The release's names, as its players' stored data has them.
const QString releaseService = QStringLiteral("Yemaro_2_5");
const QString releasePreferences = QStringLiteral("Yemaro_2_5");
const QString organization = QStringLiteral("Yemaro");
// The devnet build's own.
const QString devnetService = QStringLiteral("Yemaro_2_5-devnet");
const QString devnetPreferences = QStringLiteral("Yemaro_2_5-devnet");

const QString someHash = QStringLiteral("0x") + QString(64, QLatin1Char('a'));

// Key-chain entries of a release's player, with made-up values.
QMap<QString, QString> releaseEntries()
{
    const wallet::WalletRecord record = test::knownWallet();
    QMap<QString, QString> entries;
    const QStringList values = record.values();
    for (qsizetype i = 0; i < wallet::walletKeys.size(); ++i)
        entries.insert(wallet::walletKeys.at(i), values.at(i));
    entries.insert(wallet::paymentHashesKey, QStringLiteral("{\"1\":[\"%1\"]}").arg(someHash));
    entries.insert(QStringLiteral("pendingPaymentTransactions"),
                   QStringLiteral("[{\"nido\":2,\"transaction\":\"%1\"}]").arg(someHash));
    entries.insert(QStringLiteral("selectedRpcUrl"), QStringLiteral("https://bsc-dataseed.bnbchain.org"));
    entries.insert(QStringLiteral("selectedRpcChainId"), QStringLiteral("56"));
    return entries;
}

QMap<QString, std::optional<QString>> readAll(platform::SecureStore &store, const QStringList &keys)
{
    QMap<QString, std::optional<QString>> values;
    for (const QString &key : keys)
        values.insert(key, test::waitFor(store.read(key)));
    return values;
}

void removeAll(platform::SecureStore &store, const QStringList &keys)
{
    for (const QString &key : keys) {
        try {
            test::waitFor(store.remove(key));
        } catch (const std::exception &error) {
            qWarning("could not remove %s: %s", qPrintable(key), error.what());
        }
    }
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestWalletPerBuild : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Preferences and caches in folders of the test's own, not the user's.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QStandardPaths::setTestModeEnabled(true);
    }

    void devnetLeavesTheReleaseWalletAlone()
    {
        if (yemaro::build::network != "devnet")
            YEMARO_SKIP("a devnet build's test");
        platform::KeychainSecureStore release(releaseService);
        platform::KeychainSecureStore devnet(devnetService);
        const QMap<QString, QString> written = releaseEntries();
        const QStringList keys = written.keys();
        if (test::waitFor(release.read(QStringLiteral("publicAddress")))
            || test::waitFor(devnet.read(QStringLiteral("publicAddress"))))
            YEMARO_SKIP("this key chain holds a wallet already; run in a key ring of its own (scripts/lib/with-keyring)");
        const auto forget = qScopeGuard([&] {
            removeAll(release, keys);
            removeAll(devnet, keys);
        });
        for (auto entry = written.cbegin(); entry != written.cend(); ++entry)
            test::waitFor(release.write(entry.key(), entry.value()));
        const auto before = readAll(release, keys);

        // The program's stores, as the host registers them.
        MainWindow window;
        NestFixture fixture;
        yemaro::AppServices services = fixture.services();
        services.secureStore = window.registry().secureStore();
        services.preferences = window.registry().preferences();
        auto state = std::make_unique<NidoScreenState>(services, fixture.timings);
        state->start();
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoadingWallet(), 10000);
        QVERIFY2(!state->walletGenerated(), "the devnet build loaded the release's wallet");
        QVERIFY(state->canGenerateWallet());
        QVERIFY(state->paymentHashes().isEmpty());

        test::waitFor(state->generateWallet());
        QVERIFY(state->walletGenerated());
        QVERIFY(state->publicAddress() != written.value(QStringLiteral("publicAddress")));
        // Its own wallet under its own service, not a copy of the release's.
        const auto own = readAll(devnet, wallet::walletKeys);
        QCOMPARE(own.value(QStringLiteral("publicAddress")), state->publicAddress());
        QCOMPARE(own.value(QStringLiteral("mnemonic")), state->mnemonic());
        QCOMPARE(own.value(QStringLiteral("privateKey")), state->privateKey());

        state.reset();
        QCOMPARE(readAll(release, keys), before);
    }

    void devnetLeavesTheReleasePreferencesAlone()
    {
        if (yemaro::build::network != "devnet")
            YEMARO_SKIP("a devnet build's test");
        const QString rpcList = QStringLiteral("{\"url\":\"https://bsc.drpc.org/\",\"chainId\":\"56\"}");
        QString releaseFile;
        {
            QSettings settings(organization, releasePreferences);
            settings.setValue(QStringLiteral("rpcList"), QStringList{rpcList});
            settings.setValue(QStringLiteral("noMostrarMensajeBienvenida"), true);
            settings.sync();
            releaseFile = settings.fileName();
        }
        QVERIFY2(releaseFile.startsWith(m_config.path()), qPrintable(releaseFile));
        const QByteArray before = contents(releaseFile);
        QVERIFY(!before.isEmpty());

        MainWindow window;
        platform::PreferencesStore *preferences = window.registry().preferences();
        QVERIFY(preferences);
        QCOMPARE(preferences->stringList(QStringLiteral("rpcList")), std::nullopt);
        QCOMPARE(preferences->boolValue(QStringLiteral("noMostrarMensajeBienvenida")), std::nullopt);
        preferences->setStringList(QStringLiteral("rpcList"), {});
        preferences->setBool(QStringLiteral("noMostrarMensajeBienvenida"), false);

        QCOMPARE(contents(releaseFile), before);
        QSettings own(organization, devnetPreferences);
        QCOMPARE(own.value(QStringLiteral("noMostrarMensajeBienvenida")).toBool(), false);
        QVERIFY(own.contains(QStringLiteral("rpcList")));
    }
};

YEMARO_SKIPPABLE_MAIN(TestWalletPerBuild)
#include "tst_wallet_per_build.moc"
