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

public:
    // logPollInterval: how often the clients built here poll their log filters.
    RpcSelection(AppServices services, std::chrono::milliseconds logPollInterval, QObject *parent = nullptr);
    // Closes the client in use: requests in flight fail at once.
    ~RpcSelection() override;

    QCoro::Task<> _loadRpcList();
    QCoro::Task<> _saveRpcList();
    // Emits initialized() once the client exists, so the screen can start reading prices.
    QCoro::Task<> _initializeRpcAndClient();
    // Operations the panel starts return an Operation: awaitable here, ignored by QML.
    Q_INVOKABLE yemaro::Operation _updateRpc(QString url, QString chainId);
    // The add dialog's "Guardar": true when the endpoint was added (the dialog closes).
    Q_INVOKABLE bool _guardarRpc();
    Q_INVOKABLE yemaro::Operation _eliminarRpc(int index);
    // The chain id of the first entry with this URL (the picker shows one item per entry).
    Q_INVOKABLE QString chainIdOf(const QString &url) const;

    // The endpoint in use.
    eth::ChainClient *ethClient() const { return m_ethClient.get(); }
    QString selectedRpcUrlInUse() const { return m_selectedRpcUrl; }
    qint64 selectedChainId() const { return m_selectedChainId; }
    std::optional<rpc::RpcEndpoint> selectedRpc() const { return m_selectedRpc; }
    const QList<rpc::RpcEndpoint> &rpcList() const { return m_rpcList; }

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

Q_SIGNALS:
    void rpcChanged();
    void rpcFieldsChanged();
    void initialized();

private:
    std::unique_ptr<eth::ChainClient> buildClient(const QString &url) const;
    void useClient(std::unique_ptr<eth::ChainClient> client);
    void showMessage(const QString &text, std::chrono::milliseconds duration);

    AppServices m_services;
    std::chrono::milliseconds m_logPollInterval;
    QList<rpc::RpcEndpoint> m_rpcList;
    QString m_selectedRpcUrl;
    qint64 m_selectedChainId;
    std::optional<rpc::RpcEndpoint> m_selectedRpc;
    std::unique_ptr<eth::ChainClient> m_ethClient;
    QString m_rpcUrlText;
    QString m_chainIdText;
};

} // namespace yemaro
