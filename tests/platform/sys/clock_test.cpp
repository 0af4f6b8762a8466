#include "platform/sys/clock.h"
#include "tests/platform/sys/virtual_sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using trelm::sys::sleepMs;
using trelm::sys::testing::VirtualSleep;

// Virtual sleeps from several threads add up, take no real time, and real sleeping comes back
// once the hook goes; zero and negative lengths never reach the hook.
TEST(SleepHook, ServesSleepsInVirtualTimeUntilRemoved)
{
    const auto start = std::chrono::steady_clock::now();
    {
        VirtualSleep clock;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 10; ++i)
                    sleepMs(1000);
            });
        for (auto& thread : threads)
            thread.join();
        sleepMs(0);
        sleepMs(-5);
        EXPECT_EQ(clock.elapsedMs(), 40000);
        EXPECT_EQ(clock.sleeps(), 40);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    const auto before = std::chrono::steady_clock::now();
    sleepMs(30);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
}

} // namespace
