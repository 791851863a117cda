#pragma once

#include "eth/EthExport.h"

#include "eth/AbiType.h"
#include "eth/AbiValue.h"
#include "eth/EventLog.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace eth {

// One event of a contract ABI with its signature topic worked out once.
class ETH_EXPORT AbiEvent
{
public:
    AbiEvent() = default;
    // An ABI JSON entry of type "event". Throws AbiError.
    static AbiEvent fromJson(const QJsonObject& entry);

    QString name() const { return m_name; }
    const QList<AbiParam>& inputs() const { return m_inputs; }
    bool isAnonymous() const { return m_anonymous; }
    // "Name(type,...)" over all inputs, indexed or not.
    QString signature() const { return m_signature; }
    // Topic 0: Keccak-256 of the signature (32 bytes).
    QByteArray topic() const { return m_topic; }

    // The log's values in input order: indexed ones from topics 1.., the rest from the data.
    // An indexed string, bytes, array or tuple arrives as its 32-byte hash (a bytes32 value).
    // Throws AbiError when the log is not one of this event or is malformed.
    QList<AbiValue> decodeLog(const EventLog& log) const;

private:
    QString m_name;
    QList<AbiParam> m_inputs;
    QList<AbiType> m_dataTypes;
    bool m_anonymous = false;
    QString m_signature;
    QByteArray m_topic;
};

} // namespace eth
