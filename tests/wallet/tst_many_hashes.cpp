// The wallet's hashes at the scale a lying node can push them to: restoring many hashes
// beside a large archive and loading a large map stay quick, each hash is kept once and in
// its order.

#include "NestFixture.h"

#include "wallet/NestWallet.h"
#include "wallet/PendingPayment.h"
#include "wallet/WalletVault.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

namespace wallet = yemaro::wallet;

namespace {

// Far above what the work takes now, far below what a pass over every pair of hashes takes.
constexpr qint64 boundMs = 2000;
constexpr int many = 20'000;
// As many as a lying node once made the program restore.
constexpr int incident = 100'000;
const QString archiveKey = QStringLiteral("paymentHashesArchive");

QString hashNumber(int n)
{
    return QStringLiteral("0x%1").arg(n, 64, 16, QLatin1Char('0'));
}

QStringList hashesFrom(int first, int count)
{
    QStringList hashes;
    hashes.reserve(count);
    for (int i = 0; i < count; ++i)
        hashes.append(hashNumber(first + i));
    return hashes;
}

QJsonArray storedArchive(platform::MemorySecureStore &store)
{
    return QJsonDocument::fromJson(store.entries().value(archiveKey).toUtf8()).array();
}

// What the reconciliation does with the hashes the contract lists unused and the key chain
// lacks: archived as restored, appended to their nest, the map written.
QCoro::Task<> restore(yemaro::NestWallet &nest, QMap<int, QStringList> byNest)
{
    co_await nest.archivePaymentHashes(byNest, wallet::archiveReason::restoredFromContract());
    for (auto it = byNest.cbegin(); it != byNest.cend(); ++it) {
        for (const QString &hash : it.value())
            nest.appendPaymentHash(it.key(), hash);
    }
    co_await nest.storePaymentHashes();
}

} // namespace

class TestManyHashes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void restoringStaysQuick_data()
    {
        QTest::addColumn<int>("archivedBefore");
        QTest::addColumn<int>("nests");
        QTest::newRow("into an empty wallet") << 0 << 1;
        QTest::newRow("beside as many archived") << many << 1;
        QTest::newRow("a nest per hash, beside as many archived") << many << many;
    }

    void restoringStaysQuick()
    {
        QFETCH(int, archivedBefore);
        QFETCH(int, nests);
        NestFixture fixture;
        yemaro::NestWallet nest(&fixture.store);
        test::waitFor(nest.archivePaymentHashes(2, hashesFrom(many, archivedBefore), wallet::archiveReason::spent()));
        const QStringList restored = hashesFrom(0, many);
        QMap<int, QStringList> byNest;
        wallet::PaymentHashes expected;
        for (qsizetype i = 0; i < restored.size(); ++i)
            byNest[int(i % nests) + 1].append(restored.at(i));
        for (auto it = byNest.cbegin(); it != byNest.cend(); ++it)
            expected.append(qMakePair(it.key(), it.value()));

        QElapsedTimer clock;
        clock.start();
        test::waitFor(restore(nest, byNest));
        const qint64 took = clock.elapsed();
        qInfo() << "restored" << many << "hashes beside" << archivedBefore << "archived in" << took << "ms";
        QVERIFY2(took < boundMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));

        const QJsonArray archive = storedArchive(fixture.store);
        QCOMPARE(archive.size(), archivedBefore + many);
        QCOMPARE(archive.at(archivedBefore).toObject().value(QStringLiteral("hash")).toString(), byNest.first().first());
        QCOMPARE(archive.last().toObject().value(QStringLiteral("hash")).toString(), byNest.last().last());
        const auto stored = wallet::parsePaymentHashes(fixture.store.entries().value(wallet::paymentHashesKey));
        QVERIFY(stored);
        QCOMPARE(*stored, expected);
    }

    // The contract says every other hash of a long list is spent: the rest stays in its order.
    void spendingStaysQuick()
    {
        NestFixture fixture;
        yemaro::NestWallet nest(&fixture.store);
        const QStringList stored = hashesFrom(0, incident);
        nest.setHashesOf(1, stored);
        nest.setHashesOf(2, stored.mid(0, 1));
        QStringList spent;
        QStringList kept;
        for (qsizetype i = 0; i < stored.size(); ++i)
            (i % 2 == 1 ? kept : spent).append(stored.at(i));

        QElapsedTimer clock;
        clock.start();
        nest.removeHashesOf(1, spent);
        const qint64 took = clock.elapsed();
        qInfo() << "took" << spent.size() << "of" << incident << "hashes out in" << took << "ms";
        QVERIFY2(took < boundMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        QCOMPARE(nest.hashesOf(1), kept);
        QCOMPARE(nest.hashesOf(2), stored.mid(0, 1));

        nest.removeHashesOf(1, kept);
        QCOMPARE(nest.paymentHashes(), (wallet::PaymentHashes{{2, stored.mid(0, 1)}}));
    }

    // A write that failed halfway is made again: nothing already archived is archived twice,
    // and a hash named twice in one call is archived once.
    void archivingAgainAddsNothing_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a few") << 3;
        QTest::newRow("many") << many;
    }

    void archivingAgainAddsNothing()
    {
        QFETCH(int, count);
        NestFixture fixture;
        yemaro::NestWallet nest(&fixture.store);
        const QStringList hashes = hashesFrom(0, count);
        test::waitFor(nest.archivePaymentHashes(1, hashes + QStringList{hashes.first()}, wallet::archiveReason::spent()));
        QCOMPARE(storedArchive(fixture.store).size(), count);
        const QString written = fixture.store.entries().value(archiveKey);

        QElapsedTimer clock;
        clock.start();
        test::waitFor(nest.archivePaymentHashes(1, hashes, wallet::archiveReason::spent()));
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
        QCOMPARE(fixture.store.entries().value(archiveKey), written);

        // Another nest, or another reason, is a line of its own.
        test::waitFor(nest.archivePaymentHashes(2, hashes.mid(0, 1), wallet::archiveReason::spent()));
        test::waitFor(nest.archivePaymentHashes(1, hashes.mid(0, 1), wallet::archiveReason::refunded()));
        QCOMPARE(storedArchive(fixture.store).size(), count + 2);
    }

    void loadingStaysQuick_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("nests");
        QTest::newRow("in one nest") << many << 1;
        QTest::newRow("in three nests") << many << 3;
        QTest::newRow("a nest per hash") << many << many;
        QTest::newRow("as many as the lying node's, a nest each") << incident << incident;
    }

    void loadingStaysQuick()
    {
        QFETCH(int, count);
        QFETCH(int, nests);
        NestFixture fixture;
        test::storeWallet(fixture.store, test::knownWallet());
        // Nests numbered from the top down, so the stored order is not the sorted one.
        wallet::PaymentHashes map;
        for (int n = 0; n < nests; ++n)
            map.append(qMakePair(nests - n, QStringList()));
        for (int i = 0; i < count; ++i)
            map[i % nests].second.append(hashNumber(i));
        const QString text = wallet::serializePaymentHashes(map);
        fixture.store.entries().insert(wallet::paymentHashesKey, text);
        yemaro::NestWallet nest(&fixture.store);

        QElapsedTimer clock;
        clock.start();
        test::waitFor(nest.load());
        const wallet::PaymentHashes loaded = nest.paymentHashes();
        // Each nest read and paid into once more, as the screens do after a start.
        qsizetype found = 0;
        for (int n = 1; n <= nests; ++n) {
            found += nest.hashesOf(n).size();
            nest.appendPaymentHash(n, hashNumber(count + n));
        }
        nest.appendPaymentHash(nests + 1, hashNumber(count + nests + 1));
        test::waitFor(nest.storePaymentHashes());
        const qint64 took = clock.elapsed();
        qInfo() << "loaded" << count << "hashes in" << nests << "nests in" << took << "ms";
        QVERIFY2(took < boundMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));

        QCOMPARE(found, qsizetype(count));
        QCOMPARE(loaded, map);
        QCOMPARE(wallet::serializePaymentHashes(loaded), text);
        for (auto &[nido, hashes] : map)
            hashes.append(hashNumber(count + nido));
        map.append(qMakePair(nests + 1, QStringList{hashNumber(count + nests + 1)}));
        QCOMPARE(nest.paymentHashes(), map);
        QCOMPARE(fixture.store.entries().value(wallet::paymentHashesKey), wallet::serializePaymentHashes(map));
    }

    // The key chain's text of the map read and written again, alone: the same bound on less
    // work than a whole load.
    void parsingStaysQuick()
    {
        wallet::PaymentHashes map;
        for (int n = incident; n > 0; --n)
            map.append(qMakePair(n, QStringList{hashNumber(n)}));
        const QString text = wallet::serializePaymentHashes(map);

        QElapsedTimer clock;
        clock.start();
        const auto parsed = wallet::parsePaymentHashes(text);
        QVERIFY(parsed);
        const QString again = wallet::serializePaymentHashes(*parsed);
        const qint64 took = clock.elapsed();
        qInfo() << "read and wrote" << incident << "nests in" << took << "ms";
        QVERIFY2(took < boundMs / 2, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        QCOMPARE(*parsed, map);
        QCOMPARE(again, text);
    }

    // "1" and "01" name one nest: its lists join in the order written, and the nest keeps
    // the place of its first name.
    void sameNestUnderTwoNames()
    {
        const auto parsed = wallet::parsePaymentHashes(
            QStringLiteral("{\"2\":[\"%1\"],\"1\":[\"%2\"],\"02\":[\"%3\"]}").arg(hashNumber(1), hashNumber(2), hashNumber(3)));
        QVERIFY(parsed);
        QCOMPARE(*parsed, (wallet::PaymentHashes{{2, {hashNumber(1), hashNumber(3)}}, {1, {hashNumber(2)}}}));
    }

    // The nests kept after others were removed are still found, in their order.
    void nestsAfterARemoval()
    {
        NestFixture fixture;
        yemaro::NestWallet nest(&fixture.store);
        for (int n = 1; n <= 4; ++n)
            nest.appendPaymentHash(n, hashNumber(n));
        nest.setHashesOf(2, {});
        nest.appendPaymentHash(4, hashNumber(40));
        nest.appendPaymentHash(2, hashNumber(20));
        nest.setHashesOf(1, {});
        QCOMPARE(nest.hashesOf(3), QStringList{hashNumber(3)});
        QCOMPARE(nest.hashesOf(1), QStringList());
        QCOMPARE(nest.paymentHashes(),
                 (wallet::PaymentHashes{{3, {hashNumber(3)}}, {4, {hashNumber(4), hashNumber(40)}}, {2, {hashNumber(20)}}}));
    }
};

QTEST_MAIN(TestManyHashes)
#include "tst_many_hashes.moc"
