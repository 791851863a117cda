#pragma once

#include "AppExport.h"
#include "eth/Amount.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {
class ReadQuorum;
}

// The gas price a game call is signed at: the median of what the quorum's nodes ask, never
// above the build's ceiling, and above the price the player was shown only once the player
// agrees again.
namespace yemaro::chains {

enum class GasPriceVerdict {
    Sign,      // within the ceiling and within what the player was shown
    AskAgain,  // within the ceiling, above what the player was shown
    Refuse,    // above the ceiling: nothing is signed at any answer of the player
};

// How a price the node asks is taken; `shown` is the price the player agreed to, when the
// player has been shown one.
APP_EXPORT GasPriceVerdict judgeGasPrice(const eth::Uint256 &asked, const std::optional<eth::Uint256> &shown);

// The player's answer to a raised price: the most the fee can cost at it is shown again.
using AskRaisedGasPrice = std::function<QCoro::Task<bool>(eth::Uint256 raised)>;

// The median of the quorum's nodes' gas prices now (one node alone cannot raise it), refused
// above the ceiling (fees::FeeRefused, with the player's message). When no node of the quorum
// answers at all, the node in use (`client`) is asked itself, so that its own failure is the
// one classified, as with one node. Throws what the client or the quorum throws, and
// OwnerGone when `owner` went away meanwhile.
APP_EXPORT QCoro::Task<eth::Uint256> checkedGasPrice(QPointer<QObject> owner, QPointer<eth::ChainClient> client,
                                                     QPointer<ReadQuorum> quorum);

// The price to sign at, read again right before signing: refused above the ceiling, and one
// above `shown` is put to the player through `askAgain` (no question counts as a no).
// Nothing when the player declined. Throws as checkedGasPrice does.
APP_EXPORT QCoro::Task<std::optional<eth::Uint256>> agreedGasPrice(QPointer<QObject> owner,
                                                                   QPointer<eth::ChainClient> client,
                                                                   QPointer<ReadQuorum> quorum, eth::Uint256 shown,
                                                                   AskRaisedGasPrice askAgain);

} // namespace yemaro::chains
