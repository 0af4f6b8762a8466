// The C API over the tunnel (TCP and a pseudo-terminal) to a simulated drive that stops answering
// for a while (paused and resumed, as a stopped process is) or answers late (the delayed-reply
// fault): calls fail while the drive is away, and no call ever returns as its own a reply sent for
// an earlier request. TRELM_LINK_FAULT_RUNS (default 1) repeats each loop, for longer runs by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drivelink/include/NvkMotionSdk.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Tunnel { Tcp, Pty };

std::ostream& operator<<(std::ostream& out, Tunnel tunnel)
{
    return out << (tunnel == Tunnel::Tcp ? "Tcp" : "Pty");
}

constexpr uint16_t kObject = 0x6081; // profile velocity: any value of 32 bits is kept
constexpr int kBuffers = 12;

int runs()
{
    const char* text = std::getenv("TRELM_LINK_FAULT_RUNS");
    const int n = text ? std::atoi(text) : 1;
    return n > 0 ? n : 1;
}

// A long run by hand reports each loop's figures.
void report(const std::string& what, int calls, int failed, int wrong, Clock::duration slowest = {})
{
    if (!std::getenv("TRELM_LINK_FAULT_RUNS"))
        return;
    std::cout << "[ figures  ] " << what << ": " << calls << " calls, " << failed << " failed, "
              << wrong << " wrong";
    if (slowest > Clock::duration{})
        std::cout << ", slowest "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
                  << " ms";
    std::cout << "\n";
}

// The value a buffer's slot holds in these tests: each buffer and slot its own.
uint32_t slotValue(int buffer, int slot)
{
    return 0xB0000000u | static_cast<uint32_t>(buffer) << 16 | static_cast<uint32_t>(slot);
}

// What a write/read-back loop saw: a read-back is right when it lies between the last write the
// drive confirmed and the last one sent (a write whose answer was lost may still have been done).
struct Tally {
    int reads = 0;
    int failures = 0; // of reads
    int failedWrites = 0;
    int wrong = 0;
    std::string firstWrong;
    Clock::duration slowest{}; // of the loop's calls
};

// The reply time-out of both tunnels: the TCP open sets it, and the serial link's resync waits
// as long.
constexpr auto kTransfer = 1000ms;

class LinkFaultE2e : public ::testing::TestWithParam<Tunnel> {
protected:
    void SetUp() override
    {
        for (uint8_t id : {1, 2}) {
            drivesim::NodeConfig config;
            config.id = id;
            config.productCode = 0x20000000u + id;
            sim.addNode(config);
        }
        // The drive model stands still: nothing but the test changes the buffers.
        sim.setManualClock(true);
        if (GetParam() == Tunnel::Tcp)
            sim.serveTcp("127.0.0.1", 0);
        else
            sim.servePty();
        sim.start();
        open();
        ASSERT_GE(h, 0) << "the simulator's tunnel did not open";
        int axes = 0;
        ASSERT_EQ(nvkc_GetNumberOfAxes(h, &axes), NVK_OK);
        ASSERT_EQ(axes, 2) << "the two drives were not found";
    }
    void TearDown() override
    {
        sim.resume();
        if (h >= 0)
            nvkc_CloseComm(h);
        sim.stop();
    }
    void open()
    {
        if (GetParam() == Tunnel::Tcp) {
            h = nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), 1, 2);
        } else {
            const std::string port = "\\\\.\\" + sim.ptyPath();
            h = nvkc_OpenCommSerial(port.c_str(), 115200, 8, 0, 0, 0, 1, 2);
        }
    }
    void fillBuffers()
    {
        ASSERT_TRUE(sim.withNode(1, [](drivesim::Node& node) {
            for (int b = 0; b < kBuffers; ++b)
                for (int s = 1; s <= 250; ++s)
                    node.objects().setValue(static_cast<uint16_t>(0x5200 + b),
                                            static_cast<uint8_t>(s), slotValue(b, s));
        }));
    }
    // Fetches buffer b; 1 when its own data came, 0 when the call failed, -1 for another's data.
    int fetch(int b)
    {
        std::vector<uint32_t> values(250, 0);
        uint32_t abort = 0;
        if (nvks_GetBufData(h, 0, static_cast<uint32_t>(b), values.data(), &abort) != NVK_OK)
            return 0;
        for (int s = 1; s <= 250; ++s)
            if (values[static_cast<size_t>(s - 1)] != slotValue(b, s))
                return -1;
        return 1;
    }
    // Sends motion data marked k and reads it back; 1, 0 or -1 as fetch does.
    int motionRoundTrip(uint16_t k)
    {
        const uint16_t first16[2] = {k, static_cast<uint16_t>(k + 1)};
        const uint8_t values8[2] = {static_cast<uint8_t>(k), 7};
        const uint16_t second16[2] = {static_cast<uint16_t>(~k), 9};
        const uint32_t first32[2] = {k * 3u, k * 5u};
        const uint32_t second32[2] = {k * 7u, k * 11u};
        const uint32_t third32[2] = {k * 13u, k * 17u};
        if (nvkm_SendMotionData(h, 0, 1, first16, values8, second16, first32, second32, third32, 0)
            != NVK_OK)
            return 0;
        uint16_t a[2] = {}, c[2] = {};
        uint8_t b[2] = {};
        uint32_t d[2] = {}, e[2] = {}, f[2] = {};
        if (nvkm_RecvMotionData(h, 0, 1, a, b, c, d, e, f, 2) != NVK_OK)
            return 0;
        const bool own = a[0] == k && a[1] == k + 1 && b[0] == static_cast<uint8_t>(k)
                         && c[0] == static_cast<uint16_t>(~k) && d[1] == k * 5u && e[0] == k * 7u
                         && f[1] == k * 17u;
        return own ? 1 : -1;
    }
    // Writes and reads back the object of drive `drive` until `until` has passed, and as many
    // rounds more as `settle` gives once the faults are over; each round's value is new. The
    // write of next - 1 is confirmed before the loop starts.
    Tally writeReadLoop(Clock::time_point until, int settle, uint32_t& next, uint32_t drive = 0)
    {
        Tally t;
        uint32_t abort = 0;
        uint32_t confirmed = next - 1;
        uint32_t sent = confirmed;
        const auto timed = [&](auto call) {
            const auto start = Clock::now();
            const int result = call();
            t.slowest = std::max(t.slowest, Clock::now() - start);
            return result;
        };
        for (int left = settle; Clock::now() < until || left-- > 0;) {
            const uint32_t value = next++;
            sent = value;
            if (timed(
                    [&] { return nvks_WriteUint32Object(h, drive, kObject, 0, value, &abort, 0); })
                == NVK_OK)
                confirmed = value;
            else
                ++t.failedWrites;
            uint32_t got = 0;
            ++t.reads;
            if (timed([&] { return nvks_ReadUint32Object(h, drive, kObject, 0, &got, &abort, 0); })
                != NVK_OK) {
                ++t.failures;
                continue;
            }
            if (got < confirmed || got > sent) {
                if (t.wrong++ == 0) {
                    std::ostringstream s;
                    s << "read back " << got << ", last confirmed write " << confirmed
                      << ", last sent " << sent;
                    t.firstWrong = s.str();
                }
            }
        }
        // In step at the end: the last round reads back its own write.
        uint32_t got = 0;
        EXPECT_EQ(nvks_ReadUint32Object(h, drive, kObject, 0, &got, &abort, 0), NVK_OK);
        EXPECT_EQ(got, sent);
        return t;
    }
    // Runs loop() on this thread while a second thread reads node 1 over and over; returns how
    // many calls that thread made.
    template <typename Loop> int besideNode1(Loop loop)
    {
        std::atomic<bool> done{false};
        std::atomic<int> calls{0};
        std::thread other([&] {
            uint32_t value = 0, abort = 0;
            while (!done) {
                nvks_ReadUint32Object(h, 0, 0x1018, 2, &value, &abort, 0);
                ++calls;
            }
        });
        loop();
        done = true;
        other.join();
        return calls;
    }

    drivesim::Simulator sim;
    int h = -1;
};

// The drive stops while a fetch waits for its block; the next fetch is made while it is still
// away and it comes back during that call, answering both. Every fetch after it gets its own block.
TEST_P(LinkFaultE2e, BufferFetchesAfterAStallGetTheirOwnBlocks)
{
    if (GetParam() != Tunnel::Tcp)
        GTEST_SKIP() << "the buffer command is the TCP tunnel's";
    fillBuffers();
    for (int run = 0; run < runs(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(fetch(0), 1) << "the link was not in step to begin with";
        sim.pause();
        EXPECT_EQ(fetch(1), 0) << "a fetch came back while the drive was stopped";
        std::thread back([&] {
            std::this_thread::sleep_for(200ms);
            sim.resume();
        });
        const int during = fetch(2);
        back.join();
        EXPECT_NE(during, -1) << "the fetch made while stopped took another block";
        int wrong = 0, failed = 0;
        for (int k = 0; k < 100; ++k) {
            const int r = fetch((k + 3) % kBuffers);
            wrong += r < 0;
            failed += r == 0;
        }
        report("fetches after a stall", 100, failed, wrong);
        EXPECT_EQ(wrong, 0) << "fetches that returned another block";
        EXPECT_EQ(failed, 0);
    }
}

TEST_P(LinkFaultE2e, MotionDataAfterAStallIsItsRequestsOwn)
{
    if (GetParam() != Tunnel::Tcp)
        GTEST_SKIP() << "the motion-data commands are the TCP tunnel's";
    uint16_t k = 100;
    for (int run = 0; run < runs(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(motionRoundTrip(k++), 1) << "the link was not in step to begin with";
        sim.pause();
        EXPECT_EQ(motionRoundTrip(k++), 0) << "motion data came back while the drive was stopped";
        std::thread back([&] {
            std::this_thread::sleep_for(200ms);
            sim.resume();
        });
        const int during = motionRoundTrip(k++);
        back.join();
        EXPECT_NE(during, -1) << "the round trip made while stopped took another's data";
        int wrong = 0, failed = 0;
        for (int i = 0; i < 100; ++i) {
            const int r = motionRoundTrip(k++);
            wrong += r < 0;
            failed += r == 0;
        }
        report("motion round trips after a stall", 100, failed, wrong);
        EXPECT_EQ(wrong, 0) << "round trips that returned earlier data";
        EXPECT_EQ(failed, 0);
    }
}

// The drive stops for a while in the middle of a write/read-back loop: shorter than a time-out,
// about one, and past two (the resync itself goes unanswered).
TEST_P(LinkFaultE2e, WriteReadBackAcrossAPauseNeverReturnsAStaleValue)
{
    const std::chrono::milliseconds pauses[] = {600ms, 1400ms, 2600ms};
    uint32_t next = 1000;
    for (int round = 0; round < runs() * static_cast<int>(std::size(pauses)); ++round) {
        const auto pause = pauses[static_cast<size_t>(round) % std::size(pauses)];
        SCOPED_TRACE("run " + std::to_string(round / std::size(pauses)) + ", paused "
                     + std::to_string(pause.count()) + " ms");
        uint32_t abort = 0;
        ASSERT_EQ(nvks_WriteUint32Object(h, 0, kObject, 0, next - 1, &abort, 0), NVK_OK);
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            sim.pause();
            std::this_thread::sleep_for(pause);
            sim.resume();
        });
        const Tally t = writeReadLoop(Clock::now() + 300ms + pause + 1500ms, 20, next);
        stopper.join();
        report("read-backs across a pause of " + std::to_string(pause.count()) + " ms", t.reads,
               t.failures, t.wrong);
        EXPECT_EQ(t.wrong, 0) << t.firstWrong;
        EXPECT_GT(t.reads - t.failures, 20);
        if (pause > 1000ms) {
            EXPECT_GT(t.failures + t.failedWrites, 0)
                << "no call failed while the drive was stopped";
        }
    }
}

// Six replies about the object come 1.5 s late, each after its transfer gave up.
TEST_P(LinkFaultE2e, WriteReadBackUnderDelayedRepliesNeverReturnsAStaleValue)
{
    uint32_t next = 5000;
    for (int run = 0; run < runs(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The loop's first write is confirmed before the fault starts.
        uint32_t abort = 0;
        ASSERT_EQ(nvks_WriteUint32Object(h, 0, kObject, 0, next - 1, &abort, 0), NVK_OK);
        ASSERT_TRUE(
            sim.injectFault(1, kObject, std::nullopt, drivesim::Fault::delay(1500).limit(6)));
        // Each delayed reply costs about one time-out; the loop goes on a while after the last.
        const Tally t = writeReadLoop(Clock::now() + 12s, 50, next);
        sim.clearFaults();
        report("read-backs under delayed replies", t.reads, t.failures, t.wrong);
        EXPECT_EQ(t.wrong, 0) << t.firstWrong;
        EXPECT_GT(t.failures + t.failedWrites, 0) << "the delayed replies were not late";
        // Let the last late reply come before the next run.
        std::this_thread::sleep_for(600ms);
    }
}

// While node 1 is unanswered, transfers to node 2 on the same link go on, also while another
// thread keeps asking node 1: each of node 2's calls waits at most for one transfer of that thread.
TEST_P(LinkFaultE2e, AnotherNodeOnTheLinkGoesOnWhileOneIsSilent)
{
    uint32_t abort = 0;
    ASSERT_TRUE(sim.injectFault(1, drivesim::Fault::noReply()));
    uint32_t value = 0;
    EXPECT_EQ(nvks_ReadUint32Object(h, 0, 0x1018, 2, &value, &abort, 0), NVK_ERR_TRANSFER);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(nvks_ReadUint32Object(h, 1, 0x1018, 2, &value, &abort, 0), NVK_OK);
        EXPECT_EQ(value, 0x20000002u);
    }

    uint32_t next = 7000;
    ASSERT_EQ(nvks_WriteUint32Object(h, 1, kObject, 0, next - 1, &abort, 0), NVK_OK);
    Tally t;
    const int silentCalls =
        besideNode1([&] { t = writeReadLoop(Clock::now() + 4 * kTransfer, 0, next, 1); });
    report("node 2 beside a thread on silent node 1 (" + std::to_string(silentCalls) + " calls)",
           2 * t.reads, t.failures + t.failedWrites, t.wrong, t.slowest);
    EXPECT_GT(silentCalls, 1);
    EXPECT_EQ(t.wrong, 0) << t.firstWrong;
    EXPECT_EQ(t.failures + t.failedWrites, 0);
    // One transfer of node 1 and its own, with room to spare: never a second one of node 1's.
    EXPECT_LT(t.slowest, 3 * kTransfer / 2) << "a call to node 2 waited out several of node 1's";

    sim.clearFaults();
    ASSERT_EQ(nvks_ReadUint32Object(h, 0, 0x1018, 2, &value, &abort, 0), NVK_OK);
    EXPECT_EQ(value, 0x20000001u);
}

// Node 1 is silent and a second thread keeps asking it, while this thread writes and reads back
// node 2 across a pause of the drive and under replies that come late: node 2 never gets a stale
// value, and a call of it waits for at most one of the other thread's transfers beside its own.
TEST_P(LinkFaultE2e, TwoThreadsAcrossPausesAndDelayedRepliesNeverGetAStaleValue)
{
    ASSERT_TRUE(sim.injectFault(1, drivesim::Fault::noReply()));
    uint32_t next = 20000, abort = 0;
    ASSERT_EQ(nvks_WriteUint32Object(h, 1, kObject, 0, next - 1, &abort, 0), NVK_OK);
    Tally all;
    const auto add = [&](const Tally& t) {
        all.reads += t.reads;
        all.failures += t.failures;
        all.failedWrites += t.failedWrites;
        all.wrong += t.wrong;
        if (all.firstWrong.empty())
            all.firstWrong = t.firstWrong;
        all.slowest = std::max(all.slowest, t.slowest);
    };
    const int silentCalls = besideNode1([&] {
        for (int run = 0; run < runs(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            // The drive stops for a little longer than a time-out; once it is back, the next
            // reply about node 2's object comes after its transfer gave up.
            std::thread faults([&] {
                std::this_thread::sleep_for(300ms);
                sim.pause();
                std::this_thread::sleep_for(1200ms);
                sim.resume();
                sim.injectFault(2, kObject, std::nullopt, drivesim::Fault::delay(1500).limit(1));
            });
            add(writeReadLoop(Clock::now() + 2s, 1, next, 1));
            faults.join();
            // The late reply comes before the next run.
            if (run + 1 < runs())
                std::this_thread::sleep_for(600ms);
        }
    });
    report("node 2 beside a thread on silent node 1 (" + std::to_string(silentCalls)
               + " calls), across pauses and late replies",
           2 * all.reads, all.failures + all.failedWrites, all.wrong, all.slowest);
    EXPECT_GT(silentCalls, 1);
    EXPECT_EQ(all.wrong, 0) << all.firstWrong;
    EXPECT_GT(all.failures + all.failedWrites, 0) << "the faults cost no call";
    // One transfer of the other thread, a resync and a time-out of its own.
    EXPECT_LT(all.slowest, 3 * kTransfer + 500ms);
}

// A second thread keeps reading an object that node 1, the first drive the scan found, never
// answers. The link's own commands carry no node: stream reads of node 2 and, over TCP, buffer
// fetches go on, each waiting for at most one of that thread's transfers.
TEST_P(LinkFaultE2e, TheLinksOwnCommandsGoOnWhileAnotherThreadWaitsOnTheFirstDrive)
{
    const bool tcp = GetParam() == Tunnel::Tcp;
    fillBuffers();
    uint16_t statusword = 0;
    ASSERT_TRUE(
        sim.withNode(2, [&](drivesim::Node& n) { statusword = uint16_t(n.peek(0x6041, 0)); }));
    ASSERT_TRUE(sim.injectFault(1, 0x2000, std::nullopt, drivesim::Fault::noReply()));
    uint32_t value = 0, abort = 0;
    ASSERT_EQ(nvks_ReadUint32Object(h, 0, 0x2000, 0, &value, &abort, 0), NVK_ERR_TRANSFER)
        << "the silent object answered";

    // Each round waits for one of the other thread's time-outs.
    const int rounds = (tcp ? 2 : 4) * runs();
    int calls = 0, failed = 0, wrong = 0;
    Clock::duration slowest{};
    const auto timed = [&](auto call) {
        const auto start = Clock::now();
        const int result = call();
        slowest = std::max(slowest, Clock::now() - start);
        ++calls;
        failed += result == 0;
        wrong += result < 0;
    };
    std::atomic<bool> done{false};
    std::atomic<int> silentCalls{0};
    const auto silentRequests = [&] {
        int n = 0;
        for (const auto& record : sim.journal())
            n += record.direction == drivesim::Direction::Received && record.frame.id == 0x601
                 && record.frame.data[1] == 0x00 && record.frame.data[2] == 0x20;
        return n;
    };
    const int before = silentRequests();
    std::thread other([&] {
        uint32_t got = 0, code = 0;
        while (!done) {
            nvks_ReadUint32Object(h, 0, 0x2000, 0, &got, &code, 0);
            ++silentCalls;
        }
    });
    // The other thread's request is out and waits for its time-out.
    const auto until = Clock::now() + 2 * kTransfer;
    while (silentRequests() == before && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    const bool overlapped = silentRequests() > before;
    for (int i = 0; overlapped && i < rounds; ++i) {
        timed([&] {
            uint16_t sw = 0;
            if (nvkm_GetStatusWord(h, 0, 2, &sw) != NVK_OK)
                return 0;
            return sw == statusword ? 1 : -1;
        });
        if (tcp)
            timed([&] { return fetch(i % kBuffers); });
    }
    done = true;
    other.join();
    ASSERT_TRUE(overlapped) << "the other thread sent nothing";
    report(std::string("own commands beside a thread on node 1's silent object (")
               + std::to_string(silentCalls) + " calls)",
           calls, failed, wrong, slowest);
    EXPECT_GT(silentCalls, 1);
    EXPECT_EQ(failed, 0) << "of " << calls;
    EXPECT_EQ(wrong, 0) << "of " << calls;
    // One transfer of the other thread and its own, with room to spare.
    EXPECT_LT(slowest, 3 * kTransfer / 2);
}

// A link opened on the node range 0 to 0 has no home node to get back in step through. A polling
// program asks every 100 ms while both drives send a heartbeat every 100 ms and every fifth reply
// comes late (the drive answers in order: nothing it answers later overtakes the late reply). The
// value changes before each call: no call returns the answer to an earlier one, and once the
// replies come in time again the link is in step by itself.
class LateRepliesWithoutAHomeNode : public ::testing::TestWithParam<Tunnel> {
protected:
    // What one call gave: its own value (1), a failure (0) or another request's value (-1).
    using Call = std::function<int(int)>;
    struct Polled {
        int calls = 0;
        int failed = 0;
        int wrong = 0;
    };

    void SetUp() override
    {
        for (uint8_t id : {1, 2}) {
            drivesim::NodeConfig config;
            config.id = id;
            config.productCode = 0x20000000u + id;
            config.heartbeatMs = 100;
            sim.addNode(config);
        }
        // The drive model stands still: only the test changes the values read.
        sim.setManualClock(true);
        if (GetParam() == Tunnel::Tcp) {
            sim.serveTcp("127.0.0.1", 0);
            sim.start();
            h = nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), 0, 0);
        } else {
            sim.servePty();
            sim.start();
            const std::string port = "\\\\.\\" + sim.ptyPath();
            h = nvkc_OpenCommSerial(port.c_str(), 115200, 8, 0, 0, 0, 0, 0);
        }
        ASSERT_GE(h, 0) << "the simulator's tunnel did not open";
        int axes = -1;
        ASSERT_EQ(nvkc_GetNumberOfAxes(h, &axes), NVK_OK);
        ASSERT_EQ(axes, 0) << "the scan found a drive: the link has a home node";
        ASSERT_EQ(sim.nodeIds(), (std::vector<uint8_t>{1, 2})) << "the drives are not on the bus";
    }
    void TearDown() override
    {
        if (h >= 0)
            nvkc_CloseComm(h);
        sim.stop();
    }

    // Polls `calls` times, 100 ms apart, the reply to every fifth call late by `late` (late(i)
    // injects the fault for call i); then, the faults over, the link must answer in step.
    Polled poll(int calls, const std::function<void(int)>& late, const Call& call)
    {
        Polled p;
        std::string firstWrong;
        for (int i = 0; i < calls; ++i) {
            if (i % 5 == 4)
                late(i);
            const int r = call(i);
            ++p.calls;
            p.failed += r == 0;
            p.wrong += r < 0;
            if (r < 0 && firstWrong.empty())
                firstWrong = "call " + std::to_string(i);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(p.wrong, 0) << "first at " << firstWrong;
        EXPECT_GT(p.failed, 0) << "no reply was late";
        return p;
    }
    // Once the last late reply has come, the link answers every call by itself.
    void inStepAfter(std::chrono::milliseconds late, const Call& call, int from)
    {
        sim.clearFaults();
        std::this_thread::sleep_for(late);
        // What the link still waited for is settled within a few reply windows at most.
        const auto until = Clock::now() + 6 * kTransfer;
        int i = from;
        while (call(i) != 1 && Clock::now() < until)
            ++i;
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(call(i + k), 1) << "the link is not back in step";
    }
    // Sets node's heartbeat period as a download on the bus would (0: none).
    void heartbeat(uint8_t node, uint16_t ms)
    {
        sim.inject(drivesim::SimFrame::make(0x600u + node,
                                            {0x2B, 0x17, 0x10, 0x00, static_cast<uint8_t>(ms),
                                             static_cast<uint8_t>(ms >> 8), 0x00, 0x00}));
    }
    int beats() const
    {
        int n = 0;
        for (const auto& record : sim.journal())
            n +=
                record.direction == drivesim::Direction::Sent && (record.frame.id & 0x780) == 0x700;
        return n;
    }
    // Reads node 2's statusword over the stream, after setting it to a value of call i's own.
    int statusword(int i)
    {
        const auto own = static_cast<uint16_t>(0x1000 + i);
        EXPECT_TRUE(
            sim.withNode(2, [&](drivesim::Node& n) { n.objects().setValue(0x6041, 0, own); }));
        uint16_t sw = 0;
        if (nvkm_GetStatusWord(h, 0, 2, &sw) != NVK_OK)
            return 0;
        return sw == own ? 1 : -1;
    }
    // Fetches buffer i % kBuffers, after filling it with values of call i's own.
    int buffer(int i)
    {
        const int b = i % kBuffers;
        const auto value = [&](int s) {
            return slotValue(b, s) | static_cast<uint32_t>(i & 0xFF) << 20;
        };
        EXPECT_TRUE(sim.withNode(1, [&](drivesim::Node& n) {
            for (int s = 1; s <= 250; ++s)
                n.objects().setValue(static_cast<uint16_t>(0x5200 + b), static_cast<uint8_t>(s),
                                     value(s));
        }));
        std::vector<uint32_t> values(250, 0);
        uint32_t abort = 0;
        if (nvks_GetBufData(h, 0, static_cast<uint32_t>(b), values.data(), &abort) != NVK_OK)
            return 0;
        for (int s = 1; s <= 250; ++s)
            if (values[static_cast<size_t>(s - 1)] != value(s))
                return -1;
        return 1;
    }

    drivesim::Simulator sim;
    int h = -1;
};

TEST_P(LateRepliesWithoutAHomeNode, StreamReadsNeverTakeAnEarlierReadsReply)
{
    const bool tcp = GetParam() == Tunnel::Tcp;
    // Later than a read waits: 1,000 ms on TCP, about 50 ms on the serial line.
    const std::vector<std::chrono::milliseconds> lates =
        tcp ? std::vector{1500ms, 2000ms, 5000ms} : std::vector{300ms, 500ms};
    const Call read = [&](int i) { return statusword(i); };
    int from = 0;
    for (const auto late : lates) {
        SCOPED_TRACE("replies " + std::to_string(late.count()) + " ms late");
        const int beatsBefore = beats();
        const Polled p = poll(
            tcp ? 25 : 40,
            [&](int) {
                sim.injectFault(
                    2, 0x6041, 0,
                    drivesim::Fault::lateStreamReply(static_cast<uint32_t>(late.count())).limit(1));
            },
            read);
        report(std::string(tcp ? "TCP" : "pty") + " statusword reads, every fifth "
                   + std::to_string(late.count()) + " ms late",
               p.calls, p.failed, p.wrong);
        EXPECT_GT(beats() - beatsBefore, 10) << "no heartbeat ran beside the reads";
        from += 1000;
        inStepAfter(late, read, from);
    }
}

TEST_P(LateRepliesWithoutAHomeNode, BufferFetchesNeverTakeAnEarlierFetchsBlock)
{
    if (GetParam() != Tunnel::Tcp)
        GTEST_SKIP() << "the buffer command is the TCP tunnel's";
    // A fetch passes over drive frames for as long as a byte comes within its read time-out
    // (1,000 ms): one heartbeat, every 1,200 ms, lets it give up before the reply comes.
    heartbeat(1, 0);
    heartbeat(2, 1200);
    constexpr auto late = 2500ms;
    const Call fetch = [&](int i) { return buffer(i); };
    const Polled p = poll(
        25,
        [&](int i) {
            sim.injectFault(
                1, static_cast<uint16_t>(0x5200 + i % kBuffers), std::nullopt,
                drivesim::Fault::lateStreamReply(static_cast<uint32_t>(late.count())).limit(1));
        },
        fetch);
    report("TCP buffer fetches, every fifth 2500 ms late", p.calls, p.failed, p.wrong);
    EXPECT_GT(beats(), 5) << "no heartbeat ran beside the fetches";
    inStepAfter(late, fetch, 100);
}

INSTANTIATE_TEST_SUITE_P(Tunnels, LateRepliesWithoutAHomeNode,
                         ::testing::Values(Tunnel::Tcp, Tunnel::Pty), [](const auto& info) {
                             return std::string(info.param == Tunnel::Tcp ? "Tcp" : "Pty");
                         });

INSTANTIATE_TEST_SUITE_P(Tunnels, LinkFaultE2e, ::testing::Values(Tunnel::Tcp, Tunnel::Pty),
                         [](const auto& info) {
                             return std::string(info.param == Tunnel::Tcp ? "Tcp" : "Pty");
                         });

} // namespace
