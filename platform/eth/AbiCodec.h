#pragma once

#include "eth/EthExport.h"

#include "eth/AbiType.h"
#include "eth/AbiValue.h"

#include <QByteArray>
#include <QList>

// Contract ABI encoding of value lists (a tuple's members) and its strict decoding:
// offsets and lengths are checked against the data, padding must be clean, and a
// decoding that would expand small data into a huge value tree is refused.
// Every failure throws AbiError.
namespace eth::abi {

ETH_EXPORT QByteArray encode(const QList<AbiType>& types, const QList<AbiValue>& values);
ETH_EXPORT QList<AbiValue> decode(const QList<AbiType>& types, QByteArrayView data);

// A static type from one 32-byte word (an indexed event argument).
AbiValue decodeWord(const AbiType& type, QByteArrayView word);

} // namespace eth::abi
