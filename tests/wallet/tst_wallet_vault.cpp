// The wallet vault of the nest screen: generation, the stored forms, reloading, a corrupt
// or mixed record, a generation whose key-chain writes fail part-way, and a generation that
// outlives its screen.

#include "NestFixture.h"

#include "eth/Bip39.h"
#include "eth/HdKey.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"
#include "shell/DisplayFormat.h"
#include "wallet/NestWallet.h"
#include "wallet/WalletVault.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <limits>
#include <optional>

// Lets the table of recordsThatAreNotOneWallet carry this type as a column. The tests need three
// cases a plain QString would blur: an optional without a value means the entry is taken away, one
// holding an empty text means the entry is there but blank, and the rest is a replacement.
Q_DECLARE_METATYPE(std::optional<QString>)

using yemaro::NidoScreenState;
namespace wallet = yemaro::wallet;

namespace {

// Three texts in the shape of a 32-byte hash, 0x and 64 hexadecimal digits, each of one repeated
// letter so that a swapped or lost hash shows at once in a failed comparison.
const QString someHash = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
const QString otherHash = QStringLiteral("0x") + QString(64, QLatin1Char('b'));
const QString thirdHash = QStringLiteral("0x") + QString(64, QLatin1Char('c'));

// The development phrase and its first account, as every Ethereum tool derives them.
const QString devMnemonic = QStringLiteral("test test test test test test test test test test test junk");
// The key and address below are fixed expectations: they anchor derivedKey() to known results
// before it is used to judge a randomly generated phrase.
const QString devPrivateKey = QStringLiteral("0xa96c63994b28db34f2a83f2685318bef97bf9bc0a8089260553b72727189361a");
const QString devAddress = QStringLiteral("0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266");

// m/44'/60'/0'/0/0 with the empty passphrase, straight from the BIP-39 and BIP-32 code.
eth::WalletKey derivedKey(const QString &mnemonic)
{
    return eth::HdKey::fromSeed(eth::Bip39::mnemonicToSeed(mnemonic)).derive(u"m/44'/60'/0'/0/0").walletKey();
}

// The wallet the tests store as the player's earlier one. It has to differ from the wallet of
// devMnemonic, because the mixed records are made by swapping single entries between the two.
const wallet::WalletRecord oldWallet = test::knownWallet();

void storeOldWallet(platform::MemorySecureStore &store)
{
    test::storeWallet(store, oldWallet);
}

// Gathers what the screen shows into the record type used for stored wallets, so both sides
// compare with sameWallet(). The values are given by position: their order has to follow the
// fields of WalletRecord and match storedWallet() below.
wallet::WalletRecord shownWallet(const NidoScreenState &state)
{
    return {state.mnemonic(), state.privateKey(), state.publicAddress(), state.userId(), state.userIdSignature()};
}

wallet::WalletRecord storedWallet(platform::MemorySecureStore &store)
{
    // value() gives an empty text for a key that is missing, so an absent entry and a blank one
    // look the same in the record built here. A test that cares about absence has to ask the
    // entries with contains().
    const auto &e = store.entries();
    return {e.value(QStringLiteral("mnemonic")), e.value(QStringLiteral("privateKey")),
            e.value(QStringLiteral("publicAddress")), e.value(QStringLiteral("userId")),
            e.value(QStringLiteral("userIdSignature"))};
}

bool sameWallet(const wallet::WalletRecord &a, const wallet::WalletRecord &b)
{
    return a.values() == b.values();
}

QStringList backupKeys(platform::MemorySecureStore &store)
{
    // The names of the copies made before a wallet is overwritten, recognised by their prefix
    // alone. What stands between the prefix and the wallet key is left open, so tests match the
    // end of the name.
    QStringList keys;
    for (auto it = store.entries().cbegin(); it != store.entries().cend(); ++it) {
        if (it.key().startsWith(QLatin1String("backup-")))
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

} // namespace

// Each test builds its own NestFixture, so no stored entry passes from one to the next. Most drive
// a NidoScreenState over the fixture's in-memory store and then compare the screen with the
// entries; opening a second state on the same store plays a restart. Work on the store is
// asynchronous, hence waitFor() and the QTRY macros. The hash-archive test uses NestWallet
// directly, and the last ones call plain functions with fixed input.
class TestWalletVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshInstallationShowsNoWallet()
    {
        NestFixture fixture;
        // Built by hand instead of through fixture.open(), because the test has to look at the
        // state before start() has run.
        auto state = std::make_unique<NidoScreenState>(fixture.services(), fixture.timings);
        // Until the store has been read, the screen cannot know whether a wallet exists. It has to
        // report loading and refuse generation, or a quick press could replace a wallet that
        // simply had not been read yet.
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
        // Exactly the five wallet entries: phrase, private key, address, user identifier and its
        // signature. The exact count also shows that generation stores no hash list and no backup
        // on an empty store.
        QCOMPARE(QStringList(entries.keys()).size(), 5);
        const QString mnemonic = entries.value(QStringLiteral("mnemonic"));
        const QStringList words = mnemonic.split(QLatin1Char(' '));
        QCOMPARE(words.size(), 12);
        for (const QString &word : words)
            QVERIFY2(eth::Bip39::englishWords().contains(word), qPrintable(word));
        QVERIFY(eth::Bip39::isValidMnemonic(mnemonic));

        const QString privateKey = entries.value(QStringLiteral("privateKey"));
        QVERIFY(QRegularExpression(QStringLiteral("^0x[0-9a-f]{64}$")).match(privateKey).hasMatch());
        const QString address = entries.value(QStringLiteral("publicAddress"));
        QVERIFY(QRegularExpression(QStringLiteral("^0x[0-9a-f]{40}$")).match(address).hasMatch());
        // The written-down words must control the funded address: the stored key is the
        // one the stored words derive, and the address is that key's.
        QCOMPARE(derivedKey(devMnemonic).privateKeyHex(), devPrivateKey);
        QCOMPARE(derivedKey(devMnemonic).address(), devAddress);
        // Now the same derivation is applied to the random phrase. Comparing the stored key only
        // with the stored address would miss a wallet whose words lead somewhere else, and the
        // words are what the player keeps.
        const eth::WalletKey fromWords = derivedKey(mnemonic);
        QCOMPARE(privateKey, fromWords.privateKeyHex());
        QCOMPARE(address, fromWords.address());

        const QString userId = entries.value(QStringLiteral("userId"));
        // Twenty characters: twelve hexadecimal digits taken from a UUID, then eight base-36
        // digits of the time. userIdTimePart() checks both parts with fixed input.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{12}[0-9a-z]{8}$")).match(userId).hasMatch());
        const QString signature = entries.value(QStringLiteral("userIdSignature"));
        // 0x and 65 bytes in hexadecimal, 2 + 130 characters: 32 bytes of r, 32 of s and one
        // recovery byte, which is 27 or 28, written 1b or 1c.
        QCOMPARE(signature.size(), 132);
        QVERIFY(signature.endsWith(QLatin1String("1b")) || signature.endsWith(QLatin1String("1c")));
        // What is signed is the Keccak hash of the identifier, wrapped as an Ethereum personal
        // message, not the identifier's own text. Recovering the signer from that digest must give
        // the stored address, which ties identifier, signature and key together without using the
        // private key.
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
            // The inner block destroys the first state before the second opens, so the address
            // seen afterwards can only have come from the store.
            auto first = fixture.open();
            test::waitFor(first->generateWallet());
            address = first->publicAddress();
        }
        auto again = fixture.open();
        QVERIFY(again->walletGenerated());
        QCOMPARE(again->publicAddress(), address);
        QCOMPARE(again->mnemonic(), fixture.store.entries().value(QStringLiteral("mnemonic")));
        // Revealing the phrase or the key is not carried over: a reopened screen starts with both
        // hidden.
        QVERIFY(!again->showMnemonic());
        QVERIFY(!again->showPrivateKey());
    }

    void paymentHashes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<wallet::PaymentHashes>("expected");
        QTest::newRow("nest 2, one hash")
            << QStringLiteral("{\"2\":[\"%1\"]}").arg(someHash) << true << wallet::PaymentHashes{{2, {someHash}}};
        // The nests must come back as 3, 1, 2, the order of the text. A QJsonObject hands its keys
        // out sorted, so reading through one alone would give 1, 2, 3 and fail here. Nest 2 also
        // stays in the map although its list is empty.
        QTest::newRow("several nests, in the order they first received a hash")
            << QStringLiteral("{\"3\":[\"%1\",\"%2\"],\"1\":[\"%3\"],\"2\":[]}").arg(someHash, otherHash, thirdHash)
            << true << wallet::PaymentHashes{{3, {someHash, otherHash}}, {1, {thirdHash}}, {2, {}}};
        QTest::newRow("oldest hash first within a nest")
            << QStringLiteral("{\"1\":[\"%1\",\"%2\",\"%3\"]}").arg(thirdHash, someHash, otherHash) << true
            << wallet::PaymentHashes{{1, {thirdHash, someHash, otherHash}}};
        QTest::newRow("empty object") << QStringLiteral("{}") << true << wallet::PaymentHashes{};
        // From here on, the rows that do not load show that one bad part rejects the whole map.
        // Skipping only the bad part would let the next write drop hashes nobody had seen.
        QTest::newRow("not JSON") << QStringLiteral("no es json") << false << wallet::PaymentHashes{};
        QTest::newRow("an array") << QStringLiteral("[1,2]") << false << wallet::PaymentHashes{};
        QTest::newRow("key not a number") << QStringLiteral("{\"uno\":[]}") << false << wallet::PaymentHashes{};
        QTest::newRow("value not a list of texts") << QStringLiteral("{\"1\":[5]}") << false << wallet::PaymentHashes{};
        // Both names read as the number 1, so their lists are joined in the order written. Keeping
        // just one of them would lose a payment hash.
        QTest::newRow("one nest under two spellings keeps both hashes")
            << QStringLiteral("{\"1\":[\"%1\"],\"01\":[\"%2\"]}").arg(someHash, otherHash) << true
            << wallet::PaymentHashes{{1, {someHash, otherHash}}};
        // 99999999999 does not fit a 32-bit int, whose largest value is 2147483647. The key must
        // be refused, not cut down to some other nest's number.
        QTest::newRow("key beyond any nest number") << QStringLiteral("{\"99999999999\":[]}") << false
                                                     << wallet::PaymentHashes{};
    }

    void paymentHashes()
    {
        QFETCH(QString, stored);
        QFETCH(bool, loads);
        QFETCH(wallet::PaymentHashes, expected);
        NestFixture fixture;
        storeOldWallet(fixture.store);
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), stored);
        // A copy, not a reference to the store's live entries; otherwise the comparison at the end
        // would hold the entries against themselves.
        const auto before = fixture.store.entries();
        auto state = fixture.open();
        // The five wallet entries are sound in each row, so the hash text alone decides. When it
        // does not read, the wallet is not shown either, the hashes in memory are empty and
        // generation is offered.
        QCOMPARE(state->walletGenerated(), loads);
        QCOMPARE(state->canGenerateWallet(), !loads);
        QCOMPARE(state->paymentHashes(), expected);
        // What is loaded is written back whole: same nests, same order, same hashes.
        if (loads)
            QCOMPARE(wallet::parsePaymentHashes(wallet::serializePaymentHashes(state->paymentHashes())),
                     std::optional(expected));
        // A load never touches what is stored.
        QCOMPARE(fixture.store.entries(), before);
    }

    void recordsThatAreNotOneWallet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<bool>("loads");
        // A complete wallet that is consistent in itself. Each entry borrowed from it is well
        // formed, so those rows fail only if the load compares the entries with one another.
        const wallet::WalletRecord other = test::knownWallet(devMnemonic);
        // The control row: an empty key leaves the stored wallet as it is. Without it, a load that
        // refused everything would pass the other rows.
        QTest::newRow("one wallet") << QString() << std::optional<QString>() << true;
        QTest::newRow("words of another wallet") << QStringLiteral("mnemonic") << std::optional(devMnemonic) << false;
        QTest::newRow("key of another wallet") << QStringLiteral("privateKey") << std::optional(other.privateKey) << false;
        QTest::newRow("address of another wallet")
            << QStringLiteral("publicAddress") << std::optional(other.publicAddress) << false;
        // The same address by value, yet refused: the stored text must match exactly. toUpper()
        // changes the prefix to 0X as well as the digits.
        QTest::newRow("address in capitals") << QStringLiteral("publicAddress")
                                             << std::optional(oldWallet.publicAddress.toUpper()) << false;
        QTest::newRow("no key") << QStringLiteral("privateKey") << std::optional<QString>() << false;
        QTest::newRow("empty key") << QStringLiteral("privateKey") << std::optional(QString()) << false;
        QTest::newRow("key that is no key") << QStringLiteral("privateKey") << std::optional(QStringLiteral("0x1234")) << false;
        QTest::newRow("no address") << QStringLiteral("publicAddress") << std::optional<QString>() << false;
        QTest::newRow("empty address") << QStringLiteral("publicAddress") << std::optional(QString()) << false;
        QTest::newRow("no user identifier") << QStringLiteral("userId") << std::optional<QString>() << false;
        QTest::newRow("no signature") << QStringLiteral("userIdSignature") << std::optional<QString>() << false;
        QTest::newRow("signature by another key")
            << QStringLiteral("userIdSignature") << std::optional(other.userIdSignature) << false;
        // The replacement has the right shape, twenty characters with hexadecimal digits in the
        // first twelve, so only the signature check can turn it down.
        QTest::newRow("signature of another identifier")
            << QStringLiteral("userId") << std::optional(QStringLiteral("9999999999abcdefghij")) << false;
        // 0x and 130 letters make the proper 132 characters, so a check of the length alone would
        // let it through.
        QTest::newRow("signature that is not hexadecimal")
            << QStringLiteral("userIdSignature") << std::optional(QStringLiteral("0x") + QString(130, QLatin1Char('z')))
            << false;
    }

    void recordsThatAreNotOneWallet()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, value);
        QFETCH(bool, loads);
        NestFixture fixture;
        storeOldWallet(fixture.store);
        // A readable hash list in each row, so that an empty list on the screen later means the
        // load was refused and not that there was nothing to read.
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), QStringLiteral("{\"1\":[\"%1\"]}").arg(someHash));
        if (!key.isEmpty()) {
            if (value)
                fixture.store.entries().insert(key, *value);
            else
                fixture.store.entries().remove(key);
        }
        const auto before = fixture.store.entries();
        auto state = fixture.open();
        QCOMPARE(state->walletGenerated(), loads);
        QCOMPARE(state->canGenerateWallet(), !loads);
        // The hashes are withheld together with the wallet although their own text is fine: memory
        // holds the whole record or none of it.
        QCOMPARE(state->paymentHashes().isEmpty(), !loads);
        if (loads)
            QVERIFY(sameWallet(shownWallet(*state), oldWallet));
        // The entries hold the only copy of the phrase: a failed load keeps them all.
        QCOMPARE(fixture.store.entries(), before);
    }

    void generationFailingPartWay_data()
    {
        QTest::addColumn<bool>("hadWallet");
        QTest::addColumn<int>("firstFailure");
        QTest::addColumn<int>("failures");
        // With a stored wallet, the first five changes copy it under backup keys and the next
        // five write the new wallet; without one, the five wallet writes come at once.
        constexpr int allLater = std::numeric_limits<int>::max();
        // Changes are numbered from 1. With an old wallet, changes 1 to 5 are the copies and 6 to
        // 10 the new entries, so change 7 is the second new entry. A single failure leaves the
        // store working for the undoing; failing from there on makes the undoing fail too.
        for (int change = 1; change <= 10; ++change) {
            QTest::addRow("old wallet, change %d fails", change) << true << change << 1;
            QTest::addRow("old wallet, every change from %d fails", change) << true << change << allLater;
        }
        for (int change = 1; change <= 5; ++change) {
            QTest::addRow("no wallet, change %d fails", change) << false << change << 1;
            QTest::addRow("no wallet, every change from %d fails", change) << false << change << allLater;
        }
    }

    void generationFailingPartWay()
    {
        QFETCH(bool, hadWallet);
        QFETCH(int, firstFailure);
        QFETCH(int, failures);
        NestFixture fixture;
        if (hadWallet) {
            storeOldWallet(fixture.store);
            // A broken hash list makes the load fail, which lets the player generate again.
            fixture.store.entries().insert(QStringLiteral("paymentHashes"), QStringLiteral("{roto"));
        }
        auto state = fixture.open();
        QVERIFY(state->canGenerateWallet());
        // Set only after the screen has opened, right before generation, so the change numbers of
        // the table line up with the writes of the generation.
        fixture.store.failChanges(firstFailure, failures);
        test::waitFor(state->generateWallet());
        QVERIFY(!state->walletGenerated());
        QVERIFY(state->mnemonic().isEmpty());
        // One message, also in the rows where putting the old entries back is refused as well: the
        // player hears of the failed generation once.
        QCOMPARE(fixture.shownMessages(),
                 QStringList{QStringLiteral("Error al generar billetera: El llavero del sistema rechazó el cambio.")});

        // When only the one write failed, everything overwritten was put back.
        if (failures == 1) {
            if (hadWallet) {
                QVERIFY(sameWallet(storedWallet(fixture.store), oldWallet));
            } else {
                // With no earlier wallet, putting back means removing. The test asks contains()
                // because storedWallet() would read a blank leftover as if it were gone.
                for (const QString &key : wallet::walletKeys)
                    QVERIFY2(!fixture.store.entries().contains(key), qPrintable(key));
            }
        }

        // Whatever the store was left holding, the next opening never shows a mix: the old
        // wallet whole, or no wallet.
        fixture.store.failChanges(0);
        // The broken hash list would make the next load fail by itself. An empty map takes its
        // place, so that the wallet entries alone decide what the reopened screen shows.
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), QStringLiteral("{}"));
        state.reset();
        auto again = fixture.open();
        // Both outcomes can be right. If each change from 3 on fails, the old entries are still
        // untouched and the old wallet loads; if each from 7 on fails, one entry is already new
        // and cannot be put back, so no wallet may show. After a single failure the old wallet
        // must be back, which the last check of the other branch demands.
        if (again->walletGenerated()) {
            QVERIFY(hadWallet);
            QVERIFY(sameWallet(shownWallet(*again), oldWallet));
        } else {
            QVERIFY(again->canGenerateWallet());
            QVERIFY(!(hadWallet && failures == 1));
        }
    }

    void generationAfterAFailedLoadKeepsTheOldWallet()
    {
        NestFixture fixture;
        storeOldWallet(fixture.store);
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), QStringLiteral("{roto"));
        // Copied before generation, as the reference for both the backups and the replaced
        // entries.
        const auto old = fixture.store.entries();
        auto state = fixture.open();
        QVERIFY(state->canGenerateWallet());
        test::waitFor(state->generateWallet());
        QVERIFY(state->walletGenerated());

        const QStringList backups = backupKeys(fixture.store);
        QCOMPARE(backups.size(), 5);
        for (const QString &key : wallet::walletKeys) {
            // The hyphen in front makes the whole last part of the backup's name match the wallet
            // key, not merely the end of a longer word.
            const auto found = std::find_if(backups.cbegin(), backups.cend(),
                                            [&](const QString &b) { return b.endsWith(QLatin1Char('-') + key); });
            QVERIFY2(found != backups.cend(), qPrintable(key));
            QCOMPARE(fixture.store.entries().value(*found), old.value(key));
            // Each of the five entries must have changed. One old value left in place would make
            // the new record a mix, which the next load refuses.
            QVERIFY(fixture.store.entries().value(key) != old.value(key));
        }
    }

    // Stored hashes that memory was not read from are never overwritten without a copy in
    // the archive: a failed load leaves memory empty, and the next write of the map would
    // otherwise replace them.
    void storedHashesSurviveAFailedLoad_data()
    {
        QTest::addColumn<QString>("storedHashes");
        QTest::addColumn<QString>("mixedKey");   // a wallet entry of another wallet; empty: none
        QTest::addColumn<bool>("archived");
        const QString readable = QStringLiteral("{\"1\":[\"%1\"],\"2\":[\"%2\"]}").arg(someHash, thirdHash);
        // Here the map itself could be read, but the wallet beside it is mixed, so the load fails
        // and memory stays empty. The stored hashes still need their copy before the next write.
        QTest::newRow("a record of two wallets, its hashes readable") << readable << QStringLiteral("privateKey") << true;
        QTest::newRow("a hash map that does not read") << QStringLiteral("{roto") << QString() << true;
        QTest::newRow("a load that worked: the write replaces what memory came from")
            << readable << QString() << false;
    }

    void storedHashesSurviveAFailedLoad()
    {
        QFETCH(QString, storedHashes);
        QFETCH(QString, mixedKey);
        QFETCH(bool, archived);
        NestFixture fixture;
        storeOldWallet(fixture.store);
        // The value put in is the other wallet's private key whatever entry the row names, so a
        // new row should name privateKey or bring its own value.
        if (!mixedKey.isEmpty())
            fixture.store.entries().insert(mixedKey, test::knownWallet(devMnemonic).privateKey);
        fixture.store.entries().insert(QStringLiteral("paymentHashes"), storedHashes);
        // Works on NestWallet without a screen, since the test has to add a hash and write the map
        // right after a failed load.
        yemaro::NestWallet nest(&fixture.store);
        bool loaded = true;
        // load() reports a bad record by throwing. The exception is turned into a flag so that the
        // same append and write follow both a good load and a failed one.
        try {
            test::waitFor(nest.load());
        } catch (const std::exception &) {
            loaded = false;
            nest.clearCorrupted();
        }
        QCOMPARE(loaded, !archived);
        nest.appendPaymentHash(1, otherHash);
        test::waitFor(nest.storePaymentHashes());
        // The new hash must reach the store in each case: keeping a copy of the old text comes in
        // addition to the write and does not replace it.
        QVERIFY(fixture.store.entries().value(QStringLiteral("paymentHashes")).contains(otherHash));
        const QJsonArray archive =
            QJsonDocument::fromJson(fixture.store.entries().value(QStringLiteral("paymentHashesArchive")).toUtf8()).array();
        if (!archived) {
            QVERIFY(archive.isEmpty());
            return;
        }
        QCOMPARE(archive.size(), 1);
        // The old text is kept word for word as a single archive entry instead of one per hash,
        // because a text such as {roto cannot be taken apart into hashes.
        QCOMPARE(archive.first().toObject().value(QStringLiteral("text")).toString(), storedHashes);
        QCOMPARE(archive.first().toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("sobrescrito"));
        // A second write finds what the first one wrote: nothing more to keep.
        test::waitFor(nest.storePaymentHashes());
        QCOMPARE(QJsonDocument::fromJson(fixture.store.entries().value(QStringLiteral("paymentHashesArchive")).toUtf8())
                     .array()
                     .size(),
                 1);
    }

    void oneGenerationAtATime()
    {
        NestFixture fixture;
        auto state = fixture.open();
        QVERIFY(state->canGenerateWallet());
        // Attached once the screen is open, so it counts only the signals of the generation and
        // not those of the first load.
        QSignalSpy changes(state.get(), &NidoScreenState::walletChanged);
        // The call runs up to its first wait on the store and then returns. Keeping the operation
        // lets the test look at the screen halfway and wait for the end later.
        yemaro::Operation first = state->generateWallet();
        // While the key chain has not answered, the button is off and a second press does
        // nothing.
        QVERIFY(!first.isDone());
        QVERIFY(!state->canGenerateWallet());
        QVERIFY(changes.size() >= 1);
        // The second operation has to finish although it does nothing, or this wait would hang. A
        // second full run would have found a stored wallet and copied it, leaving ten entries
        // instead of five.
        test::waitFor(state->generateWallet());
        test::waitFor(first);
        QVERIFY(state->walletGenerated());
        QVERIFY(!state->canGenerateWallet());
        // One wallet written, none of it backed up by a second run.
        QCOMPARE(fixture.store.entries().size(), 5);
        QCOMPARE(fixture.store.entries().value(QStringLiteral("mnemonic")), state->mnemonic());
        QVERIFY(backupKeys(fixture.store).isEmpty());
    }

    void leavingDuringGenerationLeavesTheWalletStored()
    {
        NestFixture fixture;
        auto state = fixture.open();
        state->generateWallet();   // suspends at its first key-chain write
        // The rest of the generation runs without its screen, so it must not touch the destroyed
        // state. The fixture, and with it the store, stays alive until the test ends.
        state.reset();             // the player leaves the screen
        // Turns the event loop until the writes are through. Fewer than five entries would be a
        // partial wallet, which the reopened screen would refuse.
        QTRY_COMPARE(fixture.store.entries().size(), 5);
        auto again = fixture.open();
        QVERIFY(again->walletGenerated());
        QCOMPARE(again->publicAddress(), fixture.store.entries().value(QStringLiteral("publicAddress")));
    }

    void failedGenerationIsReported()
    {
        NestFixture fixture;
        auto state = fixture.open();
        // Set after the opening, so that the load succeeds and the failure falls on the
        // generation. The text given here must reach the player behind the screen's own prefix.
        fixture.store.setFailure(QStringLiteral("No hay un llavero del sistema disponible."));
        test::waitFor(state->generateWallet());
        QVERIFY(!state->walletGenerated());
        QVERIFY(state->mnemonic().isEmpty());
        QVERIFY(state->privateKey().isEmpty());
        QVERIFY(state->canGenerateWallet());   // the player may try again
        QCOMPARE(fixture.shownMessages(),
                 QStringList{QStringLiteral("Error al generar billetera: No hay un llavero del sistema disponible.")});
    }

    void userIdTimePart()
    {
        // A fixed UUID and two times one millisecond apart make the result predictable. The
        // identifier takes the twelve hexadecimal digits 123456789abc, without the hyphen and
        // ending just before the version digit 4.
        const QUuid uuid = QUuid::fromString(QStringLiteral("{12345678-9abc-4def-8123-456789abcdef}"));
        const QString a = wallet::generateUserId(uuid, 1'734'000'000'000);
        const QString b = wallet::generateUserId(uuid, 1'734'000'000'001);
        QCOMPARE(a.left(12), QStringLiteral("123456789abc"));
        QCOMPARE(a.size(), 20);
        QVERIFY(a != b);
        // In base 36 the first time ends in the digit o and the second in p, with no carry, so
        // only the last of the twenty characters may differ. Times where that digit goes from z to
        // 0 would break this check.
        QCOMPARE(a.left(19), b.left(19));
        QCOMPARE(a.mid(12), QString::number(1'734'000'000'000, 36).right(8));
    }

    void signingFailureNamesItsCause()
    {
        try {
            // 0x1234 is two bytes where a private key has 32. The error must be a
            // std::runtime_error that opens with the fixed text; the cause behind it is not
            // compared.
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
        // Ten characters is the longest text left whole. From eleven on, the first six and the
        // last four stay with three dots between them; for an address the six include the 0x, so
        // four digits show at each end.
        QTest::newRow("10 characters") << QStringLiteral("abcdefghij") << QStringLiteral("abcdefghij");
        QTest::newRow("11 characters") << QStringLiteral("abcdefghijk") << QStringLiteral("abcdef...hijk");
        QTest::newRow("address") << QStringLiteral("0xe7f1725e7734ce288f8367e1bb143e90bb3f0512")
                                 << QStringLiteral("0xe7f1...0512");
    }

    void shortTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(yemaro::shortText(text), expected);
    }
};

// Creates the application object before the tests run; the waits on the asynchronous store need
// its event loop.
QTEST_MAIN(TestWalletVault)
#include "tst_wallet_vault.moc"
