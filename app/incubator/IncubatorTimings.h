#pragma once

#include <chrono>

namespace yemaro {

// The incubator's timers' periods, the pause before a retried request and the live
// subscription's poll interval. Counts (60 ticks a phase, 30 s to the next poll shown,
// 10 or 30 s to leave) are ticks of these timers.
//
// What the screen costs the node: while the basket fills, one read of the round every
// participantPoll and one log poll every logPoll (none once the node has refused logs);
// from phase 1 until the outcome is known, one read of the round every nextBackupSearch
// besides, or every stalledRoundRead while the round waits for someone to push it on; and
// while the round could become voidable, its deadline and the chain's time once every
// voidableCheck. Once the outcome is known nothing is polled.
struct IncubatorTimings
{
    std::chrono::milliseconds participantPoll{30'000};
    std::chrono::milliseconds pollCountdownTick{1'000};
    std::chrono::milliseconds phaseTick{1'000};
    // The round's outcome is read this long after phase 1 begins, and again this long after
    // each read that found none: the draw comes a few blocks after the basket fills.
    std::chrono::milliseconds firstBackupSearch{3'000};
    std::chrono::milliseconds nextBackupSearch{3'000};
    // A full round whose draw the coordinator refused, or whose drawn payout waits, moves on
    // only when someone calls the contract for it: read less often meanwhile.
    std::chrono::milliseconds stalledRoundRead{15'000};
    // At most this often the round's void deadline (anulacionDeRonda) and the head block's
    // time are asked, to tell the player when anyone may void it.
    std::chrono::milliseconds voidableCheck{60'000};
    // After a live log of the player's round: long enough for its block to be final (two
    // blocks of 0.45 s on BNB Smart Chain), so the read finds the outcome.
    std::chrono::milliseconds afterLog{1'000};
    std::chrono::milliseconds leavingTick{1'000};
    std::chrono::milliseconds retryPause{2'000};
    std::chrono::milliseconds logPoll{6'000};
};

} // namespace yemaro
