#include "fake_scope_access.h"
#include "scope/core/workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace scope;
using scope_test::FakeScopeAccess;
using namespace std::chrono_literals;

template <class Pred> bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TraceChannelList traceList()
{
    TraceChannelList list(3);
    list[0] = {16, 4, 0x6077, 0, 0, 0, "Torque", ""};   // Int16
    list[1] = {32, 8, 0x606C, 0, 0, 0, "Velocity", ""}; // Uint32
    list[2] = {16, 5, 0x2180, 1, 0, 0, "Current", ""};  // Uint16
    return list;
}

TEST(LiveSampler, SnapshotAndOneCycle)
{
    ScopeChannelSettings ch;
    ch.enabled = {1, 1, 1, 0, 1, 1, 1, 0};
    ch.signal = {0, 1, 2, 0, 3, -1, 1, 0}; // 4 and 5 lie outside the list
    ch.scale = {10, 9, 19, 9, 9, 9, 9, 9};
    const LiveSnapshot snap = MakeLiveSnapshot(ch, traceList(), 3, 1);
    EXPECT_TRUE(snap.reads[0].read);
    EXPECT_EQ(snap.reads[0].size, 2);
    EXPECT_FALSE(snap.reads[3].read);
    EXPECT_FALSE(snap.reads[4].read);
    EXPECT_FALSE(snap.reads[5].read);
    EXPECT_TRUE(snap.reads[6].read); // stored slots are read as before, their values unused

    FakeScopeAccess drive;
    drive.live = {{0x6077, 0xFFFF}, {0x606C, 0x80000000}, {0x2180, 0xFFFF}};
    std::atomic<bool> stop{false};
    ScopeSampleRecord r;
    ASSERT_TRUE(ReadLiveSample(drive, snap, 1.5, stop, r));
    EXPECT_DOUBLE_EQ(r.time, 1.5);
    EXPECT_DOUBLE_EQ(r.values[0], -2.0);          // Int16 -1, x2
    EXPECT_DOUBLE_EQ(r.values[1], -2147483648.0); // Uint32 above 0x7FFFFFFF shows negative
    EXPECT_DOUBLE_EQ(r.values[2], 65535.0);       // Uint16: two bytes read, taken as Int32
    EXPECT_DOUBLE_EQ(r.values[4], 0.0);
    EXPECT_EQ(drive.callsOf('S').size(), 4u);

    // One failed read drops the whole sample.
    drive.failing = {0x606C};
    EXPECT_FALSE(ReadLiveSample(drive, MakeLiveSnapshot(ch, traceList(), 3, 1), 0, stop, r));
    // Without a connection nothing is read and every value is 0.
    drive.calls.clear();
    EXPECT_TRUE(ReadLiveSample(drive, MakeLiveSnapshot(ch, traceList(), -1, 0), 0, stop, r));
    EXPECT_TRUE(drive.calls.empty());
}

TEST(LiveSampler, PacedEvery100MsWithoutCatchingUp)
{
    FakeScopeAccess drive;
    ManualClock clock;
    ScopeSampleBuffer buffer(10000);
    ScopeChannelSettings ch;
    ch.enabled = {1, 0, 0, 0, 0, 0, 0, 0};
    int reads = 0;
    // The third cycle's read takes 250 ms.
    drive.hook = [&](char, uint16_t, uint8_t) {
        if (++reads == 3)
            clock.advance(250ms);
    };
    ScopeSampler sampler(drive, buffer, clock);
    sampler.Start(MakeLiveSnapshot(ch, traceList(), 0, 0));
    ASSERT_TRUE(eventually([&] { return clock.deadlines().size() >= 5; }));
    sampler.Stop();
    EXPECT_FALSE(sampler.running());
    const auto d = clock.deadlines();
    const auto s = clock.start();
    EXPECT_EQ(d[0], s + 100ms);
    EXPECT_EQ(d[1], s + 200ms);
    EXPECT_EQ(d[2], s + 550ms); // late: the next cycle comes a period after the late one ended
    EXPECT_EQ(d[3], s + 650ms);

    const ScopeSampleRecord* r = nullptr;
    const int n = buffer.TakeAll(&r);
    ASSERT_GE(n, 4);
    EXPECT_DOUBLE_EQ(r[0].time, 0.0);
    EXPECT_DOUBLE_EQ(r[1].time, 0.1);
    EXPECT_DOUBLE_EQ(r[2].time, 0.2);
    EXPECT_DOUBLE_EQ(r[3].time, 0.55);
}

// A read nobody answered ends the cycle at once (the other channels would only wait their
// time-outs too) and the sampling with it; a refused read only drops its cycle's sample.
TEST(LiveSampler, AReadNobodyAnsweredEndsTheSampling)
{
    ScopeChannelSettings ch;
    ch.enabled = {1, 1, 1, 0, 0, 0, 0, 0};
    ch.signal = {0, 1, 2, 0, 0, 0, 0, 0};
    const LiveSnapshot snap = MakeLiveSnapshot(ch, traceList(), 0, 0);
    std::atomic<bool> stop{false};
    ScopeSampleRecord r;
    FakeScopeAccess drive;
    drive.silent = true;
    bool unanswered = false;
    EXPECT_FALSE(ReadLiveSample(drive, snap, 0, stop, r, &unanswered));
    EXPECT_TRUE(unanswered);
    EXPECT_EQ(drive.callsOf('S').size(), 1u);
    drive.silent = false;
    drive.failing = {0x6077};
    drive.calls.clear();
    unanswered = false;
    EXPECT_FALSE(ReadLiveSample(drive, snap, 0, stop, r, &unanswered));
    EXPECT_FALSE(unanswered);
    EXPECT_EQ(drive.callsOf('S').size(), 3u);

    // The sampler stops reading after the first transfer nobody answered and says so once.
    FakeScopeAccess live;
    ScopeSampleBuffer buffer(10000);
    int reads = 0;
    live.hook = [&](char, uint16_t, uint8_t) {
        if (++reads == 5)
            live.goSilent(); // the second read of the second cycle
    };
    ScopeSampler sampler(live, buffer, realClock());
    sampler.Start(snap);
    ASSERT_TRUE(eventually([&] { return sampler.linkFailed(); }));
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(live.callCount(), 5u);
    EXPECT_TRUE(sampler.TakeLinkFailure());
    EXPECT_FALSE(sampler.TakeLinkFailure());
    const ScopeSampleRecord* taken = nullptr;
    EXPECT_EQ(buffer.TakeAll(&taken), 1); // the first cycle's sample only
    sampler.Stop();
}

struct Deliveries {
    std::mutex m;
    std::vector<std::shared_ptr<CaptureResult>> got;
    ScopeUploader::Deliver sink()
    {
        return [this](std::shared_ptr<CaptureResult> r) {
            std::lock_guard lock(m);
            got.push_back(std::move(r));
        };
    }
    std::size_t size()
    {
        std::lock_guard lock(m);
        return got.size();
    }
};

CaptureJob job(uint64_t gen, bool blockFetch, int blocks = 2)
{
    CaptureJob j;
    j.generation = gen;
    j.handle = 0;
    j.blockFetch = blockFetch;
    j.blocks = blocks;
    j.samplePeriodMs = 0.5;
    j.enabled = {true, false, false, true, false, false};
    j.factor = {1, 1, 1, 0.5, 1, 1};
    return j;
}

class Upload : public testing::TestWithParam<bool> {};

TEST_P(Upload, ReadsEnabledChannelsWithTimesAndFactors)
{
    FakeScopeAccess drive;
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    up.Begin(job(7, GetParam()));
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
    ASSERT_TRUE(up.WaitIdle(2000ms));
    EXPECT_TRUE(up.paused());
    const CaptureResult& r = *out.got[0];
    EXPECT_EQ(r.generation, 7u);
    ASSERT_EQ(r.records.size(), 500u);
    for (int i : {0, 249, 250, 499}) {
        const int b = i / 250, k = i % 250;
        EXPECT_DOUBLE_EQ(r.records[i].time, i * 0.5 / 1000.0);
        EXPECT_DOUBLE_EQ(r.records[i].values[0],
                         FakeScopeAccess::sampleValue(uint16_t(0x5200 + b), uint8_t(k + 1)));
        EXPECT_DOUBLE_EQ(
            r.records[i].values[3],
            0.5 * FakeScopeAccess::sampleValue(uint16_t(0x5200 + 12 + b), uint8_t(k + 1)));
    }
    // Disabled channels are neither read nor fetched.
    for (char kind : {'R', 'B'}) {
        for (const auto& c : drive.callsOf(kind)) {
            if (c.index == kObjCapturedCount)
                continue;
            EXPECT_TRUE((c.index - 0x5200) / 4 == 0 || (c.index - 0x5200) / 4 == 3) << c.index;
        }
    }
}

TEST_P(Upload, NeverReadsSamplesTheDriveHasNotRecorded)
{
    FakeScopeAccess drive;
    drive.counts = {810, 820, 900, 990, 1000};
    int32_t known = 0;
    bool early = false;
    drive.hook = [&](char kind, uint16_t index, uint8_t sub) {
        if (index == kObjCapturedCount) {
            known = drive.counts.front();
            return;
        }
        const int b = (index - 0x5200) % 4;
        const int last = kind == 'B' ? b * 250 + 249 : b * 250 + sub - 1;
        if (!SampleRecorded(known, last, 1000))
            early = true;
    };
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    up.Begin(job(1, GetParam(), 4));
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
    EXPECT_FALSE(early);
    EXPECT_GE(drive.callsOf('R').size(), 1u);
}

// The worker says how far a paused upload came (the pane tells it when a disconnect paused it),
// and nothing of its records.
TEST_P(Upload, PauseDuringUploadEndsItBeforeTheNextTransferWithOnlyHowFarItCame)
{
    FakeScopeAccess drive;
    Deliveries out;
    ScopeUploader* upload = nullptr;
    int transfers = 0;
    std::atomic<int> afterPause{-1};
    drive.hook = [&](char, uint16_t index, uint8_t) {
        if (index == kObjCapturedCount)
            return;
        if (afterPause >= 0)
            ++afterPause;
        if (++transfers == 3) {
            upload->Pause();
            afterPause = 0;
        }
    };
    ScopeUploader up(drive, realClock(), out.sink());
    upload = &up;
    up.Begin(job(1, GetParam(), 4));
    ASSERT_TRUE(eventually([&] { return afterPause >= 0; }));
    ASSERT_TRUE(up.WaitIdle(2000ms));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(afterPause, 0);
    ASSERT_EQ(out.size(), 1u);
    const CaptureResult& r = *out.got[0];
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.recordsRead, GetParam() ? 250 : 1); // block 0, or record 0, of the two channels
    EXPECT_EQ(r.recordsWanted, 1000);
    EXPECT_EQ(up.finishedUploads(), 0);
}

TEST_P(Upload, ANewJobAbandonsTheUploadOfTheOldOne)
{
    FakeScopeAccess drive;
    Deliveries out;
    ScopeUploader* upload = nullptr;
    int transfers = 0;
    drive.hook = [&](char, uint16_t index, uint8_t) {
        if (index != kObjCapturedCount && ++transfers == 2)
            upload->Begin(job(2, GetParam()));
    };
    ScopeUploader up(drive, realClock(), out.sink());
    upload = &up;
    up.Begin(job(1, GetParam()));
    ASSERT_TRUE(eventually([&] { return out.size() >= 1; }));
    ASSERT_TRUE(up.WaitIdle(2000ms));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.got[0]->generation, 2u);
}

// How a drive that stops answering part-way ends an upload: the transfer from which on nobody
// answers, and the records fully read by then. The first unanswered transfer ends it: the link
// has failed, and nothing more is sent over it.
TEST_P(Upload, ADriveThatStopsAnsweringEndsTheUploadAsFailed)
{
    const bool blocks = GetParam();
    struct Case {
        const char* what;
        bool repeat;
        int silentAt; // the sample transfer at which the drive falls silent (1-based)
        std::vector<int32_t> counts;
        int read; // records complete when it gave up
    };
    // Channels 0 and 3: an SDO upload makes two reads a record, the block fetch two a block.
    const Case cases[] = {
        {"halfway through a repeated capture", true, blocks ? 4 : 1000, {1000}, blocks ? 250 : 499},
        {"while waiting for samples", false, blocks ? 2 : 600, {300, 300, 600}, blocks ? 0 : 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeScopeAccess drive;
        drive.counts = c.counts;
        int transfers = 0;
        std::size_t callsWhenSilent = 0;
        drive.hook = [&](char, uint16_t index, uint8_t) {
            if (index != kObjCapturedCount && ++transfers == c.silentAt) {
                drive.goSilent();
                callsWhenSilent = drive.calls.size();
            }
        };
        Deliveries out;
        ScopeUploader up(drive, realClock(), out.sink());
        CaptureJob j = job(1, blocks, 4);
        j.repeat = c.repeat;
        j.triggerMode = 1;
        up.Begin(j);
        ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
        ASSERT_TRUE(up.WaitIdle(2000ms));
        EXPECT_TRUE(up.paused());
        const CaptureResult& r = *out.got[0];
        EXPECT_TRUE(r.failed);
        EXPECT_TRUE(r.records.empty());
        EXPECT_EQ(r.recordsWanted, 1000);
        EXPECT_EQ(r.recordsRead, c.read);
        EXPECT_TRUE(r.linkLost);
        EXPECT_EQ(up.finishedUploads(), 0);
        // One transfer nobody answered, then nothing more.
        EXPECT_EQ(drive.callCount(), callsWhenSilent + 1);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(drive.callCount(), callsWhenSilent + 1);
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST_P(Upload, IsolatedFailedReadsLeaveGapsAndTheUploadGoesOn)
{
    FakeScopeAccess drive;
    int transfers = 0;
    // Every other sample transfer fails.
    drive.hook = [&](char, uint16_t index, uint8_t) {
        if (index == kObjCapturedCount)
            return;
        if (++transfers % 2 == 0)
            drive.failing.insert(index);
        else
            drive.failing.erase(index);
    };
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    up.Begin(job(1, GetParam(), 2));
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
    const CaptureResult& r = *out.got[0];
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(r.records.size(), 500u);
    // Channel 3's read of record 0 failed: a gap, not a 0; counted for the log.
    EXPECT_TRUE(IsUnreadSample(r.records[0].values[3]));
    EXPECT_FALSE(IsUnreadSample(r.records[0].values[0]));
    EXPECT_NE(r.records[0].values[0], 0.0);
    int gaps = 0;
    for (const ScopeSampleRecord& rec : r.records)
        gaps += IsUnreadSample(rec.values[3]);
    EXPECT_GT(gaps, 0);
    EXPECT_EQ(r.unread[3], gaps);
    EXPECT_FALSE(r.linkLost);
    EXPECT_EQ(r.unread[1] + r.unread[2] + r.unread[4] + r.unread[5], 0); // not enabled
}

TEST_P(Upload, ACaptureArmedAnewMeanwhileIsNotDelivered)
{
    // While the upload waits for samples the drive is armed by someone else: its count starts
    // again from 0, and its buffers fill with another recording.
    FakeScopeAccess drive;
    drive.counts = {820, 900, 0, 100, 1000};
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    up.Begin(job(1, GetParam(), 4));
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
    EXPECT_TRUE(out.got[0]->failed);
    EXPECT_TRUE(up.paused());
}

TEST_P(Upload, ACaptureReadAsItStandsWaitsForNothing)
{
    // A tuning's capture: the drive reports 0 recorded samples since its last arming, yet its
    // buffers hold the tuning's recording.
    FakeScopeAccess drive;
    drive.count = 0;
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    CaptureJob j = job(1, GetParam(), 2);
    j.awaitSamples = false;
    up.Begin(j);
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }, 2000ms));
    const CaptureResult& r = *out.got[0];
    EXPECT_FALSE(r.failed);
    ASSERT_EQ(r.records.size(), 500u);
    EXPECT_DOUBLE_EQ(r.records[499].values[0],
                     FakeScopeAccess::sampleValue(uint16_t(0x5201), uint8_t(250)));
    // The count is read once, and again after each block to see that the capture stayed.
    std::size_t countReads = 0;
    for (const auto& call : drive.callsOf('R'))
        countReads += call.index == kObjCapturedCount;
    EXPECT_EQ(countReads, 3u);
}

TEST_P(Upload, ACaptureReadAsItStandsFailsWhenTheDriveRecordsAnew)
{
    // A tuning started meanwhile arms the drive and records: the buffers change under the upload.
    FakeScopeAccess drive;
    drive.counts = {0, 0, 40};
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    CaptureJob j = job(1, GetParam(), 4);
    j.awaitSamples = false;
    up.Begin(j);
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
    EXPECT_TRUE(out.got[0]->failed);
    EXPECT_EQ(out.got[0]->recordsRead, 250); // the first block was read before the count moved
}

INSTANTIATE_TEST_SUITE_P(SdoAndBlocks, Upload, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Blocks" : "Sdo"; });

TEST(UploadBlocks, AFailedFetchGivesGapsNotThePreviousBlock)
{
    FakeScopeAccess drive;
    drive.failing = {0x5201}; // channel 0, block 1
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    up.Begin(job(1, true, 3));
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
    const auto& r = out.got[0]->records;
    EXPECT_NE(r[10].values[0], 0.0);
    for (int i = 250; i < 500; ++i)
        ASSERT_TRUE(IsUnreadSample(r[static_cast<std::size_t>(i)].values[0])) << i;
    EXPECT_NE(r[510].values[0], 0.0);
    EXPECT_FALSE(IsUnreadSample(r[510].values[0]));
    EXPECT_EQ(out.got[0]->unread[0], 250);
}

TEST(UploadRepeat, RearmsOnMinusOneOnlyWithATrigger)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        FakeScopeAccess drive;
        drive.counts = {-1, 100, 300, 1000};
        Deliveries out;
        ScopeUploader up(drive, realClock(), out.sink());
        CaptureJob j = job(1, false, 1);
        j.repeat = true;
        j.triggerMode = mode;
        up.Begin(j);
        ASSERT_TRUE(eventually([&] { return out.size() >= 1; }));
        up.Pause();
        ASSERT_TRUE(up.WaitIdle(2000ms));
        const auto writes = drive.callsOf('W');
        if (mode == 0) {
            EXPECT_TRUE(writes.empty());
        } else {
            ASSERT_FALSE(writes.empty());
            EXPECT_EQ(writes[0].index, kObjCapturedCount);
            EXPECT_EQ(writes[0].value, 0);
        }
        // Repeated captures stay unpaused until a stop.
        EXPECT_FALSE(out.got.empty());
    }
}

TEST(UploadStop, ADriveWhoseCountStallsEndsTheUploadAsFailed)
{
    // The drive answers, but its count stays below the samples the upload needs.
    FakeScopeAccess drive;
    drive.counts = {900};
    ManualClock clock;
    Deliveries out;
    ScopeUploader up(drive, clock, out.sink());
    up.Begin(job(1, false, 4));
    ASSERT_TRUE(eventually([&] { return out.size() == 1; }));
    EXPECT_TRUE(out.got[0]->failed);
    EXPECT_EQ(out.got[0]->recordsRead, 900);
    EXPECT_GE(clock.now() - clock.start(), ScopeUploader::kStallLimit);
}

TEST(UploadStop, DestructionWhileUploadingEndsTheWorker)
{
    FakeScopeAccess drive;
    drive.counts = {900, 900}; // stuck below the end: the upload waits for samples
    Deliveries out;
    auto up = std::make_unique<ScopeUploader>(drive, realClock(), out.sink());
    up->Begin(job(1, false, 4));
    ASSERT_TRUE(eventually([&] { return drive.callsOf('R').size() > 950; }));
    up.reset();
    EXPECT_EQ(out.size(), 0u);
}

TEST(UploadStop, ALostConnectionAbandonsTheUpload)
{
    FakeScopeAccess drive;
    Deliveries out;
    ScopeUploader up(drive, realClock(), out.sink());
    CaptureJob j = job(1, false);
    j.handle = -1;
    const auto start = std::chrono::steady_clock::now();
    up.Begin(j);
    std::this_thread::sleep_for(50ms);
    const std::size_t calls = drive.callCount();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.size(), 0u);
    // It waits 100 ms between checks instead of spinning, however late this thread woke.
    EXPECT_LE(calls, 2u + static_cast<std::size_t>(waited / 100ms));
    up.Pause();
    EXPECT_TRUE(up.WaitIdle(2000ms));
}

} // namespace
