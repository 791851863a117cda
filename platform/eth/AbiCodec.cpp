/*
 * Converts between lists of typed values and ABI bytes made of 32-byte words. encode and decode
 * treat the whole list as one tuple and walk types and values together, recursing through
 * encodeSequence one way and Decoder::sequence the other. A sequence starts with its heads: a
 * static member sits there in full, while a dynamic one leaves an offset, counted from the
 * sequence's start, to its tail. One Decoder serves a whole decoding, so its budget covers every
 * nested level.
 */
#include "eth/AbiCodec.h"

#include "eth/AbiError.h"

#include <cstring>

namespace eth::abi {

namespace {

using Kind = AbiType::Kind;

[[noreturn]] void fail(const std::string& message)
{
    throw AbiError(message);
}

std::string typeName(const AbiType& type)
{
    return type.canonical().toStdString();
}

// ---- encoding ----------------------------------------------------------------------

void writeWord(char* dst, const Uint256& value)
{
    std::memset(dst, 0, 32);
    if (value.is_zero())
        return;
    unsigned char bytes[32];
    // The export is big-endian without leading zero bytes, so it is set against the right end of
    // the cleared word: 0x1234 gives two bytes, copied to dst + 30.
    unsigned char* end = boost::multiprecision::export_bits(value, bytes, 8);
    const auto length = end - bytes;
    std::memcpy(dst + 32 - length, bytes, length);
}

void writeLength(char* dst, qsizetype length)
{
    writeWord(dst, Uint256(static_cast<quint64>(length)));
}

void appendPadded(QByteArray& out, QByteArrayView bytes)
{
    out.append(bytes);
    // The outer remainder keeps full words from gaining another one: 5 bytes get 27 zeros, 32
    // bytes or none get 0.
    const qsizetype padding = (32 - bytes.size() % 32) % 32;
    out.append(padding, '\0');
}

const QList<AbiValue>& itemsOf(const AbiType& type, const AbiValue& value)
{
    if (value.kind() != AbiValue::Kind::Array && value.kind() != AbiValue::Kind::Tuple)
        fail("a list is needed for " + typeName(type));
    const QList<AbiValue>& items = value.toList();
    // A dynamic array takes as many items as it is given. For the other two the count must match
    // the type, because the head space was reserved from the type and memberType indexes the
    // components.
    const qsizetype expected = type.kind() == Kind::Tuple ? type.components().size()
                             : type.kind() == Kind::FixedArray ? type.size() : items.size();
    if (items.size() != expected)
        fail(std::to_string(items.size()) + " values given for " + typeName(type));
    return items;
}

const AbiType& memberType(const AbiType& type, qsizetype i)
{
    return type.kind() == Kind::Tuple ? type.components()[i] : type.element();
}

void encodeSequence(const AbiType& type, const QList<AbiValue>& items, QByteArray& out);

// Writes a static value into its head slot.
void encodeStatic(const AbiType& type, const AbiValue& value, char* dst)
{
    switch (type.kind()) {
    case Kind::Uint: {
        const Uint256 v = value.toUint();
        // For uint8, 255 passes and 256 >> 8 leaves 1, which is refused. At 256 bits there is
        // nothing above the width to test.
        if (type.size() < 256 && (v >> type.size()) != 0)
            fail("value too large for " + typeName(type));
        writeWord(dst, v);
        return;
    }
    case Kind::Int: {
        const Int256 v = value.toInt();
        // For int8 the limit is 128, so -128 to 127 pass. A value of -1 is then written as 0 - 1,
        // a word of 32 0xff bytes.
        const Int256 limit = Int256(1) << (type.size() - 1);
        if (v >= limit || v < -limit)
            fail("value out of range for " + typeName(type));
        // Two's complement modulo 2^256.
        writeWord(dst, v >= 0 ? Uint256(v) : Uint256(0) - Uint256(-v));
        return;
    }
    case Kind::Address: {
        const QByteArray bytes = value.addressBytes();
        std::memset(dst, 0, 12);
        std::memcpy(dst + 12, bytes.constData(), 20);
        return;
    }
    case Kind::Bool:
        writeWord(dst, value.toBool() ? 1 : 0);
        return;
    case Kind::FixedBytes: {
        const QByteArray bytes = value.toBytes();
        if (bytes.size() != type.size())
            fail(std::to_string(bytes.size()) + " bytes given for " + typeName(type));
        // Fixed bytes are left-aligned, unlike numbers and addresses: a bytes4 fills the first
        // four bytes and 28 zeros follow.
        std::memset(dst, 0, 32);
        std::memcpy(dst, bytes.constData(), bytes.size());
        return;
    }
    case Kind::FixedArray:
    case Kind::Tuple: {
        // Static members lie inline without offsets or a count: in (uint256, uint256[2]) the array
        // starts at dst + 32 and the whole takes 96 bytes.
        const QList<AbiValue>& items = itemsOf(type, value);
        qsizetype offset = 0;
        for (qsizetype i = 0; i < items.size(); ++i) {
            encodeStatic(memberType(type, i), items[i], dst + offset);
            offset += memberType(type, i).headSize();
        }
        return;
    }
    default:
        fail("not a static type: " + typeName(type));
    }
}

// Appends a dynamic value's tail.
void encodeDynamic(const AbiType& type, const AbiValue& value, QByteArray& out)
{
    switch (type.kind()) {
    case Kind::Bytes:
    case Kind::String: {
        QByteArray bytes;
        // The length word counts UTF-8 bytes, not characters, so the text is converted before it
        // is measured.
        if (type.kind() == Kind::String)
            bytes = value.toString().toUtf8();
        else
            bytes = value.toBytes();
        // The position is kept as an index, since growing the buffer may move it and leave a
        // pointer dangling.
        const qsizetype at = out.size();
        out.resize(at + 32);
        writeLength(out.data() + at, bytes.size());
        appendPadded(out, bytes);
        return;
    }
    case Kind::Array: {
        const QList<AbiValue>& items = itemsOf(type, value);
        const qsizetype at = out.size();
        out.resize(at + 32);
        writeLength(out.data() + at, items.size());
        // The count is already in the buffer, so the sequence's base, and with it the items'
        // offsets, start just after that word.
        encodeSequence(type, items, out);
        return;
    }
    case Kind::FixedArray:
    case Kind::Tuple:
        encodeSequence(type, itemsOf(type, value), out);
        return;
    default:
        fail("not a dynamic type: " + typeName(type));
    }
}

// Heads then tails of a tuple's members or an array's items; offsets count from the
// start of this sequence.
void encodeSequence(const AbiType& type, const QList<AbiValue>& items, QByteArray& out)
{
    // Encoding (uint256 5, string "hi") reserves 64 bytes of heads: 5 at 0 and the offset 64 at
    // 32. The tail adds the length 2 at 64 and the padded text at 96, 128 bytes in all.
    const qsizetype base = out.size();
    qsizetype headSize = 0;
    for (qsizetype i = 0; i < items.size(); ++i)
        headSize += memberType(type, i).headSize();
    out.resize(base + headSize);
    qsizetype head = base;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const AbiType& member = memberType(type, i);
        if (member.isDynamic()) {
            // The offset is where the tail is about to begin, so it must be written before
            // encodeDynamic appends anything.
            writeLength(out.data() + head, out.size() - base);
            encodeDynamic(member, items[i], out);
        } else {
            encodeStatic(member, items[i], out.data() + head);
        }
        head += member.headSize();
    }
}

// ---- decoding ----------------------------------------------------------------------

class Decoder
{
public:
    // The budget grows with the input: 64 bytes allow 16 * 64 + 4096 = 5120. It is needed because
    // several offsets may point at the same tail, so nested arrays could multiply a few bytes into
    // a vast tree.
    explicit Decoder(QByteArrayView data)
        : m_data(data), m_budget(16 * qint64(data.size()) + 4096)
    {
    }

    QList<AbiValue> sequence(const AbiType& type, qsizetype count, qsizetype start)
    {
        QList<AbiValue> items;
        items.reserve(count);
        qsizetype head = start;
        for (qsizetype i = 0; i < count; ++i) {
            const AbiType& member = memberType(type, i);
            charge(member.headSize());
            if (member.isDynamic()) {
                const qsizetype offset = readSize(head);
                // The remaining size is compared instead of start + offset, and offsets count from
                // the sequence's start, not from the head that holds them.
                if (offset > m_data.size() - start)
                    fail("offset out of range for " + typeName(member));
                items << dynamicAt(member, start + offset);
            } else {
                items << staticAt(member, head);
            }
            head += member.headSize();
        }
        return items;
    }

    AbiValue staticAt(const AbiType& type, qsizetype pos)
    {
        if (type.kind() == Kind::FixedArray || type.kind() == Kind::Tuple) {
            const qsizetype count = type.kind() == Kind::Tuple ? type.components().size() : type.size();
            QList<AbiValue> items = sequence(type, count, pos);
            return type.kind() == Kind::Tuple ? AbiValue::fromTuple(std::move(items))
                                              : AbiValue::fromArray(std::move(items));
        }
        return decodeWord(type, word(pos));
    }

    AbiValue dynamicAt(const AbiType& type, qsizetype pos)
    {
        switch (type.kind()) {
        case Kind::Bytes:
        case Kind::String: {
            const qsizetype length = readSize(pos);
            // readSize has already found a whole word at pos, so the remaining size cannot be
            // negative here.
            if (length > m_data.size() - pos - 32)
                fail("length past the end of the data for " + typeName(type));
            const QByteArrayView bytes = m_data.sliced(pos + 32, length);
            charge(length);
            return type.kind() == Kind::String ? AbiValue::fromString(QString::fromUtf8(bytes))
                                               : AbiValue::fromBytes(bytes);
        }
        case Kind::Array: {
            const qsizetype count = readSize(pos);
            const qsizetype available = m_data.size() - pos - 32;
            // The minimum of 32 avoids a division by zero for elements with an empty head. With
            // 192 bytes left and 64-byte heads, a count of 3 passes and 4 fails before any list is
            // reserved.
            const qsizetype perItem = std::max<qsizetype>(32, type.element().headSize());
            if (count > available / perItem)
                fail("array length past the end of the data for " + typeName(type));
            return AbiValue::fromArray(sequence(type, count, pos + 32));
        }
        case Kind::FixedArray:
            return AbiValue::fromArray(sequence(type, type.size(), pos));
        case Kind::Tuple:
            return AbiValue::fromTuple(sequence(type, type.components().size(), pos));
        default:
            fail("not a dynamic type: " + typeName(type));
        }
    }

private:
    QByteArrayView word(qsizetype pos) const
    {
        // With fewer than 32 bytes of data the right side is negative, so every position is
        // refused.
        if (pos < 0 || pos > m_data.size() - 32)
            fail("data too short");
        return m_data.sliced(pos, 32);
    }

    // An offset or a length: a word that must fit comfortably in memory sizes.
    qsizetype readSize(qsizetype pos) const
    {
        const QByteArrayView w = word(pos);
        // The upper 24 bytes must be zero, so the last eight hold the whole number. Bounding it by
        // the data size then makes the cast to a signed size lossless.
        for (int i = 0; i < 24; ++i)
            if (w[i] != 0)
                fail("offset or length out of range");
        quint64 v = 0;
        for (int i = 24; i < 32; ++i)
            v = (v << 8) | static_cast<unsigned char>(w[i]);
        if (v > quint64(m_data.size()))
            fail("offset or length out of range");
        return qsizetype(v);
    }

    void charge(qint64 bytes)
    {
        // Each charge costs at least one word, so empty strings and members with empty heads use
        // up the budget too.
        m_budget -= std::max<qint64>(bytes, 32);
        if (m_budget < 0)
            fail("ABI data expands too much when decoded");
    }

    QByteArrayView m_data;
    qint64 m_budget;
};

} // namespace

QByteArray encode(const QList<AbiType>& types, const QList<AbiValue>& values)
{
    if (types.size() != values.size())
        fail(std::to_string(values.size()) + " values given for " + std::to_string(types.size()) + " parameters");
    QByteArray out;
    out.reserve(64 * types.size());
    // The outermost sequence has no offset or count of its own; an empty list gives empty bytes.
    encodeSequence(AbiType::tuple(types), values, out);
    return out;
}

QList<AbiValue> decode(const QList<AbiType>& types, QByteArrayView data)
{
    Decoder decoder(data);
    return decoder.sequence(AbiType::tuple(types), types.size(), 0);
}

AbiValue decodeWord(const AbiType& type, QByteArrayView word)
{
    if (word.size() != 32)
        fail("a word is 32 bytes");
    // The range excludes its end, and an empty range counts as zero, so uint256 and bytes32 have
    // nothing to check.
    auto allZero = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (word[i] != 0)
                return false;
        return true;
    };
    switch (type.kind()) {
    case Kind::Uint: {
        if (!allZero(0, 32 - type.size() / 8))
            fail("value too large for " + typeName(type));
        return AbiValue::fromUint(fromBigEndian(word));
    }
    case Kind::Int: {
        const Uint256 raw = fromBigEndian(word);
        const bool negative = static_cast<unsigned char>(word[0]) & 0x80;
        // Every byte above the value's width must repeat its sign.
        const int signBytes = 32 - type.size() / 8;
        for (int i = 0; i < signBytes; ++i)
            if (static_cast<unsigned char>(word[i]) != (negative ? 0xff : 0x00))
                fail("value out of range for " + typeName(type));
        // The value's own top bit must agree with the sign bytes. For int16, 30 zero bytes
        // followed by 0x8000 would mean 32768, one above the maximum, and are refused.
        if (signBytes < 32 && ((static_cast<unsigned char>(word[signBytes]) & 0x80) != 0) != negative)
            fail("value out of range for " + typeName(type));
        // Subtracting from zero modulo 2^256 gives the magnitude: a word of all 0xff bytes becomes
        // 1, then -1.
        return AbiValue::fromInt(negative ? Int256(-Int256(Uint256(0) - raw)) : Int256(raw));
    }
    case Kind::Address:
        if (!allZero(0, 12))
            fail("dirty address word");
        return AbiValue::fromAddressBytes(word.sliced(12));
    case Kind::Bool: {
        // The cast matters where char is signed: 0xff would compare as -1 and pass.
        if (!allZero(0, 31) || static_cast<unsigned char>(word[31]) > 1)
            fail("a bool is 0 or 1");
        return AbiValue::fromBool(word[31] == 1);
    }
    case Kind::FixedBytes:
        if (!allZero(type.size(), 32))
            fail("dirty padding in " + typeName(type));
        return AbiValue::fromFixedBytes(word.first(type.size()));
    default:
        fail("not a one-word type: " + typeName(type));
    }
}

} // namespace eth::abi
