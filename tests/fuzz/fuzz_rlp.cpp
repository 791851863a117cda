// RLP: the program encodes transactions and never reads RLP from outside, so the target
// builds nested items from the input, encodes them with eth::rlp and reads the encoding
// back with a strict decoder of its own, which accepts only canonical RLP (short forms
// where they fit, no leading zeros in lengths, single bytes below 0x80 as themselves).

#include "FuzzTarget.h"

#include "eth/Rlp.h"

#include <optional>

namespace {

struct Item
{
    bool isList = false;
    QByteArray bytes;
    QList<Item> items;
    bool operator==(const Item&) const = default;
};

// One item from the input, with its encoding.
Item generate(fuzz::Input& in, int depth, QByteArray& encoded)
{
    const quint8 b = in.byte();
    Item item;
    if (depth < 6 && (b & 0xc0) == 0xc0) {
        item.isList = true;
        QList<QByteArray> parts;
        for (int i = 0; i < (b & 0x0f) && !in.atEnd(); ++i) {
            QByteArray part;
            item.items << generate(in, depth + 1, part);
            parts << part;
        }
        encoded = eth::rlp::encodeList(parts);
    } else if (b & 0x80) {
        // A number, written without leading zeros.
        const eth::Uint256 value = eth::fromBigEndian(in.bytes(b % 33));
        item.bytes = eth::toMinimalBytes(value);
        encoded = eth::rlp::encodeUint(value);
    } else if (b & 0x40) {
        // A long string of one repeated byte, to reach two- and three-byte lengths.
        const qsizetype length = (qsizetype(in.byte()) << 8 | in.byte()) + (b & 0x3f) * 1024;
        item.bytes = QByteArray(length, char(in.byte()));
        encoded = eth::rlp::encodeBytes(item.bytes);
    } else {
        item.bytes = in.bytes(b);
        encoded = eth::rlp::encodeBytes(item.bytes);
    }
    return item;
}

class Decoder
{
public:
    explicit Decoder(QByteArrayView data) : m_data(data) {}

    std::optional<Item> item()
    {
        if (m_pos >= m_data.size())
            return std::nullopt;
        const quint8 prefix = quint8(m_data[m_pos++]);
        Item out;
        if (prefix < 0x80) {
            out.bytes = QByteArray(1, char(prefix));
            return out;
        }
        const bool list = prefix >= 0xc0;
        const quint8 base = list ? 0xc0 : 0x80;
        qsizetype length = prefix - base;
        if (length > 55) {
            const int lengthBytes = length - 55;
            if (lengthBytes > 7 || m_pos + lengthBytes > m_data.size() || m_data[m_pos] == 0)
                return std::nullopt;
            length = 0;
            for (int i = 0; i < lengthBytes; ++i)
                length = (length << 8) | quint8(m_data[m_pos++]);
            if (length <= 55)
                return std::nullopt;
        }
        if (length > m_data.size() - m_pos)
            return std::nullopt;
        if (!list) {
            out.bytes = m_data.sliced(m_pos, length).toByteArray();
            m_pos += length;
            if (length == 1 && quint8(out.bytes[0]) < 0x80)
                return std::nullopt;
            return out;
        }
        out.isList = true;
        const qsizetype end = m_pos + length;
        while (m_pos < end) {
            Decoder inner(m_data.first(end));
            inner.m_pos = m_pos;
            const std::optional<Item> member = inner.item();
            if (!member)
                return std::nullopt;
            out.items << *member;
            m_pos = inner.m_pos;
        }
        return m_pos == end ? std::optional<Item>(out) : std::nullopt;
    }

    bool atEnd() const { return m_pos == m_data.size(); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    QByteArray encoded;
    const Item item = generate(in, 0, encoded);
    Decoder decoder(encoded);
    const std::optional<Item> decoded = decoder.item();
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(decoder.atEnd());
    FUZZ_CHECK(*decoded == item);
    return 0;
}
