/*
 * Passes records between threads by swapping two preallocated arrays: Push fills one under the
 * lock while the consumer reads the other without it.
 */
#include "scope/core/sample_buffer.h"

#include <algorithm>

namespace scope {

ScopeSampleBuffer::ScopeSampleBuffer(int capacity) : m_capacity(std::max(1, capacity))
{
    for (auto& a : m_arrays)
        a.resize(static_cast<std::size_t>(m_capacity));
}

bool ScopeSampleBuffer::Push(const ScopeSampleRecord& record)
{
    std::lock_guard lock(m_lock);
    if (m_count >= m_capacity)
        return false;
    m_arrays[static_cast<std::size_t>(m_writing)][static_cast<std::size_t>(m_count)] = record;
    ++m_count;
    return true;
}

int ScopeSampleBuffer::TakeAll(const ScopeSampleRecord** records)
{
    std::lock_guard lock(m_lock);
    *records = m_arrays[static_cast<std::size_t>(m_writing)].data();
    const int n = m_count;
    // From here Push overwrites the array handed out by the previous call, starting at its first
    // record because the count is zeroed too.
    m_writing = 1 - m_writing;
    m_count = 0;
    return n;
}

void ScopeSampleBuffer::Empty()
{
    const ScopeSampleRecord* records = nullptr;
    while (TakeAll(&records) > 0) {
    }
}

} // namespace scope
