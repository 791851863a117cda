#pragma once

#include "AppExport.h"
#include "wallet/PendingPayment.h"
#include "wallet/WalletVault.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

namespace platform {
class SecureStore;
}

namespace yemaro {

// The player's one wallet as the nest screen holds it: the five texts, whether a wallet
// exists, the load and generation flags, the unspent payment hashes per nest, and the
// sent payments whose hash is not known yet. Reads and writes the key chain; the screen's
// state decides what is shown.
class APP_EXPORT NestWallet : public QObject
{
    Q_OBJECT
public:
    explicit NestWallet(QPointer<platform::SecureStore> store, QObject *parent = nullptr);

    const wallet::WalletRecord &record() const { return m_record; }
    bool walletGenerated() const { return m_walletGenerated; }
    bool isLoadingWallet() const { return m_isLoadingWallet; }
    bool isGenerating() const { return m_isGenerating; }
    const wallet::PaymentHashes &paymentHashes() const { return m_paymentHashes; }
    QString contractAbiJson() const { return m_contractAbiJson; }

    // Reads the five texts, the payment hashes and the contract ABI; throws on a failed
    // read, a malformed hash map or a missing ABI, leaving what was read in place.
    QCoro::Task<> load();
    void setLoading(bool loading);
    // After a failed load: no wallet shown, no hashes. The texts read stay.
    void clearCorrupted();

    // Creates a wallet and stores it; throws on failure, after which no wallet is held.
    // Only one generation runs at a time (a second call returns at once).
    QCoro::Task<> generate();
    void markGenerated();
    void forget();

    // The nest's hashes, oldest first (empty when it has none).
    QStringList hashesOf(int nido) const;
    // Appends at the end of the nest's list, creating it after the other nests.
    void appendPaymentHash(int nido, const QString &hash);
    // Replaces the nest's list; an empty list removes the nest's entry.
    void setHashesOf(int nido, const QStringList &hashes);
    // Takes these hashes (every copy of each) out of the nest's list, the rest in their
    // order; a list left empty removes the nest's entry.
    void removeHashesOf(int nido, const QStringList &hashes);
    // Writes the whole map under "paymentHashes". A stored map that memory was not read from
    // (after a failed load) goes to "paymentHashesArchive" first, as text. Throws
    // SecureStoreError.
    QCoro::Task<> storePaymentHashes();
    // Whether the key chain holds the map as memory has it, as far as this object read or
    // wrote it: false after a change whose write failed or has not been made yet.
    bool paymentHashesStored() const { return m_storedEdits == m_hashEdits; }

    // Transactions of sent payments, kept until their payment hash is known. A missing
    // entry reads as none, and so does an unreadable one (logged; the next write replaces
    // it, after its text has gone to the archive).
    QCoro::Task<wallet::PendingPayments> pendingPayments();
    QCoro::Task<> addPendingPayment(int nido, QString transactionHash, eth::Uint256 nonce);
    // Moves these transactions' records from the pending list to "pendingPaymentArchive",
    // with the reason. Nothing a node says erases a record.
    QCoro::Task<> archivePendingPayments(QStringList transactionHashes, QString reason);
    // Adds the nest's hashes to "paymentHashesArchive" with the reason (a hash already there
    // is not added twice); the live list is the caller's to change.
    QCoro::Task<> archivePaymentHashes(int nido, QStringList hashes, QString reason);
    // The same for several nests at once, in one read and one write of the archive however
    // many nests there are.
    QCoro::Task<> archivePaymentHashes(QMap<int, QStringList> hashesByNest, QString reason);

Q_SIGNALS:
    void changed();
    void paymentHashesChanged();

private:
    // A nest's place in the map, without a pass over every nest: a node can name many.
    void indexNests();
    void addNestSequence(int nido);
    qsizetype indexOfNest(int nido) const;
    void appendNest(int nido, const QStringList &hashes);

    QPointer<platform::SecureStore> m_store;
    wallet::WalletRecord m_record;
    bool m_walletGenerated = false;
    bool m_isLoadingWallet = true;
    bool m_isGenerating = false;
    wallet::PaymentHashes m_paymentHashes;
    // Each nest of the map numbered in the order it was added: the numbers, in the map's
    // order (so ascending), and each nest's number.
    QList<quint64> m_sequences;
    QHash<int, quint64> m_nestSequence;
    quint64 m_nextSequence = 0;
    // The "paymentHashes" text the key chain holds as this object last read or wrote it (an
    // empty optional inside: none stored); unset while that is not known.
    struct StoredHashes
    {
        std::optional<QString> text;
    };
    std::optional<StoredHashes> m_storedHashes;
    // Changes made to the map in memory, counted, and how many of them the key chain's map
    // holds (unset while that is not known).
    quint64 m_hashEdits = 0;
    std::optional<quint64> m_storedEdits;
    QString m_contractAbiJson;
};

} // namespace yemaro
