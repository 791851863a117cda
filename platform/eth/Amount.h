#pragma once

#include "eth/EthExport.h"

#include <QString>
#include <boost/multiprecision/cpp_int.hpp>

namespace eth {

// Wei amounts, gas and ABI uint256 values. Arithmetic wraps modulo 2^256, so every
// parser below checks the range before it builds one.
using Uint256 = boost::multiprecision::uint256_t;
// Signed ABI values; its magnitude is 256 bits wide, int256's range is checked by the codec.
using Int256 = boost::multiprecision::int256_t;

inline constexpr int kWeiDecimals = 18;

// Wei → BNB as the whole part plus the remainder / 10^18, so amounts far above 2^53 wei
// keep their whole BNB exact and only the fraction is rounded.
ETH_EXPORT double weiToBnb(const Uint256& wei);

// Decimal text, or "0x"-prefixed hexadecimal text, to a number; throws std::invalid_argument
// on anything else or on values of 2^256 and above.
ETH_EXPORT Uint256 parseUint256(QStringView text);
ETH_EXPORT Int256 parseInt256(QStringView text); // decimal with an optional leading '-'

ETH_EXPORT QString toDecimal(const Uint256& value);
ETH_EXPORT QString toDecimal(const Int256& value);

// JSON-RPC quantity: "0x" and the hexadecimal digits without leading zeros ("0x0" for zero).
ETH_EXPORT QString toQuantity(const Uint256& value);
// Reads a JSON-RPC quantity; throws std::invalid_argument when the text is not one.
ETH_EXPORT Uint256 fromQuantity(QStringView text);
ETH_EXPORT quint64 fromQuantity64(QStringView text);

// Big-endian bytes without leading zero bytes (empty for zero), as RLP wants them.
ETH_EXPORT QByteArray toMinimalBytes(const Uint256& value);
// 32 big-endian bytes.
ETH_EXPORT QByteArray toWord(const Uint256& value);
// Up to 32 big-endian bytes to a number.
ETH_EXPORT Uint256 fromBigEndian(QByteArrayView bytes);

} // namespace eth
