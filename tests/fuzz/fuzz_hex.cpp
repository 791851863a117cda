// Strict hexadecimal reading of node and user data: fromHex with and without an expected
// size, and isHexOfSize, which callers use as the cheap form test before fromHex.

#include "FuzzTarget.h"

#include "eth/Hex.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const qsizetype expected = qsizetype(in.byte() % 40) - 1; // -1: any size
    const QString text = in.restAsText();

    QStringView digits = text;
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X"))
        digits = digits.mid(2);
    try {
        const QByteArray bytes = eth::fromHex(text, expected);
        FUZZ_CHECK(expected < 0 || bytes.size() == expected);
        FUZZ_CHECK(bytes.size() * 2 == digits.size());
        FUZZ_CHECK(eth::toHex(bytes, false) == digits.toString().toLower());
    } catch (const std::invalid_argument&) {
    }

    // Whatever passes the form test must decode to exactly that many bytes.
    const qsizetype wanted = std::max<qsizetype>(0, (text.size() - 2) / 2);
    if (eth::isHexOfSize(text, wanted))
        FUZZ_CHECK(eth::fromHex(text, wanted).size() == wanted);
    return 0;
}
