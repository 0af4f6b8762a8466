// The drive functions of the C API against the simulator's drive-profile axes (a four-axis
// drive at node 2, on a clock the test moves by hand): the state machine on every axis, fault
// reset, profile position, homing, velocity with halt, the motion table and the capture buffers.
#include <vector>

#include "tests/e2e/exports/sim_link.h"

namespace {

// Runs whole drive sequences through the C API and checks the outcome in the statusword, position
// and velocity rather than in single frames. The simulated axes move only when a test advances the
// clock, so a test sets the mode and parameters, enables the axis, gives the command, and then
// advances time before it reads the result. The helpers of DriveOverCan wrap the repeated steps,
// and all of them share the link handle and abortCode.
constexpr uint16_t kTargetReached = 0x0400;

class DriveOverCan : public e2e::FourAxisDriveLink {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; if the read
    // fails, the test is marked failed and carries on with what sw holds.
    uint16_t status(uint32_t axis)
    {
        uint16_t sw = 0;
        EXPECT_EQ(nvks_GetStatusWord(h, 0, axis, &sw, &abortCode), 0);
        return sw;
    }

    // Walks the axis through shutdown, switch on and enable operation, in the order the CiA 402
    // state machine demands. A failed ASSERT leaves only this helper, not the calling test.
    void enable(uint32_t axis)
    {
        ASSERT_EQ(nvks_Shutdown(h, 0, axis, &abortCode), 0);
        ASSERT_EQ(nvks_SwitchOn(h, 0, axis, &abortCode), 0);
        ASSERT_EQ(nvks_EnableOperation(h, 0, axis, &abortCode), 0);
        // The mask keeps the state bits 0 to 3, 5 and 6, so voltage enabled (bit 4) and target
        // reached (bit 10) do not matter: 0x0637 & 0x6F = 0x27.
        ASSERT_EQ(status(axis) & 0x6F, 0x27);
    }

    // The export hands the position out unsigned; the cast restores the sign, so 0xFFFFFF06
    // becomes -250.
    int32_t position(uint32_t axis)
    {
        uint32_t p = 0;
        EXPECT_EQ(nvks_GetActualPosition(h, 0, axis, &p, &abortCode), 0);
        return static_cast<int32_t>(p);
    }

    // Moves the drive's clock until the statusword of the axis shows target reached; false
    // when it does not within limitMs.
    bool runUntilReached(uint32_t axis, int limitMs)
    {
        // The limit is simulated time in steps of 10 ms: 5000 allows at most 500 status reads. The
        // clock moves before each read, so the bit is never tested before the drive has had a
        // step.
        for (int t = 0; t < limitMs; t += 10) {
            sim.advanceClock(10);
            if (status(axis) & kTargetReached)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(DriveOverCan, StateMachineOnEveryAxis)
{
    sim.clearJournal();
    // Earlier controlword records are skipped by counting from here.
    const size_t before = sim.controlwordJournal().size();
    for (uint32_t axis = 0; axis < 4; ++axis) {
        EXPECT_EQ(nvks_Shutdown(h, 0, axis, &abortCode), 0);
        EXPECT_EQ(status(axis) & 0x6F, 0x21) << "ready to switch on, axis " << axis;
        EXPECT_EQ(nvks_SwitchOn(h, 0, axis, &abortCode), 0);
        EXPECT_EQ(status(axis) & 0x6F, 0x23) << "switched on, axis " << axis;
        EXPECT_EQ(nvks_EnableOperation(h, 0, axis, &abortCode), 0);
        EXPECT_EQ(status(axis) & 0x6F, 0x27) << "operation enabled, axis " << axis;
        EXPECT_EQ(nvks_DisableOperation(h, 0, axis, &abortCode), 0);
        EXPECT_EQ(status(axis) & 0x6F, 0x23) << "back to switched on, axis " << axis;
        EXPECT_EQ(nvks_DisableVoltage(h, 0, axis, &abortCode), 0);
        // Bit 5 is left out of this mask because quick stop has no defined value in switch on
        // disabled.
        EXPECT_EQ(status(axis) & 0x4F, 0x40) << "switch on disabled, axis " << axis;
    }
    const auto journal = sim.controlwordJournal();
    // Four axes times five commands: each call must send exactly one controlword.
    ASSERT_EQ(journal.size() - before, 20u);
    const uint16_t expected[5] = {0x06, 0x07, 0x0F, 0x07, 0x00};
    for (size_t i = 0; i < 20; ++i) {
        const drivesim::ControlwordRecord& r = journal[before + i];
        EXPECT_EQ(r.node, 2);
        // Records run axis by axis: i = 13 is axis 2, fourth command, 0x07 for disable operation.
        EXPECT_EQ(r.axis, i / 5);
        EXPECT_EQ(r.value, expected[i % 5]);
    }
}

TEST_F(DriveOverCan, FaultResetOnTheEdge)
{
    enable(1);
    sim.withNode(2, [](drivesim::Node& node) { node.axis(1)->raiseFault(0x7500); });
    uint16_t error = 0;
    EXPECT_EQ(nvks_GetErrorCode(h, 0, 1, &error, &abortCode), 0);
    EXPECT_EQ(error, 0x7500);
    EXPECT_TRUE(status(1) & 0x0008);
    EXPECT_TRUE((status(0) & 0x0008) == 0) << "the other axes carry on";
    // Fault reset works on a rising edge of controlword bit 7, which enable left at 0. The axis
    // does not return to operation enabled by itself.
    EXPECT_EQ(nvks_FaultReset(h, 0, 1, &abortCode), 0);
    EXPECT_EQ(status(1) & 0x4F, 0x40) << "out of the fault, switch on disabled";
}

TEST_F(DriveOverCan, ProfilePositionMove)
{
    EXPECT_EQ(nvks_SetModesOfOperation(h, 0, 3, 1, &abortCode), 0);
    uint8_t mode = 0;
    EXPECT_EQ(nvks_GetModesOfOperationDisplay(h, 0, 3, &mode, &abortCode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(nvks_SetProfileVelocity(h, 0, 3, 20000, &abortCode), 0);
    EXPECT_EQ(nvks_SetProfileAcceleration(h, 0, 3, 200000, &abortCode), 0);
    EXPECT_EQ(nvks_SetProfileDeceleration(h, 0, 3, 200000, &abortCode), 0);
    enable(3);
    EXPECT_EQ(nvks_SetProfileTargetPosition(h, 0, 3, 4000, 1, 0, &abortCode), 0);
    // Taken as units per second, the ramp covers about 0.5 * 200000 * 0.02² = 40 units in 20 ms,
    // far short of 4000.
    sim.advanceClock(20);
    EXPECT_FALSE(status(3) & kTargetReached) << "the move takes a while";
    const int32_t midway = position(3);
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 4000);
    ASSERT_TRUE(runUntilReached(3, 5000));
    EXPECT_EQ(position(3), 4000);
    EXPECT_EQ(position(0), 0) << "only axis 3 moved";

    // A relative set-point adds to where the axis stands.
    EXPECT_EQ(nvks_SetProfileTargetPosition(h, 0, 3, static_cast<int32_t>(-1000), 1, 1, &abortCode),
              0);
    ASSERT_TRUE(runUntilReached(3, 5000));
    // 4000 - 1000 = 3000; taken as an absolute target, the same call would end at -1000.
    EXPECT_EQ(position(3), 3000);
}

TEST_F(DriveOverCan, HomingSetsThePosition)
{
    EXPECT_EQ(nvks_SetModesOfOperation(h, 0, 2, 6, &abortCode), 0);
    EXPECT_EQ(nvks_SetHomingMethod(h, 0, 2, 37, &abortCode), 0);
    EXPECT_EQ(nvks_SetHomeOffset(h, 0, 2, static_cast<uint32_t>(-250), &abortCode), 0);
    uint8_t method = 0;
    EXPECT_EQ(nvks_GetHomingMethod(h, 0, 2, &method, &abortCode), 0);
    EXPECT_EQ(method, 37);
    enable(2);
    EXPECT_EQ(nvks_StartHoming(h, 0, 2, &abortCode), 0);
    // Method 37 takes the current position as home, so nothing has to move and one millisecond is
    // enough. The axis stands still while its position becomes the home offset.
    sim.advanceClock(1);
    EXPECT_EQ(position(2), -250);
}

TEST_F(DriveOverCan, VelocityAndHalt)
{
    EXPECT_EQ(nvks_SetModesOfOperation(h, 0, 0, 3, &abortCode), 0);
    EXPECT_EQ(nvks_SetTargetVelocity(h, 0, 0, 5000, &abortCode), 0);
    enable(0);
    sim.advanceClock(500);
    uint32_t velocity = 0;
    EXPECT_EQ(nvks_GetActualVelocity(h, 0, 0, &velocity, &abortCode), 0);
    EXPECT_GT(static_cast<int32_t>(velocity), 0);
    EXPECT_EQ(nvks_Halt(h, 0, 0, &abortCode), 0);
    uint16_t cw = 0;
    EXPECT_EQ(nvks_GetControlWord(h, 0, 0, &cw, &abortCode), 0);
    // The enable bits 0x0F stay set beside halt (0x0100), so the axis stops without leaving
    // operation enabled.
    EXPECT_EQ(cw, 0x010F);
    sim.advanceClock(3000);
    EXPECT_EQ(nvks_GetActualVelocity(h, 0, 0, &velocity, &abortCode), 0);
    EXPECT_EQ(velocity, 0u);
}

TEST_F(DriveOverCan, MotionTableStart)
{
    // The basic dictionary has no motion table: entry 2 is added here.
    sim.withNode(2, [](drivesim::Node& node) {
        using drivesim::ValueType;
        const ValueType types[12] = {ValueType::I8,  ValueType::I32, ValueType::I32,
                                     ValueType::I32, ValueType::I32, ValueType::I32,
                                     ValueType::U8,  ValueType::I32, ValueType::U16,
                                     ValueType::U8,  ValueType::I32, ValueType::U16};
        for (uint8_t sub = 1; sub <= 12; ++sub)
            node.objects().add(0x2712, sub, types[sub - 1], drivesim::Access::ReadWrite, 0);
    });
    MotionInfo entry{};
    entry.modeOfOperation = 1;
    entry.targetValue = 600;
    // The table functions take the entry number, and entry 2 lives at 0x2710 + 2 = 0x2712. The
    // target motion index below takes that full object index instead.
    EXPECT_EQ(nvkm_SetMotionInfo(h, 0, 0, 2, entry, &abortCode), 0);
    MotionInfo back{};
    EXPECT_EQ(nvkm_GetMotionInfo(h, 0, 0, 2, &back, &abortCode), 0);
    EXPECT_EQ(back.targetValue, 600u);
    // The drive runs the record whose object index the target motion index names, in mode -128.
    EXPECT_EQ(nvks_SetModesOfOperation(h, 0, 0, 0x80, &abortCode), 0);
    enable(0);
    // Comes after enable because the call also raises the new set-point bit, which starts the
    // record.
    EXPECT_EQ(nvks_SetTargetMotionIndex(h, 0, 0, 0x2712, &abortCode), 0);
    uint16_t target = 0, actual = 0;
    EXPECT_EQ(nvks_GetTargetMotionIndex(h, 0, 0, &target, &abortCode), 0);
    EXPECT_EQ(target, 0x2712);
    sim.advanceClock(10);
    EXPECT_EQ(nvks_GetActualMotionIndex(h, 0, 0, &actual, &abortCode), 0);
    EXPECT_EQ(actual, 0x2712);
    sim.advanceClock(3000);
    EXPECT_EQ(position(0), 600) << "the entry's move ran";
}

TEST_F(DriveOverCan, CaptureBuffers)
{
    EXPECT_EQ(nvks_SetModesOfOperation(h, 0, 0, 3, &abortCode), 0);
    EXPECT_EQ(nvks_SetTargetVelocity(h, 0, 0, 8000, &abortCode), 0);
    enable(0);
    // Armed once the axis is enabled with a target velocity, so the samples are taken while it
    // moves.
    sim.withNode(2, [](drivesim::Node& node) { node.armCapture(1000); });
    sim.advanceClock(1000);
    uint32_t first = 0, last = 0, speed = 0;
    EXPECT_EQ(nvks_GetBuf(h, 0, 0, 0, &first, &abortCode), 0);
    EXPECT_EQ(nvks_GetBuf(h, 0, 0, 999, &last, &abortCode), 0);
    EXPECT_GT(static_cast<int32_t>(last), static_cast<int32_t>(first))
        << "positions recorded while moving";
    EXPECT_EQ(nvks_GetBuf(h, 0, 1, 600, &speed, &abortCode), 0);
    EXPECT_GT(static_cast<int32_t>(speed), 0);
    int32_t sameByObject = 0;
    // Each object holds 250 elements: element 999 is in object 999 / 250 = 3 of buffer 0, at
    // subindex 999 % 250 + 1 = 250, hence 0x5203.
    EXPECT_EQ(nvks_ReadInt32Object(h, 0, 0x5203, 250, &sameByObject, &abortCode, 0), 0);
    EXPECT_EQ(static_cast<uint32_t>(sameByObject), last);
    abortCode = 0;
    // Valid elements are 0 to 999, so 1000 is the first one refused.
    EXPECT_EQ(nvks_GetBuf(h, 0, 0, 1000, &last, &abortCode), -5) << "outside the buffer";
}

TEST_F(DriveOverCan, DriveWideValues)
{
    uint32_t voltage = 0;
    uint8_t temperature = 0;
    EXPECT_EQ(nvks_GetDcLinkVoltage(h, 0, &voltage, &abortCode), 0);
    EXPECT_EQ(nvks_GetTemperature(h, 0, &temperature, &abortCode), 0);
    EXPECT_GT(voltage, 0u);
    EXPECT_GT(temperature, 0);
}
