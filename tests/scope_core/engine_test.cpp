/*
 * Runs the scope engine against fake hardware and a fake view, from arming a capture to showing,
 * loading and saving its records. Calls on the engine write through FakeDrive, whose log shows
 * what was sent and in which order, while uploads and live sampling read through FakeScopeAccess
 * on the engine's own threads. A finished upload is queued in Rig, and nothing reaches the display
 * until the test passes it to DeliverCapture, as the UI thread would. Timers never fire by
 * themselves: FakeView records them and the tests call OnTimer. Most engine tests call
 * OnViewRefresh first, because it gives the engine its copy of the trace list.
 */
#include "fake_scope_access.h"
#include "scope/core/scope_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using namespace scope;
using scope_test::FakeScopeAccess;
using namespace std::chrono_literals;

// Stands in for the drive connection and keeps every write as a pair of object index and value, in
// call order, so a test can compare whole sequences. The writes always succeed. The public fields
// are the drive's answers, and an empty optional plays a read that failed.
struct FakeDrive : ScopeDriveLink {
    bool connected() const override { return isConnected; }
    bool hasDrive() const override { return list != nullptr; }
    int handle() const override { return isConnected ? 3 : -1; }
    int driveNumber() const override { return 0; }
    LinkKind linkKind() const override { return kind; }
    int driveCount() const override { return drives; }
    float firmwareVersion() const override { return firmware; }
    const TraceChannelList* traceList() const override { return list; }
    std::optional<int8_t> ModesOfOperationDisplay() override { return modeDisplay; }
    bool WriteBufferSampleInterval(uint16_t v) override { return log("51FF", v); }
    bool WriteBufferTriggerMode(uint8_t v) override { return log("51FD", v); }
    bool WriteBufferTriggerValue(int32_t v) override { return log("51FE", v); }
    std::optional<int32_t> CapturedCount() override { return count; }
    bool WriteBufferTriggerData(int32_t v) override { return log("51F0", v); }
    bool WriteBufferDataObjectIndex(uint32_t v, uint8_t ch) override
    {
        // The channel arrives counted from 0 and is logged from 1, so channel 0 appears as
        // "51FC:1".
        return log("51FC:" + std::to_string(ch + 1), static_cast<int64_t>(v));
    }
    bool log(const std::string& what, int64_t v)
    {
        writes.emplace_back(what, v);
        return true;
    }

    bool isConnected = true;
    // With the CAN link and a single drive, captures are read sample by sample unless a test
    // chooses another link.
    LinkKind kind = drivemodel::kLinkKvaserCan;
    int drives = 1;
    // This is above the 0.20695 limit, so arming writes the trigger level unless a test lowers the
    // version.
    float firmware = 0.2071f;
    std::optional<int8_t> modeDisplay = 1; // none: the read fails
    // The count the capture poll reads, which decides when an upload starts. The upload itself
    // looks at the count in FakeScopeAccess, so a test can let the two differ.
    std::optional<int32_t> count = 0;
    const TraceChannelList* list = nullptr;
    std::vector<std::pair<std::string, int64_t>> writes;
};

// Records what the engine asks of its window. A timer is running exactly while its id is in the
// map, and setting it again replaces the period. Nothing here calls back into the engine.
struct FakeView : ScopeView {
    void SetTimer(int id, int ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    void SetProgressRange(int m) override { progressMax = m; }
    void SetProgress(int p) override { progress = p; }
    void ResetViewers(double s, bool) override { resets.push_back(s); }
    void SetFullRangeX(double s) override { fullRange = s; }
    void GraphsChanged() override { ++graphsChanged; }
    std::array<bool, kGraphs> FollowingGraphs() override { return {true, true, true}; }
    void ShowNewSamples(const std::array<bool, kGraphs>&) override { ++shown; }
    void StoreChannelSettings(const ScopeChannelSettings& c) override { stored = c; }
    void ShowUploadFailure(const std::string& text) override { failures.push_back(text); }
    void LinkFailed() override { ++linkFailures; }

    std::map<int, int> timers;
    int progressMax = 0, progress = 0, graphsChanged = 0, shown = 0, linkFailures = 0;
    std::vector<double> resets;
    double fullRange = 0;
    ScopeChannelSettings stored;
    std::vector<std::string> failures;
};

TraceChannelList traceList()
{
    // The entries start with bit length, data type, index and subindex. Torque is the one 16-bit
    // signal, which makes a mapping that used the wrong entry show in its lowest byte.
    TraceChannelList list(3);
    list[0] = {32, 7, 0x6064, 0, 0, 0, "Position Actual Value", ""};
    list[1] = {32, 7, 0x606C, 0, 0, 0, "Velocity Actual Value", ""};
    list[2] = {16, 4, 0x6077, 0, 0, 0, "Torque Actual Value", ""};
    return list;
}

// The engine with its fakes; finished captures are queued as the UI thread would receive them.
struct Rig {
    Rig()
    {
        // Channels 0 and 1 record signals 0 and 1, so each record of an upload costs two sample
        // reads. The engine works on this very object: tests change it afterwards and the engine
        // sees the change.
        channels.enabled = {1, 1, 0, 0, 0, 0, 0, 0};
        channels.signal = {0, 1, 0, 0, 0, 0, 0, 0};
        drive.list = &list;
        engine = std::make_unique<ScopeEngine>(channels, drive, view, access,
                                               [this](std::shared_ptr<CaptureResult> r) {
                                                   // The callback can run on the upload's thread while
                                                   // the test reads the queue, so both sides take the
                                                   // mutex.
                                                   std::lock_guard lock(m);
                                                   posted.push_back(std::move(r));
                                               });
    }
    // Takes the oldest queued result, waiting up to 5 s for one, and returns null if none came.
    // Callers assert on the pointer before using it, so an upload that never ends fails the test
    // instead of hanging it.
    std::shared_ptr<CaptureResult> waitPosted()
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(m);
                if (!posted.empty()) {
                    auto r = posted.front();
                    posted.erase(posted.begin());
                    return r;
                }
            }
            // The sleep is outside the locked block, otherwise the upload could hardly get the
            // mutex to post its result.
            std::this_thread::sleep_for(1ms);
        }
        return nullptr;
    }

    TraceChannelList list = traceList();
    ScopeChannelSettings channels;
    FakeDrive drive;
    FakeView view;
    FakeScopeAccess access;
    std::mutex m;
    std::vector<std::shared_ptr<CaptureResult>> posted;
    std::unique_ptr<ScopeEngine> engine;
};

// Builds the settings a frame would send. The trigger level 77 is a value no other write uses, so
// it is easy to spot in the log.
FrameCaptureSettings frame(int blocks, int interval, int mode = 1)
{
    FrameCaptureSettings f;
    f.blocks = blocks;
    f.interval = interval;
    f.triggerMode = mode;
    f.triggerValue = 77;
    return f;
}

TEST(AnsweringDrive, BlocksComeOnlyFromTheDriveTheTcpLinkReaches)
{
    // Returns the two decisions for one capture: whether to fetch whole blocks, and whether to
    // find out first which drive answers. The handle is fixed at 7, the connection the learned
    // results must match.
    auto plan = [](const AnsweringDrive& known, LinkKind kind, int drives, int drive) {
        CaptureJob job;
        job.handle = 7;
        job.drive = drive;
        job.driveCount = drives;
        known.Plan(job, kind);
        return std::pair{job.blockFetch, job.findAnsweringDrive};
    };
    AnsweringDrive known;
    EXPECT_EQ(plan(known, drivemodel::kLinkKvaserCan, 1, 0),
              std::pair(false, false)); // CAN: sample by sample
    EXPECT_EQ(plan(known, kLinkTcp, 1, 0), std::pair(true, false));
    EXPECT_EQ(plan(known, kLinkTcp, 3, 0), std::pair(false, true)); // not known: find it

    // Identical buffers proved nothing: the next capture looks again.
    CaptureResult result;
    result.handle = 7;
    known.Learn(result, 7);
    EXPECT_EQ(plan(known, kLinkTcp, 3, 2), std::pair(false, true));
    // Found on another connection: not this one's.
    result.answeringDrive = 2;
    result.handle = 6;
    known.Learn(result, 7);
    EXPECT_EQ(plan(known, kLinkTcp, 3, 2), std::pair(false, true));
    // Found on this one: kept for the rest of it.
    result.handle = 7;
    known.Learn(result, 7);
    EXPECT_EQ(plan(known, kLinkTcp, 3, 2), std::pair(true, false));
    // Once drive 2 is known to answer, a capture from drive 0 goes sample by sample without
    // searching again.
    EXPECT_EQ(plan(known, kLinkTcp, 3, 0), std::pair(false, false));
    result.answeringDrive = -1;
    known.Learn(result, 7); // a later capture that found nothing forgets nothing
    EXPECT_EQ(plan(known, kLinkTcp, 3, 2), std::pair(true, false));
}

TEST(ScopeEngine, ArmingWritesInOrderAndPollsTheCount)
{
    Rig r;
    r.engine->OnViewRefresh();
    // The refresh makes writes of its own, so the log is cleared to leave only those of the
    // arming.
    r.drive.writes.clear();
    r.engine->OnReadBuffer(frame(4, 20));
    using W = std::vector<std::pair<std::string, int64_t>>;
    // The trigger mode follows the interval and the level, and the captured count is set to 0
    // last. The comparison covers the whole log, so an extra or swapped write fails too.
    EXPECT_EQ(r.drive.writes, (W{{"51FF", 20}, {"51F0", 77}, {"51FD", 1}, {"51FE", 0}}));
    EXPECT_EQ(r.view.timers.at(IDT_SCOPE_CAPTURE_POLL), 200);
    // The bar's range is the number of samples to record: 4 blocks of 250.
    EXPECT_EQ(r.view.progressMax, 1000);
    EXPECT_DOUBLE_EQ(r.engine->samplePeriodMs(), 1.0);
    EXPECT_FALSE(r.engine->repeat());

    // Older firmware: no level; manual tuning in mode -128 writes trigger 2.
    r.drive.firmware = 0.20695f;
    r.drive.modeDisplay = -128;
    r.drive.writes.clear();
    FrameCaptureSettings f = frame(1, 1, 0);
    f.manualTuning = true;
    r.engine->OnReadBufferRepeatedly(f);
    // A repeated capture arms twice in a row when it starts, so the three writes appear two times.
    // Neither round has a 51F0 entry, since this firmware gets no level.
    EXPECT_EQ(r.drive.writes,
              (W{{"51FF", 1}, {"51FD", 2}, {"51FE", 0}, {"51FF", 1}, {"51FD", 2}, {"51FE", 0}}));
    // One block at 0.05 ms lasts 12.5 ms, which gives a 2 ms poll. The repeat timer runs beside it
    // with its own period.
    EXPECT_EQ(r.view.timers.at(IDT_SCOPE_CAPTURE_POLL), 2);
    EXPECT_EQ(r.view.timers.at(IDT_SCOPE_REPEAT), 100);
    EXPECT_TRUE(r.engine->repeat());
}

TEST(ScopeEngine, WithoutAConnectionCapturesResetAndArmNothing)
{
    Rig r;
    r.drive.isConnected = false;
    r.engine->OnReadBuffer(frame(4, 20));
    r.engine->OnStart();
    EXPECT_TRUE(r.drive.writes.empty());
    EXPECT_TRUE(r.view.timers.empty());
    EXPECT_FALSE(r.engine->live());
    EXPECT_FALSE(r.engine->sampler().running());
}

TEST(ScopeEngine, ACaptureIsUploadedAtEightyPercentAndShown)
{
    Rig r;
    r.engine->OnViewRefresh();
    r.engine->OnReadBuffer(frame(2, 20));
    // 400 is exactly 80 percent of 500 and not yet enough, so the bar moves but the poll goes on.
    // 401 is the first count that starts the upload.
    r.drive.count = 400;
    r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
    EXPECT_EQ(r.view.progress, 400);
    EXPECT_TRUE(r.view.timers.count(IDT_SCOPE_CAPTURE_POLL)); // not yet: 400 of 500
    r.drive.count = 401;
    // The upload waits for samples its own count does not cover, so the access side has to report
    // all 500 for it to finish.
    r.access.count = 500;
    r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
    EXPECT_FALSE(r.view.timers.count(IDT_SCOPE_CAPTURE_POLL));
    // The progress timer takes over from the poll timer while the upload runs, and ends when the
    // result is delivered.
    EXPECT_TRUE(r.view.timers.count(IDT_SCOPE_PROGRESS));
    auto result = r.waitPosted();
    ASSERT_TRUE(result);
    ASSERT_TRUE(r.engine->DeliverCapture(result));
    EXPECT_EQ(r.engine->display().count(), 500);
    EXPECT_EQ(r.engine->display().capacity(), 500);
    // 500 samples 1 ms apart make 0.5 s, which sets both the record duration and the viewers' full
    // x range.
    EXPECT_DOUBLE_EQ(r.engine->display().recordDuration(), 0.5);
    EXPECT_DOUBLE_EQ(r.view.fullRange, 0.5);
    EXPECT_TRUE(r.engine->crosshair());
    EXPECT_TRUE(r.engine->follow());
    EXPECT_TRUE(r.engine->uploadPaused());
    EXPECT_FALSE(r.view.timers.count(IDT_SCOPE_PROGRESS));
}

// What the drive did not give decides nothing: an unknown level is left out of the arming (the
// drive keeps its own), an unread mode display never picks the manual-tuning trigger, and a count
// the capture poll could not read neither moves the bar nor starts the upload.
TEST(ScopeEngine, UnreadValuesDecideNothing)
{
    Rig r;
    r.engine->OnViewRefresh();
    r.drive.writes.clear();
    r.drive.firmware = 0.20695f;
    r.drive.modeDisplay.reset();
    FrameCaptureSettings f = frame(2, 20, 1);
    f.manualTuning = true;
    r.engine->OnReadBuffer(f);
    r.drive.firmware = 0.2071f;
    f.triggerValue.reset();
    r.engine->OnReadBuffer(f);
    using W = std::vector<std::pair<std::string, int64_t>>;
    // Neither round writes 51F0, for different reasons: the first has the old firmware, the second
    // the newer one but no level. Mode 1 survives in the first because an unread mode display does
    // not count as -128.
    EXPECT_EQ(r.drive.writes,
              (W{{"51FF", 20}, {"51FD", 1}, {"51FE", 0}, {"51FF", 20}, {"51FD", 1}, {"51FE", 0}}));

    r.drive.count = 350; // of 500: not yet due
    r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
    EXPECT_EQ(r.view.progress, 350);
    r.drive.count.reset();
    // No count gives -1, so the marker is lost as soon as the engine sets the bar at all. The last
    // count that was read, 350, must also remain.
    r.view.progress = -1;
    r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
    EXPECT_EQ(r.view.progress, -1);
    EXPECT_TRUE(r.view.timers.count(IDT_SCOPE_CAPTURE_POLL));
    EXPECT_EQ(r.engine->capturedCount(), 350);
    r.engine->OnStop();
}

TEST(ScopeEngine, ArmingTakesTheFramesBlocksAfterATuningPreset)
{
    Rig r;
    r.engine->OnViewRefresh();
    r.engine->setBasePeriod(0.05);
    r.engine->CaptureCurrentTuning();
    EXPECT_EQ(r.engine->blocksSet(), 2);
    // The preset's sample period is its interval times the base period.
    EXPECT_DOUBLE_EQ(r.engine->samplePeriodMs(), 0.05);
    // Taking the preset's result out of the queue here means the next wait can only return the
    // capture armed below.
    auto tuned = r.waitPosted();
    ASSERT_TRUE(tuned);
    EXPECT_EQ(tuned->records.size(), 500u);
    // Record times are in seconds while the sample period is in milliseconds, hence the division:
    // record 10 lies at 0.0005 s.
    EXPECT_DOUBLE_EQ(tuned->records[10].time, 10 * 0.05 / 1000);

    r.engine->OnReadBuffer(frame(4, 20));
    r.drive.count = 1000;
    r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
    auto full = r.waitPosted();
    ASSERT_TRUE(full);
    // The preset left the engine at 2 blocks. 1000 records show that the frame's 4 blocks replaced
    // them, where a leftover setting would give 500.
    EXPECT_EQ(full->records.size(), 1000u);

    r.engine->CaptureVelocityTuning();
    // This preset uses interval 20, so 20 times the base period of 0.05 ms is 1 ms.
    EXPECT_DOUBLE_EQ(r.engine->samplePeriodMs(), 1.0);
    EXPECT_EQ(r.engine->graphs().count, 3);
}

// A result can be complete and still be unwanted, so DeliverCapture has to judge it at the moment
// of delivery. In the second case the settings change without any call to the engine, which it can
// only notice by comparing the signals the capture was made with to the present ones.
TEST(ScopeEngine, AStaleCaptureIsDropped)
{
    // What happens after the upload finished and before the UI thread gets to its result.
    const std::pair<const char*, std::function<void(Rig&)>> cases[] = {
        {"the user stopped", [](Rig& r) { r.engine->OnStop(); }},
        {"a tuning page records other signals now", [](Rig& r) { r.channels.signal[0] = 2; }},
    };
    for (const auto& [what, meanwhile] : cases) {
        SCOPED_TRACE(what);
        Rig r;
        r.engine->OnViewRefresh();
        r.engine->OnReadBuffer(frame(1, 20));
        r.drive.count = 250;
        r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
        auto result = r.waitPosted();
        ASSERT_TRUE(result);
        meanwhile(r);
        EXPECT_FALSE(r.engine->DeliverCapture(result));
        EXPECT_EQ(r.engine->display().count(), 0);
    }
}

TEST(ScopeEngine, AFailedUploadIsToldShowsNothingAndEndsARepeatedCapture)
{
    Rig r;
    r.engine->OnViewRefresh();
    int transfers = 0;
    // The drive stops answering halfway through the samples.
    r.access.hook = [&](char, uint16_t index, uint8_t) {
        // Reads of the captured count are left out, so only sample transfers are counted. With two
        // channels per record, transfer 500 is the second half of record 250, which leaves 249
        // whole records.
        if (index != kObjCapturedCount && ++transfers == 500)
            r.access.goSilent();
    };
    r.engine->OnReadBufferRepeatedly(frame(2, 20));
    r.drive.count = 500;
    r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
    auto result = r.waitPosted();
    ASSERT_TRUE(result);
    // A partial upload is not shown: the 249 good records are dropped and the display stays empty.
    EXPECT_FALSE(r.engine->DeliverCapture(result));
    EXPECT_EQ(r.view.failures,
              std::vector<std::string>{"Capture upload failed: 249 of 500 records read"});
    // The session hears of the failed link, so it ends the connection.
    EXPECT_EQ(r.view.linkFailures, 1);
    // Repeating has to end with the failure. No timer is left, so nothing arms the drive again.
    EXPECT_FALSE(r.engine->repeat());
    EXPECT_TRUE(r.engine->uploadPaused());
    EXPECT_TRUE(r.view.timers.empty());
    EXPECT_EQ(r.engine->display().count(), 0);
    // No scope file comes of it.
    std::string error;
    EXPECT_FALSE(
        r.engine->SnapshotForSave().Save(testing::TempDir() + "/failed_upload.ntsf", error));
    EXPECT_EQ(error, "Data is empty");
}

// An upload under way when the frame stops the pane for its disconnect ends with "Capture upload
// failed" once, whether it failed before the stop (its result still queued) or the stop ended it;
// an upload the user stopped or replaced ends without a word.
TEST(ScopeEngine, TheEndOfAnUploadTheDisconnectCutShortIsToldOnce)
{
    const char* const kCutShort = "Capture upload failed: 600 of 1000 records read";
    struct Case {
        const char* what;
        // What happens while the upload waits for samples past the 600th; the result it posts.
        std::function<std::shared_ptr<CaptureResult>(Rig&, std::atomic<bool>& silence)> meanwhile;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"the disconnect stops it",
         [](Rig& r, std::atomic<bool>&) {
             r.engine->OnViewStop();
             return r.waitPosted();
         },
         {kCutShort}},
        {"it failed and the disconnect came before its result",
         [](Rig& r, std::atomic<bool>& silence) {
             silence = true;
             auto failed = r.waitPosted();
             r.engine->OnViewStop();
             return failed;
         },
         {kCutShort}},
        {"the user stops it",
         [](Rig& r, std::atomic<bool>&) {
             r.engine->OnStop();
             return r.waitPosted();
         },
         {}},
        {"a new capture replaces it",
         [](Rig& r, std::atomic<bool>&) {
             r.engine->OnReadBuffer(frame(4, 20));
             return r.waitPosted();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        // The test thread sets this flag while the upload's thread reads it in the hook, so it has
        // to be atomic.
        std::atomic<bool> silence{false};
        r.access.hook = [&](char, uint16_t, uint8_t) {
            if (silence)
                r.access.goSilent();
        };
        r.engine->OnViewRefresh();
        // Samples 0 to 599 can be read and sample 600 cannot, so the upload stops there and waits.
        // The poll count of 900 is above 800, enough to start it.
        r.access.count = 600; // the drive is still recording
        r.engine->OnReadBuffer(frame(4, 20));
        r.drive.count = 900;
        r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
        const auto end = std::chrono::steady_clock::now() + 5s;
        // Progress is the index of the last sample read, so 599 means 600 records are in. The loop
        // also ends on timeout, and the assertion after it tells the two apart.
        while (r.engine->uploader().progress() != 599 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(r.engine->uploader().progress(), 599);
        const std::shared_ptr<CaptureResult> result = c.meanwhile(r, silence);
        ASSERT_TRUE(result);
        EXPECT_FALSE(r.engine->DeliverCapture(result));
        EXPECT_FALSE(r.engine->DeliverCapture(result)); // told once
        EXPECT_EQ(r.view.failures, c.told);
        EXPECT_EQ(r.engine->display().count(), 0);
        // Leaves time for a second result to turn up, since one upload must post only one.
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(r.m);
        EXPECT_TRUE(r.posted.empty());
    }
}

// What each tuning preset shows and how it reads: the current tuning's two channels on the first
// graph (the other channels keep their graphs), the velocity tuning's six on all three.
TEST(ScopeEngine, TheTuningPresetsShowWhatTheTuningRecorded)
{
    struct Case {
        const char* what;
        // A pointer to the preset method lets one loop run both presets.
        void (ScopeEngine::*preset)();
        std::array<int32_t, 6> enabled, graph;
        // Only enabled channels make a graph visible, so the current tuning shows graph 0 alone
        // although channels 2 to 5 still name graphs 0 and 1.
        std::array<bool, kGraphs> visible;
        uint32_t interval;
        int blocks;
    };
    const Case cases[] = {
        {"current",
         &ScopeEngine::CaptureCurrentTuning,
         {1, 1, 0, 0, 0, 0},
         {0, 0, 1, 1, 0, 0},
         {true, false, false},
         1,
         2},
        {"velocity",
         &ScopeEngine::CaptureVelocityTuning,
         {1, 1, 1, 1, 1, 1},
         {0, 0, 1, 1, 2, 2},
         {true, true, true},
         20,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.engine->OnViewRefresh();
        // Both presets start from graph numbers unlike their results, so a graph the preset failed
        // to set, or should have left alone, is noticed.
        r.channels.graph = {2, 2, 1, 1, 0, 0, 3, 3};
        r.drive.writes.clear();
        (r.engine.get()->*c.preset)();
        for (std::size_t ch = 0; ch < 6; ++ch) {
            EXPECT_EQ(r.channels.enabled[ch], c.enabled[ch]) << ch;
            EXPECT_EQ(r.channels.graph[ch], c.graph[ch]) << ch;
        }
        EXPECT_EQ(r.engine->graphs().visible, c.visible);
        EXPECT_EQ(r.engine->interval(), c.interval);
        EXPECT_EQ(r.engine->blocksSet(), c.blocks);
        EXPECT_EQ(r.engine->triggerMode(), kTriggerNewTarget);
        EXPECT_FALSE(r.engine->repeat());
        using W = std::vector<std::pair<std::string, int64_t>>;
        // A preset writes nothing but the trigger mode. Interval, level and count stay untouched,
        // as the tuning has already recorded its data.
        EXPECT_EQ(r.drive.writes, (W{{"51FD", 0}}));
        ASSERT_TRUE(r.waitPosted());
    }
}

TEST(ScopeEngine, ATuningsCaptureIsReadAtOnce)
{
    // The preset's trigger-mode write arms the drive again: its count restarts at 0 while its
    // buffers still hold what it recorded during the tuning.
    Rig r;
    r.engine->OnViewRefresh();
    // An ordinary upload would wait for samples at this count. The preset's upload still delivers
    // all 500, so it does not wait for the count.
    r.access.count = 0;
    r.engine->CaptureCurrentTuning();
    auto result = r.waitPosted();
    ASSERT_TRUE(result);
    ASSERT_TRUE(r.engine->DeliverCapture(result));
    EXPECT_EQ(r.engine->display().count(), 500);
    EXPECT_TRUE(r.view.failures.empty());
}

TEST(ScopeEngine, ViewStopWaitsForTheUploadAndForgetsTheTraceList)
{
    Rig r;
    r.engine->OnViewRefresh();
    r.access.count = 300; // the drive is still recording: the upload waits for samples
    r.engine->OnReadBuffer(frame(4, 20));
    r.drive.count = 900;
    r.engine->OnTimer(IDT_SCOPE_CAPTURE_POLL);
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Makes sure the upload is really at work before the stop; stopping one that had not begun
    // would prove nothing.
    while (r.access.callCount() < 50 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    r.engine->OnViewStop();
    // The count is taken right after OnViewStop returns. If it grows during the later sleep, the
    // stop did not wait for the worker.
    const std::size_t calls = r.access.callCount();
    EXPECT_TRUE(r.engine->uploadPaused());
    EXPECT_TRUE(r.engine->traceList().empty());
    // The drive objects may go now: the list copy is gone and the worker does nothing more.
    r.list.clear();
    r.drive.list = nullptr;
    EXPECT_EQ(r.engine->SeriesName(0), "");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(r.access.callCount(), calls);
}

TEST(ScopeEngine, RefreshStopsAcquisitionBeforeChangingChannels)
{
    Rig r;
    r.engine->OnViewRefresh();
    r.engine->OnStart();
    ASSERT_TRUE(r.engine->live());
    ASSERT_TRUE(r.engine->sampler().running());
    // The new list has one entry, so only signal 0 remains valid. Channel 0 keeps its number and
    // now means torque.
    TraceChannelList other(1);
    other[0] = {16, 4, 0x6077, 0, 0, 0, "Torque", ""};
    r.drive.list = &other;
    r.engine->OnViewRefresh();
    EXPECT_FALSE(r.engine->live());
    EXPECT_FALSE(r.engine->sampler().running());
    EXPECT_FALSE(r.view.timers.count(IDT_SCOPE_DISPLAY));
    // Channel 1's signal is outside the new list: reset, and stored in the settings copy.
    EXPECT_EQ(r.channels.enabled[1], 0);
    EXPECT_EQ(r.view.stored.enabled[1], 0);
    EXPECT_EQ(r.engine->SeriesName(0), "Torque");
}

TEST(ScopeEngine, ChannelConfigurationMapsOnlySignalsInTheList)
{
    Rig r;
    r.engine->OnViewRefresh();
    // Channels 4 and 5 carry 7 and -1, which are outside the list of three, and get no write.
    // Channels 3 and 6 are disabled but mapped all the same, since only the signal decides. The
    // last two slots hold a valid signal and are still not written.
    r.channels.signal = {2, 1, 0, 7, -1, 0, 0, 0};
    r.drive.writes.clear();
    r.engine->ApplyChannelConfig();
    using W = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ(r.drive.writes, (W{{"51FC:1", 0x60770010},
                                 {"51FC:2", 0x606C0020},
                                 {"51FC:3", 0x60640020},
                                 {"51FC:6", 0x60640020}}));
}

TEST(ScopeEngine, LiveSamplesReachTheDisplay)
{
    Rig r;
    r.engine->OnViewRefresh();
    r.engine->OnStart();
    EXPECT_EQ(r.view.timers.at(IDT_SCOPE_DISPLAY), 20);
    const auto end = std::chrono::steady_clock::now() + 5s;
    // The sampler fills its buffer on its own thread, but records reach the display only on a
    // display tick, so the loop ticks by hand until two have arrived.
    while (r.engine->display().count() < 2 && std::chrono::steady_clock::now() < end) {
        r.engine->OnTimer(IDT_SCOPE_DISPLAY);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(r.engine->display().count(), 2);
    EXPECT_GE(r.view.shown, 1);
    r.engine->OnStop();
    EXPECT_FALSE(r.engine->sampler().running());
}

// Live sampling that meets a read nobody answered: the next display tick tells the session's
// side once, and the sampler reads nothing more.
TEST(ScopeEngine, ALiveSamplerThatMeetsASilentDriveTellsOnce)
{
    Rig r;
    r.engine->OnViewRefresh();
    r.access.silent = true;
    r.engine->OnStart();
    ASSERT_TRUE(r.engine->live());
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!r.engine->sampler().linkFailed() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    // The sampler only raises its flag. The view hears of the failure on the next tick, which
    // keeps that call on the UI side, and the second tick must not repeat it.
    EXPECT_EQ(r.view.linkFailures, 0);
    r.engine->OnTimer(IDT_SCOPE_DISPLAY);
    r.engine->OnTimer(IDT_SCOPE_DISPLAY);
    EXPECT_EQ(r.view.linkFailures, 1);
    // One unanswered read is enough to end the sampling; a second call would mean it kept asking a
    // silent drive.
    EXPECT_EQ(r.access.callCount(), 1u);
    EXPECT_EQ(r.engine->display().count(), 0);
    r.engine->OnStop();
}

TEST(ScopeEngine, AFileLongerThanTheWindowSpansItsWholeTimeRange)
{
    // Lines every millisecond: the window keeps the newest 1000, the x range stays the file's.
    for (int lines : {1500, 25000}) {
        SCOPED_TRACE(lines);
        Rig r;
        r.engine->OnViewRefresh();
        // The process id keeps test runs that share a temporary directory from using each other's
        // file.
        const std::string path = testing::TempDir() + "/long_" + std::to_string(lines) + "_"
                                 + std::to_string(::getpid()) + ".ntsf";
        {
            std::ofstream out(path);
            out << "Time(sec) \tA \t\n";
            char line[64];
            for (int i = 0; i < lines; ++i) {
                std::snprintf(line, sizeof line, "%.6f \t%d.000 \t\n", i * 0.001, i);
                out << line;
            }
        }
        std::string error;
        ASSERT_TRUE(r.engine->LoadFile(path, error)) << error;
        const ScopeDisplay& d = r.engine->display();
        EXPECT_EQ(d.count(), 1000);
        // With 1500 lines the oldest record still in the window is number 500, at 0.5 s.
        EXPECT_DOUBLE_EQ(d.times()[0], (lines - 1000) * 0.001);
        EXPECT_EQ(d.historyCount(), std::min(lines, ScopeDisplay::kHistoryMax));
        const auto [from, to] = d.FullRangeX();
        EXPECT_DOUBLE_EQ(from, 0.0);
        EXPECT_DOUBLE_EQ(to, (lines - 1) * 0.001);
        std::filesystem::remove(path);

        // A live start spans 60 s from its first sample again.
        r.engine->OnStart();
        r.engine->OnStop();
        // The sampler may have read something between start and stop. Emptying the buffer makes
        // the record at 5.0 s the first one displayed, and the range from 5 to 65 shows that the
        // file's range is forgotten.
        r.engine->sampleBuffer().Empty(); // what the sampler read meanwhile
        ScopeSampleRecord rec;
        rec.time = 5.0;
        r.engine->sampleBuffer().Push(rec);
        r.engine->UpdateDisplay();
        EXPECT_EQ(d.FullRangeX(), (std::pair<double, double>{5.0, 65.0}));
    }
}

TEST(ScopeEngine, FilesLoadWholeAndSaveBack)
{
    Rig r;
    r.engine->OnViewRefresh();
    const auto dir =
        std::filesystem::path(testing::TempDir()) / ("engine_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Each name is followed by a space before its tab. Names are split at the tabs alone, which is
    // why the series is later called "B " with the space.
    std::string text = "Time(sec) \tA \tB \t\n";
    // 20000 lines are exactly what the history holds, so saving can write back every record
    // although the window shows only the newest 1000.
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i) + ".000000 \t" + std::to_string(i) + ".000 \t1.000 \t\n";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when it is loaded.
    std::ofstream((dir / "big.ntsf").string()) << text;
    std::string error;
    ASSERT_TRUE(r.engine->LoadFile((dir / "big.ntsf").string(), error)) << error;
    EXPECT_TRUE(r.engine->fileLoaded());
    EXPECT_EQ(r.engine->display().historyCount(), 20000);
    EXPECT_EQ(r.engine->display().count(), 1000);
    EXPECT_DOUBLE_EQ(r.engine->display().recordDuration(), 19999.0);
    EXPECT_EQ(r.engine->SeriesName(1), "B ");
    EXPECT_EQ(r.engine->namesDrawn()[1], "B ");
    ASSERT_TRUE(r.engine->SnapshotForSave().Save((dir / "again.ntsf").string(), error)) << error;
    ScopeFileContent back;
    ASSERT_TRUE(ReadScopeFile((dir / "again.ntsf").string(), ScopeChannelSettings{}, back, error));
    EXPECT_EQ(back.records.size(), 20000u);

    // The extension is compared with its case, so the upper-case spelling is refused with the
    // message for foreign files.
    EXPECT_FALSE(r.engine->LoadFile((dir / "big.NTSF").string(), error));
    EXPECT_EQ(error, kScopeFileNotOurs);
    // After the reset no records are left, neither from the file nor from a capture, and saving
    // reports that.
    r.engine->ResetScope();
    EXPECT_FALSE(r.engine->SnapshotForSave().Save((dir / "empty.ntsf").string(), error));
    EXPECT_EQ(error, "Data is empty");
    std::filesystem::remove_all(dir);
}

} // namespace
