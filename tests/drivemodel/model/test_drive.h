/*
 * Gives tests a drive object that runs the common drive code on a handful of addresses instead of
 * a full generation table. The two tables are built at compile time by one function and differ
 * only in their generation. A test names the arguments it cares about, and the constructor picks
 * the table, hands the values to the base together with the recording error callback, and then
 * completes the object. Operations without a row here count as missing, which the refusal tests
 * depend on.
 */
#pragma once
// A drive object over a small address table, for testing the behaviour both generations share.

#include "drivemodel/servo_drive_common.h"
#include "drivemodel/testing/recording_drive_bus.h"

#include <utility>

namespace drivemodel::testing {

// Entries run from 0 to 15, so 16 is the first one refused.
inline constexpr Uint16 kTestMotionEntries = 16;

constexpr GenerationProfile makeTestProfile(DriveGeneration generation)
{
    GenerationProfile p{};
    p.generation = generation;
    // Entry n on axis a has index 0x2710 + n + a * 0x800, so entry 5 on axis 1 is 0x2F15.
    p.motionEntryBase = 0x2710;
    p.motionEntryCount = kTestMotionEntries;
    // Returns a reference, so the assignments below write into the profile itself.
    auto row = [&p](DriveObject object) -> OperationAddress& {
        return p.operations[static_cast<std::size_t>(object)];
    };
    row(DriveObject::MotorResistance) = {0x2001, 0, 0, kOpProvided, 6, "Resistance", nullptr};
    row(DriveObject::Temperature) = {0x5010,        0,      0, kOpProvided | kOpNoAxisOffset, 6,
                                     "Temperature", nullptr};
    // Selector 0 uses the first address and selector 1 the second.
    row(DriveObject::AbsEncoderSingleTurnBits) = {
        0x20A2, 0x20A6, 1, kOpProvided, 6, "Absolute Encoder Single Turn Bit", nullptr};
    row(DriveObject::MotionTarget) = {0x2710, 0, 2, kOpProvided, 6, "Motion Target", nullptr};
    // Set 0 is the first address alone. Higher sets are added to the second, so set 1 is 0x4309.
    row(DriveObject::VelocityPGain) = {0x4300, 0x4308, 1, kOpProvided, 6, "Velocity P-Gain",
                                       nullptr};
    row(DriveObject::PositionPGain) = {0x2281, 0x2281, 1, kOpProvided, 6, "Position P-Gain",
                                       nullptr};
    // The 4 is the number of channels: 0 to 3 are accepted, at subindices 1 to 4.
    row(DriveObject::AnalogInput) = {0x2310, 0, 0, kOpProvided, 4, "Analog Input", nullptr};
    row(DriveObject::DigitalOutputFunction) = {
        0x2302, 0, 0, kOpProvided, 6, "Digital Output Channel Function", nullptr};
    // The last string is the name reported for writes. Where it is null, writes report the read
    // name.
    row(DriveObject::DigitalInputPolarity) = {0x2300,
                                              0,
                                              0,
                                              kOpProvided,
                                              6,
                                              "Digital Input Channel Polarity",
                                              "Digital Inpu tChannel Polarity"};
    row(DriveObject::ElectricalAngleOffset) = {
        0x2101, 0, 0, kOpProvided, 6, "Electrical Angle Offset", nullptr};
    // Not provided, so a read fails, but the flag makes the failed read set its output to 0.
    row(DriveObject::HallSensor2Pattern) = {0, 0, 0, kOpZeroWhenMissing, 6, nullptr, nullptr};
    row(DriveObject::MotorPhase) = {0x2100, 0, 0, kOpProvided, 6, "Motor Phase", nullptr};
    return p;
}

inline constexpr GenerationProfile kTestProfileFirst = makeTestProfile(DriveGeneration::First);
inline constexpr GenerationProfile kTestProfileSecond = makeTestProfile(DriveGeneration::Second);

// Tests fill this with designated initialisers, which must follow declaration order, so reordering
// the members breaks them.
struct TestDriveArgs {
    DriveGeneration generation = DriveGeneration::Second;
    float firmwareVersion = 0.21f;
    Uint32 axisCount = 4;
    Uint32 axisIndex = 0;
    int commHandle = 3;
    int driveIndex = 2;
};

class TestDrive : public CServoDriveCommon {
public:
    explicit TestDrive(const TestDriveArgs& args, SdoInfoList master = {})
        : CServoDriveCommon(args.generation == DriveGeneration::First ? kTestProfileFirst
                                                                      : kTestProfileSecond,
                            args.commHandle, args.driveIndex, 0x20000001, args.firmwareVersion,
                            args.axisCount, args.axisIndex, &recordError)
    {
        // The list is in place before the finishing steps run. Virtual calls made from here reach
        // this class, which they would not from the base constructor.
        masterListOfAxis() = std::move(master);
        finishObjectTable();
        finishConstruction();
    }
    RescaleResult RescaleUnits() override { return RescaleResult::NotApplicable; }
};

} // namespace drivemodel::testing
