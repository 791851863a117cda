/*
 * Reads one log object from a node's JSON into typed fields, with hex checked by the strict
 * fromHex(), and gives topics back as hex text.
 */
#include "eth/EventLog.h"

#include "eth/Amount.h"
#include "eth/Hex.h"

#include <QJsonArray>

#include <stdexcept>

namespace eth {

QString EventLog::topicHex(qsizetype index) const
{
    return index >= 0 && index < topics.size() ? toHex(topics[index]) : QString();
}

EventLog EventLog::fromJson(const QJsonObject& object)
{
    EventLog log;
    log.address = object.value(u"address").toString().toLower();
    // A topic of any length other than 32 bytes throws.
    for (const QJsonValue& topic : object.value(u"topics").toArray())
        log.topics << fromHex(topic.toString(), 32);
    log.data = fromHex(object.value(u"data").toString());
    const QJsonValue block = object.value(u"blockNumber");
    // A null or absent number leaves the optional empty, which keeps "unknown" apart from block 0.
    if (block.isString())
        log.blockNumber = fromQuantity64(block.toString());
    log.blockHash = object.value(u"blockHash").toString();
    log.transactionHash = object.value(u"transactionHash").toString();
    const QJsonValue index = object.value(u"logIndex");
    if (index.isString())
        log.logIndex = fromQuantity64(index.toString());
    log.removed = object.value(u"removed").toBool();
    return log;
}

} // namespace eth
