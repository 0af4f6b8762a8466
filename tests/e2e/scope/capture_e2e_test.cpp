// The scope's live sampler and capture upload on the real library against the simulator, over the
// virtual CAN channel, TCP and a pseudo-terminal: live samples of a moving axis, and a triggered
// capture of a profile move that gives the same records on every link and survives a scope file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "drivelink/include/NvkMotionSdk.h"
#include "scope/core/capture_plan.h"
#include "scope/core/display_window.h"
#include "scope/core/scope_file.h"
#include "scope/core/workers.h"
#include "sim/simulator.h"
#include "tests/platform/sys/library_reply_wait.h"

namespace {

using namespace std::chrono_literals;

// The workers' drive access straight over the library's C API; a test may act before a
// transfer of samples (an object of the capture buffers).
struct LibraryAccess : scope::ScopeDriveAccess {
    int ReadSDO(int h, int drive, uint16_t index, uint8_t sub, void* value, int size,
                uint32_t* abortCode) override
    {
        return nvks_ReadSDO(h, uint32_t(drive), index, sub, value, size, abortCode, 0);
    }
    int ReadInt32Object(int h, int drive, uint16_t index, uint8_t sub, int32_t* value,
                        uint32_t* abortCode) override
    {
        if (index >= scope::kObjFirstBuffer && beforeSamples)
            beforeSamples();
        return nvks_ReadInt32Object(h, uint32_t(drive), index, sub, value, abortCode, 0);
    }
    int WriteInt32Object(int h, int drive, uint16_t index, uint8_t sub, int32_t value,
                         uint32_t* abortCode) override
    {
        return nvks_WriteInt32Object(h, uint32_t(drive), index, sub, value, abortCode, 0);
    }
    int GetBufData(int h, int drive, uint8_t buffer, int32_t* values, uint32_t* abortCode) override
    {
        if (beforeSamples)
            beforeSamples();
        return nvks_GetBufData(h, drive, buffer, reinterpret_cast<uint32_t*>(values), abortCode);
    }
    std::function<void()> beforeSamples;
};

// Uploads the first block of what the drive's first buffer channel holds now, as a capture after a
// tuning is read,
// letting the upload find the drive the block fetch reaches; fetches counts the block fetches.
std::shared_ptr<scope::CaptureResult> uploadAsItStands(int handle, int drive, int drives,
                                                       int& fetches)
{
    LibraryAccess access;
    fetches = 0;
    access.beforeSamples = [&] { ++fetches; };
    std::mutex m;
    std::condition_variable cv;
    std::shared_ptr<scope::CaptureResult> result;
    scope::ScopeUploader uploader(access, scope::realClock(),
                                  [&](std::shared_ptr<scope::CaptureResult> r) {
                                      std::lock_guard lock(m);
                                      result = std::move(r);
                                      cv.notify_all();
                                  });
    scope::CaptureJob job;
    job.generation = 1;
    job.handle = handle;
    job.drive = drive;
    job.driveCount = drives;
    job.findAnsweringDrive = true;
    job.awaitSamples = false;
    job.blocks = 1;
    job.enabled = {true, false, false, false, false, false};
    uploader.Begin(job);
    std::unique_lock lock(m);
    cv.wait_for(lock, 60s, [&] { return result != nullptr; });
    return result;
}

enum class Link { Vcan, Tcp, Pty };

const char* linkName(Link l) { return l == Link::Vcan ? "Vcan" : l == Link::Tcp ? "Tcp" : "Pty"; }

// One simulator with drives at the given nodes, served on one link, and the library's connection.
class SimConnection {
public:
    SimConnection(Link link, std::initializer_list<uint8_t> nodes) : m_link(link)
    {
        char pattern[] = "/tmp/trelm-e2e-scope-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        m_dir = pattern;
        setenv("TRELM_VCAN_DIR", m_dir.c_str(), 1);
        const int last = int(nodes.size());
        for (uint8_t id : nodes) {
            drivesim::NodeConfig config;
            config.id = id;
            sim.addNode(config);
        }
        if (link == Link::Vcan)
            sim.serveVcan("scope0", m_dir);
        else if (link == Link::Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
        sim.start();
        if (link == Link::Vcan) {
            const int n = nvkc_GetNumberOfCanChannels(1);
            std::string channel;
            for (int i = 0; i < n; ++i) {
                char name[128];
                if (nvkc_GetCanChannelName(1, i, name) == 0
                    && std::string(name).find("scope0") != std::string::npos)
                    channel = name;
            }
            handle = nvkc_OpenCommCan(1, channel.c_str(), 0, 0, 0, 0, 1, last);
        } else if (link == Link::Tcp) {
            handle = nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), 1, last);
        } else {
            const std::string port = "\\\\.\\" + sim.ptyPath();
            handle = nvkc_OpenCommSerial(port.c_str(), 115200, 8, 0, 0, 0, 1, last);
        }
        nvkc_GetNumberOfAxes(handle, &drives);
    }
    ~SimConnection()
    {
        if (handle >= 0)
            nvkc_CloseComm(handle);
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    int write(uint16_t index, uint8_t sub, int32_t value, int drive = 0)
    {
        uint32_t abortCode = 0;
        return nvks_WriteInt32Object(handle, uint32_t(drive), index, sub, value, &abortCode, 0);
    }
    int write8(uint16_t index, uint8_t value, int drive = 0)
    {
        uint32_t abortCode = 0;
        return nvks_WriteUint8Object(handle, uint32_t(drive), index, 0, value, &abortCode, 0);
    }
    int write16(uint16_t index, uint16_t value, int drive = 0)
    {
        uint32_t abortCode = 0;
        return nvks_WriteUint16Object(handle, uint32_t(drive), index, 0, value, &abortCode, 0);
    }
    int32_t read(uint16_t index, int drive = 0)
    {
        int32_t v = 0;
        uint32_t abortCode = 0;
        nvks_ReadInt32Object(handle, uint32_t(drive), index, 0, &v, &abortCode, 0);
        return v;
    }
    // Enables the axis in a mode.
    void enable(int8_t mode, int drive = 0)
    {
        ASSERT_EQ(write8(0x6060, uint8_t(mode), drive), 0);
        ASSERT_EQ(write16(0x6040, 0x06, drive), 0);
        ASSERT_EQ(write16(0x6040, 0x0F, drive), 0);
    }

    bool tcp() const { return m_link == Link::Tcp; }

    // Declared first, so it covers the scan: a CAN reply the loaded machine schedules later than
    // the link's own 50 ms is still a reply, and the scan finds every drive.
    trelm::sys::testing::LeastReplyWait replyWait{1000};
    drivesim::Simulator sim;
    int handle = -1;
    int drives = 0;

private:
    Link m_link;
    std::string m_dir;
};

class ScopeE2e : public testing::TestWithParam<Link> {};

TEST_P(ScopeE2e, LiveSamplingReadsTheEnabledChannelsTenTimesASecond)
{
    SimConnection c(GetParam(), {1});
    ASSERT_GE(c.handle, 0);
    ASSERT_EQ(c.drives, 1);
    c.enable(3);
    ASSERT_EQ(c.write(0x60FF, 0, -20000), 0);

    TraceChannelList list(2);
    list[0] = {32, 7, 0x606C, 0, 0, 0, "Velocity Actual Value", ""};
    list[1] = {16, 5, 0x6041, 0, 0, 0, "Statusword", ""};
    scope::ScopeChannelSettings channels;
    channels.enabled = {1, 1, 0, 0, 0, 0, 0, 0};
    channels.signal = {0, 1, 0, 0, 0, 0, 0, 0};
    channels.scale = {6, 9, 9, 9, 9, 9, 9, 9}; // velocity /10

    LibraryAccess access;
    scope::ScopeSampleBuffer buffer;
    scope::ScopeSampler sampler(access, buffer, scope::realClock());
    sampler.Start(scope::MakeLiveSnapshot(channels, list, c.handle, 0));
    std::this_thread::sleep_for(450ms);
    sampler.Stop();

    const scope::ScopeSampleRecord* r = nullptr;
    const int n = buffer.TakeAll(&r);
    ASSERT_GE(n, 3);
    ASSERT_LE(n, 6);
    for (int i = 1; i < n; ++i)
        EXPECT_NEAR(r[i].time - r[i - 1].time, 0.1, 0.05);
    EXPECT_LT(r[n - 1].values[0], 0.0);              // moving backwards, scaled
    EXPECT_EQ(int(r[n - 1].values[1]) & 0x6F, 0x27); // operation enabled
}

// Arms a capture of position, velocity and current on a new set-point, runs a profile move,
// waits for 80 % and uploads the whole capture, by blocks where the link allows. halfway runs
// when half of the sample transfers are done.
std::shared_ptr<scope::CaptureResult> captureMove(SimConnection& c, int channels = 3,
                                                  std::function<void()> halfway = {},
                                                  bool blockFetch = true)
{
    EXPECT_EQ(c.write(0x51FC, 1, 0x60640020), 0);
    EXPECT_EQ(c.write(0x51FC, 2, 0x606C0020), 0);
    EXPECT_EQ(c.write(0x51FC, 3, 0x21810020), 0);
    EXPECT_EQ(c.write16(0x51FF, 5), 0); // 0.25 ms at 20 kHz
    EXPECT_EQ(c.write8(0x51FD, scope::kTriggerNewTarget), 0);
    EXPECT_EQ(c.write(0x51FE, 0, 0), 0);
    c.enable(1);
    uint32_t abortCode = 0;
    EXPECT_EQ(nvks_SetProfileTargetPosition(c.handle, 0, 0, 1200, 1, 0, &abortCode), 0);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!scope::UploadDue(c.read(scope::kObjCapturedCount), 4)) {
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for(5ms);
    }

    std::mutex m;
    std::condition_variable cv;
    std::shared_ptr<scope::CaptureResult> result;
    LibraryAccess access;
    scope::CaptureJob job;
    job.generation = 1;
    job.handle = c.handle;
    job.blockFetch = blockFetch && c.tcp() && c.drives == 1;
    job.blocks = 4;
    job.samplePeriodMs = 0.25;
    for (int ch = 0; ch < channels; ++ch)
        job.enabled[std::size_t(ch)] = true;
    job.factor = {1, 1, 1, 1, 1, 1};
    const int transfers = job.blockFetch ? 4 * channels : 1000 * channels;
    int done = 0;
    if (halfway)
        access.beforeSamples = [&] {
            if (++done == transfers / 2)
                halfway();
        };
    scope::ScopeUploader uploader(access, scope::realClock(),
                                  [&](std::shared_ptr<scope::CaptureResult> r) {
                                      std::lock_guard lock(m);
                                      result = std::move(r);
                                      cv.notify_all();
                                  });
    uploader.Begin(job);
    std::unique_lock lock(m);
    cv.wait_for(lock, 30s, [&] { return result != nullptr; });
    return result;
}

TEST(ScopeCaptureE2e, ATriggeredCaptureGivesTheSameRecordsOnEveryLinkAndSurvivesAScopeFile)
{
    std::shared_ptr<scope::CaptureResult> first;
    for (Link link : {Link::Vcan, Link::Tcp, Link::Pty}) {
        SCOPED_TRACE(linkName(link));
        SimConnection c(link, {1});
        ASSERT_GE(c.handle, 0);
        ASSERT_EQ(c.drives, 1);
        auto r = captureMove(c);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->records.size(), 1000u);
        if (!first) {
            first = r;
            continue;
        }
        for (std::size_t i = 0; i < 1000; ++i) {
            ASSERT_EQ(r->records[i].time, first->records[i].time) << i;
            ASSERT_EQ(r->records[i].values, first->records[i].values) << i;
        }
    }
    // The move: the position rises to its target, the velocity is never constant, and the
    // current turns negative while braking.
    const auto& recs = first->records;
    EXPECT_GT(recs.back().values[0], recs.front().values[0]);
    double minCurrent = 0;
    for (const auto& rec : recs)
        minCurrent = std::min(minCurrent, rec.values[2]);
    EXPECT_LT(minCurrent, 0.0);

    // Saved and loaded back.
    scope::ScopeChannelSettings channels;
    channels.enabled = {1, 1, 1, 0, 0, 0, 0, 0};
    scope::ScopeDisplay display;
    display.Append(recs.data(), int(recs.size()), channels);
    const std::string path = testing::TempDir() + "/capture_e2e.ntsf";
    ASSERT_TRUE(scope::WriteScopeFile(path, channels,
                                      {"Position", "Velocity", "Current", "", "", ""}, display));
    scope::ScopeFileContent content;
    std::string error;
    ASSERT_TRUE(scope::ReadScopeFile(path, channels, content, error)) << error;
    ASSERT_EQ(content.records.size(), recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_NEAR(content.records[i].values[ch], recs[i].values[ch], 0.0005) << i;
    std::filesystem::remove(path);
}

TEST(ScopeCaptureE2e, TcpWithTwoDrivesUploadsBySdo)
{
    SimConnection c(Link::Tcp, {1, 2});
    ASSERT_GE(c.handle, 0);
    ASSERT_EQ(c.drives, 2);
    auto r = captureMove(c, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->records.size(), 1000u);
}

// Three drives on a TCP link: the upload finds the drive the block fetch reaches by comparing
// block 0 with every drive's samples. Idle drives all hold the same zeros, which proves nothing;
// once the buffers differ the answering drive is found, its capture comes by blocks, and another
// drive's capture never does.
TEST(ScopeCaptureE2e, TcpWithSeveralDrivesFetchesBlocksOfTheDriveTheLinkReaches)
{
    SimConnection c(Link::Tcp, {1, 2, 3});
    ASSERT_GE(c.handle, 0);
    ASSERT_EQ(c.drives, 3);
    int fetches = 0;
    auto idle = uploadAsItStands(c.handle, 0, 3, fetches);
    ASSERT_TRUE(idle && !idle->failed);
    EXPECT_EQ(idle->answeringDrive, -1);
    EXPECT_EQ(fetches, 1 + 3 + 3 + 250); // two drives matched: the check ends, sample by sample

    // Drive 0 records a move; read sample by sample it is the reference.
    auto moved = captureMove(c, 1, {}, false);
    ASSERT_TRUE(moved && !moved->failed);
    auto again = uploadAsItStands(c.handle, 0, 3, fetches);
    ASSERT_TRUE(again && !again->failed);
    EXPECT_EQ(again->answeringDrive, 0);
    EXPECT_LE(fetches, 1 + 3 * 3 + 1);
    for (std::size_t i = 0; i < 250; ++i)
        ASSERT_EQ(again->records[i].values[0], moved->records[i].values[0]) << i;

    // Drive 1 is not the one the link reaches: its own samples, not drive 0's blocks.
    auto other = uploadAsItStands(c.handle, 1, 3, fetches);
    ASSERT_TRUE(other && !other->failed);
    EXPECT_EQ(other->answeringDrive, 0);
    EXPECT_GE(fetches, 1 + 250);
    for (std::size_t i = 0; i < 250; ++i)
        ASSERT_EQ(other->records[i].values[0], 0.0) << i;

    // A simulator whose buffer command answers for node 2 (drive 1): idle drives 1 and 2 match
    // alike, so nothing is proven and drive 1 is read sample by sample.
    c.sim.setBufferNode(2);
    auto second = uploadAsItStands(c.handle, 1, 3, fetches);
    ASSERT_TRUE(second && !second->failed);
    EXPECT_EQ(second->answeringDrive, -1);
    EXPECT_GE(fetches, 1 + 250); // the check, then sample by sample
    EXPECT_LE(fetches, 1 + 3 * 3 + 250);
}

// A sample the check could not read proves nothing: with drives 0 and 1 alike at the samples
// compared and one of drive 0's refused, drive 1 is never taken for the drive the block fetch
// reaches (its capture would show drive 0's blocks). That capture reads sample by sample, and the
// next one checks again.
TEST(ScopeCaptureE2e, ARefusedReadInTheAnsweringDriveCheckLearnsNoDrive)
{
    SimConnection c(Link::Tcp, {1, 2, 3});
    ASSERT_GE(c.handle, 0);
    ASSERT_EQ(c.drives, 3);
    auto sample = [&](uint8_t node, uint8_t sub, uint32_t value) {
        c.sim.withNode(node, [&](drivesim::Node& n) {
            ASSERT_TRUE(n.objects().setValue(scope::kObjFirstBuffer, sub, value));
        });
    };
    sample(3, 1, 7);  // drive 2 differs at a compared sample
    sample(2, 2, 42); // drive 1 differs from drive 0 only where the check does not look
    ASSERT_TRUE(c.sim.injectFault(1, scope::kObjFirstBuffer, 1,
                                  drivesim::Fault::abortReads(0x06010000).limit(1)));
    int fetches = 0;
    auto refused = uploadAsItStands(c.handle, 1, 3, fetches);
    ASSERT_TRUE(refused && !refused->failed);
    EXPECT_EQ(refused->answeringDrive, -1);
    EXPECT_EQ(refused->records[1].values[0], 42.0); // drive 1's own sample, not drive 0's block

    // The next capture checks again: drive 0 now differs from drive 1 and is found.
    sample(1, 1, 5);
    auto again = uploadAsItStands(c.handle, 0, 3, fetches);
    ASSERT_TRUE(again && !again->failed);
    EXPECT_EQ(again->answeringDrive, 0);
    EXPECT_EQ(again->records[0].values[0], 5.0);
}

// The link drops halfway through an upload: the node goes silent, or the simulator stops. The
// upload ends as failed soon after, with about half of its records read and none of them shown.
TEST_P(ScopeE2e, AnUploadWhoseLinkDropsHalfwayEndsAsFailed)
{
    for (bool silence : {true, false}) {
        SCOPED_TRACE(silence ? "node silenced" : "simulator stopped");
        SimConnection c(GetParam(), {1});
        ASSERT_GE(c.handle, 0);
        ASSERT_EQ(c.drives, 1);
        auto drop = [&] {
            if (silence)
                c.sim.withNode(1, [](drivesim::Node& n) { n.setSilent(true); });
            else
                c.sim.stop();
        };
        // A TCP gateway still hands out the buffers of a silent node; its samples are read by
        // SDO as with more than one drive.
        const auto start = std::chrono::steady_clock::now();
        auto r = captureMove(c, 3, drop, !silence);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->failed);
        EXPECT_TRUE(r->records.empty());
        EXPECT_EQ(r->recordsWanted, 1000);
        EXPECT_GE(r->recordsRead, 250);
        EXPECT_LE(r->recordsRead, 500);
        EXPECT_LT(took, 20s);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ScopeE2e, testing::Values(Link::Vcan, Link::Tcp, Link::Pty),
                         [](const auto& info) { return linkName(info.param); });

} // namespace
