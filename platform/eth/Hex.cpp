/*
 * Converts between bytes and hexadecimal text. Both readers only prepare the digits, hexToBytes()
 * by repairing the text and fromHex() by refusing what does not fit, and then share decodePairs(),
 * which rejects characters that are not hexadecimal. isHexOfSize() answers without throwing.
 */
#include "eth/Hex.h"

#include <stdexcept>

namespace eth {

namespace {

QByteArray decodePairs(QStringView digits, QStringView original)
{
    // The digit count must be even, which both callers ensure; an odd last digit would be dropped
    // silently.
    QByteArray out(digits.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = hexDigitValue(digits[2 * i].unicode());
        const int lo = hexDigitValue(digits[2 * i + 1].unicode());
        // The message quotes the caller's text rather than the prepared digits, cut to 80
        // characters. For a good pair such as "1f", 1 << 4 | 15 gives 31.
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("not hexadecimal: " + original.left(80).toString().toStdString());
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

} // namespace

int hexDigitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString toHex(QByteArrayView bytes, bool withPrefix)
{
    static constexpr char digits[] = "0123456789abcdef";
    QString out(bytes.size() * 2 + (withPrefix ? 2 : 0), Qt::Uninitialized);
    QChar* p = out.data();
    if (withPrefix) {
        *p++ = u'0';
        *p++ = u'x';
    }
    for (char b : bytes) {
        // char may be signed, and a byte of 0x80 or more would then give a negative table index.
        const auto u = static_cast<unsigned char>(b);
        *p++ = QLatin1Char(digits[u >> 4]);
        *p++ = QLatin1Char(digits[u & 0x0f]);
    }
    return out;
}

QByteArray hexToBytes(QStringView text)
{
    QString digits = text.toString();
    // Removal comes before the parity test: "0x123" becomes "123", then "0123", and gives the
    // bytes 01 23. fromHex() throws on the same text.
    digits.remove(QStringLiteral("0x"));
    if (digits.size() % 2 != 0)
        digits.prepend(u'0');
    return decodePairs(digits, text);
}

QByteArray fromHex(QStringView text, qsizetype expectedSize)
{
    QStringView digits = text;
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X"))
        digits = digits.mid(2);
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("odd number of hexadecimal digits: " + text.left(80).toString().toStdString());
    if (expectedSize >= 0 && digits.size() != expectedSize * 2)
        throw std::invalid_argument("expected " + std::to_string(expectedSize) + " bytes of hexadecimal: "
                                    + text.left(80).toString().toStdString());
    return decodePairs(digits, text);
}

bool isHexOfSize(QStringView text, qsizetype size)
{
    // For a 20-byte address the length must be 42.
    if (text.size() != 2 + 2 * size || !(text.startsWith(u"0x") || text.startsWith(u"0X")))
        return false;
    for (QChar c : text.mid(2))
        if (hexDigitValue(c.unicode()) < 0)
            return false;
    return true;
}

} // namespace eth
