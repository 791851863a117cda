// Amounts and quantities as nodes and players write them: decimal and hexadecimal 256-bit
// numbers, signed numbers, and JSON-RPC quantities.

#include "FuzzTarget.h"

#include "eth/Amount.h"

#include <cmath>
#include <stdexcept>

namespace {

// Each way of writing a number must read back to the same value, whichever reader produced it.
void checkUnsigned(const eth::Uint256& value)
{
    FUZZ_CHECK(eth::parseUint256(eth::toDecimal(value)) == value);
    FUZZ_CHECK(eth::fromQuantity(eth::toQuantity(value)) == value);
    FUZZ_CHECK(eth::fromBigEndian(eth::toMinimalBytes(value)) == value);
    FUZZ_CHECK(eth::toWord(value).size() == 32);
    // Even 2^256 - 1 wei is about 1.16e59 BNB, far inside a double's range, so infinity or NaN
    // means a broken conversion.
    const double bnb = eth::weiToBnb(value);
    FUZZ_CHECK(std::isfinite(bnb) && bnb >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    // The first byte picks the reader and the rest is its text; empty input gives reader 0 with
    // empty text.
    const quint8 reader = in.byte() % 4;
    const QString text = in.restAsText();
    // Only invalid_argument counts as a proper refusal; any other exception escapes and ends the
    // run as a finding.
    try {
        switch (reader) {
        case 0:
            checkUnsigned(eth::parseUint256(text));
            break;
        case 1: {
            const eth::Int256 value = eth::parseInt256(text);
            FUZZ_CHECK(eth::parseInt256(eth::toDecimal(value)) == value);
            break;
        }
        case 2:
            checkUnsigned(eth::fromQuantity(text));
            break;
        default: {
            const quint64 value = eth::fromQuantity64(text);
            FUZZ_CHECK(eth::fromQuantity64(eth::toQuantity(eth::Uint256(value))) == value);
            break;
        }
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
