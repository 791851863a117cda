#pragma once

#include "AppExport.h"
#include "chain/RpcEndpoints.h"
#include "shell/AppContext.h"
#include "shell/Operation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {

class ReadQuorum;

// The endpoint list the player chooses from, the endpoint in use and the chain client built
// on it, with the settings panel's operations. The endpoint in use lives here only: every
// other part of the screen asks this object for the client, its URL and its chain id.
class APP_EXPORT RpcSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the nest screen's state")

    Q_PROPERTY(QStringList rpcUrls READ rpcUrls NOTIFY rpcChanged)
    Q_PROPERTY(int selectedRpcIndex READ selectedRpcIndex NOTIFY rpcChanged)
    Q_PROPERTY(QStringList addedRpcUrls READ addedRpcUrls NOTIFY rpcChanged)
    Q_PROPERTY(int builtInCount READ builtInCount CONSTANT)
    Q_PROPERTY(bool hasSelectedRpc READ hasSelectedRpc NOTIFY rpcChanged)
    Q_PROPERTY(QString selectedRpcUrl READ selectedRpcShownUrl NOTIFY rpcChanged)
    Q_PROPERTY(QString selectedRpcChainId READ selectedRpcShownChainId NOTIFY rpcChanged)
    Q_PROPERTY(QString rpcUrlText READ rpcUrlText WRITE setRpcUrlText NOTIFY rpcFieldsChanged)
    Q_PROPERTY(QString chainIdText READ chainIdText WRITE setChainIdText NOTIFY rpcFieldsChanged)
    Q_PROPERTY(bool checkingRpc READ checkingRpc NOTIFY checkingRpcChanged)
    Q_PROPERTY(bool readCheckEnabled READ readCheckEnabled WRITE setReadCheckEnabled NOTIFY readCheckChanged)

public:
    // How long the add dialog (and the load of a doubtful stored entry) waits for a node to
    // tell its chain.
    static constexpr std::chrono::milliseconds defaultChainCheckTimeout{10'000};

    // logPollInterval: how often the clients built here poll their log filters.
    RpcSelection(AppServices services, std::chrono::milliseconds logPollInterval, QObject *parent = nullptr);
    // Closes the client in use: requests in flight fail at once.
    ~RpcSelection() override;

    // Stored entries that are not usable (plain http outside loopback devnet builds) are
    // dropped; those whose chain id is not the build's are kept only when their node, asked,
    // is on the build's chain (relabelled), since switching to one would sign for its chain.
    QCoro::Task<> _loadRpcList();
    QCoro::Task<> _saveRpcList();
    // Emits initialized() once the client exists, so the screen can start reading prices.
    QCoro::Task<> _initializeRpcAndClient();
    // Operations the panel starts return an Operation: awaitable here, ignored by QML.
    Q_INVOKABLE yemaro::Operation _updateRpc(QString url, QString chainId);
    // The add dialog's "Guardar": the field checks, then the node is asked for its chain. Only
    // a node that answers the build's chain is saved: one on another chain, or one that does
    // not answer, is refused. rpcAgregado() tells the dialog to close.
    Q_INVOKABLE yemaro::Operation _guardarRpc();
    Q_INVOKABLE yemaro::Operation _eliminarRpc(int index);
    // The chain id of the first entry with this URL (the picker shows one item per entry).
    Q_INVOKABLE QString chainIdOf(const QString &url) const;

    // The endpoint in use.
    eth::ChainClient *ethClient() const { return m_ethClient.get(); }
    QString selectedRpcUrlInUse() const { return m_selectedRpcUrl; }
    qint64 selectedChainId() const { return m_selectedChainId; }
    std::optional<rpc::RpcEndpoint> selectedRpc() const { return m_selectedRpc; }
    const QList<rpc::RpcEndpoint> &rpcList() const { return m_rpcList; }
    // What is kept or shown as final is read through this: the endpoint in use and others
    // of other operators, kept up to date with the list and the selection.
    ReadQuorum *readQuorum() const { return m_readQuorum; }
    // Whether reads are checked against other operators' nodes (stored; on by default).
    bool readCheckEnabled() const { return m_readCheckEnabled; }
    void setReadCheckEnabled(bool enabled);

    QStringList rpcUrls() const;
    int selectedRpcIndex() const;
    QStringList addedRpcUrls() const;
    int builtInCount() const { return rpc::builtInCount; }
    bool hasSelectedRpc() const { return m_selectedRpc.has_value(); }
    QString selectedRpcShownUrl() const { return m_selectedRpc ? m_selectedRpc->url : QString(); }
    QString selectedRpcShownChainId() const { return m_selectedRpc ? m_selectedRpc->chainId : QString(); }
    QString rpcUrlText() const { return m_rpcUrlText; }
    void setRpcUrlText(const QString &text);
    QString chainIdText() const { return m_chainIdText; }
    void setChainIdText(const QString &text);
    // True while the add dialog waits for the new node's chain id.
    bool checkingRpc() const { return m_checkingRpc; }
    void setChainCheckTimeout(std::chrono::milliseconds timeout) { m_chainCheckTimeout = timeout; }

Q_SIGNALS:
    void rpcChanged();
    void rpcFieldsChanged();
    void initialized();
    void checkingRpcChanged();
    void rpcAgregado();
    void readCheckChanged();

private:
    std::unique_ptr<eth::ChainClient> buildClient(const QString &url) const;
    void useClient(std::unique_ptr<eth::ChainClient> client);
    void showMessage(const QString &text, std::chrono::milliseconds duration);
    void setCheckingRpc(bool checking);
    // The chain id the node of url tells, nothing when it does not answer in time.
    QCoro::Task<std::optional<quint64>> askChainId(QString url) const;
    void updateReadQuorum();

    AppServices m_services;
    std::chrono::milliseconds m_logPollInterval;
    QList<rpc::RpcEndpoint> m_rpcList;
    QString m_selectedRpcUrl;
    qint64 m_selectedChainId;
    std::optional<rpc::RpcEndpoint> m_selectedRpc;
    std::unique_ptr<eth::ChainClient> m_ethClient;
    QString m_rpcUrlText;
    QString m_chainIdText;
    bool m_checkingRpc = false;
    std::chrono::milliseconds m_chainCheckTimeout = defaultChainCheckTimeout;
    ReadQuorum *m_readQuorum = nullptr;
    bool m_readCheckEnabled = true;
};

} // namespace yemaro
