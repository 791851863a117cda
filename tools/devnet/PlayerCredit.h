#pragma once

#include "eth/Amount.h"
#include "eth/ChainClient.h"

#include <QCoro/QCoroTask>

namespace devnet {

// Gives a player a credited amount in the game, as a prize or refund that could not be
// paid would: `saldoPendiente` and `totalPendiente` grow by the amount and so does the
// game's balance, so `retirar` pays it out like a real one. Written straight into the
// contract's storage with anvil's cheat calls: a devnet-only shortcut that spares a test a
// whole round with a refusing receiver.
class PlayerCredit
{
public:
    // The player's credited amount afterwards. Throws std::runtime_error when the slots of
    // the two values cannot be found (another contract than the game).
    static QCoro::Task<eth::Uint256> credit(eth::ChainClient* client, QString game, QString player,
                                            eth::Uint256 amount);
};

} // namespace devnet
