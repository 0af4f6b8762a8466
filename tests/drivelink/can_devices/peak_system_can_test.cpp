// The PEAK CAN device over in-process buses: PCAN_USBBUS1 and 2 stand for bus-a and bus-b.

#include "drivelink/src/devices/peak_system_can.h"
#include "platform/can/peak_api.h"
#include "tests/drivelink/can_devices/can_device_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace drivelink {
namespace {

namespace pk = trelm::pkcan;

using PeakSystemCanTest = testing::CanDeviceTest<PeakSystemCan>;

TEST(PeakChannelTableTest, FiftyNineUniqueNamesWithTheirHandles)
{
    const auto table = PeakChannelTable();
    // The families add up to 59: 8 ISA, 1 DNG, 16 PCI, 16 USB, 2 PCC and 16 LAN names. The eight
    // ISA rows come first, which puts the DNG row at index 8.
    ASSERT_EQ(table.size(), 59u);
    // A set drops duplicates, so its size equals the row count only when no name occurs twice.
    std::set<std::string> names;
    for (const auto& row : table)
        names.insert(row.name);
    EXPECT_EQ(names.size(), 59u);
    EXPECT_STREQ(table.front().name, "PCAN_ISABUS1");
    EXPECT_STREQ(table[8].name, "PCAN_DNGBUS1");
    EXPECT_STREQ(table.back().name, "PCAN_LANBUS16");

    // Handles do not simply count up. Buses 1 to 8 of PCI and USB use one hex digit for the family
    // and one for the bus, and from bus 9 the family digit moves up, so USB 8 is 0x58 but USB 9 is
    // 0x509. LAN uses the wide form from bus 1. Names must match exactly in case and length;
    // otherwise the handle is 0.
    const std::pair<const char*, uint16_t> cases[] = {
        {"PCAN_ISABUS1", 0x21},
        {"PCAN_ISABUS8", 0x28},
        {"PCAN_DNGBUS1", 0x31},
        {"PCAN_PCIBUS1", 0x41},
        {"PCAN_PCIBUS8", 0x48},
        {"PCAN_PCIBUS9", 0x409},
        {"PCAN_PCIBUS16", 0x410},
        {"PCAN_USBBUS1", 0x51},
        {"PCAN_USBBUS8", 0x58},
        {"PCAN_USBBUS9", 0x509},
        {"PCAN_USBBUS16", 0x510},
        {"PCAN_PCCBUS1", 0x61},
        {"PCAN_PCCBUS2", 0x62},
        {"PCAN_LANBUS1", 0x801},
        {"PCAN_LANBUS16", 0x810},
        {"pcan_usbbus1", 0},
        {"PCAN_USBBUS17", 0},
        {"PCAN_USBBUS1 ", 0},
        {"", 0},
    };
    for (const auto& [name, handle] : cases)
        EXPECT_EQ(FindPeakChannelHandle(name), handle) << name;
}

TEST(PeakBitRateTest, TableCodesAndTheRefusedRates)
{
    // A code of 0 means that the rate is not supported, so callers can test for it without a
    // separate flag.
    const std::pair<int, uint16_t> cases[] = {
        {1000000, 0x0014}, {500000, 0x001C}, {250000, 0x011C}, {125000, 0x031C}, {100000, 0x432F},
        {50000, 0x472F},   {10000, 0x672F},  {20000, 0},       {0, 0},           {800000, 0},
    };
    for (const auto& [rate, code] : cases)
        EXPECT_EQ(FindPeakBitRateCode(rate), code) << rate;
}

TEST_F(PeakSystemCanTest, UsbBusNamesOpenTheListedChannelsInOrder)
{
    // Both devices are open together, so the frames below also show that each one writes to its
    // own bus.
    auto a = started("PCAN_USBBUS1");
    auto b = started("PCAN_USBBUS2");
    EXPECT_EQ(a->channelHandle(), 0x51);
    EXPECT_EQ(a->writeTimeout(), 50);
    EXPECT_EQ(a->readTimeout(), 50);
    const uint8_t data[2] = {1, 2};
    EXPECT_EQ(a->Write(0x601, data, 2), 2);
    EXPECT_EQ(received(peerA).id, 0x601u);
    EXPECT_EQ(b->Write(0x602, data, 2), 2);
    EXPECT_EQ(received(peerB).id, 0x602u);
}

TEST_F(PeakSystemCanTest, UnknownOrUnmappedNamesOpenButFailEverythingAfter)
{
    // Two kinds of name are mixed here: some are not in the table at all, and others, such as
    // PCAN_PCIBUS1 and PCAN_USBBUS3, are listed but have no interface behind them in this fixture.
    // Both open with 0 and leave the handle at 0.
    for (const char* name : {"pcan_usbbus1", "PCAN_NOSUCH", "PCAN_PCIBUS1", "PCAN_USBBUS3", ""}) {
        SCOPED_TRACE(name);
        PeakSystemCan dev(name, 500000, 0, 0, 0);
        EXPECT_EQ(dev.Open(), 0);
        EXPECT_EQ(dev.channelHandle(), 0);
        EXPECT_EQ(dev.Start(), -1);
        EXPECT_EQ(dev.statusText(), ""); // failed before the bit rate was looked at
        uint32_t id;
        uint8_t in[8];
        EXPECT_EQ(dev.Read(&id, in, 8), -1);
        EXPECT_EQ(dev.Write(0x601, in, 1), -1);
        EXPECT_EQ(dev.Flush(), -1);
        // Stop, Reserved and Close still succeed without a channel, unlike Start, Read, Write and
        // Flush above, so cleaning up after a failed start raises no second error.
        EXPECT_EQ(dev.Stop(), 0);
        EXPECT_EQ(dev.Reserved(), 0);
        EXPECT_EQ(dev.Close(), 0);
    }
}

TEST_F(PeakSystemCanTest, StartRefusesRatesWithoutACode)
{
    PeakSystemCan dev("PCAN_USBBUS1", 20000, 0, 0, 0);
    // Open does not judge the bit rate; the refusal comes from Start. A caller must check both
    // results.
    EXPECT_EQ(dev.Open(), 0);
    EXPECT_EQ(dev.Start(), -1);
    EXPECT_EQ(dev.statusText(), "Invaild Bit Rate");
    for (int rate : {1000000, 250000, 10000}) {
        // The second channel is used because the refused device is still in scope with the first
        // one open.
        PeakSystemCan ok("PCAN_USBBUS2", rate, 0, 0, 0);
        EXPECT_EQ(ok.Open(), 0);
        EXPECT_EQ(ok.Start(), 0) << rate;
    }
}

// An interface brought up at 250 kbit/s by an administrator, for a process that may not change
// rates: the caller's rate is checked once, and a mismatch names both rates.
TEST_F(PeakSystemCanTest, OpensAtTheInterfacesRateWithoutReRatingIt)
{
    busA.setFixedBitRate(250000);
    {
        // The inner block ends this device before the mismatch part, which needs the same channel.
        auto dev = started("PCAN_USBBUS1", 250000);
        EXPECT_NE(dev->channelHandle(), 0);
        send(peerA, 0x581, {1, 2});
        uint32_t id = 0;
        uint8_t data[8] = {};
        EXPECT_EQ(dev->Read(&id, data, 8), 2);
        EXPECT_EQ(id, 0x581u);
    }
    // When the rates already agree, not even one attempt to set the rate is allowed, since a
    // process without that right would fail on it.
    EXPECT_EQ(busA.rateChangeAttempts(), 0);

    PeakSystemCan dev("PCAN_USBBUS1", 500000, 0, 0, 0);
    // The result of Open is left unchecked because the mismatch has to be reported by Start at the
    // latest.
    dev.Open();
    EXPECT_LT(dev.Start(), 0);
    EXPECT_NE(dev.statusText().find("250000"), std::string::npos) << dev.statusText();
    EXPECT_NE(dev.statusText().find("500000"), std::string::npos) << dev.statusText();
    EXPECT_LE(busA.rateChangeAttempts(), 1) << "the interface is re-rated at most once";
}

TEST_F(PeakSystemCanTest, CloseAndASecondOpenReleaseTheChannel)
{
    auto dev = started("PCAN_USBBUS1");
    EXPECT_EQ(dev->Open(), 0); // opening again releases the channel first
    EXPECT_EQ(dev->channelHandle(), 0x51);
    dev.reset();
    auto again = started("PCAN_USBBUS1");
    // Unlike the reset above, this frees the channel while the object lives on, so the third
    // device can start although this one still exists.
    EXPECT_EQ(again->Close(), 0);
    EXPECT_EQ(again->channelHandle(), 0);
    // Closing a device that holds no channel is not an error here; it returns 0 again.
    EXPECT_EQ(again->Close(), 0);
    auto third = started("PCAN_USBBUS1");
    EXPECT_EQ(third->channelHandle(), 0x51);
}

TEST_F(PeakSystemCanTest, ListingChecksTheMappingOnlyAndInitialisesNoChannel)
{
    auto dev = started("PCAN_USBBUS1");
    ASSERT_EQ(EnumeratePeakChannels(), 2);
    char name[128];
    // The index 59 equals the table size, so it is one past the last row and must be refused.
    EXPECT_EQ(GetPeakChannelName(59, name), -1);

    // Still initialised and working, and the second channel was not initialised by the listing.
    const uint8_t data[1] = {5};
    EXPECT_EQ(dev->Write(0x601, data, 1), 1);
    EXPECT_EQ(received(peerA).id, 0x601u);
    EXPECT_EQ(pk::initialize(0x52, pk::kBtr500K, 0, 0, 0), pk::kOk);
    // No device object owns this channel, so the test has to give it back itself.
    pk::uninitialize(0x52);
}

} // namespace
} // namespace drivelink
