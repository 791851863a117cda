#pragma once

#include "eth/Amount.h"
#include "eth/ChainClient.h"

#include "store/SecureStore.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>

namespace devnet {

// Money for the devnet's players. The program keeps its wallet address in the key chain
// as "publicAddress"; the watcher reads it every so often and gives each address it sees
// for the first time in this run some BNB, so a player who just made a wallet can pay at
// once.
class FundingWatcher : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        std::chrono::milliseconds pollInterval{2'000};
    };

    static eth::Uint256 bnbToWei(unsigned whole);

    FundingWatcher(eth::ChainClient* client, platform::SecureStore* store, eth::Uint256 grant, Timing timing,
                   QObject* parent = nullptr);

    // Adds amount to the address's balance through anvil (anvil_setBalance), so funding
    // costs no account and takes no block. Returns the new balance.
    static QCoro::Task<eth::Uint256> addBalance(eth::ChainClient* client, QString address, eth::Uint256 amount);

    void start();
    void stop();

signals:
    void funded(const QString& address, const eth::Uint256& balance);

private:
    QCoro::Task<> poll();

    eth::ChainClient* m_client;
    platform::SecureStore* m_store;
    eth::Uint256 m_grant;
    QTimer m_timer;
    bool m_polling = false;
    QSet<QString> m_seen;
    QString m_lastFailure;
};

} // namespace devnet
