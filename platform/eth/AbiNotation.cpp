/*
 * Converts ABI values to and from plain text. Parsing is driven by the type: parseValue picks a
 * reader by kind and calls itself for the items that splitItems cuts out of arrays and tuples.
 * Formatting needs no type, because formatValue follows the kind stored in the value and recurses
 * the same way. Text that does not fit ends in fail(), which names the canonical type.
 */
#include "eth/AbiNotation.h"

#include "eth/AbiError.h"
#include "eth/Hex.h"

#include <stdexcept>

namespace eth::abi {

namespace {

using Kind = AbiType::Kind;

// Quotes at most 80 characters of the text, so a huge input does not end up whole in the error
// message.
[[noreturn]] void fail(const AbiType& type, QStringView text)
{
    throw AbiError("not a " + type.canonical().toStdString() + ": " + text.left(80).toString().toStdString());
}

// Cuts at the commas outside nested brackets: "[(1,2),3]" gives "(1,2)" and "3". The views point
// into the caller's text, which must outlive them.
QList<QStringView> splitItems(const AbiType& type, QStringView text, QChar open, QChar close)
{
    text = text.trimmed();
    if (text.size() < 2 || text.front() != open || text.back() != close)
        fail(type, text);
    const QStringView inside = text.mid(1, text.size() - 2);
    QList<QStringView> items;
    // Without this, "[]" would give one empty item instead of none.
    if (inside.trimmed().isEmpty())
        return items;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < inside.size(); ++i) {
        const QChar c = inside[i];
        if (c == u'[' || c == u'(')
            ++depth;
        else if (c == u']' || c == u')')
            --depth;
        else if (c == u',' && depth == 0) {
            items << inside.mid(start, i - start);
            start = i + 1;
        }
    }
    // The last item has no comma after it. In "[1,]" it is empty, which a number type then
    // refuses.
    items << inside.mid(start);
    return items;
}

} // namespace

AbiValue parseValue(const AbiType& type, QStringView text)
{
    // The number parsers throw std::invalid_argument; the catch below turns it into the AbiError
    // that callers are promised.
    try {
        switch (type.kind()) {
        case Kind::Uint:
            return AbiValue::fromUint(parseUint256(text));
        case Kind::Int:
            return AbiValue::fromInt(parseInt256(text));
        case Kind::Address:
            return AbiValue::fromAddress(text.trimmed());
        case Kind::Bool:
            if (text.trimmed() == u"true")
                return AbiValue::fromBool(true);
            if (text.trimmed() == u"false")
                return AbiValue::fromBool(false);
            // fail() never returns, so control does not run on into the next case.
            fail(type, text);
        case Kind::FixedBytes:
            return AbiValue::fromFixedBytes(fromHex(text.trimmed(), type.size()));
        case Kind::Bytes:
            return AbiValue::fromBytes(fromHex(text.trimmed()));
        case Kind::String:
            // Strings are taken untrimmed, since their spaces are part of the value.
            return AbiValue::fromString(text.toString());
        case Kind::Array:
        case Kind::FixedArray: {
            QList<AbiValue> items;
            for (QStringView item : splitItems(type, text, u'[', u']'))
                items << parseValue(type.element(), item);
            // Only a fixed-size array has a length to meet: "[1,2,3]" is refused for uint256[2]
            // but accepted for uint256[].
            if (type.kind() == Kind::FixedArray && items.size() != type.size())
                fail(type, text);
            return AbiValue::fromArray(std::move(items));
        }
        case Kind::Tuple: {
            const QList<QStringView> parts = splitItems(type, text, u'(', u')');
            if (parts.size() != type.components().size())
                fail(type, text);
            QList<AbiValue> items;
            for (qsizetype i = 0; i < parts.size(); ++i)
                items << parseValue(type.components()[i], parts[i]);
            // The parts were matched to the components by position, so their order in the text is
            // the order in the type.
            return AbiValue::fromTuple(std::move(items));
        }
        }
    } catch (const std::invalid_argument&) {
        fail(type, text);
    }
    fail(type, text);
}

QString formatValue(const AbiValue& value)
{
    switch (value.kind()) {
    case AbiValue::Kind::Uint:
        return toDecimal(value.toUint());
    case AbiValue::Kind::Int:
        return toDecimal(value.toInt());
    case AbiValue::Kind::Address:
        return value.toAddress();
    case AbiValue::Kind::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case AbiValue::Kind::FixedBytes:
    case AbiValue::Kind::Bytes:
        return toHex(value.toBytes());
    case AbiValue::Kind::String:
        return value.toString();
    case AbiValue::Kind::Array:
    case AbiValue::Kind::Tuple: {
        QStringList parts;
        for (const AbiValue& item : value.toList())
            parts << formatValue(item);
        // Arrays and tuples differ only in their brackets; an empty array gives "[]".
        const bool array = value.kind() == AbiValue::Kind::Array;
        return (array ? u'[' : u'(') + parts.join(u',') + (array ? u']' : u')');
    }
    }
    return {};
}

} // namespace eth::abi
