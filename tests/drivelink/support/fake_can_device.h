#pragma once
// A CAN device for unit tests: records every frame written, answers through a scripted
// responder and hands out queued frames; an empty queue reads as a time-out at once.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drivelink/src/canopen_comm_can.h"
#include "drivelink/src/dev_bus.h"

namespace drivelink::test {

struct CanFrame {
    uint32_t id = 0;
    int dlc = 0;
    std::array<uint8_t, 8> data{};

    bool operator==(const CanFrame&) const = default;
};

// A frame with the bytes given; dlc defaults to their number.
inline CanFrame makeFrame(uint32_t id, std::initializer_list<uint8_t> bytes, int dlc = -1)
{
    CanFrame f;
    f.id = id;
    int i = 0;
    for (uint8_t b : bytes)
        f.data[static_cast<size_t>(i++)] = b;
    f.dlc = dlc < 0 ? i : dlc;
    return f;
}

// An SDO reply of node: command, echoed index and subindex, four value bytes (low first).
inline CanFrame sdoReply(int node, uint8_t command, uint16_t index, uint8_t subIndex,
                         uint32_t value, int dlc = 8)
{
    return makeFrame(0x580 + static_cast<uint32_t>(node),
                     {command, static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8),
                      subIndex, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)},
                     dlc);
}

inline uint16_t requestIndex(const CanFrame& f)
{
    return static_cast<uint16_t>(f.data[1] | f.data[2] << 8);
}

class FakeCanDevice : public DevBusCAN {
public:
    using Responder = std::function<void(const CanFrame& request, FakeCanDevice& device)>;

    explicit FakeCanDevice(int* deletions = nullptr)
        : DevBusCAN("fake0", 1000000, 0, 0, 0), m_deletions(deletions)
    {}
    ~FakeCanDevice() override
    {
        if (m_deletions)
            ++*m_deletions;
    }

    int Write(uint32_t id, const uint8_t* data, int count) override
    {
        if (failWrites)
            return -1;
        CanFrame f;
        f.id = id;
        f.dlc = count;
        if (count > 0)
            std::memcpy(f.data.data(), data, static_cast<size_t>(count));
        Responder respond;
        {
            std::lock_guard lock(m_mutex);
            m_sent.push_back(f);
            m_events.push_back("tx " + std::to_string(id));
            respond = responder;
        }
        if (respond)
            respond(f, *this);
        return count;
    }

    int Read(uint32_t* id, uint8_t* data, int size) override
    {
        std::optional<CanFrame> f;
        {
            std::lock_guard lock(m_mutex);
            if (!m_queue.empty()) {
                f = m_queue.front();
                m_queue.erase(m_queue.begin());
            }
        }
        if (!f && idle)
            f = idle();
        if (!f)
            return -1;
        {
            std::lock_guard lock(m_mutex);
            ++m_reads;
            m_events.push_back("rx " + std::to_string(f->id));
        }
        *id = f->id;
        std::memcpy(data, f->data.data(), static_cast<size_t>(std::min(size, 8)));
        return f->dlc;
    }

    int Flush() override
    {
        std::lock_guard lock(m_mutex);
        ++m_flushes;
        m_queue.clear();
        return 0;
    }

    void push(const CanFrame& f)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(f);
    }

    std::vector<CanFrame> sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    int flushes() const
    {
        std::lock_guard lock(m_mutex);
        return m_flushes;
    }
    int reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

    Responder responder;
    // Produces a frame whenever the queue is empty (endless traffic); none means a time-out.
    std::function<std::optional<CanFrame>()> idle;
    bool failWrites = false;

private:
    mutable std::mutex m_mutex;
    std::vector<CanFrame> m_queue;
    std::vector<CanFrame> m_sent;
    std::vector<std::string> m_events;
    int m_flushes = 0;
    int m_reads = 0;
    int* m_deletions;
};

// The native CAN transport over a fake device, noting how deep the device lock is held
// whenever the transport flushes.
class RecordingCanTransport : public CanOpenCommCan {
public:
    explicit RecordingCanTransport(FakeCanDevice* device) : CanOpenCommCan(device), fake(device) {}

    void Lock() override
    {
        CanOpenCommCan::Lock();
        ++lockDepth;
    }
    void Unlock() override
    {
        --lockDepth;
        CanOpenCommCan::Unlock();
    }
    int Flush() override
    {
        lockDepthAtFlush.push_back(lockDepth);
        return CanOpenCommCan::Flush();
    }

    FakeCanDevice* fake;
    int lockDepth = 0;
    std::vector<int> lockDepthAtFlush;
};

} // namespace drivelink::test
