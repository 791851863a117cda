/*
 * Bounds the head block a node may report by the time passed since the last believed one, in sums
 * that stop at the maximum instead of wrapping.
 */
#include "eth/ChainHead.h"

#include <limits>

namespace eth {

namespace {

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

} // namespace

quint64 headTheClockAllows(const HeadSighting& last, std::chrono::system_clock::time_point now)
{
    if (now <= last.at)
        return last.block;
    // Not negative after the check above, and rounded down: 1 000 ms gives 2 blocks.
    const auto blocks = (now - last.at) / kBlockTime;
    return saturatingAdd(last.block, quint64(blocks));
}

bool isBelievableHead(const HeadSighting& last, quint64 reported, std::chrono::system_clock::time_point now)
{
    return reported <= saturatingAdd(headTheClockAllows(last, now), kHeadMarginBlocks);
}

} // namespace eth
