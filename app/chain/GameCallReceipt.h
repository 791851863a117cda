#pragma once

#include "AppExport.h"
#include "eth/AbiValue.h"
#include "eth/ContractHandle.h"
#include "eth/TransactionReceipt.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace eth {
class ChainClient;
}

namespace yemaro::chains {

// The transaction went out but its receipt did not come within the wait's limit.
class ReceiptNotSeen : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The receipt came with a failed status: the gas was spent and the call changed nothing.
class CallReverted : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The object that waited has gone: the flow ends without a word.
struct OwnerGone
{
};

// How a game call waits for its receipt. A call whose receipt does not come within the
// limit ends with a message; what it moved is read again at the screen's next read.
struct ReceiptWait
{
    std::chrono::milliseconds poll{5'000};
    std::chrono::milliseconds limit{10 * 60'000};
    // A receipt naming another transaction is a node's mix-up (one that names none is never
    // taken). Off where the flow trusts the node's answer for the hash it asked.
    bool ownHashOnly = true;
    // A receipt in a block without any status (a node speaking the pre-Byzantium form): a
    // failure for a flow that must not claim success it cannot see, else asked again.
    bool statuslessFails = false;
    // Node errors on the way: asked again, or the end of the wait with that error.
    bool askAgainOnNodeError = true;
    // The texts of CallReverted and ReceiptNotSeen, for a flow that shows them as they are.
    std::string revertedText = "the game call's receipt has a failed status";
    std::string notSeenText = "the receipt did not come within the wait's limit";
};

// Polls for the receipt of a game call the player sent until it is in a block. Only a
// receipt with a block number counts (and, per `wait`, of this very transaction): a
// lagging node that knows the transaction but has not mined it says nothing yet. Node
// errors on the way are asked again unless `wait` says otherwise. Throws CallReverted on a
// failed status, ReceiptNotSeen once the limit passes (asked once more at most, never
// waited past it), and OwnerGone when `owner` goes away; `client` answers the client in use
// at each step (the player may switch nodes meanwhile) and is not called once `owner` is
// gone.
APP_EXPORT QCoro::Task<eth::TransactionReceipt> waitForOwnReceipt(QPointer<QObject> owner,
                                                                  std::function<eth::ChainClient *()> client,
                                                                  QString transactionHash, ReceiptWait wait);

// The fields of each `event` the game contract itself logged in a receipt, in the receipt's
// order. Logs of other contracts, removed ones and ones that do not decode say nothing about
// the call and are passed over.
APP_EXPORT QList<QList<eth::AbiValue>> gameEventsIn(const eth::TransactionReceipt &receipt,
                                                   const eth::ContractHandle &game, QStringView event);

} // namespace yemaro::chains
