#pragma once
// The process-wide table of open connections. A connection's handle is the index of its slot;
// a new connection takes the lowest empty slot. Every call on a handle holds a lease on the
// slot for as long as it uses the connection, and a close waits until the last lease is gone
// before it deletes the connection, so a close never frees what a running call still uses. A
// slot being opened answers no call until the opener's lease ends, so nobody sees it half built.

#include <condition_variable>
#include <memory>
#include <mutex>

namespace drivelink {

template <typename Model> class ConnectionTable {
public:
    static constexpr int kSlots = 32;
    static constexpr int kTableFull = -2;

    // Access to one connection for the duration of one call; empty when the handle has none.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept
            : m_table(other.m_table), m_slot(other.m_slot), m_model(other.m_model),
              m_opening(other.m_opening)
        {
            other.m_table = nullptr;
            other.m_model = nullptr;
            other.m_opening = false;
        }
        Lease& operator=(Lease&& other) noexcept
        {
            if (this != &other) {
                reset(other.m_table, other.m_slot, other.m_model, other.m_opening);
                other.m_table = nullptr;
                other.m_model = nullptr;
                other.m_opening = false;
            }
            return *this;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { reset(nullptr, -1, nullptr, false); }
        Model* get() const { return m_model; }
        Model* operator->() const { return m_model; }
        explicit operator bool() const { return m_model != nullptr; }

    private:
        friend class ConnectionTable;
        Lease(ConnectionTable* table, int slot, Model* model)
            : m_table(table), m_slot(slot), m_model(model)
        {}
        void reset(ConnectionTable* table, int slot, Model* model, bool opening)
        {
            if (m_table)
                m_table->release(m_slot, m_opening);
            m_table = table;
            m_slot = slot;
            m_model = model;
            m_opening = opening;
        }
        ConnectionTable* m_table = nullptr;
        int m_slot = -1;
        Model* m_model = nullptr;
        bool m_opening = false; // the opener's lease: its end makes the slot reachable
    };

    ConnectionTable() = default;
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // Deletes every connection still open (the library is being unloaded).
    ~ConnectionTable() { closeAll(); }

    // Stores the model in the lowest empty slot and returns its index, or -2 when every slot is
    // in use; the model then stays with the caller. When `lease` is given (it must be empty) it
    // receives the opener's lease on the new slot: until it ends, the slot is still being opened,
    // and other threads can neither lease nor close it, as if it were empty.
    int add(std::unique_ptr<Model>& model, Lease* lease = nullptr)
    {
        std::lock_guard<std::mutex> change(m_changeLock);
        std::lock_guard<std::mutex> lock(m_slotLock);
        for (int i = 0; i < kSlots; ++i) {
            Slot& slot = m_slots[i];
            if (!slot.model && !slot.closing) {
                slot.model = std::move(model);
                if (lease && !*lease) {
                    ++slot.leases;
                    slot.opening = true;
                    lease->m_table = this;
                    lease->m_slot = i;
                    lease->m_model = slot.model.get();
                    lease->m_opening = true;
                }
                return i;
            }
        }
        return kTableFull;
    }

    // Deletes the connection of the slot once no call holds it any more; -1 for an index
    // outside the table, else 0 (also for an empty slot or one still being opened, which stays).
    int close(int index) { return closeSlot(index, false); }

    // A lease on the connection of the slot; empty for an index outside the table, an empty
    // slot, a slot still being opened or one that is being closed.
    Lease acquire(int index)
    {
        if (index < 0 || index >= kSlots)
            return Lease();
        std::lock_guard<std::mutex> lock(m_slotLock);
        Slot& slot = m_slots[index];
        if (!slot.model || slot.opening || slot.closing)
            return Lease();
        ++slot.leases;
        return Lease(this, index, slot.model.get());
    }

    // Closes every slot; one still being opened is closed once its open has finished.
    void closeAll()
    {
        for (int i = 0; i < kSlots; ++i)
            closeSlot(i, true);
    }

private:
    struct Slot {
        std::unique_ptr<Model> model;
        int leases = 0;
        bool opening = false; // the opener still holds its lease
        bool closing = false;
    };

    int closeSlot(int index, bool evenOpening)
    {
        if (index < 0 || index >= kSlots)
            return -1;
        std::lock_guard<std::mutex> change(m_changeLock);
        std::unique_ptr<Model> doomed;
        {
            std::unique_lock<std::mutex> lock(m_slotLock);
            Slot& slot = m_slots[index];
            if (!slot.model || (slot.opening && !evenOpening))
                return 0;
            slot.closing = true;
            m_released.wait(lock, [&slot] { return slot.leases == 0; });
            doomed = std::move(slot.model);
            slot.closing = false;
        }
        doomed.reset(); // closes the device outside the slot lock
        return 0;
    }

    void release(int index, bool opening)
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        Slot& slot = m_slots[index];
        if (opening)
            slot.opening = false;
        if (--slot.leases == 0)
            m_released.notify_all();
    }

    std::mutex m_changeLock; // serialises opens and closes (slot changes)
    std::mutex m_slotLock;   // guards the slots and their lease counts
    std::condition_variable m_released;
    Slot m_slots[kSlots];
};

} // namespace drivelink
