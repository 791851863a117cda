#pragma once

#include "AppExport.h"
#include "eth/Amount.h"
#include "nest/ConfirmedPayment.h"
#include "nest/NestTimings.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

namespace eth {
class ChainClient;
}

namespace yemaro {

class NestWallet;
class RpcSelection;

// Paying a nest's entry to the game contract, the displayed prices, and recovering the
// payment hashes of payments whose event never reached the screen.
class APP_EXPORT EntryPayment : public QObject
{
    Q_OBJECT
public:
    EntryPayment(RpcSelection *rpc, NestWallet *wallet, NestTimings timings, QObject *parent = nullptr);

    // What the confirmation states: the nest's displayed price in wei and the node's gas price,
    // refused above the build's ceiling. Throws payment::PaymentError with the player's message.
    QCoro::Task<payment::ConfirmedPayment> quote(int nido);

    // The whole payment of the confirmed price; returns the payment hash, or an empty text
    // when the player declined a raised gas price (nothing signed). Every failure arrives as a
    // payment::PaymentError whose text is the message for the player. A contract price other
    // than the confirmed one sends nothing; a gas price above the confirmed one is put to the
    // player through `reconfirm` before anything is signed.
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

    // Payments of this nest that were sent but never matched to their hash: the hash is taken
    // from the transaction's receipt and appended to the nest's list. A transaction without
    // a receipt stays for the next time, unless the account's mined nonce has moved past the
    // one it was signed with. Settled records go to the archive. Reports nothing.
    QCoro::Task<> recoverPendingPayments(int nido);

Q_SIGNALS:
    void preciosChanged();

private:
    eth::ChainClient *requireClient() const;

    QPointer<RpcSelection> m_rpc;
    QPointer<NestWallet> m_wallet;
    NestTimings m_timings;
    // Displayed prices in wei, exactly as read: what the player confirms is what is paid.
    QMap<int, eth::Uint256> m_preciosWei;
};

} // namespace yemaro
