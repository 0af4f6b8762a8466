/*
 * Checks the wrapper that keeps the outcome of a read together with the drive object that gave it.
 * ReadValue calls an accessor through a member pointer and turns its result into a value that is
 * read, unread or absent. Each value carries the serial of its drive, and valueFor and forDrive
 * give it out for that drive alone. The recording bus has to be in place before a drive is built.
 */
#include "drivemodel/drive_value.h"

#include "test_drive.h"

#include <gtest/gtest.h>

namespace drivemodel::testing {
namespace {

class DriveValueTest : public ::testing::Test {
protected:
    ScopedRecordingBus scope{0};
};

TEST_F(DriveValueTest, KeepsTheOutcomeOfEachKindOfRead)
{
    TestDrive drive({});
    scope.bus.setValue(0x2001, 0, 1234);
    scope.bus.setValue(0x2281, 1, 55);      // position P gain of set 0
    // The entry number moves the index, so entry 3 is at 0x2713.
    scope.bus.setValue(0x2710 + 3, 2, 900); // motion entry 3's target

    const auto resistance = ReadValue(drive, &CDeviceManager::ReadMotorResistance, 0);
    EXPECT_EQ(resistance.value(), std::optional<Uint32>(1234));
    EXPECT_EQ(resistance.state(), ValueState::Read);
    EXPECT_EQ(ReadValue(drive, &CDeviceManager::ReadPositionPGain, Uint16(0), 0).value(),
              std::optional<Uint32>(55));
    EXPECT_EQ(ReadValue(drive, &CDeviceManager::ReadMotionTarget, Uint16(3), 0).value(),
              std::optional<Int32>(900));

    // A refused read is unread, never 0.
    scope.bus.fail(AccessKind::Read, 0x2001, 0, -1000, 0x06010000);
    const auto refused = ReadValue(drive, &CDeviceManager::ReadMotorResistance, 0);
    EXPECT_EQ(refused.state(), ValueState::Unread);
    EXPECT_EQ(refused.value(), std::nullopt);
    EXPECT_EQ(refused.valueOr(7u), 7u);

    // An object the profile lacks is absent; a refusal right after it is unread again.
    const auto missing = ReadValue(drive, &CDeviceManager::ReadAbsEncoderStatus, Uint8(0), 0);
    EXPECT_TRUE(missing.isAbsent());
    // The refusal set above is still active, so this also shows that absence does not carry over
    // to the next read.
    EXPECT_EQ(ReadValue(drive, &CDeviceManager::ReadMotorResistance, 0).state(),
              ValueState::Unread);
    EXPECT_TRUE(ReadValue(drive, &CDeviceManager::ReadHallSensor2Pattern, 0).isAbsent());
}

TEST_F(DriveValueTest, BelongsOnlyToTheDriveObjectItWasReadFrom)
{
    scope.bus.setValue(0x2001, 0, 10000);
    // Held by pointer so that it can be destroyed while the value read from it lives on.
    auto first = std::make_unique<TestDrive>(TestDriveArgs{});
    const auto value = ReadValue(*first, &CDeviceManager::ReadMotorResistance, 0);
    TestDrive otherAxis({.axisIndex = 1});
    EXPECT_EQ(value.valueFor(*first), std::optional<Uint32>(10000));
    EXPECT_EQ(value.valueFor(otherAxis), std::nullopt);
    EXPECT_EQ(value.forDrive(otherAxis).state(), ValueState::Unread);
    EXPECT_TRUE(value.forDrive(otherAxis).belongsTo(otherAxis));

    // A drive object made anew, even where the old one lived, is another drive object.
    const DriveSerial oldSerial = first->Serial();
    // The next object may get the same address, which is why ownership goes by serial and not by
    // pointer.
    first.reset();
    TestDrive again({});
    EXPECT_NE(again.Serial(), oldSerial);
    EXPECT_EQ(value.valueFor(again), std::nullopt);

    auto forgotten = value;
    // Forgetting drops the value but keeps the source serial.
    forgotten.forget();
    EXPECT_EQ(forgotten.value(), std::nullopt);
    EXPECT_EQ(forgotten.source(), oldSerial);
    EXPECT_EQ(DriveValue<int>().source(), DriveSerial(0));
}

} // namespace
} // namespace drivemodel::testing
