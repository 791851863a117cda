#pragma once

#include "eth/EthExport.h"

#include "eth/LegacyTransaction.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace eth {

// An ECDSA signature over secp256k1: r and s as 32 big-endian bytes each, s in the lower
// half of the curve order, and the recovery id (0 or 1).
struct Signature
{
    QByteArray r;
    QByteArray s;
    int recoveryId = 0;
};

// A secp256k1 private key and the things done with it. Copies share one secret, which is
// wiped when the last copy goes. Nonces are RFC 6979 (libsecp256k1's default).
class ETH_EXPORT WalletKey
{
public:
    // "0x" optional, 64 hexadecimal digits; throws std::invalid_argument on a malformed
    // text or a number outside 1 .. n-1. The message never quotes the key.
    static WalletKey fromPrivateKeyHex(QStringView text);
    static WalletKey fromPrivateKey(QByteArrayView secret);

    // "0x" and 40 lower-case hexadecimal digits.
    QString address() const { return m_address; }
    // "0x" and 64 lower-case hexadecimal digits.
    QString privateKeyHex() const;
    // The uncompressed public key without its 0x04 prefix: 64 bytes.
    QByteArray publicKey() const { return m_publicKey; }

    Signature signDigest(QByteArrayView digest) const;

    // EIP-191 version 0x45 over the message bytes: r ‖ s ‖ v with v = 27 + recovery id.
    QByteArray personalSign(QByteArrayView message) const;
    static QByteArray personalMessageDigest(QByteArrayView message);

    // The raw signed transaction under EIP-155: v = chainId × 2 + 35 + recovery id.
    QByteArray signTransaction(const LegacyTransaction& tx, quint64 chainId) const;

    // The address that signed the digest, from r ‖ s ‖ v (v as 0/1 or 27/28); throws
    // std::invalid_argument when nothing can be recovered.
    static QString recoverAddress(QByteArrayView digest, QByteArrayView signature65);

    static QString addressOfPublicKey(QByteArrayView publicKey64);

private:
    struct Secret;
    WalletKey() = default;

    std::shared_ptr<const Secret> m_secret;
    QByteArray m_publicKey;
    QString m_address;
};

} // namespace eth
