#pragma once
// Time-stamped record of the frames the simulator received and sent, for tests to read.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/frame.h"

namespace drivesim {

enum class Direction : uint8_t { Received, Sent };

struct JournalEntry {
    uint64_t timeUs = 0; // microseconds since the simulator was created
    Direction direction = Direction::Received;
    std::string port;           // "vcan NAME", "tcp", "pty" or "api"
    SimFrame frame;             // a CAN frame (when tunnelCommand is 0 or 0xFE)
    uint8_t tunnelCommand = 0;  // command byte of a tunnel-only message, else 0
    std::vector<uint8_t> bytes; // the whole tunnel-only message
};

// One SDO access a node served: a read or a write, with the value moved (or the abort code).
struct SdoAccess {
    bool write = false;
    uint16_t index = 0;
    uint8_t sub = 0;
    uint32_t value = 0;
    std::string text;
    uint32_t abortCode = 0;
};

// An SDO access with the node that served it and the time.
struct SdoRecord : SdoAccess {
    uint64_t timeUs = 0;
    uint8_t node = 0;
};

// A controlword that reached an axis: by an SDO write or by a command list.
struct ControlwordRecord {
    uint64_t timeUs = 0;
    uint8_t node = 0;
    unsigned axis = 0;
    uint16_t value = 0;
};

class Journal {
public:
    explicit Journal(size_t capacity = 100000) : capacity_(capacity) {}
    void add(JournalEntry entry)
    {
        if (entries_.size() == capacity_)
            entries_.pop_front();
        entries_.push_back(std::move(entry));
        ++added_;
    }
    std::vector<JournalEntry> entries() const { return {entries_.begin(), entries_.end()}; }
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    // Entries are numbered in the order they were added; the oldest ones drop out at capacity.
    uint64_t endNumber() const { return added_; }
    uint64_t firstNumber() const { return added_ - entries_.size(); }
    const JournalEntry& byNumber(uint64_t number) const
    {
        return entries_[size_t(number - firstNumber())];
    }

private:
    size_t capacity_;
    std::deque<JournalEntry> entries_;
    uint64_t added_ = 0;
};

} // namespace drivesim
