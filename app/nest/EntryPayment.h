#pragma once

#include "AppExport.h"
#include "chain/SignedGameCall.h"
#include "eth/Amount.h"
#include "eth/WalletKey.h"
#include "nest/ConfirmedPayment.h"
#include "nest/NestTimings.h"
#include "wallet/PendingPayment.h"

#include <QMap>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

namespace eth {
class ChainClient;
}

namespace yemaro {

class HashReconciliation;
class NestWallet;
class RpcSelection;

// Paying a nest's entry to the game contract, the displayed prices, and recovering the
// payment hashes of payments whose event never reached the screen.
class APP_EXPORT EntryPayment : public QObject
{
    Q_OBJECT
public:
    EntryPayment(RpcSelection *rpc, NestWallet *wallet, HashReconciliation *reconciliation, NestTimings timings,
                 QObject *parent = nullptr);

    // What the confirmation states: the nest's displayed price in wei and the node's gas price,
    // refused above the build's ceiling. Throws payment::PaymentError with the player's message.
    QCoro::Task<payment::ConfirmedPayment> quote(int nido);

    // The whole payment of the confirmed price; returns the payment hash, or an empty text
    // when the player declined a raised gas price (nothing signed). Every failure arrives as a
    // payment::PaymentError whose text is the message for the player. A contract price other
    // than the confirmed one sends nothing; a gas price above the confirmed one is put to the
    // player through `reconfirm` before anything is signed.
    //
    // An earlier payment that may still be on its way is settled first (settlePendingPayments):
    // one of this nest that turns out paid is this press's result, and nothing new is sent;
    // one still unknown stops the payment with the message to wait. A payment whose own
    // outcome is unknown (its send may have reached a node, and no receipt came in time) says
    // so instead of inviting a retry, and is settled again in the background.
    QCoro::Task<QString> pay(int nido, payment::ConfirmedPayment confirmed, payment::Reconfirmation reconfirm);

    QCoro::Task<eth::Uint256> _getPrecioNido(int nido);
    QCoro::Task<eth::Uint256> _obtenerNonceContrato(QString address);
    // A fresh commitment from the system's secure random source: never the same twice.
    QString _generarHashPagoSeguro(const QString &address, int nido, const eth::Uint256 &priceWei,
                                   const eth::Uint256 &nonce) const;
    // Ends when the transaction is in a block with success status; throws "Transacción
    // revertida" on failure status and payment::ReceiptWaitExpired after the wait's limit.
    QCoro::Task<> _esperarConfirmacionTransaccion(QString transactionHash);

    // Reads each nest's price from the contract into the displayed prices; reports nothing.
    QCoro::Task<> refreshPrices();
    QMap<int, double> preciosNido() const;
    QMap<int, eth::Uint256> preciosNidoWei() const { return m_preciosWei; }

    // What settling the sent payments found: hashes the key chain gained (nest, hash), and the
    // payments no one can tell about yet.
    struct PendingSettlement
    {
        QList<QPair<int, QString>> recovered;
        wallet::PendingPayments unsettled;
    };
    // Payments that were sent but never matched to their hash (of one nest, or of every nest
    // when none is given) are settled by their own receipt: its HashGenerado log gives the
    // hash, its failure status ends them. Those left are settled by the contract's index at
    // the finalized block (HashReconciliation), once that block's account nonce has passed
    // theirs. Never by a single empty answer. Settled records go to the archive. Reports
    // nothing; a failure leaves the records for the next time.
    QCoro::Task<PendingSettlement> settlePendingPayments(std::optional<int> nido = std::nullopt);

Q_SIGNALS:
    void preciosChanged();

private:
    struct Attempt;

    // The steps of a payment, in their order. Each checks after every wait that this object
    // is still there and ends with chains::OwnerGone when it is not.
    // An earlier payment of this nest that went through: its hash.
    QCoro::Task<std::optional<QString>> settleEarlierPayments(int nido, QString address);
    // Earlier payments no node shows and whose nonce the new one takes; any other stops it.
    QCoro::Task<> replaceUnseenPayments(wallet::PendingPayments unsettled, QString address);
    // The price, the balance and the commitment checked and made, the watch started.
    QCoro::Task<> prepareCommitment(Attempt &attempt);
    QCoro::Task<> requireConfirmedPrice(int nido, eth::Uint256 confirmedPrice);
    // Signed, kept as pending and sent; a send whose reply was lost goes on to its receipt.
    QCoro::Task<> sendPayment(Attempt &attempt);
    // The gas price to sign at; nothing when the player declined a raised one.
    QCoro::Task<std::optional<eth::Uint256>> confirmRaisedGasPrice(const Attempt &attempt);
    QCoro::Task<chains::SignedGameCall> signEntry(const Attempt &attempt, eth::WalletKey key, eth::Uint256 gasPrice);
    QCoro::Task<> settleSendFailure(Attempt &attempt);
    QCoro::Task<QString> awaitPaymentHash(Attempt &attempt);
    QCoro::Task<> keepPaidHash(int nido, QString paid, QString transactionHash);
    // The receipt in a block, unless the watch saw it already.
    QCoro::Task<> awaitMined(const Attempt &attempt);

    // The steps of settling: by each payment's own receipt (the transactions settled, lower
    // case), then by the contract's index (those still open). Nothing once this object or
    // the wallet has gone.
    QCoro::Task<std::optional<QSet<QString>>> settleByReceipts(wallet::PendingPayments payments, QSet<QString> before);
    QCoro::Task<std::optional<wallet::PendingPayments>> settleByIndex(wallet::PendingPayments left);

    eth::ChainClient *requireClient() const;
    // After a payment whose outcome was unknown: settled again a few times, apart, until
    // nothing is left unsettled. One at a time.
    QCoro::Task<> settleLater();

    QPointer<RpcSelection> m_rpc;
    QPointer<NestWallet> m_wallet;
    QPointer<HashReconciliation> m_reconciliation;
    NestTimings m_timings;
    bool m_settlingLater = false;
    // Displayed prices in wei, exactly as read: what the player confirms is what is paid.
    QMap<int, eth::Uint256> m_preciosWei;
};

} // namespace yemaro
