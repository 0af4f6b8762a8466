/*
 * Holds the samples on screen and the longer history in arrays sized once by the constructor, with
 * counts marking how much of them is filled. Append feeds both: it fills the history until that is
 * full, makes room in the window by shifting its newest samples to the front, then writes the new
 * records and widens the graph ranges. FullRangeX reads the resulting times to give the x axis its
 * limits.
 */
#include "scope/core/display_window.h"

#include <algorithm>

namespace scope {

ScopeDisplay::ScopeDisplay() : m_time(kWindowMax), m_historyTime(kHistoryMax)
{
    for (auto& v : m_values)
        v.resize(kWindowMax);
    for (auto& v : m_historyValues)
        v.resize(kHistoryMax);
}

void ScopeDisplay::setCapacity(int capacity)
{
    // The upper limit equals the length of the window arrays, which keeps the writes in Append
    // inside them.
    m_capacity = std::clamp(capacity, 1, kWindowMax);
    m_count = std::min(m_count, m_capacity);
}

void ScopeDisplay::resetRanges()
{
    m_min = {-2, -2, -2};
    m_max = {2, 2, 2};
}

void ScopeDisplay::Append(const ScopeSampleRecord* records, int n,
                          const ScopeChannelSettings& channels)
{
    if (n <= 0)
        return;
    // Every taken record enters the history while it has room, also those the window skips.
    for (int r = 0; r < n && m_historyCount < kHistoryMax; ++r) {
        const auto h = static_cast<std::size_t>(m_historyCount);
        m_historyTime[h] = records[r].time;
        for (std::size_t ch = 0; ch < kChannels; ++ch)
            m_historyValues[ch][h] = records[r].values[ch];
        ++m_historyCount;
    }

    const int c = m_capacity;
    if (m_count + n >= c) {
        // Of 1500 records at capacity 1000, the first 500 are skipped and the window is refilled
        // completely.
        if (n > c) {
            records += n - c;
            n = c;
        }
        // Trimming below the capacity leaves slack, so single records do not shift the whole
        // window each time. With capacity 1000 and a full window, 10 new records keep min(949,
        // 990) = 949 old ones and end at 959; 100 new records keep only 900.
        const int keep = std::min(c * 95 / 100 - 1, c - n);
        if (keep > 0) {
            const int from = m_count - std::min(keep, m_count);
            const int kept = m_count - from;
            std::copy(m_time.begin() + from, m_time.begin() + m_count, m_time.begin());
            for (auto& v : m_values)
                std::copy(v.begin() + from, v.begin() + m_count, v.begin());
            m_count = kept;
        } else {
            m_count = 0;
        }
    }

    for (int r = 0; r < n; ++r) {
        const ScopeSampleRecord& rec = records[r];
        const auto at = static_cast<std::size_t>(m_count);
        m_time[at] = rec.time;
        for (std::size_t ch = 0; ch < kChannels; ++ch)
            m_values[ch][at] = rec.values[ch];
        // The first sample of an empty window starts each graph's range (the first read one, where
        // the window starts with gaps).
        if (m_count == 0)
            m_seeded = {};
        for (std::size_t ch = 0; ch < kChannels; ++ch) {
            const int g = channels.graph[ch];
            if (channels.enabled[ch] == 0 || g < 0 || g >= kGraphs)
                continue;
            const auto gi = static_cast<std::size_t>(g);
            const double v = rec.values[ch];
            if (IsUnreadSample(v))
                continue; // a gap has no place in the range
            if (!m_seeded[gi]) {
                m_min[gi] = v;
                m_max[gi] = v;
                m_seeded[gi] = true;
            }
            m_min[gi] = std::min(m_min[gi], v);
            m_max[gi] = std::max(m_max[gi], v);
        }
        if (m_count > 0)
            m_timeBeforeNewest = m_time[at - 1];
        ++m_count;
    }
}

std::pair<double, double> ScopeDisplay::FullRangeX() const
{
    if (m_count == 0)
        return {0.0, m_recordDuration};
    const double t0 = m_time[0];
    double tEnd = m_time[static_cast<std::size_t>(m_count - 1)];
    if (m_wholeRecord)
        return {std::min(0.0, t0), std::max(m_recordDuration, tEnd)};
    // Window times from 3 to 10 s with a record duration of 60 s give 3 to 63.
    if (tEnd - t0 < m_recordDuration)
        tEnd = t0 + m_recordDuration;
    return {t0, tEnd};
}

} // namespace scope
