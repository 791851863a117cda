#pragma once

#include "chain/RpcEndpoints.h"

#include <chrono>
#include <deque>

namespace yemaro {

// The requests made to one endpoint over a sliding window of time: each counts from when
// it was made until one window later.
class RequestWindow
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit RequestWindow(std::chrono::milliseconds length = rpc::requestBudgetWindow) : m_length(length) {}
    void setLength(std::chrono::milliseconds length) { m_length = length; }

    // The requests made in the window that ends at `now`.
    int countAt(TimePoint now) const;
    // Whether `more` requests at `now` keep that count within `budget`.
    bool hasRoom(TimePoint now, int more, int budget) const { return countAt(now) + more <= budget; }
    void record(TimePoint now, int requests = 1);

private:
    std::chrono::milliseconds m_length;
    // In the order made; none that had left the window when the last was made.
    std::deque<TimePoint> m_made;
};

} // namespace yemaro
