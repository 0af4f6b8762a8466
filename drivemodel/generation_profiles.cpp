/*
 * Builds, at compile time, one address table per drive generation and hands out the matching one.
 * Each generation is written as a list of rows, one per object it provides; makeProfile copies the
 * rows into an array indexed by the object's enum value, so a lookup needs no search. The finished
 * profiles are constants with no mutable state and no set-up call. A change to an address belongs
 * in the row list of its generation, since the two lists are independent of each other.
 */
#include "drivemodel/generation_profiles.h"

#include <span>

namespace drivemodel {

namespace {

// One provided object of a generation; objects a generation lacks have no row.
struct ProfileRow {
    // Serves as the array index in makeProfile, so row order has no effect on the result. Two rows
    // with the same object would leave only the later one in the profile.
    DriveObject object;
    // Object index used for selector 0 or set 0 when the row has an alternative, and the single
    // index otherwise.
    Uint16 base;
    // Rows without an encoder selector or parameter set hold 0 here. The two uses differ: an
    // encoder row stores the complete index of selector 1, while a set row stores a number to
    // which the set is added. With 0x4308, set 2 is at 0x430A; with 0x2201, it is at 0x2203.
    Uint16 altBase; // ENC: selector 1; SET: sets 1 to 3 at altBase + set
    // Tells apart values that share one index, such as the seven brake settings at 0x4610,
    // subindexes 1 to 7. The digital function rows hold 0 here because their subindex follows the
    // channel.
    Uint8 subIndex;
    Uint8 flags;
    // The names are string literals and the profile copies only the pointers, which stay valid for
    // the whole run.
    const char* readName;
    // Given only where the write text differs from the read text; otherwise it stays null in the
    // profile too.
    const char* writeName = nullptr;
    // Last in the row, so a row that sets it must also fill writeName, with nullptr when there is
    // no separate write text.
    Uint8 channelCount = 6;
};

using O = DriveObject;
// Flags for an ordinary row. An object without a row never receives kOpProvided, which is how a
// profile tells a missing object from one whose subindex or alternative is simply 0.
constexpr Uint8 P = kOpProvided;
// Adds kOpNoAxisOffset to the provided flag. Temperature and DC link voltage carry it in both
// generations, and the buffer trigger data in the second.
constexpr Uint8 D = kOpProvided | kOpNoAxisOffset;
// The digital function objects have eight channels (subindexes 1 to 8).
constexpr Uint8 kDigitalChannels = 8;

// Runs during constant evaluation, so an object value outside the operations array stops the build
// instead of writing past its end. The span is only read here; the profile keeps copies of the
// fields and no reference to the row array. zeroWhenMissing acts as a switch: any nonzero value
// turns the behaviour on, and it concerns the Hall sensor 2 pattern alone.
constexpr GenerationProfile makeProfile(DriveGeneration generation, Uint16 motionBase,
                                        Uint16 motionCount, std::span<const ProfileRow> rows,
                                        Uint8 zeroWhenMissing = 0)
{
    // Value-initialised first, so that objects no row mentions hold defined contents rather than
    // leftovers.
    GenerationProfile p{};
    p.generation = generation;
    p.motionEntryBase = motionBase;
    p.motionEntryCount = motionCount;
    // The fields are matched by position and their order differs from the row's: channelCount
    // comes before the two names here but after them in ProfileRow. A field added to either type
    // has to be placed with both orders in mind.
    for (const ProfileRow& r : rows)
        p.operations[static_cast<std::size_t>(r.object)] = {
            r.base, r.altBase, r.subIndex, r.flags, r.channelCount, r.readName, r.writeName};
    // Must follow the loop, which assigns whole entries and would overwrite the flag if a row for
    // this object existed. The flag is added without kOpProvided, so the object still counts as
    // missing.
    if (zeroWhenMissing)
        p.operations[static_cast<std::size_t>(O::HallSensor2Pattern)].flags |= kOpZeroWhenMissing;
    return p;
}

// Indexes here cannot be turned into those of the second generation by a fixed offset: resistance
// is 0x4000 here and 0x2001 there, and the Q and D inductances swap order. Index 0x5010 is the
// analog input here but the temperature there. In the gain rows, set 0 must use base, because
// altBase plus 0 is 0x4308 or 0x4408, the object holding the control mode and parameter index. The
// motion rows share the base 0x4710 passed to makeProfile, so the two have to change together.
constexpr ProfileRow kFirstRows[] = {
    {O::MotorResistance, 0x4000, 0, 0, P, "Resistance"},
    {O::QAxisInductance, 0x4001, 0, 0, P, "Q-Axis Inductance"},
    {O::DAxisInductance, 0x4002, 0, 0, P, "D-Axis Inductance"},
    {O::TorqueConstant, 0x4003, 0, 0, P, "Torque Constant"},
    {O::BackEmfConstant, 0x4004, 0, 0, P, "Back-Emf Constant"},
    {O::PositionSensor1Type, 0x4008, 0, 0, P, "Position Sensor1 Type"},
    {O::PositionSensor1Polarity, 0x4009, 0, 0, P, "Position Sensor1 Polarity"},
    {O::MotorPolePair, 0x400A, 0, 0, P, "Motor PolePair"},
    {O::EncoderReadyTime, 0x400B, 0, 3, P, "Encoder Ready Time"},
    {O::HallSensorReadyTime, 0x400B, 0, 1, P, "Hall Sensor Ready Time"},
    {O::HallSensorValidTime, 0x400B, 0, 2, P, "Hall Sensor Valid Time"},
    {O::PositionSensorConfig, 0x4010, 0, 0, P, "Position Sensor Configuration"},
    {O::PositionSensor2Type, 0x4011, 0, 0, P, "Position Sensor2 Type"},
    {O::PositionSensor2Polarity, 0x4012, 0, 0, P, "Position Sensor2 Polarity"},
    {O::PositionSensor2Increments, 0x4013, 0, 1, P, "Position Sensor2 Increment"},
    {O::PositionSensor2Revolutions, 0x4013, 0, 2, P, "Position Sensor2 Revolution"},
    // One serial encoder object: both selectors address it.
    {O::SerialEncoderBitrateDivider, 0x4021, 0x4021, 0, P, "Serial Encoder Bitrate Divider"},
    {O::AbsEncoderSingleTurnBits, 0x4022, 0x4022, 0, P, "Absolute Encoder Single Turn Bit"},
    {O::AbsEncoderMultiTurnBits, 0x4023, 0x4023, 0, P, "Absolute Encoder Multi Turn Bit"},
    {O::SerialEncoderType, 0x4031, 0, 0, P, "Serial Encoder Type"},
    {O::HallSensor1Pattern, 0x4107, 0, 0, P, "Hall Sensor Pattern"},
    {O::DAxisCurrentPGain, 0x4205, 0, 1, P, "D-Axis Current P-Gain"},
    {O::DAxisCurrentIGain, 0x4205, 0, 2, P, "D-Axis Current I-Gain"},
    {O::QAxisCurrentPGain, 0x4205, 0, 4, P, "Q-Axis Current P-Gain"},
    {O::QAxisCurrentIGain, 0x4205, 0, 5, P, "Q-Axis Current I-Gain"},
    {O::CurrentControllerBandwidth, 0x4206, 0, 0, P, "Current Controller Bandwidth"},
    {O::ActualCurrent, 0x4208, 0, 0, P, "Actual Current"},
    {O::AutoTuningVelocity, 0x4322, 0, 0, P, "elocity Auto Tuning Velocity"},
    {O::AutoTuningPosition, 0x4323, 0, 0, P, "Velocity AutoTuning Position "},
    {O::HomingCurrentThreshold, 0x4500, 0, 0, P, "Current Threshold for Homing"},
    {O::HomeCompletePosition, 0x4501, 0, 0, P, "Home Complete Position "},
    {O::BrakeType, 0x4610, 0, 1, P, "Brake Type"},
    {O::BrakePolarity, 0x4610, 0, 2, P, "Brake Polarity"},
    {O::BrakeOnDelayTime, 0x4610, 0, 3, P, "Brake On Delay Time"},
    {O::BrakeOffDelayTime, 0x4610, 0, 4, P, "Brake Off Delay Time"},
    {O::BrakeOnMinMotorSpeed, 0x4610, 0, 5, P, "Min. Motor Speed for Brake On"},
    {O::BrakeTurnOnVoltage, 0x4610, 0, 6, P, "Turn On Voltage"},
    {O::BrakeHoldVoltage, 0x4610, 0, 7, P, "Hold On Voltage"},
    {O::ActualMotionIndex, 0x4701, 0, 0, P, "Actual Motion Index"},
    {O::MotionModeOfOperation, 0x4710, 0, 1, P, "Motion mode of Operation"},
    {O::MotionTarget, 0x4710, 0, 2, P, "Motion Target"},
    {O::MotionParameter1, 0x4710, 0, 3, P, "Motion Parameter1"},
    {O::MotionParameter2, 0x4710, 0, 4, P, "Motion Parameter2"},
    {O::MotionParameter3, 0x4710, 0, 5, P, "Motion Parameter3"},
    {O::MotionParameter4, 0x4710, 0, 6, P, "Motion Parameter4"},
    {O::NextMotionConditionTypeA, 0x4710, 0, 7, P, "Next Motion Condition TypeA"},
    {O::NextMotionConditionTypeB, 0x4710, 0, 10, P, "Next Motion Condition TypeB"},
    {O::NextMotionConditionValueA, 0x4710, 0, 8, P, "Next Motion Condition ValueA"},
    {O::NextMotionConditionValueB, 0x4710, 0, 11, P, "Next Motion Condition ValueB"},
    {O::NextMotionIndexA, 0x4710, 0, 9, P, "Next Motion IndexA"},
    {O::NextMotionIndexB, 0x4710, 0, 12, P, "Next Motion IndexB"},
    {O::DigitalInputPolarity, 0x4800, 0, 0, P, "Digital Input Channel Polarity",
     "Digital Inpu tChannel Polarity"},
    {O::DigitalInputExecutionMask, 0x4801, 0, 0, P, "Digital Input Channel Execution Mask",
     "Digital Input Channe lExecution Mask"},
    {O::AnalogInput, 0x5010, 0, 0, P, "Analog Input"},
    {O::AdvancedControlWord, 0x5F00, 0, 0, P, "Advanced Control Word"},
    {O::TargetMotionIndex, 0x4700, 0, 2, P, "Target Motion Index"},
    {O::Temperature, 0x4600, 0, 0, D, "Temperature"},
    {O::DcLinkVoltage, 0x6079, 0, 0, D, "Dc Link Voltage"},
    // Set 0 at 0x4300, sets 1 to 3 at 0x4309 to 0x430B.
    {O::VelocityPGain, 0x4300, 0x4308, 1, P, "Velocity P-Gain"},
    {O::VelocityIGain, 0x4300, 0x4308, 2, P, "Velocity I-Gain"},
    {O::VelocityFeedForwardGain, 0x4300, 0x4308, 4, P, "Velocity Feed forward Gain",
     "Velocity Feedforward Gain"},
    {O::AccelerationFeedForwardGain, 0x4300, 0x4308, 5, P, "Acceleration Feed forward Gain",
     "Acceleration Feedforward Gain"},
    {O::VelocityBandwidth, 0x4300, 0x4308, 6, P, "Velocity Bandwidth"},
    {O::SystemInertia, 0x4300, 0x4308, 7, P, "System Inertiae", "System Inertia"},
    {O::CoulombFriction, 0x4300, 0x4308, 8, P, "Colomb Friction"},
    {O::ViscousFriction, 0x4300, 0x4308, 9, P, "Viscos Friction"},
    {O::VelocityControlMode, 0x4308, 0, 1, P, "Velocity Control Mode"},
    {O::VelocityControlParameterIndex, 0x4308, 0, 2, P, "Velocity Control Parameter Index"},
    {O::AutoTuningAcceleration, 0x4321, 0, 0, P, "Velocity Auto Tuning Acceleration"},
    {O::TargetCurrent, 0x4207, 0, 0, P, "Target Current"},
    {O::TargetVoltage, 0x4103, 0, 0, P, "Target Voltage"},
    {O::PositionPGain, 0x4400, 0x4408, 1, P, "Position P-Gain"},
    {O::ElectricalAngleOffset, 0x4101, 0, 0, P, "Electrical Angle Offset"},
    {O::PositionControlMode, 0x4408, 0, 1, P, "Position Control Mode"},
    {O::PositionControlParameterIndex, 0x4408, 0, 2, P, "Position Control Parameter Mode"},
    {O::MotorPhase, 0x4100, 0, 0, P, "Motor Phase"},
    {O::DigitalOutputFunction, 0x4802, 0, 0, P, "Digital Output Channel Function", nullptr,
     kDigitalChannels},
    {O::MagnetPitch, 0x400C, 0, 0, P, "Magnet Pitch"},
};

// Provides everything the first generation does, plus objects that one lacks, such as the velocity
// alpha gain, the digital input function and the absolute encoder status and data bit settings.
// Gain rows have equal base and altBase because their sets are contiguous: position set 0 is at
// 0x2281 and set 3 at 0x2284, with the control mode just below at 0x2280. Some subindexes differ
// as well as indexes: the target motion index uses subindex 0 here and 2 in the first generation,
// and the bitrate divider uses 3 here and 0 there.
constexpr ProfileRow kSecondRows[] = {
    {O::MotorResistance, 0x2001, 0, 0, P, "Resistance"},
    {O::QAxisInductance, 0x2003, 0, 0, P, "Q-Axis Inductance"},
    {O::DAxisInductance, 0x2002, 0, 0, P, "D-Axis Inductance"},
    {O::TorqueConstant, 0x2004, 0, 0, P, "Torque Constant"},
    {O::BackEmfConstant, 0x2005, 0, 0, P, "Back-Emf Constant"},
    {O::PositionSensor1Type, 0x2090, 0, 0, P, "Position Sensor1 Type"},
    {O::PositionSensor1Polarity, 0x2091, 0, 0, P, "Position Sensor1 Polarity"},
    {O::MotorPolePair, 0x2000, 0, 0, P, "Motor PolePair"},
    {O::EncoderReadyTime, 0x20A0, 0, 3, P, "Encoder Ready Time"},
    {O::HallSensorReadyTime, 0x20A0, 0, 1, P, "Hall Sensor Ready Time"},
    {O::HallSensorValidTime, 0x20A0, 0, 2, P, "Hall Sensor Valid Time"},
    {O::PositionSensorConfig, 0x2081, 0, 0, P, "Position Sensor Configuration"},
    {O::PositionSensor2Type, 0x2098, 0, 0, P, "Position Sensor2 Type"},
    {O::PositionSensor2Polarity, 0x2099, 0, 0, P, "Position Sensor2 Polarity"},
    {O::PositionSensor2Increments, 0x209A, 0, 1, P, "Position Sensor2 Increment"},
    {O::PositionSensor2Revolutions, 0x209A, 0, 2, P, "Position Sensor2 Revolution"},
    // Serial encoder A at 0x20A2, B at 0x20A6.
    {O::SerialEncoderBitrateDivider, 0x20A2, 0x20A6, 3, P, "Serial Encoder Bitrate Divider"},
    {O::AbsEncoderSingleTurnBits, 0x20A2, 0x20A6, 1, P, "Absolute Encoder Single Turn Bit"},
    {O::AbsEncoderMultiTurnBits, 0x20A2, 0x20A6, 2, P, "Absolute Encoder Multi Turn Bit"},
    {O::AbsEncoderStatusBit, 0x20A2, 0x20A6, 4, P, "Absolute Encoder Status Bit"},
    {O::AbsEncoderErrorBitConfig, 0x20A2, 0x20A6, 5, P, "Absolute Encoder Error Bit Configuration"},
    {O::AbsEncoderDataStartBit, 0x20A2, 0x20A6, 6, P, "Absolute Encoder Data Start Bit"},
    {O::AbsEncoderDataEndBit, 0x20A2, 0x20A6, 7, P, "Absolute Encoder Data End Bit"},
    {O::AbsEncoderConversionCode, 0x20A2, 0x20A6, 8, P, "Absolute Encoder Conversion Code"},
    {O::AbsEncoderStatus, 0x20A2, 0x20A6, 9, P, "Absolute Encoder Status"},
    {O::SerialEncoderType, 0x20A1, 0, 0, P, "Serial Encoder Type"},
    {O::HallSensor1Pattern, 0x2107, 0, 0, P, "Hall Sensor1 Pattern"},
    {O::HallSensor2Pattern, 0x210A, 0, 0, P, "Hall Sensor2 Pattern"},
    {O::DAxisCurrentPGain, 0x21A0, 0, 1, P, "D-Axis Current P-Gain"},
    {O::DAxisCurrentIGain, 0x21A0, 0, 2, P, "D-Axis Current I-Gain"},
    {O::QAxisCurrentPGain, 0x21A0, 0, 4, P, "Q-Axis Current P-Gain"},
    {O::QAxisCurrentIGain, 0x21A0, 0, 5, P, "Q-Axis Current I-Gain"},
    {O::CurrentControllerBandwidth, 0x21A1, 0, 0, P, "Current Controller Bandwidth"},
    {O::ActualCurrent, 0x2181, 0, 0, P, "Actual Current"},
    {O::AutoTuningVelocity, 0x2211, 0, 0, P, "elocity Auto Tuning Velocity"},
    {O::AutoTuningPosition, 0x2212, 0, 0, P, "Velocity AutoTuning Position "},
    {O::HomingCurrentThreshold, 0x2402, 0, 0, P, "Current Threshold for Homing"},
    {O::HomeCompletePosition, 0x2403, 0, 0, P, "Home Complete Position "},
    {O::BrakeType, 0x2320, 0, 1, P, "Brake Type"},
    {O::BrakePolarity, 0x2320, 0, 2, P, "Brake Polarity"},
    {O::BrakeOnDelayTime, 0x2320, 0, 3, P, "Brake On Delay Time"},
    {O::BrakeOffDelayTime, 0x2320, 0, 4, P, "Brake Off Delay Time"},
    {O::BrakeOnMinMotorSpeed, 0x2320, 0, 5, P, "Min. Motor Speed for Brake On"},
    {O::BrakeTurnOnVoltage, 0x2320, 0, 6, P, "Turn On Voltage"},
    {O::BrakeHoldVoltage, 0x2320, 0, 7, P, "Hold On Voltage"},
    {O::ActualMotionIndex, 0x2701, 0, 0, P, "Actual Motion Index"},
    {O::MotionModeOfOperation, 0x2710, 0, 1, P, "Motion mode of Operation"},
    {O::MotionTarget, 0x2710, 0, 2, P, "Motion Target"},
    {O::MotionParameter1, 0x2710, 0, 3, P, "Motion Parameter1"},
    {O::MotionParameter2, 0x2710, 0, 4, P, "Motion Parameter2"},
    {O::MotionParameter3, 0x2710, 0, 5, P, "Motion Parameter3"},
    {O::MotionParameter4, 0x2710, 0, 6, P, "Motion Parameter4"},
    {O::NextMotionConditionTypeA, 0x2710, 0, 7, P, "Next Motion Condition TypeA"},
    {O::NextMotionConditionTypeB, 0x2710, 0, 10, P, "Next Motion Condition TypeB"},
    {O::NextMotionConditionValueA, 0x2710, 0, 8, P, "Next Motion Condition ValueA"},
    {O::NextMotionConditionValueB, 0x2710, 0, 11, P, "Next Motion Condition ValueB"},
    {O::NextMotionIndexA, 0x2710, 0, 9, P, "Next Motion IndexA"},
    {O::NextMotionIndexB, 0x2710, 0, 12, P, "Next Motion IndexB"},
    {O::DigitalInputPolarity, 0x2300, 0, 0, P, "Digital Input Channel Polarity",
     "Digital Inpu tChannel Polarity"},
    {O::DigitalInputExecutionMask, 0x2301, 0, 0, P, "Digital Input Channel Execution Mask",
     "Digital Input Channe lExecution Mask"},
    {O::AnalogInput, 0x2310, 0, 0, P, "Analog Input"},
    {O::AdvancedControlWord, 0x27FF, 0, 0, P, "Advanced Control Word"},
    {O::TargetMotionIndex, 0x2700, 0, 0, P, "Target Motion Index"},
    {O::Temperature, 0x5010, 0, 0, D, "Temperature"},
    {O::DcLinkVoltage, 0x5011, 0, 0, D, "Dc Link Voltage"},
    // Sets 0 to 3 at 0x2201 to 0x2204.
    {O::VelocityPGain, 0x2201, 0x2201, 1, P, "Velocity P-Gain"},
    {O::VelocityIGain, 0x2201, 0x2201, 2, P, "Velocity I-Gain"},
    {O::VelocityAlphaGain, 0x2201, 0x2201, 3, P, "Velocity Alpha Gain"},
    {O::VelocityFeedForwardGain, 0x2201, 0x2201, 4, P, "Velocity Feed forwar dGain",
     "Velocity Feedforward Gain"},
    {O::AccelerationFeedForwardGain, 0x2201, 0x2201, 5, P, "Acceleration Feed forward Gain",
     "Acceleration Feedforward Gain"},
    {O::VelocityBandwidth, 0x2201, 0x2201, 6, P, "Velocity Bandwidth"},
    {O::SystemInertia, 0x2201, 0x2201, 7, P, "System Inertiae", "System Inertia"},
    {O::CoulombFriction, 0x2201, 0x2201, 8, P, "Colomb Friction"},
    {O::ViscousFriction, 0x2201, 0x2201, 9, P, "Viscos Friction"},
    {O::VelocityControlMode, 0x2200, 0, 1, P, "Velocity Control Mode"},
    {O::VelocityControlParameterIndex, 0x2200, 0, 2, P, "Velocity Control Parameter Index"},
    {O::AutoTuningAcceleration, 0x2210, 0, 0, P, "Velocity Auto Tuning Acceleration"},
    {O::TargetCurrent, 0x2180, 0, 0, P, "Target Current"},
    {O::TargetVoltage, 0x2103, 0, 0, P, "Target Voltage"},
    {O::PositionPGain, 0x2281, 0x2281, 1, P, "Position P-Gain"},
    {O::ElectricalAngleOffset, 0x2101, 0, 0, P, "Electrical Angle Offset"},
    {O::PositionControlMode, 0x2280, 0, 1, P, "Position Control Mode"},
    {O::PositionControlParameterIndex, 0x2280, 0, 2, P, "Position Control Parameter Mode"},
    {O::MotorPhase, 0x2100, 0, 0, P, "Motor Phase"},
    {O::DigitalOutputFunction, 0x2302, 0, 0, P, "Digital Output Channel Function", nullptr,
     kDigitalChannels},
    {O::DigitalInputFunction, 0x2303, 0, 0, P, "Digital Input Channel Function", nullptr,
     kDigitalChannels},
    {O::MagnetPitch, 0x2006, 0, 0, P, "Magnet Pitch"},
    {O::ActualPositionOffset, 0x20A5, 0, 0, P, "Actual Position Offset"},
    {O::BufferTriggerData, 0x51F0, 0, 0, D, "Buffer Trigger Data"},
};

} // namespace

// The first generation lacks the Hall sensor 2 pattern; its read still clears the value.
// Both generations address motion entries 0 to 31: the tuning pages use entries 26 to 31.
constinit const GenerationProfile kFirstGenerationProfile =
    makeProfile(DriveGeneration::First, 0x4710, 32, kFirstRows, kOpZeroWhenMissing);
// Leaves zeroWhenMissing at 0 because this generation has a row for the Hall sensor 2 pattern, at
// 0x210A. constinit requires the table to be complete before any dynamic initialisation, so static
// objects in other source files can use it whatever their construction order.
constinit const GenerationProfile kSecondGenerationProfile =
    makeProfile(DriveGeneration::Second, 0x2710, 32, kSecondRows);

// The reference is to a constant with static storage, so callers may keep it or its address
// without owning anything.
const GenerationProfile& profileFor(DriveGeneration generation)
{
    // Every value other than First selects the second profile. A new generation therefore needs
    // its own branch here as well as its own rows, or it would be given the second generation's
    // addresses.
    return generation == DriveGeneration::First ? kFirstGenerationProfile
                                                : kSecondGenerationProfile;
}

} // namespace drivemodel
