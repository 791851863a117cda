#include "records/HashReconciliation.h"

#include "chain/GameContract.h"
#include "chain/ReadQuorum.h"
#include "chain/RpcSelection.h"
#include "eth/ChainClient.h"
#include "records/HistoryRecords.h"
#include "records/HistoryScanner.h"
#include "wallet/NestWallet.h"
#include "wallet/PendingPayment.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReconcile, "yemaro.reconcile")

namespace yemaro {

namespace {

// The wallet's hashes gone from the live lists, by nest and by why.
struct Leaving
{
    int nido = 0;
    QString reason;
    QStringList hashes;
};

QString normalized(const QString &hash)
{
    return hash.trimmed().toLower();
}

// The reconciliation, or the wallet or node it works with, went away while it waited.
[[noreturn]] void gone()
{
    throw std::runtime_error("gone");
}

// The key chain's hashes the contract's index disagrees with.
struct Changes
{
    QList<Leaving> leaving;
    // The unused hashes the key chain lacks, by nest.
    QMap<int, QStringList> restoring;
};

using Outcome = HashReconciliation::Outcome;
using Self = QPointer<HashReconciliation>;

// What the key chain holds against what the contract says of each hash.
Changes changesOf(const QList<history::HashPagado> &listed, const wallet::PaymentHashes &stored)
{
    QHash<QString, const history::HashPagado *> byHash;
    for (const history::HashPagado &h : listed)
        byHash.insert(h.hash, &h);
    Changes changes;
    QSet<QString> known;
    for (const auto &[nido, hashes] : stored) {
        Leaving spent{nido, wallet::archiveReason::spent(), {}};
        Leaving refunded{nido, wallet::archiveReason::refunded(), {}};
        for (const QString &text : hashes) {
            known.insert(normalized(text));
            const history::HashPagado *entry = byHash.value(normalized(text));
            if (entry && entry->estado == history::EstadoHash::Usado)
                spent.hashes.append(text);
            else if (entry && entry->estado == history::EstadoHash::Reembolsado)
                refunded.hashes.append(text);
        }
        changes.leaving << spent << refunded;
    }
    // Also a hash archived as used on an earlier word: the agreed index lists it free, so it
    // goes back under its nest (the archive notes it was restored).
    for (const history::HashPagado &h : listed) {
        if (h.estado == history::EstadoHash::SinUsar && !known.contains(h.hash))
            changes.restoring[h.nido].append(h.hash);
    }
    return changes;
}

// The live lists as they are now (a payment may have added to them meanwhile), changed in
// one step. True when anything changed.
bool changeLiveLists(NestWallet &wallet, const Changes &changes, int &restored)
{
    bool changed = false;
    for (const Leaving &l : changes.leaving) {
        if (l.hashes.isEmpty())
            continue;
        wallet.removeHashesOf(l.nido, l.hashes);
        changed = true;
    }
    for (auto it = changes.restoring.cbegin(); it != changes.restoring.cend(); ++it) {
        QSet<QString> now;
        for (const QString &text : wallet.hashesOf(it.key()))
            now.insert(normalized(text));
        for (const QString &hash : it.value()) {
            if (now.contains(hash))
                continue;
            wallet.appendPaymentHash(it.key(), hash);
            ++restored;
            changed = true;
        }
    }
    return changed;
}

// How many hashes the index holds at the pin, as agreed; never more than the account sent
// transactions, each payment being one.
QCoro::Task<quint64> listedCount(Self self, QPointer<ReadQuorum> quorum, QString address, PinnedBlock pin,
                                 eth::Uint256 accountNonce)
{
    const QList<eth::AbiValue> owner{eth::AbiValue::fromAddress(address)};
    const QString function = QStringLiteral("totalHashesDeJugador");
    const QList<eth::AbiValue> total = co_await quorum->call(game::loadContract(), function, owner, pin);
    if (!self || !quorum)
        gone();
    if (total.isEmpty())
        throw history::RespuestaInvalida("totalHashesDeJugador answered nothing");
    if (total.first().toUint() > accountNonce)
        throw history::RespuestaInvalida("totalHashesDeJugador above the account's transactions");
    co_return quint64(total.first().toUint());
}

// The whole index of the wallet's hashes at the pin, page by page as agreed, as many as its
// total and not one more.
QCoro::Task<QList<history::HashPagado>> listedHashes(Self self, QPointer<ReadQuorum> quorum, QString address,
                                                     PinnedBlock pin, quint64 count)
{
    const eth::ContractHandle game = game::loadContract();
    QList<history::HashPagado> listed;
    while (quint64(listed.size()) < count) {
        const quint64 from = quint64(listed.size());
        const quint64 asked = std::min(HistoryScanner::kPagina, count - from);
        QList<eth::AbiValue> arguments{eth::AbiValue::fromAddress(address), eth::AbiValue::fromUint(from),
                                       eth::AbiValue::fromUint(asked)};
        const QString function = QStringLiteral("hashesDeJugador");
        const QList<eth::AbiValue> page = co_await quorum->call(game, function, arguments, pin);
        if (!self || !quorum)
            gone();
        const QList<history::HashPagado> hashes = history::hashesDePagina(page, from, asked);
        if (quint64(hashes.size()) != asked)
            throw history::RespuestaInvalida("hashesDeJugador answered fewer hashes than its total");
        listed.append(hashes);
    }
    co_return listed;
}

QCoro::Task<> archive(Self self, QPointer<NestWallet> wallet, const Changes &changes, Outcome &outcome)
{
    // The archive first: a failure after it leaves a hash in both places, never in none.
    for (const Leaving &l : changes.leaving) {
        if (l.hashes.isEmpty())
            continue;
        co_await wallet->archivePaymentHashes(l.nido, l.hashes, l.reason);
        if (!self || !wallet)
            gone();
        outcome.archived += int(l.hashes.size());
    }
    if (!changes.restoring.isEmpty()) {
        co_await wallet->archivePaymentHashes(changes.restoring, wallet::archiveReason::restoredFromContract());
        if (!self || !wallet)
            gone();
    }
}

QCoro::Task<> storeLiveLists(Self self, QPointer<NestWallet> wallet, const Changes &changes, Outcome &outcome)
{
    const bool changed = changeLiveLists(*wallet, changes, outcome.restored);
    // Also when nothing changed now but memory is ahead of the key chain: an earlier write
    // (this look's or a payment's) failed after memory took the change.
    if (changed || !wallet->paymentHashesStored()) {
        co_await wallet->storePaymentHashes();
        if (!self || !wallet)
            gone();
    }
}

QCoro::Task<> settlePending(Self self, QPointer<NestWallet> wallet, Outcome &outcome)
{
    // Sent payments whose nonce the finalized block has passed: mined or replaced for good,
    // and what they paid is in the index just read, so in the key chain now.
    const wallet::PendingPayments pending = co_await wallet->pendingPayments();
    if (!self || !wallet)
        gone();
    QStringList settled;
    for (const wallet::PendingPayment &payment : pending) {
        if (payment.nonce && *payment.nonce < outcome.accountNonce)
            settled.append(payment.transaction);
        else if (payment.nonce)
            ++outcome.pendingLeft;
    }
    if (!settled.isEmpty()) {
        co_await wallet->archivePendingPayments(settled, wallet::archiveReason::settledByContract());
        if (!self || !wallet)
            gone();
        outcome.settledPending = int(settled.size());
    }
}

} // namespace

HashReconciliation::HashReconciliation(RpcSelection *rpc, NestWallet *wallet, QObject *parent)
    : QObject(parent), m_rpc(rpc), m_wallet(wallet)
{
}

QCoro::Task<std::optional<HashReconciliation::Outcome>> HashReconciliation::reconcile()
{
    QPointer self(this);
    while (m_running) {
        // Named: g++ 12 may destroy a temporary of a co_await expression twice.
        auto done = qCoro(this, &HashReconciliation::finished);
        co_await done;
        if (!self)
            co_return std::nullopt;
    }
    m_running = true;
    std::optional<Outcome> outcome;
    try {
        outcome = co_await run();
    } catch (const std::exception &error) {
        if (self)
            qCDebug(lcReconcile) << "hashes not reconciled with the contract:" << error.what();
    }
    if (!self)
        co_return std::nullopt;
    m_running = false;
    Q_EMIT finished();
    co_return outcome;
}

QCoro::Task<HashReconciliation::Outcome> HashReconciliation::run()
{
    QPointer self(this);
    QPointer<NestWallet> wallet = m_wallet;
    QPointer<ReadQuorum> quorum = m_rpc ? m_rpc->readQuorum() : nullptr;
    if (!wallet || !wallet->walletGenerated() || !quorum || !m_rpc->ethClient())
        throw std::runtime_error("no wallet or no node in use");
    const QString address = wallet->record().publicAddress;

    // Everything at one pinned block that can no longer change, each read agreed by nodes of
    // different operators: what the key chain gets back or loses is the contract's word, not
    // one node's. Without agreement this throws and nothing is written.
    Outcome outcome;
    const PinnedBlock pin = co_await quorum->pinFinalized();
    if (!self || !quorum)
        gone();
    outcome.block = pin.number;
    outcome.accountNonce = co_await quorum->nonce(address, pin);
    if (!self || !quorum)
        gone();
    const quint64 count = co_await listedCount(self, quorum, address, pin, outcome.accountNonce);
    if (!self || !quorum)
        gone();
    const QList<history::HashPagado> listed = co_await listedHashes(self, quorum, address, pin, count);
    if (!self || !wallet)
        gone();
    outcome.listed = int(listed.size());

    const Changes changes = changesOf(listed, wallet->paymentHashes());
    co_await archive(self, wallet, changes, outcome);
    if (!self || !wallet)
        gone();
    co_await storeLiveLists(self, wallet, changes, outcome);
    if (!self || !wallet)
        gone();
    co_await settlePending(self, wallet, outcome);
    if (!self)
        gone();
    qCDebug(lcReconcile).nospace() << "hashes reconciled with the contract at block " << outcome.block << ": "
                                   << outcome.listed << " listed, " << outcome.restored << " restored, "
                                   << outcome.archived << " archived, " << outcome.settledPending
                                   << " pending payments settled, " << outcome.pendingLeft << " left";
    co_return outcome;
}

} // namespace yemaro
