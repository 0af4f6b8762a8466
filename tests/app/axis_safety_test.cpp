#include "app/session/axis_safety.h"

#include "app/session/drive_session.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/firmware_version.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/testing/recording_drive_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using app::session::StateMayBeLive;

struct StateCase {
    std::optional<uint16_t> status; // nullopt: the read failed
    bool mayBeLive;
    const char* what;
};

// Only a state read now as one without torque is off; everything else may hold the axis.
TEST(AxisSafetyRule, OnlyAStateReadAsOneWithoutTorqueIsOff)
{
    const StateCase cases[] = {
        {0x0000, false, "not ready to switch on"},
        {0x0250, false, "switch on disabled"},
        {0x0231, false, "ready to switch on"},
        {0x0233, false, "switched on"},
        {0x0218, false, "fault"},
        {0x0237, true, "operation enabled"},
        {0x0637, true, "operation enabled, target reached"},
        {0x0207, true, "quick stop active"},
        {0x021F, true, "fault reaction active"},
        {0x0025, true, "a word that matches no state"},
        {std::nullopt, true, "a failed read"},
    };
    for (const StateCase& c : cases)
        EXPECT_EQ(StateMayBeLive(c.status), c.mayBeLive) << c.what;
}

} // namespace

namespace {

// Two one-axis devices on a recording bus; the selection is device 1's axis.
class HeldDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::session::setServoSleep([](int) {});
        const float v = drivemodel::parseFirmwareVersion("0.2071");
        std::vector<std::unique_ptr<CDeviceManager>> drives;
        for (int device = 0; device < 2; ++device)
            drives.push_back(CServoDriveV2::create(0, device, 0x20000001u, v, 1u, 0u,
                                                   drivemodel::testing::recordError));
        session.AttachDrives(0, drivemodel::kLinkKvaserCan, std::move(drives));
        ASSERT_EQ(session.drives().size(), 2u);
        // Switch on disabled: an enable would write its first step at once.
        rec.bus.setValue(0x6041, 0, 0x0250);
    }
    void TearDown() override { app::session::setServoSleep(nullptr); }

    // The controlwords written to a device.
    std::vector<uint32_t> controlwords(int device) const
    {
        std::vector<uint32_t> out;
        for (const auto& a : rec.bus.accesses())
            if (a.kind == drivemodel::testing::AccessKind::Write && a.driveIndex == device
                && a.index == 0x6040)
                out.push_back(a.value);
        return out;
    }

    drivemodel::testing::ScopedRecordingBus rec{0};
    app::session::DriveSession session;
};

} // namespace

// Every way the program enables an axis or starts operation writes nothing to a device a job
// holds, and says no; the other device is enabled as before, and so is the first once let go.
TEST_F(HeldDeviceTest, NothingEnablesAnAxisOfADeviceAJobHolds)
{
    using namespace app::session;
    struct Enabler {
        const char* what;
        std::function<bool()> run; // false: it tells that nothing was enabled or started
    };
    CDeviceManager& held = *session.drives()[0];
    const Enabler enablers[] = {
        {"EnableAxis", [&] { return EnableAxis(session, held); }},
        {"SetServoState", [&] { return session.SetServoState(true); }},
        {"SetServoState of an axis", [&] { return session.SetServoState(held, true); }},
        {"SetServoStateAllAxes", [&] { return session.SetServoStateAllAxes(true).empty(); }},
        {"StartOperation",
         [&] {
             bool setUp = false;
             const bool started = StartOperation(session, held, 0x1F, [&] { setUp = true; });
             EXPECT_EQ(setUp, started);
             return started;
         }},
        {"StartMove",
         [&] {
             session.StartMove(1, 1000, true, false);
             return !controlwords(0).empty();
         }},
    };
    const uint64_t hold = session.HoldDeviceForJob(0, {});
    for (const Enabler& e : enablers) {
        rec.bus.clearAccesses();
        EXPECT_FALSE(e.run()) << e.what;
        EXPECT_TRUE(rec.bus.accesses().empty()) << e.what;
    }
    rec.bus.clearAccesses();
    EnableAxis(session, *session.drives()[1]);
    EXPECT_FALSE(controlwords(1).empty()) << "the device no job holds";

    session.ReleaseDevice(hold);
    for (const Enabler& e : enablers) {
        rec.bus.clearAccesses();
        e.run();
        EXPECT_FALSE(controlwords(0).empty()) << e.what << " after the job";
    }
}
