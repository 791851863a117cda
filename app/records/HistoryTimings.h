#pragma once

#include <chrono>

namespace yemaro {

// The pacing of "Mis sorteos" and of the nest screen's start-up line.
struct HistoryTimings
{
    // How often an open "Mis sorteos" reads the blocks mined since its last read, so that a
    // waiting round's count and a draw's end show up without a tap.
    std::chrono::milliseconds refresh{30'000};
    // The nest screen's start-up line reads the history only this long after the screen has
    // its wallet and endpoint: the balance, the prices and the stored hashes go first.
    std::chrono::milliseconds startupDelay{8'000};
    // Each read of the chain (a block number, a range of logs, a contract call) may take
    // this long before the read is given up and the cache shown as it is.
    std::chrono::milliseconds requestTimeout{20'000};
    // After a call the player made for a round, its row is read again this long after the
    // receipt, and again while the finalized block has not caught up (BNB Smart Chain
    // finalizes two blocks, about a second, behind the head).
    std::chrono::milliseconds finalityPause{1'500};
};

} // namespace yemaro
