/*
 * Converts 256-bit numbers to and from decimal text, hexadecimal quantities and big-endian bytes.
 * The text parsers funnel into parseUnsigned(), which checks the range in an unbounded integer
 * before narrowing. toMinimalBytes() is the base of the other direction: toQuantity() drops a
 * leading zero digit from its output and toWord() pads it to 32 bytes.
 */
#include "eth/Amount.h"
#include "eth/Hex.h"

#include <iterator>
#include <limits>
#include <stdexcept>

namespace eth {

namespace {

const Uint256& weiPerBnb()
{
    static const Uint256 value = boost::multiprecision::pow(Uint256(10), kWeiDecimals);
    return value;
}

// Parses into an unbounded integer first: uint256_t itself would wrap silently.
Uint256 parseUnsigned(QStringView text, bool allowHex)
{
    using boost::multiprecision::cpp_int;
    if (text.isEmpty())
        throw std::invalid_argument("empty number");
    cpp_int value = 0;
    const bool hex = allowHex && (text.startsWith(u"0x") || text.startsWith(u"0X"));
    const QStringView digits = hex ? text.mid(2) : text;
    // A bare "0x" gets this far, since it is not empty as a whole.
    if (digits.isEmpty())
        throw std::invalid_argument("number without digits: " + text.toString().toStdString());
    static const cpp_int limit = (cpp_int(1) << 256);
    for (QChar c : digits) {
        int d;
        if (hex) {
            d = hexDigitValue(c.unicode());
        } else {
            // Only ASCII digits count, not the digits of other scripts.
            d = (c >= u'0' && c <= u'9') ? c.unicode() - '0' : -1;
        }
        if (d < 0)
            throw std::invalid_argument("not a number: " + text.toString().toStdString());
        // Shifts the digits so far up by one place: "0x1f" goes 1, then 1 * 16 + 15 = 31.
        value = value * (hex ? 16 : 10) + d;
        // Testing after each digit stops overlong text early and keeps the accumulator small.
        if (value >= limit)
            throw std::invalid_argument("number does not fit in 256 bits: " + text.toString().toStdString());
    }
    return Uint256(value);
}

} // namespace

double weiToBnb(const Uint256& wei)
{
    const Uint256 whole = wei / weiPerBnb();
    const Uint256 remainder = wei % weiPerBnb();
    // 1500000000000000000 wei splits into 1 and 5 * 10^17, giving 1 + 0.5 = 1.5.
    return whole.convert_to<double>() + remainder.convert_to<double>() / 1e18;
}

Uint256 parseUint256(QStringView text)
{
    return parseUnsigned(text.trimmed(), true);
}

Int256 parseInt256(QStringView text)
{
    text = text.trimmed();
    const bool negative = text.startsWith(u'-');
    // With the sign cut off, "-" alone fails as empty and "--5" fails on its second sign.
    // Hexadecimal is not accepted here.
    const Uint256 magnitude = parseUnsigned(negative ? text.mid(1) : text, false);
    Int256 value(magnitude);
    return negative ? Int256(-value) : value;
}

QString toDecimal(const Uint256& value)
{
    return QString::fromStdString(value.str());
}

QString toDecimal(const Int256& value)
{
    return QString::fromStdString(value.str());
}

QString toQuantity(const Uint256& value)
{
    // Zero has no minimal bytes and would come out as a bare "0x".
    if (value.is_zero())
        return QStringLiteral("0x0");
    QByteArray digits = toMinimalBytes(value).toHex();
    // The top byte is never zero, so at most one digit goes: 1000 is 03e8 in bytes and becomes
    // "0x3e8".
    if (digits.startsWith('0'))
        digits.remove(0, 1);
    return QStringLiteral("0x") + QString::fromLatin1(digits);
}

Uint256 fromQuantity(QStringView text)
{
    // The prefix is required, so "10" is refused and not read as ten.
    if (!(text.startsWith(u"0x") || text.startsWith(u"0X")))
        throw std::invalid_argument("not a hexadecimal quantity: " + text.toString().toStdString());
    return parseUnsigned(text, true);
}

quint64 fromQuantity64(QStringView text)
{
    const Uint256 value = fromQuantity(text);
    if (value > std::numeric_limits<quint64>::max())
        throw std::invalid_argument("quantity too large: " + text.toString().toStdString());
    return value.convert_to<quint64>();
}

QByteArray toMinimalBytes(const Uint256& value)
{
    // export_bits would write one zero byte for zero, where the result has to be empty.
    if (value.is_zero())
        return {};
    QByteArray out;
    out.reserve(32);
    // Writes 8 bits at a time, most significant first: 256 gives 01 00.
    boost::multiprecision::export_bits(value, std::back_inserter(out), 8);
    return out;
}

QByteArray toWord(const Uint256& value)
{
    QByteArray minimal = toMinimalBytes(value);
    if (minimal.size() == 32)
        return minimal;
    // The zeros go in front to keep the value: 1 becomes 31 zero bytes and 01.
    return QByteArray(32 - minimal.size(), '\0') + minimal;
}

Uint256 fromBigEndian(QByteArrayView bytes)
{
    if (bytes.size() > 32)
        throw std::invalid_argument("more than 32 bytes for a 256-bit number");
    Uint256 v = 0;
    if (!bytes.isEmpty()) {
        // Read as unsigned, so a byte of 0xff counts as 255 whatever the sign of char. No bytes at
        // all give zero.
        const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
        boost::multiprecision::import_bits(v, begin, begin + bytes.size(), 8);
    }
    return v;
}

} // namespace eth
