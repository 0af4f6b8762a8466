// Typed operations over a generation's address table: index rules of the extra arguments, axis
// offsets, names, missing objects and arguments outside their range.

#include "tests/drivemodel/model/test_drive.h"

#include <gtest/gtest.h>

#include <functional>

using namespace drivemodel;
using namespace drivemodel::testing;

namespace {

// One successful call and the single bus access it must cause. The table serves both the
// addressing test and the detached test, so a new row is checked by both.
struct OperationCase {
    const char* what;
    // Adds 0x800 per axis to the index, unless the row is marked as having no axis offset.
    Uint32 axis;
    std::function<bool(CDeviceManager&)> call;
    AccessKind kind;
    Uint16 index;
    Uint8 subIndex;
    ValueType type;
    // The name expected in the error report when the access fails. It plays no part in the
    // successful call.
    const char* name;
};

// The expected index is the table address, plus the axis offset, plus whatever the extra argument
// adds. For the first row that is 0x2001 + 2 * 0x800 = 0x3001.
const OperationCase kAddressed[] = {
    {"plain on axis 2", 2,
     [](CDeviceManager& d) {
         // Left uninitialised, since this table checks the address and result of a read but not
         // its value.
         Uint16 v;
         return d.ReadMotorResistance(&v, 0);
     },
     AccessKind::Read, 0x3001, 0, ValueType::U16, "Resistance"},
    {"plain on axis 3", 3, [](CDeviceManager& d) { return d.WriteMotorResistance(9, 0); },
     AccessKind::Write, 0x3801, 0, ValueType::U16, "Resistance"},
    {"device-wide", 3,
     [](CDeviceManager& d) {
         // The index stays 0x5010 on axis 3. With the usual offset it would be 0x6810.
         Uint8 v;
         return d.ReadTemperature(&v, 0);
     },
     AccessKind::Read, 0x5010, 0, ValueType::U8, "Temperature"},
    {"selector 0", 1,
     [](CDeviceManager& d) {
         // The selector picks one of two addresses before the axis is added: 0x20A2 + 0x800 =
         // 0x28A2, and for selector 1 0x20A6 + 0x800 = 0x28A6. The subindex is 1 for both.
         Uint8 v;
         return d.ReadAbsEncoderSingleTurnBits(&v, 0, 0);
     },
     AccessKind::Read, 0x28A2, 1, ValueType::U8, "Absolute Encoder Single Turn Bit"},
    {"selector 1", 1, [](CDeviceManager& d) { return d.WriteAbsEncoderSingleTurnBits(4, 1, 0); },
     AccessKind::Write, 0x28A6, 1, ValueType::U8, "Absolute Encoder Single Turn Bit"},
    {"entry 5 on axis 1", 1,
     [](CDeviceManager& d) {
         // 0x2710 + 5 + 0x800 = 0x2F15. The entry number changes the index, not the subindex.
         Int32 v;
         return d.ReadMotionTarget(5, &v, 0);
     },
     AccessKind::Read, 0x2F15, 2, ValueType::I32, "Motion Target"},
    {"last entry", 0, [](CDeviceManager& d) { return d.WriteMotionTarget(15, -1, 0); },
     AccessKind::Write, 0x271F, 2, ValueType::I32, "Motion Target"},
    {"set 0 at the base", 0,
     [](CDeviceManager& d) {
         Uint32 v;
         return d.ReadVelocityPGain(&v, 0, 0);
     },
     AccessKind::Read, 0x4300, 1, ValueType::U32, "Velocity P-Gain"},
    {"set 1 after the second base", 0,
     [](CDeviceManager& d) {
         // Set 1 is 0x4308 + 1, so 0x4308 itself belongs to no set. Sets 1 to 3 take 0x4309 to
         // 0x430B.
         Uint32 v;
         return d.ReadVelocityPGain(&v, 1, 0);
     },
     AccessKind::Read, 0x4309, 1, ValueType::U32, "Velocity P-Gain"},
    {"set 3", 0, [](CDeviceManager& d) { return d.WriteVelocityPGain(1, 3, 0); }, AccessKind::Write,
     0x430B, 1, ValueType::U32, "Velocity P-Gain"},
    {"set added to one base", 1,
     [](CDeviceManager& d) {
         // Both addresses in this row are equal, so the sets simply follow one another: 0x2281 + 2
         // + 0x800 = 0x2A83.
         Uint32 v;
         return d.ReadPositionPGain(&v, 2, 0);
     },
     AccessKind::Read, 0x2A83, 1, ValueType::U32, "Position P-Gain"},
    {"channel 0", 0,
     [](CDeviceManager& d) {
         // Channels count from 0 but subindices from 1, so channel 0 is read at subindex 1 and
         // channel 3 in the next row is written at 4.
         Uint16 v;
         return d.ReadAnalogInput(&v, 0, 0);
     },
     AccessKind::Read, 0x2310, 1, ValueType::U16, "Analog Input"},
    {"channel 3 on axis 1", 1,
     [](CDeviceManager& d) { return d.WriteDigitalOutputFunction(2, 3, 0); }, AccessKind::Write,
     0x2B02, 4, ValueType::U8, "Digital Output Channel Function"},
    {"read name", 0,
     [](CDeviceManager& d) {
         // This row has different names for reading and writing, so the two cases show which one a
         // report uses.
         Uint32 v;
         return d.ReadDigitalInputPolarity(&v, 0);
     },
     AccessKind::Read, 0x2300, 0, ValueType::U32, "Digital Input Channel Polarity"},
    {"write name", 0, [](CDeviceManager& d) { return d.WriteDigitalInputPolarity(3, 0); },
     AccessKind::Write, 0x2300, 0, ValueType::U32, "Digital Inpu tChannel Polarity"},
    {"signed 16 bit", 0, [](CDeviceManager& d) { return d.WriteElectricalAngleOffset(-1, 0); },
     AccessKind::Write, 0x2101, 0, ValueType::I16, "Electrical Angle Offset"},
    {"motor phase", 2,
     [](CDeviceManager& d) {
         // Passed by pointer, unlike the other written values, and without a delay argument. The
         // access must still carry a delay of 0.
         const Uint8 phase = 3;
         return d.WriteMotorPhase(&phase);
     },
     AccessKind::Write, 0x3100, 0, ValueType::U8, "Motor Phase"},
};

class ModelTypedOperationTest : public ::testing::Test {
protected:
    // As a fixture member it is set up before the drives a test creates and outlives them. Each
    // test gets a new one.
    ScopedRecordingBus scope{0};
};

TEST_F(ModelTypedOperationTest, OperationsAddressTheirObject)
{
    for (const OperationCase& c : kAddressed) {
        // The axis is fixed at construction, so each case needs its own drive.
        TestDrive drive({.axisIndex = c.axis});
        // Drops whatever construction recorded, so the single access counted below belongs to the
        // call.
        scope.bus.clearAccesses();
        recordedErrors().clear();
        EXPECT_TRUE(c.call(drive)) << c.what;
        // Must stop the test on a mismatch, because the next line takes the first element.
        ASSERT_EQ(scope.bus.accesses().size(), 1u) << c.what;
        const BusAccess& a = scope.bus.accesses()[0];
        EXPECT_EQ(a.kind, c.kind) << c.what;
        EXPECT_EQ(a.index, c.index) << c.what;
        EXPECT_EQ(a.subIndex, c.subIndex) << c.what;
        EXPECT_EQ(a.type, c.type) << c.what;
        EXPECT_EQ(a.delayMs, 0) << c.what;
        EXPECT_TRUE(recordedErrors().empty()) << c.what;

        // The same access failing is reported once, with what was sent and the row's name.
        scope.bus.fail(c.kind, c.index, c.subIndex, -1000, 0x08000020);
        EXPECT_FALSE(c.call(drive)) << c.what;
        // The error list was still empty after the successful call, so this entry comes from the
        // failing one.
        ASSERT_EQ(recordedErrors().size(), 1u) << c.what;
        EXPECT_EQ(recordedErrors()[0].index, c.index) << c.what;
        EXPECT_EQ(recordedErrors()[0].subIndex, c.subIndex) << c.what;
        EXPECT_EQ(recordedErrors()[0].abortCode, 0x08000020u) << c.what;
        EXPECT_EQ(recordedErrors()[0].name, c.name) << c.what;
    }
}

// Every typed operation of a drive object its owner let go fails at once: no bus access, no
// report, whatever the bus would have answered.
TEST_F(ModelTypedOperationTest, DetachedObjectFailsEveryOperationWithoutBusAccessOrReport)
{
    for (const OperationCase& c : kAddressed) {
        TestDrive drive({.axisIndex = c.axis});
        drive.Detach();
        // Cleared after detaching, so only what the operation itself does is counted.
        scope.bus.clearAccesses();
        recordedErrors().clear();
        EXPECT_FALSE(c.call(drive)) << c.what;
        EXPECT_TRUE(scope.bus.accesses().empty()) << c.what;
        EXPECT_TRUE(recordedErrors().empty()) << c.what;
    }
}

TEST_F(ModelTypedOperationTest, DelayAndValueReachTheBus)
{
    TestDrive drive({});
    scope.bus.setValue(0x2001, 0, 0xBEEF);
    Uint16 resistance = 0;
    ASSERT_TRUE(drive.ReadMotorResistance(&resistance, 250));
    EXPECT_EQ(resistance, 0xBEEF);
    EXPECT_EQ(scope.bus.accesses().back().delayMs, 250);
    // As a 32-bit two's complement pattern, -2 is 0xFFFFFFFE, the form in which the bus records
    // the value.
    ASSERT_TRUE(drive.WriteMotionTarget(0, -2, 40));
    EXPECT_EQ(scope.bus.accesses().back().value, 0xFFFFFFFEu);
    EXPECT_EQ(scope.bus.accesses().back().delayMs, 40);
}

TEST_F(ModelTypedOperationTest, RefusedWithoutBusAccessOrReport)
{
    // Calls the drive must turn down from its table or arguments alone. Limits are tried at the
    // first value outside the range, and for entries and sets also at 0xFFFF.
    const std::pair<const char*, std::function<bool(CDeviceManager&)>> refused[] = {
        {"missing object",
         [](CDeviceManager& d) {
             // The test table has no row for this object.
             Uint32 v = 7;
             return d.ReadAbsEncoderStatus(&v, 0, 0);
         }},
        {"missing write", [](CDeviceManager& d) { return d.WriteVelocityAlphaGain(1, 0, 0); }},
        {"entry past the table",
         [](CDeviceManager& d) {
             // On axis 1 the table starts at 0x2F10, so entry 16 would be 0x2F20, just past its
             // end. Entry 0xFFFF in the next row would wrap in 16 bits to 0x2F0F, just before its
             // start, so a check on the resulting index alone could miss it.
             Int32 v;
             return d.ReadMotionTarget(kTestMotionEntries, &v, 0);
         }},
        {"entry far past the table",
         [](CDeviceManager& d) { return d.WriteMotionTarget(0xFFFF, 1, 0); }},
        {"set 4",
         [](CDeviceManager& d) {
             // Sets 0 to 3 exist; set 4 would continue to 0x430C.
             Uint32 v;
             return d.ReadVelocityPGain(&v, 4, 0);
         }},
        {"set 0xFFFF", [](CDeviceManager& d) { return d.WritePositionPGain(1, 0xFFFF, 0); }},
        {"channel past the inputs",
         [](CDeviceManager& d) {
             // The limit comes from the row: 4 channels here, 6 for the digital output function in
             // the next case.
             Uint16 v;
             return d.ReadAnalogInput(&v, 4, 0);
         }},
        {"channel 6", [](CDeviceManager& d) { return d.WriteDigitalOutputFunction(1, 6, 0); }},
        {"selector 2",
         [](CDeviceManager& d) {
             Uint8 v;
             return d.ReadAbsEncoderSingleTurnBits(&v, 2, 0);
         }},
        {"null phase", [](CDeviceManager& d) { return d.WriteMotorPhase(nullptr); }},
    };
    TestDrive drive({.axisIndex = 1});
    // Clearing once is enough, since none of the calls may add an access. If one does, the first
    // message names it, and later rows fail too.
    scope.bus.clearAccesses();
    for (const auto& [what, call] : refused) {
        EXPECT_FALSE(call(drive)) << what;
        EXPECT_TRUE(scope.bus.accesses().empty()) << what;
        EXPECT_TRUE(recordedErrors().empty()) << what;
    }
}

TEST_F(ModelTypedOperationTest, MissingReadLeavesOrClearsItsValueAsItsRowSays)
{
    TestDrive drive({});
    // A nonzero start value tells an output left alone from one set to 0.
    Uint32 status = 77;
    EXPECT_FALSE(drive.ReadAbsEncoderStatus(&status, 0, 0));
    EXPECT_EQ(status, 77u);
    Uint8 pattern = 77;
    // The call still returns false, so the 0 is a default and not a value read from the drive.
    EXPECT_FALSE(drive.ReadHallSensor2Pattern(&pattern, 0));
    EXPECT_EQ(pattern, 0);
}

TEST_F(ModelTypedOperationTest, MotionEntryIndexNeedsNoBus)
{
    TestDrive axis0({.axisIndex = 0});
    TestDrive axis1({.axisIndex = 1});
    scope.bus.clearAccesses();
    EXPECT_EQ(axis0.GetMotionEntryIndex(0), 0x2710);
    // The same sum a motion target access uses: 0x2710 + 0x800 + 5.
    EXPECT_EQ(axis1.GetMotionEntryIndex(5), 0x2F15);
    EXPECT_TRUE(scope.bus.accesses().empty());
}

TEST_F(ModelTypedOperationTest, ListsHaveOneElementPerAxis)
{
    TestDrive single({.axisCount = 1, .axisIndex = 0});
    EXPECT_EQ(single.m_masterList.size(), 1u);
    for (const auto& group : single.m_groupLists)
        EXPECT_EQ(group.size(), 1u);
    TestDrive quad({.axisCount = 4, .axisIndex = 2});
    EXPECT_EQ(quad.m_masterList.size(), 4u);
    // Compares addresses: list 0 is the master list element of the drive's own axis, not a copy
    // and not the first axis's element.
    EXPECT_EQ(quad.GetObjectList(0), &quad.m_masterList[2]);
}

TEST_F(ModelTypedOperationTest, ConstructionStoresTheArguments)
{
    TestDrive drive({.firmwareVersion = 0.20695f,
                     .axisCount = 3,
                     .axisIndex = 2,
                     .commHandle = 9,
                     .driveIndex = 4});
    EXPECT_EQ(drive.CommHandle(), 9);
    EXPECT_EQ(drive.DriveIndex(), 4);
    EXPECT_EQ(drive.m_productCode, 0x20000001u);
    EXPECT_EQ(drive.m_firmwareVersion, 0.20695f);
    // 0.20695 * 10000 is about 2069.5, and the fraction is dropped, not rounded up to 2070.
    EXPECT_EQ(drive.m_firmwareVersionX10000, 2069u);
    EXPECT_EQ(drive.m_axisCount, 3u);
    EXPECT_EQ(drive.AxisIndex(), 2u);
    // The callback TestDrive hands to the base, through which failed accesses reach the error list
    // these tests read.
    EXPECT_EQ(drive.m_errorCallback, &recordError);
}

} // namespace
