#pragma once

#include "Deployer.h"

#include "BotCrew.h"
#include "DevnetNode.h"
#include "FaultProxy.h"
#include "FundingWatcher.h"
#include "GameTransactions.h"
#include "OracleResponder.h"
#include "RunnerOptions.h"

#include "eth/ChainClient.h"

#include "store/SecureStore.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>

namespace devnet {

// The whole devnet: node, contracts, funding, bots and oracle, set up in that order; or
// attached to a node and game deployed by someone else, only funding, bots and oracle.
class DevnetRunner : public QObject
{
    Q_OBJECT

public:
    explicit DevnetRunner(RunnerOptions options, QObject* parent = nullptr);
    ~DevnetRunner() override;

    // Everything up and running; the game's address. Throws std::runtime_error (or
    // eth::ChainError) with the reason when the devnet cannot come up.
    QCoro::Task<QString> start();
    // Stops the bots, the oracle and the watcher and ends anvil.
    void stop();

    static QString defaultAnvil();

signals:
    // anvil (or the fault proxy in front of it) ended by itself; the devnet is gone.
    void nodeLost(const QString& reason);

private:
    QCoro::Task<> startNode();
    QCoro::Task<> prepareBots(QString rejecter);
    QCoro::Task<> startFaultProxy();
    QCoro::Task<DrawSource> attachedDrawSource(QString coordinator);
    static quint16 freeLoopbackPort();

    RunnerOptions m_options;
    std::unique_ptr<DevnetNode> m_node;
    std::unique_ptr<FaultProxy> m_proxy;
    std::unique_ptr<eth::ChainClient> m_client;
    std::unique_ptr<GameTransactions> m_transactions;
    std::unique_ptr<platform::SecureStore> m_store;
    std::unique_ptr<FundingWatcher> m_watcher;
    std::unique_ptr<BotCrew> m_crew;
    std::unique_ptr<OracleResponder> m_oracle;
};

} // namespace devnet
