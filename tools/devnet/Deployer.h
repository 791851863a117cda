#pragma once

#include "GameTransactions.h"

#include "eth/ChainClient.h"
#include "eth/WalletKey.h"

#include <QCoro/QCoroTask>

namespace devnet {

// Puts the devnet's contracts on a fresh chain from anvil's first development account:
// the VRF v2.5 coordinator mock (nonce 0), then a coordinator subscription funded in native
// coin by an account of its own, then the game bound to that subscription (nonce 1) and,
// for the refund scenario, the payment-refusing delegate (nonce 2), the game being the
// subscription's consumer.
// The addresses follow from the nonces; a chain where they come out otherwise (not fresh)
// is an error.
class Deployer
{
public:
    struct Result
    {
        QString coordinator;
        QString game;
        QString rejecter; // empty unless asked for
        eth::Uint256 subscriptionId;
    };

    explicit Deployer(eth::ChainClient* client, GameTransactions::Timing timing = {});

    // anvil's well-known first development key: a published test key that only ever holds
    // devnet money. It deploys and owns the game.
    static eth::WalletKey deployerKey();
    // Owns and funds the coordinator subscription (a key derived from a fixed label).
    static eth::WalletKey subscriptionOwnerKey();

    QCoro::Task<Result> deploy(bool withRejecter);

private:
    eth::ChainClient* m_client;
    GameTransactions::Timing m_timing;
};

} // namespace devnet
