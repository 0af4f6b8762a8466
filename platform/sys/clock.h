#pragma once
// Sleeping and a monotonic millisecond tick, shared by the library and the simulator.

#include <cstdint>
#include <functional>

namespace trelm::sys {

// Sleeps for ms milliseconds; 0 or a negative value returns at once.
void sleepMs(int ms);

// Receives the sleeps of sleepMs in place of the thread sleeping, so that tests run the pauses
// in virtual time; called from any thread. An empty hook restores real sleeping. Waits on
// descriptors and deadlines (tickMs) stay real.
using SleepHook = std::function<void(int ms)>;
void setSleepHook(SleepHook hook);

// Runs the hook in place of a sleep of ms milliseconds; false when no hook is set. A test program
// that loads the shared library forwards the library's sleeps here (see clock.cpp).
bool runSleepHook(int ms);

// The time a link waits for a reply when its own setting is ms: ms, unless a test program asks
// for a longer least wait (see clock.cpp).
int replyWaitMs(int ms);

// Milliseconds on a monotonic clock since an arbitrary start; never goes backwards.
uint64_t tickMs();

// A point in time ms milliseconds from now, for bounded waits.
class Deadline {
public:
    explicit Deadline(int ms) : m_end(tickMs() + static_cast<uint64_t>(ms > 0 ? ms : 0)) {}
    bool expired() const { return tickMs() >= m_end; }
    // Milliseconds left, 0 once expired.
    int remainingMs() const
    {
        const uint64_t now = tickMs();
        return now >= m_end ? 0 : static_cast<int>(m_end - now);
    }

private:
    uint64_t m_end;
};

} // namespace trelm::sys
