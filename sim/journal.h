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
  uint64_t timeUs = 0;  // microseconds since the simulator was created
  Direction direction = Direction::Received;
  std::string port;     // "vcan NAME", "tcp", "pty" or "api"
  SimFrame frame;       // a CAN frame (when tunnelCommand is 0 or 0xFE)
  uint8_t tunnelCommand = 0;    // command byte of a tunnel-only message, else 0
  std::vector<uint8_t> bytes;   // the whole tunnel-only message
};

class Journal {
 public:
  explicit Journal(size_t capacity = 100000) : capacity_(capacity) {}
  void add(JournalEntry entry) {
    if (entries_.size() == capacity_) entries_.pop_front();
    entries_.push_back(std::move(entry));
  }
  std::vector<JournalEntry> entries() const { return {entries_.begin(), entries_.end()}; }
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  size_t capacity_;
  std::deque<JournalEntry> entries_;
};

}  // namespace drivesim
