#pragma once

#include "eth/Amount.h"
#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"

#include <QStringList>
#include <QUrl>

#include <optional>

// What the game contract says of one player's round, read straight from the node (not
// through the proxy the player met): for comparing with what the window showed.
namespace e2e {

class ChainAudit
{
public:
    struct Round
    {
        QString error;              // empty when the round could be read
        quint64 id = 0;             // the round the player's entry joined
        QStringList paidHashes;     // HashGenerado of the player in the nest, in order
        QStringList players;        // the addresses entered in the player's round of the basket
        quint64 playerNumber = 0;
        QString winner;             // GanadorDeclarado of that round
        quint64 winnerNumber = 0;
        eth::Uint256 price;         // what every place of the round paid (its own price)
        int state = -1;             // estadoRonda's state: 2 paid, 3 void
        QString drawnWinner;        // ganadorDeRonda: whom the contract itself holds drawn
        eth::Uint256 prize;         // PremioPagado
        eth::Uint256 winnerBalanceRise; // over the block that declared the winner
        bool winnerPaymentFailed = false;  // PagoFallido to the winner
        std::optional<eth::Uint256> refund; // Reembolsado to the player
    };

    // The player's credit on the contract and how it came and went, at the head.
    struct Credit
    {
        struct Refund
        {
            QString hash; // 0x and 64 lower-case hex digits
            eth::Uint256 amount;
        };
        struct Withdrawn
        {
            QString transaction;
            eth::Uint256 amount;       // Retirado's
            eth::Uint256 creditBefore; // saldoPendiente at the block before
            eth::Uint256 balanceBefore; // the player's, at the block before
            eth::Uint256 balanceAfter;  // the player's, at the withdrawal's block
            eth::Uint256 fee;           // the withdrawal's gas, as its receipt charged it
        };
        QString error;                 // empty when the credit could be read
        QList<Refund> refunds;         // HashReembolsado to the player, in order
        QList<Withdrawn> withdrawals;  // Retirado of the player, in order
        eth::Uint256 pending;          // saldoPendiente
        quint64 nonce = 0;             // the player's transactions mined
    };

    // One of the player's rounds as the contract indexes it (rondasDeJugador), with its state
    // and whom it holds drawn, for setting against the rows of "Mis sorteos".
    struct Entered
    {
        quint64 round = 0;
        int state = -1;             // estadoRonda's state
        QString winner;             // ganadorDeRonda, lower case; the zero address before a draw
        quint64 winnerNumber = 0;
    };

    explicit ChainAudit(const QUrl &node);

    Round roundOf(const QString &player, int nido, int canasta);
    bool hashUsed(const QString &hash);
    // The contract's own count of the player's basket entries (totalRondasDeJugador).
    quint64 entriesOf(const QString &player);
    // Every round of the player's index, oldest first. Throws when the node cannot be read.
    QList<Entered> roundsOf(const QString &player);
    Credit creditOf(const QString &player);

private:
    Round read(const QString &player, int nido, int canasta);
    Credit readCredit(const QString &player);

    eth::ChainClient m_client;
    eth::ContractHandle m_game;
};

} // namespace e2e
