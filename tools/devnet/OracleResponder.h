#pragma once

#include "Deployer.h"
#include "GameTransactions.h"

#include "eth/ContractHandle.h"
#include "eth/WalletKey.h"

#include <QObject>
#include <QDeadlineTimer>
#include <QHash>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>

namespace devnet {

// Plays Chainlink's VRF node for the devnet: every round of the game waiting for its draw
// gets the answer to its request some blocks after it was made (its confirmations). On
// Chainlink's coordinator the answer is a real proof with the devnet's proving key over the
// request's pre-seed and block hash, so the word is the one the key gives and nobody
// chooses it; the block's hash goes to the BlockhashStore first when the answer is held
// long enough to outlive the EVM's 256 recent hashes. On the mock (DrawSource::ChosenWord)
// the word comes from the system's CSPRNG, or picks the favourite. The outcome (winner,
// payout or refunds) is logged from the answer's receipt.
class OracleResponder : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        std::chrono::milliseconds pollInterval{500};
        // Blocks to wait after the request's block: "a couple of blocks later".
        quint64 blocksToWait = 2;
        // And at least this long after the request was first seen: a slow oracle, whose
        // answer lands after the basket has moved on to its next round.
        std::chrono::milliseconds drawDelay{0};
    };

    OracleResponder(GameTransactions* transactions, QString coordinator, DrawSource source, eth::WalletKey operatorKey,
                    Timing timing, QObject* parent = nullptr);

    // The draw picks this address whenever it plays in the round (the refund scenario).
    // Only the mock can be told a word: on Chainlink's coordinator this does nothing.
    void setFavourite(const QString& address) { m_favourite = address.toLower(); }

    void start();
    void stop();

private:
    QCoro::Task<> poll();
    QCoro::Task<> answer(quint64 round, eth::Uint256 requestId, quint64 requestBlock);
    QCoro::Task<eth::TransactionReceipt> answerWithProof(eth::Uint256 requestId, quint64 requestBlock,
                                                         eth::Uint256* word);
    QCoro::Task<eth::TransactionReceipt> answerWithWord(quint64 round, eth::Uint256 requestId, eth::Uint256* word);
    QCoro::Task<> keepBlockhash(quint64 block);
    QCoro::Task<eth::Uint256> chooseWord(quint64 round);
    void logOutcome(const eth::TransactionReceipt& receipt);

    GameTransactions* m_tx;
    eth::ContractHandle m_coordinator;
    DrawSource m_source;
    eth::WalletKey m_operator;
    Timing m_timing;
    QString m_favourite;
    QTimer m_timer;
    bool m_polling = false;
    // Rounds below this id are drawn.
    quint64 m_nextToCheck = 1;
    // Rounds seen waiting for their draw, with the time the draw delay runs out for each.
    QHash<quint64, QDeadlineTimer> m_announced;
    QString m_lastFailure;
};

} // namespace devnet
