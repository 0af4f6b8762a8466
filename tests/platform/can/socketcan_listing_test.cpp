// SocketCAN interface listing and bit-rate settling on a fake sysfs tree, and the channel order
// of the two adapter kinds.

#include "platform/can/can_channel.h"
#include "platform/can/inprocess_bus.h"
#include "platform/can/socketcan_channel.h"
#include "tests/platform/can/can_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace trelm::can {
namespace {

using testing::TempDir;
using testing::VirtualBusPeer;

// The interface type that the listing keeps, and one that it must drop, as eth0 shows.
constexpr int kCan = 280;
constexpr int kEther = 1;

// Turns a channel list into texts, so that one comparison checks its length, its order and the
// label of each entry.
std::vector<std::string> descriptions(const std::vector<CanChannelInfo>& list)
{
    std::vector<std::string> out;
    for (const auto& info : list)
        out.push_back(info.description());
    return out;
}

class FakeSysfs : public ::testing::Test {
protected:
    // The interfaces are created out of name order on purpose, so a listing that returned them as
    // created would fail. Those with an empty driver stand for interfaces whose driver is not
    // known, which the channel list labels "socketcan".
    void SetUp() override
    {
        env.sysfsRoot = root.path();
        env.vcanDir = vcan.path();
        testing::addFakeInterface(root.path(), "eth0", kEther, "e1000e");
        testing::addFakeInterface(root.path(), "can2", kCan, "peak_usb");
        testing::addFakeInterface(root.path(), "can1", kCan, "kvaser_usb");
        testing::addFakeInterface(root.path(), "can0", kCan, "kvaser_pciefd");
        testing::addFakeInterface(root.path(), "vcan0", kCan, "");
        testing::addFakeInterface(root.path(), "can3", kCan, "pcan_pci");
        testing::addFakeInterface(root.path(), "slcan0", kCan, "");
    }

    TempDir root;
    TempDir vcan;
    CanEnvironment env;
};

TEST_F(FakeSysfs, ListsOnlyCanInterfacesInNameOrderWithTheirDrivers)
{
    const auto list = listSocketCanInterfaces(root.path());
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& itf : list)
        got.emplace_back(itf.name, itf.driver);
    const std::vector<std::pair<std::string, std::string>> want{
        {"can0", "kvaser_pciefd"}, {"can1", "kvaser_usb"}, {"can2", "peak_usb"},
        {"can3", "pcan_pci"},      {"slcan0", ""},         {"vcan0", ""}};
    EXPECT_EQ(got, want);
}

TEST_F(FakeSysfs, AdapterKindsOrderTheirOwnInterfacesFirstThenVirtualChannels)
{
    // sim1 is created before sim0, yet the lists below must show sim0 first.
    VirtualBusPeer sim1(vcan.path(), "sim1"), sim0(vcan.path(), "sim0");
    InProcessCanBus bus("unit-bus");

    // Interfaces of the other family are left out altogether, not moved to the end: can2 and can3
    // are missing here, as can0 and can1 are from the second list. Generic, virtual and in-process
    // channels appear in both.
    EXPECT_EQ(descriptions(listCanChannels(CanAdapterKind::Kvaser, env)),
              (std::vector<std::string>{"can0 (kvaser_pciefd)", "can1 (kvaser_usb)",
                                        "slcan0 (socketcan)", "vcan0 (socketcan)", "sim0 (virtual)",
                                        "sim1 (virtual)", "unit-bus (in-process)"}));
    EXPECT_EQ(descriptions(listCanChannels(CanAdapterKind::Peak, env)),
              (std::vector<std::string>{"can2 (peak_usb)", "can3 (pcan_pci)", "slcan0 (socketcan)",
                                        "vcan0 (socketcan)", "sim0 (virtual)", "sim1 (virtual)",
                                        "unit-bus (in-process)"}));
}

// The program's channel 0 of the Kvaser kind is a Kvaser adapter even where a generic interface
// sorts before it, as channel 0 of the PEAK kind is a PEAK adapter.
TEST(AdapterKindOrder, OwnAdaptersComeBeforeGenericInterfacesThatSortFirst)
{
    TempDir root;
    TempDir vcan;
    // In the fixture the adapters' names already sort before slcan0 and vcan0, so sorting by name
    // alone would pass there. Here the generic can0 sorts first, and only the rule that puts the
    // own family first makes can1 channel 0.
    testing::addFakeInterface(root.path(), "can0", kCan, "gs_usb");
    testing::addFakeInterface(root.path(), "can1", kCan, "kvaser_usb");
    testing::addFakeInterface(root.path(), "can2", kCan, "peak_usb");
    const CanEnvironment env{root.path(), vcan.path()};
    EXPECT_EQ(descriptions(listCanChannels(CanAdapterKind::Kvaser, env)),
              (std::vector<std::string>{"can1 (kvaser_usb)", "can0 (gs_usb)"}));
    EXPECT_EQ(descriptions(listCanChannels(CanAdapterKind::Peak, env)),
              (std::vector<std::string>{"can2 (peak_usb)", "can0 (gs_usb)"}));
}

TEST_F(FakeSysfs, MissingOrBrokenTreeListsNothing)
{
    EXPECT_TRUE(listSocketCanInterfaces(root.path() + "/nowhere").empty());
    // An interface without a readable type is not a CAN interface.
    std::filesystem::create_directories(root.path() + "/sys/class/net/can9");
    // Seven interfaces were created and eth0 is no CAN interface, which leaves six; can9 must not
    // make it seven.
    EXPECT_EQ(listSocketCanInterfaces(root.path()).size(), 6u);
}

TEST(DriverFamilyTest, ClassifiesDriversByName)
{
    // The empty name is the case of slcan0 and vcan0 in the fixture: as Other, they are offered to
    // both adapter kinds.
    const std::pair<const char*, DriverFamily> cases[] = {
        {"kvaser_usb", DriverFamily::Kvaser},
        {"kvaser_pci", DriverFamily::Kvaser},
        {"peak_usb", DriverFamily::Peak},
        {"peak_pciefd", DriverFamily::Peak},
        {"pcan_usb", DriverFamily::Peak},
        {"vcan", DriverFamily::Other},
        {"", DriverFamily::Other},
        {"gs_usb", DriverFamily::Other},
    };
    for (const auto& [driver, family] : cases)
        EXPECT_EQ(driverFamily(driver), family) << driver;
}

// An interface's bit rate as a table that a test fills: nothing means "cannot be read".
class FakeControl : public SocketCanControl {
public:
    std::optional<int> bitRate(const std::string& ifname) override
    {
        const auto it = rates.find(ifname);
        return it == rates.end() ? std::nullopt : std::optional<int>(it->second);
    }
    bool setBitRate(const std::string& ifname, int bitRate) override
    {
        // Counted before the permission check, so a refused attempt counts as well; the table
        // below expects 1 call for such rows.
        ++setCalls;
        if (!permitted)
            return false;
        rates[ifname] = bitRate;
        return true;
    }

    std::map<std::string, int> rates;
    bool permitted = false;
    int setCalls = 0;
};

TEST(SettleBitRateTest, AcceptsMatchingOrSettableRatesAndExplainsAMismatch)
{
    struct Case {
        const char* what;
        // No value means that the rate cannot be read, which is different from a rate that is
        // known to be wrong.
        std::optional<int> current;
        bool permitted;
        bool ok;
        int setCalls;
    };
    // A set is attempted whenever the current rate is not known to match. If it is refused, only a
    // known mismatch is a failure: 250000 against 500000 fails, while an unreadable rate is let
    // through because nothing contradicts the request.
    const Case cases[] = {
        {"same rate, nothing to set", 500000, false, true, 0},
        {"other rate, set permitted", 250000, true, true, 1},
        {"other rate, not permitted", 250000, false, false, 1},
        {"unreadable rate, set permitted", std::nullopt, true, true, 1},
        {"unreadable rate, not permitted", std::nullopt, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeControl control;
        // An unreadable rate is made by leaving the interface out of the table, for which bitRate
        // returns nothing.
        if (c.current)
            control.rates["can0"] = *c.current;
        control.permitted = c.permitted;
        // The returned text is the result: empty means that the channel can be used.
        const std::string problem = settleBitRate("can0", 500000, control);
        EXPECT_EQ(problem.empty(), c.ok) << problem;
        EXPECT_EQ(control.setCalls, c.setCalls);
        // The text must name both the rate found and the rate wanted, so that a user can see what
        // to change. Each failing row has 250000 as its current rate.
        if (!c.ok) {
            EXPECT_NE(problem.find("250000"), std::string::npos);
            EXPECT_NE(problem.find("500000"), std::string::npos);
        }
    }
}

TEST(SocketCanChannelTest, MissingInterfaceFailsTheOpenWithAText)
{
    // An empty table that permits nothing counts as an unreadable rate, which settleBitRate
    // accepts. The failure below therefore comes from the missing interface, not from the bit
    // rate.
    FakeControl control;
    SocketCanChannel ch("nosuchcan7", control);
    EXPECT_FALSE(ch.open());
    EXPECT_NE(ch.statusText().find("nosuchcan7"), std::string::npos);
}

} // namespace
} // namespace trelm::can
