#pragma once

#include "eth/EthExport.h"

#include "eth/Amount.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace eth {

// One ABI value: what encoding takes and decoding gives. The accessors convert where the
// meaning is unchanged (a non-negative int reads as a uint) and throw AbiError otherwise.
class ETH_EXPORT AbiValue
{
public:
    enum class Kind { Uint, Int, Address, Bool, FixedBytes, Bytes, String, Array, Tuple };

    AbiValue() = default; // uint 0

    static AbiValue fromUint(const Uint256& value);
    static AbiValue fromInt(const Int256& value);
    // "0x" + 40 hexadecimal digits in any case; throws AbiError otherwise.
    static AbiValue fromAddress(QStringView address);
    static AbiValue fromAddressBytes(QByteArrayView address20);
    static AbiValue fromBool(bool value);
    // A bytesN value (1 to 32 bytes).
    static AbiValue fromFixedBytes(QByteArrayView bytes);
    static AbiValue fromBytes(QByteArrayView bytes);
    static AbiValue fromString(const QString& text);
    static AbiValue fromArray(QList<AbiValue> items);
    static AbiValue fromTuple(QList<AbiValue> items);

    Kind kind() const { return m_kind; }

    Uint256 toUint() const;
    Int256 toInt() const;
    // The value as an unsigned 64-bit number; throws AbiError when it does not fit.
    quint64 toUInt64() const;
    // "0x" + 40 lower-case hexadecimal digits.
    QString toAddress() const;
    QByteArray addressBytes() const;
    bool toBool() const;
    // The bytes of a bytesN or bytes value.
    QByteArray toBytes() const;
    QString toString() const;
    // The items of an array or tuple.
    const QList<AbiValue>& toList() const;

    bool operator==(const AbiValue& other) const;

private:
    bool itemsEqual(const AbiValue& other) const;

    Kind m_kind = Kind::Uint;
    Uint256 m_uint = 0;
    Int256 m_int = 0;
    QByteArray m_bytes;
    QString m_text;
    // By pointer, for the same reason as AbiType's members.
    std::shared_ptr<const QList<AbiValue>> m_items;
};

} // namespace eth
