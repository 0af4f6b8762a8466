/*
 * Checks the rules that turn a capture request into register values, timings and yes-or-no
 * decisions, using tables of inputs and expected results. Each planning test fills an ArmInput,
 * passes it to PlanArm and reads the ArmPlan that comes back. The limits for uploading, re-arming
 * and reading a sample are probed on both sides through free functions. The tests share no state,
 * so their order does not matter.
 */
#include "scope/core/capture_plan.h"

#include <gtest/gtest.h>

namespace {

using namespace scope;

TEST(CapturePlan, PeriodsDurationsAndPollPeriods)
{
    // A block holds 250 samples, so 4 blocks at interval 20 and base 0.05 ms give 1000 samples 1
    // ms apart, or 1 s. The expected poll periods fit a fifth of that duration in whole
    // milliseconds: 12.5 ms gives 2, 25 ms gives 5, and 20 s stops at the cap of 200.
    struct Case {
        int blocks;
        uint32_t interval;
        double base, period, duration;
        int poll;
    } cases[] = {
        {4, 20, 0.05, 1.0, 1.0, 200},     {1, 1, 0.05, 0.05, 0.0125, 2},
        {4, 400, 0.05, 20.0, 20.0, 200},  {2, 1, 0.05, 0.05, 0.025, 5},
        {1, 1, 0.001, 0.001, 0.00025, 1}, // below 1 ms: the floor
        {1, 0, 0.05, 0.0, 0.0, 1},        // a zero interval never spins the poll
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocks << " x " << c.interval);
        ArmInput in;
        in.blocksSet = c.blocks;
        in.interval = c.interval;
        in.basePeriodMs = c.base;
        const ArmPlan plan = PlanArm(in);
        EXPECT_DOUBLE_EQ(plan.samplePeriodMs, c.period);
        EXPECT_DOUBLE_EQ(RecordDuration(plan.blocks, plan.samplePeriodMs), c.duration);
        EXPECT_EQ(plan.pollPeriodMs, c.poll);
        EXPECT_EQ(plan.intervalWrite, static_cast<uint16_t>(c.interval));
    }
}

TEST(CapturePlan, TriggerRule)
{
    const float exactly = 0.20695f; // stored in single precision: below 0.20695 as a double
    // Up to the firmware limit, manual tuning with mode display -128 writes 2 whatever mode the
    // frame asks for, as the last row shows with mode 1.
    struct Case {
        float firmware;
        bool manual;
        int8_t modeDisplay;
        int mode;
        uint8_t written;
        bool level;
    } cases[] = {
        {exactly, true, -128, 0, 2, false},
        {exactly, false, -128, 0, 0, false},
        {exactly, true, 1, 0, 0, false},
        {0.2071f, true, -128, 0, 0, true}, // newer firmware: the frame's mode as it is
        {0.2071f, false, 0, 7, 7, true},
        {0.1f, true, -128, 1, 2, false},
    };
    EXPECT_FALSE(FirmwareAbove20695(exactly));
    EXPECT_TRUE(FirmwareAbove20695(0.2070f));
    for (const Case& c : cases) {
        ArmInput in;
        in.firmwareVersion = c.firmware;
        in.manualTuning = c.manual;
        in.modeDisplay = c.modeDisplay;
        in.triggerMode = c.mode;
        in.triggerValue = -55;
        const ArmPlan plan = PlanArm(in);
        EXPECT_EQ(plan.triggerMode, c.written) << c.firmware << " " << c.manual;
        EXPECT_EQ(plan.writeTriggerLevel, c.level);
        EXPECT_EQ(plan.triggerLevel, -55);
    }
}

// A level nobody knows is not written, and a mode display nobody read is not mode -128.
TEST(CapturePlan, UnknownValuesAreLeftOut)
{
    ArmInput in;
    in.firmwareVersion = 0.2071f;
    in.triggerValue.reset();
    EXPECT_FALSE(PlanArm(in).writeTriggerLevel);
    in.firmwareVersion = 0.1f;
    in.manualTuning = true;
    in.triggerMode = 1;
    in.modeDisplay.reset();
    EXPECT_EQ(PlanArm(in).triggerMode, 1);
}

TEST(CapturePlan, UploadAndRearmRules)
{
    // The upload is due only above 80 percent of blocks times 250: 800 of 1000 is not enough, 801
    // is.
    EXPECT_FALSE(UploadDue(800, 4));
    EXPECT_TRUE(UploadDue(801, 4));
    EXPECT_TRUE(UploadDue(201, 1));
    EXPECT_FALSE(UploadDue(-1, 4));

    EXPECT_TRUE(RearmDue(true, 1, -1));
    EXPECT_TRUE(RearmDue(true, 5, -1));
    EXPECT_FALSE(RearmDue(true, 0, -1)); // never in mode 0
    EXPECT_FALSE(RearmDue(false, 1, -1));
    EXPECT_FALSE(RearmDue(true, 1, 0));
    EXPECT_FALSE(RearmDue(true, 1, 1000));

    // Sample indexes start at 0, so sample 999 needs a count of 1000, while a count of -1 lifts
    // the check.
    EXPECT_TRUE(SampleRecorded(-1, 999, 1000));
    EXPECT_TRUE(SampleRecorded(1000, 999, 1000));
    EXPECT_FALSE(SampleRecorded(999, 999, 1000));
    EXPECT_TRUE(SampleRecorded(810, 809, 1000));
}

TEST(CapturePlan, BlocksAreKeptWithinTheBuffers)
{
    ArmInput in;
    in.blocksSet = 9;
    EXPECT_EQ(PlanArm(in).blocks, 4);
    in.blocksSet = 0;
    EXPECT_EQ(PlanArm(in).blocks, 1);
}

} // namespace
