/*
 * Derives BIP-32 private keys from a seed. Each HMAC-SHA512 output is split in two: the left 32
 * bytes go into the key, the right 32 become the chain code that keys the next HMAC. fromSeed()
 * makes the master, child() takes one step, and derive() parses a path and chains child() over its
 * indices. Buffers that held key material are cleansed after use, and the destructor does the same
 * for the members.
 */
#include "eth/HdKey.h"

#include "eth/Secp256k1Context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <stdexcept>

namespace eth {

namespace {

using I512 = std::array<unsigned char, 64>;

I512 hmacSha512(const unsigned char* key, size_t keyLength, const unsigned char* data, size_t dataLength)
{
    I512 out;
    unsigned int length = 0;
    if (!HMAC(EVP_sha512(), key, int(keyLength), data, dataLength, out.data(), &length) || length != out.size())
        throw std::runtime_error("HMAC-SHA512 failed");
    return out;
}

} // namespace

HdKey::~HdKey()
{
    // A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(m_key.data(), m_key.size());
    OPENSSL_cleanse(m_chainCode.data(), m_chainCode.size());
}

HdKey HdKey::fromSeed(QByteArrayView seed)
{
    if (seed.size() < 16 || seed.size() > 64)
        throw std::invalid_argument("a BIP-32 seed is 16 to 64 bytes");
    static const char salt[] = "Bitcoin seed";
    // sizeof counts the terminating zero, so 1 is taken off and the HMAC key is the 12 characters
    // alone.
    I512 i = hmacSha512(reinterpret_cast<const unsigned char*>(salt), sizeof(salt) - 1,
                        reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
    HdKey master;
    std::memcpy(master.m_key.data(), i.data(), 32);
    std::memcpy(master.m_chainCode.data(), i.data() + 32, 32);
    // Wiped before the check below, so the throwing path leaves no copy in this buffer either.
    OPENSSL_cleanse(i.data(), i.size());
    if (!secp256k1_ec_seckey_verify(detail::secp256k1Context(), master.m_key.data()))
        throw std::invalid_argument("this seed gives no valid master key");
    return master;
}

HdKey HdKey::child(quint32 index) const
{
    const secp256k1_context* ctx = detail::secp256k1Context();
    // 33 bytes of key material and a 4-byte index.
    std::array<unsigned char, 37> data;
    // A hardened step hashes a zero byte and the private key, so it cannot be followed from the
    // public key. A normal step hashes the compressed public key, which is also 33 bytes long.
    if (index & kHardened) {
        data[0] = 0;
        std::memcpy(data.data() + 1, m_key.data(), 32);
    } else {
        secp256k1_pubkey pubkey;
        if (!secp256k1_ec_pubkey_create(ctx, &pubkey, m_key.data()))
            throw std::invalid_argument("invalid parent key");
        size_t length = 33;
        secp256k1_ec_pubkey_serialize(ctx, data.data(), &length, &pubkey, SECP256K1_EC_COMPRESSED);
    }
    // The index goes in big-endian: step 44' is 0x8000002C and gives the bytes 80 00 00 2C.
    data[33] = static_cast<unsigned char>(index >> 24);
    data[34] = static_cast<unsigned char>(index >> 16);
    data[35] = static_cast<unsigned char>(index >> 8);
    data[36] = static_cast<unsigned char>(index);

    I512 i = hmacSha512(m_chainCode.data(), m_chainCode.size(), data.data(), data.size());
    OPENSSL_cleanse(data.data(), data.size());
    HdKey next;
    // The tweak below adds in place, so the new key starts as a copy of the parent's.
    next.m_key = m_key;
    std::memcpy(next.m_chainCode.data(), i.data() + 32, 32);
    // child = IL + parent (mod n); fails when IL >= n or the sum is zero, which BIP-32
    // asks to treat as an invalid index (probability below 2^-127).
    const int ok = secp256k1_ec_seckey_tweak_add(ctx, next.m_key.data(), i.data());
    OPENSSL_cleanse(i.data(), i.size());
    if (!ok)
        throw std::invalid_argument("BIP-32 index " + std::to_string(index) + " gives no valid key");
    return next;
}

QList<quint32> HdKey::parsePath(QStringView path)
{
    // "m/44'/0" gives {0x8000002C, 0} and "m" alone gives an empty list. A trailing slash leaves
    // an empty last part, which is refused as a bad step.
    const QList<QStringView> parts = path.trimmed().split(u'/');
    if (parts.isEmpty() || parts.front() != u"m")
        throw std::invalid_argument("a derivation path starts with m: " + path.toString().toStdString());
    QList<quint32> indices;
    for (qsizetype p = 1; p < parts.size(); ++p) {
        QStringView part = parts[p];
        const bool hardened = part.endsWith(u'\'') || part.endsWith(u'h') || part.endsWith(u'H');
        if (hardened)
            part.chop(1);
        bool ok = false;
        const qulonglong number = part.toULongLong(&ok, 10);
        // The top bit is the hardened flag, so the number itself must stay below 2^31. The
        // first-character test refuses a leading sign or blank that the number parser might let
        // through.
        if (!ok || part.isEmpty() || !part.front().isDigit() || number >= kHardened)
            throw std::invalid_argument("bad step in derivation path: " + path.toString().toStdString());
        indices << (quint32(number) | (hardened ? kHardened : 0u));
    }
    return indices;
}

HdKey HdKey::derive(QStringView path) const
{
    HdKey key = *this;
    // The whole path is parsed before the first step, so a bad path throws before any derivation.
    for (quint32 index : parsePath(path))
        key = key.child(index);
    return key;
}

QByteArray HdKey::privateKey() const
{
    return QByteArray(reinterpret_cast<const char*>(m_key.data()), 32);
}

QByteArray HdKey::chainCode() const
{
    return QByteArray(reinterpret_cast<const char*>(m_chainCode.data()), 32);
}

WalletKey HdKey::walletKey() const
{
    return WalletKey::fromPrivateKey(QByteArrayView(m_key.data(), 32));
}

} // namespace eth
