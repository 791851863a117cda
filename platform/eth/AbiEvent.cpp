/*
 * Builds an event description from its ABI JSON entry and uses it to turn raw logs into values.
 * fromJson prepares the topic and the list of unindexed types once; decodeLog checks the log
 * against them, decodes the data in one go, then merges both sources back into input order.
 */
#include "eth/AbiEvent.h"

#include "eth/AbiCodec.h"
#include "eth/AbiError.h"
#include "eth/AbiFunction.h"
#include "eth/Keccak.h"

namespace eth {

AbiEvent AbiEvent::fromJson(const QJsonObject& entry)
{
    AbiEvent e;
    e.m_name = entry.value(u"name").toString();
    if (e.m_name.isEmpty())
        throw AbiError("ABI event without a name");
    e.m_inputs = abiParamsFromJson(entry.value(u"inputs"));
    e.m_anonymous = entry.value(u"anonymous").toBool();
    QStringList types;
    for (const AbiParam& p : e.m_inputs) {
        types << p.type.canonical();
        if (!p.indexed)
            e.m_dataTypes << p.type;
    }
    e.m_signature = e.m_name + u'(' + types.join(u',') + u')';
    e.m_topic = keccak256(e.m_signature.toUtf8());
    return e;
}

QList<AbiValue> AbiEvent::decodeLog(const EventLog& log) const
{
    qsizetype topic = 0;
    // An anonymous event has no signature topic, so its indexed values start at topic 0.
    if (!m_anonymous) {
        if (log.topics.isEmpty() || log.topics.front() != m_topic)
            throw AbiError("log is not a " + m_signature.toStdString() + " event");
        topic = 1;
    }
    qsizetype indexed = 0;
    for (const AbiParam& p : m_inputs)
        indexed += p.indexed ? 1 : 0;
    // The exact count keeps the topic reads below within the list: two indexed inputs need three
    // topics, or two when anonymous.
    if (log.topics.size() != topic + indexed)
        throw AbiError("log of " + m_signature.toStdString() + " has " + std::to_string(log.topics.size())
                       + " topics, " + std::to_string(topic + indexed) + " expected");

    const QList<AbiValue> fromData = abi::decode(m_dataTypes, log.data);
    QList<AbiValue> values;
    values.reserve(m_inputs.size());
    // The data values and the topics advance separately, each in input order.
    qsizetype next = 0;
    for (const AbiParam& p : m_inputs) {
        if (!p.indexed) {
            values << fromData[next++];
        } else if (p.type.isDynamic() || p.type.kind() == AbiType::Kind::FixedArray
                   || p.type.kind() == AbiType::Kind::Tuple) {
            values << AbiValue::fromFixedBytes(log.topics[topic++]);
        } else {
            values << abi::decodeWord(p.type, log.topics[topic++]);
        }
    }
    return values;
}

} // namespace eth
