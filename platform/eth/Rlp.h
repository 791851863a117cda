#pragma once

#include "eth/Amount.h"

#include <QByteArray>
#include <QList>

// Recursive-length prefix encoding, only as far as transactions need it.
namespace eth::rlp {

QByteArray encodeBytes(QByteArrayView bytes);
// A number as its big-endian bytes without leading zeros (zero is the empty string).
QByteArray encodeUint(const Uint256& value);
// A list of already encoded items.
QByteArray encodeList(const QList<QByteArray>& encodedItems);

} // namespace eth::rlp
