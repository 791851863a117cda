#pragma once

#include "eth/EthExport.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace eth {

// Every failure of a chain request. Callers classify by kind() and by searching what()
// for phrases, so the texts keep the node's own words:
//  - ErrorReply: "JSON-RPC error <code in decimal>: <node message>", plus the revert reason
//    when the node only put it in the error data;
//  - NotJson: "Reply is not JSON (HTTP <status>): <beginning of the body>"; also a body over
//    the size cap, JSON that is not a JSON-RPC reply, or "Reply refused: <n> logs from
//    <method>, ..." for more logs than a poll takes (no log quoted);
//  - Socket: "Socket failure: Connection refused" / "Host not found" / "Connection reset by
//    peer" (the node dropped the connection during its reply) / the system's words;
//  - ClosedBeforeHeaders: "Connection closed before full header was received";
//  - Timeout: "Timed out: no reply from the node within <n> s";
//  - Closed: "Chain client closed" (the client was closed before or during the request).
class ETH_EXPORT ChainError : public std::runtime_error
{
public:
    enum class Kind { ErrorReply, NotJson, Socket, ClosedBeforeHeaders, Timeout, Closed };

    ChainError(Kind kind, const QString& text);

    static ChainError errorReply(std::optional<qint64> code, const QString& message, const QJsonValue& data);
    static ChainError notJson(QByteArrayView body, int httpStatus, const QString& why = {});

    Kind kind() const { return m_kind; }
    QString text() const { return QString::fromUtf8(what()); }
    bool isSocketFailure() const { return m_kind == Kind::Socket; }
    // Only for NotJson: the HTTP status of the reply (0 when unknown).
    int httpStatus() const { return m_httpStatus; }
    // A rate limiter's own page (HTML or plain text under HTTP 429): the node never saw the
    // request.
    bool isRateLimiterPage() const { return m_kind == Kind::NotJson && m_httpStatus == 429; }

    // Only for ErrorReply: the node's numeric code, message and data.
    std::optional<qint64> code() const { return m_code; }
    QString nodeMessage() const { return m_nodeMessage; }
    QJsonValue data() const { return m_data; }

    // A node's refusal of a send that says it already has the transaction or its nonce
    // ("already known", "nonce too low", ...): the transaction may be on its way all the same.
    bool isDuplicateSendReply() const;
    // The endpoint was never reached (connection refused, host not found): nothing sent.
    bool isEndpointUnreachable() const;

    // A revert reason (Error(string)) or panic code carried in the data of an error reply,
    // decoded; empty when there is none.
    QString revertReason() const;

private:
    Kind m_kind;
    std::optional<qint64> m_code;
    QString m_nodeMessage;
    QJsonValue m_data;
    int m_httpStatus = 0;
};

} // namespace eth
