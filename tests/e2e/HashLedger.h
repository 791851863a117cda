#pragma once

#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

// A player's payment hashes as the game contract lists them (hashesDeJugador), against what
// the program keeps in the key chain, and the player's payments as the node mined them: read
// straight from the node, for a test that kills the program and wants nothing lost or paid
// twice.
namespace e2e {

class HashLedger
{
public:
    // The contract's EstadoHash.
    enum State { Unused = 0, Used = 1, Refunded = 2 };

    struct Paid
    {
        QString hash; // 0x and 64 lower-case hex digits
        int nest = 0;
        int state = Unused;
        eth::Uint256 amount; // what the hash paid, and what its refund credits
    };

    // What the key chain's two entries hold against the contract's list.
    struct Comparison
    {
        QStringList lost;  // unused on the contract, not in the live list under its nest
        QStringList stale; // used or refunded, still live or missing from the archive
        bool holds() const { return lost.isEmpty() && stale.isEmpty(); }
        QString describe() const;
    };

    explicit HashLedger(const QUrl &node);

    QList<Paid> hashesOf(const QString &player);
    // pagarEntrada transactions from the player in the blocks mined so far, reverted ones
    // included. Each call reads only the blocks since the last one.
    int paymentsSentBy(const QString &player) { return callsSentBy(player, QStringLiteral("pagarEntrada")); }
    // The same for any of the game's calls: "pagarEntrada", "reembolsarHash" or "retirar".
    int callsSentBy(const QString &player, const QString &function);
    // Transactions of the player the node holds that the finalized block does not have yet.
    quint64 notFinalOf(const QString &player);

    // `live` is the key chain's "paymentHashes" (nest number → hashes), `archive` its
    // "paymentHashesArchive" (objects with "nido", "hash" and "reason").
    static Comparison compare(const QList<Paid> &onChain, const QString &live, const QString &archive);

private:
    eth::ChainClient m_client;
    eth::ContractHandle m_game;
    quint64 m_scannedTo = 0;
    QMap<QString, int> m_callsSeen; // by the call's selector
};

} // namespace e2e
