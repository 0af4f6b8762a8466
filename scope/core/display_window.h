#pragma once
// What the scope shows and keeps: the display window (the newest samples, up to its capacity),
// the history (the first 20000 samples since it was cleared, which a scope file saves), each
// graph's value range and the record duration.
#include "scope/core/sample_buffer.h"

#include <array>
#include <utility>
#include <vector>

namespace scope {

class ScopeDisplay {
public:
    static constexpr int kWindowMax = 1000;
    static constexpr int kHistoryMax = 20000;

    ScopeDisplay();

    // Window capacity: 1000 until a capture sets blocks x 250 (kept within 1..1000).
    int capacity() const { return m_capacity; }
    void setCapacity(int capacity);

    int count() const { return m_count; }
    void clearWindow()
    {
        m_count = 0;
        m_wholeRecord = false;
    }
    const double* times() const { return m_time.data(); }
    const double* values(int channel) const
    {
        return m_values[static_cast<std::size_t>(channel)].data();
    }
    double newestTime() const
    {
        return m_count > 0 ? m_time[static_cast<std::size_t>(m_count - 1)] : 0.0;
    }
    // Time of the sample written before the newest one (+1.7e308 until there is one).
    double timeBeforeNewest() const { return m_timeBeforeNewest; }
    void resetTimeBeforeNewest() { m_timeBeforeNewest = 1.7e308; }

    int historyCount() const { return m_historyCount; }
    double historyTime(int r) const { return m_historyTime[static_cast<std::size_t>(r)]; }
    double historyValue(int channel, int r) const
    {
        return m_historyValues[static_cast<std::size_t>(channel)][static_cast<std::size_t>(r)];
    }
    void clearHistory() { m_historyCount = 0; }

    double minimum(int graph) const { return m_min[static_cast<std::size_t>(graph)]; }
    double maximum(int graph) const { return m_max[static_cast<std::size_t>(graph)]; }
    void resetRanges();

    double recordDuration() const { return m_recordDuration; }
    void setRecordDuration(double seconds) { m_recordDuration = seconds; }
    // The window holds the end of a whole record (a loaded file) until it is cleared: the x full
    // range then spans the record from 0, not the record duration from the window's first sample.
    void setWholeRecord() { m_wholeRecord = true; }

    // Moves taken records into the window and the history. On overflow the window keeps its newest
    // 95 % minus one (or fewer, to make room) at the front; records that do not fit the window at
    // all still enter the history. Ranges follow the enabled channels of each graph.
    void Append(const ScopeSampleRecord* records, int n, const ScopeChannelSettings& channels);
    // The x full range: first to newest window time, at least the record duration long; for a
    // whole record 0 to the record duration (or the window's times where they lie beyond).
    std::pair<double, double> FullRangeX() const;

private:
    int m_capacity = kWindowMax;
    int m_count = 0;
    std::vector<double> m_time;
    std::array<std::vector<double>, kChannels> m_values;
    double m_timeBeforeNewest = 1.7e308;
    int m_historyCount = 0;
    std::vector<double> m_historyTime;
    std::array<std::vector<double>, kChannels> m_historyValues;
    std::array<double, kGraphs> m_min{-2, -2, -2};
    std::array<double, kGraphs> m_max{2, 2, 2};
    // Per graph: its range holds a sample of the window's first record or later.
    std::array<bool, kGraphs> m_seeded{};
    double m_recordDuration = 60.0;
    bool m_wholeRecord = false;
};

} // namespace scope
