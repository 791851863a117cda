#pragma once

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace test {

// What tools/rpcfault has counted so far ({"requests": {method: n}, "faults": {kind: n}}),
// read from the proxy's own address; empty when it does not answer within the time given.
// The event loop turns meanwhile, so a window keeps drawing.
inline QJsonObject rpcfaultCounts(QUrl proxy, int timeoutMs = 10'000)
{
    proxy.setPath(QStringLiteral("/rpcfault/counts"));
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(proxy)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return reply->isFinished() ? QJsonDocument::fromJson(reply->readAll()).object() : QJsonObject();
}

} // namespace test
