/*
 * Finds the hash that one payment produced and accepts it only once the contract's own index lists
 * it. Two sources feed the search, the log subscription through consider and the polled receipt
 * through considerReceipt; both hand a candidate to check, which alone sets m_hash. The order of
 * calls is countEarlierHashes before the send, expect with the signed transaction's hash, then
 * sent, which does nothing while that hash is unknown. Logs, timer ticks or destruction can
 * intervene while a coroutine waits, so pollReceipt and check test their state again afterwards.
 * settle ends the watch once and wakes waitForHash.
 */
#include "nest/PaymentWatch.h"

#include "eth/ChainClient.h"
#include "eth/LogSubscription.h"
#include "eth/TransactionReceipt.h"
#include "records/HistoryRecords.h"
#include "wallet/PaymentHash.h"

#include <QCoroSignal>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcPayment)

namespace yemaro {

// Subscribes at once, before expect names a transaction, so that a log arriving early is kept. The
// client must exist at this point. The filter covers the event for the whole contract; narrowing
// to this payment is left to consider.
PaymentWatch::PaymentWatch(eth::ChainClient *client, eth::ContractHandle game, QString payer, int nido,
                           eth::Uint256 monto, std::chrono::milliseconds receiptPoll)
    : m_client(client), m_game(std::move(game)), m_payer(std::move(payer)), m_nido(nido), m_monto(std::move(monto))
{
    // Read from m_game, because the parameter has been moved from by now.
    const eth::AbiEvent &event = m_game.event(u"HashGenerado");
    m_subscription = client->subscribe(eth::LogFilter::forEvent(m_game.address(), event.topic()));
    connect(m_subscription.get(), &eth::LogSubscription::logReceived, this, &PaymentWatch::consider);
    m_receiptTimer.setInterval(receiptPoll);
    connect(&m_receiptTimer, &QTimer::timeout, this, [this] { pollReceipt(); });
}

// Defined here, where LogSubscription is a complete type, as the unique_ptr needs to delete it.
PaymentWatch::~PaymentWatch() = default;

void PaymentWatch::expect(const QString &transactionHash)
{
    m_transaction = transactionHash.toLower();
    // The list is emptied before the replay, and consider now compares each log with m_transaction
    // instead of storing it again.
    const QList<eth::EventLog> early = std::exchange(m_early, {});
    for (const eth::EventLog &log : early)
        consider(log);
}

QCoro::Task<> PaymentWatch::countEarlierHashes()
{
    QPointer self(this);
    QPointer<eth::ChainClient> client = m_client;
    if (!client)
        co_return;
    try {
        QList<eth::AbiValue> payer;
        payer.append(eth::AbiValue::fromAddress(m_payer));
        // Local copies live in the coroutine's frame, so the call does not depend on members if
        // the watch is destroyed while it waits.
        const eth::ContractHandle game = m_game;
        const QString contar = QStringLiteral("totalHashesDeJugador");
        const QList<eth::AbiValue> total = co_await client->callFunction(game, contar, payer);
        // Leaving m_earlier unset is not the same as zero: unset makes check look at the newest
        // entries, while zero means that the payer had no hashes and the search starts at the
        // first.
        if (!self || total.isEmpty() || total.first().toUint() > std::numeric_limits<quint64>::max())
            co_return;
        m_earlier = total.first().toUint().convert_to<quint64>();
    } catch (const std::exception &error) {
        if (self)
            qCDebug(lcPayment) << "the payer's hashes could not be counted:" << error.what();
    }
}

void PaymentWatch::sent()
{
    // A repeated call neither restarts the interval nor adds a request.
    if (m_settled || m_transaction.isEmpty() || m_receiptTimer.isActive())
        return;
    m_receiptTimer.start();
    // The first request goes out now instead of one interval later.
    pollReceipt();
}

void PaymentWatch::consider(const eth::EventLog &log)
{
    if (m_hash || m_settled || log.removed)
        return;
    if (m_transaction.isEmpty()) {
        m_early.append(log);
        return;
    }
    // Another transaction's log, even one naming this payer and nest (a second device, an
    // earlier payment mined now, or a node making it up), is not this payment's.
    if (log.transactionHash.compare(m_transaction, Qt::CaseInsensitive) != 0)
        return;
    if (auto hash = payment::paymentHashFromLog(m_game, log, m_payer, m_nido))
        check(*hash);
}

void PaymentWatch::considerReceipt(const eth::TransactionReceipt &receipt)
{
    // Without a block the node has not mined it yet, whatever else it says; one that names
    // no transaction, or another, proves nothing of this one.
    if (!receipt.blockNumber || !receipt.status
        || receipt.transactionHash.compare(m_transaction, Qt::CaseInsensitive) != 0)
        return;
    // A revert settles the watch even while a lookup is under way; check sees m_settled when it
    // resumes and fixes nothing.
    if (!receipt.succeeded()) {
        m_reverted = true;
        settle();
        return;
    }
    m_confirmed = true;
    std::optional<QString> found;
    for (const eth::EventLog &log : receipt.logs) {
        if (log.removed || log.transactionHash.compare(m_transaction, Qt::CaseInsensitive) != 0)
            continue;
        if ((found = payment::paymentHashFromLog(m_game, log, m_payer, m_nido)))
            break;
    }
    // A successful payment's receipt has it; one whose logs a node left out leaves the hash
    // to a log that may still come, within the wait's limit.
    if (found)
        check(*found);
}

QCoro::Task<> PaymentWatch::pollReceipt()
{
    // A tick that comes while a receipt request is still open is dropped, so slow replies do not
    // pile up requests.
    if (m_askingReceipt || m_settled || !m_client || m_client->isClosed())
        co_return;
    if (!m_confirmed) {
        QPointer self(this);
        m_askingReceipt = true;
        std::optional<eth::TransactionReceipt> receipt;
        try {
            receipt = co_await m_client->getTransactionReceipt(m_transaction);
        } catch (const std::exception &error) {
            if (self)
                qCDebug(lcPayment) << "receipt request failed:" << error.what();
        }
        if (!self)
            co_return;
        // Also reached after a failed request, so that the next tick can ask again.
        m_askingReceipt = false;
        if (receipt)
            considerReceipt(*receipt);
    }
    // A candidate the index did not list yet (a node behind the one that gave the receipt)
    // is looked for again at this rhythm.
    if (!m_hash && !m_settled && !m_candidate.isEmpty() && !m_checking)
        check(m_candidate);
}

QCoro::Task<> PaymentWatch::check(QString candidate)
{
    if (m_hash || m_settled || !m_client)
        co_return;
    // One lookup runs at a time. A later arrival replaces the one queued, so only the newest
    // waits.
    if (m_checking) {
        m_queued = candidate;
        co_return;
    }
    // The count of tries belongs to one candidate; a different one starts again from zero.
    if (candidate != m_candidate) {
        m_candidate = candidate;
        m_checks = 0;
    }
    if (m_checks >= kComprobaciones)
        co_return;
    ++m_checks;
    QPointer self(this);
    QPointer<eth::ChainClient> client = m_client;
    const eth::ContractHandle game = m_game;
    m_checking = true;
    bool listed = false;
    try {
        QList<eth::AbiValue> payer;
        payer.append(eth::AbiValue::fromAddress(m_payer));
        const QString contar = QStringLiteral("totalHashesDeJugador");
        const QString listar = QStringLiteral("hashesDeJugador");
        const QList<eth::AbiValue> total = co_await client->callFunction(game, contar, payer);
        if (!self)
            co_return;
        const eth::Uint256 count = total.isEmpty() ? eth::Uint256(0) : total.first().toUint();
        if (client && count > 0 && count <= std::numeric_limits<quint64>::max()) {
            const quint64 n = count.convert_to<quint64>();
            // With 12 hashes counted earlier and 13 now, this starts at 12 and reads one entry.
            // Without an earlier count, 25 hashes give start 15 and ten entries, and 4 give start
            // 0 and four entries. If a lagging node reports 11 after 12 were counted, the min
            // holds the start at 11, so the unsigned n - desde is 0 and does not wrap.
            const quint64 desde = m_earlier ? std::min(*m_earlier, n) : n - std::min(n, kHashesRecientes);
            QList<eth::AbiValue> tramo = payer;
            tramo.append(eth::AbiValue::fromUint(desde));
            tramo.append(eth::AbiValue::fromUint(std::min(n - desde, kHashesRecientes)));
            const QList<eth::AbiValue> index = co_await client->callFunction(game, listar, tramo);
            if (!self)
                co_return;
            for (const history::HashPagado &h : history::hashesDePagina(index, desde, kHashesRecientes)) {
                if (h.hash.compare(candidate, Qt::CaseInsensitive) == 0 && h.nido == m_nido && h.monto == m_monto) {
                    listed = true;
                    break;
                }
            }
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A failed read carries on as "not listed" and has used up one try.
        qCDebug(lcPayment) << "the payer's hashes could not be read:" << error.what();
    }
    m_checking = false;
    // The receipt may have ended the watch during the lookup, in which case its result no longer
    // counts.
    if (m_hash || m_settled)
        co_return;
    if (!listed) {
        qCDebug(lcPayment) << "a payment hash the contract does not list for this payer, nest and amount";
        // A different queued candidate gets its turn at once; the same one again is dropped, since
        // the timer repeats that lookup.
        if (!m_queued.isEmpty() && m_queued != candidate) {
            check(std::exchange(m_queued, {}));
            co_return;
        }
        m_queued.clear();
        // Given up once looked for often enough, when no receipt can bring another.
        if (m_checks >= kComprobaciones && m_confirmed)
            settle();
        co_return;
    }
    // Set before the signal, so that a slot calling hash() already finds it. A slot may also
    // delete the watch, hence the test of self before settle.
    m_hash = candidate.toLower();
    m_receiptTimer.stop();
    Q_EMIT hashFixed(*m_hash);
    if (self)
        settle();
}

void PaymentWatch::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    m_receiptTimer.stop();
    Q_EMIT settled();
}

QCoro::Task<std::optional<QString>> PaymentWatch::waitForHash(std::chrono::milliseconds limit)
{
    // settled is emitted only once, so waiting for it after the fact would last the whole limit.
    // Running out of time does not settle the watch: polling goes on, and a later call can wait
    // again.
    if (!m_settled) {
        // Named, not a temporary: g++ 12 destroys a temporary awaiter twice inside co_await.
        auto done = qCoro(this, &PaymentWatch::settled, limit);
        co_await done;
    }
    co_return m_hash;
}

} // namespace yemaro
