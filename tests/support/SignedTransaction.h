#pragma once

#include "eth/Amount.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/LegacyTransaction.h"
#include "eth/WalletKey.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

// A raw signed legacy transaction as a node receives it, read back field by field: what a
// test checks the program signed (recipient, value, gas, chain id and the signer), not only
// that a node accepted it.
struct SignedTransaction
{
    eth::Uint256 nonce = 0;
    eth::Uint256 gasPrice = 0;
    eth::Uint256 gasLimit = 0;
    QString to;   // "0x" + 40 lower-case hex digits
    eth::Uint256 value = 0;
    QByteArray data;
    quint64 chainId = 0;   // from v under EIP-155
    QString from;          // the signer, recovered from the signature

    // "0x" + hex of the RLP list; throws std::invalid_argument on anything else.
    static SignedTransaction decode(const QString &rawHex)
    {
        const QByteArray raw = eth::fromHex(rawHex);
        qsizetype pos = 0;
        const QList<QByteArray> fields = readList(raw, pos);
        if (pos != raw.size() || fields.size() != 9)
            throw std::invalid_argument("not a signed legacy transaction");
        SignedTransaction tx;
        tx.nonce = eth::fromBigEndian(fields[0]);
        tx.gasPrice = eth::fromBigEndian(fields[1]);
        tx.gasLimit = eth::fromBigEndian(fields[2]);
        if (fields[3].size() != 20)
            throw std::invalid_argument("recipient is not an address");
        tx.to = eth::toHex(fields[3]);
        tx.value = eth::fromBigEndian(fields[4]);
        tx.data = fields[5];
        const eth::Uint256 v = eth::fromBigEndian(fields[6]);
        if (v < 35)
            throw std::invalid_argument("not signed under EIP-155");
        tx.chainId = ((v - 35) / 2).convert_to<quint64>();
        const int recoveryId = int(((v - 35) % 2).convert_to<quint64>());

        eth::LegacyTransaction unsigned_;
        unsigned_.nonce = tx.nonce;
        unsigned_.gasPrice = tx.gasPrice;
        unsigned_.gasLimit = tx.gasLimit;
        unsigned_.to = tx.to;
        unsigned_.value = tx.value;
        unsigned_.data = tx.data;
        const QByteArray signature = word(fields[7]) + word(fields[8]) + QByteArray(1, char(recoveryId));
        tx.from = eth::WalletKey::recoverAddress(eth::keccak256(unsigned_.signingPayload(tx.chainId)), signature);
        return tx;
    }

private:
    static QByteArray word(const QByteArray &bytes)
    {
        if (bytes.size() > 32)
            throw std::invalid_argument("signature part longer than 32 bytes");
        return QByteArray(32 - bytes.size(), '\0') + bytes;
    }

    // One item's payload bounds: [start, start + length), and whether it is a list.
    static bool readHeader(const QByteArray &raw, qsizetype &pos, qsizetype &length)
    {
        if (pos >= raw.size())
            throw std::invalid_argument("RLP ends early");
        const quint8 b = quint8(raw[pos]);
        auto longLength = [&](int count) {
            if (pos + 1 + count > raw.size())
                throw std::invalid_argument("RLP ends early");
            qsizetype n = 0;
            for (int i = 0; i < count; ++i)
                n = (n << 8) | quint8(raw[pos + 1 + i]);
            pos += 1 + count;
            return n;
        };
        if (b < 0x80) {
            length = 1;
            return false;
        }
        if (b <= 0xb7) {
            length = b - 0x80;
            ++pos;
            return false;
        }
        if (b <= 0xbf) {
            length = longLength(b - 0xb7);
            return false;
        }
        if (b <= 0xf7) {
            length = b - 0xc0;
            ++pos;
            return true;
        }
        length = longLength(b - 0xf7);
        return true;
    }

    static QList<QByteArray> readList(const QByteArray &raw, qsizetype &pos)
    {
        qsizetype length = 0;
        if (!readHeader(raw, pos, length))
            throw std::invalid_argument("not an RLP list");
        const qsizetype end = pos + length;
        if (end > raw.size())
            throw std::invalid_argument("RLP ends early");
        QList<QByteArray> items;
        while (pos < end) {
            if (readHeader(raw, pos, length))
                throw std::invalid_argument("nested list in a transaction");
            if (pos + length > end)
                throw std::invalid_argument("RLP item overruns its list");
            items.append(raw.mid(pos, length));
            pos += length;
        }
        return items;
    }
};
