#pragma once

#include <QByteArray>
#include <QHash>

#include <optional>

// HTTP/1.1 as the tests' own servers on loopback speak it: a request is read whole, by its
// Content-Length, before anything is answered, and every reply closes its connection.

struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// The request at the start of buffer, taken out of it once its head and its whole body are
// there; nothing while either is still on its way, and buffer is then left as it was.
std::optional<HttpRequest> takeHttpRequest(QByteArray &buffer);

// A whole reply with this status and body, the connection closed after it.
QByteArray httpReply(int status, const QByteArray &reason, const QByteArray &contentType, const QByteArray &body);
