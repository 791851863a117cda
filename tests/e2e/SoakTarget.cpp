/*
 * Judges a soak from two snapshots of the process, with functions that keep no state.
 * roundsRefusal screens the round count beforehand; targetMet then weighs memory, connections,
 * other descriptors, managers and timers. One figure over its limit fails the whole soak.
 */
#include "SoakTarget.h"

#include "RoundDriver.h"

#include <algorithm>

namespace e2e::soak {

std::optional<QString> roundsRefusal(int rounds)
{
    if (rounds <= baselineRound)
        return QStringLiteral("need at least %1 rounds to judge: the last round is set against round %2")
            .arg(baselineRound + 1)
            .arg(baselineRound);
    if (rounds > roundsInOneWindowAtMost)
        return QStringLiteral("at most %1 rounds, one in each basket of each nest").arg(roundsInOneWindowAtMost);
    return std::nullopt;
}

double memoryChangePercent(const ProcessFigures &from, const ProcessFigures &to)
{
    // A baseline of zero gives 0.0, which would pass the growth limit, so targetMet tests
    // residentKiB separately.
    return from.residentKiB > 0 ? 100.0 * double(to.residentKiB - from.residentKiB) / double(from.residentKiB) : 0.0;
}

int connectionPlateau(const ProcessFigures &figures)
{
    return connectionsPerNetworkManager * std::max(0, figures.networkThreads);
}

int connectionsAtMost(const ProcessFigures &baseline, const ProcessFigures &last)
{
    // With 2 network threads at the end and 14 baseline sockets, max(12, 14) allows 14.
    return std::max(connectionPlateau(last), baseline.tcpSockets());
}

int otherDescriptors(const ProcessFigures &figures)
{
    // Wakeups beyond one per thread stay counted: 5 wakeups with 2 network threads and 1 pooled
    // leave 2 in the result.
    const int threadWakeups = std::min(figures.wakeups(), std::max(0, figures.networkThreads) + std::max(0, figures.pooledThreads));
    return figures.descriptors - figures.tcpSockets() - threadWakeups;
}

bool targetMet(const ProcessFigures &baseline, const ProcessFigures &last)
{
    // A manager more is a client that was never let go of, and with it a pool of its own.
    return baseline.residentKiB > 0 && last.residentKiB > 0
           && memoryChangePercent(baseline, last) <= memoryGrowthLimitPercent
           && last.tcpSockets() <= connectionsAtMost(baseline, last) && otherDescriptors(last) <= otherDescriptors(baseline)
           && last.networkManagers <= baseline.networkManagers && last.timers <= baseline.timers
           && last.timerObjects <= baseline.timerObjects;
}

} // namespace e2e::soak
