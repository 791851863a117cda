#include "eth/LogSubscription.h"

#include "eth/ChainClient.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <limits>

namespace eth {

namespace {

Q_LOGGING_CATEGORY(lcSubscription, "yemaro.eth.subscription")

// A log's place and what it says: a node that puts a made-up log at a real log's place must
// not have the real one taken for a repeat and dropped.
QString logKey(const EventLog& log)
{
    QByteArray content = log.address.toLatin1();
    for (const QByteArray& topic : log.topics)
        content += topic;
    content += log.data;
    return log.blockHash + u'/' + log.transactionHash.toLower() + u'/' + QString::number(log.logIndex.value_or(0))
        + u'/' + QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

} // namespace

LogSubscription::LogSubscription(ChainClient* client, LogFilter filter, std::chrono::milliseconds interval)
    : m_client(client), m_filter(std::move(filter)), m_interval(interval)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

LogSubscription::~LogSubscription()
{
    cancel();
}

void LogSubscription::start()
{
    m_active = true;
    m_mark = m_filter.fromBlock;
    scheduleNext(std::chrono::milliseconds(0));
}

void LogSubscription::cancel()
{
    if (!m_active)
        return;
    m_active = false;
    m_timer.stop();
    // Tidy up on the node; nobody waits for the answer.
    if (m_client && !m_client->isClosed() && !m_filterId.isEmpty() && !m_byLogs)
        m_client->uninstallFilter(m_filterId);
}

void LogSubscription::scheduleNext(std::chrono::milliseconds delay)
{
    if (m_active && !m_polling)
        m_timer.start(delay);
}

bool LogSubscription::isFilterGone(const ChainError& error)
{
    if (error.kind() != ChainError::Kind::ErrorReply)
        return false;
    const QString message = error.nodeMessage().toLower();
    return message.contains(u"filter")
        && (message.contains(u"not found") || message.contains(u"not exist") || message.contains(u"doesn't exist")
            || message.contains(u"unknown") || message.contains(u"invalid") || message.contains(u"expired"));
}

bool LogSubscription::mayHaveLostChanges(const ChainError& error)
{
    using K = ChainError::Kind;
    if (error.kind() == K::NotJson)
        return !error.isRateLimiterPage();
    return error.kind() == K::Socket || error.kind() == K::ClosedBeforeHeaders || error.kind() == K::Timeout;
}

quint64 LogSubscription::believe(quint64 reported)
{
    const auto now = m_clock();
    if (!m_lastHead || isBelievableHead(*m_lastHead, reported, now)) {
        // A lower head (a lagging backend) is read as it is, but the clock still counts from
        // the highest one seen: a node that once says 0 does not hold the next heads back.
        if (!m_lastHead || reported >= m_lastHead->block)
            m_lastHead = HeadSighting{reported, now};
        m_headJumped = false;
        return reported;
    }
    // Read no further than the chain can have come: nothing past the real head is taken as
    // read, and a node that keeps jumping is followed at the chain's pace.
    const quint64 allowed = headTheClockAllows(*m_lastHead, now);
    if (!std::exchange(m_headJumped, true))
        qCWarning(lcSubscription, "a head of %llu, past the %llu the clock allows since block %llu: read up to %llu",
                  qulonglong(reported), qulonglong(allowed + kHeadMarginBlocks), qulonglong(m_lastHead->block),
                  qulonglong(allowed));
    return allowed;
}

bool LogSubscription::isUnsupported(const ChainError& error)
{
    if (error.kind() != ChainError::Kind::ErrorReply)
        return false;
    const QString message = error.nodeMessage().toLower();
    return error.code() == -32601 || message.contains(u"not available") || message.contains(u"not supported")
        || message.contains(u"method not found") || message.contains(u"does not exist");
}

bool LogSubscription::isRefused(const ChainError& error)
{
    if (error.kind() != ChainError::Kind::ErrorReply)
        return false;
    return isUnsupported(error) || error.code() == -32005
        || error.nodeMessage().contains(u"limit exceeded", Qt::CaseInsensitive);
}

bool LogSubscription::deliver(const QList<EventLog>& logs)
{
    QPointer<LogSubscription> self(this);
    for (const EventLog& log : logs) {
        const QString key = logKey(log);
        if (m_delivered.contains(key))
            continue;
        m_delivered.insert(key, log.blockNumber.value_or(0));
        emit logReceived(log);
        if (!self || !m_active)
            return false;
    }
    return true;
}

QCoro::Task<> LogSubscription::install()
{
    QPointer<LogSubscription> self(this);
    const bool reinstall = m_mark.has_value();
    if (!reinstall) {
        // Where to catch up from should this filter be lost later: the logs of the head
        // block came before the subscription.
        const quint64 reported = co_await m_client->blockNumber();
        if (!self || !m_active || !m_client)
            co_return;
        const quint64 head = believe(reported);
        m_mark = head == std::numeric_limits<quint64>::max() ? head : head + 1;
    }
    const QString id = co_await m_client->newFilter(m_filter);
    if (!self || !m_active || !m_client)
        co_return;
    m_filterId = id;
    m_everInstalled = true;
    m_dormant = false;
    if (!reinstall)
        co_return;
    // The old filter may have held logs we never fetched: read the blocks since the mark.
    const quint64 reported = co_await m_client->blockNumber();
    if (!self || !m_active || !m_client)
        co_return;
    m_catchUpTo = believe(reported);
    co_await catchUp();
}

QCoro::Task<> LogSubscription::catchUp()
{
    QPointer<LogSubscription> self(this);
    const quint64 target = *m_catchUpTo;
    std::optional<ChainError> failure;
    try {
        co_await readRange(std::max(*m_mark, m_filter.fromBlock.value_or(0)), target);
    } catch (const ChainError& error) {
        if (error.kind() == ChainError::Kind::Closed)
            throw;
        failure = error;
    }
    if (!self || !m_active)
        co_return;
    if (failure && isRefused(*failure)) {
        // A node that serves filters but no log queries: the gap stays unread, and the new
        // filter goes on from here.
        m_mark = target;
    } else if (failure) {
        emit pollFailed(*failure);
        co_return;
    }
    if (*m_mark >= target)
        m_catchUpTo.reset();
}

QCoro::Task<> LogSubscription::readRange(quint64 from, quint64 head)
{
    QPointer<LogSubscription> self(this);
    LogFilter range = m_filter;
    range.fromBlock = from;
    range.toBlock = m_filter.toBlock ? std::min(head, *m_filter.toBlock) : head;
    // The head block is read again next time: a log indexed late is not lost, and the
    // delivered set keeps it from coming twice. So is the last block of a poll's share.
    quint64 mark = head;
    constexpr quint64 share = kMaxRangesPerPoll * ChainClient::kMaxLogRange;
    if (from <= *range.toBlock && *range.toBlock - from >= share) {
        range.toBlock = from + share - 1;
        mark = *range.toBlock;
    }
    if (*range.fromBlock <= *range.toBlock) {
        const QList<EventLog> logs = co_await m_client->getLogs(range);
        if (!self || !m_active)
            co_return;
        m_dormant = false;
        if (!deliver(logs))
            co_return;
    }
    m_mark = mark;
    m_delivered.removeIf([mark](const QHash<QString, quint64>::iterator it) { return it.value() < mark; });
}

QCoro::Task<> LogSubscription::followByLogs()
{
    QPointer<LogSubscription> self(this);
    const quint64 reported = co_await m_client->blockNumber();
    if (!self || !m_active || !m_client)
        co_return;
    const quint64 head = believe(reported);
    if (!m_mark) {
        // From now on, like a new filter; the head block is read at once, so a node that
        // refuses log queries as well is known at the first poll, not after the next block.
        m_mark = head;
    }
    if (head < *m_mark) // a lagging backend behind a load balancer
        co_return;
    co_await readRange(*m_mark, head);
}

QCoro::Task<> LogSubscription::poll()
{
    if (!m_active || m_polling)
        co_return;
    if (!m_client || m_client->isClosed()) {
        m_active = false;
        co_return;
    }
    QPointer<LogSubscription> self(this);
    m_polling = true;
    std::optional<ChainError> failure;
    std::chrono::milliseconds next = m_interval;
    try {
        if (m_byLogs) {
            co_await followByLogs();
        } else if (m_filterId.isEmpty()) {
            co_await install();
        } else {
            const QList<EventLog> logs = co_await m_client->getFilterChanges(m_filterId);
            if (self && m_active && deliver(logs) && m_catchUpTo)
                co_await catchUp();
        }
    } catch (const ChainError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = ChainError(ChainError::Kind::NotJson, QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    m_polling = false;
    if (failure) {
        if (failure->kind() == ChainError::Kind::Closed) {
            m_active = false;
            co_return;
        }
        if (!m_filterId.isEmpty() && isFilterGone(*failure)) {
            m_filterId.clear();
            next = std::chrono::milliseconds(0);
        } else if (!m_filterId.isEmpty() && mayHaveLostChanges(*failure)) {
            // The node may have handed this poll's logs out in the reply that was lost, and
            // a filter hands them out once: a new filter, which reads the blocks since the
            // mark, brings them back. The failure is still told.
            if (m_client && !m_client->isClosed())
                m_client->uninstallFilter(m_filterId);
            m_filterId.clear();
            emit pollFailed(*failure);
            if (!self)
                co_return;
        } else if (m_filterId.isEmpty() && !m_byLogs && isRefused(*failure)) {
            // No filters here: new blocks' logs are asked for with eth_getLogs instead, from
            // the head on when no filter ever ran (install's mark is past the head).
            m_byLogs = true;
            m_catchUpTo.reset();
            if (!m_everInstalled)
                m_mark.reset();
            next = std::chrono::milliseconds(0);
        } else if (m_byLogs && isRefused(*failure)) {
            // Neither filters nor log queries: asking every interval would only spend the
            // node's limit. The next try starts afresh, from the head it then finds.
            m_dormant = true;
            m_byLogs = false;
            m_mark.reset();
            m_catchUpTo.reset();
            m_delivered.clear();
            next = m_dormantRetry;
        } else {
            emit pollFailed(*failure);
            if (!self)
                co_return;
        }
    }
    scheduleNext(next);
}

} // namespace eth
