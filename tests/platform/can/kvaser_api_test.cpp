// The Kvaser-style adapter functions: library reference count, channel list and names, handles,
// bit-rate codes, filters and single frames, over an in-process bus and a virtual channel.

#include "platform/can/inprocess_bus.h"
#include "platform/can/kvaser_api.h"
#include "platform/sys/clock.h"
#include "tests/platform/can/can_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace trelm::kvcan {
namespace {

using can::CanFrame;
using can::CanResult;
using can::InProcessCanBus;
using can::InProcessCanChannel;

// Channels: 0 can0 (kvaser_usb) from a fake sysfs tree, 1 sim0 (virtual), 2 kvbus (in-process).
class KvaserApiTest : public ::testing::Test {
protected:
    // The environment has to point at the fake folders before the channels are listed. can1
    // belongs to another driver and is left out, which makes the count 3 and not 4.
    void SetUp() override
    {
        can::testing::addFakeInterface(sysfs.path(), "can0", 280, "kvaser_usb");
        can::testing::addFakeInterface(sysfs.path(), "can1", 280, "peak_usb");
        ::setenv("TRELM_SYSFS_ROOT", sysfs.path().c_str(), 1);
        ::setenv("TRELM_VCAN_DIR", vcan.path().c_str(), 1);
        initializeLibrary();
        int count = 0;
        ASSERT_EQ(getNumberOfChannels(&count), kOk);
        ASSERT_EQ(count, 3);
        ASSERT_TRUE(peer.open() && peer.busOn());
    }
    void TearDown() override
    {
        // Handles belong to the library, not to the fixture, so a test that leaves one open would
        // affect the next. Closing an unused number just returns an error, which is ignored. This
        // runs before the buses below are destroyed.
        for (int h = 0; h < 8; ++h)
            close(h);
        unloadLibrary();
    }

    // An open handle on the in-process bus, on the bus at 500 kbit/s.
    int openBus(int flags = kOpenExclusive)
    {
        const int h = openChannel(2, flags);
        EXPECT_GE(h, 0);
        EXPECT_EQ(setBusParams(h, kBitRate500K, 5, 2, 1, 1, 0), kOk);
        EXPECT_EQ(busOn(h), kOk);
        return h;
    }

    // Puts a failure status into the returned text, so one string comparison covers both outcomes
    // and a mismatch shows the code.
    std::string channelName(int channel)
    {
        char buf[128] = "untouched";
        const int status = getChannelData(channel, kChannelDataName, buf, sizeof buf);
        return status == kOk ? std::string(buf) : "status " + std::to_string(status);
    }

    // The order matters: sim needs the path of vcan, and peer attaches to bus. In reverse, each
    // user is destroyed before what it uses.
    can::testing::TempDir sysfs;
    can::testing::TempDir vcan;
    can::testing::VirtualBusPeer sim{vcan.path(), "sim0"};
    InProcessCanBus bus{"kvbus"};
    InProcessCanChannel peer{"kvbus"};
};

TEST_F(KvaserApiTest, NameTextsStartWithTheChannelNumber)
{
    EXPECT_EQ(channelName(0), "0 can0 (kvaser_usb)");
    EXPECT_EQ(channelName(1), "1 sim0 (virtual)");
    EXPECT_EQ(channelName(2), "2 kvbus (in-process)");
    EXPECT_EQ(channelName(3), "status -3");
    EXPECT_EQ(channelName(-1), "status -3");

    // Room for five characters and the terminator, so "1 sim0 (virtual)" is cut to "1 sim". A cut
    // name still counts as success.
    char small[6];
    ASSERT_EQ(getChannelData(1, kChannelDataName, small, sizeof small), kOk);
    EXPECT_STREQ(small, "1 sim");
    EXPECT_EQ(getChannelData(0, 14, small, sizeof small), kErrNotImplemented);
}

TEST_F(KvaserApiTest, LibraryIsReferenceCounted)
{
    // SetUp left the count at 1; this pair takes it to 2 and back to 1, so the library must still
    // answer.
    initializeLibrary();
    unloadLibrary();
    int count = -1;
    EXPECT_EQ(getNumberOfChannels(&count), kOk);

    unloadLibrary();
    EXPECT_EQ(getNumberOfChannels(&count), kErrNotInitialized);
    EXPECT_EQ(openChannel(0, 0), kErrNotInitialized);
    unloadLibrary(); // never below zero
    // Had the extra unload taken the count to -1, this call would only bring it to 0 and the
    // listing below would fail.
    initializeLibrary();
    EXPECT_EQ(getNumberOfChannels(&count), kOk);
    EXPECT_EQ(count, 3);
    initializeLibrary(); // matched by TearDown together with the first
    unloadLibrary();
}

TEST_F(KvaserApiTest, ListingAndUnloadingNeverDisturbAnOpenChannel)
{
    const int h = openBus();
    // Each round raises the count to 2 and drops it to 1 again, with a listing in between, while
    // the handle stays in use.
    for (int i = 0; i < 3; ++i) {
        initializeLibrary();
        int count = 0;
        EXPECT_EQ(getNumberOfChannels(&count), kOk);
        unloadLibrary();
    }
    unloadLibrary(); // the count reaches zero with the handle still open
    const uint8_t data[2] = {1, 2};
    // Working through an existing handle does not depend on the count, unlike listing and opening,
    // which fail at zero.
    EXPECT_EQ(writeWait(h, 0x601, data, 2, kMsgStandard, 50), kOk);
    CanFrame got;
    EXPECT_EQ(peer.read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.id, 0x601u);
    // Brings the count back to 1 for the unload in TearDown.
    initializeLibrary();
}

TEST_F(KvaserApiTest, OpenRefusesMissingChannelsAndASecondExclusiveUser)
{
    EXPECT_EQ(openChannel(3, kOpenExclusive), kErrNotFound);
    EXPECT_EQ(openChannel(-1, kOpenExclusive), kErrNotFound);
    EXPECT_EQ(openChannel(0, kOpenExclusive), kErrNotFound); // no such interface on this machine
    const int h = openChannel(1, kOpenExclusive);            // the virtual channel
    EXPECT_GE(h, 0);
    EXPECT_EQ(openChannel(1, kOpenExclusive), kErrAccessDenied);
    // Asking for shared use does not help while an exclusive handle exists.
    EXPECT_EQ(openChannel(1, 0), kErrAccessDenied);
    EXPECT_EQ(close(h), kOk);
    EXPECT_EQ(close(h), kErrInvalidHandle);
    EXPECT_EQ(close(-1), kErrInvalidHandle);
    const int again = openChannel(1, kOpenExclusive);
    EXPECT_EQ(again, h); // the freed handle is used again
}

TEST_F(KvaserApiTest, BusParamsTakeOnlyThePredefinedCodes)
{
    // Opened without going on the bus, as parameters can be set before busOn().
    const int h = openChannel(2, kOpenExclusive);
    ASSERT_GE(h, 0);
    const std::pair<int32_t, int> accepted[] = {
        {kBitRate1M, 1000000},  {kBitRate500K, 500000}, {kBitRate250K, 250000},
        {kBitRate125K, 125000}, {kBitRate100K, 100000}, {kBitRate50K, 50000},
        {kBitRate10K, 10000},
    };
    for (const auto& [code, rate] : accepted) {
        EXPECT_EQ(bitRateOfCode(code), rate);
        EXPECT_EQ(setBusParams(h, code, 11, 4, 1, 1, 0), kOk) << code;
        int32_t got = 0;
        unsigned tseg1 = 0, tseg2 = 0;
        // The segment values come back as they were given. Null is allowed for the outputs a
        // caller does not want.
        EXPECT_EQ(getBusParams(h, &got, &tseg1, &tseg2, nullptr, nullptr, nullptr), kOk);
        EXPECT_EQ(got, code);
        EXPECT_EQ(tseg1, 11u);
        EXPECT_EQ(tseg2, 4u);
    }
    // The last two are plain rates in bit/s. 500000 is refused although its code is accepted
    // above: a rate is not a code.
    for (int32_t code : {0, -6, -8, -10, 20000, 500000})
        EXPECT_EQ(setBusParams(h, code, 5, 2, 1, 1, 0), kErrParam) << code;
    EXPECT_EQ(setBusParams(99, kBitRate500K, 5, 2, 1, 1, 0), kErrInvalidHandle);
    EXPECT_EQ(setBusOutputControl(h, kDriverNormal), kOk);
    EXPECT_EQ(setBusOutputControl(h, 1), kErrNotImplemented);
}

TEST_F(KvaserApiTest, WriteSendsAtMostEightBytesAsAStandardDataFrame)
{
    const int h = openBus();
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The length of 12 is cut to 8 and the call still succeeds, so the peer sees bytes 1 to 8.
    ASSERT_EQ(writeWait(h, 0x601, data, 12, kMsgStandard, 50), kOk);
    CanFrame got;
    ASSERT_EQ(peer.read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.dlc, 8);
    EXPECT_EQ(got.data[7], 8);

    EXPECT_EQ(writeWait(h, 0x800, data, 1, kMsgStandard, 50), kErrParam);
    EXPECT_EQ(writeWait(h, 0x601, data, 1, kMsgExtended, 50), kErrParam);
    // Null data is an error only when there are bytes to send; with length 0 the next call
    // succeeds.
    EXPECT_EQ(writeWait(h, 0x601, nullptr, 1, kMsgStandard, 50), kErrParam);
    EXPECT_EQ(writeWait(h, 0x705, nullptr, 0, kMsgStandard, 50), kOk);
    // The next frame at the peer has length 0, while the three refused writes had length 1. So
    // none of them reached the bus.
    ASSERT_EQ(peer.read(got, 1000), CanResult::Ok);
    EXPECT_EQ(got.dlc, 0);
}

TEST_F(KvaserApiTest, ReadWaitsItsTimeOutAndReturnsNoMessage)
{
    const int h = openBus();
    uint32_t id = 0;
    uint8_t data[8];
    // 99 is no valid length; finding it again after the time-out shows that the read left the
    // output alone.
    unsigned dlc = 99, flags = 0;
    unsigned long time = 0;
    const uint64_t start = sys::tickMs();
    EXPECT_EQ(readWait(h, &id, data, &dlc, &flags, &time, 50), kErrNoMsg);
    // Allows 5 ms below the requested 50 for the grain of the clock.
    EXPECT_GE(sys::tickMs() - start, 45u);
    EXPECT_EQ(dlc, 99u);
}

TEST_F(KvaserApiTest, ReadDeliversDataFramesOnlyWithTheirLengthCapped)
{
    const int h = openBus();
    can_frame error{};
    error.can_id = CAN_ERR_FLAG | 1;
    can_frame longFrame{};
    longFrame.can_id = 0x581;
    longFrame.can_dlc = 15;
    longFrame.data[7] = 0x77;
    // Sent first, so the single read below has to step over the error frame to reach the data
    // frame, whose length of 15 must come back as 8.
    ASSERT_EQ(peer.writeRaw(error, 50), CanResult::Ok);
    ASSERT_EQ(peer.writeRaw(longFrame, 50), CanResult::Ok);

    uint32_t id = 0;
    uint8_t data[8] = {};
    unsigned dlc = 0, flags = 0;
    unsigned long time = 0;
    ASSERT_EQ(readWait(h, &id, data, &dlc, &flags, &time, 1000), kOk);
    EXPECT_EQ(id, 0x581u);
    EXPECT_EQ(dlc, 8u);
    EXPECT_EQ(data[7], 0x77);
    EXPECT_EQ(flags, kMsgStandard);
}

TEST_F(KvaserApiTest, AcceptanceFilterFlushAndBusOff)
{
    const int h = openBus();
    // The mask keeps the upper four of the eleven bits: 0x582 gives 0x580 and passes, 0x181 gives
    // 0x180 and is held back.
    ASSERT_EQ(setAcceptanceFilter(h, 0x580, 0x780, 0), kOk);
    EXPECT_EQ(setAcceptanceFilter(h, 0, 0, 1), kErrNotImplemented);
    CanFrame f;
    f.id = 0x181;
    ASSERT_EQ(peer.write(f, 50), CanResult::Ok);
    f.id = 0x582;
    ASSERT_EQ(peer.write(f, 50), CanResult::Ok);
    uint32_t id = 0;
    uint8_t data[8];
    unsigned dlc = 0, flags = 0;
    unsigned long time = 0;
    ASSERT_EQ(readWait(h, &id, data, &dlc, &flags, &time, 1000), kOk);
    EXPECT_EQ(id, 0x582u);

    // Still carries 0x582, which the filter lets through, so an empty read below can only be due
    // to the flush.
    ASSERT_EQ(peer.write(f, 50), CanResult::Ok);
    sys::sleepMs(20);
    EXPECT_EQ(flushTransmitQueue(h), kOk);
    EXPECT_EQ(flushReceiveQueue(h), kOk);
    EXPECT_EQ(readWait(h, &id, data, &dlc, &flags, &time, 10), kErrNoMsg);

    EXPECT_EQ(busOff(h), kOk);
    // Off the bus a write reports kErrHardware, although the handle itself is still valid; an
    // unknown handle such as 77 gives kErrInvalidHandle.
    EXPECT_EQ(writeWait(h, 0x601, data, 1, kMsgStandard, 50), kErrHardware);
    EXPECT_EQ(flushReceiveQueue(77), kErrInvalidHandle);
}

TEST_F(KvaserApiTest, VirtualChannelCarriesFramesToTheBusPeer)
{
    const int h = openChannel(1, kOpenExclusive);
    ASSERT_GE(h, 0);
    ASSERT_EQ(setBusParams(h, kBitRate1M, 5, 2, 1, 1, 0), kOk);
    ASSERT_EQ(busOn(h), kOk);
    const uint8_t data[4] = {0x40, 0x00, 0x10, 0x00};
    EXPECT_EQ(writeWait(h, 0x601, data, 4, kMsgStandard, 50), kOk);
    // Ends the connection under an open handle. The read must then return kErrHardware and not
    // kErrNoMsg, so that a caller can tell a lost bus from a quiet one.
    sim.stop();
    uint32_t id;
    uint8_t buf[8];
    unsigned dlc, flags;
    unsigned long time;
    EXPECT_EQ(readWait(h, &id, buf, &dlc, &flags, &time, 2000), kErrHardware);
}

} // namespace
} // namespace trelm::kvcan
