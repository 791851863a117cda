#pragma once

#include "AppExport.h"
#include "baskets/BasketTimings.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/Operation.h"

#include "eth/ContractHandle.h"
#include "eth/WalletKey.h"

#include <QMap>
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

class BasketEntry;
class ReadQuorum;

// The basket list of one nest: its own chain client, contract handle and wallet key, the
// balance with its refresh, the welcome notice and the participant counts read by taps. A
// tap enters a basket with the payment hash the screen was opened with (BasketEntry).
class APP_EXPORT CanastasScreenState : public QObject, public QQmlParserStatus, public BackGuard
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // The screen's nine parameters, set once by the page before the state starts.
    Q_PROPERTY(QString rpcUrl READ rpcUrl WRITE setRpcUrl)
    Q_PROPERTY(QString contractAddress READ contractAddress WRITE setContractAddress)
    Q_PROPERTY(QString contractAbi READ contractAbi WRITE setContractAbi)
    Q_PROPERTY(QString publicAddress READ publicAddress WRITE setPublicAddress)
    Q_PROPERTY(int nido READ nido WRITE setNido)
    Q_PROPERTY(QString userId READ userId WRITE setUserId)
    Q_PROPERTY(QString userIdSignature READ userIdSignature WRITE setUserIdSignature)
    Q_PROPERTY(QString hashPago READ hashPago WRITE setHashPago)
    Q_PROPERTY(int chainId READ chainId WRITE setChainId)

    Q_PROPERTY(QString balanceText READ balanceText NOTIFY balanceChanged)
    Q_PROPERTY(bool mostrarMensajeBienvenida READ mostrarMensajeBienvenida NOTIFY mensajeBienvenidaChanged)
    Q_PROPERTY(bool noVolverAMostrar READ noVolverAMostrar NOTIFY mensajeBienvenidaChanged)
    // One map per basket, 1 to 10: numero, relleno, etiqueta, colorBorde, colorRelleno.
    Q_PROPERTY(QVariantList canastas READ canastas NOTIFY participantesChanged)
    // An entry is running: a tap on any basket does nothing until it ends.
    Q_PROPERTY(bool entrando READ entrando NOTIFY entrandoChanged)

public:
    struct Parametros
    {
        QString rpcUrl;
        QString contractAddress;
        QString contractAbi;
        QString publicAddress;
        int nido = 0;
        QString userId;
        QString userIdSignature;
        QString hashPago;
        int chainId = 0;
    };

    using Timings = BasketTimings;

    explicit CanastasScreenState(QObject *parent = nullptr);
    CanastasScreenState(AppServices services, Parametros parametros, Timings timings, QObject *parent = nullptr);
    // The dispose step: the balance timer stops and the chain client closes, which fails
    // whatever is still in flight.
    ~CanastasScreenState() override;

    // Start-up, in order: the chain client, the contract, then the key, the notice
    // preference and the balance side by side, then the refresh timer. QML runs it when the
    // page is complete; tests call it themselves.
    void start();

    // Operations that QML starts return an Operation: awaitable here, ignored by QML.
    Q_INVOKABLE yemaro::Operation _fetchBalance();
    void _startBalanceAutoRefresh();
    QCoro::Task<> _loadCredentials();
    void _initContract();
    QCoro::Task<> _cargarPreferenciaMensajeBienvenida();
    // Title and message in white on the Theme colour named; "Aceptar" closes it. With an
    // extra action, resolves to true when the player chose that one.
    QCoro::Task<bool> _mostrarDialogo(QString titulo, QString mensaje, QString color, QString accionExtra = {});
    // One entry at a time: two would spend the one payment hash twice.
    Q_INVOKABLE yemaro::Operation _entrarCanasta(int canasta);
    bool entrando() const { return m_entrando; }

    // The notice's tick box (true or Qt::Checked ticks it; anything else unticks it) and
    // its "Entendido" button.
    Q_INVOKABLE void setNoVolverAMostrar(const QVariant &value);
    Q_INVOKABLE yemaro::Operation entendido();

    // "¿Quieres salir?" on every back request.
    QCoro::Task<bool> allowLeave() override;

    const Parametros &parametros() const { return m_parametros; }
    QString rpcUrl() const { return m_parametros.rpcUrl; }
    QString contractAddress() const { return m_parametros.contractAddress; }
    QString contractAbi() const { return m_parametros.contractAbi; }
    QString publicAddress() const { return m_parametros.publicAddress; }
    int nido() const { return m_parametros.nido; }
    QString userId() const { return m_parametros.userId; }
    QString userIdSignature() const { return m_parametros.userIdSignature; }
    QString hashPago() const { return m_parametros.hashPago; }
    int chainId() const { return m_parametros.chainId; }
    void setRpcUrl(const QString &value) { m_parametros.rpcUrl = value; }
    void setContractAddress(const QString &value) { m_parametros.contractAddress = value; }
    void setContractAbi(const QString &value) { m_parametros.contractAbi = value; }
    void setPublicAddress(const QString &value) { m_parametros.publicAddress = value; }
    void setNido(int value) { m_parametros.nido = value; }
    void setUserId(const QString &value) { m_parametros.userId = value; }
    void setUserIdSignature(const QString &value) { m_parametros.userIdSignature = value; }
    void setHashPago(const QString &value) { m_parametros.hashPago = value; }
    void setChainId(int value) { m_parametros.chainId = value; }

    std::optional<double> balance() const { return m_balance; }
    QString balanceText() const;
    bool mostrarMensajeBienvenida() const { return m_mostrarMensajeBienvenida; }
    bool noVolverAMostrar() const { return m_noVolverAMostrar; }
    QVariantList canastas() const;
    // The last count read for the basket; 0 until a tap reads one.
    int participantes(int canasta) const { return m_participantesPorCanasta.value(canasta, 0); }
    void setParticipantes(int canasta, int count);

    const AppServices &services() const { return m_services; }
    const Timings &timings() const { return m_timings; }
    eth::ChainClient *ethClient() const { return m_ethClient.get(); }
    // What bounds an entry's signature and takes its send: the endpoint in use first,
    // checked against the build's endpoints of other operators.
    ReadQuorum *readQuorum() const { return m_quorum.get(); }
    const std::optional<eth::ContractHandle> &contract() const { return m_contract; }
    const std::optional<eth::WalletKey> &credentials() const { return m_credentials; }
    bool balanceRefreshActive() const { return m_balanceTimer && m_balanceTimer->isActive(); }

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void balanceChanged();
    void mensajeBienvenidaChanged();
    void participantesChanged();
    void entrandoChanged();

private:
    AppServices m_services;
    Parametros m_parametros;
    Timings m_timings;
    bool m_started = false;

    std::unique_ptr<eth::ChainClient> m_ethClient;
    std::unique_ptr<ReadQuorum> m_quorum;
    std::optional<eth::ContractHandle> m_contract;
    std::optional<eth::WalletKey> m_credentials;
    bool m_mostrarMensajeBienvenida = true;
    bool m_noVolverAMostrar = false;
    QMap<int, int> m_participantesPorCanasta;
    std::optional<double> m_balance;
    std::unique_ptr<QTimer> m_balanceTimer;
    std::unique_ptr<BasketEntry> m_entrada;
    bool m_entrando = false;
};

} // namespace yemaro
