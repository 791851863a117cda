#pragma once

#include "Artifacts.h"
#include "GamePlayer.h"

#include "eth/Amount.h"
#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"
#include "eth/TransactionReceipt.h"

#include <QPointer>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

#include <chrono>
#include <stdexcept>

namespace devnet {

// A transaction that was mined and reverted, or that the node refused to take.
class TransactionFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The game's calls as a player makes them, with signed transactions (no unlocked
// accounts), each awaited until its receipt. Shared by the bots, the oracle and the tests.
class GameTransactions
{
public:
    struct Timing
    {
        // How often a receipt is asked for; the chain makes a block every second or mines
        // at once in tests.
        std::chrono::milliseconds receiptPoll{250};
        std::chrono::milliseconds receiptTimeout{60'000};
    };

    // chainId signs every transaction: the devnet's 56, or what an attached node serves.
    GameTransactions(eth::ChainClient* client, eth::ContractHandle game, Timing timing, quint64 chainId = kChainId);

    eth::ChainClient* client() const { return m_client; }
    const eth::ContractHandle& game() const { return m_game; }

    // Signs with key, sends with gasLimit or else the estimated gas and some headroom, and
    // waits for the receipt. Throws TransactionFailed when it reverts (with the node's
    // reason when the estimate already failed) and eth::ChainError when the node cannot be
    // reached.
    QCoro::Task<eth::TransactionReceipt> send(eth::WalletKey key, QString to, QByteArray data,
                                              eth::Uint256 value = 0, std::optional<eth::Uint256> gasLimit = {});
    QCoro::Task<eth::TransactionReceipt> waitForReceipt(QString transactionHash);

    QCoro::Task<eth::Uint256> price(quint64 nido);
    QCoro::Task<eth::Uint256> contractNonce(QString player);
    // pagarEntrada with the nest's price, the player's contract nonce and a fresh secret
    // commitment; the payment hash (32 bytes) from its HashGenerado.
    QCoro::Task<QByteArray> pay(GamePlayer player, quint64 nido);
    QCoro::Task<eth::TransactionReceipt> enter(GamePlayer player, QByteArray hashPago, quint64 nido,
                                               quint64 canasta);

    QCoro::Task<QStringList> players(quint64 nido, quint64 canasta);
    QCoro::Task<quint64> playerCount(quint64 nido, quint64 canasta);
    QCoro::Task<quint64> numberOf(QString player, quint64 nido, quint64 canasta);

    // A commitment nobody can guess: keccak256 of 32 bytes from the system's CSPRNG.
    static QByteArray freshCommitment();

private:
    QPointer<eth::ChainClient> m_client;
    eth::ContractHandle m_game;
    Timing m_timing;
    quint64 m_chainId;
};

} // namespace devnet
