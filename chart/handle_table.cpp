/*
 * Maps handles to object pointers through a vector of slots and a list of freed slot indexes.
 * Lookups and removal first pass through slotOf, which checks index, use and generation. The table
 * does not own the objects: removing a handle only clears its slot.
 */
#include "chart/handle_table.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace chart {

uint32_t HandleTable::add(void* object, Kind kind)
{
    uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        // The index plus 1 must fit the low 20 bits, so the last usable index is 1048574; a full
        // table returns 0.
        if (m_slots.size() >= kIndexMask)
            return 0;
        index = static_cast<uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& slot = m_slots[index];
    slot.object = object;
    slot.kind = kind;
    ++m_live;
    // Slot 0 in generation 1 gives 0x00100001.
    return (slot.generation << kIndexBits) | (index + 1);
}

const HandleTable::Slot* HandleTable::slotOf(uint32_t handle) const
{
    const uint32_t index = (handle & kIndexMask);
    if (index == 0 || index > m_slots.size())
        return nullptr;
    const Slot& slot = m_slots[index - 1];
    if (slot.kind == Kind::None || slot.generation != (handle >> kIndexBits))
        return nullptr;
    return &slot;
}

void* HandleTable::find(uint32_t handle, Kind kind) const
{
    const Slot* slot = slotOf(handle);
    return slot && isA(slot->kind, kind) ? slot->object : nullptr;
}

Kind HandleTable::kindOf(uint32_t handle) const
{
    const Slot* slot = slotOf(handle);
    return slot ? slot->kind : Kind::None;
}

void HandleTable::remove(uint32_t handle)
{
    // A stale handle or a second removal stops here; otherwise the slot would enter the free list
    // twice and two objects would share it.
    if (!slotOf(handle))
        return;
    const uint32_t index = (handle & kIndexMask) - 1;
    Slot& slot = m_slots[index];
    slot.object = nullptr;
    slot.kind = Kind::None;
    // Generations live in 12 bits; 0 is skipped so that no handle is ever 0.
    slot.generation = (slot.generation + 1) & 0xFFF;
    if (slot.generation == 0)
        slot.generation = 1;
    m_free.push_back(index);
    --m_live;
}

HandleTable& handles()
{
    static HandleTable table;
    return table;
}

void assertEngineThread()
{
    static const std::thread::id owner = std::this_thread::get_id();
    if (std::this_thread::get_id() != owner) {
        std::fputs("chart engine called from a second thread\n", stderr);
        std::abort();
    }
}

} // namespace chart
