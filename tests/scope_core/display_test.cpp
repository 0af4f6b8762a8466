#include "scope/core/display_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace scope;

std::vector<ScopeSampleRecord> records(int n, double t0 = 0.0, double step = 0.02)
{
    std::vector<ScopeSampleRecord> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)].time = t0 + i * step;
        out[static_cast<std::size_t>(i)].values = {double(i), -double(i), 0, 0, 0, 0};
    }
    return out;
}

ScopeChannelSettings twoChannels()
{
    ScopeChannelSettings ch;
    ch.enabled = {1, 1, 0, 0, 0, 0, 0, 0};
    ch.graph = {0, 0, 1, 1, 2, 2, 3, 3};
    return ch;
}

TEST(ScopeDisplay, WindowOverflowKeepsTheNewest)
{
    struct Case {
        int capacity, before, taken, count;
        double newest, oldest;
    } cases[] = {
        {1000, 1000, 1, 950, 1000, 51},                               // 949 kept, then the new one
        {1000, 1000, 3, 952, 1002, 51}, {10, 0, 20, 10, 19, 10},      // only the newest 10 of 20
        {1000, 999, 1, 950, 999, 50},   {1000, 500, 10, 510, 509, 0}, // no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.before << " + " << c.taken);
        ScopeDisplay d;
        d.setCapacity(c.capacity);
        const auto all = records(c.before + c.taken, 0.0, 1.0);
        d.Append(all.data(), c.before, twoChannels());
        d.Append(all.data() + c.before, c.taken, twoChannels());
        EXPECT_EQ(d.count(), c.count);
        EXPECT_DOUBLE_EQ(d.newestTime(), c.newest);
        EXPECT_DOUBLE_EQ(d.times()[0], c.oldest);
        EXPECT_DOUBLE_EQ(d.values(0)[d.count() - 1], c.newest);
        // Records the window skipped still entered the history.
        EXPECT_EQ(d.historyCount(), c.before + c.taken);
    }
}

TEST(ScopeDisplay, HistoryKeepsTheFirst20000)
{
    ScopeDisplay d;
    const auto all = records(25000, 0.0, 0.001);
    for (int at = 0; at < 25000; at += 7000)
        d.Append(all.data() + at, std::min(7000, 25000 - at), twoChannels());
    EXPECT_EQ(d.historyCount(), 20000);
    EXPECT_DOUBLE_EQ(d.historyValue(0, 19999), 19999);
    EXPECT_DOUBLE_EQ(d.newestTime(), all.back().time);
}

TEST(ScopeDisplay, RangesAndTimeBeforeNewest)
{
    ScopeDisplay d;
    EXPECT_DOUBLE_EQ(d.minimum(0), -2);
    EXPECT_DOUBLE_EQ(d.timeBeforeNewest(), 1.7e308);
    const auto all = records(5, 1.0, 0.5);
    d.Append(all.data(), 5, twoChannels());
    // Channel 0 gives 0..4, channel 1 gives 0..-4, both on graph 0.
    EXPECT_DOUBLE_EQ(d.minimum(0), -4);
    EXPECT_DOUBLE_EQ(d.maximum(0), 4);
    EXPECT_DOUBLE_EQ(d.minimum(1), -2); // no channel on graph 1
    EXPECT_DOUBLE_EQ(d.timeBeforeNewest(), 2.5);
}

// A sample the drive did not give is kept as a gap and takes no part in its graph's range, also
// where it is the window's first.
TEST(ScopeDisplay, GapsStayGapsAndLeaveTheRangesToReadSamples)
{
    ScopeDisplay d;
    auto all = records(4, 0.0, 1.0);
    for (auto& r : all)
        r.values = {100 + r.time, 50 + r.time, 0, 0, 0, 0}; // 100..103 and 50..53
    all[0].values[0] = kUnreadSample;
    all[0].values[1] = kUnreadSample;
    all[2].values[1] = kUnreadSample;
    d.Append(all.data(), 4, twoChannels());
    EXPECT_TRUE(IsUnreadSample(d.values(0)[0]));
    EXPECT_TRUE(IsUnreadSample(d.historyValue(1, 2)));
    EXPECT_DOUBLE_EQ(d.values(0)[1], 101);
    // Read samples only: not the -2..+2 of an empty graph, not the gaps.
    EXPECT_DOUBLE_EQ(d.minimum(0), 51);
    EXPECT_DOUBLE_EQ(d.maximum(0), 103);
}

TEST(ScopeDisplay, FullRangeSpansAtLeastTheRecordDuration)
{
    ScopeDisplay d;
    EXPECT_EQ(d.FullRangeX(), std::make_pair(0.0, 60.0));
    const auto few = records(10, 2.0, 1.0);
    d.Append(few.data(), 10, twoChannels());
    EXPECT_EQ(d.FullRangeX(), std::make_pair(2.0, 62.0));
    d.setRecordDuration(5.0);
    EXPECT_EQ(d.FullRangeX(), std::make_pair(2.0, 11.0));
}

TEST(ScopeSampleBuffer, PushDropsWhenFullAndTakeAllSwaps)
{
    ScopeSampleBuffer b(3);
    ScopeSampleRecord r;
    for (int i = 0; i < 4; ++i) {
        r.time = i;
        EXPECT_EQ(b.Push(r), i < 3);
    }
    const ScopeSampleRecord* out = nullptr;
    ASSERT_EQ(b.TakeAll(&out), 3);
    EXPECT_DOUBLE_EQ(out[2].time, 2);
    r.time = 9;
    EXPECT_TRUE(b.Push(r));
    // The handed-out records stay as they were while the other array is written.
    EXPECT_DOUBLE_EQ(out[0].time, 0);
    b.Empty();
    EXPECT_EQ(b.TakeAll(&out), 0);
}

} // namespace
