#pragma once

#include "AppExport.h"
#include "nest/ConfirmedPayment.h"
#include "nest/NestTimings.h"
#include "wallet/WalletVault.h"
#include "records/StartupLine.h"
#include "shell/AppContext.h"
#include "shell/Operation.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {

class EntryPayment;
class HashReconciliation;
class HashVerification;
class NestWallet;
class RpcSelection;
class SecretClipboard;

// The nest screen's state: what the screen draws and every operation it starts. It composes
// one object per concern (the endpoint in use, the wallet, the payment, the verification of
// stored hashes) and adds the balance, the clipboard and the dialogs that lead from a nest
// button to the basket list.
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
    Q_PROPERTY(QStringList nestTitles READ nestTitles NOTIFY preciosChanged)
    Q_PROPERTY(yemaro::RpcSelection *rpc READ rpc CONSTANT)
    // Said while the results shown rest on one node's word (the check is off, or no node of
    // another operator answered); empty otherwise.
    Q_PROPERTY(QString avisoUnNodo READ avisoUnNodo NOTIFY avisoUnNodoChanged)
    // The start-up line of a draw the wallet is still in.
    Q_PROPERTY(yemaro::StartupLine *sorteoEnCurso READ sorteoEnCurso CONSTANT)

public:
    using Timings = NestTimings;

    explicit NidoScreenState(QObject *parent = nullptr);
    NidoScreenState(AppServices services, Timings timings, QObject *parent = nullptr);
    // The dispose step: stops the refresh; the endpoint selection closes its client.
    ~NidoScreenState() override;

    // Start-up step: wallet load, endpoint resolution, balance refresh, list load. QML
    // runs it when the screen's component is complete; tests call it themselves.
    void start();

    // Operations that QML starts return an Operation: awaitable here, ignored by QML.

    // The wallet.
    Q_INVOKABLE yemaro::Operation generateWallet();
    QCoro::Task<> _loadWalletData();

    // Balance, prices and clipboard.
    Q_INVOKABLE yemaro::Operation _fetchBalance(std::optional<QString> address = std::nullopt);
    void _startBalanceAutoRefresh();
    QCoro::Task<> _fetchPreciosVisuales();
    Q_INVOKABLE void _copyToClipboard(const QString &text);
    // The recovery phrase or the private key: hidden from clipboard histories and cleared
    // after m_timings.secretOnClipboard.
    Q_INVOKABLE void _copySecretToClipboard(const QString &secret);
    Q_INVOKABLE void copiarContrato();
    Q_INVOKABLE void alternarMnemonic();
    Q_INVOKABLE void alternarPrivateKey();

    // From a nest button to the basket list.
    Q_INVOKABLE yemaro::Operation _mostrarOpcionesNido(int nido, QString label);
    QCoro::Task<> _verificarHashesDelNido(int nido);
    // Reads the gas price for the fee line (a price above the ceiling ends here, with the
    // message bar), then asks the player; "Pagar" pays exactly what was shown.
    QCoro::Task<> _mostrarDialogoConfirmarPago(int nido, QString label);
    QCoro::Task<> _procesarPagoYMostrarHash(int nido, QString label, payment::ConfirmedPayment confirmed);
    // What the confirmation of the nest's payment states; throws payment::PaymentError.
    QCoro::Task<payment::ConfirmedPayment> _cotizarPago(int nido);
    // The payment hash, or an empty text when the player declined a raised fee; throws
    // payment::PaymentError carrying the player's message.
    QCoro::Task<QString> _pagarEntrada(int nido, payment::ConfirmedPayment confirmed,
                                       payment::Reconfirmation reconfirm = {});
    void _mostrarDialogoIngresarHash(int nido, const QString &hash);
    // The manual entry's "Entrar": true when the hash passed and the basket list opened (the
    // dialog closes); otherwise the message bar says why and the dialog stays.
    Q_INVOKABLE bool _entrarConHashIngresado(int nido, const QString &text);

    // "Mis sorteos", for the wallet on the endpoint in use.
    Q_INVOKABLE void abrirMisSorteos();
    StartupLine *sorteoEnCurso() const { return m_sorteoEnCurso; }

    // Read by the screen and by the tests.
    QString mnemonic() const;
    QString privateKey() const;
    QString publicAddress() const;
    QString userId() const;
    QString userIdSignature() const;
    bool walletGenerated() const;
    bool isLoadingWallet() const;
    bool canGenerateWallet() const;
    bool showMnemonic() const { return m_showMnemonic; }
    bool showPrivateKey() const { return m_showPrivateKey; }
    std::optional<double> balance() const { return m_balance; }
    QString balanceText() const;
    QString avisoUnNodo() const;
    QString contractAddress() const;
    QString contractShort() const;
    QStringList nestLabels() const;
    QStringList nestTitles() const;
    QMap<int, double> preciosNido() const;
    const wallet::PaymentHashes &paymentHashes() const;
    QString contractAbiJson() const;
    bool balanceRefreshActive() const { return m_balanceTimer && m_balanceTimer->isActive(); }

    RpcSelection *rpc() const { return m_rpc; }
    eth::ChainClient *ethClient() const;
    // The start-up look at the contract has ended, its tries spent or its answer in.
    bool startReconciliationDone() const { return m_startReconciliationDone; }

    // "abcdef...hijk" for texts longer than 10 characters.

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void walletChanged();
    void visibilityChanged();
    void balanceChanged();
    void preciosChanged();
    void avisoUnNodoChanged();
    void startReconciliationFinished();

private:
    void showMessage(const QString &text, std::chrono::milliseconds duration);
    void openCanastas(int nido, const QString &hashPago);
    // Once the wallet and the endpoint are known: the history's draw still running, and the
    // key chain's hashes against the contract's.
    void alConocerBilleteraYNodo();
    // That look at the contract, tried again a few times while it fails or a sent payment is
    // not final yet.
    QCoro::Task<> conciliarAlAbrir();
    // The wallet and endpoint in use, as the start-up line and "Mis sorteos" take them.
    StartupLine::Origen origenActual() const;
    // The confirmation dialog for these amounts; true on "Pagar".
    QCoro::Task<bool> confirmPayment(int nido, QString label, payment::ConfirmedPayment confirmed);

    AppServices m_services;
    Timings m_timings;
    bool m_started = false;
    bool m_reconciledAtStart = false;
    bool m_startReconciliationDone = false;

    RpcSelection *m_rpc;
    NestWallet *m_wallet;
    HashReconciliation *m_reconciliation;
    EntryPayment *m_payment;
    HashVerification *m_verification;

    std::optional<double> m_balance;
    std::unique_ptr<QTimer> m_balanceTimer;
    bool m_showMnemonic = false;
    bool m_showPrivateKey = false;
    SecretClipboard *m_secretClipboard = nullptr;
    StartupLine *m_sorteoEnCurso = nullptr;
};

} // namespace yemaro
