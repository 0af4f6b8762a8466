// The drive-profile axes: state machine, modes, profile moves, homing, halt and quick stop, the motion
// table, and the journals, driven through SDO frames on a node with a hand-moved clock.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "sim/node.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

// Runs a simulated two-axis drive through its controlword, mode and target objects and checks the
// statusword, positions and velocities that come back. The helpers turn an object index and an
// axis into SDO requests, hand them to the node directly and decode the reply. Model time is moved
// by advance calls, so a check right after a write sees what the write did by itself, and a check
// after an advance sees the motion. Later tests leave the fixture and use a Simulator or a Node of
// their own for the journals, the running clock and the position offset.
class SimAxis : public ::testing::Test {
protected:
    static NodeConfig config()
    {
        NodeConfig c = test::nodeConfig(1);
        c.productCode = 0x20000001; // second generation, two axes
        return c;
    }
    // Writes through the SDO server; returns the abort code (0 when confirmed).
    uint32_t write(uint16_t index, uint32_t value, unsigned axis = 0, uint8_t sub = 0)
    {
        // The objects of neighbouring axes lie 0x800 apart: 0x6040 of axis 1 is 0x6840.
        auto out =
            test::exchange(*node, test::download(1, uint16_t(index + axis * 0x800), sub, value));
        // No reply, or more than one, gives a value that cannot pass for the 0 of a confirmed
        // write.
        if (out.size() != 1)
            return 0xFFFFFFFF;
        // 0x60 is the SDO confirmation of a download; in an abort reply the last four data bytes
        // carry the code.
        return out[0].frame.data[0] == 0x60 ? 0 : getU32(&out[0].frame.data[4]);
    }
    // The result has 64 bits so that signed and unsigned 32-bit objects both fit without a change
    // of sign.
    int64_t read(uint16_t index, unsigned axis = 0, uint8_t sub = 0)
    {
        auto out = test::exchange(*node, test::upload(1, uint16_t(index + axis * 0x800), sub));
        EXPECT_EQ(out.size(), 1u);
        const SimFrame& f = out[0].frame;
        EXPECT_NE(f.data[0], 0x80) << std::hex << index;
        const uint32_t raw = getU32(&f.data[4]);
        const ObjectEntry* e = node->objects().find(uint16_t(index + axis * 0x800), sub);
        // The frame carries bare bytes, so the node's own dictionary entry decides how they are
        // widened: 0xFF in an I8 object is -1, and 0xFFFFFFE7 in an I32 object is -25.
        switch (e->type) {
        case ValueType::I8: return int8_t(raw);
        case ValueType::I16: return int16_t(raw);
        case ValueType::I32: return int32_t(raw);
        default: return raw & e->mask();
        }
    }
    uint16_t status(unsigned axis = 0) { return uint16_t(read(0x6041, axis)); }
    // Returns void because the ASSERT macros need it; a failed step leaves this helper but not the
    // calling test. The mode goes in before the controlwords, so the axis is enabled in the mode
    // the test wants.
    void enable(int8_t mode, unsigned axis = 0)
    {
        ASSERT_EQ(write(0x6060, uint8_t(mode), axis), 0u);
        ASSERT_EQ(write(0x6040, 0x06, axis), 0u);
        ASSERT_EQ(write(0x6040, 0x0F, axis), 0u);
        // The mask 0x6F keeps the bits that tell the states apart and drops bit 4, voltage
        // enabled; 0x27 is operation enabled.
        ASSERT_EQ(status(axis) & 0x6F, 0x27);
    }
    // Advances until the status has the bits, at most limitMs; returns the milliseconds taken.
    int runUntil(uint16_t bits, int limitMs, unsigned axis = 0)
    {
        // The status is read before the clock moves, so bits that are already up give 0. With a
        // limit of 2000 the reads fall at 0 to 1999 ms, and -1 means none of them matched.
        for (int ms = 0; ms < limitMs; ++ms) {
            // With several bits asked for, such as 0x1400, they must be up in the same read.
            if ((status(axis) & bits) == bits)
                return ms;
            node->advance(1);
        }
        return -1;
    }
    // A new node drops the state, position and object values left by earlier steps, so the next
    // case starts with switch-on disabled.
    void reset() { node = std::make_unique<Node>(config()); }
    std::unique_ptr<Node> node = std::make_unique<Node>(config());
};

TEST_F(SimAxis, StateMachineWalks)
{
    struct Step {
        uint16_t controlword;
        uint16_t state; // statusword & 0x6F
    };
    struct Walk {
        const char* what;
        std::vector<Step> steps;
    };
    // Expected states: 0x40 is switch on disabled, 0x21 ready to switch on, 0x23 switched on, 0x27
    // operation enabled and 0x07 quick stop active.
    const std::vector<Walk> walks = {
        {"shutdown, switch on, enable", {{0x06, 0x21}, {0x07, 0x23}, {0x0F, 0x27}}},
        {"enable straight from ready", {{0x06, 0x21}, {0x0F, 0x27}}},
        {"disable operation goes back to switched on", {{0x06, 0x21}, {0x0F, 0x27}, {0x07, 0x23}}},
        {"shutdown from enabled", {{0x06, 0x21}, {0x0F, 0x27}, {0x06, 0x21}}},
        {"disable voltage from anywhere", {{0x06, 0x21}, {0x0F, 0x27}, {0x00, 0x40}}},
        {"quick stop from enabled, then at rest switched off",
         {{0x06, 0x21}, {0x0F, 0x27}, {0x02, 0x07}}},
        {"quick stop from ready", {{0x06, 0x21}, {0x02, 0x40}}},
        {"enable is refused while switch-on is disabled", {{0x0F, 0x40}, {0x07, 0x40}}},
    };
    for (const Walk& w : walks) {
        reset();
        // The clock stands still inside a walk, so each transition has to happen within the
        // controlword write.
        for (const Step& s : w.steps) {
            ASSERT_EQ(write(0x6040, s.controlword), 0u) << w.what;
            EXPECT_EQ(status() & 0x6F, s.state)
                << w.what << ", controlword 0x" << std::hex << s.controlword;
            EXPECT_EQ(status() & 0x0210, 0x0210) << "voltage enabled and remote";
        }
    }
    // A quick stop at rest ends in switch on disabled on the next step.
    node->advance(1);
    EXPECT_EQ(status() & 0x6F, 0x40);
}

// The fault reset acts on bit 7 going from 0 to 1, not on its level, which the second half shows
// with a controlword that already holds 0x80.
TEST_F(SimAxis, FaultAndResetOnTheRisingEdge)
{
    enable(mode::ProfilePosition);
    node->axis(0)->raiseFault(0x7500);
    // In the fault state bit 5 is not part of the pattern, so the mask here is 0x4F instead of
    // 0x6F.
    EXPECT_EQ(status() & 0x4F, 0x08);
    EXPECT_EQ(read(0x603F), 0x7500);
    ASSERT_EQ(write(0x6040, 0x0F), 0u); // nothing but a reset leaves the fault
    EXPECT_EQ(status() & 0x4F, 0x08);
    ASSERT_EQ(write(0x6040, 0x80), 0u);
    // A reset leads to switch on disabled, not back to the enabled state, and it clears the error
    // code as well.
    EXPECT_EQ(status() & 0x4F, 0x40);
    EXPECT_EQ(read(0x603F), 0);
    node->axis(0)->raiseFault(0x7500);
    ASSERT_EQ(write(0x6040, 0x80), 0u); // the bit is still high: no edge
    EXPECT_EQ(status() & 0x4F, 0x08);
    // Lowering bit 7 first makes the next 0x80 a rising edge again.
    ASSERT_EQ(write(0x6040, 0x00), 0u);
    ASSERT_EQ(write(0x6040, 0x80), 0u);
    EXPECT_EQ(status() & 0x4F, 0x40);
}

TEST_F(SimAxis, ModeIsMirroredAtOnceAndPerAxis)
{
    ASSERT_EQ(write(0x6060, 3), 0u);
    EXPECT_EQ(read(0x6061), 3);
    // 0xFF is -1 in the 8-bit mode object; axis 1 has its own copy at 0x6860, so axis 0 must still
    // show 3 afterwards.
    ASSERT_EQ(write(0x6060, 0xFF, 1), 0u);
    EXPECT_EQ(read(0x6061, 1), -1);
    EXPECT_EQ(read(0x6061), 3);
    ASSERT_EQ(write(0x6040, 0x06, 1), 0u);
    EXPECT_EQ(status(1) & 0x6F, 0x21);
    EXPECT_EQ(status(0) & 0x6F, 0x40);
    // The layout has two axes: the third one's objects are not there.
    auto out = test::exchange(*node, test::upload(1, 0x7041, 0));
    // 0x7041 is 0x6041 + 2 x 0x800. The frame is exchanged directly because read() treats an abort
    // reply as a failure.
    EXPECT_EQ(getU32(&out[0].frame.data[4]), abort_code::NoObject);
}

TEST_F(SimAxis, ProfilePositionMoveTakesItsTimeAndReachesTheTarget)
{
    enable(mode::ProfilePosition);
    ASSERT_EQ(write(0x6081, 10000), 0u);  // counts/s
    ASSERT_EQ(write(0x6083, 100000), 0u); // counts/s^2
    ASSERT_EQ(write(0x6084, 100000), 0u);
    ASSERT_EQ(write(0x607A, 5000), 0u);
    EXPECT_NE(status() & sw::TargetReached, 0);
    // 0x1F is the enabled controlword 0x0F plus bit 4, whose rise hands over the target written
    // before.
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    EXPECT_NE(status() & sw::SetPointAck, 0) << "set-point acknowledged";
    node->advance(1);
    EXPECT_EQ(status() & sw::TargetReached, 0) << "moving";
    // Dropping bit 4 ends the handshake and clears the acknowledge bit, while the move itself goes
    // on.
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    EXPECT_EQ(status() & sw::SetPointAck, 0);

    node->advance(250);
    const int64_t halfway = read(0x6064);
    // After 0.25 s the ramp has covered 500 counts and 0.15 s at full speed another 1500, so the
    // axis is near 2000.
    EXPECT_GT(halfway, 500);
    EXPECT_LT(halfway, 4500);
    EXPECT_GT(read(0x606C), 5000) << "velocity near the profile velocity";
    EXPECT_GT(read(0x2181), 0) << "current against friction";
    // The three reads belong to the same instant since the clock does not move between them;
    // otherwise demand less actual would not match the following error.
    EXPECT_EQ(read(0x6062) - read(0x6064), read(0x60F4)) << "following error";

    const int ms = runUntil(sw::TargetReached, 2000);
    ASSERT_GT(ms, 0);
    // 5000 counts at 10000 counts/s with 0.1 s ramps: about 0.6 s in all.
    EXPECT_NEAR(250 + ms, 600, 60);
    EXPECT_EQ(read(0x6064), 5000);
    EXPECT_EQ(read(0x606C), 0);
}

TEST_F(SimAxis, RelativeImmediateAndQueuedSetPoints)
{
    enable(mode::ProfilePosition);
    ASSERT_EQ(write(0x607A, 1000), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    // This wait starts without an advance, so it relies on target reached falling as the set-point
    // is taken. If the bit stayed up, runUntil would return 0 and the position would be read too
    // early.
    ASSERT_GE(runUntil(sw::TargetReached, 3000), 0);
    ASSERT_EQ(read(0x6064), 1000);

    // Relative: the target adds to the last one.
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x607A, uint32_t(-300)), 0u);
    // 0x5F is 0x1F plus bit 6, relative: 1000 - 300 = 700. Bit 4 was lowered just before, without
    // which this write would be no edge.
    ASSERT_EQ(write(0x6040, 0x5F), 0u);
    ASSERT_GE(runUntil(sw::TargetReached, 3000), 0);
    EXPECT_EQ(read(0x6064), 700);

    // Without "change immediately" a new set-point waits for the running move; with it, it replaces it.
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x607A, 3000), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    node->advance(50);
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x607A, 2000), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    // The status is polled once a millisecond, so the bit must not show between the two moves; if
    // it did, the wait would end at 3000.
    ASSERT_GE(runUntil(sw::TargetReached, 5000), 0);
    EXPECT_EQ(read(0x6064), 2000) << "queued target runs after the first";

    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x607A, 9000), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    node->advance(50);
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x607A, 1500), 0u);
    // 0x3F adds bit 5, change immediately. The axis has left 2000 towards 9000, so it has to turn
    // round to get to 1500.
    ASSERT_EQ(write(0x6040, 0x3F), 0u);
    ASSERT_GE(runUntil(sw::TargetReached, 5000), 0);
    EXPECT_EQ(read(0x6064), 1500);
}

TEST_F(SimAxis, HaltStopsAMoveWithTheProfileDeceleration)
{
    enable(mode::ProfilePosition);
    ASSERT_EQ(write(0x607A, 100000), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    // The profile objects are left at their defaults; 300 ms is well past the 100 ms ramp, so the
    // halt meets the axis at full speed.
    node->advance(300);
    // 0x11F sets bit 8, halt, and keeps bit 4 high, so no new set-point is started by the same
    // write.
    ASSERT_EQ(write(0x6040, 0x11F), 0u);
    // During a halt the target reached bit reports standstill, not arrival at 100000.
    const int ms = runUntil(sw::TargetReached, 2000);
    EXPECT_NEAR(ms, 100, 30) << "10000 counts/s at 100000 counts/s^2";
    const int64_t stopped = read(0x6064);
    EXPECT_LT(stopped, 100000);
    node->advance(100);
    // The halted move must not creep on while the halt bit stays set.
    EXPECT_EQ(read(0x6064), stopped);
}

TEST_F(SimAxis, QuickStopUsesTheQuickDecelerationThenSwitchesOff)
{
    enable(mode::ProfileVelocity);
    // From 10000 counts/s this deceleration takes 10 ms, against 100 ms at 100000 counts/s^2, so
    // the check after 5 ms falls in the middle of the stop.
    ASSERT_EQ(write(0x6085, 1000000), 0u);
    ASSERT_EQ(write(0x60FF, 10000), 0u);
    node->advance(300);
    // Quick stop is active low: 0x02 has bit 2 cleared and bit 1 still set.
    ASSERT_EQ(write(0x6040, 0x02), 0u);
    EXPECT_EQ(status() & 0x6F, 0x07) << "quick stop active";
    node->advance(5);
    EXPECT_LT(read(0x606B), 10000) << "slowing down";
    node->advance(100);
    EXPECT_EQ(read(0x606C), 0);
    EXPECT_EQ(status() & 0x6F, 0x40) << "at rest the drive switches off";
}

// Quick stop option codes 5 to 8 keep the axis in quick stop active, holding, once at rest; the
// others let it switch off. Disable voltage still switches a holding axis off.
TEST_F(SimAxis, QuickStopOptionCodeDecidesWhetherTheAxisHoldsAtRest)
{
    const struct {
        int16_t option;
        uint16_t atRest;
    } cases[] = {{0, 0x40}, {2, 0x40}, {4, 0x40}, {5, 0x07}, {6, 0x07}, {8, 0x07}, {9, 0x40}};
    // The cases share one node, so each pass must end in switch on disabled for the next enable()
    // to work.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_EQ(write(0x605A, uint16_t(c.option)), 0u);
        enable(mode::ProfileVelocity);
        ASSERT_EQ(write(0x60FF, 10000), 0u);
        node->advance(100);
        ASSERT_EQ(write(0x6040, 0x02), 0u);
        // Long enough for the stop to finish, so the status below is the one at rest and not that
        // of the ramp.
        node->advance(500);
        EXPECT_EQ(read(0x606C), 0);
        EXPECT_EQ(status() & 0x6F, c.atRest);
        // For the options that hold, this is the way out of quick stop active; for the others the
        // axis is already off and stays so.
        ASSERT_EQ(write(0x6040, 0x00), 0u);
        EXPECT_EQ(status() & 0x4F, 0x40) << "disable voltage switches it off";
    }
}

TEST_F(SimAxis, ProfileVelocityFollowsTheRamps)
{
    enable(mode::ProfileVelocity);
    ASSERT_EQ(write(0x6083, 20000), 0u);
    ASSERT_EQ(write(0x6084, 40000), 0u);
    ASSERT_EQ(write(0x60FF, 2000), 0u);
    // 2000 counts/s at 20000 counts/s^2 takes 100 ms, so 50 ms gives 1000.
    node->advance(50);
    EXPECT_NEAR(double(read(0x606B)), 1000, 30) << "half way up the 0.1 s ramp";
    EXPECT_EQ(status() & sw::TargetReached, 0);
    node->advance(100);
    EXPECT_NEAR(double(read(0x606C)), 2000, 1);
    EXPECT_NE(status() & sw::TargetReached, 0);
    // In this mode a new target velocity acts as soon as it is written, with no controlword edge.
    ASSERT_EQ(write(0x60FF, uint32_t(-2000)), 0u);
    // Slowing from 2000 to 0 at 40000 counts/s^2 takes these 50 ms; the rise to -2000 then needs
    // 100 ms at the acceleration, which the next 200 ms cover.
    node->advance(50);
    EXPECT_NEAR(double(read(0x606B)), 0, 30) << "down at the deceleration";
    node->advance(200);
    EXPECT_NEAR(double(read(0x606C)), -2000, 1);
    const int64_t before = read(0x6064);
    node->advance(100);
    // 0.1 s at -2000 counts/s is -200 counts.
    EXPECT_NEAR(double(read(0x6064) - before), -200, 2);
    // Stopping from 2000 counts/s at 40000 counts/s^2 takes 50 ms, half of the time allowed below.
    ASSERT_EQ(write(0x6040, 0x10F), 0u); // halt
    node->advance(100);
    EXPECT_EQ(read(0x606C), 0);
    EXPECT_NE(status() & sw::TargetReached, 0);
}

TEST_F(SimAxis, HomingMethod37SetsThePositionAtOnce)
{
    enable(mode::ProfilePosition);
    // Moves away from zero first, so that the position set by the homing cannot be mistaken for an
    // untouched one.
    ASSERT_EQ(write(0x607A, 400), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    ASSERT_GE(runUntil(sw::TargetReached, 2000), 0);
    ASSERT_EQ(write(0x6040, 0x0F), 0u);

    ASSERT_EQ(write(0x6060, mode::Homing), 0u);
    ASSERT_EQ(write(0x6098, 37), 0u);
    ASSERT_EQ(write(0x607C, uint32_t(-25)), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    // No advance comes before this read: the position takes the home offset within the controlword
    // write.
    EXPECT_EQ(read(0x6064), -25);
    // The mask 0x3400 takes bit 13 (homing error, 0x2000), bit 12 (attained, 0x1000) and bit 10
    // (target reached, 0x0400).
    EXPECT_EQ(status() & 0x3400, 0x1400) << "attained, target reached, no error";
}

TEST_F(SimAxis, SearchingHomingTakesTimeAndUnknownMethodsFail)
{
    enable(mode::Homing);
    ASSERT_EQ(write(0x6098, 17), 0u);
    ASSERT_EQ(write(0x607C, 100), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    node->advance(10);
    EXPECT_EQ(status() & 0x1400, 0) << "searching";
    EXPECT_LT(read(0x606C), 0) << "odd methods search downwards";
    EXPECT_GT(runUntil(0x1400, 2000), 0);
    // When the search ends the position is set to the home offset, wherever the axis has
    // travelled.
    EXPECT_EQ(read(0x6064), 100);

    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x6098, 0), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    // Method 0 is accepted as an object value; it is the start that fails, and at once.
    EXPECT_NE(status() & sw::HomingError, 0);
}

// Bits 13, 12 and 10 of the statusword in homing mode: 0x0400 before a homing starts and after
// one is interrupted, 0 only while it runs; the tuning modes keep bit 10 for a tuning's end.
TEST_F(SimAxis, HomingModeShowsAHomingInProgressOnlyWhileOneRuns)
{
    // The axis is only made ready here, which shows that the pattern follows from the mode and
    // does not wait for the axis to be enabled.
    ASSERT_EQ(write(0x6060, mode::Homing), 0u);
    ASSERT_EQ(write(0x6040, 0x06), 0u);
    EXPECT_EQ(status() & 0x3400, 0x0400) << "switched off, not started";
    enable(mode::Homing);
    EXPECT_EQ(status() & 0x3400, 0x0400) << "enabled, not started";
    ASSERT_EQ(write(0x6098, 17), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    EXPECT_EQ(status() & 0x3400, 0) << "in progress from the start's own step";

    ASSERT_EQ(write(0x6040, 0x11F), 0u); // halt
    // Gives the search speed time to ramp down. The halt ends the homing, so a later start needs a
    // fresh edge of bit 4.
    node->advance(300);
    EXPECT_EQ(read(0x606C), 0);
    EXPECT_EQ(status() & 0x3400, 0x0400) << "interrupted by a halt";

    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    node->advance(10);
    EXPECT_EQ(status() & 0x3400, 0) << "started again";
    ASSERT_EQ(write(0x6040, 0x06), 0u); // servo off
    EXPECT_EQ(status() & 0x3400, 0x0400) << "interrupted by a servo off";

    // Each tuning mode gets a new node, so no bit left by the homing above can show through.
    for (int8_t tuning : {mode::PhaseTuning, mode::CurrentTuning, mode::VelocityTuning}) {
        reset();
        enable(tuning);
        EXPECT_EQ(status() & 0x2400, 0) << "no tuning ended yet in mode " << int(tuning);
    }
}

TEST_F(SimAxis, MotionTableStartRunsTheRecord)
{
    // The target motion index names the record by its object index; bit 4 starts it in mode -128.
    ASSERT_EQ(write(0x2713, mode::ProfilePosition, 0, 1), 0u);
    // Subindex 1 of the record holds the mode and subindex 2 the target, which is where the axis
    // ends up below.
    ASSERT_EQ(write(0x2713, 800, 0, 2), 0u);
    enable(mode::ProfilePosition);
    ASSERT_EQ(write(0x2700, 0x2713), 0u);
    // The mode changes while the axis is enabled, and it must do so before the edge, since the
    // mode at the edge decides between the record and a plain set-point.
    ASSERT_EQ(write(0x6060, uint8_t(kMotionTableMode)), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    EXPECT_EQ(read(0x2701), 0x2713) << "executing index";
    ASSERT_GE(runUntil(sw::TargetReached, 2000), 0);
    EXPECT_EQ(read(0x6064), 800);
    // In profile position the next edge is a plain set-point.
    ASSERT_EQ(write(0x6060, mode::ProfilePosition), 0u);
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x607A, 0), 0u);
    // 0x2700 still names the record, yet the axis goes to 0x607A's 0 instead of running the record
    // again.
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    ASSERT_GE(runUntil(sw::TargetReached, 2000), 0);
    EXPECT_EQ(read(0x6064), 0);
}

TEST_F(SimAxis, CaptureRecordsAxisZeroIntoTheFirstThreeBuffers)
{
    enable(mode::ProfileVelocity);
    ASSERT_EQ(write(0x60FF, 1000), 0u);
    // Arms for 300 samples; the 400 ms that follow are more than enough, so capturing() must be
    // false by then.
    node->armCapture(300);
    node->advance(400);
    EXPECT_FALSE(node->capturing());
    // Element n of buffer b is object 0x5200 + 4b + n/250, subindex n%250 + 1.
    EXPECT_EQ(read(0x5200, 0, 1), 0);
    // Compares element 299, at 0x5201 subindex 299 - 250 + 1 = 50, with element 249, the last of
    // 0x5200.
    EXPECT_GT(read(0x5201, 0, 50), read(0x5200, 0, 250)) << "positions rise";
    EXPECT_NEAR(double(read(0x5205, 0, 50)), 1000, 1) << "velocity at element 299";
    EXPECT_EQ(read(0x5201, 0, 51), 0) << "nothing after the armed samples";
}

TEST(SimJournals, RecordEverySdoAndTheControlwords)
{
    Simulator sim;
    NodeConfig c = test::nodeConfig(3);
    c.productCode = 0x20000001;
    sim.addNode(c);
    sim.setManualClock(true);
    // The loop is not started in this test. The journals are read straight after the four inject
    // calls, so each request must be handled inside its own call.
    sim.inject(test::download(3, 0x6840, 0, 0x06));
    sim.inject(test::upload(3, 0x6841, 0));
    sim.inject(test::download(3, 0x6041, 0, 1)); // read-only
    sim.inject(test::upload(3, 0x7040, 0));      // no third axis
    const auto sdo = sim.sdoJournal();
    // Refused requests are recorded too, with their abort code.
    ASSERT_EQ(sdo.size(), 4u);
    EXPECT_TRUE(sdo[0].write);
    EXPECT_EQ(sdo[0].node, 3);
    EXPECT_EQ(sdo[0].index, 0x6840);
    EXPECT_EQ(sdo[0].value, 6u);
    EXPECT_FALSE(sdo[1].write);
    // 0x0231 is ready to switch on (0x21) plus voltage enabled (0x10) and remote (0x200).
    EXPECT_EQ(sdo[1].value, 0x0231u);
    EXPECT_EQ(sdo[2].abortCode, abort_code::ReadOnly);
    EXPECT_EQ(sdo[3].abortCode, abort_code::NoObject);
    // Equal times are allowed because nothing advances the manual clock between the requests.
    EXPECT_LE(sdo[0].timeUs, sdo[3].timeUs);
    const auto cws = sim.controlwordJournal();
    ASSERT_EQ(cws.size(), 1u);
    // The axis comes from the object index: 0x6840 is 0x6040 + 0x800.
    EXPECT_EQ(cws[0].axis, 1u);
    EXPECT_EQ(cws[0].value, 6);
    sim.clearJournal();
    EXPECT_TRUE(sim.sdoJournal().empty());
    EXPECT_TRUE(sim.controlwordJournal().empty());
}

TEST(SimClock, RunsOnTheLoopUnlessManual)
{
    Simulator sim;
    sim.addNode(test::nodeConfig(1));
    sim.withNode(1, [](Node& n) { n.axis(0)->command(0x06); });
    sim.withNode(1, [](Node& n) {
        // The mode is in place before 0x0F enables the axis, and the target velocity follows once
        // it is enabled.
        n.objects().setValue(0x6060, 0, 3);
        n.axis(0)->command(0x0F);
        n.objects().setValue(0x60FF, 0, 100000);
    });
    // Reads inside withNode, as the other accesses here do, and copies the value out so nothing of
    // the node is kept after the call.
    const auto position = [&] {
        int32_t p = 0;
        sim.withNode(1, [&](Node& n) { p = int32_t(n.objects().value(0x6064, 0).value_or(0)); });
        return p;
    };
    // Set before start(), so that the loop has no chance to move the axis before the standstill is
    // checked.
    sim.setManualClock(true);
    sim.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(position(), 0) << "a manual clock stands still";
    sim.advanceClock(10);
    EXPECT_GT(position(), 0);
    const int32_t held = position();
    sim.setManualClock(false);
    bool moved = false;
    // Waits up to 200 x 5 ms, about a second, and stops at the first change, so a slow machine
    // does not fail the test.
    for (int i = 0; i < 200 && !moved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        moved = position() != held;
    }
    EXPECT_TRUE(moved);
    sim.stop();
}

} // namespace
} // namespace drivesim

namespace drivesim {
namespace {

TEST(SimPositionOffset, SecondGenerationActualPositionIsTheInternalValueLessTheOffset)
{
    // The second case is the edge of the range: negating -2147483648 wraps to the same 32-bit
    // value. It is written as -2147483647 - 1 because 2147483648 does not fit an int.
    struct Case {
        uint32_t productCode;
        unsigned axis;
        int32_t offset;
        int32_t expected;
    } cases[] = {{0x20000001, 0, 100, -100},
                 {0x20000001, 1, -2147483647 - 1, -2147483647 - 1},
                 {0x00000101, 0, 100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productCode);
        NodeConfig config = test::nodeConfig(1);
        config.productCode = c.productCode;
        config.dictionary = DictionaryKind::Tables;
        // Product codes below 0x10000000 belong to the first generation here, which gets a
        // software version of its own.
        if (c.productCode < 0x10000000)
            config.softwareVersion = "0.1088";
        Node node(config);
        // The first generation has no offset object: the write is refused and nothing moves.
        test::writeAxisObject(node, 0x20A5, uint32_t(c.offset), c.axis);
        node.advance(1);
        // The internal position stays 0, so the offset shows in 0x6064 alone.
        EXPECT_EQ(test::readAxisObject(node, 0x6063, c.axis), std::optional<uint32_t>(0));
        // Values are compared as raw 32-bit words: -100 is 0xFFFFFF9C.
        EXPECT_EQ(test::readAxisObject(node, 0x6064, c.axis),
                  std::optional<uint32_t>(uint32_t(c.expected)));
    }
}

} // namespace
} // namespace drivesim
