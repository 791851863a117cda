#pragma once

#include "AppExport.h"
#include "eth/Amount.h"
#include "eth/Hex.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace eth {
class ContractHandle;
struct EventLog;
} // namespace eth

namespace yemaro::payment {

// Hex text to bytes as the payment flow reads it: every "0x" removed, a "0" put in front of
// an odd length, each pair one byte; a pair that is not hexadecimal throws.
using eth::hexToBytes;

// The form test of a payment hash: "0x" and 64 hexadecimal digits of either case, on the
// text without its surrounding white space.
APP_EXPORT bool isPaymentHash(const QString &text);

// The commitment sent with a payment: Keccak-256 of the UTF-8 text address + nest + price
// + nonce (decimal, no separators) followed by 32 secret random bytes, as "0x" + 64
// lower-case hex digits.
APP_EXPORT QString commitmentHash(const QString &address, int nido, const eth::Uint256 &priceWei,
                                  const eth::Uint256 &nonce, const QByteArray &random32);

// 32 bytes from the system's cryptographically secure random source.
APP_EXPORT QByteArray secureRandom32();

// The payment hash a HashGenerado log carries, when the log decodes to at least three values
// naming this payer (compared in lower case) and this nest; nothing otherwise.
APP_EXPORT std::optional<QString> paymentHashFromLog(const eth::ContractHandle &game, const eth::EventLog &log,
                                                     const QString &payer, int nido);

} // namespace yemaro::payment
