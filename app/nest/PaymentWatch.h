#pragma once

#include "AppExport.h"
#include "eth/ContractHandle.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
class LogSubscription;
struct EventLog;
} // namespace eth

namespace yemaro {

// Listens for the game's HashGenerado logs from the moment it is made until it is
// destroyed; the first log that names the payer and the nest fixes the payment hash,
// later ones are ignored.
class APP_EXPORT PaymentWatch : public QObject
{
    Q_OBJECT
public:
    PaymentWatch(eth::ChainClient *client, eth::ContractHandle game, QString payer, int nido);
    ~PaymentWatch() override;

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
    std::unique_ptr<eth::LogSubscription> m_subscription;
    std::optional<QString> m_hash;
};

} // namespace yemaro
