#pragma once

#include <chrono>

namespace yemaro {

// The pacing of the follower of the wallet's draws and of the start-up read that feeds it.
// A public data seed allows 10 000 requests per 5 minutes per client and the idle nest
// screen may spend at most 20 a minute of them, all its readers together: what follows
// stays well under that with one round followed, and costs one request a minute with none.
struct FollowTimings
{
    // One followed round's state (estadoRonda) is asked per tick, the rounds in turn, so
    // that the rate stays the same however many rounds are followed.
    std::chrono::milliseconds roundPoll{10'000};
    // The wallet's count of rounds (totalRondasDeJugador): a round entered since the last
    // look, from the basket list or another device, is followed from then on.
    std::chrono::milliseconds entriesPoll{60'000};
    // The result-log subscription, while a round is followed and where the node serves
    // filters: one request for every followed round, only to learn sooner.
    std::chrono::milliseconds logPoll{10'000};
    // An ending read at the head is believed at the finalized block: asked there again
    // this long after while the finalized block is still behind it (BNB Smart Chain
    // finalizes two blocks, about a second, behind the head).
    std::chrono::milliseconds finalityPause{1'500};
    // How long an ending stays in the message bar while the window is active.
    std::chrono::milliseconds outcomeShown{8'000};
    // A start-up read that failed is tried again after this, doubling up to retryMax.
    std::chrono::milliseconds retryPause{5'000};
    std::chrono::milliseconds retryMax{300'000};
};

} // namespace yemaro
