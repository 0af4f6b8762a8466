/*
 * Checks how a statusword is turned into a drive state and which controlwords lead from one state
 * to the next. Tables pair raw words with expected results: one goes through decodeState,
 * isServoOn and isFault, another through enableStepCommand. One test sweeps the whole 16-bit range
 * to show that the order in which the state table is searched cannot change the result. The
 * functions take plain values and the tests share nothing that changes, so they can run in any
 * order.
 */
#include "drivemodel/cia402_state.h"

#include <gtest/gtest.h>

namespace cia402 = drivemodel::cia402;
using cia402::DriveState;

namespace {

// servoOn is listed apart from the state because two states have it: 0x0027 and 0x0007 differ only
// in bit 5, and an active quick stop still counts as servo on.
struct DecodeCase {
    Uint16 statusWord;
    DriveState state;
    bool servoOn;
};

// Statuswords as drives report them, with the bits outside a state's mask set and clear.
const DecodeCase kDecodeCases[] = {
    {0x0000, DriveState::NotReadyToSwitchOn, false},
    {0x0020, DriveState::NotReadyToSwitchOn, false},
    {0x0040, DriveState::SwitchOnDisabled, false},
    {0x0060, DriveState::SwitchOnDisabled, false}, // quick-stop bit is free in this state
    {0x0250, DriveState::SwitchOnDisabled, false},
    {0x0021, DriveState::ReadyToSwitchOn, false},
    {0x0231, DriveState::ReadyToSwitchOn, false},
    {0x0023, DriveState::SwitchedOn, false},
    {0x0027, DriveState::OperationEnabled, true},
    {0x1637, DriveState::OperationEnabled, true}, // target reached, set-point ack, voltage
    {0x0007, DriveState::QuickStopActive, true},
    {0x0417, DriveState::QuickStopActive, true},
    {0x000F, DriveState::FaultReactionActive, false},
    {0x002F, DriveState::FaultReactionActive, false},
    {0x0008, DriveState::Fault, false},
    {0x0028, DriveState::Fault, false},
    {0x0288, DriveState::Fault, false},
    {0x0001, DriveState::Unknown, false},
    {0x0041, DriveState::Unknown, false},
    {0x0025, DriveState::Unknown, false},
};

TEST(Cia402State, DecodesEveryStateUnderItsMask)
{
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(testing::Message() << "statusword 0x" << std::hex << c.statusWord);
        EXPECT_EQ(cia402::decodeState(c.statusWord), c.state);
        EXPECT_EQ(cia402::isServoOn(c.statusWord), c.servoOn);
        // isFault follows the decoded state and not the fault bit, so 0x000F must give false while
        // the fault reaction is still running.
        EXPECT_EQ(cia402::isFault(c.statusWord), c.state == DriveState::Fault);
    }
}

TEST(Cia402State, EveryStatuswordMatchesAtMostOneState)
{
    // The counter is wider than 16 bits: a Uint16 would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (unsigned word = 0; word <= 0xFFFF; ++word) {
        int matches = 0;
        for (const auto& e : cia402::kStates)
            matches += (word & e.mask) == e.value ? 1 : 0;
        // With two matches the table's order would decide. ASSERT ends the test at the first bad
        // word instead of reporting thousands of them.
        ASSERT_LE(matches, 1) << "statusword " << word;
        // The state bits the frame keeps decide the state alone.
        ASSERT_EQ(cia402::decodeState(static_cast<Uint16>(word)),
                  cia402::decodeState(static_cast<Uint16>(word & cia402::kStateBitsMask)));
    }
}

TEST(Cia402State, StateNames)
{
    EXPECT_EQ(cia402::stateName(DriveState::OperationEnabled), "Operation Enabled");
    EXPECT_EQ(cia402::stateName(DriveState::Fault), "Fault");
    EXPECT_EQ(cia402::stateName(DriveState::Unknown), "Unknown");
}

TEST(Cia402State, StatusBits)
{
    EXPECT_TRUE(cia402::isTargetReached(0x0400));
    EXPECT_FALSE(cia402::isTargetReached(0x0237));
    EXPECT_TRUE(cia402::hasWarning(0x00A7));
    EXPECT_TRUE(cia402::hasFaultBit(0x000F));
    EXPECT_FALSE(cia402::hasFaultBit(0x0027));
}

TEST(Cia402State, EnableWalkCommands)
{
    struct Step {
        DriveState from;
        std::optional<Uint16> command;
    };
    // Where the walk has no next step the result is empty and not 0x0000, since that word is
    // itself the disable-voltage command.
    const Step steps[] = {
        {DriveState::SwitchOnDisabled, 0x0006},
        {DriveState::ReadyToSwitchOn, 0x0007},
        {DriveState::SwitchedOn, 0x000F},
        {DriveState::OperationEnabled, std::nullopt},
        {DriveState::QuickStopActive, std::nullopt},
        {DriveState::Fault, std::nullopt},
        {DriveState::FaultReactionActive, std::nullopt},
        {DriveState::NotReadyToSwitchOn, std::nullopt},
        {DriveState::Unknown, std::nullopt},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(cia402::stateName(s.from)));
        EXPECT_EQ(cia402::enableStepCommand(s.from), s.command);
    }
}

TEST(Cia402State, ControlWords)
{
    EXPECT_EQ(cia402::kCommandDisableVoltage, 0x0000);
    EXPECT_EQ(cia402::kCommandQuickStop, 0x0002);
    EXPECT_EQ(cia402::kCommandFaultReset, 0x0080);
    // The base is 0x0F plus the start bit 0x10. The first argument adds 0x20 and the second 0x40,
    // so both together give 0x1F + 0x60 = 0x7F.
    EXPECT_EQ(cia402::newSetPointCommand(false, false), 0x001F);
    EXPECT_EQ(cia402::newSetPointCommand(true, false), 0x003F);
    EXPECT_EQ(cia402::newSetPointCommand(true, true), 0x007F);
    EXPECT_EQ(cia402::newSetPointCommand(false, true), 0x005F);
    // These helpers change one bit and keep the rest: halt is 0x0100, and homing start is 0x0010,
    // the same bit that starts a new set-point.
    EXPECT_EQ(cia402::withHalt(0x000F), 0x010F);
    EXPECT_EQ(cia402::withoutHalt(0x017F), 0x007F);
    EXPECT_EQ(cia402::withHomingStart(0x000F), 0x001F);
    EXPECT_EQ(cia402::withoutHomingStart(0x011F), 0x010F);
}

} // namespace
