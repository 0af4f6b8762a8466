// The PEAK-style adapter functions: handle mapping onto the adapter-kind-2 channels, bit-rate
// codes, initialisation, non-blocking reads with a wait, and writes.

#include "platform/can/inprocess_bus.h"
#include "platform/can/peak_api.h"
#include "platform/sys/clock.h"
#include "tests/platform/can/can_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trelm::pkcan {
namespace {

using can::CanFrame;
using can::CanResult;
using can::InProcessCanBus;
using can::InProcessCanChannel;

// The fixture's list puts can0, sim0 and pkbus at indexes 0 to 2, so these handles reach them in
// that order. Frames are exchanged through kUsb3, because the test's own peer sits on pkbus.
constexpr Handle kUsb1 = 0x51;
constexpr Handle kUsb2 = 0x52;
constexpr Handle kUsb3 = 0x53;

TEST(PeakHandleTest, UsbBusHandlesMapInOrderAndNothingElseMaps)
{
    // Two separate ranges map: 0x51 to 0x58 give 0 to 7, and 0x509 to 0x510 give 8 to 15 (0x509 -
    // 0x501 = 8). The values just outside both ranges are listed too, so a bound that is off by
    // one fails here.
    const std::pair<Handle, int> cases[] = {
        {0x51, 0},  {0x52, 1},   {0x58, 7},   {0x509, 8}, {0x510, 15}, {0x50, -1},
        {0x59, -1}, {0x508, -1}, {0x511, -1}, {0x21, -1}, {0x41, -1},  {0x409, -1},
        {0x31, -1}, {0x61, -1},  {0x801, -1}, {0, -1},
    };
    for (const auto& [handle, index] : cases)
        EXPECT_EQ(channelIndexOfHandle(handle), index) << std::hex << handle;
    // Buses count from 1 and indexes from 0: bus 9 must come back as index 8, the one the table
    // gives for 0x509.
    for (int bus = 1; bus <= 16; ++bus)
        EXPECT_EQ(channelIndexOfHandle(usbBusHandle(bus)), bus - 1);
}

TEST(PeakHandleTest, BitRateCodes)
{
    // A code without a rate gives 0. The whole 16-bit code has to match: 0x101C differs from the
    // valid 0x001C in one digit and is still refused.
    const std::pair<uint16_t, int32_t> cases[] = {
        {0x0014, 1000000}, {0x001C, 500000}, {0x011C, 250000}, {0x031C, 125000}, {0x432F, 100000},
        {0x472F, 50000},   {0x672F, 10000},  {0x0000, 0},      {0x101C, 0},      {0x532F, 0},
    };
    for (const auto& [btr, rate] : cases)
        EXPECT_EQ(bitRateOfBtr(btr), rate) << std::hex << btr;
}

// Kind-2 channels: 0 can0 (peak_usb) from a fake sysfs tree, 1 sim0 (virtual), 2 pkbus.
class PeakApiTest : public ::testing::Test {
protected:
    // The members are built before this runs, so both directories and both buses exist when their
    // paths are published. The adapter functions take no paths, hence the environment variables.
    void SetUp() override
    {
        can::testing::addFakeInterface(sysfs.path(), "can0", 280, "peak_usb");
        // Belongs to the other adapter kind and must not use up an index; if it did, kUsb2 would
        // mean can1 instead of sim0.
        can::testing::addFakeInterface(sysfs.path(), "can1", 280, "kvaser_usb");
        ::setenv("TRELM_SYSFS_ROOT", sysfs.path().c_str(), 1);
        ::setenv("TRELM_VCAN_DIR", vcan.path().c_str(), 1);
        ASSERT_TRUE(peer.open() && peer.busOn());
    }
    void TearDown() override
    {
        // Initialised channels are kept by handle outside the fixture, so one left open would make
        // the next test's initialize return kAlreadyInitialized. The result is ignored because
        // handles that a test never opened return kNotInitialized.
        for (Handle h : {kUsb1, kUsb2, kUsb3})
            uninitialize(h);
    }

    // Declaration order matters: sim needs the path of vcan, and peer is destroyed before the bus
    // it is attached to.
    can::testing::TempDir sysfs;
    can::testing::TempDir vcan;
    can::testing::VirtualBusPeer sim{vcan.path(), "sim0"};
    InProcessCanBus bus{"pkbus"};
    InProcessCanChannel peer{"pkbus"};
};

TEST_F(PeakApiTest, InitialiseChecksHandleCodeAndChannel)
{
    EXPECT_EQ(initialize(0x41, kBtr500K, 0, 0, 0), kIllegalHandle);
    // Bus 4 is index 3, one past the three channels of the fixture.
    EXPECT_EQ(initialize(usbBusHandle(4), kBtr500K, 0, 0, 0),
              kChannelUnavailable); // beyond the list
    EXPECT_EQ(initialize(kUsb1, kBtr500K, 0, 0, 0),
              kChannelUnavailable); // interface not on this machine
    // A refused code must leave the handle uninitialised, or the valid call that follows would get
    // kAlreadyInitialized.
    EXPECT_EQ(initialize(kUsb3, 0x1234, 0, 0, 0), kIllegalBitRate);
    EXPECT_EQ(initialize(kUsb3, kBtr500K, 0, 0, 0), kOk);
    EXPECT_EQ(initialize(kUsb3, kBtr500K, 0, 0, 0), kAlreadyInitialized);
    EXPECT_EQ(uninitialize(kUsb3), kOk);
    EXPECT_EQ(uninitialize(kUsb3), kNotInitialized);
    EXPECT_EQ(uninitialize(0x41), kIllegalHandle);
    EXPECT_EQ(initialize(kUsb3, kBtr10K, 0, 0, 0), kOk);
    EXPECT_EQ(initialize(kUsb2, kBtr1M, 0, 0, 0), kOk); // the virtual channel
}

TEST_F(PeakApiTest, AvailabilityChecksTheMappingOnlyAndOpensNothing)
{
    EXPECT_EQ(channelAvailable(kUsb1), kOk);
    EXPECT_EQ(channelAvailable(kUsb2), kOk);
    EXPECT_EQ(channelAvailable(kUsb3), kOk);
    EXPECT_EQ(channelAvailable(usbBusHandle(4)), kChannelUnavailable);
    EXPECT_EQ(channelAvailable(0x21), kIllegalHandle);
    // Gives a connection opened by mistake time to show up in the count before it is compared with
    // 0.
    sys::sleepMs(20);
    EXPECT_EQ(sim.clientCount(), 0);

    // An initialised channel stays as it is while the others are checked.
    ASSERT_EQ(initialize(kUsb3, kBtr500K, 0, 0, 0), kOk);
    EXPECT_EQ(channelAvailable(kUsb3), kOk);
    Message m{0x601, kMsgStandard, 1, {7}};
    EXPECT_EQ(write(kUsb3, &m), kOk);
    CanFrame got;
    EXPECT_EQ(peer.read(got, 1000), CanResult::Ok);
}

TEST_F(PeakApiTest, ReadIsNonBlockingAndWaitWaitsForAFrame)
{
    ASSERT_EQ(initialize(kUsb3, kBtr500K, 0, 0, 0), kOk);
    Message m{};
    Timestamp ts{};
    EXPECT_EQ(read(kUsb3, &m, &ts), kQueueEmpty);
    const uint64_t start = sys::tickMs();
    EXPECT_EQ(waitForMessage(kUsb3, 40), kQueueEmpty);
    // The limit is 5 ms below the requested 40 to leave room for the granularity of the tick
    // clock.
    EXPECT_GE(sys::tickMs() - start, 35u);

    can_frame raw{};
    raw.can_id = 0x581;
    raw.can_dlc = 13; // longer than a frame can be
    raw.data[0] = 0x4B;
    ASSERT_EQ(peer.writeRaw(raw, 50), CanResult::Ok);
    EXPECT_EQ(waitForMessage(kUsb3, 1000), kOk);
    EXPECT_EQ(waitForMessage(kUsb3, 0), kOk); // the frame stays until read
    ASSERT_EQ(read(kUsb3, &m, &ts), kOk);
    EXPECT_EQ(m.id, 0x581u);
    EXPECT_EQ(m.length, 8);
    EXPECT_EQ(m.data[0], 0x4B);
    EXPECT_EQ(read(kUsb3, &m, &ts), kQueueEmpty);
    EXPECT_EQ(read(kUsb1, &m, &ts), kNotInitialized);
}

TEST_F(PeakApiTest, WriteCapsTheLengthAndRefusesExtendedFrames)
{
    ASSERT_EQ(initialize(kUsb3, kBtr500K, 0, 0, 0), kOk);
    Message m{0x601, kMsgStandard, 12, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(write(kUsb3, &m), kOk);
    CanFrame got;
    ASSERT_EQ(peer.read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.dlc, 8);
    // The eighth byte shows that the cap from 12 to 8 loses no valid data.
    EXPECT_EQ(got.data[7], 8);

    m.type = kMsgExtended;
    EXPECT_EQ(write(kUsb3, &m), kIllegalParameter);
    m.type = kMsgStandard;
    // One past 0x7FF, the highest 11-bit identifier, so the message is refused even though its
    // type says standard.
    m.id = 0x800;
    EXPECT_EQ(write(kUsb3, &m), kIllegalParameter);
    m.id = 0x601;
    EXPECT_EQ(write(kUsb1, &m), kNotInitialized);
}

TEST_F(PeakApiTest, ResetDropsWaitingFrames)
{
    ASSERT_EQ(initialize(kUsb3, kBtr500K, 0, 0, 0), kOk);
    CanFrame f;
    f.id = 0x581;
    // Two frames, so that a reset which drops only the first would leave one for the read below.
    ASSERT_EQ(peer.write(f, 50), CanResult::Ok);
    ASSERT_EQ(peer.write(f, 50), CanResult::Ok);
    // Makes sure that a frame has reached the channel; otherwise an empty queue after the reset
    // could just mean that nothing had arrived yet.
    ASSERT_EQ(waitForMessage(kUsb3, 1000), kOk);
    EXPECT_EQ(reset(kUsb3), kOk);
    Message m{};
    EXPECT_EQ(read(kUsb3, &m, nullptr), kQueueEmpty);
    EXPECT_EQ(reset(kUsb1), kNotInitialized);
}

TEST_F(PeakApiTest, BusStateParameter)
{
    // A pattern that is not a valid answer, so the 0 below proves that the call wrote the value.
    // An uninitialised handle is no error here, unlike for read, write and reset.
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(getValue(kUsb3, kParamBusState, &value, sizeof value), kOk);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(initialize(kUsb3, kBtr500K, 0, 0, 0), kOk);
    EXPECT_EQ(getValue(kUsb3, kParamBusState, &value, sizeof value), kOk);
    EXPECT_EQ(value, 1u);
    // From here on each call breaks a single argument: the size is too small for 32 bits, then the
    // parameter is unknown, then the buffer is null.
    EXPECT_EQ(getValue(kUsb3, kParamBusState, &value, 2), kIllegalParameter);
    EXPECT_EQ(getValue(kUsb3, 9, &value, sizeof value), kIllegalParameter);
    EXPECT_EQ(getValue(kUsb3, kParamBusState, nullptr, 4), kIllegalParameter);
}

} // namespace
} // namespace trelm::pkcan
