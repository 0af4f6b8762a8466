/*
 * Gives waiting code its time, either from the steady clock with real blocking or from a manual
 * clock whose waits return at once.
 */
#include "scope/core/scope_clock.h"

#include <algorithm>

namespace scope {

namespace {
class SteadyClock : public ScopeClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   time_point deadline, const std::function<bool()>& wake) override
    {
        cv.wait_until(lock, deadline, wake);
    }
};
} // namespace

ScopeClock& realClock()
{
    static SteadyClock clock;
    return clock;
}

ScopeClock::time_point ManualClock::now()
{
    std::lock_guard lock(m_lock);
    return m_now;
}

void ManualClock::waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                            time_point deadline, const std::function<bool()>& wake)
{
    // Called before m_lock is taken, so wake() may itself read this clock; a wait already
    // satisfied records no deadline.
    if (wake())
        return;
    std::lock_guard lock(m_lock);
    m_deadlines.push_back(deadline);
    // Time never runs back here: at 60 minutes, a deadline of 59 leaves 60, one of 61 gives 61.
    m_now = std::max(m_now, deadline);
}

void ManualClock::advance(duration d)
{
    std::lock_guard lock(m_lock);
    m_now += d;
}

std::vector<ScopeClock::time_point> ManualClock::deadlines() const
{
    std::lock_guard lock(m_lock);
    return m_deadlines;
}

} // namespace scope
