#pragma once

#include "AppExport.h"
#include "chain/RpcEndpoints.h"
#include "nest/WalletVault.h"
#include "shell/AppContext.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {

// The nest screen's state: the wallet vault, the balance, the endpoint list with its chain
// client, the settings panel's operations and the nest prices. The screen draws from the
// properties; every operation is a method here.
class APP_EXPORT NidoScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QString mnemonic READ mnemonic NOTIFY walletChanged)
    Q_PROPERTY(QString privateKey READ privateKey NOTIFY walletChanged)
    Q_PROPERTY(QString publicAddress READ publicAddress NOTIFY walletChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY walletChanged)
    Q_PROPERTY(QString userIdSignature READ userIdSignature NOTIFY walletChanged)
    Q_PROPERTY(bool walletGenerated READ walletGenerated NOTIFY walletChanged)
    Q_PROPERTY(bool isLoadingWallet READ isLoadingWallet NOTIFY walletChanged)
    Q_PROPERTY(bool canGenerateWallet READ canGenerateWallet NOTIFY walletChanged)
    Q_PROPERTY(bool showMnemonic READ showMnemonic NOTIFY visibilityChanged)
    Q_PROPERTY(bool showPrivateKey READ showPrivateKey NOTIFY visibilityChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceChanged)
    Q_PROPERTY(QString contractAddress READ contractAddress CONSTANT)
    Q_PROPERTY(QString contractShort READ contractShort CONSTANT)
    Q_PROPERTY(QStringList nestLabels READ nestLabels NOTIFY preciosChanged)
    Q_PROPERTY(QStringList rpcUrls READ rpcUrls NOTIFY rpcChanged)
    Q_PROPERTY(int selectedRpcIndex READ selectedRpcIndex NOTIFY rpcChanged)
    Q_PROPERTY(QStringList addedRpcUrls READ addedRpcUrls NOTIFY rpcChanged)
    Q_PROPERTY(bool hasSelectedRpc READ hasSelectedRpc NOTIFY rpcChanged)
    Q_PROPERTY(QString selectedRpcUrl READ selectedRpcShownUrl NOTIFY rpcChanged)
    Q_PROPERTY(QString selectedRpcChainId READ selectedRpcShownChainId NOTIFY rpcChanged)
    Q_PROPERTY(QString rpcUrlText READ rpcUrlText WRITE setRpcUrlText NOTIFY rpcFieldsChanged)
    Q_PROPERTY(QString chainIdText READ chainIdText WRITE setChainIdText NOTIFY rpcFieldsChanged)

public:
    struct Timings
    {
        std::chrono::milliseconds balanceRefresh{60'000};
    };

    explicit NidoScreenState(QObject *parent = nullptr);
    NidoScreenState(AppServices services, Timings timings, QObject *parent = nullptr);
    // The dispose step: stops the refresh and closes the chain client.
    ~NidoScreenState() override;

    // Start-up step: wallet load, endpoint resolution, balance refresh, list load. QML
    // runs it when the screen's component is complete; tests call it themselves.
    void start();

    // Operations (names as the game's other screens know them).
    QCoro::Task<> generateWallet();
    QCoro::Task<> _loadWalletData();
    QCoro::Task<> _fetchBalance(std::optional<QString> address = std::nullopt);
    void _startBalanceAutoRefresh();
    QCoro::Task<> _loadRpcList();
    QCoro::Task<> _saveRpcList();
    QCoro::Task<> _initializeRpcAndClient();
    QCoro::Task<> _updateRpc(QString url, QString chainId);
    QCoro::Task<> _fetchPreciosVisuales();
    QCoro::Task<> _eliminarRpc(int index);
    // The add dialog's "Guardar": true when the endpoint was added (the dialog closes).
    bool _guardarRpc();
    void _copyToClipboard(const QString &text);

    // For QML.
    Q_INVOKABLE void generarBilletera();
    Q_INVOKABLE void refrescarBalance();
    Q_INVOKABLE void copiar(const QString &text) { _copyToClipboard(text); }
    Q_INVOKABLE void copiarContrato();
    Q_INVOKABLE void alternarMnemonic();
    Q_INVOKABLE void alternarPrivateKey();
    Q_INVOKABLE void elegirRpc(int index);
    Q_INVOKABLE bool guardarRpc() { return _guardarRpc(); }
    Q_INVOKABLE void cancelarRpc();
    Q_INVOKABLE void eliminarRpc(int addedIndex);
    Q_INVOKABLE void mostrarOpcionesNido(int nido);

    // Read by the screen and by the tests.
    QString mnemonic() const { return m_wallet.mnemonic; }
    QString privateKey() const { return m_wallet.privateKey; }
    QString publicAddress() const { return m_wallet.publicAddress; }
    QString userId() const { return m_wallet.userId; }
    QString userIdSignature() const { return m_wallet.userIdSignature; }
    bool walletGenerated() const { return m_walletGenerated; }
    bool isLoadingWallet() const { return m_isLoadingWallet; }
    bool canGenerateWallet() const { return !m_walletGenerated && !m_isLoadingWallet; }
    bool showMnemonic() const { return m_showMnemonic; }
    bool showPrivateKey() const { return m_showPrivateKey; }
    std::optional<double> balance() const { return m_balance; }
    QString balanceText() const;
    QString contractAddress() const;
    QString contractShort() const;
    QStringList nestLabels() const;
    QStringList rpcUrls() const;
    int selectedRpcIndex() const;
    QStringList addedRpcUrls() const;
    bool hasSelectedRpc() const { return m_selectedRpc.has_value(); }
    QString selectedRpcShownUrl() const { return m_selectedRpc ? m_selectedRpc->url : QString(); }
    QString selectedRpcShownChainId() const { return m_selectedRpc ? m_selectedRpc->chainId : QString(); }
    QString rpcUrlText() const { return m_rpcUrlText; }
    void setRpcUrlText(const QString &text);
    QString chainIdText() const { return m_chainIdText; }
    void setChainIdText(const QString &text);

    const QList<rpc::RpcEndpoint> &rpcList() const { return m_rpcList; }
    QString selectedRpcUrlInUse() const { return m_selectedRpcUrl; }
    qint64 selectedChainId() const { return m_selectedChainId; }
    std::optional<rpc::RpcEndpoint> selectedRpc() const { return m_selectedRpc; }
    const wallet::PaymentHashes &paymentHashes() const { return m_paymentHashes; }
    QString contractAbiJson() const { return m_contractAbiJson; }
    eth::ChainClient *ethClient() const { return m_ethClient.get(); }
    bool balanceRefreshActive() const { return m_balanceTimer && m_balanceTimer->isActive(); }
    QMap<int, double> preciosNido() const { return m_preciosNido; }

    // "abcdef...hijk" for texts longer than 10 characters.
    static QString shortText(const QString &text);

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void walletChanged();
    void visibilityChanged();
    void balanceChanged();
    void preciosChanged();
    void rpcChanged();
    void rpcFieldsChanged();

private:
    bool shown() const { return !m_disposed; }
    void _clearCorruptedData();
    std::unique_ptr<eth::ChainClient> buildClient(const QString &url) const;
    void showMessage(const QString &text, std::chrono::milliseconds duration);

    AppServices m_services;
    Timings m_timings;
    bool m_started = false;
    bool m_disposed = false;

    wallet::WalletRecord m_wallet;
    std::optional<double> m_balance;
    bool m_walletGenerated = false;
    QString m_contractAbiJson;
    bool m_isLoadingWallet = true;
    std::unique_ptr<eth::ChainClient> m_ethClient;
    std::unique_ptr<QTimer> m_balanceTimer;
    bool m_showMnemonic = false;
    bool m_showPrivateKey = false;
    wallet::PaymentHashes m_paymentHashes;
    std::optional<rpc::RpcEndpoint> m_selectedRpc;
    QString m_rpcUrlText;
    QString m_chainIdText;
    QString m_selectedRpcUrl;
    qint64 m_selectedChainId = 56;
    QList<rpc::RpcEndpoint> m_rpcList;
    QMap<int, double> m_preciosNido{{1, 0.01}, {2, 0.02}, {3, 0.03}};
};

} // namespace yemaro
