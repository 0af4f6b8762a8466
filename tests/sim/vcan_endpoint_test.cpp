// The simulator in process, reached through its virtual CAN channel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/simulator.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {
using namespace std::chrono_literals;
using test::RawVcanClient;

// Runs a simulator with nodes 3 and 7 behind a socket file in a temporary directory and talks to
// it as raw clients do. Requests go to 0x600 plus the node id, replies come from 0x580 plus the
// id, and heartbeats and state replies from 0x700 plus the id. Nodes are added and the channel is
// served before the simulator starts. Node 7 beats from the start, so tests pick frames by id and
// not by position. Later tests build their own simulator to check socket paths and the journal.
class SimVcanBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        NodeConfig a;
        a.id = 3;
        sim.addNode(a);
        NodeConfig b;
        b.id = 7;
        // Gives the bus steady 0x707 traffic every 40 ms. The silent periods tested below are
        // chosen to be longer than this.
        b.heartbeatMs = 40;
        sim.addNode(b);
        EXPECT_EQ(sim.serveVcan("bus", dir.path()), "vcan bus");
        sim.start();
        path = dir.path() + "/bus";
    }
    // Declared before the simulator and so destroyed after it: the directory still exists while
    // the simulator shuts down.
    test::TempDir dir;
    Simulator sim;
    std::string path;
};

TEST_F(SimVcanBus, AnswersAnUploadAndJournalsBothFrames)
{
    RawVcanClient client(path);
    ASSERT_TRUE(client.connected());
    client.send(test::upload(3, 0x1018, 2));
    auto reply = client.receiveId(0x583);
    ASSERT_TRUE(reply);
    // 43 marks an expedited reply with four data bytes, then come index 0x1018 and subindex 2, low
    // byte first. The value 01 00 00 10 is therefore 0x10000001.
    EXPECT_EQ(test::bytesOf(*reply), "43 18 10 02 01 00 00 10");

    // The client having the reply is not taken as proof that the journal has it too, so the test
    // waits up to a second for the entry.
    ASSERT_TRUE(sim.waitForJournal(
        [](const JournalEntry& e) { return e.direction == Direction::Sent && e.frame.id == 0x583; },
        1s));
    // A local copy, so both iterators below belong to one container that stays unchanged while
    // heartbeats keep arriving.
    auto journal = sim.journal();
    auto request =
        std::find_if(journal.begin(), journal.end(), [](auto& e) { return e.frame.id == 0x603; });
    auto answer =
        std::find_if(journal.begin(), journal.end(), [](auto& e) { return e.frame.id == 0x583; });
    ASSERT_NE(request, journal.end());
    ASSERT_NE(answer, journal.end());
    EXPECT_EQ(request->direction, Direction::Received);
    EXPECT_EQ(request->port, "vcan bus");
    EXPECT_LE(request->timeUs, answer->timeUs);
    sim.clearJournal();
    EXPECT_TRUE(sim.journal().empty()
                || sim.journal().front().frame.id == 0x707); // heartbeats go on
}

TEST_F(SimVcanBus, BusHandsFramesToTheOtherClientsOnly)
{
    RawVcanClient a(path), b(path);
    ASSERT_TRUE(a.connected() && b.connected());
    // Node 7 is silenced directly in its dictionary, and the pause outlasts one 40 ms period so
    // that a beat already due is over before the frames are compared.
    sim.withNode(7, [](Node& n) { n.objects().setValue(0x1017, 0, 0); });
    std::this_thread::sleep_for(50ms);
    a.send(SimFrame::make(0x123, {1, 2, 3}));
    auto seen = b.receiveId(0x123);
    ASSERT_TRUE(seen);
    EXPECT_EQ(test::bytesOf(*seen), "01 02 03");
    EXPECT_FALSE(a.receiveId(0x123, 100));
    // The simulator's own frames reach every client.
    a.send(test::upload(3, 0x1000, 0));
    EXPECT_TRUE(a.receiveId(0x583));
    EXPECT_TRUE(b.receiveId(0x583));
}

TEST_F(SimVcanBus, RemoteFrameProbesTheNode)
{
    RawVcanClient client(path);
    SimFrame probe = SimFrame::make(0x703, {});
    probe.remote = true;
    client.send(probe);
    auto reply = client.receive();
    // The reply carries the same id as the probe, so only the remote flag tells them apart.
    // Heartbeats of node 7 are skipped too, and a receive that yields nothing ends the loop.
    while (reply && (reply->id != 0x703 || reply->remote))
        reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dlc, 1);
    EXPECT_EQ(reply->data[0], nmt_state::PreOperational);
}

TEST_F(SimVcanBus, HeartbeatRunsWhile1017IsNotZero)
{
    RawVcanClient client(path);
    // Two beats are needed to show that the heartbeat repeats.
    ASSERT_TRUE(client.receiveId(0x707));
    ASSERT_TRUE(client.receiveId(0x707));
    client.send(test::download(7, 0x1017, 0, 0));
    // The confirmation shows that the write has taken effect. The 200 ms of silence then required
    // would have held about five beats.
    ASSERT_TRUE(client.receiveId(0x587));
    EXPECT_FALSE(client.receiveId(0x707, 200));
    client.send(test::download(3, 0x1017, 0, 30));
    auto beat = client.receiveId(0x703);
    ASSERT_TRUE(beat);
    // 7F is the CANopen code for pre-operational, the state the node is in without any start
    // command.
    EXPECT_EQ(test::bytesOf(*beat), "7F");
}

TEST_F(SimVcanBus, DelayedReplyComesLaterAndOthersAreNotHeldUp)
{
    RawVcanClient client(path);
    sim.injectFault(3, Fault::delay(150));
    // Read before sending, so the time measured for node 3 cannot come out shorter than its delay.
    // Node 7's answer has to arrive within those 150 ms, although it was asked second.
    const auto start = Clock::now();
    client.send(test::upload(3, 0x1000, 0));
    client.send(test::upload(7, 0x1000, 0));
    ASSERT_TRUE(client.receiveId(0x587));
    EXPECT_LT(Clock::now() - start, 150ms);
    ASSERT_TRUE(client.receiveId(0x583, 2000));
    EXPECT_GE(Clock::now() - start, 150ms);
}

// A node answers in order: a reply that waits behind a delayed one goes out after it.
TEST_F(SimVcanBus, ADelayedReplyHoldsTheNodesLaterRepliesBehindIt)
{
    RawVcanClient client(path);
    // The fault covers one object and fires once, so the second request is not delayed itself. It
    // can be late only by waiting its turn.
    sim.injectFault(3, 0x1000, 0, Fault::delay(150).limit(1));
    const auto start = Clock::now();
    client.send(test::upload(3, 0x1000, 0));
    client.send(test::upload(3, 0x1018, 2));
    auto first = client.receiveId(0x583, 2000);
    auto second = client.receiveId(0x583, 2000);
    ASSERT_TRUE(first && second);
    EXPECT_GE(Clock::now() - start, 150ms);
    // Each byte prints as two digits and a blank, so five characters from offset 3 are bytes 1 and
    // 2, the index with its low byte first: "00 10" is 0x1000.
    EXPECT_EQ(test::bytesOf(*first).substr(3, 5), "00 10");
    EXPECT_EQ(test::bytesOf(*second).substr(3, 5), "18 10");
}

// Paused, the simulator answers nothing; resumed, it serves what came meanwhile in order.
TEST_F(SimVcanBus, APausedSimulatorServesWhatCameInOrderOnceResumed)
{
    RawVcanClient client(path);
    sim.pause();
    client.send(test::upload(3, 0x1000, 0));
    client.send(test::upload(3, 0x1018, 2));
    EXPECT_FALSE(client.receiveId(0x583, 300));
    // 100 ms would hold at least two beats of node 7, so silence here means that its timer is held
    // as well.
    EXPECT_FALSE(client.receiveId(0x707, 100)) << "heartbeats went on while paused";
    sim.resume();
    auto first = client.receiveId(0x583);
    auto second = client.receiveId(0x583);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(test::bytesOf(*first).substr(3, 5), "00 10");
    EXPECT_EQ(test::bytesOf(*second).substr(3, 5), "18 10");
}

TEST_F(SimVcanBus, StandardDlcSwitchAndInjectedFrames)
{
    RawVcanClient client(path);
    client.send(test::upload(3, 0x1000, 0)); // once answered, the client is surely on the bus
    ASSERT_TRUE(client.receiveId(0x583));
    sim.setStandardDlc(true);
    sim.inject(test::upload(3, 0x1001, 0));
    // An injected request is also shown to the clients, as if another participant had sent it.
    auto request = client.receiveId(0x603);
    ASSERT_TRUE(request);
    auto reply = client.receiveId(0x583);
    ASSERT_TRUE(reply);
    // 4F announces a single data byte, so the answer needs five bytes: four of header and one of
    // value. The three zeros after them are the padding to eight.
    EXPECT_EQ(test::bytesOf(*reply), "4F 01 10 00 00 00 00 00");
}

TEST_F(SimVcanBus, ClientThatLeavesDoesNotDisturbTheOthers)
{
    RawVcanClient stays(path);
    {
        RawVcanClient leaves(path);
    }
    // The other client is already destroyed here, so this reply is sent to the remaining clients
    // just after one has gone.
    stays.send(test::upload(3, 0x1000, 0));
    EXPECT_TRUE(stays.receiveId(0x583));
}

TEST_F(SimVcanBus, StopRemovesTheSocketFile)
{
    EXPECT_TRUE(std::filesystem::exists(path));
    sim.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(RawVcanClient(path).connected());
}

TEST_F(SimVcanBus, ServedChannelIsNotTakenOver)
{
    Simulator other;
    EXPECT_THROW(other.serveVcan("bus", dir.path()), std::runtime_error);
    // The failed attempt must leave the first simulator's socket in place, which a new connection
    // and an answered request prove.
    RawVcanClient client(path);
    client.send(test::upload(3, 0x1000, 0));
    EXPECT_TRUE(client.receiveId(0x583));
}

TEST(SimVcanEndpoint, DirectoryIsCreated)
{
    test::TempDir dir;
    // Two levels are missing below the temporary directory, so creating only the last one would
    // not be enough.
    const std::string sub = dir.path() + "/a/b";
    Simulator sim;
    sim.addNode(test::nodeConfig(1));
    sim.serveVcan("ch", sub);
    sim.start();
    RawVcanClient client(sub + "/ch");
    client.send(test::upload(1, 0x1000, 0));
    EXPECT_TRUE(client.receiveId(0x581));
}

TEST(SimVcanEndpoint, StaleSocketLeftByAKilledPeerIsReplaced)
{
    test::TempDir dir;
    const std::string path = dir.path() + "/ch";
    // A bound socket whose owner is gone: connecting is refused.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the field holds keeps the last byte of the zeroed address as the
    // terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    Simulator sim;
    EXPECT_EQ(sim.serveVcan("ch", dir.path()), "vcan ch");
    EXPECT_EQ(sim.vcanPath(), path);
}

TEST(SimVcanEndpoint, RefusesBadNamesAndNonSockets)
{
    test::TempDir dir;
    Simulator sim;
    EXPECT_THROW(sim.serveVcan("", dir.path()), std::runtime_error);
    EXPECT_THROW(sim.serveVcan("a/b", dir.path()), std::runtime_error);
    {
        std::ofstream(dir.path() + "/file") << "x";
    }
    EXPECT_THROW(sim.serveVcan("file", dir.path()), std::runtime_error);
    // A regular file under the channel's name is refused but kept. Only a stale socket may be
    // replaced.
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/file"));
}

TEST(SimVcanEndpoint, DirectoryComesFromTheEnvironment)
{
    test::TempDir dir;
    ::setenv("TRELM_VCAN_DIR", dir.path().c_str(), 1);
    Simulator sim;
    // No directory is passed, so the variable has to be set before this call. It belongs to the
    // whole process and is cleared at the end so that later tests do not inherit it.
    sim.serveVcan("envch");
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/envch"));
    ::unsetenv("TRELM_VCAN_DIR");
}

} // namespace
} // namespace drivesim

namespace drivesim {
namespace {

TEST(SimJournal, KeepsTheNewestEntriesAtCapacity)
{
    Journal journal(3);
    // Entries are numbered from 0 as they are added and keep their number when older ones drop
    // out. After five adds with room for three, 0 and 1 are gone: the first number is 2 and the
    // end number, one past the last, is 5.
    for (uint32_t i = 0; i < 5; ++i) {
        JournalEntry e;
        e.frame.id = i;
        journal.add(e);
    }
    EXPECT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal.firstNumber(), 2u);
    EXPECT_EQ(journal.endNumber(), 5u);
    EXPECT_EQ(journal.byNumber(4).frame.id, 4u);
    EXPECT_EQ(journal.entries().front().frame.id, 2u);
}

TEST(SimJournal, WaitIsBoundedAndSeesLaterEntries)
{
    Simulator sim;
    sim.addNode(test::nodeConfig(1));
    sim.start();
    // Nothing has been asked of the node yet, so this wait must run out and return false instead
    // of blocking.
    EXPECT_FALSE(
        sim.waitForJournal([](const JournalEntry& e) { return e.frame.id == 0x581; }, 50ms));
    // The request comes from another thread after 20 ms, so the wait below has to notice an entry
    // that was not there when it began.
    std::thread later([&] {
        std::this_thread::sleep_for(20ms);
        sim.inject(test::upload(1, 0x1000, 0));
    });
    EXPECT_TRUE(sim.waitForJournal(
        [](const JournalEntry& e) { return e.frame.id == 0x581 && e.direction == Direction::Sent; },
        2000ms));
    // The thread uses the simulator by reference and has to end before it is destroyed. Destroying
    // a thread that was not joined would also terminate the program.
    later.join();
}

} // namespace
} // namespace drivesim
