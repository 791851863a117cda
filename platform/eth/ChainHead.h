#pragma once

#include "eth/EthExport.h"

#include <QtGlobal>

#include <chrono>

namespace eth {

// BNB Smart Chain makes a block every 0.45 s (since its Fermi fork, January 2026) and never
// faster: a block's time is at least its parent's plus the period, and not in the future.
inline constexpr std::chrono::milliseconds kBlockTime{450};

// How far past the wall clock's count a reported head is still believed: the node's
// previous answer may have come from a backend some blocks behind the one answering now,
// and the two clocks and the requests' travel differ by seconds.
inline constexpr quint64 kHeadMarginBlocks = 64;

// A node's head block once believed, and when by the wall clock.
struct HeadSighting
{
    quint64 block = 0;
    std::chrono::system_clock::time_point at;
};

// The highest block the chain can have reached by `now` from the one seen at `last`: one
// block per kBlockTime since, none for a clock set back.
ETH_EXPORT quint64 headTheClockAllows(const HeadSighting& last, std::chrono::system_clock::time_point now);

// Whether a reported head is one the chain can have reached by `now`: at most the clock's
// count since `last` plus kHeadMarginBlocks. A head behind `last` always is (a lagging node).
ETH_EXPORT bool isBelievableHead(const HeadSighting& last, quint64 reported, std::chrono::system_clock::time_point now);

} // namespace eth
