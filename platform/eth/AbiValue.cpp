/*
 * Holds one ABI value as a kind tag plus a few storage slots, of which the kind decides the one in
 * use. The factories set the tag and its slot and leave the others at their defaults; the
 * accessors check the tag before reading and report a mismatch through wrongKind(). Equality
 * compares all slots and so relies on the unused ones staying at their defaults. Arrays and tuples
 * keep their items in a shared constant list, so copies of a value share it.
 */
#include "eth/AbiValue.h"

#include "eth/AbiError.h"
#include "eth/Hex.h"

namespace eth {

namespace {

const char* kindName(AbiValue::Kind kind)
{
    switch (kind) {
    case AbiValue::Kind::Uint: return "uint";
    case AbiValue::Kind::Int: return "int";
    case AbiValue::Kind::Address: return "address";
    case AbiValue::Kind::Bool: return "bool";
    case AbiValue::Kind::FixedBytes: return "fixed bytes";
    case AbiValue::Kind::Bytes: return "bytes";
    case AbiValue::Kind::String: return "string";
    case AbiValue::Kind::Array: return "array";
    case AbiValue::Kind::Tuple: return "tuple";
    }
    // Reached only for a number outside the enumeration.
    return "?";
}

[[noreturn]] void wrongKind(AbiValue::Kind actual, const char* wanted)
{
    throw AbiError(std::string("ABI value is ") + kindName(actual) + ", not " + wanted);
}

} // namespace

AbiValue AbiValue::fromUint(const Uint256& value)
{
    AbiValue v;
    v.m_kind = Kind::Uint;
    v.m_uint = value;
    return v;
}

AbiValue AbiValue::fromInt(const Int256& value)
{
    AbiValue v;
    v.m_kind = Kind::Int;
    v.m_int = value;
    return v;
}

AbiValue AbiValue::fromAddress(QStringView address)
{
    // Checked before decoding, so text of the wrong form or length gives an AbiError that quotes
    // at most 80 characters of it.
    if (!isHexOfSize(address, 20))
        throw AbiError("not an address: " + address.left(80).toString().toStdString());
    return fromAddressBytes(fromHex(address, 20));
}

AbiValue AbiValue::fromAddressBytes(QByteArrayView address20)
{
    // The rest of the class relies on an address holding exactly 20 bytes, so toAddress() needs no
    // check of its own.
    if (address20.size() != 20)
        throw AbiError("an address is 20 bytes");
    AbiValue v;
    v.m_kind = Kind::Address;
    v.m_bytes = address20.toByteArray();
    return v;
}

AbiValue AbiValue::fromBool(bool value)
{
    AbiValue v;
    v.m_kind = Kind::Bool;
    // Booleans share the unsigned slot. toUint() still refuses them, because it goes by the kind.
    v.m_uint = value ? 1 : 0;
    return v;
}

AbiValue AbiValue::fromFixedBytes(QByteArrayView bytes)
{
    // N is not stored apart from the data: the length of m_bytes is N, so a bytes4 and a bytes32
    // value never compare equal.
    if (bytes.isEmpty() || bytes.size() > 32)
        throw AbiError("a bytesN value is 1 to 32 bytes");
    AbiValue v;
    v.m_kind = Kind::FixedBytes;
    v.m_bytes = bytes.toByteArray();
    return v;
}

AbiValue AbiValue::fromBytes(QByteArrayView bytes)
{
    AbiValue v;
    v.m_kind = Kind::Bytes;
    v.m_bytes = bytes.toByteArray();
    return v;
}

AbiValue AbiValue::fromString(const QString& text)
{
    AbiValue v;
    v.m_kind = Kind::String;
    v.m_text = text;
    return v;
}

AbiValue AbiValue::fromArray(QList<AbiValue> items)
{
    AbiValue v;
    v.m_kind = Kind::Array;
    // The list is constant from here on, so values that share it cannot change each other's items.
    v.m_items = std::make_shared<const QList<AbiValue>>(std::move(items));
    return v;
}

AbiValue AbiValue::fromTuple(QList<AbiValue> items)
{
    AbiValue v;
    v.m_kind = Kind::Tuple;
    v.m_items = std::make_shared<const QList<AbiValue>>(std::move(items));
    return v;
}

Uint256 AbiValue::toUint() const
{
    if (m_kind == Kind::Uint)
        return m_uint;
    // The sign is tested before the conversion, as an unsigned number cannot hold a negative one:
    // int 5 reads as 5, int -5 throws.
    if (m_kind == Kind::Int && m_int >= 0)
        return Uint256(m_int);
    if (m_kind == Kind::Int)
        throw AbiError("negative ABI value where an unsigned one is needed");
    wrongKind(m_kind, "uint");
}

Int256 AbiValue::toInt() const
{
    if (m_kind == Kind::Int)
        return m_int;
    // Int256 has a 256-bit magnitude beside its sign, so even 2^256 - 1 converts without loss.
    if (m_kind == Kind::Uint)
        return Int256(m_uint);
    wrongKind(m_kind, "int");
}

quint64 AbiValue::toUInt64() const
{
    const Uint256 value = toUint();
    // Compared at full width before narrowing; 2^64 - 1 is the largest value that passes.
    if (value > std::numeric_limits<quint64>::max())
        throw AbiError("ABI value does not fit in 64 bits");
    return value.convert_to<quint64>();
}

QString AbiValue::toAddress() const
{
    return toHex(addressBytes());
}

QByteArray AbiValue::addressBytes() const
{
    if (m_kind != Kind::Address)
        wrongKind(m_kind, "address");
    return m_bytes;
}

bool AbiValue::toBool() const
{
    if (m_kind != Kind::Bool)
        wrongKind(m_kind, "bool");
    return !m_uint.is_zero();
}

QByteArray AbiValue::toBytes() const
{
    // Both byte kinds read alike; a caller that must tell them apart looks at kind().
    if (m_kind != Kind::FixedBytes && m_kind != Kind::Bytes)
        wrongKind(m_kind, "bytes");
    return m_bytes;
}

QString AbiValue::toString() const
{
    if (m_kind != Kind::String)
        wrongKind(m_kind, "string");
    return m_text;
}

// The reference stays valid while this value, or a copy sharing the list, keeps it alive.
const QList<AbiValue>& AbiValue::toList() const
{
    if (m_kind != Kind::Array && m_kind != Kind::Tuple)
        wrongKind(m_kind, "array or tuple");
    static const QList<AbiValue> none;
    // A moved-from array keeps its kind but has lost its list, and then reads as empty.
    return m_items ? *m_items : none;
}

bool AbiValue::itemsEqual(const AbiValue& other) const
{
    // A missing list counts as an empty one. The pointers are tested first because the comparison
    // below dereferences both.
    if (!m_items || !other.m_items)
        return (!m_items || m_items->isEmpty()) && (!other.m_items || other.m_items->isEmpty());
    return *m_items == *other.m_items;
}

bool AbiValue::operator==(const AbiValue& other) const
{
    // The kind takes part, so uint 5 and int 5 differ although each converts to the other.
    return m_kind == other.m_kind && m_uint == other.m_uint && m_int == other.m_int && m_bytes == other.m_bytes
        && m_text == other.m_text && itemsEqual(other);
}

} // namespace eth
