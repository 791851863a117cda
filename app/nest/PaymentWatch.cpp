#include "nest/PaymentWatch.h"

#include "eth/ChainClient.h"
#include "eth/LogSubscription.h"
#include "nest/PaymentHash.h"

#include <QCoroSignal>

#include <utility>

namespace yemaro {

PaymentWatch::PaymentWatch(eth::ChainClient *client, eth::ContractHandle game, QString payer, int nido)
    : m_game(std::move(game)), m_payer(std::move(payer)), m_nido(nido)
{
    const eth::AbiEvent &event = m_game.event(u"HashGenerado");
    m_subscription = client->subscribe(eth::LogFilter::forEvent(m_game.address(), event.topic()));
    connect(m_subscription.get(), &eth::LogSubscription::logReceived, this, &PaymentWatch::consider);
}

PaymentWatch::~PaymentWatch() = default;

void PaymentWatch::expect(const QString &transactionHash)
{
    m_transaction = transactionHash.toLower();
    const QList<eth::EventLog> early = std::exchange(m_early, {});
    for (const eth::EventLog &log : early)
        consider(log);
}

void PaymentWatch::consider(const eth::EventLog &log)
{
    if (m_hash || log.removed)
        return;
    if (m_transaction.isEmpty()) {
        m_early.append(log);
        return;
    }
    // Another transaction's log, even one naming this payer and nest (a second device, an
    // earlier payment mined now, or a node making it up), is not this payment's.
    if (log.transactionHash.compare(m_transaction, Qt::CaseInsensitive) != 0)
        return;
    if (auto hash = payment::paymentHashFromLog(m_game, log, m_payer, m_nido)) {
        m_hash = hash;
        Q_EMIT hashFixed(*hash);
    }
}

QCoro::Task<std::optional<QString>> PaymentWatch::waitForHash(std::chrono::milliseconds limit)
{
    if (!m_hash) {
        // Named, not a temporary: g++ 12 destroys a temporary awaiter twice inside co_await.
        auto fixed = qCoro(this, &PaymentWatch::hashFixed, limit);
        co_await fixed;
    }
    co_return m_hash;
}

} // namespace yemaro
