// The lenient hexadecimal reading the payment flow uses on hashes it is handed.

#include "FuzzTarget.h"

#include "eth/Hex.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    try {
        const QByteArray bytes = eth::hexToBytes(text);
        QString digits = text;
        digits.remove(QStringLiteral("0x"));
        FUZZ_CHECK(bytes.size() == (digits.size() + 1) / 2);
        FUZZ_CHECK(eth::hexToBytes(eth::toHex(bytes)) == bytes);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
