#pragma once

#include "eth/EthExport.h"

#include "eth/AbiValue.h"
#include "eth/Amount.h"
#include "eth/CallRequest.h"
#include "eth/ChainError.h"
#include "eth/ContractHandle.h"
#include "eth/EventLog.h"
#include "eth/LegacyTransaction.h"
#include "eth/LogFilter.h"
#include "eth/TransactionReceipt.h"
#include "eth/WalletKey.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace eth {

class LogSubscription;

// "scheme://host[:port]" of a node's URL, the only part of it that goes into logs and error
// texts: providers put API keys in the path, the query or the user information.
ETH_EXPORT QString urlForLog(const QUrl& url);

namespace detail {
struct PendingCall;
}

// A JSON-RPC 2.0 client of one node over HTTP(S) POST, with a connection pool of its own.
// Every request is a coroutine that throws ChainError. Coroutine parameters are taken by
// value so callers may pass temporaries.
//
// Closing (or destroying) the client fails every request in flight: their coroutines
// resume on the next turn of the event loop, never inside close() itself, so an owner
// that closes its client from its destructor is gone before any of its coroutines runs
// again. Requests made after close() fail at once.
class ETH_EXPORT ChainClient : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{60'000};
    static constexpr qint64 kDefaultMaxReplyBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultPollInterval{2'000};
    // Public nodes refuse eth_getLogs over longer ranges (5 000 blocks is the common cap).
    static constexpr quint64 kMaxLogRange = 5'000;
    // The most logs one eth_getFilterChanges reply may bring. The game's busiest filter, the
    // follower's results every 10 s (22 blocks), sees at most some 24 logs per round ended,
    // and a round ends only after ten entries: 1 000 is forty rounds ended in one poll, far
    // past a full game of 30 baskets. A larger reply is refused before a log of it is read;
    // a subscription then reads the same blocks again with eth_getLogs, so an honest node's
    // logs still come, in ranges, and a lying node's cost no more than their count.
    static constexpr qsizetype kMaxLogsPerPoll = 1'000;

    explicit ChainClient(const QUrl& url, QObject* parent = nullptr);
    ~ChainClient() override;

    QUrl url() const { return m_url; }

    // The whole request, from sending to the last byte of the reply.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds requestTimeout() const { return m_timeout; }
    // A larger reply body fails as NotJson.
    void setMaxReplyBytes(qint64 bytes) { m_maxReplyBytes = bytes; }
    qint64 maxReplyBytes() const { return m_maxReplyBytes; }
    // Poll interval of subscriptions made after this call.
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    std::chrono::milliseconds pollInterval() const { return m_pollInterval; }

    // A read that a rate limiter turned away or a dropped connection lost is asked again
    // after each of these pauses in turn; an empty list asks once. Only requests that
    // change nothing on the node are asked again (a filter's calls only after a rate
    // limiter's page, since a lost reply may have taken its changes with it). A send turned
    // away by a rate limiter goes again after the pause only when the node, asked for its
    // hash, lacks it; other failed sends are only looked up.
    void setReadRetryPauses(QList<std::chrono::milliseconds> pauses) { m_readRetryPauses = std::move(pauses); }

    void close();
    bool isClosed() const { return m_closed; }

    // One call; the reply's "result" member (null included).
    QCoro::Task<QJsonValue> request(QString method, QJsonArray params = {});

    QCoro::Task<quint64> chainId();
    // The node's chain id, asked once per client: later calls answer from the first reply
    // (a node does not move to another chain, and each send would otherwise cost a request).
    QCoro::Task<quint64> knownChainId();
    QCoro::Task<quint64> blockNumber();
    QCoro::Task<Uint256> getBalance(QString address, QString block = QString::fromLatin1("latest"));
    QCoro::Task<QByteArray> call(CallRequest request, QString block = QString::fromLatin1("latest"));
    QCoro::Task<Uint256> estimateGas(CallRequest request);
    QCoro::Task<Uint256> gasPrice();
    QCoro::Task<Uint256> getTransactionCount(QString address, QString block = QString::fromLatin1("pending"));
    // The transaction hash. When the send fails in a way that leaves open whether the node
    // took the transaction (a reset, a closed connection, a time-out, "already known",
    // "nonce too low"), the node is asked for the transaction by its hash, and a transaction
    // it knows counts as sent; only an unknown one lets the failure through.
    QCoro::Task<QString> sendRawTransaction(QByteArray signedTransaction);
    // Whether the node has the transaction, pending or mined; false when it cannot tell.
    QCoro::Task<bool> nodeKnowsTransaction(QString transactionHash);
    // Empty while the transaction is not in a block.
    QCoro::Task<std::optional<TransactionReceipt>> getTransactionReceipt(QString transactionHash);
    // A filter with a first block is read in consecutive ranges of at most kMaxLogRange
    // blocks, up to the head when it has no last block; a range the node refuses as too
    // large is halved. The logs come in the order one request would give them.
    QCoro::Task<QList<EventLog>> getLogs(LogFilter filter);
    QCoro::Task<QString> newFilter(LogFilter filter);
    // More than kMaxLogsPerPoll logs fail as NotJson, the count in the text and no log.
    QCoro::Task<QList<EventLog>> getFilterChanges(QString filterId);
    QCoro::Task<bool> uninstallFilter(QString filterId);

    // eth_call of a contract function at `block` (a number in hex or a tag such as
    // "finalized"), decoded into its outputs. A reply that does not decode throws AbiError.
    QCoro::Task<QList<AbiValue>> callFunction(ContractHandle contract, QString function,
                                              QList<AbiValue> arguments, QString from = {},
                                              QString block = QString::fromLatin1("latest"));

    // Signs tx with key under EIP-155 and sends it; returns the transaction hash. An empty
    // nonce is taken from the sender's pending transaction count, an empty gas price from
    // eth_gasPrice and an empty gas limit from eth_estimateGas.
    QCoro::Task<QString> sendTransaction(WalletKey key, LegacyTransaction tx, quint64 chainId);

    // Starts polling a new filter every pollInterval(); see LogSubscription.
    std::unique_ptr<LogSubscription> subscribe(LogFilter filter);

private:
    std::shared_ptr<detail::PendingCall> startCall(const QString& method, const QJsonArray& params);
    QCoro::Task<QJsonValue> requestOnce(QString method, QJsonArray params);
    QCoro::Task<QList<EventLog>> getLogsOfRange(LogFilter filter);
    static bool isRangeTooLarge(const ChainError& error);

    QUrl m_url;
    QNetworkAccessManager* m_network;
    qint64 m_nextId = 1;
    bool m_closed = false;
    std::chrono::milliseconds m_timeout = kDefaultRequestTimeout;
    qint64 m_maxReplyBytes = kDefaultMaxReplyBytes;
    std::chrono::milliseconds m_pollInterval = kDefaultPollInterval;
    QList<std::chrono::milliseconds> m_readRetryPauses{std::chrono::milliseconds(250), std::chrono::milliseconds(750)};
    std::optional<quint64> m_knownChainId;
    std::vector<std::weak_ptr<detail::PendingCall>> m_pending;
    QList<QPointer<LogSubscription>> m_subscriptions;
};

} // namespace eth
