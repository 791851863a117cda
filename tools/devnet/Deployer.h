#pragma once

#include "GameTransactions.h"
#include "VrfProver.h"

#include "eth/ChainClient.h"
#include "eth/WalletKey.h"

#include <QHash>

#include <QCoro/QCoroTask>

namespace devnet {

// Where a devnet's draws come from.
enum class DrawSource {
    // Chainlink's real VRFCoordinatorV2_5 with the devnet's own proving key: each answer is
    // a proof the coordinator verifies, billed to the subscription, at exact gas.
    Chainlink,
    // The coordinator mock, which answers with any word it is told: only for the tests and
    // modes that must choose who is drawn.
    ChosenWord,
};

// Puts the devnet's contracts on a fresh chain. Chainlink's part: the BlockhashStore from
// anvil's first development account (nonce 0), the coordinator from an account of its own
// that owns it, configures it and registers the devnet oracle's proving key; a
// subscription funded in BNB by a third account. Then the game from the first account
// (nonce 1), bound to that subscription and key, and, for the refund scenario, the
// payment-refusing delegate (nonce 2), the game being the subscription's consumer.
// The addresses follow from the nonces; a chain where they come out otherwise (not fresh)
// is an error.
class Deployer
{
public:
    struct Result
    {
        QString coordinator;
        QString blockhashStore;
        QString game;
        QString rejecter; // empty unless asked for
        eth::Uint256 subscriptionId;
        DrawSource source = DrawSource::Chainlink;
    };

    explicit Deployer(eth::ChainClient* client, GameTransactions::Timing timing = {});

    // anvil's well-known first development key: a published test key that only ever holds
    // devnet money. It deploys and owns the game.
    static eth::WalletKey deployerKey();
    // Owns and funds the coordinator subscription (a key derived from a fixed label).
    static eth::WalletKey subscriptionOwnerKey();
    // Owns the coordinator, as Chainlink does on the chain (a key derived from a fixed label).
    static eth::WalletKey coordinatorOwnerKey();
    // The devnet oracle's VRF key (derived from a fixed label) and its key hash, the gas
    // lane the game asks on.
    static const VrfProver& provingKey();
    static QByteArray drawKeyHash();
    // setConfig's nine arguments in their order, as the devnet configures Chainlink's
    // coordinator, with another callback gas maximum where a test lowers it.
    static QList<eth::AbiValue> coordinatorConfig(quint32 maxGasLimit = kCoordinatorMaxGasLimit);

    QCoro::Task<Result> deploy(bool withRejecter, DrawSource source = DrawSource::Chainlink);

private:
    QCoro::Task<QString> sendRaw(const eth::WalletKey& from, QString to, QByteArray data, eth::Uint256 value,
                                 quint64 gas);
    QCoro::Task<eth::TransactionReceipt> mined(QString hash, QString what);
    QCoro::Task<> deployCoordinator(DrawSource source);
    QCoro::Task<eth::Uint256> createSubscription();
    QCoro::Task<> deployGame(const Result& result, bool withRejecter);

    eth::ChainClient* m_client;
    GameTransactions::Timing m_timing;
    eth::Uint256 m_gasPrice;
    QHash<QString, quint64> m_nonces;
};

} // namespace devnet
