// A node's reply body as the chain client reads it: the reply envelope (result, error object,
// error text, batches and other garbage, huge numbers), the revert reason in an error's data,
// and the readers the client applies to results (quantities, data, receipts, logs).

#include "FuzzTarget.h"

#include "eth/Amount.h"
#include "eth/ChainError.h"
#include "eth/Hex.h"
#include "eth/JsonRpcReply.h"
#include "eth/TransactionReceipt.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace {

void readResult(const QJsonValue& result)
{
    try {
        if (result.isString()) {
            const QString text = result.toString();
            eth::fromQuantity(text);
            eth::fromQuantity64(text);
        }
    } catch (const std::invalid_argument&) {
    }
    try {
        if (result.isString())
            eth::fromHex(result.toString());
    } catch (const std::invalid_argument&) {
    }
    try {
        if (result.isObject())
            eth::TransactionReceipt::fromJson(result.toObject());
    } catch (const std::invalid_argument&) {
    }
    if (result.isArray()) {
        for (const QJsonValue& item : result.toArray()) {
            try {
                eth::EventLog::fromJson(item.toObject());
            } catch (const std::invalid_argument&) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const int httpStatus = in.byte() * 3;
    const QByteArray body = in.rest();
    try {
        readResult(eth::jsonRpcResult(body, httpStatus));
    } catch (const eth::ChainError& error) {
        const QString text = error.text();
        FUZZ_CHECK(!text.isEmpty());
        using K = eth::ChainError::Kind;
        FUZZ_CHECK(error.kind() == K::ErrorReply || error.kind() == K::NotJson);
        if (error.kind() == K::NotJson)
            FUZZ_CHECK(text.startsWith(QStringLiteral("Reply is not JSON")));
        else
            FUZZ_CHECK(text.startsWith(QStringLiteral("JSON-RPC error")));
        error.revertReason();
    }
    return 0;
}
