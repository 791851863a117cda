#pragma once

#include "eth/Amount.h"
#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace devnet {

// What Chainlink's node sends for one request on the real coordinator: fulfillRandomWords
// with a proof of the devnet's proving key over the request's pre-seed and its block's
// hash, and the commitment the coordinator stored. Anyone holding it can deliver it; the
// oracle does, and so do the tests that play a player who read it from the mempool.
struct ChainlinkAnswer
{
    QByteArray data;        // call data for the coordinator
    eth::Uint256 word;      // the first word the consumer will be handed
    eth::Uint256 gasLimit;  // the callback's exact gas and the coordinator's own work
    quint64 callbackGasLimit = 0;

    // Reads the request's log (RandomWordsRequested) in its block and the block's hash.
    // Throws std::runtime_error when the coordinator logged no such request.
    static QCoro::Task<ChainlinkAnswer> prepare(eth::ChainClient* client, eth::ContractHandle coordinator,
                                                eth::Uint256 requestId, quint64 requestBlock);
};

} // namespace devnet
