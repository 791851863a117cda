/*
 * Reads a transaction receipt from a node's JSON. Missing or null text fields become empty
 * strings. Numeric fields are parsed only when they hold a string, so a null leaves the optional
 * ones unset and gasUsed at zero.
 */
#include "eth/TransactionReceipt.h"

#include <QJsonArray>

namespace eth {

TransactionReceipt TransactionReceipt::fromJson(const QJsonObject& object)
{
    TransactionReceipt receipt;
    receipt.transactionHash = object.value(u"transactionHash").toString();
    if (object.value(u"blockNumber").isString())
        receipt.blockNumber = fromQuantity64(object.value(u"blockNumber").toString());
    receipt.blockHash = object.value(u"blockHash").toString();
    // Addresses are lowered so that they compare equal to the lower-case ones WalletKey derives,
    // whatever case the node sends. The hashes keep the node's spelling.
    receipt.from = object.value(u"from").toString().toLower();
    receipt.to = object.value(u"to").toString().toLower();
    receipt.contractAddress = object.value(u"contractAddress").toString().toLower();
    if (object.value(u"status").isString())
        receipt.status = int(fromQuantity64(object.value(u"status").toString()));
    if (object.value(u"gasUsed").isString())
        receipt.gasUsed = fromQuantity(object.value(u"gasUsed").toString());
    if (object.value(u"effectiveGasPrice").isString())
        receipt.effectiveGasPrice = fromQuantity(object.value(u"effectiveGasPrice").toString());
    for (const QJsonValue& log : object.value(u"logs").toArray())
        receipt.logs << EventLog::fromJson(log.toObject());
    return receipt;
}

} // namespace eth
