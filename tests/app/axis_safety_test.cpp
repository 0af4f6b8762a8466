#include "app/session/axis_safety.h"

#include <gtest/gtest.h>

#include <optional>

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
