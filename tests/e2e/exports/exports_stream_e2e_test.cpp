// The multi-drive stream commands of the C API against the simulator, over TCP and over a
// pseudo-terminal: object reads, command lists, buffers, and a poll of SDO reads beside them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "tests/e2e/exports/sim_link.h"

using e2e::SimLink;

namespace {

enum class Link { Tcp, Pty };

// The simulator's TCP or pseudo-terminal endpoint, as the test's parameter says.
class StreamLinkTest : public SimLink, public ::testing::WithParamInterface<Link> {
protected:
    void serveStream()
    {
        if (GetParam() == Link::Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
    }
    // Opens the endpoint with a scan of first..last.
    int openStream(int first, int last)
    {
        return GetParam() == Link::Tcp
                   ? nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), first, last)
                   : nvkc_OpenCommSerial(sim.ptyPath().c_str(), 115200, 8, 0, 0, 0, first, last);
    }
};

class StreamOverSim : public StreamLinkTest {
protected:
    void serve() override { serveStream(); }
    bool listsChannels() const override { return false; }

    void SetUp() override
    {
        SimLink::SetUp();
        // The scan finds node 2 only; the stream commands address nodes 2, 5 and 9 by id.
        h = openStream(2, 2);
        ASSERT_EQ(h, 0);
    }

    uint16_t statusBySdo()
    {
        uint16_t sw = 0;
        EXPECT_EQ(nvks_GetStatusWord(h, 0, 0, &sw, &abortCode), 0);
        return sw;
    }

    int h = -1;
};

} // namespace

TEST_P(StreamOverSim, ObjectReads)
{
    uint16_t sw = 0;
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 2, &sw), 0);
    EXPECT_EQ(sw, statusBySdo());
    EXPECT_EQ(nvks_SetModesOfOperation(h, 0, 0, 3, &abortCode), 0);
    uint8_t mode = 0;
    EXPECT_EQ(nvkm_GetModesOfOperationDisplay(h, 0, 2, &mode), 0);
    EXPECT_EQ(mode, 3);
    uint32_t position = 1;
    EXPECT_EQ(nvkm_GetActualPosition(h, 0, 0x109, &position), -3) << "refused, not cut to node 9";
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(nvkm_GetActualPosition(h, 0, 9, &position), 0);
    EXPECT_EQ(position, 0u);
    uint16_t error = 1;
    EXPECT_EQ(nvkm_GetErrorCode(h, 0, 5, &error), 0);
    EXPECT_EQ(error, 0);
}

TEST_P(StreamOverSim, CommandLists)
{
    const int nodes[3] = {2, 5, 9};
    uint16_t status[3] = {};
    EXPECT_EQ(nvkm_EnableMotionMulti(h, nodes, status, 3), 0);
    for (uint16_t s : status)
        EXPECT_EQ(s & 0x6F, 0x27) << "operation enabled";
    EXPECT_EQ(statusBySdo() & 0x6F, 0x27);

    uint16_t one = 0;
    EXPECT_EQ(nvkm_HaltMotion(h, 0, 5, &one), 0);
    EXPECT_EQ(nvkm_QuickStopMotion(h, 0, 9, &one), 0);
    EXPECT_EQ(one & 0x20, 0) << "quick stop active";
    EXPECT_EQ(nvkm_DisableMotion(h, 0, 2, &one), 0);
    EXPECT_EQ(one & 0x6F, 0x23);

    bool haltSeen = false;
    for (const drivesim::ControlwordRecord& r : sim.controlwordJournal())
        haltSeen = haltSeen || (r.node == 5 && (r.value & 0x0100));
    EXPECT_TRUE(haltSeen);

    std::vector<int> many(256, 2);
    std::vector<uint16_t> statuses(256, 0xBEEF);
    EXPECT_EQ(nvkm_DisableMotionMulti(h, many.data(), statuses.data(), 256), -3)
        << "more than one message";
    EXPECT_EQ(statuses[0], 0xBEEF);
    EXPECT_EQ(statusBySdo() & 0x6F, 0x23) << "the link is still in step";
}

TEST_P(StreamOverSim, Buffers)
{
    std::vector<uint32_t> values(1000, 0xDEAD);
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 2, values.data(), 10), 0);
    EXPECT_EQ(values[9], 0u);
    EXPECT_EQ(values[10], 0xDEADu);
    EXPECT_EQ(nvkm_GetActualVelocityBuf(h, 0, 2, values.data(), 5000), 0) << "1000 values at most";
    EXPECT_EQ(statusBySdo() & 0x4F, 0x40) << "the link is still in step";
}

TEST_P(StreamOverSim, StreamCommandsBesideAPoll)
{
    std::atomic<int> failures{0};
    std::thread poll([&] {
        for (int i = 0; i < 60; ++i) {
            uint16_t sw = 0;
            uint32_t ac = 0;
            if (nvks_GetStatusWord(h, 0, 0, &sw, &ac) != 0)
                ++failures;
        }
    });
    std::thread streams([&] {
        for (int i = 0; i < 60; ++i) {
            uint16_t sw = 0;
            if (nvkm_GetStatusWord(h, 0, 2, &sw) != 0)
                ++failures;
        }
    });
    poll.join();
    streams.join();
    EXPECT_EQ(failures, 0);
}

// Heartbeats every 100 ms share the link with the stream commands: every read returns its own
// node's value, never a byte of a heartbeat or of an earlier reply.
TEST_P(StreamOverSim, ReadsUnderAHeartbeatGetTheirOwnValues)
{
    for (uint8_t id : {2, 5, 9})
        sim.withNode(id,
                     [id](drivesim::Node& n) { n.objects().setValue(0x603F, 0, 0x2300u + id); });
    ASSERT_EQ(nvks_WriteUint16Object(h, 0, 0x1017, 0, 100, &abortCode, 0), 0);
    int wrong = 0;
    int failed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int calls = 0;
    for (; std::chrono::steady_clock::now() < end; ++calls) {
        const int node = (calls % 3 == 0) ? 2 : (calls % 3 == 1) ? 5 : 9;
        uint16_t error = 0;
        if (nvkm_GetErrorCode(h, 0, node, &error) != 0)
            ++failed;
        else if (error != 0x2300 + node)
            ++wrong;
    }
    EXPECT_GT(calls, 30);
    EXPECT_EQ(wrong, 0) << "of " << calls;
    EXPECT_EQ(failed, 0) << "of " << calls;
    int beats = 0;
    for (const auto& record : sim.journal())
        beats += record.direction == drivesim::Direction::Sent && record.frame.id == 0x702;
    EXPECT_GE(beats, 10) << "the heartbeat ran beside the reads";
    ASSERT_EQ(nvks_WriteUint16Object(h, 0, 0x1017, 0, 0, &abortCode, 0), 0);
}

// A stream command whose reply comes after it gave up: the next command's request is preceded
// by the resync, which passes over the whole late reply (up to a buffer of 1000 values), so the
// late reply is never taken for the answer to the next request, also when that request is the
// same and its reply would look alike.
TEST_P(StreamOverSim, ALateReplyIsNeverTheAnswerToTheNextRequest)
{
    using namespace std::chrono_literals;
    const auto statusword = [&] {
        uint16_t sw = 0;
        sim.withNode(2, [&](drivesim::Node& n) { sw = uint16_t(n.peek(0x6041, 0)); });
        return sw;
    };
    const bool tcp = GetParam() == Link::Tcp;
    const struct Case {
        const char* what;
        std::function<int()> command;
        // Later than the command waits: its reply's time on the link and the reply time-out
        // (1000 ms on TCP, 50 ms on the serial line).
        std::chrono::milliseconds late;
    } cases[] = {
        {"statusword read",
         [&] {
             uint16_t sw = 0;
             return nvkm_GetStatusWord(h, 0, 2, &sw);
         },
         tcp ? 1500ms : 600ms},
        {"buffer of 1000 values",
         [&] {
             std::vector<uint32_t> values(1000);
             return nvkm_GetActualPositionBuf(h, 0, 2, values.data(), 1000);
         },
         tcp ? 1500ms : 1250ms},
    };
    uint16_t controlword = 0x06;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim.injectFault(2, drivesim::Fault::lateStreamReply(c.late.count()).limit(1)));
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_NE(c.command(), 0) << "the reply was not late";
        // The statusword changes while the late reply, with the old one, is on its way.
        const uint16_t before = statusword();
        sim.withNode(2, [&](drivesim::Node& n) { n.axis(0)->command(controlword); });
        controlword = controlword == 0x06 ? 0x07 : 0x06;
        const uint16_t after = statusword();
        ASSERT_NE(after, before);
        // The next request goes out just before the late reply comes.
        std::this_thread::sleep_until(sent + c.late - 20ms);
        uint16_t sw = 0;
        EXPECT_EQ(nvkm_GetStatusWord(h, 0, 2, &sw), 0);
        EXPECT_EQ(sw, after) << "the late reply was taken for the answer";
        EXPECT_EQ(statusBySdo(), after) << "the link is in step";
    }
}

// A stream link whose scan range holds no drive, so the link has no node of its own to resync
// with, beside a connection on the virtual channel that changes what the stream reads.
class StreamWithoutADrive : public StreamLinkTest {
protected:
    void serve() override
    {
        SimLink::serve();
        serveStream();
    }

    void SetUp() override
    {
        SimLink::SetUp();
        stream = openStream(0, 0);
        ASSERT_GE(stream, 0);
        int axes = -1;
        ASSERT_EQ(nvkc_GetNumberOfAxes(stream, &axes), 0);
        ASSERT_EQ(axes, 0) << "the scan found a drive";
        can = openKvaser(2, 2);
        ASSERT_GE(can, 0);
        ASSERT_EQ(nvkc_GetNumberOfAxes(can, &axes), 0);
        ASSERT_EQ(axes, 1) << "node 2 was not found on the virtual channel";
    }

    int stream = -1;
    int can = -1;
};

// Each round writes node 2's mode over the virtual channel and reads it back over the stream
// while the replies about it come later than the stream waits: a read either fails or gives the
// mode just written, never the one a late reply still carries. Once the replies come in time
// again, the link is back in step by itself.
TEST_P(StreamWithoutADrive, ALateReplyIsNeverTheAnswerToALaterRead)
{
    const bool tcp = GetParam() == Link::Tcp;
    // Later than the stream waits: the reply time-out is 1000 ms on TCP, 50 ms on the serial line.
    const int lateMs = tcp ? 1100 : 90;
    // TRELM_LINK_FAULT_RUNS, for longer runs by hand, repeats the rounds and prints the figures.
    const char* runs = std::getenv("TRELM_LINK_FAULT_RUNS");
    const int rounds = (tcp ? 4 : 30) * std::max(runs ? std::atoi(runs) : 1, 1);
    ASSERT_TRUE(sim.injectFault(2, 0x6061, std::nullopt, drivesim::Fault::lateStreamReply(lateMs)));
    const auto round = [&](int i, int& failed, int& wrong) {
        const uint8_t mode = i % 2 ? 3 : 1;
        EXPECT_EQ(nvks_SetModesOfOperation(can, 0, 0, mode, &abortCode), 0);
        uint8_t shown = 0;
        if (nvkm_GetModesOfOperationDisplay(stream, 0, 2, &shown) != 0)
            ++failed;
        else if (shown != mode)
            ++wrong;
    };
    int failed = 0, wrong = 0;
    for (int i = 0; i < rounds; ++i)
        round(i, failed, wrong);
    if (runs)
        std::cout << "[ figures  ] reads under late replies: " << rounds << " calls, " << failed
                  << " failed, " << wrong << " wrong\n";
    EXPECT_EQ(wrong, 0) << "of " << rounds << " reads under late replies, " << failed << " failed";
    EXPECT_GT(failed, 0) << "the replies were not late";

    sim.clearFaults();
    int failedAfter = 0, wrongAfter = 0;
    for (int i = 0; i < 6; ++i)
        round(i, failedAfter, wrongAfter);
    EXPECT_EQ(failedAfter, 0) << "the link did not get back in step";
    EXPECT_EQ(wrongAfter, 0);
}

INSTANTIATE_TEST_SUITE_P(Links, StreamWithoutADrive, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return info.param == Link::Tcp ? "Tcp" : "Pty";
                         });

INSTANTIATE_TEST_SUITE_P(Links, StreamOverSim, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return info.param == Link::Tcp ? "Tcp" : "Pty";
                         });
