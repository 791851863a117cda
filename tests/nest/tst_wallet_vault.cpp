// The wallet vault of the nest screen: generation, the stored forms, reloading, a corrupt
// record, and a generation that outlives its screen.

#include "NestFixture.h"

#include "eth/Bip39.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"
#include "nest/WalletVault.h"

#include <QRegularExpression>

using yemaro::NidoScreenState;
namespace wallet = yemaro::wallet;

namespace {

// The 0x prefix and 64 hex digits, the length of a 32-byte hash. The payment-hash rows below
// repeat this one value, so a count of 2 there means that equal hashes are not merged.
const QString someHash = QStringLiteral("0x") + QString(64, QLatin1Char('a'));

// Puts five wallet entries straight into the store's map. Their texts are not well-formed keys or
// words, yet paymentHashes() expects the wallet to load when the hashes parse, so a load must not
// start judging the form of these values without changing this helper.
void storeOldWallet(platform::MemorySecureStore &store)
{
    store.entries().insert(QStringLiteral("mnemonic"), QStringLiteral("old words"));
    store.entries().insert(QStringLiteral("privateKey"), QStringLiteral("0xold"));
    store.entries().insert(QStringLiteral("publicAddress"), QStringLiteral("0x00000000000000000000000000000000000000aa"));
    store.entries().insert(QStringLiteral("userId"), QStringLiteral("olduserid"));
    store.entries().insert(QStringLiteral("userIdSignature"), QStringLiteral("0xoldsig"));
}

// Finds the backups by prefix alone, since the rest of the name is not fixed here. An empty list
// means that no earlier wallet was set aside.
QStringList backupKeys(platform::MemorySecureStore &store)
{
    QStringList keys;
    for (auto it = store.entries().cbegin(); it != store.entries().cend(); ++it) {
        if (it.key().startsWith(QLatin1String("backup-")))
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

} // namespace

// Each test that needs a store builds its own NestFixture, so the tests share no state and can run
// in any order. Qt Test runs a slot once for each row of the slot with the same name and a _data
// ending.
class TestWalletVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshInstallationShowsNoWallet()
    {
        NestFixture fixture;
        // Built by hand instead of with fixture.open(), so that the state before start() can be
        // checked: it already counts as loading, and generation is refused until the store has
        // been read.
        auto state = std::make_unique<NidoScreenState>(fixture.services(), fixture.timings);
        QVERIFY(state->isLoadingWallet());
        QVERIFY(!state->canGenerateWallet());
        state->start();
        QTRY_VERIFY(!state->isLoadingWallet());
        QVERIFY(!state->walletGenerated());
        QVERIFY(state->canGenerateWallet());
        QVERIFY(state->paymentHashes().isEmpty());
        QVERIFY(!state->contractAbiJson().isEmpty());
        QCOMPARE(state->balanceText(), QStringLiteral("Balance: --"));
        // Opening the screen writes nothing.
        QVERIFY(fixture.store.entries().isEmpty());
        QVERIFY(fixture.preferences.values().isEmpty());
    }

    void generatedWalletHasTheStoredForms()
    {
        NestFixture fixture;
        auto state = fixture.open();
        test::waitFor(state->generateWallet());
        QVERIFY(state->walletGenerated());
        QVERIFY(!state->canGenerateWallet());

        const auto &entries = fixture.store.entries();
        // Exactly five: a new wallet writes neither a payment-hash entry nor a backup beside its
        // own entries.
        QCOMPARE(QStringList(entries.keys()).size(), 5);
        const QString mnemonic = entries.value(QStringLiteral("mnemonic"));
        const QStringList words = mnemonic.split(QLatin1Char(' '));
        QCOMPARE(words.size(), 12);
        for (const QString &word : words)
            QVERIFY2(eth::Bip39::englishWords().contains(word), qPrintable(word));
        QVERIFY(eth::Bip39::isValidMnemonic(mnemonic));

        const QString privateKey = entries.value(QStringLiteral("privateKey"));
        // The width is fixed, so a key with leading zeros must keep them; 63 digits would fail.
        QVERIFY(QRegularExpression(QStringLiteral("^0x[0-9a-f]{64}$")).match(privateKey).hasMatch());
        const QString address = entries.value(QStringLiteral("publicAddress"));
        // Derived again from the stored key, so an address stored beside the wrong key is caught.
        // The pattern after it allows lower case only, without checksum capitals.
        QCOMPARE(address, eth::WalletKey::fromPrivateKeyHex(privateKey).address());
        QVERIFY(QRegularExpression(QStringLiteral("^0x[0-9a-f]{40}$")).match(address).hasMatch());

        const QString userId = entries.value(QStringLiteral("userId"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{12}[0-9a-z]{8}$")).match(userId).hasMatch());
        const QString signature = entries.value(QStringLiteral("userIdSignature"));
        // 0x, then 65 bytes as 130 digits: r and s of 32 bytes each, and a last byte of 27 or 28,
        // which is 1b or 1c in hex.
        QCOMPARE(signature.size(), 132);
        QVERIFY(signature.endsWith(QLatin1String("1b")) || signature.endsWith(QLatin1String("1c")));
        // What is signed is the digest of the id's Keccak hash, not of its text. Recovering the
        // signer from it must give the wallet's address, which ties the id to the key.
        const QByteArray digest = eth::WalletKey::personalMessageDigest(eth::keccak256(userId.toUtf8()));
        QCOMPARE(eth::WalletKey::recoverAddress(digest, eth::hexToBytes(signature)), address);

        // The screen shows what is stored.
        QCOMPARE(state->mnemonic(), mnemonic);
        QCOMPARE(state->publicAddress(), address);
        QVERIFY(backupKeys(fixture.store).isEmpty());
    }

    void reloadShowsTheSameWallet()
    {
        NestFixture fixture;
        QString address;
        {
            // The first screen is destroyed at the end of this block, so the second can have the
            // wallet only from the store.
            auto first = fixture.open();
            test::waitFor(first->generateWallet());
            address = first->publicAddress();
        }
        auto again = fixture.open();
        QVERIFY(again->walletGenerated());
        QCOMPARE(again->publicAddress(), address);
        QCOMPARE(again->mnemonic(), fixture.store.entries().value(QStringLiteral("mnemonic")));
        QVERIFY(!again->showMnemonic());
        QVERIFY(!again->showPrivateKey());
    }

    // loads tells whether the whole wallet counts as loaded, not just its hashes. nest is compared
    // only where count is above 0.
    void paymentHashes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("nest");
        QTest::addColumn<int>("count");
        QTest::newRow("nest 2, one hash") << QStringLiteral("{\"2\":[\"%1\"]}").arg(someHash) << true << 2 << 1;
        QTest::newRow("empty object") << QStringLiteral("{}") << true << 0 << 0;
        QTest::newRow("not JSON") << QStringLiteral("no es json") << false << 0 << 0;
        QTest::newRow("an array") << QStringLiteral("[1,2]") << false << 0 << 0;
        QTest::newRow("key not a number") << QStringLiteral("{\"uno\":[]}") << false << 0 << 0;
        QTest::newRow("value not a list of texts") << QStringLiteral("{\"1\":[5]}") << false << 0 << 0;
        // "1" and "01" are both nest 1: their lists are joined under one entry, so the same hash
        // given twice counts 2.
        QTest::newRow("one nest under two spellings keeps both hashes")
            << QStringLiteral("{\"1\":[\"%1\"],\"01\":[\"%1\"]}").arg(someHash) << true << 1 << 2;
        // 99999999999 is above 2147483647, the largest 32-bit int. The key is refused, even with
        // an empty list, and not wrapped to some other nest.
        QTest::newRow("key beyond any nest number") << QStringLiteral("{\"99999999999\":[]}") << false << 0 << 0;
    }

    void paymentHashes()
    {
        QFETCH(QString, stored);
        QFETCH(bool, loads);
        QFETCH(int, nest);
        QFETCH(int, count);
        NestFixture fixture;
        storeOldWallet(fixture.store);
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), stored);
        // A copy, not a reference; otherwise the comparison at the end would set the store against
        // itself.
        const auto before = fixture.store.entries();
        auto state = fixture.open();
        QCOMPARE(state->walletGenerated(), loads);
        // A record that does not load still leaves generation open, which is why the next test
        // needs the old entries backed up.
        QCOMPARE(state->canGenerateWallet(), !loads);
        if (count > 0) {
            QCOMPARE(state->paymentHashes().size(), 1);
            QCOMPARE(state->paymentHashes().first().first, nest);
            QCOMPARE(state->paymentHashes().first().second.size(), count);
        } else {
            QVERIFY(state->paymentHashes().isEmpty());
        }
        // A failed load never touches what is stored.
        QCOMPARE(fixture.store.entries(), before);
    }

    void generationAfterAFailedLoadKeepsTheOldWallet()
    {
        NestFixture fixture;
        storeOldWallet(fixture.store);
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), QStringLiteral("{roto"));
        const auto old = fixture.store.entries();
        auto state = fixture.open();
        QVERIFY(state->canGenerateWallet());
        test::waitFor(state->generateWallet());
        QVERIFY(state->walletGenerated());

        const QStringList backups = backupKeys(fixture.store);
        QCOMPARE(backups.size(), 5);
        for (const QString &key : wallet::walletKeys) {
            // Matched by ending, with the hyphen included, so that the last part of the name must
            // be the whole key.
            const auto found = std::find_if(backups.cbegin(), backups.cend(),
                                            [&](const QString &b) { return b.endsWith(QLatin1Char('-') + key); });
            QVERIFY2(found != backups.cend(), qPrintable(key));
            QCOMPARE(fixture.store.entries().value(*found), old.value(key));
            QVERIFY(fixture.store.entries().value(key) != old.value(key));
        }
    }

    void leavingDuringGenerationLeavesTheWalletStored()
    {
        NestFixture fixture;
        auto state = fixture.open();
        state->generateWallet();   // suspends at its first key-chain write
        state.reset();             // the player leaves the screen
        // The writes go on without the screen, so the generation may rely only on what outlives
        // it, such as the store. Waiting for all five keeps the next screen from reading a
        // half-written wallet.
        QTRY_COMPARE(fixture.store.entries().size(), 5);
        auto again = fixture.open();
        QVERIFY(again->walletGenerated());
        QCOMPARE(again->publicAddress(), fixture.store.entries().value(QStringLiteral("publicAddress")));
    }

    void failedGenerationIsReported()
    {
        NestFixture fixture;
        auto state = fixture.open();
        // Set after open(), so the load succeeds and only the generation meets the failure.
        fixture.store.setFailure(QStringLiteral("No hay un llavero del sistema disponible."));
        test::waitFor(state->generateWallet());
        QVERIFY(!state->walletGenerated());
        // A wallet that was not stored must not be shown: the player could use keys that are gone
        // at the next start.
        QVERIFY(state->mnemonic().isEmpty());
        QVERIFY(state->privateKey().isEmpty());
        QCOMPARE(fixture.shownMessages(),
                 QStringList{QStringLiteral("Error al generar billetera: No hay un llavero del sistema disponible.")});
    }

    void userIdTimePart()
    {
        const QUuid uuid = QUuid::fromString(QStringLiteral("{12345678-9abc-4def-8123-456789abcdef}"));
        const QString a = wallet::generateUserId(uuid, 1'734'000'000'000);
        const QString b = wallet::generateUserId(uuid, 1'734'000'000'001);
        // The UUID's first 12 hex digits without hyphens, followed by the last 8 base-36 digits of
        // the time in milliseconds, 20 characters in all.
        QCOMPARE(a.left(12), QStringLiteral("123456789abc"));
        QCOMPARE(a.size(), 20);
        QVERIFY(a != b);
        // One millisecond changes only the last digit here: 1734000000000 leaves 24 when divided
        // by 36, the digit o, and the next leaves 25, the digit p, with no carry.
        QCOMPARE(a.left(19), b.left(19));
        QCOMPARE(a.mid(12), QString::number(1'734'000'000'000, 36).right(8));
    }

    void signingFailureNamesItsCause()
    {
        try {
            // Two bytes where a private key has 32. The error must come as a std::runtime_error;
            // another type would not be caught here.
            wallet::signUserId(QStringLiteral("abc"), QStringLiteral("0x1234"));
            QFAIL("a short key must not sign");
        } catch (const std::runtime_error &error) {
            QVERIFY(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Error al firmar el ID de usuario: ")));
        }
    }

    void shortTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Ten is the first 6 plus the last 4, so there is nothing to cut. At 11 only the g gives
        // way to the dots.
        QTest::newRow("10 characters") << QStringLiteral("abcdefghij") << QStringLiteral("abcdefghij");
        QTest::newRow("11 characters") << QStringLiteral("abcdefghijk") << QStringLiteral("abcdef...hijk");
        QTest::newRow("address") << QStringLiteral("0xe7f1725e7734ce288f8367e1bb143e90bb3f0512")
                                 << QStringLiteral("0xe7f1...0512");
    }

    void shortTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(NidoScreenState::shortText(text), expected);
    }
};

QTEST_MAIN(TestWalletVault)
#include "tst_wallet_vault.moc"
