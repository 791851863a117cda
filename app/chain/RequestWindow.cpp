#include "chain/RequestWindow.h"

#include <algorithm>

namespace yemaro {

int RequestWindow::countAt(TimePoint now) const
{
    // A request made exactly one window ago no longer counts.
    return int(std::count_if(m_made.cbegin(), m_made.cend(), [&](TimePoint made) { return made > now - m_length; }));
}

void RequestWindow::record(TimePoint now, int requests)
{
    while (!m_made.empty() && m_made.front() <= now - m_length)
        m_made.pop_front();
    m_made.insert(m_made.end(), std::size_t(requests), now);
}

} // namespace yemaro
