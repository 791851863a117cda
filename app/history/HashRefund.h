#pragma once

#include "AppExport.h"
#include "chain/GameCallReceipt.h"
#include "chain/SignedGameCall.h"
#include "eth/Amount.h"
#include "shell/Operation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace eth {
class ChainClient;
struct TransactionReceipt;
}

namespace yemaro {

class Dialogs;
class NestWallet;
class ReadQuorum;

// "Reembolsar" of a paid hash not used yet: `reembolsarHash` gives its amount back as a
// credit the player withdraws with "Retirar". Under the same chain and fee checks as a
// withdrawal: the node must serve the build's chain, its gas price and the estimate stay
// under the build's ceilings, and the player confirms the most the fee can cost before
// anything is signed. The refund counts as done only when the player's own receipt carries
// the contract's HashReembolsado for this hash and player and the contract holds the hash
// used; only then does the hash leave the key chain's live list, for its archive.
class APP_EXPORT HashRefund : public QObject
{
    Q_OBJECT

public:
    using Timings = chains::ReceiptWait;

    // `client` answers the chain client in use at each step (the screen may switch nodes);
    // `quorum` bounds the signature (nonce, gas price) and takes the send.
    HashRefund(std::function<eth::ChainClient *()> client, ReadQuorum *quorum, NestWallet *wallet, Dialogs *dialogs,
               Timings timings, QObject *parent = nullptr);

    bool reembolsando() const { return m_reembolsando; }

    // Asks the player to confirm the refund of `hash` (paid in nest `nido`; `montoWei`, when
    // known, is shown) with the fee line, sends it, waits for the receipt and checks it with
    // the contract. Every outcome ends in a message dialog; a second tap while one runs
    // does nothing.
    Operation reembolsar(int nido, const QString &hash, std::optional<eth::Uint256> montoWei);

Q_SIGNALS:
    void reembolsandoChanged();
    // The contract credited the hash's amount to the player, in this transaction.
    void reembolsado(const QString &hash, const QString &transactionHash);

private:
    QCoro::Task<> run(int nido, QString hash, std::optional<eth::Uint256> montoWei);
    // The steps of a refund after its checks. Each ends with chains::OwnerGone when this
    // object has gone during a wait.
    // The player's yes to the refund with the most its fee can cost; no without dialogs.
    QCoro::Task<bool> confirmRefund(int nido, QString hash, std::optional<eth::Uint256> montoWei,
                                    eth::Uint256 gasPrice);
    QCoro::Task<chains::SignedGameCall> signRefund(QString privateKey, QByteArray hashBytes, eth::Uint256 gasPrice);
    // The amount credited, on the receipt's log and the contract's state; RefundError else.
    QCoro::Task<eth::Uint256> confirmCredited(eth::TransactionReceipt receipt, QString address, QByteArray hashBytes);
    // The refunded hash to the archive; a failure leaves it to the nest's verification.
    QCoro::Task<> archiveRefunded(QString hash);
    QCoro::Task<> archive(QString hash);
    eth::ChainClient *requireClient() const;
    void setReembolsando(bool reembolsando);

    std::function<eth::ChainClient *()> m_client;
    QPointer<ReadQuorum> m_quorum;
    QPointer<NestWallet> m_wallet;
    QPointer<Dialogs> m_dialogs;
    Timings m_timings;
    bool m_reembolsando = false;
};

} // namespace yemaro
