/*
 * Creates, checks and decodes BIP-39 mnemonics and derives seeds from them. Entropy followed by
 * the first bits of its SHA-256 is cut into 11-bit groups, each an index into the 2048-word list;
 * decoding packs the indexes back into bits and compares the checksum. Both directions share the
 * word list, loaded from a resource on first use, and count bits from the top of each byte. The
 * seed is computed from the phrase's text alone, without going back to the entropy.
 */
#include "eth/Bip39.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace eth {

namespace {

// The words in list order for encoding, and the reverse lookup from word to position for decoding.
struct WordList
{
    QStringList words;
    QHash<QString, int> index;
};

const WordList& wordList()
{
    // Runs once. A failed load is kept as an empty list, so later calls throw as well without
    // reading the resource again.
    static const WordList list = [] {
        WordList result;
        QFile file(QStringLiteral(":/eth/bip39-english.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QByteArray word = line.trimmed();
            if (!word.isEmpty())
                result.words << QString::fromLatin1(word);
        }
        // An index has 11 bits and 2^11 is 2048, so with exactly this many words no index can
        // miss. A shorter list is dropped whole.
        if (result.words.size() != 2048) {
            result.words.clear();
            return result;
        }
        for (int i = 0; i < result.words.size(); ++i)
            result.index.insert(result.words[i], i);
        return result;
    }();
    if (list.words.isEmpty())
        throw std::runtime_error("the BIP-39 word list resource is missing or damaged");
    return list;
}

QByteArray sha256(QByteArrayView data)
{
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Bit 0 is the top bit of the first byte; bit 9 is in byte 1, shifted down by 6. The cast keeps
// bytes from 0x80 up from being sign-extended.
bool bitAt(QByteArrayView bytes, int bit)
{
    return (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1;
}

} // namespace

const QStringList& Bip39::englishWords()
{
    return wordList().words;
}

QString Bip39::generateMnemonic(int wordCount)
{
    if (wordCount < 12 || wordCount > 24 || wordCount % 3 != 0)
        throw std::invalid_argument("a mnemonic has 12, 15, 18, 21 or 24 words");
    // Three words carry 33 bits, 32 of entropy and one of checksum, so each three words need 4
    // bytes: 12 words take 16 and 24 take 32.
    const int bytes = wordCount * 4 / 3;
    QByteArray entropy(bytes, Qt::Uninitialized);
    // The range is counted in 32-bit numbers, hence the division by 4; the byte count is a
    // multiple of 4, so nothing stays unfilled.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(entropy.data()), bytes / 4);
    QString mnemonic = entropyToMnemonic(entropy);
    // Wipes the raw entropy before its memory is released; a plain fill could be optimized away.
    OPENSSL_cleanse(entropy.data(), entropy.size());
    return mnemonic;
}

QString Bip39::entropyToMnemonic(QByteArrayView entropy)
{
    const qsizetype size = entropy.size();
    if (size < 16 || size > 32 || size % 4 != 0)
        throw std::invalid_argument("entropy is 16, 20, 24, 28 or 32 bytes");
    const QStringList& words = wordList().words;
    const QByteArray checksum = sha256(entropy);
    const int entropyBits = int(size) * 8;
    // One checksum bit per 32 bits of entropy: 128 + 4 = 132 bits make 12 words, 256 + 8 = 264
    // make 24.
    const int totalBits = entropyBits + entropyBits / 32;
    QString out;
    // Room for words of up to eight letters and a space each.
    out.reserve(totalBits / 11 * 9);
    for (int w = 0; w < totalBits / 11; ++w) {
        int index = 0;
        // Bits past the entropy come from the checksum. With 128 bits of entropy, the twelfth word
        // covers bits 121 to 131: seven of entropy, then four of checksum.
        for (int b = w * 11; b < w * 11 + 11; ++b)
            index = (index << 1) | (b < entropyBits ? bitAt(entropy, b) : bitAt(checksum, b - entropyBits));
        if (w)
            out += u' ';
        out += words[index];
    }
    return out;
}

QByteArray Bip39::mnemonicToEntropy(QStringView mnemonic)
{
    const WordList& list = wordList();
    const QString normalized = mnemonic.toString().normalized(QString::NormalizationForm_KD);
    // Skipping empty parts lets repeated, leading and trailing spaces pass.
    const QStringList words = normalized.split(u' ', Qt::SkipEmptyParts);
    const int count = int(words.size());
    if (count < 12 || count > 24 || count % 3 != 0)
        throw std::invalid_argument("a mnemonic has 12, 15, 18, 21 or 24 words");
    const int totalBits = count * 11;
    // One bit in 33 is checksum: 132 / 33 = 4 for 12 words, 264 / 33 = 8 for 24.
    const int checksumBits = totalBits / 33;
    const int entropyBits = totalBits - checksumBits;
    std::array<unsigned char, 33> bits{}; // 24 words × 11 bits at most
    for (int w = 0; w < count; ++w) {
        // The match is exact, so a word in capitals is not found.
        const auto found = list.index.constFind(words[w]);
        if (found == list.index.constEnd())
            throw std::invalid_argument("not a word of the BIP-39 English list: " + words[w].toStdString());
        const unsigned index = unsigned(found.value());
        for (int b = 0; b < 11; ++b)
            if ((index >> (10 - b)) & 1u) {
                const int bit = w * 11 + b;
                // Mirrors bitAt(). The first bit of the second word is bit 11, so byte 1 gets 0x80
                // >> 3 = 0x10. The array starts zeroed, so only set bits are written.
                bits[bit / 8] |= static_cast<unsigned char>(0x80u >> (bit % 8));
            }
    }
    std::array<unsigned char, SHA256_DIGEST_LENGTH> checksum;
    // Hashes the entropy bytes only; the checksum bits start in the byte after them.
    SHA256(bits.data(), size_t(entropyBits / 8), checksum.data());
    for (int b = 0; b < checksumBits; ++b) {
        const int bit = entropyBits + b;
        const unsigned stored = (bits[bit / 8] >> (7 - bit % 8)) & 1u;
        const unsigned expected = (checksum[b / 8] >> (7 - b % 8)) & 1u;
        if (stored != expected)
            throw std::invalid_argument("mnemonic checksum does not match");
    }
    const QByteArray entropy(reinterpret_cast<const char*>(bits.data()), entropyBits / 8);
    return entropy;
}

// Only a bad phrase gives false. A missing word list throws std::runtime_error, which passes
// through to the caller.
bool Bip39::isValidMnemonic(QStringView mnemonic)
{
    try {
        mnemonicToEntropy(mnemonic);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// Stretches the phrase into a 64-byte seed with PBKDF2. Neither the word list nor the checksum is
// consulted, so any text gives a seed, and a different passphrase gives a different one.
QByteArray Bip39::mnemonicToSeed(QStringView mnemonic, QStringView passphrase)
{
    QByteArray password = mnemonic.toString().normalized(QString::NormalizationForm_KD).toUtf8();
    const QByteArray salt =
        "mnemonic" + passphrase.toString().normalized(QString::NormalizationForm_KD).toUtf8();
    QByteArray seed(64, Qt::Uninitialized);
    // The 2048 rounds, SHA-512 and the "mnemonic" salt prefix are set by BIP-39; changing one
    // would give other seeds for existing phrases.
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                     2048, EVP_sha512(), int(seed.size()),
                                     reinterpret_cast<unsigned char*>(seed.data()));
    // Done before the result is tested, so the phrase's bytes are wiped on failure too.
    OPENSSL_cleanse(password.data(), password.size());
    if (!ok)
        throw std::runtime_error("PBKDF2 failed");
    return seed;
}

} // namespace eth
