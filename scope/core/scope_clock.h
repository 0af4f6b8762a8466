#pragma once
// Time for the scope's workers: the real steady clock, or one a test moves by hand. Every wait of a
// worker is a wait on its condition variable, so a stop wakes it at once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace scope {

class ScopeClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~ScopeClock() = default;
    virtual time_point now() = 0;
    // Waits on cv (lock held) until the deadline passes or wake() is true.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           time_point deadline, const std::function<bool()>& wake) = 0;
};

// The steady clock.
ScopeClock& realClock();

// A clock that stands still until a wait moves it to the wait's deadline.
class ManualClock : public ScopeClock {
public:
    time_point now() override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   time_point deadline, const std::function<bool()>& wake) override;
    void advance(duration d);
    // Deadlines that waits were given, in order.
    std::vector<time_point> deadlines() const;
    time_point start() const { return m_start; }

private:
    mutable std::mutex m_lock;
    time_point m_start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    time_point m_now = m_start;
    std::vector<time_point> m_deadlines;
};

} // namespace scope
