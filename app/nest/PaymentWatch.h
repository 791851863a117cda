#pragma once

#include "AppExport.h"
#include "eth/Amount.h"
#include "eth/ContractHandle.h"
#include "eth/EventLog.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
class LogSubscription;
struct TransactionReceipt;
} // namespace eth

namespace yemaro {

// Learns the payment hash of one payment. Its own receipt is the source: once the
// transaction is sent, the receipt is asked for at the chain's block rhythm and its
// HashGenerado log (which comes with the receipt) read. Where the node serves logs, a
// subscription to HashGenerado may bring the same log sooner. Either way only a log of this
// payment's own transaction counts, one that names the payer and the nest; logs that arrive
// before that transaction's hash is known wait for it, logs the node marks removed (a
// reorganised block) never count.
//
// No node's word alone fixes the hash: it must be listed in the contract's index of the
// payer's hashes (hashesDeJugador) for this nest and this amount, among the entries added
// since the payment was sent (an older hash of the payer's is not this payment's). A
// receipt without a block number is no receipt; a reverted one ends the watch without a
// hash.
class APP_EXPORT PaymentWatch : public QObject
{
    Q_OBJECT
public:
    // How many of the payer's newest hashes are looked at for this one, and how often one
    // hash the index did not list is looked for again (a lagging node) before it is given up.
    static constexpr quint64 kHashesRecientes = 10;
    static constexpr int kComprobaciones = 3;

    PaymentWatch(eth::ChainClient *client, eth::ContractHandle game, QString payer, int nido, eth::Uint256 monto,
                 std::chrono::milliseconds receiptPoll);
    ~PaymentWatch() override;

    // The hash of the signed transaction, known before it is sent.
    void expect(const QString &transactionHash);
    // Reads how many hashes the payer's index holds before the payment is sent: this
    // payment's comes after them. Without it the newest ones are looked at.
    QCoro::Task<> countEarlierHashes();
    // The transaction went out (or may have): its receipt is asked for from now on.
    void sent();
    std::optional<QString> hash() const { return m_hash; }
    // The receipt was seen in a block with success: the payment needs no further wait.
    bool confirmed() const { return m_confirmed; }
    // The receipt says the transaction failed.
    bool reverted() const { return m_reverted; }
    // The fixed hash, waiting for it at most `limit`; nothing when the time ran out, the
    // transaction reverted, or the hash its receipt carried is not the contract's.
    QCoro::Task<std::optional<QString>> waitForHash(std::chrono::milliseconds limit);

Q_SIGNALS:
    void hashFixed(const QString &hash);
    // The watch will learn nothing more: a hash was fixed, or the receipt ended it without.
    void settled();

private:
    void consider(const eth::EventLog &log);
    void considerReceipt(const eth::TransactionReceipt &receipt);
    QCoro::Task<> pollReceipt();
    // Looks the candidate up in the contract's index of the payer's hashes.
    QCoro::Task<> check(QString candidate);
    void settle();

    QPointer<eth::ChainClient> m_client;
    eth::ContractHandle m_game;
    QString m_payer;
    int m_nido;
    eth::Uint256 m_monto;
    QString m_transaction;
    QList<eth::EventLog> m_early;
    std::unique_ptr<eth::LogSubscription> m_subscription;
    QTimer m_receiptTimer;
    bool m_askingReceipt = false;
    bool m_checking = false;
    // A candidate the index did not list yet, and how often it was looked for; one that
    // came while another was being looked up.
    QString m_candidate;
    int m_checks = 0;
    QString m_queued;
    // The payer's hashes before this payment.
    std::optional<quint64> m_earlier;
    std::optional<QString> m_hash;
    bool m_confirmed = false;
    bool m_reverted = false;
    bool m_settled = false;
};

} // namespace yemaro
