// Channel behaviour that every back end shares, run on the in-process bus and on a virtual
// channel served by a small bus peer.

#include "platform/can/can_channel.h"
#include "platform/can/inprocess_bus.h"
#include "platform/can/virtual_channel.h"
#include "platform/serial/serial_port.h"
#include "platform/sys/clock.h"
#include "tests/platform/can/can_test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace trelm::can {
namespace {

using testing::TempDir;
using testing::VirtualBusPeer;

// The copy has no bound of its own, so the list must not be longer than the frame's data array. An
// empty list gives a frame of length 0.
CanFrame frame(uint32_t id, std::initializer_list<uint8_t> bytes)
{
    CanFrame f;
    f.id = id;
    f.dlc = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.data);
    return f;
}

// Stores id and dlc unchecked, so a test can put flag bits or a length such as 15 on the wire. The
// eight data bytes are filled whatever dlc says: data[0] is 0xA0 and data[7] is 0xA7, which lets a
// reader of a capped frame check the last byte too.
can_frame rawFrame(canid_t id, uint8_t dlc)
{
    can_frame raw{};
    raw.can_id = id;
    raw.can_dlc = dlc;
    for (int i = 0; i < 8; ++i)
        raw.data[i] = static_cast<uint8_t>(0xA0 + i);
    return raw;
}

// One bus of the back end under test with channels attached to it.
class Bus {
public:
    virtual ~Bus() = default;
    // Hands out a new channel that is attached by name but not yet opened; openOnBus() does the
    // rest.
    virtual std::unique_ptr<CanChannel> channel() = 0;
    // Waits until the bus serves n clients (the virtual peer accepts asynchronously).
    virtual void settle(int /*clients*/) {}
};

class InProcessTestBus : public Bus {
public:
    std::unique_ptr<CanChannel> channel() override
    {
        return std::make_unique<InProcessCanChannel>(m_bus.name());
    }

private:
    // Channels find this bus by its name, and a second bus with the same name throws, so one
    // fixture's bus has to be gone before the next one is built.
    InProcessCanBus m_bus{"shared-test-bus"};
};

class VirtualTestBus : public Bus {
public:
    std::unique_ptr<CanChannel> channel() override
    {
        return std::make_unique<VirtualCanChannel>("sim0", m_dir.path());
    }
    // A connect succeeds as soon as the peer listens, before its thread has accepted. A frame sent
    // in that gap would miss the new client, so this polls the count for up to two seconds. It
    // reports nothing when the deadline passes; the test then goes on with too few clients.
    void settle(int clients) override
    {
        const sys::Deadline deadline(2000);
        while (m_peer.clientCount() < clients && !deadline.expired())
            sys::sleepMs(1);
    }
    VirtualBusPeer& peer() { return m_peer; }

private:
    // Declared before the peer, whose initialiser needs the path. Destruction runs the other way
    // round, so the peer stops before its directory is removed.
    TempDir m_dir;
    VirtualBusPeer m_peer{m_dir.path(), "sim0"};
};

enum class Backend { InProcess, Virtual };

class CanChannelTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::InProcess)
            bus = std::make_unique<InProcessTestBus>();
        else
            bus = std::make_unique<VirtualTestBus>();
        a = openOnBus();
        b = openOnBus();
        bus->settle(2);
    }

    // Leaves the channel on the bus at 500 kbit/s. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value. After opening a further channel a test has to call
    // settle() with the new total.
    std::unique_ptr<CanChannel> openOnBus()
    {
        auto ch = bus->channel();
        EXPECT_TRUE(ch->open()) << ch->statusText();
        EXPECT_TRUE(ch->setBitRate(500000)) << ch->statusText();
        EXPECT_TRUE(ch->busOn()) << ch->statusText();
        return ch;
    }

    // First of the three members, hence destroyed last: the channels detach while their bus still
    // exists.
    std::unique_ptr<Bus> bus;
    std::unique_ptr<CanChannel> a;
    std::unique_ptr<CanChannel> b;
};

TEST_P(CanChannelTest, FramesReachOtherChannelsButNeverTheirSender)
{
    auto c = openOnBus();
    bus->settle(3);
    ASSERT_EQ(a->write(frame(0x601, {0x40, 0x00, 0x10, 0x00}), 50), CanResult::Ok);

    // One write has to give each receiver its own copy; a read by b must not take the frame away
    // from c.
    for (CanChannel* receiver : {b.get(), c.get()}) {
        CanFrame got;
        ASSERT_EQ(receiver->read(got, 1000), CanResult::Ok);
        EXPECT_EQ(got.id, 0x601u);
        ASSERT_EQ(got.dlc, 4);
        EXPECT_EQ(got.data[0], 0x40);
        EXPECT_EQ(got.data[2], 0x10);
    }
    CanFrame own;
    // Both receivers have had the frame by now, so a short wait is enough to catch an echo to the
    // sender.
    EXPECT_EQ(a->read(own, 20), CanResult::Timeout);
}

TEST_P(CanChannelTest, EmptyReadTimesOutAfterItsTimeOut)
{
    CanFrame got;
    const uint64_t start = sys::tickMs();
    EXPECT_EQ(b->read(got, 60), CanResult::Timeout);
    // The bound is 5 ms below the 60 ms asked for, to allow for the grain of the clock. There is
    // no upper bound, so a busy machine does not fail the test.
    EXPECT_GE(sys::tickMs() - start, 55u);
    EXPECT_EQ(b->read(got, 0), CanResult::Timeout);
}

TEST_P(CanChannelTest, FrameWithoutDataTravels)
{
    ASSERT_EQ(a->write(frame(0x705, {}), 50), CanResult::Ok);
    CanFrame got;
    // Preset to a wrong length, so the 0 expected below must have been written by the read.
    got.dlc = 7;
    ASSERT_EQ(b->read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.id, 0x705u);
    EXPECT_EQ(got.dlc, 0);
}

// Error, remote and extended frames never reach a reader, and a data length code above 8 is
// cut to 8, whatever the sender put on the wire.
TEST_P(CanChannelTest, ReadsSkipNonDataFramesAndCapTheLength)
{
    struct Case {
        const char* what;
        can_frame raw;
    };
    const Case skipped[] = {
        {"error frame", rawFrame(CAN_ERR_FLAG | 0x004, 8)},
        {"remote frame", rawFrame(CAN_RTR_FLAG | 0x701, 0)},
        {"extended frame", rawFrame(CAN_EFF_FLAG | 0x18FF0001, 8)},
        {"extended remote frame", rawFrame(CAN_EFF_FLAG | CAN_RTR_FLAG | 0x123, 2)},
    };
    // Each frame gets its own read, which must run to its time-out. That also shows that nothing
    // is left over to disturb the next case.
    for (const auto& c : skipped) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(a->writeRaw(c.raw, 50), CanResult::Ok);
        CanFrame got;
        EXPECT_EQ(b->read(got, 30), CanResult::Timeout);
    }

    // The lengths run from just above the limit up to the largest value a byte holds. The last
    // data byte shows that the capped frame still carries its full eight bytes.
    for (uint8_t dlc : {9, 12, 15, 255}) {
        SCOPED_TRACE(dlc);
        ASSERT_EQ(a->writeRaw(rawFrame(0x581, dlc), 50), CanResult::Ok);
        CanFrame got;
        ASSERT_EQ(b->read(got, 1000), CanResult::Ok);
        EXPECT_EQ(got.dlc, 8);
        EXPECT_EQ(got.data[7], 0xA7);
    }
}

TEST_P(CanChannelTest, WantedFrameBehindSkippedFramesIsFoundWithinOneRead)
{
    ASSERT_EQ(a->writeRaw(rawFrame(CAN_ERR_FLAG | 0x004, 8), 50), CanResult::Ok);
    // Its low bits equal the wanted identifier, so only the extended flag marks it as one to skip.
    // The lengths tell the two apart: 8 here, 5 for the frame that must be returned.
    ASSERT_EQ(a->writeRaw(rawFrame(CAN_EFF_FLAG | 0x581, 8), 50), CanResult::Ok);
    ASSERT_EQ(a->write(frame(0x581, {0x4F, 0x00, 0x10, 0x00, 0x92}), 50), CanResult::Ok);
    CanFrame got;
    ASSERT_EQ(b->read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.id, 0x581u);
    EXPECT_EQ(got.dlc, 5);
}

TEST_P(CanChannelTest, AcceptanceFilterLetsOnlyMatchingIdentifiersThrough)
{
    // A frame passes when its identifier agrees with the code in the mask's bits. 0x5FF & 0x780 is
    // 0x580 and passes; 0x181 & 0x780 is 0x180 and does not. The seven low bits are free.
    b->setAcceptanceFilter(0x580, 0x780); // 0x580..0x5FF
    ASSERT_EQ(a->write(frame(0x181, {1}), 50), CanResult::Ok);
    ASSERT_EQ(a->write(frame(0x5FF, {2}), 50), CanResult::Ok);
    CanFrame got;
    ASSERT_EQ(b->read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.id, 0x5FFu);

    // A mask of 0 compares no bits, so the identifier refused above now passes.
    b->setAcceptanceFilter(0, 0);
    ASSERT_EQ(a->write(frame(0x181, {1}), 50), CanResult::Ok);
    ASSERT_EQ(b->read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.id, 0x181u);
}

TEST_P(CanChannelTest, FlushDropsWaitingFrames)
{
    ASSERT_EQ(a->write(frame(0x581, {1}), 50), CanResult::Ok);
    ASSERT_EQ(a->write(frame(0x581, {2}), 50), CanResult::Ok);
    // On the virtual bus another thread forwards the frames. Without the pause the flush could run
    // before they arrive, and the read below would then find them.
    sys::sleepMs(30);
    b->flushReceive();
    CanFrame got;
    EXPECT_EQ(b->read(got, 20), CanResult::Timeout);
}

TEST_P(CanChannelTest, OffTheBusNothingMovesAndOldFramesAreGoneWhenBackOn)
{
    // Going off the bus keeps the channel open: busOn() below works without another open(). Until
    // then a read fails at once with Error, which callers can tell from the Timeout of a quiet
    // bus.
    ASSERT_TRUE(b->busOff());
    CanFrame got;
    EXPECT_EQ(b->read(got, 10), CanResult::Error);
    EXPECT_EQ(b->write(frame(0x601, {}), 10), CanResult::Error);
    EXPECT_NE(b->statusText().find("off the bus"), std::string::npos);

    ASSERT_EQ(a->write(frame(0x581, {1}), 50), CanResult::Ok);
    // Gives the frame time to reach b while it is off the bus, so that busOn() has something old
    // to discard.
    sys::sleepMs(30);
    ASSERT_TRUE(b->busOn());
    EXPECT_EQ(b->read(got, 20), CanResult::Timeout);
}

TEST_P(CanChannelTest, RefusesIdentifiersBeyondElevenBits)
{
    // 0x800 is one above 0x7FF, the largest 11-bit identifier. The write is refused before
    // anything goes out, which the read on b confirms.
    EXPECT_EQ(a->write(frame(0x800, {1}), 50), CanResult::Error);
    EXPECT_FALSE(a->statusText().empty());
    CanFrame got;
    EXPECT_EQ(b->read(got, 20), CanResult::Timeout);
}

TEST_P(CanChannelTest, ClosedChannelFailsWithAText)
{
    a->close();
    EXPECT_FALSE(a->isOpen());
    CanFrame got;
    EXPECT_EQ(a->read(got, 10), CanResult::Error);
    EXPECT_EQ(a->write(frame(0x601, {}), 10), CanResult::Error);
    EXPECT_FALSE(a->setBitRate(250000));
    EXPECT_NE(a->statusText().find("not open"), std::string::npos);
    a->close(); // twice is harmless
}

TEST_P(CanChannelTest, AnyBitRateIsAcceptedButNotZero)
{
    EXPECT_TRUE(a->setBitRate(20000));
    EXPECT_EQ(a->bitRate(), 20000);
    // A refused rate must leave the last accepted one in force, here the 20000 set just before.
    EXPECT_FALSE(a->setBitRate(0));
    EXPECT_EQ(a->bitRate(), 20000);
}

// Runs each test of the suite once per back end. The function supplies the suffix of the test
// name, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, CanChannelTest,
                         ::testing::Values(Backend::InProcess, Backend::Virtual),
                         [](const auto& info) {
                             return info.param == Backend::InProcess ? "InProcess" : "Virtual";
                         });

TEST(InProcessBusTest, BusMustExistAndItsEndFailsAttachedChannels)
{
    // Construction succeeds without a bus; the name is looked up in open().
    InProcessCanChannel orphan("no-such-bus");
    EXPECT_FALSE(orphan.open());
    EXPECT_NE(orphan.statusText().find("not found"), std::string::npos);

    auto bus = std::make_unique<InProcessCanBus>("short-lived");
    // The failed second bus must not take the name away from the first, since the open() below
    // still has to find it.
    EXPECT_THROW(InProcessCanBus("short-lived"), std::invalid_argument);
    InProcessCanChannel ch("short-lived");
    ASSERT_TRUE(ch.open());
    ASSERT_TRUE(ch.busOn());
    // The bus goes while a channel is attached. Its later calls must report Error rather than wait
    // for a bus that no longer exists.
    bus.reset();
    CanFrame got;
    EXPECT_EQ(ch.read(got, 1000), CanResult::Error);
    EXPECT_EQ(ch.write(CanFrame{}, 10), CanResult::Error);
}

TEST(InProcessBusTest, ReaderOnAnotherThreadWakesForAFrame)
{
    InProcessCanBus bus("threaded");
    InProcessCanChannel rx("threaded"), tx("threaded");
    ASSERT_TRUE(rx.open() && rx.busOn() && tx.open() && tx.busOn());
    std::thread sender([&] {
        // Gives the main thread time to block in read(), so the frame has to wake a waiting
        // reader.
        sys::sleepMs(20);
        tx.write(frame(0x123, {9}), 50);
    });
    CanFrame got;
    // EXPECT and not ASSERT: an early return would skip join(), and destroying a thread that is
    // still joinable ends the process.
    EXPECT_EQ(rx.read(got, 2000), CanResult::Ok);
    sender.join();
    EXPECT_EQ(got.data[0], 9);
}

TEST(VirtualChannelTest, OpenFailsClearlyWithoutABusPeer)
{
    TempDir dir;
    VirtualCanChannel missing("sim0", dir.path());
    EXPECT_FALSE(missing.open());
    EXPECT_NE(missing.statusText().find("not found"), std::string::npos) << missing.statusText();

    // A socket file left behind by a peer that has gone.
    {
        VirtualBusPeer peer(dir.path(), "stale");
    }
    VirtualCanChannel stale("stale", dir.path());
    EXPECT_FALSE(stale.open());
    EXPECT_NE(stale.statusText().find("stale"), std::string::npos) << stale.statusText();

    // Joined to the directory, this name would lead to a path outside it.
    VirtualCanChannel badName("../x", dir.path());
    EXPECT_FALSE(badName.open());
}

TEST(VirtualChannelTest, PeerGoingAwayFailsReadsAndWritesWithoutHanging)
{
    TempDir dir;
    VirtualBusPeer peer(dir.path(), "sim0");
    VirtualCanChannel ch("sim0", dir.path());
    ASSERT_TRUE(ch.open() && ch.busOn());
    // Returns after the peer's thread has ended and its sockets are closed, so the read below
    // meets a closed connection.
    peer.stop();
    CanFrame got;
    const uint64_t start = sys::tickMs();
    EXPECT_EQ(ch.read(got, 5000), CanResult::Error);
    // Finishing well under the 5000 ms time-out shows that the lost connection ended the read, not
    // the clock.
    EXPECT_LT(sys::tickMs() - start, 4000u);
    EXPECT_EQ(ch.write(frame(0x601, {1}), 100), CanResult::Error);
}

TEST(VirtualChannelTest, DatagramsThatAreNotOneFrameAreDropped)
{
    TempDir dir;
    VirtualBusPeer peer(dir.path(), "sim0");
    VirtualCanChannel ch("sim0", dir.path());
    ASSERT_TRUE(ch.open() && ch.busOn());

    // A client that writes datagrams of any size onto the bus.
    const int raw = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir.path() + "/sim0";
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Both the channel and this socket must be accepted first, or the peer could forward the
    // datagrams before the channel is in its list.
    const sys::Deadline settle(2000);
    while (peer.clientCount() < 2 && !settle.expired())
        sys::sleepMs(1);

    can_frame good = rawFrame(0x581, 2);
    // Starts with a complete 16-byte frame and has eight zero bytes after it. Taking the first 16
    // bytes would yield a plausible 0x581, so the whole size has to be checked. The next datagram
    // is too short, with 10 bytes.
    char longer[24] = {};
    std::memcpy(longer, &good, sizeof good);
    ASSERT_EQ(::send(raw, longer, sizeof longer, 0), static_cast<ssize_t>(sizeof longer));
    ASSERT_EQ(::send(raw, &good, 10, 0), 10);
    // The new identifier shows which datagram the read returned: 0x581 would mean that a malformed
    // one got through.
    good.can_id = 0x582;
    ASSERT_EQ(::send(raw, &good, sizeof good, 0), static_cast<ssize_t>(sizeof good));
    CanFrame got;
    ASSERT_EQ(ch.read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.id, 0x582u);
    ::close(raw);
}

TEST(VirtualChannelTest, ListsSocketFilesInNameOrder)
{
    TempDir dir;
    // Created in reverse order, so a listing in order of creation would fail.
    VirtualBusPeer b(dir.path(), "sim1"), a(dir.path(), "sim0");
    {
        std::ofstream(dir.path() + "/not-a-socket") << "x";
    }
    EXPECT_EQ(listVirtualChannels(dir.path()), (std::vector<std::string>{"sim0", "sim1"}));
    EXPECT_TRUE(listVirtualChannels(dir.path() + "/missing").empty());
}

} // namespace
} // namespace trelm::can

namespace trelm::can {
namespace {

// Every test process gets folders of its own, so the demo's simulator in the default folder, the
// machine's adapters and its serial ports are never listed (let alone opened) by a test.
TEST(TestIsolation, TheProcessSeesNoChannelOrPortOfTheMachine)
{
    const CanEnvironment env = CanEnvironment::fromProcess();
    const CanEnvironment defaults;
    EXPECT_NE(env.vcanDir, defaults.vcanDir);
    EXPECT_NE(env.sysfsRoot, defaults.sysfsRoot);
    // The folder has to exist, so that the empty lists below come from an empty folder and not
    // from a missing one.
    EXPECT_TRUE(std::filesystem::is_directory(env.vcanDir)) << env.vcanDir;
    for (CanAdapterKind kind : {CanAdapterKind::Kvaser, CanAdapterKind::Peak})
        EXPECT_TRUE(listCanChannels(kind, env).empty());
    EXPECT_TRUE(trelm::platform::candidateSerialPorts().empty());
}

} // namespace
} // namespace trelm::can
