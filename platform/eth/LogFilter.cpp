/*
 * Builds a log filter and turns it into the JSON object a node's log queries take. An empty
 * address, an empty topic list and absent block bounds are left out of the object, so the node
 * applies its own defaults to them.
 */
#include "eth/LogFilter.h"

#include "eth/Amount.h"
#include "eth/Hex.h"

#include <QJsonArray>

namespace eth {

LogFilter LogFilter::forEvent(const QString& address, const QByteArray& topic0)
{
    LogFilter filter;
    filter.address = address;
    filter.topics = {{topic0}};
    return filter;
}

QJsonObject LogFilter::toJson() const
{
    QJsonObject object;
    if (!address.isEmpty())
        object.insert(u"address", address);
    if (!topics.isEmpty()) {
        QJsonArray positions;
        for (const QList<QByteArray>& position : topics) {
            if (position.isEmpty()) {
                // Null holds the place of a topic that may be anything. Skipping it would move
                // later topics up: {{}, {t}} has to become [null, t], not [t].
                positions.append(QJsonValue::Null);
            } else if (position.size() == 1) {
                positions.append(toHex(position.front()));
            } else {
                QJsonArray alternatives;
                for (const QByteArray& topic : position)
                    alternatives.append(toHex(topic));
                positions.append(alternatives);
            }
        }
        object.insert(u"topics", positions);
    }
    if (fromBlock)
        object.insert(u"fromBlock", toQuantity(*fromBlock));
    if (toBlock)
        object.insert(u"toBlock", toQuantity(*toBlock));
    return object;
}

} // namespace eth
