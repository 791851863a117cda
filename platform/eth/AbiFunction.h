#pragma once

#include "eth/EthExport.h"

#include "eth/AbiType.h"
#include "eth/AbiValue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace eth {

// One function of a contract ABI with its selector worked out once.
class ETH_EXPORT AbiFunction
{
public:
    AbiFunction() = default;
    // An ABI JSON entry of type "function". Throws AbiError.
    static AbiFunction fromJson(const QJsonObject& entry);
    // "name(type,...)" with optional " returns (type,...)". Throws AbiError.
    static AbiFunction fromSignature(QStringView signature);

    QString name() const { return m_name; }
    const QList<AbiParam>& inputs() const { return m_inputs; }
    const QList<AbiParam>& outputs() const { return m_outputs; }
    QString stateMutability() const { return m_stateMutability; }
    bool isReadOnly() const;

    // "name(type,...)" in canonical types.
    QString signature() const { return m_signature; }
    // The first four bytes of Keccak-256 of the signature.
    QByteArray selector() const { return m_selector; }

    QByteArray encodeCall(const QList<AbiValue>& arguments) const;
    // The arguments of call data for this function (selector checked).
    QList<AbiValue> decodeCall(QByteArrayView callData) const;
    QList<AbiValue> decodeOutputs(QByteArrayView data) const;

private:
    void finish();

    QString m_name;
    QList<AbiParam> m_inputs;
    QList<AbiParam> m_outputs;
    QList<AbiType> m_inputTypes;
    QList<AbiType> m_outputTypes;
    QString m_stateMutability;
    QString m_signature;
    QByteArray m_selector;
};

QList<AbiParam> abiParamsFromJson(const QJsonValue& array);

} // namespace eth
