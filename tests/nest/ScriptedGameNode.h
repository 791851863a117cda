#pragma once

#include "ScriptedHttpServer.h"

#include "eth/Amount.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

// A node on loopback that plays the game contract for the nest screen: it answers every
// JSON-RPC call of a payment and of a hash verification from the script below, so a test
// can make any one of them fail the way real nodes do. Out of the box a payment succeeds.
class ScriptedGameNode
{
public:
    ScriptedGameNode();

    QUrl url() const { return server.url(); }
    // How many times each method was asked, by name.
    int count(const QByteArray &method) const { return counts.value(method); }

    // The player the HashGenerado log names, and the hash it carries.
    QString payer;
    int nido = 1;
    QString paymentHash = QStringLiteral("0x") + QString(64, QLatin1Char('7'));

    eth::Uint256 price = eth::Uint256(10'000'000'000'000'000ull);   // 0.01 BNB
    // The chain the node says it serves.
    quint64 chainId = 56;
    // The gas price answers in turn, the last one repeated (1 gwei out of the box).
    QList<eth::Uint256> gasPrices{eth::Uint256(1'000'000'000ull)};
    eth::Uint256 gasEstimate = 100'000;
    // The account's transaction count, pending and latest alike.
    eth::Uint256 accountNonce = 0;
    eth::Uint256 balance = eth::Uint256(1'000'000'000'000'000'000ull);
    // Logs the filter delivers once the payment is sent, before the player's own (for
    // another address, nest or transaction; a transaction hash "sent" stands for the sent
    // transaction's); and whether the player's own ever comes by the filter.
    QList<QJsonObject> otherLogs;
    int otherLogPolls = 1;   // polls that carry only the other logs
    bool eventByFilter = true;
    // The receipt: unknown (null) until asked receiptDelay times, then with this status and,
    // when receiptCarriesEvent, the player's log.
    int receiptStatus = 1;
    bool receiptCarriesEvent = true;
    int receiptDelay = 0;
    bool receiptNever = false;
    // hashesUsados answers true for these (lower-case "0x" texts).
    QSet<QString> spentHashes;
    // A fixed answer for a method, in place of the script (error replies, resets, hangs).
    QHash<QByteArray, ScriptedHttpServer::Response> overrides;
    // Whether a send answered by an override still puts the transaction on the chain (a
    // reply lost after the node took it).
    bool overriddenSendTakesEffect = false;
    // Called for each request before it is answered.
    std::function<void(const QByteArray &method)> onRequest;

    // A HashGenerado log of the game contract.
    static QJsonObject hashGeneradoLog(const QString &payer, int nido, const QString &hash, const QString &transaction);
    static QByteArray errorReply(int code, const QString &message);

    ScriptedHttpServer server;
    QHash<QByteArray, int> counts;
    QString sentTransaction;   // hash of the raw transaction sent, once sent
    QByteArray sentRaw;        // the raw transaction itself

private:
    ScriptedHttpServer::Response answer(const ScriptedHttpServer::Request &request);
    QJsonValue callResult(const QByteArray &data) const;
    QJsonValue receipt();

    int m_filterPolls = 0;
    bool m_eventDelivered = false;
    int m_receiptAsks = 0;
};
