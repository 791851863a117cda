#pragma once

#include "AppExport.h"
#include "history/HistoryListModel.h"
#include "history/HistoryTimings.h"
#include "shell/AppContext.h"
#include "shell/Operation.h"

#include "eth/Amount.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <memory>

namespace eth {
class ChainClient;
}

namespace yemaro {

class HashRefund;
class HistoryScanner;
class NestWallet;
class Withdrawal;

// "Mis sorteos": every entry of the wallet with its round's state, newest first, the paid
// hashes not used yet (each with "Entrar" and "Reembolsar"), the payments still being
// resolved, and a place for an amount the contract holds for the player. The rows come from the local cache at
// once and from the chain after; an open screen reads the new blocks every little while.
// One payment hash as the contract's index of the wallet holds it.
struct HashDelIndice
{
    int nido = 0;
    eth::Uint256 monto;
    int estado = 0;   // 0 unused, 1 used, 2 refunded
};

class APP_EXPORT MisSorteosScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QString rpcUrl READ rpcUrl WRITE setRpcUrl)
    Q_PROPERTY(QString contractAddress READ contractAddress WRITE setContractAddress)
    Q_PROPERTY(QString contractAbi READ contractAbi WRITE setContractAbi)
    Q_PROPERTY(QString publicAddress READ publicAddress WRITE setPublicAddress)
    Q_PROPERTY(QString userId READ userId WRITE setUserId)
    Q_PROPERTY(QString userIdSignature READ userIdSignature WRITE setUserIdSignature)
    Q_PROPERTY(int chainId READ chainId WRITE setChainId)

    Q_PROPERTY(yemaro::HistoryListModel *sorteos READ sorteos CONSTANT)
    Q_PROPERTY(bool cargando READ cargando NOTIFY cargandoChanged)
    Q_PROPERTY(QString aviso READ aviso NOTIFY avisoChanged)
    // One map per unused paid hash: nido, hash, texto. The key chain's hashes, and those the
    // contract's index of the wallet holds unused that the key chain does not (a hash a
    // void round freed after the nest archived it as used).
    Q_PROPERTY(QVariantList hashes READ hashes NOTIFY hashesChanged)
    // A refund is under way: "Reembolsar" waits for it.
    Q_PROPERTY(bool reembolsando READ reembolsando NOTIFY reembolsandoChanged)
    // One map per payment still being resolved: nido, texto, enlace.
    Q_PROPERTY(QVariantList pendientes READ pendientes NOTIFY hashesChanged)
    // The amount the contract holds for the player, and "Retirar".
    Q_PROPERTY(bool acreditadoVisible READ acreditadoVisible NOTIFY acreditadoChanged)
    Q_PROPERTY(QString acreditadoTexto READ acreditadoTexto NOTIFY acreditadoChanged)

public:
    struct Parametros
    {
        QString rpcUrl;
        QString contractAddress;
        QString contractAbi;
        QString publicAddress;
        QString userId;
        QString userIdSignature;
        int chainId = 0;
    };
    using Timings = HistoryTimings;

    explicit MisSorteosScreenState(QObject *parent = nullptr);
    MisSorteosScreenState(AppServices services, Parametros parametros, Timings timings, QString carpetaCache,
                          quint64 primerBloque, QObject *parent = nullptr);
    ~MisSorteosScreenState() override;

    // The cached rows at once, then the chain's; then a read every Timings::refresh.
    void start();
    // One read of the chain (the new blocks, the open rounds, the hashes).
    Q_INVOKABLE yemaro::Operation actualizar();

    // A tap on a row: a waiting or drawing round opens its incubator.
    Q_INVOKABLE void abrirSorteo(int fila);
    // "Entrar" of an unused hash: the nest's basket list with it.
    Q_INVOKABLE void entrarConHash(int nido, const QString &hash);
    // A transaction's explorer page.
    Q_INVOKABLE void abrirEnlace(const QString &enlace);
    // "Retirar": the credited amount sent to the player's own address, under the fee and
    // chain checks of a payment.
    Q_INVOKABLE yemaro::Operation retirar();
    // "Reembolsar" of an unused hash: its amount credited by the contract, to withdraw with
    // "Retirar"; the hash leaves the key chain's live list for its archive.
    Q_INVOKABLE yemaro::Operation reembolsar(int nido, const QString &hash);

    HistoryListModel *sorteos() const { return m_sorteos; }
    bool cargando() const { return m_cargando; }
    QString aviso() const { return m_aviso; }
    QVariantList hashes() const { return m_hashes; }
    QVariantList pendientes() const { return m_pendientes; }
    bool acreditadoVisible() const;
    QString acreditadoTexto() const;
    bool reembolsando() const;
    Withdrawal *retiro() const { return m_retiro; }
    HashRefund *reembolso() const { return m_reembolso; }
    bool refrescoActivo() const { return m_refresco.isActive(); }

    const Parametros &parametros() const { return m_parametros; }
    QString rpcUrl() const { return m_parametros.rpcUrl; }
    QString contractAddress() const { return m_parametros.contractAddress; }
    QString contractAbi() const { return m_parametros.contractAbi; }
    QString publicAddress() const { return m_parametros.publicAddress; }
    QString userId() const { return m_parametros.userId; }
    QString userIdSignature() const { return m_parametros.userIdSignature; }
    int chainId() const { return m_parametros.chainId; }
    void setRpcUrl(const QString &v) { m_parametros.rpcUrl = v; }
    void setContractAddress(const QString &v) { m_parametros.contractAddress = v; }
    void setContractAbi(const QString &v) { m_parametros.contractAbi = v; }
    void setPublicAddress(const QString &v) { m_parametros.publicAddress = v; }
    void setUserId(const QString &v) { m_parametros.userId = v; }
    void setUserIdSignature(const QString &v) { m_parametros.userIdSignature = v; }
    void setChainId(int v) { m_parametros.chainId = v; }

    HistoryScanner *scanner() const { return m_scanner.get(); }

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void cargandoChanged();
    void avisoChanged();
    void hashesChanged();
    void acreditadoChanged();
    void reembolsandoChanged();

private:
    QCoro::Task<> leerHashes();
    // The contract's index of the wallet's hashes (nest, amount, state), by lower-case hash;
    // empty when the node cannot give it.
    QCoro::Task<QHash<QString, HashDelIndice>> leerIndiceDeHashes();
    void setAviso(const QString &aviso);
    void alReembolsar(const QString &hash);

    AppServices m_services;
    Parametros m_parametros;
    Timings m_timings;
    QString m_carpetaCache;
    quint64 m_primerBloque = 0;
    bool m_started = false;

    HistoryListModel *m_sorteos;
    std::unique_ptr<eth::ChainClient> m_client;
    std::unique_ptr<HistoryScanner> m_scanner;
    std::unique_ptr<NestWallet> m_wallet;
    Withdrawal *m_retiro = nullptr;
    HashRefund *m_reembolso = nullptr;
    QTimer m_refresco;
    bool m_cargando = false;
    QString m_aviso;
    QVariantList m_hashes;
    // The amounts the index gives for the shown hashes, by lower-case hash.
    QHash<QString, eth::Uint256> m_montos;
    QVariantList m_pendientes;
};

} // namespace yemaro
