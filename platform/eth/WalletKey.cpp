/*
 * Derives a public key and address from a 32-byte secret, signs with it, and recovers signers from
 * signatures. Both factories end in fromPrivateKey, which checks the secret before storing it and
 * fills secret, public key and address together. Signing goes through signDigest; personalSign and
 * signTransaction differ in the digest they build and in how they encode the recovery id.
 * recoverAddress works backwards from a signature and shares addressOfPublicKey with key creation,
 * so both spell an address alike.
 */
#include "eth/WalletKey.h"

#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/Secp256k1Context.h"

#include <secp256k1_recovery.h>

#include <openssl/crypto.h>

#include <array>
#include <stdexcept>

namespace eth {

// OPENSSL_cleanse is used because a plain memset just before the memory is freed may be optimised
// away as a dead store.
struct WalletKey::Secret
{
    std::array<unsigned char, 32> bytes{};
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

namespace {

const unsigned char* u8(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char*>(v.data());
}

} // namespace

WalletKey WalletKey::fromPrivateKeyHex(QStringView text)
{
    QStringView digits = text.trimmed();
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X"))
        digits = digits.mid(2);
    if (digits.size() != 64)
        throw std::invalid_argument("a private key is 64 hexadecimal digits");
    QByteArray secret;
    try {
        secret = fromHex(digits);
    } catch (const std::invalid_argument&) {
        // The fixed text replaces whatever fromHex reports, so no part of the key can reach a
        // message.
        throw std::invalid_argument("a private key is 64 hexadecimal digits");
    }
    WalletKey key = fromPrivateKey(secret);
    OPENSSL_cleanse(secret.data(), secret.size());
    return key;
}

WalletKey WalletKey::fromPrivateKey(QByteArrayView secret)
{
    if (secret.size() != 32)
        throw std::invalid_argument("a private key is 32 bytes");
    const secp256k1_context* ctx = detail::secp256k1Context();
    if (!secp256k1_ec_seckey_verify(ctx, u8(secret)))
        throw std::invalid_argument("private key out of range");

    auto stored = std::make_shared<Secret>();
    std::copy(secret.begin(), secret.end(), stored->bytes.begin());

    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_create(ctx, &pubkey, stored->bytes.data()))
        throw std::invalid_argument("private key out of range");
    unsigned char serialized[65];
    size_t length = sizeof(serialized);
    secp256k1_ec_pubkey_serialize(ctx, serialized, &length, &pubkey, SECP256K1_EC_UNCOMPRESSED);

    WalletKey key;
    key.m_secret = std::move(stored);
    // Skips the leading 0x04 of the uncompressed form, since the address is hashed from the 64
    // coordinate bytes alone.
    key.m_publicKey = QByteArray(reinterpret_cast<const char*>(serialized + 1), 64);
    key.m_address = addressOfPublicKey(key.m_publicKey);
    return key;
}

QString WalletKey::addressOfPublicKey(QByteArrayView publicKey64)
{
    // The address is the last 20 of the 32 hash bytes, without the mixed-case checksum of EIP-55.
    return toHex(keccak256(publicKey64).right(20));
}

QString WalletKey::privateKeyHex() const
{
    return toHex(QByteArrayView(m_secret->bytes.data(), m_secret->bytes.size()));
}

Signature WalletKey::signDigest(QByteArrayView digest) const
{
    if (digest.size() != 32)
        throw std::invalid_argument("a digest to sign is 32 bytes");
    const secp256k1_context* ctx = detail::secp256k1Context();
    secp256k1_ecdsa_recoverable_signature sig;
    // A null nonce function selects RFC 6979; libsecp256k1 always produces a low s.
    if (!secp256k1_ecdsa_sign_recoverable(ctx, &sig, u8(digest), m_secret->bytes.data(), nullptr, nullptr))
        throw std::runtime_error("signing failed");
    unsigned char compact[64];
    int recoveryId = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, compact, &recoveryId, &sig);
    return {QByteArray(reinterpret_cast<const char*>(compact), 32),
            QByteArray(reinterpret_cast<const char*>(compact + 32), 32), recoveryId};
}

QByteArray WalletKey::personalMessageDigest(QByteArrayView message)
{
    // The literal is split because \x19 directly followed by E would be read as one longer hex
    // escape. The length is the byte count in decimal, so "hello" is prefixed with a header ending
    // in 5.
    QByteArray prefixed = "\x19" "Ethereum Signed Message:\n" + QByteArray::number(message.size());
    prefixed.append(message);
    return keccak256(prefixed);
}

QByteArray WalletKey::personalSign(QByteArrayView message) const
{
    const Signature sig = signDigest(personalMessageDigest(message));
    return sig.r + sig.s + char(27 + sig.recoveryId);
}

QByteArray WalletKey::signTransaction(const LegacyTransaction& tx, quint64 chainId) const
{
    const Signature sig = signDigest(keccak256(tx.signingPayload(chainId)));
    // The same chainId must go into the signed payload and into v. Chain 1 gives 37 or 38.
    // Widening to Uint256 before doubling keeps a large chainId from overflowing 64 bits.
    const Uint256 v = Uint256(chainId) * 2 + 35 + sig.recoveryId;
    return tx.encodeSigned(v, sig.r, sig.s);
}

// Success alone proves nothing about the signer: a well-formed signature made for another digest
// usually still recovers some key. The caller has to compare the returned address with the one it
// expects.
QString WalletKey::recoverAddress(QByteArrayView digest, QByteArrayView signature65)
{
    if (digest.size() != 32 || signature65.size() != 65)
        throw std::invalid_argument("recovery needs a 32-byte digest and a 65-byte signature");
    int v = static_cast<unsigned char>(signature65[64]);
    // 27 to 30 become 0 to 3, and 0 to 3 stay as they are. Anything else is refused below, such as
    // 4, or an EIP-155 v of 37, which becomes 10.
    if (v >= 27)
        v -= 27;
    if (v < 0 || v > 3)
        throw std::invalid_argument("bad recovery id");
    const secp256k1_context* ctx = detail::secp256k1Context();
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, u8(signature65), v))
        throw std::invalid_argument("malformed signature");
    secp256k1_pubkey pubkey;
    if (!secp256k1_ecdsa_recover(ctx, &pubkey, &sig, u8(digest)))
        throw std::invalid_argument("no key recovers from this signature");
    unsigned char serialized[65];
    size_t length = sizeof(serialized);
    secp256k1_ec_pubkey_serialize(ctx, serialized, &length, &pubkey, SECP256K1_EC_UNCOMPRESSED);
    return addressOfPublicKey(QByteArrayView(serialized + 1, 64));
}

} // namespace eth
