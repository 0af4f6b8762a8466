#pragma once
// The locked double buffer through which live samples reach the UI thread: a producer pushes one
// record at a time, the UI thread takes everything pushed so far by swapping the two arrays.
#include "scope/core/scope_channels.h"

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace scope {

// A sample the drive did not give (its read was refused or failed): not a number, so the chart
// leaves a gap there and nothing takes it for a value.
inline constexpr double kUnreadSample = std::numeric_limits<double>::quiet_NaN();
inline bool IsUnreadSample(double value) { return std::isnan(value); }

struct ScopeSampleRecord {
    double time = 0.0;                      // seconds
    std::array<double, kChannels> values{}; // already scaled; kUnreadSample where not read
};

class ScopeSampleBuffer {
public:
    explicit ScopeSampleBuffer(int capacity = 10000);
    ScopeSampleBuffer(const ScopeSampleBuffer&) = delete;
    ScopeSampleBuffer& operator=(const ScopeSampleBuffer&) = delete;

    int capacity() const { return m_capacity; }
    // Copies the record in; false (and dropped) while the buffer is full. Never blocks on the
    // consumer for longer than one swap and never allocates.
    bool Push(const ScopeSampleRecord& record);
    // Hands out what was pushed since the last call and switches writing to the other array.
    // The records stay valid until the next call.
    int TakeAll(const ScopeSampleRecord** records);
    // Takes until nothing is left and discards it.
    void Empty();

private:
    std::mutex m_lock;
    std::array<std::vector<ScopeSampleRecord>, 2> m_arrays;
    int m_writing = 0;
    int m_count = 0;
    int m_capacity;
};

} // namespace scope
