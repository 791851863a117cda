#pragma once

#include "eth/EthExport.h"

#include "eth/WalletKey.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

namespace eth {

// A BIP-32 extended private key. Failures throw std::invalid_argument.
class ETH_EXPORT HdKey
{
public:
    static constexpr quint32 kHardened = 0x80000000u;

    // Master key: HMAC-SHA512 keyed with "Bitcoin seed" over a 16..64-byte seed.
    static HdKey fromSeed(QByteArrayView seed);

    HdKey(const HdKey& other) = default;
    HdKey& operator=(const HdKey& other) = default;
    ~HdKey();

    // Steps from this key: "m/44'/60'/0'/0/0" (hardened steps end in ' or h; "m" alone is
    // this key). Only a path starting at "m" is accepted.
    HdKey derive(QStringView path) const;
    // index >= kHardened is a hardened step.
    HdKey child(quint32 index) const;

    QByteArray privateKey() const;
    QByteArray chainCode() const;
    WalletKey walletKey() const;

    static QList<quint32> parsePath(QStringView path);

private:
    HdKey() = default;

    std::array<unsigned char, 32> m_key{};
    std::array<unsigned char, 32> m_chainCode{};
};

} // namespace eth
