#pragma once

#include "eth/EthExport.h"

#include "eth/Amount.h"

#include <QByteArray>
#include <QList>

// Recursive-length prefix encoding, only as far as transactions need it.
namespace eth::rlp {

ETH_EXPORT QByteArray encodeBytes(QByteArrayView bytes);
// A number as its big-endian bytes without leading zeros (zero is the empty string).
ETH_EXPORT QByteArray encodeUint(const Uint256& value);
// A list of already encoded items.
ETH_EXPORT QByteArray encodeList(const QList<QByteArray>& encodedItems);

} // namespace eth::rlp
