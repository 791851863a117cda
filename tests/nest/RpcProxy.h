#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;

// Passes JSON-RPC requests on to a real node and counts them by method; a test may answer a
// method itself instead (a node that loses filters, say).
class RpcProxy : public QObject
{
    Q_OBJECT
public:
    explicit RpcProxy(QUrl upstream, QObject *parent = nullptr);

    bool listen();
    QUrl url() const;

    // The result to give for a method in place of the node's, or nothing to pass it on.
    std::function<std::optional<QJsonValue>(const QByteArray &method)> answer;
    // Called before a request is passed on.
    std::function<void(const QByteArray &method)> onRequest;

    QHash<QByteArray, int> counts;
    // Every request as it came (method and params), in order.
    QList<QJsonObject> calls;
    // Every raw transaction passed on, in order.
    QList<QByteArray> sentRaw;
    void resetCounts()
    {
        counts.clear();
        calls.clear();
    }

private:
    void onReadyRead(QTcpSocket *socket);
    void reply(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body);

    QUrl m_upstream;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
