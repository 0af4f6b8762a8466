/*
 * Implements the device lock as a ticket queue: an outermost lock draws a number and waits until
 * releases have advanced the serving counter to it, while nested locks only count depth.
 */
#include "drivelink/src/dev_bus.h"

namespace drivelink {

void FairRecursiveLock::lock()
{
    std::unique_lock guard(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return;
    }
    const uint64_t ticket = m_nextTicket++;
    m_turnChanged.wait(guard, [&] { return m_serving == ticket; });
    m_owner = self;
    m_depth = 1;
}

void FairRecursiveLock::unlock()
{
    std::lock_guard guard(m_mutex);
    if (--m_depth > 0)
        return;
    m_owner = std::thread::id();
    ++m_serving;
    // Wakes every waiter, because only the one whose ticket is now served can go on.
    m_turnChanged.notify_all();
}

int DevBus::SetTimeouts(int writeTimeoutMs, int readTimeoutMs)
{
    m_writeTimeoutMs = writeTimeoutMs;
    m_readTimeoutMs = readTimeoutMs;
    return 0;
}

} // namespace drivelink
