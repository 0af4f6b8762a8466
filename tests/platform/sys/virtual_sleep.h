#pragma once
// Serves trelm::sys::sleepMs in virtual time while it lives: a sleep returns at once and adds its
// length to a clock that the test can read. Real sleeping comes back on destruction.

#include "platform/sys/clock.h"

#include <atomic>
#include <cstdint>

namespace trelm::sys::testing {

class VirtualSleep {
public:
    VirtualSleep()
    {
        setSleepHook([this](int ms) {
            m_elapsedMs.fetch_add(ms);
            m_sleeps.fetch_add(1);
        });
    }
    ~VirtualSleep() { setSleepHook(nullptr); }
    VirtualSleep(const VirtualSleep&) = delete;
    VirtualSleep& operator=(const VirtualSleep&) = delete;

    // Milliseconds slept in virtual time so far, over all threads.
    int64_t elapsedMs() const { return m_elapsedMs.load(); }
    int sleeps() const { return m_sleeps.load(); }

private:
    std::atomic<int64_t> m_elapsedMs{0};
    std::atomic<int> m_sleeps{0};
};

} // namespace trelm::sys::testing
