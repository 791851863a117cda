#pragma once

#include "ProcessFigures.h"

#include <QString>

#include <optional>

// What a soak sets against what: the figures after the baseline round against the last
// round's, and whether the program kept within the target.
namespace e2e::soak {

// Rounds 1 and 2 fill what a program fills once (QML components compiled, caches, the
// node's connections): the growth that matters is what comes after.
inline constexpr int baselineRound = 3;
// Memory within this much of the baseline's; other descriptors and timers no more.
inline constexpr double memoryGrowthLimitPercent = 10.0;
// Qt keeps a network manager's HTTP/1.1 connections to a host open while idle, up to this
// many (its channels per host), so they climb as requests overlap until the pool is full:
// not a leak. They live in the manager's thread. In a soak every endpoint of the program
// leads to the devnet, one host.
inline constexpr int connectionsPerNetworkManager = 6;

// Why `rounds` rounds cannot be judged ("need at least 4 rounds to judge: …"), or nothing.
std::optional<QString> roundsRefusal(int rounds);

double memoryChangePercent(const ProcessFigures &from, const ProcessFigures &to);
// The node connections the network managers' threads may hold between them.
int connectionPlateau(const ProcessFigures &figures);
// The most node connections the last round may have: its plateau, or the baseline's own
// count should the pools already hold more then (a manager talking to more than one host).
int connectionsAtMost(const ProcessFigures &baseline, const ProcessFigures &last);
// The descriptors that are neither node connections nor the wakeup of a thread Qt starts
// and ends by itself (a network manager's, a thread pool's): those must stay flat.
int otherDescriptors(const ProcessFigures &figures);
bool targetMet(const ProcessFigures &baseline, const ProcessFigures &last);

} // namespace e2e::soak
