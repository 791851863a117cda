/*
 * Turns a call's fields into the JSON object sent to the node, omitting unset ones.
 */
#include "eth/CallRequest.h"

#include "eth/Hex.h"

namespace eth {

QJsonObject CallRequest::toJson() const
{
    QJsonObject object;
    if (!from.isEmpty())
        object.insert(u"from", from);
    if (!to.isEmpty())
        object.insert(u"to", to);
    // Inserted even when empty, unlike the addresses.
    object.insert(u"data", toHex(data));
    // Tests presence, not amount: a zero is still sent.
    if (value)
        object.insert(u"value", toQuantity(*value));
    if (gas)
        object.insert(u"gas", toQuantity(*gas));
    if (gasPrice)
        object.insert(u"gasPrice", toQuantity(*gasPrice));
    return object;
}

} // namespace eth
