/*
 * Takes one HTTP request per loopback connection, logs it and replies either with the result the
 * answer hook gives or with what the upstream node sends back. Bytes gather per socket until a
 * request is whole; then the counts and logs are updated, onRequest runs, and answer decides the
 * route. Call listen() before url(), which needs the bound port.
 */
#include "RpcProxy.h"

#include "HttpFraming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpSocket>

RpcProxy::RpcProxy(QUrl upstream, QObject *parent) : QObject(parent), m_upstream(std::move(upstream))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool RpcProxy::listen()
{
    // Port 0 lets the system pick a free port.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl RpcProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void RpcProxy::reply(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body)
{
    socket->write(httpReply(status, "Proxied", contentType, body));
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

void RpcProxy::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A partial request stays in the buffer for the next readyRead.
    const std::optional<HttpRequest> taken = takeHttpRequest(buffer);
    if (!taken)
        return;
    const QByteArray body = taken->body;
    // Ends the life of what buffer refers to, so the body is taken out first.
    m_buffers.remove(socket);
    socket->disconnect(this);

    // A batch array yields an empty object here: it is counted under an empty method name, yet its
    // body is still forwarded unchanged.
    const QJsonObject call = QJsonDocument::fromJson(body).object();
    const QByteArray method = call.value(QStringLiteral("method")).toString().toUtf8();
    ++counts[method];
    calls.append(call);
    // Drops the "0x" before decoding: "0x02f8" is kept as the two bytes 02 f8.
    if (method == "eth_sendRawTransaction")
        sentRaw.append(QByteArray::fromHex(call.value(QStringLiteral("params")).toArray().at(0).toString().mid(2).toLatin1()));
    if (onRequest)
        onRequest(method);
    if (answer) {
        // A JSON null is still a result and is sent; only nullopt falls through to the node.
        if (const auto result = answer(method)) {
            const QJsonObject object{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), call.value(QStringLiteral("id"))},
                                     {QStringLiteral("result"), *result}};
            reply(socket, 200, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
            return;
        }
    }
    QNetworkRequest request(m_upstream);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *upstream = m_network.post(request, body);
    QPointer<QTcpSocket> guarded(socket);
    connect(upstream, &QNetworkReply::finished, this, [this, upstream, guarded] {
        upstream->deleteLater();
        if (!guarded)
            return;
        const int status = upstream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status is 0 when no HTTP response came, as on a refused connection, and becomes 502; a
        // node's 429 stays 429.
        reply(guarded, status ? status : 502, "application/json", upstream->readAll());
    });
}
