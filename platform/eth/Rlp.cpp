/*
 * Encodes byte strings, numbers and lists as RLP: a length prefix and then the content, except
 * that a single byte below 0x80 stands for itself. Lists take items that are already encoded, so
 * nested data is built from the inside out.
 */
#include "eth/Rlp.h"

namespace eth::rlp {

namespace {

QByteArray lengthPrefix(qsizetype length, unsigned char shortBase)
{
    if (length <= 55)
        return QByteArray(1, static_cast<char>(shortBase + length));
    // Past 55 bytes the prefix counts the length bytes that follow: 1024 bytes of string give 0x80
    // + 55 + 2 = 0xb9, then 04 00.
    const QByteArray lengthBytes = toMinimalBytes(Uint256(static_cast<quint64>(length)));
    return QByteArray(1, static_cast<char>(shortBase + 55 + lengthBytes.size())) + lengthBytes;
}

} // namespace

QByteArray encodeBytes(QByteArrayView bytes)
{
    if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80)
        return bytes.toByteArray();
    return lengthPrefix(bytes.size(), 0x80) + bytes.toByteArray();
}

QByteArray encodeUint(const Uint256& value)
{
    return encodeBytes(toMinimalBytes(value));
}

QByteArray encodeList(const QList<QByteArray>& encodedItems)
{
    qsizetype length = 0;
    for (const QByteArray& item : encodedItems)
        length += item.size();
    QByteArray out = lengthPrefix(length, 0xc0);
    out.reserve(out.size() + length);
    for (const QByteArray& item : encodedItems)
        out += item;
    return out;
}

} // namespace eth::rlp
