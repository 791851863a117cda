#pragma once

#include "eth/EthExport.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace eth {

// A Solidity ABI type: elementary types, dynamic and fixed-size arrays, tuples.
class ETH_EXPORT AbiType
{
public:
    enum class Kind { Uint, Int, Address, Bool, FixedBytes, Bytes, String, Array, FixedArray, Tuple };

    AbiType() = default; // uint256

    // Canonical or everyday spelling: "uint256", "uint" (= uint256), "bytes32", "string[]",
    // "(uint256,address)[2]", "tuple(bool,bytes)". Throws AbiError.
    static AbiType parse(QStringView text);
    // An ABI JSON parameter: "type" with "components" for tuples. Throws AbiError.
    static AbiType fromJson(const QJsonObject& parameter);
    static AbiType tuple(QList<AbiType> components);

    Kind kind() const { return m_kind; }
    // Bits of uint/int; bytes of bytesN; length of a fixed-size array.
    int size() const { return m_size; }
    const AbiType& element() const { return components().front(); }
    const QList<AbiType>& components() const;

    QString canonical() const;
    bool isDynamic() const { return m_dynamic; }
    // Bytes this type takes in the head of its enclosing tuple.
    qsizetype headSize() const { return m_headSize; }

    bool operator==(const AbiType& other) const;

private:
    AbiType(Kind kind, int size, QList<AbiType> components);

    Kind m_kind = Kind::Uint;
    int m_size = 256;
    // The element of an array, the members of a tuple. Held by pointer: a QList of the type
    // being defined would make Qt judge the type's traits while it is still incomplete.
    std::shared_ptr<const QList<AbiType>> m_components;
    bool m_dynamic = false;
    qsizetype m_headSize = 32;
};

// A named input or output of a function or event.
struct AbiParam
{
    QString name;
    AbiType type;
    bool indexed = false;
};

} // namespace eth
