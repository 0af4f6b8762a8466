#include "platform/sys/clock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

// The shared library carries its own copy of this file, whose hook a program cannot reach. A test
// program defines this function to take the library's sleeps to its own hook; elsewhere it is
// absent and every sleep is real.
extern "C" __attribute__((weak)) int trelm_sys_forward_sleep(int ms);
// Likewise only a test program defines this: the least time a link waits for a reply, so that a
// reply its loaded machine schedules late is not taken for a silent drive.
extern "C" __attribute__((weak)) int trelm_sys_least_reply_wait_ms(void);

namespace trelm::sys {

namespace {

std::mutex g_hookMutex;
std::shared_ptr<const SleepHook> g_hook;

std::shared_ptr<const SleepHook> currentHook()
{
    std::lock_guard lock(g_hookMutex);
    return g_hook;
}

} // namespace

void setSleepHook(SleepHook hook)
{
    auto next = hook ? std::make_shared<const SleepHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(next);
}

bool runSleepHook(int ms)
{
    const auto hook = currentHook();
    if (!hook)
        return false;
    (*hook)(ms);
    return true;
}

void sleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (runSleepHook(ms))
        return;
    if (trelm_sys_forward_sleep && trelm_sys_forward_sleep(ms) != 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int replyWaitMs(int ms)
{
    const int least = trelm_sys_least_reply_wait_ms ? trelm_sys_least_reply_wait_ms() : 0;
    return ms >= 0 && ms < least ? least : ms;
}

uint64_t tickMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace trelm::sys
