/*
 * Splits a JSON-RPC reply body into its result or a thrown ChainError. The checks run in order:
 * unreadable body, error member, missing result.
 */
#include "eth/JsonRpcReply.h"

#include "eth/ChainError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace eth {

QJsonValue jsonRpcResult(QByteArrayView body, int httpStatus)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw ChainError::notJson(body, httpStatus);
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(u"error");
    // An "error" of null matches neither this branch nor the next, so a reply carrying both a null
    // error and a result succeeds.
    if (error.isObject()) {
        const QJsonObject e = error.toObject();
        const QJsonValue code = e.value(u"code");
        std::optional<qint64> number;
        // JSON numbers are doubles; a code beyond 64 bits is no code a node sends, and
        // converting it would be undefined.
        if (code.isDouble() && code.toDouble() >= -0x1p63 && code.toDouble() < 0x1p63)
            number = qint64(code.toDouble());
        throw ChainError::errorReply(number, e.value(u"message").toString(), e.value(u"data"));
    }
    // An error given as bare text has no code or data to pass on.
    if (error.isString())
        throw ChainError::errorReply(std::nullopt, error.toString(), {});
    // contains() tells an absent result from a null one, which is a valid answer.
    if (!object.contains(u"result"))
        throw ChainError::notJson(body, httpStatus, QStringLiteral("no result in the JSON-RPC reply"));
    return object.value(u"result");
}

} // namespace eth
