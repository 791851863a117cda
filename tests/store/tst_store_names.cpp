// The names each build keeps the player's data under: the release's are those its players'
// data already lives under, and no other network shares any of them.

#include "store/StoreNames.h"

#include <QStandardPaths>
#include <QTest>

#include <stdexcept>
#include <string>

using platform::StoreNames;

class TestStoreNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesOfEachNetwork_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("preferences");   // organization/application, as QSettings takes them
        QTest::addColumn<QString>("dataFolderSuffix");
        QTest::newRow("release") << "bsc" << "Yemaro_2_5" << "Yemaro/Yemaro_2_5" << "";
        QTest::newRow("testnet") << "bsc-testnet" << "Yemaro_2_5-testnet" << "Yemaro/Yemaro_2_5-testnet" << "-testnet";
        QTest::newRow("devnet") << "devnet" << "Yemaro_2_5-devnet" << "Yemaro/Yemaro_2_5-devnet" << "-devnet";
    }

    void namesOfEachNetwork()
    {
        QFETCH(QString, network);
        QFETCH(QString, service);
        QFETCH(QString, preferences);
        QFETCH(QString, dataFolderSuffix);
        const std::string name = network.toStdString();
        const StoreNames names(name);
        QCOMPARE(names.keychainService(), service);
        QCOMPARE(names.preferencesOrganization() + QLatin1Char('/') + names.preferencesApplication(), preferences);
        QCOMPARE(names.dataFolder(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + dataFolderSuffix);
    }

    // A misspelt network must not fall back on any other's names, the release's least of all.
    void unknownNetworkHasNoNames_data()
    {
        QTest::addColumn<QString>("network");
        QTest::newRow("empty") << "";
        QTest::newRow("upper case") << "BSC";
        QTest::newRow("another name") << "mainnet";
        QTest::newRow("trailing space") << "devnet ";
    }

    void unknownNetworkHasNoNames()
    {
        QFETCH(QString, network);
        const std::string name = network.toStdString();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, StoreNames{name});
    }
};

QTEST_GUILESS_MAIN(TestStoreNames)
#include "tst_store_names.moc"
