#pragma once

#include <QList>
#include <QtGlobal>

namespace yemaro {

// One round of a basket that the wallet entered and whose draw has not ended, as the
// wallet's history read it from its entry.
struct FollowedRound
{
    int nido = 0;
    int canasta = 0;
    quint64 ronda = 0;
    int numero = 0;   // the player's number in the round

    bool operator==(const FollowedRound &) const = default;
};

} // namespace yemaro
