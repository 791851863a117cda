/*
 * Plays an HTTP server on loopback that answers as a test scripts it, including broken
 * connections. Each accepted socket collects bytes in its own buffer until one whole request is
 * there; that request is recorded, handed to the current responder, and the returned response is
 * carried out on the socket. A response may instead name an upstream URL, and then the answer
 * waits for that reply. One connection serves one request. It runs on Qt signals, so an event loop
 * must be running.
 */
#include "ScriptedHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : QObject(parent)
{
    // Gives m_responder a callable value from the start, so a request that comes before any
    // scripting gets a null JSON-RPC result.
    replyWith(R"({"jsonrpc":"2.0","id":1,"result":null})");
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The guarded pointers skip sockets already deleted. Aborting may run the disconnected
    // handler, which uses m_buffers, still alive at this point.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
        if (socket)
            socket->abort();
}

bool ScriptedHttpServer::listen()
{
    // Port 0 lets the system pick a free port, so url() is only usable after this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ScriptedHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

void ScriptedHttpServer::setResponse(Response response)
{
    m_responder = [response](const Request&) { return response; };
}

void ScriptedHttpServer::replyWith(QByteArray body, int status, QByteArray contentType)
{
    setResponse(Response{Action::Reply, status, std::move(contentType), std::move(body)});
}

void ScriptedHttpServer::setResponder(Responder responder)
{
    m_responder = std::move(responder);
}

void ScriptedHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, hence the loop.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        m_sockets << socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing length reads as 0, so such a request is complete at its blank line.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // With the blank line at offset 50 and a length of 10, nothing happens before 64 bytes are in;
    // the buffer is kept and parsed afresh on the next read.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    m_buffers.remove(socket);
    // Later bytes are ignored. This also drops the disconnected handler, so the socket remains a
    // child of this object.
    socket->disconnect(this);
    m_requests << request;
    respond(socket, request);
    emit requestReceived();
}

void ScriptedHttpServer::reset(QTcpSocket* socket)
{
    // A zero linger time turns the close into a reset.
    const linger option{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    socket->abort();
}

void ScriptedHttpServer::respond(QTcpSocket* socket, const Request& request)
{
    const Response response = m_responder(request);
    if (!response.forwardTo.isValid()) {
        carryOut(socket, response);
        return;
    }
    if (!m_upstream)
        m_upstream = new QNetworkAccessManager(this);
    QNetworkRequest forwarded(response.forwardTo);
    forwarded.setHeader(QNetworkRequest::ContentTypeHeader, request.headers.value("content-type"));
    QNetworkReply* reply = m_upstream->post(forwarded, request.body);
    QPointer<QTcpSocket> guarded(socket);
    connect(reply, &QNetworkReply::finished, this, [this, reply, guarded, response] {
        reply->deleteLater();
        Response answer = response;
        answer.forwardTo = QUrl();
        // A scripted body replaces the upstream one and keeps the scripted status, though the
        // request was still posted upstream.
        if (answer.body.isEmpty()) {
            answer.body = reply->readAll();
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        }
        if (guarded)
            carryOut(guarded, answer);
    });
}

void ScriptedHttpServer::carryOut(QTcpSocket* socket, const Response& response)
{
    // The length is that of the full body even when half is sent: of 101 bytes, 50 go out and the
    // client still expects 51.
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n"
                          + "Content-Type: " + response.contentType + "\r\n"
                          + "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n"
                          + "Connection: close\r\n\r\n";
    switch (response.action) {
    case Action::Reply:
        socket->write(head + response.body);
        socket->disconnectFromHost();
        break;
    case Action::CloseBeforeHeaders:
        socket->disconnectFromHost();
        break;
    case Action::ResetBeforeHeaders:
        reset(socket);
        break;
    case Action::ResetDuringBody: {
        socket->write(head + response.body.left(response.body.size() / 2));
        // Pushes the half body out now, since the later reset discards unsent data.
        socket->flush();
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(m_resetDelay, this, [guarded] {
            if (guarded)
                reset(guarded);
        });
        break;
    }
    // The socket stays open and silent until the client gives up or the server is destroyed.
    case Action::Hang:
        break;
    }
}
