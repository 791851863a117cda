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

// The gas price a game call is signed at: what the node asks, never above the build's
// ceiling, and above the price the player was shown only once the player agrees again.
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

// The node's gas price now, refused above the ceiling (fees::FeeRefused, with the player's
// message). Throws what the client throws, and OwnerGone when `owner` went away meanwhile.
QCoro::Task<eth::Uint256> checkedGasPrice(QPointer<QObject> owner, eth::ChainClient *client);

// The price to sign at, read again right before signing: refused above the ceiling, and one
// above `shown` is put to the player through `askAgain` (no question counts as a no).
// Nothing when the player declined. Throws as checkedGasPrice does.
QCoro::Task<std::optional<eth::Uint256>> agreedGasPrice(QPointer<QObject> owner, eth::ChainClient *client,
                                                        eth::Uint256 shown, AskRaisedGasPrice askAgain);

} // namespace yemaro::chains
