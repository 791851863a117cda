#include "records/HashReconciliation.h"

#include "chain/GameContract.h"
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
    QPointer<eth::ChainClient> client = m_rpc ? m_rpc->ethClient() : nullptr;
    if (!wallet || !wallet->walletGenerated() || !client)
        throw std::runtime_error("no wallet or no node in use");
    const QString address = wallet->record().publicAddress;

    // Everything at one block that can no longer change: an index read on one backend and a
    // nonce on another, each at its own head, could disagree on a payment mined in between.
    QJsonArray params;
    params << QStringLiteral("finalized") << false;
    const QJsonValue block = co_await client->request(QStringLiteral("eth_getBlockByNumber"), params);
    if (!self || !client)
        throw std::runtime_error("gone");
    const QString number = block.toObject().value(QStringLiteral("number")).toString();
    if (number.isEmpty())
        throw history::RespuestaInvalida("the node gave no finalized block");
    Outcome outcome;
    outcome.block = eth::fromQuantity64(number);
    const QString atBlock = eth::toQuantity(outcome.block);

    const eth::ContractHandle game = game::loadContract();
    QList<history::HashPagado> listed;
    for (;;) {
        QList<eth::AbiValue> arguments{eth::AbiValue::fromAddress(address), eth::AbiValue::fromUint(listed.size()),
                                       eth::AbiValue::fromUint(HistoryScanner::kPagina)};
        const QString function = QStringLiteral("hashesDeJugador");
        const QString from;
        const QList<eth::AbiValue> page = co_await client->callFunction(game, function, arguments, from, atBlock);
        if (!self || !client)
            throw std::runtime_error("gone");
        const QList<history::HashPagado> hashes = history::hashesDePagina(page, quint64(listed.size()), HistoryScanner::kPagina);
        listed.append(hashes);
        if (quint64(hashes.size()) < HistoryScanner::kPagina)
            break;
    }
    outcome.listed = int(listed.size());
    outcome.accountNonce = co_await client->getTransactionCount(address, atBlock);
    if (!self || !wallet)
        throw std::runtime_error("gone");

    // What the key chain holds against what the contract says of each hash.
    QHash<QString, const history::HashPagado *> byHash;
    for (const history::HashPagado &h : std::as_const(listed))
        byHash.insert(h.hash, &h);
    QSet<QString> stored;
    QList<Leaving> leaving;
    for (const auto &[nido, hashes] : wallet->paymentHashes()) {
        Leaving spent{nido, wallet::archiveReason::spent(), {}};
        Leaving refunded{nido, wallet::archiveReason::refunded(), {}};
        for (const QString &text : hashes) {
            stored.insert(normalized(text));
            const history::HashPagado *known = byHash.value(normalized(text));
            if (known && known->estado == history::EstadoHash::Usado)
                spent.hashes.append(text);
            else if (known && known->estado == history::EstadoHash::Reembolsado)
                refunded.hashes.append(text);
        }
        leaving << spent << refunded;
    }
    QMap<int, QStringList> restoring;
    for (const history::HashPagado &h : std::as_const(listed)) {
        if (h.estado == history::EstadoHash::SinUsar && !stored.contains(h.hash))
            restoring[h.nido].append(h.hash);
    }

    // The archive first: a failure after it leaves a hash in both places, never in none.
    for (const Leaving &l : std::as_const(leaving)) {
        if (l.hashes.isEmpty())
            continue;
        co_await wallet->archivePaymentHashes(l.nido, l.hashes, l.reason);
        if (!self || !wallet)
            throw std::runtime_error("gone");
        outcome.archived += int(l.hashes.size());
    }
    for (auto it = restoring.cbegin(); it != restoring.cend(); ++it) {
        co_await wallet->archivePaymentHashes(it.key(), it.value(), wallet::archiveReason::restoredFromContract());
        if (!self || !wallet)
            throw std::runtime_error("gone");
    }
    // The live lists as they are now (a payment may have added to them meanwhile), changed in
    // one step.
    bool changed = false;
    for (const Leaving &l : std::as_const(leaving)) {
        if (l.hashes.isEmpty())
            continue;
        QStringList kept = wallet->hashesOf(l.nido);
        for (const QString &gone : l.hashes)
            kept.removeAll(gone);
        wallet->setHashesOf(l.nido, kept);
        changed = true;
    }
    for (auto it = restoring.cbegin(); it != restoring.cend(); ++it) {
        QSet<QString> now;
        for (const QString &text : wallet->hashesOf(it.key()))
            now.insert(normalized(text));
        for (const QString &hash : it.value()) {
            if (now.contains(hash))
                continue;
            wallet->appendPaymentHash(it.key(), hash);
            ++outcome.restored;
            changed = true;
        }
    }
    // Also when nothing changed now but memory is ahead of the key chain: an earlier write
    // (this look's or a payment's) failed after memory took the change.
    if (changed || !wallet->paymentHashesStored()) {
        co_await wallet->storePaymentHashes();
        if (!self || !wallet)
            throw std::runtime_error("gone");
    }

    // Sent payments whose nonce the finalized block has passed: mined or replaced for good,
    // and what they paid is in the index just read, so in the key chain now.
    const wallet::PendingPayments pending = co_await wallet->pendingPayments();
    if (!self || !wallet)
        throw std::runtime_error("gone");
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
            throw std::runtime_error("gone");
        outcome.settledPending = int(settled.size());
    }
    qCDebug(lcReconcile).nospace() << "hashes reconciled with the contract at block " << outcome.block << ": "
                                   << outcome.listed << " listed, " << outcome.restored << " restored, "
                                   << outcome.archived << " archived, " << outcome.settledPending
                                   << " pending payments settled, " << outcome.pendingLeft << " left";
    co_return outcome;
}

} // namespace yemaro
