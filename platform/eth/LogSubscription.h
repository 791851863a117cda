#pragma once

#include "eth/EthExport.h"

#include "eth/ChainError.h"
#include "eth/ChainHead.h"
#include "eth/EventLog.h"
#include "eth/LogFilter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace eth {

class ChainClient;

// New logs matching a filter, by polling an installed filter (eth_newFilter, then
// eth_getFilterChanges every poll interval) until cancelled or destroyed.
//
// Public endpoints forget filters (restarts, load balancers, expiry). When the node says
// the filter is gone, the subscription installs a new one and fetches the logs of the
// blocks it may have missed with eth_getLogs, delivering none twice. A node without
// filter support at all is followed with eth_getLogs over new blocks instead. Callers
// see one stream of logs either way.
//
// Logs only ever make a caller learn something sooner, so a node that refuses both filters
// and log queries (the chain's public endpoints answer -32005 "limit exceeded", others
// "method not found") is not polled with the same refusal every interval: the subscription
// goes dormant and asks again only after dormantRetry(), without reporting a failure.
//
// What one node says costs a bounded amount per poll: a filter's reply of more than
// ChainClient::kMaxLogsPerPoll logs is refused, and the filter made anew from the mark, as
// when the node lost it; the blocks read with eth_getLogs in one poll are at most
// kMaxRangesPerPoll ranges, the rest read at the next polls; and a head is believed only as
// far as the wall clock lets the chain have come since the last head believed.
class ETH_EXPORT LogSubscription : public QObject
{
    Q_OBJECT

public:
    // How long a subscription that the node refused entirely stays quiet before it tries
    // again: a few requests every few minutes, against a limit of 10 000 per 5 minutes.
    static constexpr std::chrono::milliseconds kDefaultDormantRetry{5 * 60'000};
    // Ranges of ChainClient::kMaxLogRange blocks read in one poll at most: 20 000 blocks, two
    // and a half hours of the chain. The first head a node gives is bounded by nothing else
    // known; a node that says 0xffffffffff then costs four ranges a poll, not billions.
    static constexpr quint64 kMaxRangesPerPoll = 4;

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    ~LogSubscription() override;

    void cancel();
    bool isActive() const { return m_active; }
    const LogFilter& filter() const { return m_filter; }
    // The node's id of the filter being polled; empty until installed (diagnostics, tests).
    QString filterId() const { return m_filterId; }
    // The node refused filters and log queries alike; the next try is dormantRetry() away.
    bool isDormant() const { return m_dormant; }
    std::chrono::milliseconds dormantRetry() const { return m_dormantRetry; }
    void setDormantRetry(std::chrono::milliseconds pause) { m_dormantRetry = pause; }
    // The wall clock that bounds how far a node's head may jump between two polls; a
    // suspended machine's clock goes on, so the blocks made meanwhile are believed.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void logReceived(const eth::EventLog& log);
    // A poll failed; polling goes on at the next interval.
    void pollFailed(const eth::ChainError& error);

private:
    friend class ChainClient;
    LogSubscription(ChainClient* client, LogFilter filter, std::chrono::milliseconds interval);

    void start();
    void scheduleNext(std::chrono::milliseconds delay);
    QCoro::Task<> poll();
    QCoro::Task<> install();
    QCoro::Task<> followByLogs();
    // Reads [from, head] (within the filter's range), delivers what is new and moves the
    // mark to head; past kMaxRangesPerPoll ranges it reads those and moves the mark to the
    // last block read.
    QCoro::Task<> readRange(quint64 from, quint64 head);
    // Reads the next ranges between the mark and the head a new filter started at; a failure
    // is told and the rest read at the next poll, the filter going on meanwhile.
    QCoro::Task<> catchUp();
    // The head the node reports, as far as the clock allows since the last one believed.
    quint64 believe(quint64 reported);
    // Emits the logs not delivered before; false when the subscription went away meanwhile.
    bool deliver(const QList<EventLog>& logs);

    static bool isFilterGone(const ChainError& error);
    static bool isUnsupported(const ChainError& error);
    // A refusal of the method itself: unsupported, or turned away by the node's limits.
    static bool isRefused(const ChainError& error);
    // A poll whose reply was lost on the way, or came and was refused (too large, too many
    // logs, malformed), after the node may have handed out its changes.
    static bool mayHaveLostChanges(const ChainError& error);

    QPointer<ChainClient> m_client;
    LogFilter m_filter;
    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    bool m_active = false;
    bool m_polling = false;
    bool m_byLogs = false;
    bool m_dormant = false;
    bool m_everInstalled = false;
    std::chrono::milliseconds m_dormantRetry = kDefaultDormantRetry;
    QString m_filterId;
    // Lowest block whose logs may not have been seen (for catching up after a lost filter).
    std::optional<quint64> m_mark;
    // While set, the blocks from the mark up to here are still to be read by eth_getLogs: the
    // gap a lost filter left, up to the head its successor started at.
    std::optional<quint64> m_catchUpTo;
    std::optional<HeadSighting> m_lastHead;
    bool m_headJumped = false;
    Clock m_clock = [] { return std::chrono::system_clock::now(); };
    // Logs delivered, by block hash and index, with their block for pruning.
    QHash<QString, quint64> m_delivered;
};

} // namespace eth
