#pragma once

#include "eth/EthExport.h"

#include <QByteArray>
#include <QString>

namespace eth {

// "0x" (unless withPrefix is false) and two lower-case hexadecimal digits per byte.
ETH_EXPORT QString toHex(QByteArrayView bytes, bool withPrefix = true);

// The value of one hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char16_t c);

// The lenient reading the payment flow relies on: every "0x" is removed, an odd length
// gets a "0" in front, and each pair is one byte. Throws std::invalid_argument on a pair
// that is not hexadecimal.
ETH_EXPORT QByteArray hexToBytes(QStringView text);

// The strict reading for data from nodes and users: an optional leading "0x", an even
// number of hexadecimal digits and, when expectedSize >= 0, exactly that many bytes.
// Throws std::invalid_argument otherwise.
ETH_EXPORT QByteArray fromHex(QStringView text, qsizetype expectedSize = -1);

// Whether text is "0x" followed by exactly 2 * size hexadecimal digits (either case).
ETH_EXPORT bool isHexOfSize(QStringView text, qsizetype size);

} // namespace eth
