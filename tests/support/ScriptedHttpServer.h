#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QTcpSocket;

// A tiny HTTP/1.1 server on loopback that answers each request as the test scripts it,
// including the ways real servers fail: closing or resetting the connection, never
// answering, or sending far more than asked. One request per connection.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    enum class Action {
        Reply,              // status line, headers and body, then close
        CloseBeforeHeaders, // read the request, close without a byte
        ResetBeforeHeaders, // read the request, reset the connection (RST)
        ResetDuringBody,    // headers and the first half of the body, then RST
        Hang,               // read the request and never answer
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Response
    {
        Action action = Action::Reply;
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        // When set, the request is first passed on to this node and answered once the node
        // has answered: with `body` when one is given, else with the node's own reply. So a
        // test can let a real node take a request and then lose or replace its answer.
        QUrl forwardTo = {};
    };

    using Responder = std::function<Response(const Request&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();
    bool isListening() const { return m_server.isListening(); }
    QUrl url() const;
    // Later connections are refused; connections already accepted are still answered.
    void stopListening() { m_server.close(); }

    // The same answer to every request until changed.
    void setResponse(Response response);
    void replyWith(QByteArray body, int status = 200, QByteArray contentType = "application/json");
    // An answer worked out from each request.
    void setResponder(Responder responder);

    // How long ResetDuringBody lets the client read the first half before the reset.
    void setResetDelay(std::chrono::milliseconds delay) { m_resetDelay = delay; }

    const QList<Request>& requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Request& request);
    void carryOut(QTcpSocket* socket, const Response& response);
    static void reset(QTcpSocket* socket);

    QTcpServer m_server;
    QNetworkAccessManager* m_upstream = nullptr;
    Responder m_responder;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_sockets;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    int m_connections = 0;
    std::chrono::milliseconds m_resetDelay{150};
};
