#include "wallet/NestWallet.h"

#include "shell/ShellTexts.h"
#include "store/SecureStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace yemaro {

namespace {

// A payment sent but not yet matched to its payment hash: if the screen closes, the node
// loses the event or the app stops before the hash arrives, the next verification of the
// nest finds the hash in the transaction's receipt.
const QString pendingPaymentsKey = QStringLiteral("pendingPaymentTransactions");
// What left the live lists, with why and when, for a later look at the history: a spent
// hash, a settled or abandoned pending payment. Nothing ever deletes an archive entry.
const QString paymentHashesArchiveKey = QStringLiteral("paymentHashesArchive");
const QString pendingPaymentArchiveKey = QStringLiteral("pendingPaymentArchive");

QPointer<platform::SecureStore> require(const QPointer<platform::SecureStore> &store)
{
    if (!store)
        throw std::runtime_error(
            QCoreApplication::translate("NestWallet", "el llavero del sistema no está disponible").toStdString());
    return store;
}

// An archive entry stamped with its reason and the time it was archived.
QJsonObject archived(QJsonObject entry, const QString &reason)
{
    entry.insert(QStringLiteral("reason"), reason);
    entry.insert(QStringLiteral("archivedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return entry;
}

// What makes two archive entries one record archived twice for the same reason.
struct ArchivedAs
{
    QJsonValue record;
    QJsonValue nido;
    QJsonValue reason;
    bool operator==(const ArchivedAs &) const = default;
};

size_t qHash(const ArchivedAs &key, size_t seed = 0)
{
    return qHashMulti(seed, key.record, key.nido, key.reason);
}

ArchivedAs archivedAs(const QJsonValue &entry, const QString &sameWhen)
{
    const QJsonObject object = entry.toObject();
    return {object.value(sameWhen), object.value(QStringLiteral("nido")), object.value(QStringLiteral("reason"))};
}

// Appends to an archive key. An archive that does not read as a JSON array is kept inside
// the new one as text rather than dropped.
QCoro::Task<> appendToArchive(QPointer<platform::SecureStore> store, QString key, QJsonArray entries,
                              QString sameWhen = {})
{
    const std::optional<QString> stored = co_await require(store)->read(key);
    QJsonArray archive;
    if (stored) {
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
        if (document.isArray()) {
            archive = document.array();
        } else {
            qWarning() << "archive" << key << "is unreadable; kept as text inside the new one";
            archive.append(archived(QJsonObject{{QStringLiteral("text"), *stored}}, wallet::archiveReason::unreadable()));
        }
    }
    // The same record archived twice for the same reason (a write after it failed halfway)
    // is kept once; a later move of it (restored, then used) is a line of its own. A node can
    // make both lists long, so each entry is looked up, not compared with every other.
    QSet<ArchivedAs> known;
    if (!sameWhen.isEmpty()) {
        known.reserve(archive.size() + entries.size());
        for (const QJsonValue &old : std::as_const(archive))
            known.insert(archivedAs(old, sameWhen));
    }
    bool added = false;
    for (const QJsonValue &entry : std::as_const(entries)) {
        if (!sameWhen.isEmpty()) {
            const ArchivedAs key = archivedAs(entry, sameWhen);
            if (known.contains(key))
                continue;
            known.insert(key);
        }
        archive.append(entry);
        added = true;
    }
    if (added)
        co_await require(store)->write(key, QString::fromUtf8(QJsonDocument(archive).toJson(QJsonDocument::Compact)));
}

using StoredEntries = QList<std::optional<QString>>;

// Puts the wallet entries from index 0 up to `last` back as they were before generation:
// the old text where there was one, no entry where there was none. Every entry is tried
// even when one fails; a record left mixed anyway fails the check on the next load.
QCoro::Task<> restoreWalletEntries(QPointer<platform::SecureStore> store, StoredEntries previous, qsizetype last)
{
    for (qsizetype i = last; i >= 0; --i) {
        if (!store)
            co_return;
        const QString &key = wallet::walletKeys.at(i);
        try {
            if (previous.at(i))
                co_await store->write(key, *previous.at(i));
            else
                co_await store->remove(key);
        } catch (const std::exception &error) {
            qWarning() << "could not put back the wallet entry" << key << ":" << error.what();
        }
    }
}

// Writes the five wallet entries in their fixed order; a failed write puts back what the
// store held before, so the words never end up beside another wallet's key and address.
// A free coroutine: the wallet must reach the key chain even when the screen that asked
// for it has gone meanwhile.
QCoro::Task<> saveWalletData(QPointer<platform::SecureStore> store, wallet::WalletRecord record,
                             StoredEntries previous)
{
    const QStringList values = record.values();
    qsizetype attempted = -1;
    std::exception_ptr failure;
    try {
        for (qsizetype i = 0; i < wallet::walletKeys.size(); ++i) {
            require(store);
            attempted = i;
            co_await store->write(wallet::walletKeys.at(i), values.at(i));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (attempted >= 0)
        co_await restoreWalletEntries(store, previous, attempted);
    std::rethrow_exception(failure);
}

// Generation must never destroy the only copy of a stored wallet: every wallet entry that
// exists is first copied under a backup key, which nothing ever deletes. Hands back what
// each entry held, for putting it back if the new wallet cannot be written whole.
QCoro::Task<StoredEntries> backUpExistingWallet(QPointer<platform::SecureStore> store)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    StoredEntries previous;
    for (const QString &key : wallet::walletKeys) {
        const std::optional<QString> old = co_await require(store)->read(key);
        if (old)
            co_await require(store)->write(wallet::backupKey(key, now), *old);
        previous.append(old);
    }
    co_return previous;
}

} // namespace

NestWallet::NestWallet(QPointer<platform::SecureStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
}

QCoro::Task<> NestWallet::load()
{
    QPointer self(this);
    QPointer<platform::SecureStore> store = m_store;
    QString *fields[] = {&m_record.mnemonic, &m_record.privateKey, &m_record.publicAddress,
                         &m_record.userId, &m_record.userIdSignature};
    for (qsizetype i = 0; i < wallet::walletKeys.size(); ++i) {
        const std::optional<QString> value = co_await require(store)->read(wallet::walletKeys.at(i));
        if (!self)
            co_return;
        *fields[i] = value.value_or(QString());
    }
    const std::optional<QString> hashes = co_await require(store)->read(wallet::paymentHashesKey);
    if (!self)
        co_return;
    if (hashes) {
        auto parsed = wallet::parsePaymentHashes(*hashes);
        if (!parsed)
            throw std::runtime_error("paymentHashes is not a map of nests to hash lists");
        m_paymentHashes = *parsed;
        indexNests();
        Q_EMIT paymentHashesChanged();
    }
    m_storedHashes = StoredHashes{hashes};
    m_storedEdits = m_hashEdits;
    m_contractAbiJson = ShellTexts::asset(QStringLiteral("contract_abi.json"));
    if (m_contractAbiJson.isEmpty())
        throw std::runtime_error("the contract ABI asset cannot be read");
    // Words beside another wallet's key, address or signature would show the player a
    // phrase that does not control the funds: such a record is not loaded.
    if (!m_record.mnemonic.isEmpty()) {
        const QString fault = wallet::walletRecordFault(m_record);
        if (!fault.isEmpty())
            throw std::runtime_error("the stored wallet is not one wallet: " + fault.toStdString());
    }
    m_walletGenerated = !m_record.mnemonic.isEmpty();
}

void NestWallet::setLoading(bool loading)
{
    m_isLoadingWallet = loading;
    Q_EMIT changed();
}

void NestWallet::clearCorrupted()
{
    m_walletGenerated = false;
    m_paymentHashes.clear();
    indexNests();
    ++m_hashEdits;
    // What the key chain holds is no longer what memory holds: the next write archives it first.
    m_storedHashes.reset();
    m_storedEdits.reset();
    Q_EMIT changed();
    Q_EMIT paymentHashesChanged();
}

QCoro::Task<> NestWallet::generate()
{
    if (m_isGenerating)
        co_return;
    QPointer self(this);
    QPointer<platform::SecureStore> store = m_store;
    m_isGenerating = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        require(store);
        wallet::WalletRecord record = wallet::createWallet();
        m_record = record;
        Q_EMIT changed();
        StoredEntries previous = co_await backUpExistingWallet(store);
        co_await saveWalletData(store, record, std::move(previous));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;   // the wallet is stored; the next opening shows it
    m_isGenerating = false;
    if (failure)
        forget();
    else
        Q_EMIT changed();
    if (failure)
        std::rethrow_exception(failure);
}

void NestWallet::markGenerated()
{
    m_walletGenerated = true;
    Q_EMIT changed();
}

void NestWallet::forget()
{
    m_record = {};
    m_walletGenerated = false;
    Q_EMIT changed();
}

void NestWallet::indexNests()
{
    m_nestSequence.clear();
    m_sequences.clear();
    m_nextSequence = 0;
    m_nestSequence.reserve(m_paymentHashes.size());
    m_sequences.reserve(m_paymentHashes.size());
    for (const auto &[nido, hashes] : std::as_const(m_paymentHashes))
        addNestSequence(nido);
}

void NestWallet::addNestSequence(int nido)
{
    m_nestSequence.insert(nido, m_nextSequence);
    m_sequences.append(m_nextSequence);
    ++m_nextSequence;
}

qsizetype NestWallet::indexOfNest(int nido) const
{
    const auto sequence = m_nestSequence.constFind(nido);
    if (sequence == m_nestSequence.cend())
        return -1;
    // The numbers grow in the list's order, so a nest's place is a binary search away.
    return std::lower_bound(m_sequences.cbegin(), m_sequences.cend(), *sequence) - m_sequences.cbegin();
}

void NestWallet::appendNest(int nido, const QStringList &hashes)
{
    m_paymentHashes.append({nido, hashes});
    addNestSequence(nido);
}

QStringList NestWallet::hashesOf(int nido) const
{
    const qsizetype at = indexOfNest(nido);
    return at < 0 ? QStringList() : m_paymentHashes.at(at).second;
}

void NestWallet::appendPaymentHash(int nido, const QString &hash)
{
    const qsizetype at = indexOfNest(nido);
    if (at < 0)
        appendNest(nido, QStringList{hash});
    else
        m_paymentHashes[at].second.append(hash);
    ++m_hashEdits;
    Q_EMIT paymentHashesChanged();
}

void NestWallet::setHashesOf(int nido, const QStringList &hashes)
{
    const qsizetype at = indexOfNest(nido);
    if (hashes.isEmpty()) {
        if (at >= 0) {
            m_paymentHashes.removeAt(at);
            m_sequences.removeAt(at);
            m_nestSequence.remove(nido);
        }
    } else if (at < 0) {
        appendNest(nido, hashes);
    } else {
        m_paymentHashes[at].second = hashes;
    }
    ++m_hashEdits;
    Q_EMIT paymentHashesChanged();
}

void NestWallet::removeHashesOf(int nido, const QStringList &hashes)
{
    const QSet<QString> leaving(hashes.cbegin(), hashes.cend());
    QStringList kept = hashesOf(nido);
    kept.removeIf([&leaving](const QString &hash) { return leaving.contains(hash); });
    setHashesOf(nido, kept);
}

QCoro::Task<> NestWallet::storePaymentHashes()
{
    QPointer self(this);
    QPointer<platform::SecureStore> store = m_store;
    // The map as it is now: a later change writes again.
    const QString text = wallet::serializePaymentHashes(m_paymentHashes);
    const quint64 edits = m_hashEdits;
    if (!m_storedHashes) {
        // Memory did not come from the stored map (its load failed, or it was never read):
        // what is there goes to the archive before anything replaces it.
        const std::optional<QString> stored = co_await require(store)->read(wallet::paymentHashesKey);
        if (stored && *stored != text) {
            QJsonArray previous{archived(QJsonObject{{QStringLiteral("text"), *stored}}, wallet::archiveReason::overwritten())};
            co_await appendToArchive(store, paymentHashesArchiveKey, previous, QStringLiteral("text"));
        }
    }
    co_await require(store)->write(wallet::paymentHashesKey, text);
    if (self) {
        m_storedHashes = StoredHashes{text};
        m_storedEdits = edits;
    }
}

QCoro::Task<wallet::PendingPayments> NestWallet::pendingPayments()
{
    const std::optional<QString> stored = co_await require(m_store)->read(pendingPaymentsKey);
    if (!stored)
        co_return wallet::PendingPayments{};
    auto parsed = wallet::parsePendingPayments(*stored);
    if (!parsed) {
        // An unreadable list must not block every later payment.
        qWarning() << "pendingPaymentTransactions is unreadable; read as empty";
        co_return wallet::PendingPayments{};
    }
    co_return *parsed;
}

QCoro::Task<> NestWallet::addPendingPayment(int nido, QString transactionHash, eth::Uint256 nonce)
{
    QPointer<platform::SecureStore> store = m_store;
    const std::optional<QString> stored = co_await require(store)->read(pendingPaymentsKey);
    std::optional<wallet::PendingPayments> pending =
        stored ? wallet::parsePendingPayments(*stored) : std::optional(wallet::PendingPayments{});
    if (!pending) {
        qWarning() << "pendingPaymentTransactions is unreadable; its text goes to the archive, the list starts anew";
        QJsonArray unreadable{archived(QJsonObject{{QStringLiteral("text"), *stored}}, wallet::archiveReason::unreadable())};
        co_await appendToArchive(store, pendingPaymentArchiveKey, unreadable);
        pending = wallet::PendingPayments{};
    }
    pending->append({nido, transactionHash, nonce});
    co_await require(store)->write(pendingPaymentsKey, wallet::serializePendingPayments(*pending));
}

QCoro::Task<> NestWallet::archivePendingPayments(QStringList transactionHashes, QString reason)
{
    QPointer<platform::SecureStore> store = m_store;
    const wallet::PendingPayments pending = co_await pendingPayments();
    wallet::PendingPayments kept;
    QSet<QString> going;
    for (const QString &transaction : std::as_const(transactionHashes))
        going.insert(transaction.toCaseFolded());
    QJsonArray leaving;
    for (const wallet::PendingPayment &payment : pending) {
        if (going.contains(payment.transaction.toCaseFolded()))
            leaving.append(archived(wallet::pendingPaymentJson(payment), reason));
        else
            kept.append(payment);
    }
    if (leaving.isEmpty())
        co_return;
    // Archived first: a failure between the two writes leaves the record in both, never in none.
    co_await appendToArchive(store, pendingPaymentArchiveKey, leaving, QStringLiteral("transaction"));
    if (kept.isEmpty())
        co_await require(store)->remove(pendingPaymentsKey);
    else
        co_await require(store)->write(pendingPaymentsKey, wallet::serializePendingPayments(kept));
}

QCoro::Task<> NestWallet::archivePaymentHashes(int nido, QStringList hashes, QString reason)
{
    QMap<int, QStringList> one;
    one.insert(nido, hashes);
    co_await archivePaymentHashes(std::move(one), std::move(reason));
}

QCoro::Task<> NestWallet::archivePaymentHashes(QMap<int, QStringList> hashesByNest, QString reason)
{
    QJsonArray entries;
    for (auto it = hashesByNest.cbegin(); it != hashesByNest.cend(); ++it) {
        for (const QString &hash : it.value())
            entries.append(archived(QJsonObject{{QStringLiteral("nido"), it.key()}, {QStringLiteral("hash"), hash}}, reason));
    }
    if (!entries.isEmpty())
        co_await appendToArchive(m_store, paymentHashesArchiveKey, entries, QStringLiteral("hash"));
}

} // namespace yemaro
