#pragma once

#include "HttpFraming.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

// An HTTP server on loopback that holds every request it takes until it is opened, then
// answers each with an empty JSON object. A scripted node passes a request on to it (the
// forwardTo of its answer, which keeps the node's own body) to keep that request in flight
// for exactly as long as a test needs.
class ReplyGate : public QObject
{
public:
    explicit ReplyGate(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    // Requests taken whole and not answered yet.
    int held() const { return int(m_held.size()); }
    // Answers the held requests, and every later one at once.
    void open()
    {
        m_open = true;
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_held, {})) {
            if (socket)
                answer(socket);
        }
    }

private:
    void take(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!takeHttpRequest(buffer))
            return;
        m_buffers.remove(socket);
        if (m_open)
            answer(socket);
        else
            m_held.append(socket);
    }

    static void answer(QTcpSocket *socket)
    {
        socket->write(httpReply(200, "OK", "application/json", "{}"));
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
    bool m_open = false;
};
