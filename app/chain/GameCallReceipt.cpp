/*
 * Follows a sent game call to its outcome, then reads what the game contract logged in the
 * receipt. The wait loops over one request, one judgement of the answer and one pause, and ends by
 * returning the receipt or by throwing. Reading the logs is a separate, synchronous step that
 * checks neither status nor block, so it relies on being handed a receipt already accepted.
 */
#include "chain/GameCallReceipt.h"

#include "eth/ChainClient.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGameCallReceipt, "yemaro.receipt")

namespace yemaro::chains {

namespace {

enum class Mined { NotYet, Succeeded, Failed };

// What one answer of the node says about the call, by the wait's idea of its receipt.
Mined minedBy(const std::optional<eth::TransactionReceipt> &receipt, const QString &transactionHash,
              const ReceiptWait &wait)
{
    // A receipt without a block is a node's guess, not a mined transaction.
    if (!receipt || !receipt->blockNumber)
        return Mined::NotYet;
    // One that names no transaction is no more this call's than one naming another.
    if (receipt->transactionHash.isEmpty()
        || (wait.ownHashOnly && receipt->transactionHash.compare(transactionHash, Qt::CaseInsensitive) != 0))
        return Mined::NotYet;
    // A missing status matches neither 1 nor 0, so it falls through to statuslessFails: a failure
    // when set, otherwise another round.
    if (receipt->status == 1)
        return Mined::Succeeded;
    if (receipt->status == 0 || wait.statuslessFails)
        return Mined::Failed;
    return Mined::NotYet;
}

} // namespace

QCoro::Task<eth::TransactionReceipt> waitForOwnReceipt(QPointer<QObject> owner,
                                                       std::function<eth::ChainClient *()> client,
                                                       QString transactionHash, ReceiptWait wait)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            // Fetched anew each round and not touched after the await, as the client may be
            // replaced meanwhile. Having none is not a ChainError, so it ends the wait even when
            // node errors are retried.
            eth::ChainClient *inUse = client ? client() : nullptr;
            if (!inUse)
                throw std::runtime_error("no hay un nodo RPC en uso");
            const auto receipt = co_await inUse->getTransactionReceipt(transactionHash);
            if (!owner)
                throw OwnerGone{};
            switch (minedBy(receipt, transactionHash, wait)) {
            case Mined::Succeeded:
                co_return *receipt;
            case Mined::Failed:
                throw CallReverted(wait.revertedText);
            case Mined::NotYet:
                break;
            }
        } catch (const eth::ChainError &error) {
            // Checked before the error is considered, so an owner that has gone gets OwnerGone
            // rather than a node error.
            if (!owner)
                throw OwnerGone{};
            if (!wait.askAgainOnNodeError)
                throw;
            qCDebug(lcGameCallReceipt) << "receipt request failed:" << error.what();
        }
        // Time spent in requests counts too. With a 5 s poll and a 600 s limit, an unsettled
        // answer at 595 s still earns another round; one at 596 s ends the wait.
        if (std::chrono::milliseconds(waited.elapsed()) + wait.poll > wait.limit)
            throw ReceiptNotSeen(wait.notSeenText);
        // Kept outside the handler because C++ allows no co_await inside a catch block.
        co_await QCoro::sleepFor(wait.poll);
        if (!owner)
            throw OwnerGone{};
    }
}

QList<QList<eth::AbiValue>> gameEventsIn(const eth::TransactionReceipt &receipt, const eth::ContractHandle &game,
                                         QStringView event)
{
    const QByteArray topic = game.event(event).topic();
    QList<QList<eth::AbiValue>> found;
    for (const eth::EventLog &log : receipt.logs) {
        // Addresses are hex text whose letter case may vary, hence the caseless match. The empty
        // check must precede first().
        if (log.removed || log.address.compare(game.address(), Qt::CaseInsensitive) != 0 || log.topics.isEmpty()
            || log.topics.first() != topic)
            continue;
        // Caught per log, so one that fails to decode leaves the others in the result.
        try {
            found.append(game.decodeLog(event, log));
        } catch (const std::exception &) {
            // Not this event after all, whatever its first topic says.
        }
    }
    return found;
}

} // namespace yemaro::chains
