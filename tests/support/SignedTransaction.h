/*
 * Takes a raw transaction apart and works out its sender. decodeSignedTransaction unwraps the
 * outer RLP list with detail::rlpItem, reads the items inside with the same function, then
 * rebuilds the unsigned transaction to get the digest the signature was made over. Input that does
 * not fit the expected shape gives nullopt, not a half-filled struct.
 */
#pragma once

#include "eth/Amount.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/LegacyTransaction.h"
#include "eth/WalletKey.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A raw legacy transaction signed under EIP-155, read back field by field: what a node was
// actually handed, and who signed it for which chain.
namespace test {

struct SignedTransaction
{
    eth::Uint256 nonce = 0;
    eth::Uint256 gasPrice = 0;
    eth::Uint256 gasLimit = 0;
    QString to;   // "0x" + 40 lower-case hex digits
    eth::Uint256 value = 0;
    QByteArray data;
    quint64 chainId = 0;
    QString from;   // recovered from the signature
};

namespace detail {

// One RLP item at `at`: its payload and whether it is a list; advances `at`. Nothing on
// malformed input.
inline std::optional<QPair<bool, QByteArray>> rlpItem(const QByteArray &in, qsizetype &at)
{
    if (at >= in.size())
        return std::nullopt;
    const quint8 b = quint8(in.at(at));
    // Moves `at` past the item only once the payload is known to fit; on failure `at` stays where
    // it was. The test for a negative length catches a long length that overflowed into the sign
    // bit.
    auto take = [&](qsizetype offset, qsizetype length, bool list) -> std::optional<QPair<bool, QByteArray>> {
        if (length < 0 || at + offset + length > in.size())
            return std::nullopt;
        QByteArray payload = in.mid(at + offset, length);
        at += offset + length;
        return QPair<bool, QByteArray>{list, payload};
    };
    // Reads a big-endian length: bytes 01 00 give 256. If the input ends early the partial length
    // does no harm, as the header alone then runs past the end and take refuses it.
    auto longLength = [&](int bytes) -> qsizetype {
        qsizetype length = 0;
        for (int i = 1; i <= bytes && at + i < in.size(); ++i)
            length = (length << 8) | quint8(in.at(at + i));
        return length;
    };
    // Such a byte is its own payload, so there is no header to skip.
    if (b < 0x80)
        return take(0, 1, false);
    if (b <= 0xb7)
        return take(1, b - 0x80, false);
    // The prefix tells how many length bytes follow: b8 38 has one, so 56 payload bytes start at
    // offset 2.
    if (b <= 0xbf)
        return take(1 + (b - 0xb7), longLength(b - 0xb7), false);
    if (b <= 0xf7)
        return take(1, b - 0xc0, true);
    return take(1 + (b - 0xf7), longLength(b - 0xf7), true);
}

} // namespace detail

inline std::optional<SignedTransaction> decodeSignedTransaction(const QByteArray &raw)
{
    qsizetype at = 0;
    const auto outer = detail::rlpItem(raw, at);
    // The list must fill the input exactly; trailing bytes are refused.
    if (!outer || !outer->first || at != raw.size())
        return std::nullopt;
    QList<QByteArray> fields;
    const QByteArray body = outer->second;
    for (qsizetype inner = 0; inner < body.size();) {
        const auto item = detail::rlpItem(body, inner);
        if (!item || item->first)
            return std::nullopt;
        fields.append(item->second);
    }
    // In order: nonce, gas price, gas limit, to, value, data, v, r, s.
    if (fields.size() != 9)
        return std::nullopt;
    SignedTransaction tx;
    tx.nonce = eth::fromBigEndian(fields.at(0));
    tx.gasPrice = eth::fromBigEndian(fields.at(1));
    tx.gasLimit = eth::fromBigEndian(fields.at(2));
    tx.to = eth::toHex(fields.at(3));
    tx.value = eth::fromBigEndian(fields.at(4));
    tx.data = fields.at(5);
    const eth::Uint256 v = eth::fromBigEndian(fields.at(6));
    // EIP-155 sets v = 35 + 2 * chainId + recoveryId, so 37 means chain 1 with id 0 and 38 chain 1
    // with id 1. The older 27 and 28 name no chain and are refused.
    if (v < 35)
        return std::nullopt;
    tx.chainId = quint64((v - 35) / 2);
    const int recoveryId = int((v - 35) % 2);

    // The digest must cover the same fields and chain as when signing; any difference would
    // recover another address.
    eth::LegacyTransaction unsignedTx;
    unsignedTx.nonce = tx.nonce;
    unsignedTx.gasPrice = tx.gasPrice;
    unsignedTx.gasLimit = tx.gasLimit;
    unsignedTx.to = tx.to;
    unsignedTx.value = tx.value;
    unsignedTx.data = tx.data;
    const QByteArray digest = eth::keccak256(unsignedTx.signingPayload(tx.chainId));
    // RLP integers drop leading zero bytes, so r and s can arrive shorter than 32 bytes. They go
    // through a number and toWord instead of being joined as they came, with the recovery id last.
    QByteArray signature = eth::toWord(eth::fromBigEndian(fields.at(7))) + eth::toWord(eth::fromBigEndian(fields.at(8)));
    signature.append(char(recoveryId));
    try {
        tx.from = eth::WalletKey::recoverAddress(digest, signature);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
    return tx;
}

} // namespace test
