// Keys and wallets: BIP-39 and BIP-32 against their published vectors, secp256k1 keys,
// EIP-191 personal signatures and EIP-155 transaction signing.

#include "eth/Bip39.h"
#include "eth/HdKey.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A publicly known development mnemonic with the key and address it gives at m/44'/60'/0'/0/0
// without a passphrase. Both texts are lower case with 0x, the form that toHex() and address() are
// compared in.
const QString kDevMnemonic = QStringLiteral("test test test test test test test test test test test junk");
const QString kDevKey = QStringLiteral("0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");
const QString kDevAddress = QStringLiteral("0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266");
// Half the secp256k1 group order: a low-s signature has s at most this.
const QByteArray kHalfOrder =
    QByteArray::fromHex("7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0");

// Reads one test data file. A missing file ends the whole run, while broken JSON gives an empty
// object, which the callers notice by checking the number of vectors.
QJsonObject readJson(const QString& name)
{
    QFile file(QStringLiteral(YEMARO_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestEthKeys : public QObject
{
    Q_OBJECT

private slots:
    void wordListShipsAsResource();
    void bip39Vectors_data();
    void bip39Vectors();
    void invalidMnemonics_data();
    void invalidMnemonics();
    void generatedMnemonicsAreFreshAndValid();
    void passphraseIsNormalised();
    void bip32Vectors_data();
    void bip32Vectors();
    void badDerivationPaths_data();
    void badDerivationPaths();
    void developmentMnemonic();
    void privateKeyTexts_data();
    void privateKeyTexts();
    void badPrivateKeysDoNotLeakTheKey_data();
    void badPrivateKeysDoNotLeakTheKey();
    void eip155Example();
    void personalSignature();
    void userIdSignatureShape();
};

void TestEthKeys::wordListShipsAsResource()
{
    const QStringList& words = eth::Bip39::englishWords();
    // Each word stands for 11 bits, so the list needs exactly 2048 entries. The first and last
    // words show that it is complete and in order.
    QCOMPARE(words.size(), 2048);
    QCOMPARE(words.front(), QStringLiteral("abandon"));
    QCOMPARE(words.back(), QStringLiteral("zoo"));
}

void TestEthKeys::bip39Vectors_data()
{
    QTest::addColumn<QByteArray>("entropy");
    QTest::addColumn<QString>("mnemonic");
    QTest::addColumn<QByteArray>("seed");
    const QJsonArray vectors = readJson(QStringLiteral("bip39-vectors.json")).value(u"english").toArray();
    // A wrong key or unreadable JSON leaves the array empty; this stops the test from passing with
    // no vectors run.
    QVERIFY(vectors.size() >= 24);
    for (const QJsonValue& v : vectors) {
        const QJsonArray row = v.toArray();
        // A row holds entropy, mnemonic and seed, in that order. The start of the mnemonic names
        // the row in the test output.
        QTest::newRow(qPrintable(row[1].toString().left(40)))
            << QByteArray::fromHex(row[0].toString().toLatin1()) << row[1].toString()
            << QByteArray::fromHex(row[2].toString().toLatin1());
    }
}

void TestEthKeys::bip39Vectors()
{
    QFETCH(QByteArray, entropy);
    QFETCH(QString, mnemonic);
    QFETCH(QByteArray, seed);
    QCOMPARE(eth::Bip39::entropyToMnemonic(entropy), mnemonic);
    QCOMPARE(eth::Bip39::mnemonicToEntropy(mnemonic), entropy);
    // The published vectors derive their seeds with this fixed passphrase, so without it none
    // would match. Comparing as hex keeps a failure readable.
    QCOMPARE(eth::Bip39::mnemonicToSeed(mnemonic, u"TREZOR").toHex(), seed.toHex());
}

void TestEthKeys::invalidMnemonics_data()
{
    QTest::addColumn<QString>("mnemonic");
    // Twelve words carry 132 bits: 128 of entropy and 4 of checksum. All-zero entropy has the
    // checksum 3, so the last word must be number 3, "about"; "abandon" is number 0.
    QTest::newRow("bad checksum") << "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abandon";
    // "abou" is the start of a listed word, so this row also shows that words are not matched by
    // prefix.
    QTest::newRow("unknown word") << "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abou";
    // Eleven words give 121 bits, which fits none of the lengths BIP-39 allows.
    QTest::newRow("eleven words") << "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                     "about";
    // Apart from the capital letter this is a valid mnemonic, so only the exact spelling can be
    // the reason to reject it.
    QTest::newRow("capitalised word") << "Abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                         "abandon abandon about";
    QTest::newRow("empty") << "";
}

void TestEthKeys::invalidMnemonics()
{
    QFETCH(QString, mnemonic);
    QVERIFY(!eth::Bip39::isValidMnemonic(mnemonic));
    // The yes-or-no check and the decoder must agree: what one calls invalid, the other refuses by
    // throwing, without returning partial entropy.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, eth::Bip39::mnemonicToEntropy(mnemonic));
}

void TestEthKeys::generatedMnemonicsAreFreshAndValid()
{
    const QString first = eth::Bip39::generateMnemonic();
    const QString second = eth::Bip39::generateMnemonic();
    // The default of 12 words comes from 128 random bits, so two equal mnemonics in a row would
    // point to a fixed source and not to chance.
    QCOMPARE(first.split(u' ').size(), 12);
    QVERIFY(eth::Bip39::isValidMnemonic(first));
    QVERIFY(first != second);
    QCOMPARE(eth::Bip39::generateMnemonic(24).split(u' ').size(), 24);
    // BIP-39 lengths go in steps of three words, from 12 to 24, so 13 has no matching entropy
    // size.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, eth::Bip39::generateMnemonic(13));
}

void TestEthKeys::passphraseIsNormalised()
{
    // "é" precomposed and decomposed are one passphrase after NFKD.
    const QString composed = QString::fromUtf8("caf\xc3\xa9");
    const QString decomposed = QString::fromUtf8("cafe\xcc\x81");
    QCOMPARE(eth::Bip39::mnemonicToSeed(kDevMnemonic, composed), eth::Bip39::mnemonicToSeed(kDevMnemonic, decomposed));
    // The comparison above would also hold if the passphrase were ignored; this one shows that it
    // changes the seed.
    QVERIFY(eth::Bip39::mnemonicToSeed(kDevMnemonic, composed) != eth::Bip39::mnemonicToSeed(kDevMnemonic));
}

void TestEthKeys::bip32Vectors_data()
{
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("chainCode");
    QTest::addColumn<QString>("privateKey");
    const QJsonArray vectors = readJson(QStringLiteral("bip32-vectors.json")).value(u"vectors").toArray();
    QCOMPARE(vectors.size(), 2);
    // Numbers the vectors for the row names, because the same path, such as the bare "m", can
    // occur under more than one seed.
    int n = 0;
    for (const QJsonValue& v : vectors) {
        ++n;
        const QByteArray seed = QByteArray::fromHex(v.toObject().value(u"seed").toString().toLatin1());
        for (const QJsonValue& c : v.toObject().value(u"chains").toArray()) {
            const QJsonObject chain = c.toObject();
            QTest::addRow("vector %d %s", n, qPrintable(chain.value(u"path").toString()))
                << seed << chain.value(u"path").toString() << chain.value(u"chainCode").toString()
                << chain.value(u"privateKey").toString();
        }
    }
}

void TestEthKeys::bip32Vectors()
{
    QFETCH(QByteArray, seed);
    QFETCH(QString, path);
    QFETCH(QString, chainCode);
    QFETCH(QString, privateKey);
    // Each path is derived anew from the master key, so a row does not depend on the ones before
    // it. The chain code is compared as well as the key, since further steps are computed from
    // both.
    const eth::HdKey key = eth::HdKey::fromSeed(seed).derive(path);
    QCOMPARE(eth::toHex(key.chainCode()), chainCode);
    QCOMPARE(eth::toHex(key.privateKey()), privateKey);
}

void TestEthKeys::badDerivationPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no m") << "44'/60'/0'/0/0";
    QTest::newRow("not a number") << "m/x";
    QTest::newRow("empty step") << "m//1";
    // 2147483648 is 2^31, where the hardened indexes begin. A plain step ends at 2147483647;
    // hardened ones are written with a mark.
    QTest::newRow("index too large") << "m/2147483648";
    // A general number parser would accept the sign, so the step has to be checked for digits.
    QTest::newRow("sign") << "m/-1";
}

void TestEthKeys::badDerivationPaths()
{
    QFETCH(QString, path);
    // Sixteen bytes is the shortest seed BIP-32 allows. The master key is made outside the check
    // below, so only derive() can supply the expected exception.
    const eth::HdKey master = eth::HdKey::fromSeed(QByteArray(16, '\1'));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, master.derive(path));
}

void TestEthKeys::developmentMnemonic()
{
    // Runs the whole chain: mnemonic to seed, seed to master key, five derivation steps, then
    // private key and address. The expected values are fixed texts, so an error in any link shows
    // here.
    const eth::HdKey key = eth::HdKey::fromSeed(eth::Bip39::mnemonicToSeed(kDevMnemonic)).derive(u"m/44'/60'/0'/0/0");
    QCOMPARE(eth::toHex(key.privateKey()), kDevKey);
    QCOMPARE(key.walletKey().address(), kDevAddress);
    // "h" marks a hardened step as well as the apostrophe does.
    QCOMPARE(eth::HdKey::fromSeed(eth::Bip39::mnemonicToSeed(kDevMnemonic)).derive(u"m/44h/60h/0h/0/0").privateKey(),
             key.privateKey());
}

void TestEthKeys::privateKeyTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("with 0x") << kDevKey;
    QTest::newRow("without 0x") << kDevKey.mid(2);
    // Only the digits are made upper case; the prefix stays "0x".
    QTest::newRow("upper case") << "0x" + kDevKey.mid(2).toUpper();
}

void TestEthKeys::privateKeyTexts()
{
    QFETCH(QString, text);
    const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(text);
    QCOMPARE(key.address(), kDevAddress);
    // The key is written back in one form, lower case with 0x, whichever form was read.
    QCOMPARE(key.privateKeyHex(), kDevKey);
}

void TestEthKeys::badPrivateKeysDoNotLeakTheKey_data()
{
    QTest::addColumn<QString>("text");
    // A secp256k1 private key lies between 1 and the group order minus 1. This row and the next
    // are the values just outside either end.
    QTest::newRow("zero") << "0x" + QString(64, u'0');
    QTest::newRow("group order") << "0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
    // The first 65 characters are "0x" and 63 digits, one digit short. The next row adds a "g", so
    // its length is right and only the character is wrong.
    QTest::newRow("63 digits") << kDevKey.left(65);
    QTest::newRow("not hex") << kDevKey.left(65) + u'g';
}

void TestEthKeys::badPrivateKeysDoNotLeakTheKey()
{
    QFETCH(QString, text);
    try {
        eth::WalletKey::fromPrivateKeyHex(text);
        QFAIL("accepted a bad private key");
    } catch (const std::invalid_argument& e) {
        // The exception text may end up in logs, so it must not repeat the input. The first 16
        // digits after the prefix are enough to detect a quoted key, in either letter case.
        QVERIFY(!QString::fromUtf8(e.what()).contains(text.mid(2, 16), Qt::CaseInsensitive));
    }
}

void TestEthKeys::eip155Example()
{
    // The example of EIP-155 itself (chain id 1).
    const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(QStringLiteral("0x") + QStringLiteral("46").repeated(32));
    eth::LegacyTransaction tx;
    tx.nonce = 9;
    tx.gasPrice = eth::Uint256(20000000000ull);
    tx.gasLimit = 21000;
    tx.to = QStringLiteral("0x3535353535353535353535353535353535353535");
    tx.value = eth::parseUint256(u"1000000000000000000");
    // Checks the hash that gets signed apart from the signature, so a failure here points to the
    // transaction's encoding and not to the signing.
    QCOMPARE(eth::toHex(eth::keccak256(tx.signingPayload(1))),
             QStringLiteral("0xdaf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53"));
    QCOMPARE(eth::toHex(key.signTransaction(tx, 1)),
             QStringLiteral("0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a764000080"
                            "25a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aec"
                            "b703304b3800ccf555c9f3dc64214b297fb1966a3b6d83"));
    // Chain 56 folds its id into v: 56 × 2 + 35 + recovery id = 147 or 148.
    const QByteArray bsc = key.signTransaction(tx, 56);
    // v is 147 or 148, above 127, so RLP writes it as two bytes: the prefix 0x81 and the value,
    // 0x93 or 0x94. With 33 bytes each for r and s, the field starts 68 bytes before the end.
    const QByteArray vField = bsc.mid(bsc.size() - 68, 2); // then r and s, 33 bytes each here
    QVERIFY2(vField == QByteArray::fromHex("8193") || vField == QByteArray::fromHex("8194"), vField.toHex());

    // The gas limit is optional in the struct but required for signing: a transaction without one
    // must be refused, not signed with a made-up value.
    tx.gasLimit.reset();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, key.signTransaction(tx, 1));
}

void TestEthKeys::personalSignature()
{
    const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(kDevKey);
    const QByteArray message("hola");
    const QByteArray signature = key.personalSign(message);
    QCOMPARE(signature.size(), 65);
    // The 65 bytes are r, s and v, with 32, 32 and 1 bytes. The cast keeps v from being read as a
    // negative char.
    const int v = static_cast<unsigned char>(signature[64]);
    QVERIFY(v == 27 || v == 28);
    // Both sides are 32 bytes with the highest byte first, so comparing them bytewise gives the
    // numeric order.
    QVERIFY(signature.mid(32, 32) <= kHalfOrder);
    QCOMPARE(key.personalSign(message), signature); // RFC 6979: deterministic
    // Recovering the address needs only the digest and the signature, so it proves that the
    // signature belongs to this key and that v names the right one of the possible public keys.
    QCOMPARE(eth::WalletKey::recoverAddress(eth::WalletKey::personalMessageDigest(message), signature), kDevAddress);
    // The EIP-191 envelope: 0x19, the text, the decimal length, the payload.
    QCOMPARE(eth::WalletKey::personalMessageDigest(message),
             eth::keccak256(QByteArray("\x19" "Ethereum Signed Message:\n4hola")));
}

void TestEthKeys::userIdSignatureShape()
{
    // The user-id signature signs the 32-byte Keccak of the id as a personal message.
    const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(kDevKey);
    // The payload is the 32 raw bytes of the hash, not its hex text; signing the 66 characters of
    // "0x" and digits would change both the length in the envelope and the digest.
    const QByteArray payload = eth::keccak256(QByteArrayLiteral("0123456789abk2x9q7m1"));
    const QString text = eth::toHex(key.personalSign(payload));
    // 65 bytes make 130 hex digits, and 0x adds two. The endings 1b and 1c are the values 27 and
    // 28 of v.
    QCOMPARE(text.size(), 132);
    QVERIFY(text.endsWith(u"1b") || text.endsWith(u"1c"));
    QCOMPARE(eth::WalletKey::recoverAddress(eth::WalletKey::personalMessageDigest(payload), eth::fromHex(text)),
             kDevAddress);
    // The "32" is the payload's length in bytes, written in decimal. The literal is split after
    // \x19 because the E that follows is a hex digit and would otherwise be read as part of the
    // escape.
    QCOMPARE(eth::WalletKey::personalMessageDigest(payload),
             eth::keccak256(QByteArray("\x19" "Ethereum Signed Message:\n32") + payload));
}

QTEST_GUILESS_MAIN(TestEthKeys)
#include "tst_eth_keys.moc"
