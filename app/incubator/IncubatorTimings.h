#pragma once

#include <chrono>

namespace yemaro {

// The incubator's six timers' periods, the pause before a retried request and the live
// subscription's poll interval. Counts (60 ticks a phase, 30 s to the next poll shown,
// 10 or 30 s to leave) are ticks of these timers.
struct IncubatorTimings
{
    std::chrono::milliseconds participantPoll{30'000};
    std::chrono::milliseconds pollCountdownTick{1'000};
    std::chrono::milliseconds phaseTick{1'000};
    std::chrono::milliseconds firstBackupSearch{30'000};
    std::chrono::milliseconds nextBackupSearch{30'000};
    std::chrono::milliseconds leavingTick{1'000};
    std::chrono::milliseconds retryPause{2'000};
    std::chrono::milliseconds logPoll{2'000};
};

} // namespace yemaro
