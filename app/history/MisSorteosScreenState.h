#pragma once

#include "AppExport.h"
#include "history/HistoryListModel.h"
#include "records/HistoryTimings.h"
#include "shell/AppContext.h"
#include "shell/Operation.h"
#include "wallet/PendingPayment.h"

#include "eth/Amount.h"
#include "eth/ContractHandle.h"

#include <QHash>
#include <QSet>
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

namespace chains {
class RoundPush;
}

class HashRefund;
class HistoryScanner;
class NestWallet;
class ReadQuorum;
class Withdrawal;

// "Mis sorteos": every entry of the wallet with its round's state, stake, result and date,
// newest first, with the calls anyone may make for a round held up ("Pedir el sorteo",
// "Liquidar sorteo", "Anular ronda"), the totals paid, won, refunded and waiting to be
// withdrawn, the paid hashes not used yet (each with "Entrar" and "Reembolsar"), the
// payments still being resolved, and a place for an amount the contract holds for the player. The rows come from the local
// cache at once and from the contract's state after; an open screen reads again every
// little while, asking only for what can still change.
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
    // How far the read under way is, while it has rounds to ask about; empty otherwise.
    Q_PROPERTY(QString progreso READ progreso NOTIFY cargandoChanged)
    Q_PROPERTY(QString aviso READ aviso NOTIFY avisoChanged)
    // The last read failed: "Reintentar" shows.
    Q_PROPERTY(bool lecturaFallida READ lecturaFallida NOTIFY avisoChanged)
    // What the list says while it has no row: reading, could not read, or no entry yet.
    Q_PROPERTY(QString vacioTexto READ vacioTexto NOTIFY vacioTextoChanged)
    // The totals, each as "X BNB".
    Q_PROPERTY(QString totalPagado READ totalPagado NOTIFY totalesChanged)
    Q_PROPERTY(QString totalGanado READ totalGanado NOTIFY totalesChanged)
    Q_PROPERTY(QString totalReembolsado READ totalReembolsado NOTIFY totalesChanged)
    Q_PROPERTY(QString totalPorRetirar READ totalPorRetirar NOTIFY totalesChanged)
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
    // A withdrawal is under way: "Retirar" waits for it.
    Q_PROPERTY(bool retirando READ retirando NOTIFY retirandoChanged)
    // A call for a round is under way: every row's calls wait for it.
    Q_PROPERTY(bool empujando READ empujando NOTIFY empujandoChanged)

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
                          QObject *parent = nullptr);
    ~MisSorteosScreenState() override;

    // The cached rows at once, then the chain's; then a read every Timings::refresh.
    void start();
    // One read of the chain (the new entries and hashes, the rounds not final yet, the
    // credited amount). Also "Reintentar" and "Actualizar".
    Q_INVOKABLE yemaro::Operation actualizar();
    // "Volver a leer desde la blockchain": what this wallet's cache holds is dropped and the
    // whole history read again through the quorum, the message bar telling its start and end.
    // Refused while a read runs.
    Q_INVOKABLE yemaro::Operation volverALeer();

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
    // A row's "Pedir el sorteo", "Liquidar sorteo" or "Anular ronda" (`accion`, as the row's
    // `acciones` number it): the contract called for the row's round, under the fee and
    // chain checks of a payment, and the round read again once it is done. Only a call the
    // row offers is made.
    Q_INVOKABLE yemaro::Operation empujar(int fila, int accion);

    HistoryListModel *sorteos() const { return m_sorteos; }
    bool cargando() const { return m_cargando; }
    QString progreso() const;
    QString aviso() const { return m_aviso; }
    bool lecturaFallida() const { return m_lecturaFallida; }
    QString vacioTexto() const;
    history::Totales totales() const { return m_totales; }
    QString totalPagado() const;
    QString totalGanado() const;
    QString totalReembolsado() const;
    QString totalPorRetirar() const;
    bool retirando() const;
    QVariantList hashes() const { return m_hashes; }
    QVariantList pendientes() const { return m_pendientes; }
    bool acreditadoVisible() const;
    QString acreditadoTexto() const;
    bool reembolsando() const;
    bool empujando() const;
    Withdrawal *retiro() const { return m_retiro; }
    chains::RoundPush *empuje() const { return m_empuje; }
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
    void retirandoChanged();
    void empujandoChanged();
    void vacioTextoChanged();
    void totalesChanged();

private:
    // The warning of a read that failed, in the language of the moment.
    static QString sinNodo();
    QCoro::Task<> leerHashes();
    // The contract's index of the wallet's hashes as the last read gave it, by hash.
    using IndiceDeHashes = QHash<QString, history::HashPagado>;
    // The unused hashes to show, and the amounts the index gives for them by lower-case hash.
    struct HashesMostrados
    {
        QVariantList hashes;
        QHash<QString, eth::Uint256> montos;
    };
    // Whether a stored hash is spent, on the contract's word: its index, else hashesUsados.
    // False when neither can tell.
    QCoro::Task<bool> hashUsado(QString hash, const IndiceDeHashes &indice, eth::ContractHandle contract);
    void mostrarHash(HashesMostrados &mostrados, int nido, const QString &hash, const IndiceDeHashes &indice) const;
    QVariantList pendientesDe(const wallet::PendingPayments &pagos) const;
    void setAviso(const QString &aviso);
    void mostrarMensaje(const QString &texto);
    void setCargando(bool cargando);
    void mostrarFilas(const QList<history::Fila> &filas);
    void alProgresar(int hechas, int total);
    void alReembolsar(const QString &hash);
    // A call for a round is done: its row offers nothing until a read shows the round moved,
    // and the history is read again as soon as the finalized block can have it.
    void alEmpujar(quint64 ronda);
    // The rows of the rounds a call was made for offer none while that holds.
    void ocultarAcciones();
    QCoro::Task<> releerTrasEmpujar(quint64 ronda);
    AppServices m_services;
    Parametros m_parametros;
    Timings m_timings;
    QString m_carpetaCache;
    bool m_started = false;

    HistoryListModel *m_sorteos;
    std::unique_ptr<eth::ChainClient> m_client;
    // What the history keeps is read through this.
    std::unique_ptr<ReadQuorum> m_quorum;
    std::unique_ptr<HistoryScanner> m_scanner;
    std::unique_ptr<NestWallet> m_wallet;
    Withdrawal *m_retiro = nullptr;
    HashRefund *m_reembolso = nullptr;
    chains::RoundPush *m_empuje = nullptr;
    // Rounds a call was made for, with what their row showed then (its state and whether it
    // could be voided): none offers a call again until its row shows something else.
    QHash<quint64, std::pair<history::Estado, bool>> m_empujadas;
    // Rounds whose call is done and whose row is being read again.
    QSet<quint64> m_releyendo;
    QTimer m_refresco;
    bool m_cargando = false;
    int m_hechas = 0;
    int m_porLeer = 0;
    QString m_aviso;
    bool m_lecturaFallida = false;
    bool m_leido = false;   // a read has ended well at least once
    history::Totales m_totales;
    // Hashes this screen refunded: gone at once, whatever a node lagging behind the receipt says.
    QSet<QString> m_reembolsados;
    QVariantList m_hashes;
    // The amounts the index gives for the shown hashes, by lower-case hash.
    QHash<QString, eth::Uint256> m_montos;
    QVariantList m_pendientes;
};

} // namespace yemaro
