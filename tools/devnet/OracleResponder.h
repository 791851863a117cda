#pragma once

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

// Plays the VRF service for the devnet's coordinator mock: every round of the game waiting
// for its draw gets the answer to its newest request some blocks after it was made (its
// confirmations), through the mock's fulfilment, with a word from the system's CSPRNG.
// The answer settles the draw in the same transaction; the outcome (winner, payout or
// refunds) is logged from its receipt.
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

    OracleResponder(GameTransactions* transactions, eth::ContractHandle coordinator, eth::WalletKey operatorKey,
                    Timing timing, QObject* parent = nullptr);

    // The draw picks this address whenever it plays in the round (the refund scenario).
    void setFavourite(const QString& address) { m_favourite = address.toLower(); }

    void start();
    void stop();

private:
    QCoro::Task<> poll();
    QCoro::Task<> answer(quint64 round, eth::Uint256 requestId);
    QCoro::Task<eth::Uint256> chooseWord(quint64 round);
    void logOutcome(const eth::TransactionReceipt& receipt);

    GameTransactions* m_tx;
    eth::ContractHandle m_coordinator;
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
