#pragma once

#include "AppExport.h"
#include "eth/ContractHandle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "eth/EventLog.h"

namespace eth {
class ChainClient;
class LogSubscription;
} // namespace eth

namespace yemaro {

// Listens for the game's HashGenerado logs from the moment it is made until it is
// destroyed. Only a log of this payment's own transaction fixes the payment hash: one that
// names the payer and the nest and comes from the transaction whose hash expect() gave.
// Logs that arrive before that hash is known wait for it; logs the node marks removed (a
// reorganised block) never count; later logs are ignored once the hash is fixed.
class APP_EXPORT PaymentWatch : public QObject
{
    Q_OBJECT
public:
    PaymentWatch(eth::ChainClient *client, eth::ContractHandle game, QString payer, int nido);
    ~PaymentWatch() override;

    // The hash of the signed transaction, known before it is sent.
    void expect(const QString &transactionHash);
    std::optional<QString> hash() const { return m_hash; }
    // The fixed hash, waiting for it at most `limit`.
    QCoro::Task<std::optional<QString>> waitForHash(std::chrono::milliseconds limit);

Q_SIGNALS:
    void hashFixed(const QString &hash);

private:
    void consider(const eth::EventLog &log);

    eth::ContractHandle m_game;
    QString m_payer;
    int m_nido;
    QString m_transaction;
    QList<eth::EventLog> m_early;
    std::unique_ptr<eth::LogSubscription> m_subscription;
    std::optional<QString> m_hash;
};

} // namespace yemaro
