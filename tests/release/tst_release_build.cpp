// A player's build for BNB Smart Chain, compiled against the settings the release preset
// generates (the release-checks tree): it takes only https endpoints, keeps its wallet under
// the key-chain service its players' wallets already live under, and has no way to plain
// http on the player's own machine.

#include "BuildSettings.h"
#include "chain/RpcEndpoints.h"
#include "store/StoreNames.h"

#include <QTest>
#include <QUrl>

#include <string>

using platform::StoreNames;

class TestReleaseBuild : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The checks below take this tree's settings for the release's; a tree configured for
    // another network would pass some of them for the wrong reason.
    void settingsAreTheRelease()
    {
        QCOMPARE(yemaro::build::text(yemaro::build::network), QStringLiteral("bsc"));
        QCOMPARE(yemaro::build::chainId, qint64(56));
    }

    void builtInEndpointsAreHttps_data()
    {
        QTest::addColumn<QString>("url");
        for (const auto &endpoint : yemaro::rpc::builtInRpcList())
            QTest::newRow(qPrintable(endpoint.url)) << endpoint.url;
    }

    void builtInEndpointsAreHttps()
    {
        QFETCH(QString, url);
        QCOMPARE(QUrl(url).scheme(), QStringLiteral("https"));
        QVERIFY(yemaro::rpc::isUsableRpcUrl(url));
        // The same node over plain http is refused like any other.
        QUrl plain(url);
        plain.setScheme(QStringLiteral("http"));
        QVERIFY(!yemaro::rpc::isUsableRpcUrl(plain.toString()));
    }

    // What a player types in the add dialog, and what a stored list is filtered with when
    // the program starts (an entry refused here is dropped from it).
    void onlyHttpsEndpointsTaken_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("taken");
        QTest::newRow("https") << "https://node.example" << true;
        QTest::newRow("https, port and path") << "https://node.example:8545/rpc" << true;
        QTest::newRow("https to loopback") << "https://127.0.0.1:8545" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8545" << false;
        QTest::newRow("http to another loopback address") << "http://127.0.0.8:8545/" << false;
        QTest::newRow("http to localhost") << "http://localhost:8545" << false;
        QTest::newRow("http to ::1") << "http://[::1]:8545" << false;
        QTest::newRow("http to a public host") << "http://bsc-dataseed.bnbchain.org" << false;
        QTest::newRow("http in capitals") << "HTTP://127.0.0.1:8545" << false;
        QTest::newRow("websocket") << "ws://127.0.0.1:8545" << false;
    }

    void onlyHttpsEndpointsTaken()
    {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        QCOMPARE(yemaro::rpc::isUsableRpcUrl(url), taken);
        const auto rejection = yemaro::rpc::checkNewRpc(url, QStringLiteral("56"), yemaro::rpc::builtInRpcList());
        QCOMPARE(!rejection.has_value(), taken);
    }

    // Nothing else in the program may switch plain http back on.
    void noLoopbackSwitch()
    {
        QVERIFY(!yemaro::build::allowLoopbackHttp);
    }

    void walletUnderTheReleasesService()
    {
        QCOMPARE(StoreNames::thisBuild().keychainService(), QStringLiteral("Yemaro_2_5"));
    }

    // A devnet signs for chain 56 too: sharing a name with it would let either read or
    // overwrite the other's wallet.
    void namesOfNoOtherNetwork_data()
    {
        QTest::addColumn<QString>("network");
        QTest::newRow("devnet") << "devnet";
        QTest::newRow("testnet") << "bsc-testnet";
    }

    void namesOfNoOtherNetwork()
    {
        QFETCH(QString, network);
        const std::string name = network.toStdString();
        const StoreNames other(name);
        const StoreNames &mine = StoreNames::thisBuild();
        QVERIFY(mine.keychainService() != other.keychainService());
        QVERIFY(mine.preferencesApplication() != other.preferencesApplication());
        QVERIFY(mine.dataFolder() != other.dataFolder());
    }
};

QTEST_GUILESS_MAIN(TestReleaseBuild)
#include "tst_release_build.moc"
