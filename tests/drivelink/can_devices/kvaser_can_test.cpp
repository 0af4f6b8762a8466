// The Kvaser CAN device over in-process buses.

#include "drivelink/src/devices/kvaser_can.h"
#include "platform/can/kvaser_api.h"
#include "tests/drivelink/can_devices/can_device_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

namespace drivelink {
namespace {

namespace kv = trelm::kvcan;

using KvaserCanTest = testing::CanDeviceTest<KvaserCan>;

// The lookup has to take any int. Positive codes, gaps between known codes and both int extremes
// share one fallback text, so an implementation that negates the code and uses it as an index
// would show up here.
TEST(KvaserStatusTextTest, KnownCodesHaveTheirTextsAndOthersAreUnknown)
{
    EXPECT_STREQ(KvaserStatusText(0), "Normal successful completion.");
    EXPECT_STREQ(KvaserStatusText(-2), "There were no messages to read.");
    EXPECT_STREQ(KvaserStatusText(-3), "Specified device or channel not found.");
    EXPECT_STREQ(KvaserStatusText(-16), "A driver DLL can't be found or loaded.");
    EXPECT_STREQ(KvaserStatusText(-28), "Error (missing data) in the Registry.");
    EXPECT_STREQ(KvaserStatusText(-32), "Not implemented.");
    for (int code :
         {-6, -11, -14, -19, -20, -21, -22, -24, -25, -26, -27, -33, -100, 1, 7, INT_MIN, INT_MAX})
        EXPECT_STREQ(KvaserStatusText(code), "Unknown Error") << code;
}

TEST(KvaserBitRateTest, TableRowsAndTheRefusedRates)
{
    struct Row {
        int bitRate, code;
        unsigned tseg1, tseg2;
    };
    // The segments exclude the one-quantum sync segment. So 5 and 2 give 1+5+2 = 8 quanta with the
    // sample after 6, and 11 and 4 give 16 quanta with the sample after 12, which is 75 % in both
    // cases.
    const Row rows[] = {
        {1000000, -1, 5, 2}, {500000, -2, 5, 2}, {250000, -3, 5, 2}, {125000, -4, 5, 2},
        {100000, -5, 5, 2},  {50000, -7, 5, 2},  {10000, -9, 11, 4},
    };
    for (const auto& row : rows) {
        const KvaserBitRate* found = FindKvaserBitRate(row.bitRate);
        ASSERT_NE(found, nullptr) << row.bitRate;
        EXPECT_EQ(found->code, row.code);
        EXPECT_EQ(found->tseg1, row.tseg1);
        EXPECT_EQ(found->tseg2, row.tseg2);
    }
    // The lookup matches exactly and gives null otherwise; 83333 is not rounded to the 100000 row.
    // Callers must test the pointer before reading a row.
    for (int rate : {20000, 0, -1, 800000, 83333})
        EXPECT_EQ(FindKvaserBitRate(rate), nullptr) << rate;
}

TEST_F(KvaserCanTest, FreshDeviceInitialisesTheLibraryOnce)
{
    {
        // The first device finds the library uninitialised and reports that it initialised it. The
        // inner block then destroys both devices, so the checks below it see the count back at 0.
        KvaserCan first("0", 500000, 0, 0, 0);
        EXPECT_EQ(first.writeTimeout(), 50);
        EXPECT_EQ(first.readTimeout(), 50);
        EXPECT_EQ(first.statusText(), "Kvaser CAN Library is initialized.");
        EXPECT_EQ(first.channelHandle(), -1);
        EXPECT_EQ(first.Reserved(), 0);
        KvaserCan second("1", 500000, 0, 0, 0);
        EXPECT_EQ(second.statusText(), ""); // the library was initialised already
        EXPECT_EQ(KvaserInstanceCount(), 2);
    }
    EXPECT_EQ(KvaserInstanceCount(), 0);
    int count = 0;
    // The last device to go also takes the library down, so even a plain channel count is refused.
    // A KvaserCan left alive elsewhere in the process would break this check.
    EXPECT_EQ(kv::getNumberOfChannels(&count), kv::kErrNotInitialized);
}

TEST_F(KvaserCanTest, LeadingNumberOfTheNameChoosesTheChannel)
{
    struct Case {
        const char* name;
        trelm::can::InProcessCanChannel* peer;
    };
    // The number is read as atoi would read it: leading blanks, a plus sign and zeros are
    // accepted, and reading stops at the first other character, so "1xyz" gives 1. A name without
    // a leading number falls back to channel 0.
    const Case cases[] = {
        {"", &peerA},
        {"abc", &peerA},
        {"0 bus-a (in-process)", &peerA},
        {"1 bus-b (in-process)", &peerB},
        {"1xyz", &peerB},
        {"  +1", &peerB},
        {"01", &peerB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device dies at the end of each pass. That matters because a channel is exclusive and
        // several cases in a row use the same one.
        auto dev = started(c.name);
        const uint8_t data[1] = {0x11};
        ASSERT_EQ(dev->Write(0x601, data, 1), 1);
        // A frame that went to the other bus makes this read time out and return id 0xFFFF, so a
        // wrong channel fails the comparison instead of hanging the test.
        EXPECT_EQ(received(*c.peer, 200).id, 0x601u);
    }
}

TEST_F(KvaserCanTest, MissingChannelFailsOpenWithTheAdapterText)
{
    // Only channels 0 and 1 exist, so 2 is the first missing one. The long number does not fit an
    // int and must not wrap round to a channel that exists.
    for (const char* name : {"2", "-1", "99999999999"}) {
        KvaserCan dev(name, 500000, 0, 0, 0);
        EXPECT_EQ(dev.Open(), -1) << name;
        EXPECT_EQ(dev.statusText(), "Specified device or channel not found.") << name;
    }
}

TEST_F(KvaserCanTest, OpenProgramsTheTableRateAndRefuses20000)
{
    for (int rate : {1000000, 500000, 250000, 125000, 100000, 50000, 10000}) {
        KvaserCan dev("0", rate, 0, 0, 0);
        ASSERT_EQ(dev.Open(), 0) << rate;
        int32_t code = 0;
        // The output variables start at values that differ from the expected ones, sync at 9
        // because 0 is expected, so a field the call leaves unwritten is noticed.
        unsigned tseg1 = 0, tseg2 = 0, sjw = 0, samples = 0, sync = 9;
        ASSERT_EQ(
            kv::getBusParams(dev.channelHandle(), &code, &tseg1, &tseg2, &sjw, &samples, &sync), 0);
        // The row is used without a null check because Open has just accepted the rate, and these
        // seven rates are the ones the table test looks up.
        const KvaserBitRate* row = FindKvaserBitRate(rate);
        EXPECT_EQ(code, row->code);
        EXPECT_EQ(tseg1, rate == 10000 ? 11u : 5u);
        EXPECT_EQ(tseg2, rate == 10000 ? 4u : 2u);
        EXPECT_EQ(sjw, 1u);
        EXPECT_EQ(samples, 1u);
        EXPECT_EQ(sync, 0u);
    }
    // The devices of the loop are gone by now, so channel 0 is free and the rate alone makes this
    // open fail.
    KvaserCan dev("0", 20000, 0, 0, 0);
    EXPECT_EQ(dev.Open(), -1);
    EXPECT_EQ(dev.statusText(), "Invaild Bit Rate");
}

// A rate the interface does not run at, and may not be set to, fails the open with the channel's
// text naming both rates, not a bare parameter error.
TEST_F(KvaserCanTest, RateMismatchKeepsTheChannelsText)
{
    busA.setFixedBitRate(250000);
    // The returned device is dropped at the end of this statement. Were it kept, it would still
    // hold the exclusive channel and the next open would fail for that reason, not for the rate.
    started("0 bus-a (in-process)", 250000);
    KvaserCan dev("0 bus-a (in-process)", 500000, 0, 0, 0);
    EXPECT_LT(dev.Open(), 0);
    EXPECT_NE(dev.statusText().find("250000"), std::string::npos) << dev.statusText();
    EXPECT_NE(dev.statusText().find("500000"), std::string::npos) << dev.statusText();
    EXPECT_LE(busA.rateChangeAttempts(), 1);
}

TEST_F(KvaserCanTest, ReadSkipsNonDataFramesAndCapsTheLength)
{
    auto dev = started("0");
    // The remote frame is queued first with the same identifier, so the single Read below succeeds
    // only by passing over it to the data frame behind.
    can_frame remote{};
    remote.can_id = CAN_RTR_FLAG | 0x581;
    can_frame tooLong{};
    tooLong.can_id = 0x581;
    // A length code of 15 can occur on a classic CAN frame, which still carries 8 data bytes. Read
    // must report 8, not 15.
    tooLong.can_dlc = 15;
    std::memset(tooLong.data, 0x55, 8);
    ASSERT_EQ(peerA.writeRaw(remote, 50), trelm::can::CanResult::Ok);
    ASSERT_EQ(peerA.writeRaw(tooLong, 50), trelm::can::CanResult::Ok);
    uint32_t id = 0;
    // The ninth byte is a guard: it must still be 0 after the read, which shows that nothing was
    // stored beyond the 8 bytes asked for.
    uint8_t in[9] = {};
    EXPECT_EQ(dev->Read(&id, in, 8), 8);
    EXPECT_EQ(in[7], 0x55);
    EXPECT_EQ(in[8], 0);
}

TEST_F(KvaserCanTest, AcceptanceFilterOfTheOpenCall)
{
    // The mask compares only the upper four identifier bits. 0x181 & 0x780 is 0x180 and is
    // dropped, while 0x585 & 0x780 is 0x580 and passes with its low bits ignored.
    KvaserCan dev("0", 500000, 0, 0x580, 0x780);
    ASSERT_EQ(dev.Open(), 0);
    ASSERT_EQ(dev.Start(), 0);
    send(peerA, 0x181, {1});
    send(peerA, 0x585, {2});
    uint32_t id = 0;
    uint8_t in[8];
    EXPECT_EQ(dev.Read(&id, in, 8), 1);
    EXPECT_EQ(id, 0x585u);
}

TEST_F(KvaserCanTest, NegativeCountFailsWithTheParameterText)
{
    auto dev = started("0");
    const uint8_t data[1] = {1};
    EXPECT_EQ(dev->Write(0x601, data, -1), -1);
    EXPECT_EQ(dev->statusText(), "Error in parameter.");
}

TEST_F(KvaserCanTest, StopAndClose)
{
    auto dev = started("0");
    uint8_t in[8] = {};
    EXPECT_EQ(dev->Stop(), 0);
    // Stop keeps the handle but takes the channel off the bus, so writing fails until the Start
    // below, which needs no new Open.
    EXPECT_EQ(dev->Write(0x601, in, 1), -1);
    EXPECT_EQ(dev->Start(), 0);
    EXPECT_EQ(dev->Close(), 0);
    EXPECT_EQ(dev->channelHandle(), -1);
    // A second Close is an error here, because the first one gave up the handle and set it to -1.
    EXPECT_EQ(dev->Close(), -1);
    EXPECT_EQ(dev->statusText(), "Handle is invalid.");
    EXPECT_EQ(dev->Flush(), -1);
    EXPECT_EQ(dev->Start(), -1);
}

TEST_F(KvaserCanTest, ChannelIsExclusiveAndFreedByTheDestructorOrASecondOpen)
{
    auto first = started("0");
    KvaserCan second("0", 500000, 0, 0, 0);
    EXPECT_EQ(second.Open(), -1);
    EXPECT_EQ(second.statusText(), "Access denied.");

    EXPECT_EQ(first->Open(), 0); // opening again gives up the old handle first
    // Destroying the device without a Close must free the channel. The failed open above must also
    // have left the second object fit for another try.
    first.reset();
    EXPECT_EQ(second.Open(), 0) << second.statusText();
}

TEST_F(KvaserCanTest, DeviceLockIsReentrantForOpenAndClose)
{
    KvaserCan dev("0", 500000, 0, 0, 0);
    // This thread already holds the lock when Open and Close run, so a lock that is not re-entrant
    // would deadlock here.
    dev.Lock();
    EXPECT_EQ(dev.Open(), 0);
    EXPECT_EQ(dev.Close(), 0);
    dev.Unlock();
    // The other thread gets in only if Open and Close released every level they took; one level
    // left over would make the join below hang.
    std::thread other([&] {
        DevBusLock lock(dev);
        EXPECT_EQ(dev.Open(), 0);
    });
    other.join();
}

} // namespace
} // namespace drivelink
