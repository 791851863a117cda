/*
 * Parses Solidity type names into a tree of types and writes them back in canonical form. parse()
 * peels array suffixes from the right and splits tuples at their outer commas, recursing until
 * elementary names remain; fromJson() builds tuple text from the components and hands it to the
 * same parser. The private constructor works out from the children whether a type is dynamic and
 * how many head bytes it takes, so both are fixed once a type exists.
 */
#include "eth/AbiType.h"

#include "eth/AbiError.h"

#include <QJsonArray>

namespace eth {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw AbiError(message.toStdString());
}

// Splits "a,b,(c,d)" at the commas outside brackets.
QList<QStringView> splitTopLevel(QStringView text)
{
    // Depth counts round and square brackets together, so a comma inside a nested tuple does not
    // split. Text without a comma comes back as one part.
    QList<QStringView> parts;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            --depth;
        else if (c == u',' && depth == 0) {
            parts << text.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << text.mid(start);
    return parts;
}

// Reads a decimal number without leading zeros and leaves out untouched on failure.
bool readNumber(QStringView digits, int& out)
{
    // Nine digits reach at most 999999999, which fits an int, so toInt() below cannot overflow.
    if (digits.isEmpty() || digits.size() > 9)
        return false;
    for (QChar c : digits)
        if (!c.isDigit())
            return false;
    // Refusing "uint08" keeps one spelling per width. A lone "0" passes, and the callers reject it
    // by range.
    if (digits.size() > 1 && digits.front() == u'0')
        return false;
    out = digits.toInt();
    return true;
}

} // namespace

const QList<AbiType>& AbiType::components() const
{
    // A static list lets the method return a reference even when the type has no children.
    static const QList<AbiType> none;
    return m_components ? *m_components : none;
}

AbiType::AbiType(Kind kind, int size, QList<AbiType> components)
    : m_kind(kind), m_size(size)
{
    // Must come before the switch, where element() and components() read this list.
    if (!components.isEmpty())
        m_components = std::make_shared<const QList<AbiType>>(std::move(components));
    switch (m_kind) {
    case Kind::Bytes:
    case Kind::String:
    case Kind::Array:
        m_dynamic = true;
        // The head holds only a 32-byte offset; the data itself goes in the tail.
        m_headSize = 32;
        break;
    case Kind::FixedArray:
        // A fixed array of static elements lies in the head in full: uint256[3] takes 3 * 32 = 96
        // bytes. With dynamic elements, as in string[3], it takes one 32-byte offset.
        m_dynamic = element().isDynamic();
        m_headSize = m_dynamic ? 32 : element().headSize() * m_size;
        break;
    case Kind::Tuple: {
        m_dynamic = false;
        qsizetype head = 0;
        // One dynamic member makes the whole tuple dynamic. (uint256,address[2]) is static and
        // takes 32 + 64 = 96 bytes; (uint256,string) takes 32 for its offset.
        for (const AbiType& c : this->components()) {
            m_dynamic = m_dynamic || c.isDynamic();
            head += c.headSize();
        }
        m_headSize = m_dynamic ? 32 : head;
        break;
    }
    default:
        m_dynamic = false;
        m_headSize = 32;
    }
}

AbiType AbiType::tuple(QList<AbiType> components)
{
    return AbiType(Kind::Tuple, int(components.size()), std::move(components));
}

AbiType AbiType::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        fail(QStringLiteral("empty ABI type"));

    // Array suffixes bind last: "(a,b)[2][]" is a dynamic array of pairs of tuples.
    if (text.endsWith(u']')) {
        // The last bracket pair is the outermost array. For "uint8[2][]" open is 8, so the inner
        // type is "uint8[2]" and the empty length makes a dynamic array of it. An open of 0 would
        // leave no element type.
        const qsizetype open = text.lastIndexOf(u'[');
        if (open <= 0)
            fail(QStringLiteral("bad ABI type: ") + text.toString());
        const AbiType inner = parse(text.left(open));
        // The 2 accounts for both brackets: "uint8[12]" has 9 characters and open at 5, so two
        // characters are taken, "12".
        const QStringView length = text.mid(open + 1, text.size() - open - 2);
        if (length.isEmpty())
            return AbiType(Kind::Array, 0, {inner});
        int n = 0;
        if (!readNumber(length, n) || n == 0)
            fail(QStringLiteral("bad array length in ABI type: ") + text.toString());
        return AbiType(Kind::FixedArray, n, {inner});
    }

    QStringView body = text;
    // Dropping five characters removes the word but keeps the bracket, so both tuple spellings
    // share the code below.
    if (body.startsWith(u"tuple("))
        body = body.mid(5);
    if (body.startsWith(u'(')) {
        if (!body.endsWith(u')'))
            fail(QStringLiteral("bad tuple type: ") + text.toString());
        const QStringView inside = body.mid(1, body.size() - 2);
        QList<AbiType> members;
        // "()" is a tuple without members; splitting it would yield one empty part, which parse()
        // refuses.
        if (!inside.trimmed().isEmpty())
            for (QStringView part : splitTopLevel(inside))
                members << parse(part);
        return tuple(std::move(members));
    }

    int n = 0;
    if (body == u"address")
        return AbiType(Kind::Address, 160, {});
    if (body == u"bool")
        return AbiType(Kind::Bool, 8, {});
    if (body == u"string")
        return AbiType(Kind::String, 0, {});
    if (body == u"bytes")
        return AbiType(Kind::Bytes, 0, {});
    if (body == u"uint")
        return AbiType(Kind::Uint, 256, {});
    if (body == u"int")
        return AbiType(Kind::Int, 256, {});
    // The short-circuit keeps n from being tested before it is read. Widths are whole bytes from 8
    // to 256 bits: "uint24" passes, "uint12" fails on 12 % 8 = 4.
    if (body.startsWith(u"uint") && readNumber(body.mid(4), n) && n % 8 == 0 && n >= 8 && n <= 256)
        return AbiType(Kind::Uint, n, {});
    if (body.startsWith(u"int") && readNumber(body.mid(3), n) && n % 8 == 0 && n >= 8 && n <= 256)
        return AbiType(Kind::Int, n, {});
    if (body.startsWith(u"bytes") && readNumber(body.mid(5), n) && n >= 1 && n <= 32)
        return AbiType(Kind::FixedBytes, n, {});
    fail(QStringLiteral("unsupported ABI type: ") + text.toString());
}

AbiType AbiType::fromJson(const QJsonObject& parameter)
{
    const QString type = parameter.value(u"type").toString();
    // For other types the "type" text is complete by itself; a tuple's members are listed in
    // "components" and may be tuples too.
    if (!type.startsWith(u"tuple"))
        return parse(type);
    QList<AbiType> members;
    for (const QJsonValue& component : parameter.value(u"components").toArray())
        members << fromJson(component.toObject());
    // Re-parse the suffixes ("tuple[2][]") on top of the tuple's canonical form.
    return parse(tuple(members).canonical() + type.mid(5));
}

// Widths are spelled out, so a type parsed from "uint" gives "uint256". Function signatures are
// built from this text, so a change here changes selectors.
QString AbiType::canonical() const
{
    switch (m_kind) {
    case Kind::Uint:
        return QStringLiteral("uint%1").arg(m_size);
    case Kind::Int:
        return QStringLiteral("int%1").arg(m_size);
    case Kind::Address:
        return QStringLiteral("address");
    case Kind::Bool:
        return QStringLiteral("bool");
    case Kind::FixedBytes:
        return QStringLiteral("bytes%1").arg(m_size);
    case Kind::Bytes:
        return QStringLiteral("bytes");
    case Kind::String:
        return QStringLiteral("string");
    case Kind::Array:
        return element().canonical() + QStringLiteral("[]");
    case Kind::FixedArray:
        return element().canonical() + QStringLiteral("[%1]").arg(m_size);
    case Kind::Tuple: {
        QStringList parts;
        for (const AbiType& c : components())
            parts << c.canonical();
        return u'(' + parts.join(u',') + u')';
    }
    }
    return {};
}

bool AbiType::operator==(const AbiType& other) const
{
    // Whether a type is dynamic and its head size follow from these three, so they need no
    // comparison. Nested types are compared recursively.
    return m_kind == other.m_kind && m_size == other.m_size && components() == other.components();
}

} // namespace eth
