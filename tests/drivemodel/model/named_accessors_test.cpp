// Named accessors: addressing, types, delays, failure reports and the accessors with their own
// behaviour (status word, trigger mode, buffer mapping, unit bookkeeping, text reads).

#include "tests/drivemodel/model/test_drive.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace drivemodel;
using namespace drivemodel::testing;

namespace {

// Not zero, so that an accessor that drops its delay shows up as 0 in the bus log.
constexpr int kDelay = 7;
constexpr Uint32 kAbort = 0x06020000;

// One row describes what an accessor must put on the bus and what it must report on failure. The
// three parameterized tests below share these rows.
struct NamedCase {
    const char* accessor;
    AccessKind kind;
    // The width and signedness the transfer must use, taken from the C++ type in the row.
    ValueType type;
    Uint16 index; // axis 0
    Uint8 subIndex;
    // The text expected in the error report, compared exactly: the space at the end of "Following
    // Error Window " counts.
    const char* name;
    // False for accessors without a delay parameter, for which the bus must see a delay of 0.
    bool takesDelay;
    // Hides the different parameter types behind one signature, and returns the accessor's own
    // success flag.
    std::function<bool(CDeviceManager&)> call;
};

// Builds a row for a reading accessor. The function name is also turned into text, which later
// becomes the test's name. The value read is dropped, because these rows check addressing and not
// content.
#define READ(fn, T, idx, sub, text)                                                                \
    NamedCase                                                                                      \
    {                                                                                              \
#fn, AccessKind::Read, valueTypeOf<T>(), idx, sub, text, true,                           \
              [](CDeviceManager& d) { T v{}; return d.fn(&v, kDelay); }         \
    }
// The same for a reader that has no delay parameter.
#define READ0(fn, T, idx, sub, text)                                                               \
    NamedCase                                                                                      \
    {                                                                                              \
#fn, AccessKind::Read, valueTypeOf<T>(), idx, sub, text, false,                          \
              [](CDeviceManager& d) { T v{}; return d.fn(&v); }         \
    }
// Builds a row for a writing accessor. It writes T(1), a value that fits each of the types used in
// the table.
#define WRITE(fn, T, idx, sub, text)                                                               \
    NamedCase                                                                                      \
    {                                                                                              \
#fn, AccessKind::Write, valueTypeOf < T>(), idx, sub, text, true,                          \
            [](CDeviceManager & d) { return d.fn(T(1), kDelay); }                                  \
    }
// The same for a writer that has no delay parameter.
#define WRITE0(fn, T, idx, sub, text)                                                              \
    NamedCase                                                                                      \
    {                                                                                              \
#fn, AccessKind::Write, valueTypeOf < T>(), idx, sub, text, false,                         \
            [](CDeviceManager & d) { return d.fn(T(1)); }                                          \
    }

// Indexes are those of axis 0; the tests add the axis offset themselves. An accessor may stand
// here only once, since its name must be unique among the generated tests. Accessors with
// behaviour of their own, such as ReadStatusWord and WriteBufferTriggerMode, are not in the table
// and have separate tests.
const NamedCase kNamedCases[] = {
    READ0(ReadVendorID, Uint32, 0x1018, 1, "Vendor ID"),
    READ0(ReadProductCode, Uint32, 0x1018, 2, "Product Code"),
    READ0(ReadRevisionNumber, Uint32, 0x1018, 3, "Revision Number"),
    READ0(ReadSerialNumber, Uint32, 0x1018, 4, "Serial Number"),
    WRITE0(WriteFirmwareDownloadKey, Uint32, 0x1FFF, 1, "Frimware Download Key"),
    WRITE(WriteFirmwareCommand, Uint8, 0x1FFF, 2, "firmware Command"),
    WRITE0(WriteFirmwareDataSize, Uint32, 0x1FFF, 4, "firmware data size"),
    WRITE(WriteFirmwareData, Uint32, 0x1FFF, 5, "firmware data"),
    READ0(ReadFirmwareStatus, Uint32, 0x1FFF, 6, "firmware status"),
    READ(ReadBufferTriggerMode, Uint8, 0x51FD, 0, "Buffer Trigger Mode"),
    READ(ReadBufferTriggerValue, Int32, 0x51FE, 0, "Buffer Trigger Value"),
    WRITE(WriteBufferTriggerValue, Int32, 0x51FE, 0, "Buffer Trigger Value"),
    WRITE(WriteBufferSampleInterval, Uint16, 0x51FF, 0, "Buffer Data Interval Time"),
    READ(ReadErrorCode, Uint16, 0x603F, 0, "Error Code"),
    READ(ReadControlWord, Uint16, 0x6040, 0, "Control Word"),
    WRITE(WriteControlWord, Uint16, 0x6040, 0, "Control Word"),
    WRITE(WriteModesOfOperation, Int8, 0x6060, 0, "Modes Of Operation"),
    READ(ReadModesOfOperationDisplay, Int8, 0x6061, 0, "Modes Of Operation Display"),
    READ(ReadActualPositionInternalValue, Int32, 0x6063, 0, "Actual Position Internal Value"),
    READ(ReadActualPosition, Int32, 0x6064, 0, "Actual Position"),
    READ(ReadFollowingErrorWindow, Uint32, 0x6065, 0, "Following Error Window "),
    WRITE(WriteFollowingErrorWindow, Uint32, 0x6065, 0, "Following Error Window "),
    READ(ReadPositionWindow, Uint32, 0x6067, 0, "Position Window"),
    WRITE(WritePositionWindow, Uint32, 0x6067, 0, "Position Window"),
    READ(ReadActualVelocity, Int32, 0x606C, 0, "Actual Velocity"),
    READ(ReadVelocityWindow, Uint16, 0x606D, 0, "Velocity Window"),
    WRITE(WriteVelocityWindow, Uint16, 0x606D, 0, "Velocity Window"),
    WRITE(WriteTargetTorque, Int16, 0x6071, 0, "Target Torque"),
    READ(ReadMaximumCurrent, Uint16, 0x6073, 0, "Maximum Current"),
    WRITE(WriteMaximumCurrent, Uint16, 0x6073, 0, "Maximum Current"),
    READ(ReadMotorRatedCurrent, Uint32, 0x6075, 0, "Motor Rated Current"),
    WRITE(WriteMotorRatedCurrent, Uint32, 0x6075, 0, "Motor Rated Current"),
    READ(ReadMotorRatedTorque, Uint32, 0x6076, 0, "Motor Rated Torque"),
    WRITE(WriteMotorRatedTorque, Uint32, 0x6076, 0, "Motor Rated Torque"),
    READ(ReadTargetPosition, Int32, 0x607A, 0, "Target Position"),
    WRITE(WriteTargetPosition, Int32, 0x607A, 0, "Target Position"),
    READ(ReadHomeOffset, Int32, 0x607C, 0, "Home Offset"),
    WRITE(WriteHomeOffset, Int32, 0x607C, 0, "Home Offset"),
    READ(ReadMinimalPositionSWLimit, Int32, 0x607D, 1, "Minimal Position SW Limit"),
    WRITE(WriteMinimalPositionSWLimit, Int32, 0x607D, 1, "Minimal Position SW Limit"),
    READ(ReadMaximalPositionSWLimit, Int32, 0x607D, 2, "Maximal Position SW Limit"),
    WRITE(WriteMaximalPositionSWLimit, Int32, 0x607D, 2, "Maximal Position SW Limit"),
    READ(ReadMaximalProfileVelocity, Uint32, 0x607F, 0, "Maximal Profile Velocity"),
    WRITE(WriteMaximalProfileVelocity, Uint32, 0x607F, 0, "Maximal Profile Velocity"),
    READ(ReadMaximumSpeed, Uint32, 0x6080, 0, "Maximum Speed"),
    WRITE(WriteMaximumSpeed, Uint32, 0x6080, 0, "Maximum Speed"),
    READ(ReadProfileVelocity, Uint32, 0x6081, 0, "Profile Velocity"),
    WRITE(WriteProfileVelocity, Uint32, 0x6081, 0, "Profile Velocity"),
    READ(ReadProfileAcceleration, Uint32, 0x6083, 0, "Profile Acceleration"),
    WRITE(WriteProfileAcceleration, Uint32, 0x6083, 0, "Profile Acceleration"),
    READ(ReadProfileDeceleration, Uint32, 0x6084, 0, "Profile Deceleration"),
    WRITE(WriteProfileDeceleration, Uint32, 0x6084, 0, "Profile Deceleration"),
    READ(ReadQuickStopDeceleration, Uint32, 0x6085, 0, "Quick Stop Deceleration"),
    WRITE(WriteQuickStopDeceleration, Uint32, 0x6085, 0, "Quick Stop Deceleration"),
    READ(ReadMotionProfileType, Int16, 0x6086, 0, "Motion Profile Type"),
    WRITE(WriteMotionProfileType, Int16, 0x6086, 0, "Motion Profile Type"),
    READ(ReadPositionNotationIndex, Int8, 0x6089, 0, "Position Notation Index"),
    WRITE(WritePositionNotationIndex, Int8, 0x6089, 0, "Position Notation Index"),
    READ(ReadPositionDimensionIndex, Uint8, 0x608A, 0, "Position Dimension Index"),
    WRITE(WritePositionDimensionIndex, Uint8, 0x608A, 0, "Position Dimension Index"),
    READ(ReadVelocityNotationIndex, Int8, 0x608B, 0, "Velocity Notation Index"),
    WRITE(WriteVelocityNotationIndex, Int8, 0x608B, 0, "Velocity Notation Index"),
    READ(ReadVelocityDimensionIndex, Uint8, 0x608C, 0, "Velocity Dimension Index"),
    WRITE(WriteVelocityDimensionIndex, Uint8, 0x608C, 0, "Velocity Dimension Index"),
    READ(ReadAccelerationNotationIndex, Int8, 0x608D, 0, "Acceleration Notation Index"),
    WRITE(WriteAccelerationNotationIndex, Int8, 0x608D, 0, "Acceleration Notation Index"),
    READ(ReadAccelerationDimensionIndex, Uint8, 0x608E, 0, "Acceleration Dimension Index"),
    WRITE(WriteAccelerationDimensionIndex, Uint8, 0x608E, 0, "Acceleration Dimension Index"),
    READ(ReadPositionEncoderIncrement, Uint32, 0x608F, 1, "Position Encoder Increment"),
    WRITE(WritePositionEncoderIncrement, Uint32, 0x608F, 1, "Position Encoder Increment"),
    READ(ReadPositionEncoderRevolution, Uint32, 0x608F, 2, "Position Encoder Revolution"),
    READ(ReadGearRatioMotorRevolution, Uint32, 0x6091, 1, "Gear Ratio Motor Revolution"),
    WRITE(WriteGearRatioMotorRevolution, Uint32, 0x6091, 1, "Gear Ratio Motor Revolution"),
    READ(ReadGearRatioShaftRevolution, Uint32, 0x6091, 2, "Gear Ratio Shaft Revolution"),
    WRITE(WriteGearRatioShaftRevolution, Uint32, 0x6091, 2, "Gear Ratio Shaft Revolution"),
    READ(ReadHomingMethod, Int8, 0x6098, 0, "Homing Method"),
    WRITE(WriteHomingMethod, Int8, 0x6098, 0, "Homing Method"),
    READ(ReadHomingSwitchSearchSpeed, Uint32, 0x6099, 1, "Homing Switch Search Speed"),
    WRITE(WriteHomingSwitchSearchSpeed, Uint32, 0x6099, 1, "Homing Switch Search Speed"),
    READ(ReadHomingZeroSearchSpeed, Uint32, 0x6099, 2, "Homing Zero Search Speed"),
    WRITE(WriteHomingZeroSearchSpeed, Uint32, 0x6099, 2, "Homing Zero Search Speed"),
    READ(ReadHomingAcceleration, Uint32, 0x609A, 0, "Homing Acceleration"),
    WRITE(WriteHomingAcceleration, Uint32, 0x609A, 0, "Homing Acceleration"),
    READ(ReadSinusoidalProfileJerk, Uint32, 0x60A4, 1, "Sinusoidal Profile Jerk"),
    WRITE(WriteSinusoidalProfileJerk, Uint32, 0x60A4, 1, "Sinusoidal Profile Jerk"),
    READ(ReadMaximalProfileAcceleration, Uint32, 0x60C5, 0, "Maximal Profile Acceleration"),
    WRITE(WriteMaximalProfileAcceleration, Uint32, 0x60C5, 0, "Maximal Profile Acceleration"),
    READ(ReadMaximalProfileDeceleration, Uint32, 0x60C6, 0, "Maximal Profile Deceleration"),
    WRITE(WriteMaximalProfileDeceleration, Uint32, 0x60C6, 0, "Maximal Profile Deceleration"),
    READ(ReadPositionFollowingError, Int32, 0x60F4, 0, "Position Following Error"),
    READ(ReadDigitalInput, Uint32, 0x60FD, 0, "Digital Input"),
    READ(ReadDigitalOutputPhysicalOutput, Uint32, 0x60FE, 1, "Digital Output Physical Output"),
    WRITE(WriteDigitalOutputPhysicalOutput, Uint32, 0x60FE, 1, "Digital Output Physical Output"),
    WRITE(WriteDigitalOutputMask, Uint32, 0x60FE, 2, "Digital Output Mask"),
    READ(ReadTargetVelocity, Int32, 0x60FF, 0, "Target Velocity"),
    WRITE(WriteTargetVelocity, Int32, 0x60FF, 0, "Target Velocity"),
    READ(ReadMotorType, Uint16, 0x6402, 0, "Motor Type"),
    WRITE(WriteMotorType, Uint16, 0x6402, 0, "Motor Type"),
};

#undef READ
#undef READ0
#undef WRITE
#undef WRITE0

class ModelNamedAccessorTest : public ::testing::TestWithParam<NamedCase> {
protected:
    // The application's handle is 5 while the drive object's own is 3, so the log tells which of
    // the two a transfer used.
    ScopedRecordingBus scope{5};
};

// GoogleTest allows only letters, digits and underscores in such a name, which a C++ function name
// without underscores always satisfies.
std::string caseName(const ::testing::TestParamInfo<NamedCase>& info)
{
    return info.param.accessor;
}

TEST_P(ModelNamedAccessorTest, AddressesItsObjectOnAxesZeroAndThree)
{
    const NamedCase& c = GetParam();
    // Axis 0 shows the plain index and axis 3 the offset, which a test on axis 0 alone could not
    // reveal.
    for (Uint32 axis : {0u, 3u}) {
        TestDrive drive({.axisIndex = axis});
        // Drops the transfers made while the drive was built.
        scope.bus.clearAccesses();
        EXPECT_TRUE(c.call(drive));
        // Indexes from 0x6000 on move by 0x800 for each axis, lower ones are shared: on axis 3,
        // 0x6040 becomes 0x6040 + 0x1800 = 0x7840, while 0x51FD stays as it is.
        const Uint16 expected = c.index >= 0x6000 ? Uint16(c.index + axis * 0x800) : c.index;
        // The last access is the one checked, because the unit writers read the old value before
        // they write.
        const BusAccess& last = scope.bus.accesses().back();
        EXPECT_EQ(last.kind, c.kind);
        EXPECT_EQ(last.index, expected) << "axis " << axis;
        EXPECT_EQ(last.subIndex, c.subIndex);
        EXPECT_EQ(last.type, c.type);
        EXPECT_EQ(last.delayMs, c.takesDelay ? kDelay : 0);
        EXPECT_EQ(last.commHandle, 3);
        EXPECT_EQ(last.driveIndex, 2);
        EXPECT_TRUE(recordedErrors().empty());
    }
}

TEST_P(ModelNamedAccessorTest, ReportsAFailureOnceWithTheOffsetIndexAndName)
{
    const NamedCase& c = GetParam();
    TestDrive drive({.axisIndex = 3});
    const Uint16 expected = c.index >= 0x6000 ? Uint16(c.index + 0x1800) : c.index;
    // Fails just the accessor's own kind of transfer. The read that a unit writer makes first
    // still succeeds, so one report is right for those rows too.
    scope.bus.fail(c.kind, expected, c.subIndex, -1000, kAbort);
    // Whatever was reported while the drive was built must not count below.
    recordedErrors().clear();
    EXPECT_FALSE(c.call(drive));
    ASSERT_EQ(recordedErrors().size(), 1u);
    const ReportedError& e = recordedErrors()[0];
    EXPECT_EQ(e.result, -1000);
    EXPECT_EQ(e.abortCode, kAbort);
    // The report carries the index that went to the bus, with the axis offset, and not the one
    // from the table.
    EXPECT_EQ(e.index, expected);
    EXPECT_EQ(e.subIndex, c.subIndex);
    EXPECT_EQ(e.name, c.name);
}

// A drive object its owner let go (a disconnect, a new connection) may still be held by a
// handler: nothing it is asked reaches the bus, and nothing is reported as a transfer failure.
TEST_P(ModelNamedAccessorTest, FailsAtOnceOnceDetached)
{
    const NamedCase& c = GetParam();
    TestDrive drive({.axisIndex = 3});
    // Detached only after construction, so the object was fully usable before.
    drive.Detach();
    scope.bus.clearAccesses();
    recordedErrors().clear();
    EXPECT_FALSE(c.call(drive));
    EXPECT_TRUE(scope.bus.accesses().empty());
    EXPECT_TRUE(recordedErrors().empty());
    // A call refused because of the detachment does not count as a transfer the drive left
    // unanswered.
    EXPECT_EQ(drive.UnansweredTransfers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryObject, ModelNamedAccessorTest, ::testing::ValuesIn(kNamedCases),
                         caseName);

class ModelNamedAccessorOwnBehaviour : public ::testing::Test {
protected:
    ScopedRecordingBus scope{5};
};

TEST_F(ModelNamedAccessorOwnBehaviour, StatusWordReturnsTheLibraryResult)
{
    TestDrive drive({.axisIndex = 1});
    // 0x6841 is the statusword 0x6041 moved by 0x800 for axis 1.
    scope.bus.setValue(0x6841, 0, 0x0237);
    Uint16 status = 0;
    // This accessor returns the result code and not a bool, so success is 0 and must not be tested
    // as true.
    EXPECT_EQ(drive.ReadStatusWord(&status, 0), 0);
    EXPECT_EQ(status, 0x0237);

    scope.bus.fail(AccessKind::Read, 0x6841, 0, -5);
    // A marker value: if the read fails, the caller's variable has to keep it.
    status = 0x1111;
    EXPECT_EQ(drive.ReadStatusWord(&status, 0), -5);
    EXPECT_EQ(status, 0x1111);
    ASSERT_EQ(recordedErrors().size(), 1u);
    EXPECT_EQ(recordedErrors()[0].name, "Status Word");
    // The result -5 was set without an abort code, and the report passes that on as 0.
    EXPECT_EQ(recordedErrors()[0].abortCode, 0u);
}

TEST_F(ModelNamedAccessorOwnBehaviour, BufferTriggerModeCarriesTheAxisOnNewerFirmware)
{
    struct Case {
        float version;
        Uint32 axis;
        Uint8 mode;
        Uint8 written;
    };
    // The object 0x51FD is shared by the axes, so the axis travels in the two upper bits: axis 2
    // with mode 5 gives 0x80 | 5 = 0x85, and axis 3 with mode 3 gives 0xC3. Versions 0.2069 and
    // 0.20695 send the plain mode, and mode 2 goes out unchanged even on axis 3. From 0xC5 on axis
    // 1 the upper bits are removed: 0xC5 & 0x3F = 0x05.
    const Case cases[] = {
        {0.2071f, 2, 5, 0x85}, {0.2069f, 2, 5, 5},       {0.20695f, 2, 5, 5}, {0.2071f, 3, 2, 2},
        {0.2000f, 3, 2, 2},    {0.2071f, 1, 0xC5, 0x05}, {0.2071f, 0, 5, 5},  {0.2071f, 3, 3, 0xC3},
    };
    for (const Case& c : cases) {
        TestDrive drive({.firmwareVersion = c.version, .axisIndex = c.axis});
        ASSERT_TRUE(drive.WriteBufferTriggerMode(c.mode, 0));
        const BusAccess& last = scope.bus.accesses().back();
        EXPECT_EQ(last.index, 0x51FD);
        EXPECT_EQ(last.value, c.written) << "version " << c.version << " axis " << c.axis;
    }
}

TEST_F(ModelNamedAccessorOwnBehaviour, BufferDataObjectIndexWritesChannelPlusOne)
{
    TestDrive drive({.axisIndex = 2});
    // Channels count from 0 but subindexes from 1, so channel 5 is subindex 6. The value is a
    // CANopen mapping entry: index 0x6064, subindex 0x00 and a length of 0x20, that is 32 bits.
    ASSERT_TRUE(drive.WriteBufferDataObjectIndex(0x60640020, 5, 0));
    EXPECT_EQ(scope.bus.accesses().back().index, 0x51FC);
    EXPECT_EQ(scope.bus.accesses().back().subIndex, 6);
    EXPECT_EQ(scope.bus.accesses().back().value, 0x60640020u);

    // Channels beyond the six capture channels are refused without bus access or report.
    scope.bus.clearAccesses();
    EXPECT_FALSE(drive.WriteBufferDataObjectIndex(1, 6, 0));
    // In an 8-bit subindex 255 + 1 would wrap to 0, so the channel has to be checked itself and
    // not the sum.
    EXPECT_FALSE(drive.WriteBufferDataObjectIndex(1, 255, 0));
    EXPECT_TRUE(scope.bus.accesses().empty());
    EXPECT_TRUE(recordedErrors().empty());
}

TEST_F(ModelNamedAccessorOwnBehaviour, SignedValuesGoOutAsTheirBits)
{
    TestDrive drive({});
    // The value is widened without its sign: a 16-bit -1 is logged as 0xFFFF and not as
    // 0xFFFFFFFF, and an 8-bit -128 as 0x80.
    ASSERT_TRUE(drive.WriteTargetTorque(-1, 0));
    EXPECT_EQ(scope.bus.accesses().back().value, 0xFFFFu);
    ASSERT_TRUE(drive.WriteModesOfOperation(-128, 0));
    EXPECT_EQ(scope.bus.accesses().back().value, 0x80u);

    // The way back: the raw 32 bits 0xFFFFFFFE must arrive as -2.
    scope.bus.setValue(0x6064, 0, 0xFFFFFFFE);
    Int32 position = 0;
    ASSERT_TRUE(drive.ReadActualPosition(&position, 0));
    EXPECT_EQ(position, -2);
}

TEST_F(ModelNamedAccessorOwnBehaviour, UnitWritesRecordOldAndNewValues)
{
    // The three parts below build on each other, as each starts from the value and the records the
    // one before left behind.
    TestDrive drive({.axisIndex = 1});
    const Uint16 notation = 0x6889;        // position notation of axis 1
    scope.bus.setValue(notation, 0, 0xFD); // -3

    // Both succeed: old value read, new value stored and written.
    EXPECT_TRUE(drive.WritePositionNotationIndex(-6, 0));
    // The records hold plain bytes for signed and unsigned units alike, so a notation index is
    // cast back before comparing: 0xFD is -3.
    EXPECT_EQ(Int8(drive.m_units.oldValue[kUnitPositionNotation]), -3);
    EXPECT_TRUE(drive.m_units.oldRead[kUnitPositionNotation]);
    EXPECT_EQ(Int8(drive.m_units.newValue[kUnitPositionNotation]), -6);
    EXPECT_TRUE(recordedErrors().empty());

    // The write fails: the bookkeeping keeps the value read and the value not written.
    scope.bus.fail(AccessKind::Write, notation, 0, -1000, kAbort);
    EXPECT_FALSE(drive.WritePositionNotationIndex(-9, 0));
    // The old value is now -6, because the first write reached the recording bus and was read back
    // from there.
    EXPECT_EQ(Int8(drive.m_units.oldValue[kUnitPositionNotation]), -6);
    EXPECT_TRUE(drive.m_units.oldRead[kUnitPositionNotation]);
    // The new value is stored although the drive refused it, so it says what was asked for and not
    // what the drive holds.
    EXPECT_EQ(Int8(drive.m_units.newValue[kUnitPositionNotation]), -9);
    EXPECT_EQ(recordedErrors().size(), 1u);

    // The read fails too: two reports, the old byte unchanged and marked as not read.
    recordedErrors().clear();
    // The write failure set earlier is still active, so both halves of the call fail from here on.
    scope.bus.fail(AccessKind::Read, notation, 0, -5);
    EXPECT_FALSE(drive.WritePositionNotationIndex(-4, 0));
    EXPECT_EQ(Int8(drive.m_units.oldValue[kUnitPositionNotation]), -6);
    // oldRead is what tells a fresh old value from a stale one; the byte alone still looks usable.
    EXPECT_FALSE(drive.m_units.oldRead[kUnitPositionNotation]);
    EXPECT_EQ(Int8(drive.m_units.newValue[kUnitPositionNotation]), -4);
    // The failed read does not end the call: the write is tried as well, and the reports come in
    // that order.
    ASSERT_EQ(recordedErrors().size(), 2u);
    EXPECT_EQ(recordedErrors()[0].name, "Position Notation Index");
    EXPECT_EQ(recordedErrors()[0].index, notation);

    // The other pairs are untouched and start zeroed.
    for (unsigned slot = kUnitPositionDimension; slot < kUnitCount; ++slot) {
        EXPECT_EQ(drive.m_units.oldValue[slot], 0);
        EXPECT_EQ(drive.m_units.newValue[slot], 0);
        EXPECT_FALSE(drive.m_units.oldRead[slot]);
    }
}

TEST_F(ModelNamedAccessorOwnBehaviour, UnitWritesFillTheirOwnPair)
{
    TestDrive drive({});
    scope.bus.setValue(0x608E, 0, 0xB4);
    // The last argument is the delay, chosen different from 0 so that the two transfers can be
    // told apart.
    EXPECT_TRUE(drive.WriteAccelerationDimensionIndex(0x57, 4));
    EXPECT_EQ(drive.m_units.oldValue[kUnitAccelerationDimension], 0xB4);
    EXPECT_EQ(drive.m_units.newValue[kUnitAccelerationDimension], 0x57);
    // The old value is read without delay, the new one written with the caller's.
    const auto& accesses = scope.bus.accesses();
    // Guards the index below: with fewer than two entries, size() - 2 would wrap to a huge number.
    ASSERT_GE(accesses.size(), 2u);
    EXPECT_EQ(accesses[accesses.size() - 2].kind, AccessKind::Read);
    EXPECT_EQ(accesses[accesses.size() - 2].delayMs, 0);
    EXPECT_EQ(accesses.back().delayMs, 4);
}

TEST_F(ModelNamedAccessorOwnBehaviour, TextReadsAppendOnTheApplicationHandle)
{
    scope.bus.setText(0x1009, 0, "HW 1.2");
    // On axis 3 to show that 0x1009, being below 0x6000, gets no axis offset.
    TestDrive drive({.axisIndex = 3});
    // Starts with content, because the read appends to the string. A caller who wants just the
    // version has to pass an empty one.
    std::string text = "ab";
    ASSERT_TRUE(drive.ReadHardwareVersion(&text));
    EXPECT_EQ(text, "abHW 1.2");
    const BusAccess& last = scope.bus.accesses().back();
    EXPECT_EQ(last.kind, AccessKind::ReadString);
    EXPECT_EQ(last.commHandle, 5); // the application's handle, not the object's 3
    EXPECT_EQ(last.driveIndex, 2);
    EXPECT_EQ(last.index, 0x1009);
    EXPECT_EQ(last.subIndex, 0);
    EXPECT_EQ(last.delayMs, 0);
    EXPECT_EQ(last.capacity, kTextReadCapacity);
}

TEST_F(ModelNamedAccessorOwnBehaviour, LongTextsAreCutAtTheBuffer)
{
    // Longer than the buffer on purpose.
    scope.bus.setText(0x100A, 0, std::string(200, 'v'));
    TestDrive drive({});
    std::string text;
    ASSERT_TRUE(drive.ReadSoftwareVersion(&text));
    // The cut is no failure, and the full capacity is returned, with no character given up for a
    // terminator.
    EXPECT_EQ(text, std::string(kTextReadCapacity, 'v'));
}

TEST_F(ModelNamedAccessorOwnBehaviour, FailedAndAbortedTextReadsAreReported)
{
    struct Case {
        Uint16 index;
        int result;
        Uint32 abortCode;
        int reportedResult;
        const char* name;
    };
    // In the last row the abort code alone makes it a failure: the library's 0 is replaced by
    // -1000 in the report, so the drive's refusal is not taken for a read text.
    const Case cases[] = {
        {0x1008, -5, 0, -5, "Device Name"},
        {0x100A, -1000, kAbort, -1000, "Software version"},
        // The library's string read can come back with 0 although the drive aborted.
        {0x1009, 0, kAbort, -1000, "Hardware version"},
    };
    for (const Case& c : cases) {
        // A fresh bus for each case, so that a failure set for one text cannot act on the next.
        ScopedRecordingBus local{5};
        TestDrive drive({});
        recordedErrors().clear();
        // Set after the drive is built; otherwise the name read made by the constructor would
        // already meet the 0x1008 failure.
        local.bus.fail(AccessKind::ReadString, c.index, 0, c.result, c.abortCode);
        std::string text = "x";
        bool ok = c.index == 0x1008   ? drive.ReadDeviceName(&text)
                  : c.index == 0x1009 ? drive.ReadHardwareVersion(&text)
                                      : drive.ReadSoftwareVersion(&text);
        EXPECT_FALSE(ok);
        // A failed read must not append anything, not even part of a text.
        EXPECT_EQ(text, "x");
        ASSERT_EQ(recordedErrors().size(), 1u) << c.name;
        EXPECT_EQ(recordedErrors()[0].result, c.reportedResult);
        EXPECT_EQ(recordedErrors()[0].abortCode, c.abortCode);
        EXPECT_EQ(recordedErrors()[0].index, c.index);
        EXPECT_EQ(recordedErrors()[0].name, c.name);
    }
}

TEST_F(ModelNamedAccessorOwnBehaviour, WithoutAConnectionTheRefusalIsReportedWithAbortCodeZero)
{
    setDriveBus(nullptr); // the bus the program has before any connection
    TestDrive drive({});
    recordedErrors().clear(); // the device name read of the construction failed as well
    Uint16 control = 0;
    EXPECT_FALSE(drive.ReadControlWord(&control, 0));
    ASSERT_EQ(recordedErrors().size(), 1u);
    // The refusal has its own result, -1, different from the -5 and -1000 that the other tests use
    // for transfers that fail.
    EXPECT_EQ(recordedErrors()[0].result, -1);
    EXPECT_EQ(recordedErrors()[0].abortCode, 0u);
    EXPECT_EQ(recordedErrors()[0].index, 0x6040);
}

// The accessors with their own paths: the status read's result, the text reads on the program's
// handle (which would otherwise reach whatever connection is open now), the feature word read
// from the device name, and the controlword a stop builds on.
TEST_F(ModelNamedAccessorOwnBehaviour, ADetachedObjectReachesNoConnectionByAnyPath)
{
    scope.bus.setText(0x1008, 0, "Drive [F:0003]");
    scope.bus.setValue(0x6041, 0, 0x27);
    TestDrive drive({.axisIndex = 0});
    // Makes a confirmed record first; without it, the empty record after the detachment would
    // prove nothing.
    ASSERT_TRUE(drive.WriteControlWord(0x0F, 0));
    ASSERT_EQ(drive.LastControlWord(), Uint16{0x0F});
    drive.Detach();
    EXPECT_TRUE(drive.Detached());
    // What this connection's drive was told says nothing about a later one.
    EXPECT_EQ(drive.LastControlWord(), std::nullopt);
    scope.bus.clearAccesses();
    recordedErrors().clear();

    Uint16 status = 0x1111;
    EXPECT_EQ(drive.ReadStatusWord(&status, 0), kResultNoConnection);
    EXPECT_EQ(status, 0x1111);
    std::string text = "x";
    EXPECT_FALSE(drive.ReadDeviceName(&text));
    EXPECT_FALSE(drive.ReadHardwareVersion(&text));
    EXPECT_FALSE(drive.ReadSoftwareVersion(&text));
    EXPECT_EQ(text, "x");
    // Cleared by hand, because a known word would be returned from memory and the path to the bus
    // would not be tried.
    drive.m_featureWord.reset();
    EXPECT_FALSE(drive.DetectFeatureSetIfUnread());
    // With no record to return, this too must give nothing instead of asking the drive.
    EXPECT_EQ(drive.KnownControlWord(), std::nullopt);
    // The writers below cover the plain path, the channel mapping, the mode with the axis bits and
    // the unit writer that reads first. None of them may leave an access, a report or a new
    // controlword record.
    EXPECT_FALSE(drive.WriteControlWord(0x10F, 0));
    EXPECT_FALSE(drive.WriteBufferDataObjectIndex(0x60410010, 1, 0));
    EXPECT_FALSE(drive.WriteBufferTriggerMode(3, 0));
    EXPECT_FALSE(drive.WritePositionNotationIndex(Int8{-3}, 0));

    EXPECT_TRUE(scope.bus.accesses().empty());
    EXPECT_TRUE(recordedErrors().empty());
    EXPECT_EQ(drive.UnansweredTransfers(), 0u);
    EXPECT_EQ(drive.LastControlWord(), std::nullopt);
}

} // namespace

// The controlword record of an axis holds only a word the drive confirmed: a failed or unanswered
// write forgets it, a read never makes one, and a write of the axis's controlword made past the
// drive object forgets it while writes of other objects leave it.
TEST_F(ModelNamedAccessorOwnBehaviour, TheLastControlwordIsOnlyAWriteTheDriveConfirmed)
{
    // 0x6040 plus 0x800 for axis 1. Being a constant, it can be used in the lambdas without a
    // capture.
    constexpr Uint16 kControl = 0x6840; // axis 1
    // An action and the record expected right after it; an empty record means that the controlword
    // is not known.
    struct Step {
        const char* what;
        std::function<void(TestDrive&, RecordingDriveBus&)> act;
        std::optional<Uint16> record;
    };
    // The order matters, because each step starts from the record the last one left. Each step
    // that must forget the word follows one that set or kept it, and each confirmed write after a
    // failure first clears that failure, which would otherwise stay active.
    const Step steps[] = {
        {"a read makes none",
         [](TestDrive& d, RecordingDriveBus& bus) {
             // The read succeeds with 0x0F, so the missing record is not due to a failed transfer.
             bus.setValue(kControl, 0, 0x0F);
             Uint16 word = 0;
             d.ReadControlWord(&word, 0);
         },
         std::nullopt},
        {"a confirmed write", [](TestDrive& d, RecordingDriveBus&) { d.WriteControlWord(0x1F, 0); },
         0x1F},
        {"another object's write",
         [](TestDrive& d, RecordingDriveBus&) { d.WriteModesOfOperation(3, 0); }, 0x1F},
        {"refused",
         [](TestDrive& d, RecordingDriveBus& bus) {
             bus.fail(AccessKind::Write, kControl, 0, -1000, kAbort);
             d.WriteControlWord(0x0F, 0);
         },
         std::nullopt},
        {"confirmed again",
         [](TestDrive& d, RecordingDriveBus& bus) {
             bus.clearFailures();
             d.WriteControlWord(0x0F, 0);
         },
         0x0F},
        {"unanswered",
         [](TestDrive& d, RecordingDriveBus& bus) {
             bus.fail(AccessKind::Write, kControl, 0, -5);
             d.WriteControlWord(0x10F, 0);
         },
         std::nullopt},
        {"confirmed once more",
         [](TestDrive& d, RecordingDriveBus& bus) {
             bus.clearFailures();
             d.WriteControlWord(0x07, 0);
         },
         0x07},
        {"axis 0's controlword written elsewhere",
         [](TestDrive& d, RecordingDriveBus&) { d.NoteWriteElsewhere(0x6040, 0); }, 0x07},
        {"another subindex written elsewhere",
         [](TestDrive& d, RecordingDriveBus&) { d.NoteWriteElsewhere(kControl, 1); }, 0x07},
        {"its controlword written elsewhere",
         [](TestDrive& d, RecordingDriveBus&) { d.NoteWriteElsewhere(kControl, 0); }, std::nullopt},
    };
    TestDrive drive({.axisIndex = 1});
    EXPECT_EQ(drive.LastControlWord(), std::nullopt);
    for (const Step& s : steps) {
        // The return values are ignored; just the record after the call is of interest.
        s.act(drive, scope.bus);
        EXPECT_EQ(drive.LastControlWord(), s.record) << s.what;
    }
    // A new drive object (a new connection) starts without one.
    EXPECT_EQ(TestDrive({.axisIndex = 1}).LastControlWord(), std::nullopt);
}
