/*
 * Follows a sent game call to its end: one function polls the node until the receipt is in a
 * block, the other then reads the contract's events out of that receipt.
 */
#include "chain/GameCallReceipt.h"

#include "eth/ChainClient.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGameCallReceipt, "yemaro.receipt")

namespace yemaro::chains {

QCoro::Task<eth::TransactionReceipt> waitForOwnReceipt(QPointer<QObject> owner,
                                                       std::function<eth::ChainClient *()> client,
                                                       QString transactionHash, ReceiptWait wait)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            // Asked again on each round so that a node switch takes effect. A null client ends the
            // wait, because the handler below takes only ChainError.
            eth::ChainClient *inUse = client ? client() : nullptr;
            if (!inUse)
                throw std::runtime_error("no hay un nodo RPC en uso");
            const auto receipt = co_await inUse->getTransactionReceipt(transactionHash);
            // The owner may be destroyed during any suspension, so it is checked after each one,
            // before `client` is called again.
            if (!owner)
                throw OwnerGone{};
            const bool ours = receipt && receipt->blockNumber
                              && (receipt->transactionHash.isEmpty()
                                  || receipt->transactionHash.compare(transactionHash, Qt::CaseInsensitive) == 0);
            if (ours && receipt->status == 1)
                co_return *receipt;
            // CallReverted is not a ChainError and so leaves the loop. A status that is neither 1
            // nor 0 keeps the polling going.
            if (ours && receipt->status == 0)
                throw CallReverted("the game call's receipt has a failed status");
        } catch (const eth::ChainError &error) {
            if (!owner)
                throw OwnerGone{};
            qCDebug(lcGameCallReceipt) << "receipt request failed:" << error.what();
        }
        // Gives up before a sleep that would overrun the limit. With a poll of 3 s and a limit of
        // 60 s, 57 s elapsed still allows one more round and 58 s does not.
        if (std::chrono::milliseconds(waited.elapsed()) + wait.poll > wait.limit)
            throw ReceiptNotSeen("the receipt did not come within the wait's limit");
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
        if (log.removed || log.address.compare(game.address(), Qt::CaseInsensitive) != 0 || log.topics.isEmpty()
            || log.topics.first() != topic)
            continue;
        try {
            found.append(game.decodeLog(event, log));
        } catch (const std::exception &) {
            // Not this event after all, whatever its first topic says.
        }
    }
    return found;
}

} // namespace yemaro::chains
