#pragma once

#include "eth/EthExport.h"

#include "eth/Amount.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace eth {

// A pre-EIP-2718 transaction, signed under EIP-155. Nonce, gas price and gas limit may be
// left empty for ChainClient::sendTransaction to fill in; signing needs all three.
struct ETH_EXPORT LegacyTransaction
{
    std::optional<Uint256> nonce;
    std::optional<Uint256> gasPrice;
    std::optional<Uint256> gasLimit;
    QString to; // "0x" + 40 hex digits; empty for a contract creation
    Uint256 value = 0;
    QByteArray data;

    // RLP of [nonce, gasPrice, gasLimit, to, value, data, chainId, 0, 0]: what is hashed and
    // signed. Throws std::invalid_argument on a missing field or a malformed recipient.
    QByteArray signingPayload(quint64 chainId) const;
    // RLP of the nine fields with v, r and s in place of the chain id and the two zeros.
    QByteArray encodeSigned(const Uint256& v, QByteArrayView r, QByteArrayView s) const;

private:
    QList<QByteArray> encodedFields() const;
};

} // namespace eth
