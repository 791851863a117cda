#pragma once

#include "AppExport.h"
#include "chain/GameCallReceipt.h"
#include "chain/SignedGameCall.h"
#include "eth/Amount.h"
#include "shell/Operation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace eth {
class ChainClient;
}

namespace yemaro {

class Dialogs;
class NestWallet;
class ReadQuorum;

// The player's credited payouts (a prize or refund the contract could not deliver, kept in
// its `saldoPendiente`) and their withdrawal with `retirar`, always to the player's own
// address, under the same chain and fee checks as an entry payment: the node must serve
// the build's chain, its gas price and the estimate stay under the build's ceilings, and
// the player confirms the most the fee can cost before anything is signed.
class APP_EXPORT Withdrawal : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the screen state that shows the credited amount")

    // The credited amount as BNB text ("0.05"); "0" until read or when nothing is owed.
    Q_PROPERTY(QString saldoPendiente READ saldoPendiente NOTIFY saldoChanged)
    Q_PROPERTY(bool haySaldo READ haySaldo NOTIFY saldoChanged)
    Q_PROPERTY(bool retirando READ retirando NOTIFY retirandoChanged)

public:
    using Timings = chains::ReceiptWait;

    // `client` answers the chain client in use at each step (the screen may switch nodes);
    // `quorum` bounds the signature (nonce, gas price) and takes the send.
    Withdrawal(std::function<eth::ChainClient *()> client, ReadQuorum *quorum, NestWallet *wallet, Dialogs *dialogs,
               Timings timings, QObject *parent = nullptr);

    QString saldoPendiente() const;
    eth::Uint256 saldoPendienteWei() const { return m_saldoWei; }
    bool haySaldo() const { return m_saldoWei > 0; }
    bool retirando() const { return m_retirando; }

    // Reads the player's credited amount from the contract; a failure leaves the last one.
    Q_INVOKABLE yemaro::Operation consultarSaldo();
    // The "Retirar" button: reads the amount, asks the player to confirm it with the fee
    // line, sends `retirar(own address)`, waits for the receipt and reads the amount again.
    // Every outcome ends in a message dialog; a second tap while one runs does nothing.
    Q_INVOKABLE yemaro::Operation retirar();

Q_SIGNALS:
    void saldoChanged();
    void retirandoChanged();
    // The withdrawal's transaction is in a block with success status.
    void retirado(const QString &transactionHash);

private:
    QCoro::Task<> readSaldo();
    QCoro::Task<> run();
    // The steps of a withdrawal after its checks; each ends with chains::OwnerGone when this
    // object has gone during a wait. The player's yes, no without dialogs:
    QCoro::Task<bool> confirmWithdrawal(QString address, eth::Uint256 credited, eth::Uint256 gasPrice);
    QCoro::Task<chains::SignedGameCall> signWithdrawal(QString privateKey, QString address, eth::Uint256 gasPrice);
    eth::ChainClient *requireClient() const;
    QString playerAddress() const;
    void setSaldo(const eth::Uint256 &wei);
    void setRetirando(bool retirando);

    std::function<eth::ChainClient *()> m_client;
    QPointer<ReadQuorum> m_quorum;
    QPointer<NestWallet> m_wallet;
    QPointer<Dialogs> m_dialogs;
    Timings m_timings;
    eth::Uint256 m_saldoWei = 0;
    bool m_retirando = false;
};

} // namespace yemaro
