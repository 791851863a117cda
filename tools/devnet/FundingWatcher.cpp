/*
 * Tops up balances on the devnet, on request through addBalance() and by itself for the wallet
 * named in the key chain. The timer and start() launch poll() without awaiting it, so poll()
 * guards against overlapping itself and against the watcher being destroyed while it is suspended.
 */
#include "FundingWatcher.h"

#include "DevnetLog.h"

#include "eth/Hex.h"

#include <QJsonArray>

#include <QPointer>

namespace devnet {

eth::Uint256 FundingWatcher::bnbToWei(unsigned whole)
{
    return eth::Uint256(whole) * eth::Uint256(1'000'000'000'000'000'000ull);
}

FundingWatcher::FundingWatcher(eth::ChainClient* client, platform::SecureStore* store, eth::Uint256 grant,
                               Timing timing, QObject* parent)
    : QObject(parent), m_client(client), m_store(store), m_grant(grant)
{
    m_timer.setInterval(timing.pollInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

QCoro::Task<eth::Uint256> FundingWatcher::addBalance(eth::ChainClient* client, QString address, eth::Uint256 amount)
{
    const eth::Uint256 balance = co_await client->getBalance(address);
    const eth::Uint256 updated = balance + amount;
    // anvil_setBalance sets an absolute amount, hence the read first. Grants to one address must
    // run one after another, or the later write would drop the earlier grant.
    const QJsonArray params{address, eth::toQuantity(updated)};
    co_await client->request(QStringLiteral("anvil_setBalance"), params);
    co_return updated;
}

void FundingWatcher::start()
{
    m_timer.start();
    poll();
}

void FundingWatcher::stop()
{
    m_timer.stop();
}

QCoro::Task<> FundingWatcher::poll()
{
    // A tick that comes during a slow poll is dropped, not queued.
    if (m_polling)
        co_return;
    m_polling = true;
    // Checked after each suspension before a member is touched.
    QPointer self(this);
    QString failure;
    try {
        const std::optional<QString> stored = co_await m_store->read(QStringLiteral("publicAddress"));
        if (!self)
            co_return;
        // Lower case makes one address in two spellings count once in m_seen. A missing entry
        // becomes an empty string and fails the size check.
        const QString address = stored.value_or(QString()).trimmed().toLower();
        if (eth::isHexOfSize(address, 20) && !m_seen.contains(address)) {
            const eth::Uint256 balance = co_await addBalance(m_client, address, m_grant);
            if (!self)
                co_return;
            // Recorded only after the grant succeeded, so a failed one is tried again at the next
            // poll.
            m_seen.insert(address);
            logEvent("fund", QStringLiteral("%1 to the player %2 from the key chain (balance %3)")
                                 .arg(bnb(m_grant), address, bnb(balance)));
            emit funded(address, balance);
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // A key chain that cannot be read stays so for a while: say it once, not every poll.
    if (!failure.isEmpty() && failure != m_lastFailure)
        logEvent("fund", QStringLiteral("cannot watch the key chain: %1").arg(failure));
    m_lastFailure = failure;
    m_polling = false;
}

} // namespace devnet
