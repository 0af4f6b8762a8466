#include "platform/sys/clock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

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

void sleepMs(int ms)
{
    if (ms <= 0)
        return;
    if (const auto hook = currentHook()) {
        (*hook)(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t tickMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace trelm::sys
