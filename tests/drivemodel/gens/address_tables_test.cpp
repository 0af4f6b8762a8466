// The address tables of both generations against the recording bus: every typed operation of
// the interface on axes 0 and 3, with the extra-argument rules, the names reported on failure and
// the operations a generation does not have.

#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/testing/recording_drive_bus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

using namespace drivemodel;
using namespace drivemodel::testing;

namespace {

// What an operation addresses on axis 0 when called with entry 5, parameter set 2, encoder
// selector 1 and channel 2.
struct Expected {
    // Half of the lookup key together with the accessor name: the same name appears once for
    // generation 1 and once for generation 2, usually with a different object.
    int generation;
    // Full method name as the call list spells it, or nullptr for an operation that can only be
    // written, such as WriteMotorPhase. The lookup has to test for null before it compares.
    const char* read;
    // Counterpart for writing, nullptr for values that can only be read, such as
    // ReadActualCurrent. One row serves both directions, so reader and writer are held to the same
    // index, subindex and type.
    const char* write;
    // False means the generation lacks the operation: the call must return false with no bus
    // access and no error report. Such a row stops after the two flags, and the fields below keep
    // their defaults, which the test does not look at.
    bool provided;
    // Matters only for a read that is not provided: true expects the output to be set to 0, false
    // expects it to be left alone. The generation 1 row of ReadHallSensor2Pattern is the one that
    // sets it.
    bool zeroWhenMissing;
    // Object index on axis 0 with the extra argument already worked in. Motion entry 5 of
    // generation 1 is listed as 0x4715, which is the base 0x4710 plus 5; the test adds the axis
    // distance itself.
    Uint16 index = 0;
    // For channel operations this is the channel plus one, so the rows called with channel 2 hold
    // 3. For motion entries and parameter sets it picks the field inside the object, while the
    // entry or set moves the index.
    Uint8 subIndex = 0;
    // Width and sign the bus access must carry. A wrong width would still reach the right object,
    // so it is compared separately from the address.
    ValueType type = ValueType::U8;
    // Name expected in the error report when the read fails. It is kept apart from the write name
    // because the two differ in some rows, for instance "System Inertiae" for the read and "System
    // Inertia" for the write.
    const char* readName = nullptr;
    // Name expected when the write fails. Read-only rows repeat the read name here, where it is
    // never compared because no write call finds the row.
    const char* writeName = nullptr;
    // True for objects that sit at the same index whatever the axis, such as the temperature and
    // the DC link voltage. For all other provided rows the expected index grows by 0x800 per axis.
    bool noAxisOffset = false;
};

// One row per accessor pair, kept on one line each so the table reads as a table.
// clang-format off
const Expected kExpected[] = {
    {1, "ReadMotorResistance", "WriteMotorResistance", true, false, 0x4000, 0, ValueType::U16, "Resistance", "Resistance", false},
    {1, "ReadQAxisInductance", "WriteQAxisInductance", true, false, 0x4001, 0, ValueType::U32, "Q-Axis Inductance", "Q-Axis Inductance", false},
    {1, "ReadDAxisInductance", "WriteDAxisInductance", true, false, 0x4002, 0, ValueType::U32, "D-Axis Inductance", "D-Axis Inductance", false},
    {1, "ReadTorqueConstant", "WriteTorqueConstant", true, false, 0x4003, 0, ValueType::U32, "Torque Constant", "Torque Constant", false},
    {1, "ReadBackEmfConstant", "WriteBackEmfConstant", true, false, 0x4004, 0, ValueType::U32, "Back-Emf Constant", "Back-Emf Constant", false},
    {1, "ReadPositionSensor1Type", "WritePositionSensor1Type", true, false, 0x4008, 0, ValueType::U8, "Position Sensor1 Type", "Position Sensor1 Type", false},
    {1, "ReadPositionSensor1Polarity", "WritePositionSensor1Polarity", true, false, 0x4009, 0, ValueType::U8, "Position Sensor1 Polarity", "Position Sensor1 Polarity", false},
    {1, "ReadMotorPolePair", "WriteMotorPolePair", true, false, 0x400A, 0, ValueType::U8, "Motor PolePair", "Motor PolePair", false},
    {1, "ReadEncoderReadyTime", "WriteEncoderReadyTime", true, false, 0x400B, 3, ValueType::U16, "Encoder Ready Time", "Encoder Ready Time", false},
    {1, "ReadHallSensorReadyTime", "WriteHallSensorReadyTime", true, false, 0x400B, 1, ValueType::U16, "Hall Sensor Ready Time", "Hall Sensor Ready Time", false},
    {1, "ReadHallSensorValidTime", "WriteHallSensorValidTime", true, false, 0x400B, 2, ValueType::U16, "Hall Sensor Valid Time", "Hall Sensor Valid Time", false},
    {1, "ReadPositionSensorConfig", "WritePositionSensorConfig", true, false, 0x4010, 0, ValueType::U8, "Position Sensor Configuration", "Position Sensor Configuration", false},
    {1, "ReadPositionSensor2Type", "WritePositionSensor2Type", true, false, 0x4011, 0, ValueType::U8, "Position Sensor2 Type", "Position Sensor2 Type", false},
    {1, "ReadPositionSensor2Polarity", "WritePositionSensor2Polarity", true, false, 0x4012, 0, ValueType::U8, "Position Sensor2 Polarity", "Position Sensor2 Polarity", false},
    {1, "ReadPositionSensor2Increments", "WritePositionSensor2Increments", true, false, 0x4013, 1, ValueType::U32, "Position Sensor2 Increment", "Position Sensor2 Increment", false},
    {1, "ReadPositionSensor2Revolutions", "WritePositionSensor2Revolutions", true, false, 0x4013, 2, ValueType::U32, "Position Sensor2 Revolution", "Position Sensor2 Revolution", false},
    {1, "ReadSerialEncoderBitrateDivider", "WriteSerialEncoderBitrateDivider", true, false, 0x4021, 0, ValueType::U8, "Serial Encoder Bitrate Divider", "Serial Encoder Bitrate Divider", false},
    {1, "ReadAbsEncoderSingleTurnBits", "WriteAbsEncoderSingleTurnBits", true, false, 0x4022, 0, ValueType::U8, "Absolute Encoder Single Turn Bit", "Absolute Encoder Single Turn Bit", false},
    {1, "ReadAbsEncoderMultiTurnBits", "WriteAbsEncoderMultiTurnBits", true, false, 0x4023, 0, ValueType::U8, "Absolute Encoder Multi Turn Bit", "Absolute Encoder Multi Turn Bit", false},
    {1, "ReadAbsEncoderStatusBit", "WriteAbsEncoderStatusBit", false, false},
    {1, "ReadAbsEncoderErrorBitConfig", "WriteAbsEncoderErrorBitConfig", false, false},
    {1, "ReadAbsEncoderDataStartBit", "WriteAbsEncoderDataStartBit", false, false},
    {1, "ReadAbsEncoderDataEndBit", "WriteAbsEncoderDataEndBit", false, false},
    {1, "ReadAbsEncoderConversionCode", "WriteAbsEncoderConversionCode", false, false},
    {1, "ReadAbsEncoderStatus", nullptr, false, false},
    {1, "ReadSerialEncoderType", "WriteSerialEncoderType", true, false, 0x4031, 0, ValueType::U32, "Serial Encoder Type", "Serial Encoder Type", false},
    {1, "ReadHallSensor1Pattern", nullptr, true, false, 0x4107, 0, ValueType::U8, "Hall Sensor Pattern", "Hall Sensor Pattern", false},
    {1, "ReadHallSensor2Pattern", nullptr, false, true},
    {1, "ReadDAxisCurrentPGain", "WriteDAxisCurrentPGain", true, false, 0x4205, 1, ValueType::U32, "D-Axis Current P-Gain", "D-Axis Current P-Gain", false},
    {1, "ReadDAxisCurrentIGain", "WriteDAxisCurrentIGain", true, false, 0x4205, 2, ValueType::U32, "D-Axis Current I-Gain", "D-Axis Current I-Gain", false},
    {1, "ReadQAxisCurrentPGain", "WriteQAxisCurrentPGain", true, false, 0x4205, 4, ValueType::U32, "Q-Axis Current P-Gain", "Q-Axis Current P-Gain", false},
    {1, "ReadQAxisCurrentIGain", "WriteQAxisCurrentIGain", true, false, 0x4205, 5, ValueType::U32, "Q-Axis Current I-Gain", "Q-Axis Current I-Gain", false},
    {1, "ReadCurrentControllerBandwidth", "WriteCurrentControllerBandwidth", true, false, 0x4206, 0, ValueType::U16, "Current Controller Bandwidth", "Current Controller Bandwidth", false},
    {1, "ReadActualCurrent", nullptr, true, false, 0x4208, 0, ValueType::I32, "Actual Current", "Actual Current", false},
    {1, "ReadAutoTuningVelocity", "WriteAutoTuningVelocity", true, false, 0x4322, 0, ValueType::U32, "elocity Auto Tuning Velocity", "elocity Auto Tuning Velocity", false},
    {1, "ReadAutoTuningPosition", "WriteAutoTuningPosition", true, false, 0x4323, 0, ValueType::I32, "Velocity AutoTuning Position ", "Velocity AutoTuning Position ", false},
    {1, "ReadHomingCurrentThreshold", "WriteHomingCurrentThreshold", true, false, 0x4500, 0, ValueType::U32, "Current Threshold for Homing", "Current Threshold for Homing", false},
    {1, "ReadHomeCompletePosition", "WriteHomeCompletePosition", true, false, 0x4501, 0, ValueType::I32, "Home Complete Position ", "Home Complete Position ", false},
    {1, "ReadBrakeType", "WriteBrakeType", true, false, 0x4610, 1, ValueType::U8, "Brake Type", "Brake Type", false},
    {1, "ReadBrakePolarity", "WriteBrakePolarity", true, false, 0x4610, 2, ValueType::U8, "Brake Polarity", "Brake Polarity", false},
    {1, "ReadBrakeOnDelayTime", "WriteBrakeOnDelayTime", true, false, 0x4610, 3, ValueType::U16, "Brake On Delay Time", "Brake On Delay Time", false},
    {1, "ReadBrakeOffDelayTime", "WriteBrakeOffDelayTime", true, false, 0x4610, 4, ValueType::U16, "Brake Off Delay Time", "Brake Off Delay Time", false},
    {1, "ReadBrakeOnMinMotorSpeed", "WriteBrakeOnMinMotorSpeed", true, false, 0x4610, 5, ValueType::U16, "Min. Motor Speed for Brake On", "Min. Motor Speed for Brake On", false},
    {1, "ReadBrakeTurnOnVoltage", "WriteBrakeTurnOnVoltage", true, false, 0x4610, 6, ValueType::U8, "Turn On Voltage", "Turn On Voltage", false},
    {1, "ReadBrakeHoldVoltage", "WriteBrakeHoldVoltage", true, false, 0x4610, 7, ValueType::U8, "Hold On Voltage", "Hold On Voltage", false},
    {1, "ReadActualMotionIndex", nullptr, true, false, 0x4701, 0, ValueType::U16, "Actual Motion Index", "Actual Motion Index", false},
    {1, "ReadMotionModeOfOperation", "WriteMotionModeOfOperation", true, false, 0x4715, 1, ValueType::I8, "Motion mode of Operation", "Motion mode of Operation", false},
    {1, "ReadMotionTarget", "WriteMotionTarget", true, false, 0x4715, 2, ValueType::I32, "Motion Target", "Motion Target", false},
    {1, "ReadMotionParameter1", "WriteMotionParameter1", true, false, 0x4715, 3, ValueType::I32, "Motion Parameter1", "Motion Parameter1", false},
    {1, "ReadMotionParameter2", "WriteMotionParameter2", true, false, 0x4715, 4, ValueType::I32, "Motion Parameter2", "Motion Parameter2", false},
    {1, "ReadMotionParameter3", "WriteMotionParameter3", true, false, 0x4715, 5, ValueType::I32, "Motion Parameter3", "Motion Parameter3", false},
    {1, "ReadMotionParameter4", "WriteMotionParameter4", true, false, 0x4715, 6, ValueType::I32, "Motion Parameter4", "Motion Parameter4", false},
    {1, "ReadNextMotionConditionTypeA", "WriteNextMotionConditionTypeA", true, false, 0x4715, 7, ValueType::U8, "Next Motion Condition TypeA", "Next Motion Condition TypeA", false},
    {1, "ReadNextMotionConditionTypeB", "WriteNextMotionConditionTypeB", true, false, 0x4715, 10, ValueType::U8, "Next Motion Condition TypeB", "Next Motion Condition TypeB", false},
    {1, "ReadNextMotionConditionValueA", "WriteNextMotionConditionValueA", true, false, 0x4715, 8, ValueType::I32, "Next Motion Condition ValueA", "Next Motion Condition ValueA", false},
    {1, "ReadNextMotionConditionValueB", "WriteNextMotionConditionValueB", true, false, 0x4715, 11, ValueType::I32, "Next Motion Condition ValueB", "Next Motion Condition ValueB", false},
    {1, "ReadNextMotionIndexA", "WriteNextMotionIndexA", true, false, 0x4715, 9, ValueType::U16, "Next Motion IndexA", "Next Motion IndexA", false},
    {1, "ReadNextMotionIndexB", "WriteNextMotionIndexB", true, false, 0x4715, 12, ValueType::U16, "Next Motion IndexB", "Next Motion IndexB", false},
    {1, "ReadDigitalInputPolarity", "WriteDigitalInputPolarity", true, false, 0x4800, 0, ValueType::U32, "Digital Input Channel Polarity", "Digital Inpu tChannel Polarity", false},
    {1, "ReadDigitalInputExecutionMask", "WriteDigitalInputExecutionMask", true, false, 0x4801, 0, ValueType::U32, "Digital Input Channel Execution Mask", "Digital Input Channe lExecution Mask", false},
    {1, "ReadAnalogInput", nullptr, true, false, 0x5010, 3, ValueType::U16, "Analog Input", "Analog Input", false},
    {1, "ReadAdvancedControlWord", "WriteAdvancedControlWord", true, false, 0x5F00, 0, ValueType::U16, "Advanced Control Word", "Advanced Control Word", false},
    {1, nullptr, "WriteTargetMotionIndex", true, false, 0x4700, 2, ValueType::U16, "Target Motion Index", "Target Motion Index", false},
    {1, "ReadTemperature", nullptr, true, false, 0x4600, 0, ValueType::U8, "Temperature", "Temperature", true},
    {1, "ReadDcLinkVoltage", nullptr, true, false, 0x6079, 0, ValueType::U32, "Dc Link Voltage", "Dc Link Voltage", true},
    {1, "ReadVelocityPGain", "WriteVelocityPGain", true, false, 0x430A, 1, ValueType::U32, "Velocity P-Gain", "Velocity P-Gain", false},
    {1, "ReadVelocityIGain", "WriteVelocityIGain", true, false, 0x430A, 2, ValueType::U32, "Velocity I-Gain", "Velocity I-Gain", false},
    {1, "ReadVelocityAlphaGain", "WriteVelocityAlphaGain", false, false},
    {1, "ReadVelocityFeedForwardGain", "WriteVelocityFeedForwardGain", true, false, 0x430A, 4, ValueType::U8, "Velocity Feed forward Gain", "Velocity Feedforward Gain", false},
    {1, "ReadAccelerationFeedForwardGain", "WriteAccelerationFeedForwardGain", true, false, 0x430A, 5, ValueType::U8, "Acceleration Feed forward Gain", "Acceleration Feedforward Gain", false},
    {1, "ReadVelocityBandwidth", "WriteVelocityBandwidth", true, false, 0x430A, 6, ValueType::U16, "Velocity Bandwidth", "Velocity Bandwidth", false},
    {1, "ReadSystemInertia", "WriteSystemInertia", true, false, 0x430A, 7, ValueType::U32, "System Inertiae", "System Inertia", false},
    {1, "ReadCoulombFriction", "WriteCoulombFriction", true, false, 0x430A, 8, ValueType::U32, "Colomb Friction", "Colomb Friction", false},
    {1, "ReadViscousFriction", "WriteViscousFriction", true, false, 0x430A, 9, ValueType::U32, "Viscos Friction", "Viscos Friction", false},
    {1, "ReadVelocityControlMode", "WriteVelocityControlMode", true, false, 0x4308, 1, ValueType::U32, "Velocity Control Mode", "Velocity Control Mode", false},
    {1, "ReadVelocityControlParameterIndex", "WriteVelocityControlParameterIndex", true, false, 0x4308, 2, ValueType::U8, "Velocity Control Parameter Index", "Velocity Control Parameter Index", false},
    {1, "ReadAutoTuningAcceleration", "WriteAutoTuningAcceleration", true, false, 0x4321, 0, ValueType::U32, "Velocity Auto Tuning Acceleration", "Velocity Auto Tuning Acceleration", false},
    {1, "ReadTargetCurrent", "WriteTargetCurrent", true, false, 0x4207, 0, ValueType::I32, "Target Current", "Target Current", false},
    {1, "ReadTargetVoltage", "WriteTargetVoltage", true, false, 0x4103, 0, ValueType::I32, "Target Voltage", "Target Voltage", false},
    {1, "ReadPositionPGain", "WritePositionPGain", true, false, 0x440A, 1, ValueType::U32, "Position P-Gain", "Position P-Gain", false},
    {1, "ReadElectricalAngleOffset", "WriteElectricalAngleOffset", true, false, 0x4101, 0, ValueType::I16, "Electrical Angle Offset", "Electrical Angle Offset", false},
    {1, "ReadPositionControlMode", "WritePositionControlMode", true, false, 0x4408, 1, ValueType::U32, "Position Control Mode", "Position Control Mode", false},
    {1, "ReadPositionControlParameterIndex", "WritePositionControlParameterIndex", true, false, 0x4408, 2, ValueType::U8, "Position Control Parameter Mode", "Position Control Parameter Mode", false},
    {1, nullptr, "WriteMotorPhase", true, false, 0x4100, 0, ValueType::U8, "Motor Phase", "Motor Phase", false},
    {1, "ReadDigitalOutputFunction", "WriteDigitalOutputFunction", true, false, 0x4802, 3, ValueType::U8, "Digital Output Channel Function", "Digital Output Channel Function", false},
    {1, "ReadDigitalInputFunction", "WriteDigitalInputFunction", false, false},
    {1, "ReadMagnetPitch", "WriteMagnetPitch", true, false, 0x400C, 0, ValueType::U32, "Magnet Pitch", "Magnet Pitch", false},
    {1, "ReadActualPositionOffset", "WriteActualPositionOffset", false, false},
    {1, "ReadBufferTriggerData", "WriteBufferTriggerData", false, false},
    {2, "ReadMotorResistance", "WriteMotorResistance", true, false, 0x2001, 0, ValueType::U16, "Resistance", "Resistance", false},
    {2, "ReadQAxisInductance", "WriteQAxisInductance", true, false, 0x2003, 0, ValueType::U32, "Q-Axis Inductance", "Q-Axis Inductance", false},
    {2, "ReadDAxisInductance", "WriteDAxisInductance", true, false, 0x2002, 0, ValueType::U32, "D-Axis Inductance", "D-Axis Inductance", false},
    {2, "ReadTorqueConstant", "WriteTorqueConstant", true, false, 0x2004, 0, ValueType::U32, "Torque Constant", "Torque Constant", false},
    {2, "ReadBackEmfConstant", "WriteBackEmfConstant", true, false, 0x2005, 0, ValueType::U32, "Back-Emf Constant", "Back-Emf Constant", false},
    {2, "ReadPositionSensor1Type", "WritePositionSensor1Type", true, false, 0x2090, 0, ValueType::U8, "Position Sensor1 Type", "Position Sensor1 Type", false},
    {2, "ReadPositionSensor1Polarity", "WritePositionSensor1Polarity", true, false, 0x2091, 0, ValueType::U8, "Position Sensor1 Polarity", "Position Sensor1 Polarity", false},
    {2, "ReadMotorPolePair", "WriteMotorPolePair", true, false, 0x2000, 0, ValueType::U8, "Motor PolePair", "Motor PolePair", false},
    {2, "ReadEncoderReadyTime", "WriteEncoderReadyTime", true, false, 0x20A0, 3, ValueType::U16, "Encoder Ready Time", "Encoder Ready Time", false},
    {2, "ReadHallSensorReadyTime", "WriteHallSensorReadyTime", true, false, 0x20A0, 1, ValueType::U16, "Hall Sensor Ready Time", "Hall Sensor Ready Time", false},
    {2, "ReadHallSensorValidTime", "WriteHallSensorValidTime", true, false, 0x20A0, 2, ValueType::U16, "Hall Sensor Valid Time", "Hall Sensor Valid Time", false},
    {2, "ReadPositionSensorConfig", "WritePositionSensorConfig", true, false, 0x2081, 0, ValueType::U8, "Position Sensor Configuration", "Position Sensor Configuration", false},
    {2, "ReadPositionSensor2Type", "WritePositionSensor2Type", true, false, 0x2098, 0, ValueType::U8, "Position Sensor2 Type", "Position Sensor2 Type", false},
    {2, "ReadPositionSensor2Polarity", "WritePositionSensor2Polarity", true, false, 0x2099, 0, ValueType::U8, "Position Sensor2 Polarity", "Position Sensor2 Polarity", false},
    {2, "ReadPositionSensor2Increments", "WritePositionSensor2Increments", true, false, 0x209A, 1, ValueType::U32, "Position Sensor2 Increment", "Position Sensor2 Increment", false},
    {2, "ReadPositionSensor2Revolutions", "WritePositionSensor2Revolutions", true, false, 0x209A, 2, ValueType::U32, "Position Sensor2 Revolution", "Position Sensor2 Revolution", false},
    {2, "ReadSerialEncoderBitrateDivider", "WriteSerialEncoderBitrateDivider", true, false, 0x20A6, 3, ValueType::U8, "Serial Encoder Bitrate Divider", "Serial Encoder Bitrate Divider", false},
    {2, "ReadAbsEncoderSingleTurnBits", "WriteAbsEncoderSingleTurnBits", true, false, 0x20A6, 1, ValueType::U8, "Absolute Encoder Single Turn Bit", "Absolute Encoder Single Turn Bit", false},
    {2, "ReadAbsEncoderMultiTurnBits", "WriteAbsEncoderMultiTurnBits", true, false, 0x20A6, 2, ValueType::U8, "Absolute Encoder Multi Turn Bit", "Absolute Encoder Multi Turn Bit", false},
    {2, "ReadAbsEncoderStatusBit", "WriteAbsEncoderStatusBit", true, false, 0x20A6, 4, ValueType::U8, "Absolute Encoder Status Bit", "Absolute Encoder Status Bit", false},
    {2, "ReadAbsEncoderErrorBitConfig", "WriteAbsEncoderErrorBitConfig", true, false, 0x20A6, 5, ValueType::U8, "Absolute Encoder Error Bit Configuration", "Absolute Encoder Error Bit Configuration", false},
    {2, "ReadAbsEncoderDataStartBit", "WriteAbsEncoderDataStartBit", true, false, 0x20A6, 6, ValueType::U8, "Absolute Encoder Data Start Bit", "Absolute Encoder Data Start Bit", false},
    {2, "ReadAbsEncoderDataEndBit", "WriteAbsEncoderDataEndBit", true, false, 0x20A6, 7, ValueType::U8, "Absolute Encoder Data End Bit", "Absolute Encoder Data End Bit", false},
    {2, "ReadAbsEncoderConversionCode", "WriteAbsEncoderConversionCode", true, false, 0x20A6, 8, ValueType::U8, "Absolute Encoder Conversion Code", "Absolute Encoder Conversion Code", false},
    {2, "ReadAbsEncoderStatus", nullptr, true, false, 0x20A6, 9, ValueType::U32, "Absolute Encoder Status", "Absolute Encoder Status", false},
    {2, "ReadSerialEncoderType", "WriteSerialEncoderType", true, false, 0x20A1, 0, ValueType::U32, "Serial Encoder Type", "Serial Encoder Type", false},
    {2, "ReadHallSensor1Pattern", nullptr, true, false, 0x2107, 0, ValueType::U8, "Hall Sensor1 Pattern", "Hall Sensor1 Pattern", false},
    {2, "ReadHallSensor2Pattern", nullptr, true, false, 0x210A, 0, ValueType::U8, "Hall Sensor2 Pattern", "Hall Sensor2 Pattern", false},
    {2, "ReadDAxisCurrentPGain", "WriteDAxisCurrentPGain", true, false, 0x21A0, 1, ValueType::U32, "D-Axis Current P-Gain", "D-Axis Current P-Gain", false},
    {2, "ReadDAxisCurrentIGain", "WriteDAxisCurrentIGain", true, false, 0x21A0, 2, ValueType::U32, "D-Axis Current I-Gain", "D-Axis Current I-Gain", false},
    {2, "ReadQAxisCurrentPGain", "WriteQAxisCurrentPGain", true, false, 0x21A0, 4, ValueType::U32, "Q-Axis Current P-Gain", "Q-Axis Current P-Gain", false},
    {2, "ReadQAxisCurrentIGain", "WriteQAxisCurrentIGain", true, false, 0x21A0, 5, ValueType::U32, "Q-Axis Current I-Gain", "Q-Axis Current I-Gain", false},
    {2, "ReadCurrentControllerBandwidth", "WriteCurrentControllerBandwidth", true, false, 0x21A1, 0, ValueType::U16, "Current Controller Bandwidth", "Current Controller Bandwidth", false},
    {2, "ReadActualCurrent", nullptr, true, false, 0x2181, 0, ValueType::I32, "Actual Current", "Actual Current", false},
    {2, "ReadAutoTuningVelocity", "WriteAutoTuningVelocity", true, false, 0x2211, 0, ValueType::U32, "elocity Auto Tuning Velocity", "elocity Auto Tuning Velocity", false},
    {2, "ReadAutoTuningPosition", "WriteAutoTuningPosition", true, false, 0x2212, 0, ValueType::I32, "Velocity AutoTuning Position ", "Velocity AutoTuning Position ", false},
    {2, "ReadHomingCurrentThreshold", "WriteHomingCurrentThreshold", true, false, 0x2402, 0, ValueType::U32, "Current Threshold for Homing", "Current Threshold for Homing", false},
    {2, "ReadHomeCompletePosition", "WriteHomeCompletePosition", true, false, 0x2403, 0, ValueType::I32, "Home Complete Position ", "Home Complete Position ", false},
    {2, "ReadBrakeType", "WriteBrakeType", true, false, 0x2320, 1, ValueType::U8, "Brake Type", "Brake Type", false},
    {2, "ReadBrakePolarity", "WriteBrakePolarity", true, false, 0x2320, 2, ValueType::U8, "Brake Polarity", "Brake Polarity", false},
    {2, "ReadBrakeOnDelayTime", "WriteBrakeOnDelayTime", true, false, 0x2320, 3, ValueType::U16, "Brake On Delay Time", "Brake On Delay Time", false},
    {2, "ReadBrakeOffDelayTime", "WriteBrakeOffDelayTime", true, false, 0x2320, 4, ValueType::U16, "Brake Off Delay Time", "Brake Off Delay Time", false},
    {2, "ReadBrakeOnMinMotorSpeed", "WriteBrakeOnMinMotorSpeed", true, false, 0x2320, 5, ValueType::U16, "Min. Motor Speed for Brake On", "Min. Motor Speed for Brake On", false},
    {2, "ReadBrakeTurnOnVoltage", "WriteBrakeTurnOnVoltage", true, false, 0x2320, 6, ValueType::U8, "Turn On Voltage", "Turn On Voltage", false},
    {2, "ReadBrakeHoldVoltage", "WriteBrakeHoldVoltage", true, false, 0x2320, 7, ValueType::U8, "Hold On Voltage", "Hold On Voltage", false},
    {2, "ReadActualMotionIndex", nullptr, true, false, 0x2701, 0, ValueType::U16, "Actual Motion Index", "Actual Motion Index", false},
    {2, "ReadMotionModeOfOperation", "WriteMotionModeOfOperation", true, false, 0x2715, 1, ValueType::I8, "Motion mode of Operation", "Motion mode of Operation", false},
    {2, "ReadMotionTarget", "WriteMotionTarget", true, false, 0x2715, 2, ValueType::I32, "Motion Target", "Motion Target", false},
    {2, "ReadMotionParameter1", "WriteMotionParameter1", true, false, 0x2715, 3, ValueType::I32, "Motion Parameter1", "Motion Parameter1", false},
    {2, "ReadMotionParameter2", "WriteMotionParameter2", true, false, 0x2715, 4, ValueType::I32, "Motion Parameter2", "Motion Parameter2", false},
    {2, "ReadMotionParameter3", "WriteMotionParameter3", true, false, 0x2715, 5, ValueType::I32, "Motion Parameter3", "Motion Parameter3", false},
    {2, "ReadMotionParameter4", "WriteMotionParameter4", true, false, 0x2715, 6, ValueType::I32, "Motion Parameter4", "Motion Parameter4", false},
    {2, "ReadNextMotionConditionTypeA", "WriteNextMotionConditionTypeA", true, false, 0x2715, 7, ValueType::U8, "Next Motion Condition TypeA", "Next Motion Condition TypeA", false},
    {2, "ReadNextMotionConditionTypeB", "WriteNextMotionConditionTypeB", true, false, 0x2715, 10, ValueType::U8, "Next Motion Condition TypeB", "Next Motion Condition TypeB", false},
    {2, "ReadNextMotionConditionValueA", "WriteNextMotionConditionValueA", true, false, 0x2715, 8, ValueType::I32, "Next Motion Condition ValueA", "Next Motion Condition ValueA", false},
    {2, "ReadNextMotionConditionValueB", "WriteNextMotionConditionValueB", true, false, 0x2715, 11, ValueType::I32, "Next Motion Condition ValueB", "Next Motion Condition ValueB", false},
    {2, "ReadNextMotionIndexA", "WriteNextMotionIndexA", true, false, 0x2715, 9, ValueType::U16, "Next Motion IndexA", "Next Motion IndexA", false},
    {2, "ReadNextMotionIndexB", "WriteNextMotionIndexB", true, false, 0x2715, 12, ValueType::U16, "Next Motion IndexB", "Next Motion IndexB", false},
    {2, "ReadDigitalInputPolarity", "WriteDigitalInputPolarity", true, false, 0x2300, 0, ValueType::U32, "Digital Input Channel Polarity", "Digital Inpu tChannel Polarity", false},
    {2, "ReadDigitalInputExecutionMask", "WriteDigitalInputExecutionMask", true, false, 0x2301, 0, ValueType::U32, "Digital Input Channel Execution Mask", "Digital Input Channe lExecution Mask", false},
    {2, "ReadAnalogInput", nullptr, true, false, 0x2310, 3, ValueType::U16, "Analog Input", "Analog Input", false},
    {2, "ReadAdvancedControlWord", "WriteAdvancedControlWord", true, false, 0x27FF, 0, ValueType::U16, "Advanced Control Word", "Advanced Control Word", false},
    {2, nullptr, "WriteTargetMotionIndex", true, false, 0x2700, 0, ValueType::U16, "Target Motion Index", "Target Motion Index", false},
    {2, "ReadTemperature", nullptr, true, false, 0x5010, 0, ValueType::U8, "Temperature", "Temperature", true},
    {2, "ReadDcLinkVoltage", nullptr, true, false, 0x5011, 0, ValueType::U32, "Dc Link Voltage", "Dc Link Voltage", true},
    {2, "ReadVelocityPGain", "WriteVelocityPGain", true, false, 0x2203, 1, ValueType::U32, "Velocity P-Gain", "Velocity P-Gain", false},
    {2, "ReadVelocityIGain", "WriteVelocityIGain", true, false, 0x2203, 2, ValueType::U32, "Velocity I-Gain", "Velocity I-Gain", false},
    {2, "ReadVelocityAlphaGain", "WriteVelocityAlphaGain", true, false, 0x2203, 3, ValueType::U32, "Velocity Alpha Gain", "Velocity Alpha Gain", false},
    {2, "ReadVelocityFeedForwardGain", "WriteVelocityFeedForwardGain", true, false, 0x2203, 4, ValueType::U8, "Velocity Feed forwar dGain", "Velocity Feedforward Gain", false},
    {2, "ReadAccelerationFeedForwardGain", "WriteAccelerationFeedForwardGain", true, false, 0x2203, 5, ValueType::U8, "Acceleration Feed forward Gain", "Acceleration Feedforward Gain", false},
    {2, "ReadVelocityBandwidth", "WriteVelocityBandwidth", true, false, 0x2203, 6, ValueType::U16, "Velocity Bandwidth", "Velocity Bandwidth", false},
    {2, "ReadSystemInertia", "WriteSystemInertia", true, false, 0x2203, 7, ValueType::U32, "System Inertiae", "System Inertia", false},
    {2, "ReadCoulombFriction", "WriteCoulombFriction", true, false, 0x2203, 8, ValueType::U32, "Colomb Friction", "Colomb Friction", false},
    {2, "ReadViscousFriction", "WriteViscousFriction", true, false, 0x2203, 9, ValueType::U32, "Viscos Friction", "Viscos Friction", false},
    {2, "ReadVelocityControlMode", "WriteVelocityControlMode", true, false, 0x2200, 1, ValueType::U32, "Velocity Control Mode", "Velocity Control Mode", false},
    {2, "ReadVelocityControlParameterIndex", "WriteVelocityControlParameterIndex", true, false, 0x2200, 2, ValueType::U8, "Velocity Control Parameter Index", "Velocity Control Parameter Index", false},
    {2, "ReadAutoTuningAcceleration", "WriteAutoTuningAcceleration", true, false, 0x2210, 0, ValueType::U32, "Velocity Auto Tuning Acceleration", "Velocity Auto Tuning Acceleration", false},
    {2, "ReadTargetCurrent", "WriteTargetCurrent", true, false, 0x2180, 0, ValueType::I32, "Target Current", "Target Current", false},
    {2, "ReadTargetVoltage", "WriteTargetVoltage", true, false, 0x2103, 0, ValueType::I32, "Target Voltage", "Target Voltage", false},
    {2, "ReadPositionPGain", "WritePositionPGain", true, false, 0x2283, 1, ValueType::U32, "Position P-Gain", "Position P-Gain", false},
    {2, "ReadElectricalAngleOffset", "WriteElectricalAngleOffset", true, false, 0x2101, 0, ValueType::I16, "Electrical Angle Offset", "Electrical Angle Offset", false},
    {2, "ReadPositionControlMode", "WritePositionControlMode", true, false, 0x2280, 1, ValueType::U32, "Position Control Mode", "Position Control Mode", false},
    {2, "ReadPositionControlParameterIndex", "WritePositionControlParameterIndex", true, false, 0x2280, 2, ValueType::U8, "Position Control Parameter Mode", "Position Control Parameter Mode", false},
    {2, nullptr, "WriteMotorPhase", true, false, 0x2100, 0, ValueType::U8, "Motor Phase", "Motor Phase", false},
    {2, "ReadDigitalOutputFunction", "WriteDigitalOutputFunction", true, false, 0x2302, 3, ValueType::U8, "Digital Output Channel Function", "Digital Output Channel Function", false},
    {2, "ReadDigitalInputFunction", "WriteDigitalInputFunction", true, false, 0x2303, 3, ValueType::U8, "Digital Input Channel Function", "Digital Input Channel Function", false},
    {2, "ReadMagnetPitch", "WriteMagnetPitch", true, false, 0x2006, 0, ValueType::U32, "Magnet Pitch", "Magnet Pitch", false},
    {2, "ReadActualPositionOffset", "WriteActualPositionOffset", true, false, 0x20A5, 0, ValueType::I32, "Actual Position Offset", "Actual Position Offset", false},
    {2, "ReadBufferTriggerData", "WriteBufferTriggerData", true, false, 0x51F0, 0, ValueType::I32, "Buffer Trigger Data", "Buffer Trigger Data", true},
};
// clang-format on

constexpr int kDelay = 7;
// The call entries return only the success flag, so a read also leaves its value here for the test
// to inspect. It keeps the value of the previous read until the test resets it, which is why the
// reset comes before each call.
Uint32 g_readBack = 0; // value a read left in its output
// Starting value of a read's output. It is not zero, so an output set to 0 can be told from one
// left alone, and at 90 it fits even a signed 8-bit type, so the cast to the value type and back
// keeps it.
constexpr Uint32 kUntouched = 0x5A;

// One interface operation made callable without knowing its signature: the entry hides the value
// type and the extra argument, and leaves a drive going in and a success flag coming out. One loop
// can then run all operations on both generations.
struct Call {
    // Key for the lookup in the table of expectations. The macros build it from the same token as
    // the method call, so the name and the method called cannot drift apart.
    const char* name;
    // Chooses which access kind and which of the two report names to expect, and whether the
    // read-back value means anything.
    bool write;
    // Takes the shared interface type, so the same entry works on the drive of either generation.
    std::function<bool(CDeviceManager&)> call;
};

// The argument lists are macros that include their own parentheses. The call macros paste the last
// token of an operation, NONE, ENC, ENTRY, SET or CHAN, onto the prefix and put the result
// straight after the method name, so NONE gives d.ReadX(&v, kDelay). The name v is the local
// variable of the read lambda.
#define TRELM_ARGS_R_NONE (&v, kDelay)
// Selector 1 rather than 0 makes the second generation's shift visible: its rows list 0x20A6,
// whereas selector 0 leads to 0x20A2.
#define TRELM_ARGS_R_ENC (&v, 1, kDelay)
// The entry stands before the output pointer, unlike the set and the channel, which follow it.
// Entry 5 is what puts the motion rows at 0x4715 and 0x2715.
#define TRELM_ARGS_R_ENTRY (5, &v, kDelay)
// Set 2 is built into the table: the velocity gains are listed at 0x430A and 0x2203 because of it.
// Changing the number here means changing those rows too.
#define TRELM_ARGS_R_SET (&v, 2, kDelay)
// Channel 2 shows up as subindex 3 in the rows for analog input and digital functions, since the
// subindex is one above the channel.
#define TRELM_ARGS_R_CHAN (&v, 2, kDelay)
// The value written is 1 throughout, which fits each of the value types. The test checks where a
// write goes and with which type, not what it carries.
#define TRELM_ARGS_W_NONE (1, kDelay)
// The first 1 is the value and the second the selector. As they are equal, this call could not
// reveal the two being swapped.
#define TRELM_ARGS_W_ENC (1, 1, kDelay)
// Entry first, then the value, in the same order as the read. With 5 and 1 swapped the access
// would land on entry 1, at 0x4711 instead of 0x4715.
#define TRELM_ARGS_W_ENTRY (5, 1, kDelay)
// Value first, then the set. The two numbers differ, so a swap would address set 1, 0x4309 in
// place of 0x430A, and fail the index check.
#define TRELM_ARGS_W_SET (1, 2, kDelay)
// Value first, then the channel. A swap would use channel 1 and give subindex 2 where the table
// has 3.
#define TRELM_ARGS_W_CHAN (1, 2, kDelay)
// Turns one listed operation into a read entry. The lambda captures nothing, so the value travels
// through the global: v starts at the untouched mark, the method may fill it, and it is copied out
// whether the call succeeded or not. That lets the test look at the output of a refused read as
// well.
#define TRELM_CALL_READ(name, type, extra)                                                         \
    {"Read" #name, false, [](CDeviceManager& d) {                                                  \
         type v = static_cast<type>(kUntouched);                                                   \
         const bool ok = d.Read##name TRELM_ARGS_R_##extra;                                        \
         g_readBack = static_cast<Uint32>(v);                                                      \
         return ok;                                                                                \
     }},
// Write entries need no local variable and leave the read-back value alone; the result of the
// method is the whole outcome. The trailing comma in both call macros lets the expansions follow
// each other as array elements.
#define TRELM_CALL_WRITE(name, type, extra)                                                        \
    {"Write" #name, true, [](CDeviceManager& d) { return d.Write##name TRELM_ARGS_W_##extra; }},

// The operation list is expanded with the read macro once and the write macro twice, so two of its
// kinds of operation become write entries. WriteMotorPhase is added by hand because it takes a
// pointer and is called here without a delay, which none of the argument lists can express. An
// operation newly added to the list appears here by itself and then needs a row for each
// generation.
const Call kCalls[] = {
    TRELM_DRIVE_OPERATIONS(TRELM_CALL_READ, TRELM_CALL_WRITE,
                           TRELM_CALL_WRITE){"WriteMotorPhase", true,
                                             [](CDeviceManager& d) {
                                                 // The method takes the phase by address, so the
                                                 // value needs a named variable that lives until the
                                                 // call returns.
                                                 const Uint8 phase = 1;
                                                 return d.WriteMotorPhase(&phase);
                                             }},
};

// Finds the row for a call by generation and full method name, trying the read and the write
// column. The caller knows the direction from its own flag, so the row alone does not say which
// column matched. The pointer refers to the constant table and stays valid for the whole run.
const Expected* expectedFor(int generation, std::string_view name)
{
    // A plain scan that returns the first match, so a second row with the same generation and name
    // would never be consulted. Each column is tested for null first, because comparing a string
    // view with a null character pointer is undefined.
    for (const Expected& e : kExpected)
        if (e.generation == generation
            && ((e.read && name == e.read) || (e.write && name == e.write)))
            return &e;
    // No row is reported as null rather than as an operation that is not provided, so a forgotten
    // row fails the test instead of passing for a missing feature.
    return nullptr;
}

// Builds the drive under test behind the common base class, which lets the tests treat both
// generations alike. The caller owns the result. The first two arguments, 3 and 2, are the
// communication handle and drive index that the bus accesses must show later.
std::unique_ptr<CServoDriveCommon> makeDrive(int generation, Uint32 axis)
{
    // Generation 1 is the only value tested for; any other number ends up as a second-generation
    // drive, so callers must pass 1 or 2.
    if (generation == 1)
        return CServoDriveV1::create(3, 2, 0x00000001, 0.1088f, 4, axis, &recordError);
    // Apart from the class, the third and fourth arguments differ between the generations. Handle,
    // drive index, axis and the error callback are passed the same way in both.
    return CServoDriveV2::create(3, 2, 0x40000001, 0.2071f, 4, axis, &recordError);
}

// GoogleTest constructs the fixture anew for each test, so no recorded access passes from one test
// to the next. Within a test the same object serves all loop rounds, and the loops have to clear
// it themselves.
class GensAddressTableTest : public ::testing::Test {
protected:
    // Accesses made by the drives under test appear in the bus held by this object. It is a
    // member, so it exists before the test body creates a drive and outlives the drives, which are
    // local to the loops.
    ScopedRecordingBus scope{-1};
};

// Runs each call twice on each drive: once with a working bus to compare the access with the
// table, and once with a scripted failure to compare the error report. Calls the generation does
// not have leave the round early, after checks that nothing happened at all.
TEST_F(GensAddressTableTest, EveryOperationAddressesItsObjectOnAxesZeroAndThree)
{
    for (int generation : {1, 2}) {
        // Axis 0 shows the plain table index and axis 3 the distance per axis: three steps of
        // 0x800 add 0x1800. An offset that was applied just once, or not at all, would pass on
        // axis 0 but not on axis 3.
        for (Uint32 axis : {0u, 3u}) {
            // One drive serves all calls of this generation and axis. Only the bus, the error list
            // and the read-back value are renewed between calls.
            auto drive = makeDrive(generation, axis);
            // A failed assertion leaves the test here, before the drive is dereferenced below.
            ASSERT_TRUE(drive);
            for (const Call& call : kCalls) {
                // Hundreds of rounds share the same checks, so the trace adds generation, axis and
                // operation to a failure message; the line alone would not tell which round
                // failed.
                SCOPED_TRACE(::testing::Message() << "generation " << generation << " axis " << axis
                                                  << " " << call.name);
                const Expected* e = expectedFor(generation, call.name);
                // This has to be an assertion and not an expectation, since the lines below read
                // through the pointer. It also enforces that the table keeps up with the list of
                // operations.
                ASSERT_NE(e, nullptr) << "no row for the operation";
                // A new bus drops the recorded accesses and the failure scripted at the end of the
                // previous round. Without it the count of one access would be wrong from the
                // second provided call on.
                scope.bus = RecordingDriveBus{};
                // The error list lives outside the fixture's bus, so replacing the bus does not
                // empty it. The previous round normally left one report in it.
                recordedErrors().clear();
                // Guards against a value left by an earlier read being taken for the result of
                // this one.
                g_readBack = kUntouched;

                const bool ok = call.call(*drive);
                // An operation the generation lacks is refused quietly. The empty access list
                // shows that the drive was not asked, and the empty error list that the refusal is
                // not treated as a communication error.
                if (!e->provided) {
                    EXPECT_FALSE(ok);
                    EXPECT_TRUE(scope.bus.accesses().empty());
                    EXPECT_TRUE(recordedErrors().empty());
                    if (!call.write) {
                        // The output is part of the contract for a refused read: in the usual case
                        // the caller's variable keeps its value, here 0x5A, while
                        // ReadHallSensor2Pattern on generation 1 must set it to 0.
                        EXPECT_EQ(g_readBack, e->zeroWhenMissing ? 0u : kUntouched);
                    }
                    // There is no recorded access to examine and no object to script a failure
                    // for, so the rest of the round does not apply.
                    continue;
                }
                EXPECT_TRUE(ok);
                // Exactly one access is required, so an extra read or a repeated write fails as
                // well. Stopping here also protects the access to element 0 below.
                ASSERT_EQ(scope.bus.accesses().size(), 1u);
                // Refers into the list of the current bus. It is used only up to the scripted
                // failure; the repeated call after that may add an access and move the elements.
                const BusAccess& a = scope.bus.accesses()[0];
                // For example 0x4715 on axis 3 becomes 0x4715 + 0x1800 = 0x5F15, while the
                // temperature of generation 1 stays at 0x4600. The sum is computed in 32 bits,
                // hence the cast back to the width of an index.
                const Uint16 index =
                    e->noAxisOffset ? e->index : static_cast<Uint16>(e->index + axis * 0x800);
                EXPECT_EQ(a.kind, call.write ? AccessKind::Write : AccessKind::Read);
                EXPECT_EQ(a.index, index);
                EXPECT_EQ(a.subIndex, e->subIndex);
                EXPECT_EQ(a.type, e->type);
                // The delay given by the caller must reach the bus unchanged. WriteMotorPhase is
                // called without one and is expected to show 0.
                EXPECT_EQ(a.delayMs, std::string_view(call.name) == "WriteMotorPhase" ? 0 : kDelay);
                // Handle and drive index are the first two arguments of makeDrive. They have
                // different values, 3 and 2, so an exchange between them would be noticed.
                EXPECT_EQ(a.commHandle, 3);
                EXPECT_EQ(a.driveIndex, 2);
                // Besides showing that success reports nothing, this fixes the starting point for
                // the failure below, where exactly one report is expected.
                EXPECT_TRUE(recordedErrors().empty());

                // A failure is reported once, with the object as addressed and the row's name.
                scope.bus.fail(a.kind, a.index, a.subIndex, kResultAborted, 0x06090011);
                // The same call is repeated on the same drive, now with its object set to fail.
                // The failure is tied to the access kind, index and subindex just recorded, so it
                // applies only if the repeated call addresses the same object.
                EXPECT_FALSE(call.call(*drive));
                // One report, not none and not one per layer. The assertion also keeps the
                // reference to element 0 valid.
                ASSERT_EQ(recordedErrors().size(), 1u);
                const ReportedError& r = recordedErrors()[0];
                EXPECT_EQ(r.result, kResultAborted);
                // The abort code must be passed on as the bus delivered it, next to the general
                // result, so that the receiver of the report can still see it.
                EXPECT_EQ(r.abortCode, 0x06090011u);
                // The report has to carry the index with the axis offset, 0x5F15 in the example
                // above, and not the base index from the table.
                EXPECT_EQ(r.index, index);
                EXPECT_EQ(r.subIndex, e->subIndex);
                // Read and write are compared with their own column, so rows where the two texts
                // differ are checked in both directions.
                EXPECT_EQ(r.name, call.write ? e->writeName : e->readName);
            }
        }
    }
}

// A single call with a chosen extra argument, for the limits and jumps that the main table cannot
// show because it uses one fixed value for each kind of argument.
struct ExtraCase {
    // Label for the failure trace; it plays no part in choosing the drive or the call.
    const char* what;
    int generation;
    // Axis of the drive that is built for this case. Cases on an axis other than 0 show that the
    // extra argument and the axis offset add up.
    Uint32 axis;
    // Holds the complete call including its extra argument, and returns the success flag of the
    // method.
    std::function<bool(CDeviceManager&)> call;
    bool addressed; // false: refused without traffic or report
    // The final index with the axis offset included, unlike the table above, whose indices hold
    // for axis 0. It stays 0 and is not compared when the call is refused.
    Uint16 index = 0;
    // Compared together with the index, because a channel moves the subindex while a set, an entry
    // or an encoder selector moves the index.
    Uint8 subIndex = 0;
};

// The cases sit at the edges of each range: the first and last accepted values and the first one
// past the end. All pass a delay of 0, as the delay is covered by the main test.
const ExtraCase kExtraCases[] = {
    // Parameter sets: the first generation's set 0 sits apart from sets 1 to 3.
    {"v1 velocity set 0", 1, 0,
     [](CDeviceManager& d) {
         // Left without a value on purpose of the check alone: only the address of the access and
         // the success flag are compared, and v is never read afterwards.
         Uint32 v;
         // Set 0 lies at 0x4300. It cannot follow the rule of the other sets, 0x4308 plus the set,
         // because 0x4308 itself is the object of the velocity control mode.
         return d.ReadVelocityPGain(&v, 0, 0);
     },
     true, 0x4300, 1},
    {"v1 velocity set 1", 1, 0,
     [](CDeviceManager& d) {
         Uint32 v;
         // First set of the consecutive group: 0x4308 + 1 = 0x4309. The subindex stays 1, as it
         // names the gain and not the set.
         return d.ReadVelocityPGain(&v, 1, 0);
     },
     true, 0x4309, 1},
    {"v1 velocity set 3", 1, 0,
     [](CDeviceManager& d) {
         Uint32 v;
         // Last accepted set: 0x4308 + 3 = 0x430B. The write with set 4 further down must be
         // refused rather than continue to 0x430C.
         return d.ReadVelocityPGain(&v, 3, 0);
     },
     true, 0x430B, 1},
    {"v1 position set 2", 1, 0,
     [](CDeviceManager& d) {
         Uint32 v;
         // The position gains follow the same pattern 0x100 higher: 0x4408 + 2 = 0x440A.
         return d.ReadPositionPGain(&v, 2, 0);
     },
     true, 0x440A, 1},
    {"v1 set 4", 1, 0, [](CDeviceManager& d) { return d.WriteVelocityPGain(1, 4, 0); }, false},
    {"v2 velocity set 2 on axis 1", 2, 1,
     [](CDeviceManager& d) {
         Uint32 v;
         // Set and axis are added independently: set 2 is 0x2203 on axis 0, and one axis step of
         // 0x800 makes it 0x2A03.
         return d.ReadVelocityPGain(&v, 2, 0);
     },
     true, 0x2A03, 1},
    {"v2 position set 3", 2, 0, [](CDeviceManager& d) { return d.WritePositionPGain(1, 3, 0); },
     true, 0x2284, 1},
    {"v2 set 4", 2, 0,
     [](CDeviceManager& d) {
         Uint32 v;
         // A different parameter of the velocity set is used here, so the limit on the set is not
         // tested through the P-gain alone. The read is refused before the bus sees anything.
         return d.ReadSystemInertia(&v, 4, 0);
     },
     false},
    // Encoder selector: one object on the first generation, two on the second.
    {"v1 selector 0", 1, 0,
     [](CDeviceManager& d) {
         Uint8 v;
         // Selector 0 gives the same object as selector 1 in the next case, because on this
         // generation the selector is checked but does not move the index.
         return d.ReadAbsEncoderSingleTurnBits(&v, 0, 0);
     },
     true, 0x4022, 0},
    {"v1 selector 1", 1, 0,
     [](CDeviceManager& d) {
         Uint8 v;
         return d.ReadAbsEncoderSingleTurnBits(&v, 1, 0);
     },
     true, 0x4022, 0},
    {"v1 selector 2", 1, 0,
     [](CDeviceManager& d) {
         Uint8 v;
         // Although the selector has no effect on the address here, a value above 1 is still
         // refused and not mapped to the one object.
         return d.ReadAbsEncoderSingleTurnBits(&v, 2, 0);
     },
     false},
    {"v2 selector 0 on axis 1", 2, 1,
     [](CDeviceManager& d) {
         Uint8 v;
         // Selector 0 is 0x20A2 on axis 0, and the step for axis 1 gives 0x28A2.
         return d.ReadAbsEncoderSingleTurnBits(&v, 0, 0);
     },
     true, 0x28A2, 1},
    {"v2 selector 1 on axis 1", 2, 1,
     [](CDeviceManager& d) {
         Uint8 v;
         // Selector 1 lies four objects above selector 0: 0x28A2 + 4 = 0x28A6. The subindex is 1
         // for both, so the selector shows in the index only.
         return d.ReadAbsEncoderSingleTurnBits(&v, 1, 0);
     },
     true, 0x28A6, 1},
    {"v2 selector 2", 2, 0,
     [](CDeviceManager& d) { return d.WriteSerialEncoderBitrateDivider(1, 2, 0); }, false},
    // Motion entries: 32 on both generations.
    {"v1 entry 0", 1, 0,
     [](CDeviceManager& d) {
         Int32 v;
         // Entry 0 is the base object 0x4710 itself; entries count from zero and subindex 2 is the
         // motion target.
         return d.ReadMotionTarget(0, &v, 0);
     },
     true, 0x4710, 2},
    {"v1 entry 31", 1, 0,
     [](CDeviceManager& d) {
         Int32 v;
         // Last accepted entry: 0x4710 + 0x1F = 0x472F.
         return d.ReadMotionTarget(31, &v, 0);
     },
     true, 0x472F, 2},
    {"v1 entry 32", 1, 0,
     [](CDeviceManager& d) {
         Int32 v;
         // One past the end. The arithmetic would give 0x4730, so the call has to be stopped by a
         // range check and not by the bus.
         return d.ReadMotionTarget(32, &v, 0);
     },
     false},
    {"v2 entry 5 on axis 1", 2, 1,
     [](CDeviceManager& d) {
         Int32 v;
         // Entry and axis together: 0x2710 + 5 + 0x800 = 0x2F15.
         return d.ReadMotionTarget(5, &v, 0);
     },
     true, 0x2F15, 2},
    {"v2 entry 15", 2, 0, [](CDeviceManager& d) { return d.WriteNextMotionIndexB(15, 1, 0); }, true,
     0x271F, 12},
    {"v2 entry 16", 2, 0, [](CDeviceManager& d) { return d.WriteNextMotionIndexB(16, 1, 0); }, true,
     0x2720, 12},
    {"v2 entry 26", 2, 0, [](CDeviceManager& d) { return d.WriteMotionTarget(26, 200, 0); }, true,
     0x272A, 2},
    {"v2 entry 31 on axis 1", 2, 1,
     [](CDeviceManager& d) {
         Int32 v;
         // The last entry on another axis, 0x2710 + 0x1F + 0x800 = 0x2F2F, shows that the limit
         // applies to the entry number and not to the index after the offset.
         return d.ReadMotionTarget(31, &v, 0);
     },
     true, 0x2F2F, 2},
    {"v2 entry 32", 2, 0, [](CDeviceManager& d) { return d.WriteNextMotionIndexB(32, 1, 0); },
     false},
    // Channels: eight digital function channels, six analog ones.
    {"v1 output channel 7", 1, 0,
     [](CDeviceManager& d) { return d.WriteDigitalOutputFunction(1, 7, 0); }, true, 0x4802, 8},
    {"v1 output channel 8", 1, 0,
     [](CDeviceManager& d) { return d.WriteDigitalOutputFunction(1, 8, 0); }, false},
    {"v2 input channel 7 on axis 3", 2, 3,
     [](CDeviceManager& d) {
         Uint8 v;
         // The highest digital channel on the highest axis used here: 0x2303 + 3 * 0x800 = 0x3B03,
         // with subindex 7 + 1 = 8.
         return d.ReadDigitalInputFunction(&v, 7, 0);
     },
     true, 0x3B03, 8},
    {"v2 analog channel 0", 2, 0,
     [](CDeviceManager& d) {
         Uint16 v;
         // Channel 0 maps to subindex 1 and not 0.
         return d.ReadAnalogInput(&v, 0, 0);
     },
     true, 0x2310, 1},
    {"v2 analog channel 6", 2, 0,
     [](CDeviceManager& d) {
         Uint16 v;
         // Analog channels run from 0 to 5, so 6 is the first one refused, although the digital
         // functions accept it.
         return d.ReadAnalogInput(&v, 6, 0);
     },
     false},
};

// Checks the address rules for sets, selectors, entries and channels case by case. A valid
// argument must produce one access at the listed address, and an invalid one must return false and
// leave neither an access nor a report.
TEST_F(GensAddressTableTest, ExtraArgumentsMoveTheObjectOrAreRefused)
{
    for (const ExtraCase& c : kExtraCases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own drive, because generation and axis change from case to case.
        auto drive = makeDrive(c.generation, c.axis);
        // The fixture lives for the whole loop, so without a new bus the accesses of earlier cases
        // would add up and a refused call would seem to have caused traffic.
        scope.bus = RecordingDriveBus{};
        recordedErrors().clear();
        // The one comparison covers both outcomes: an accepted argument must succeed, and a
        // refused one must return false.
        EXPECT_EQ(c.call(*drive), c.addressed);
        // Holds for refused calls too. A bad argument is signalled by the return value alone,
        // unlike a failed bus access, which the main test expects to be reported.
        EXPECT_TRUE(recordedErrors().empty());
        if (!c.addressed) {
            // Shows that the range check comes before the bus: the refusal is the decision of the
            // drive class, not an answer from the drive.
            EXPECT_TRUE(scope.bus.accesses().empty());
            continue;
        }
        // Asserted so that the element access in the next two lines is within the list.
        ASSERT_EQ(scope.bus.accesses().size(), 1u);
        EXPECT_EQ(scope.bus.accesses()[0].index, c.index);
        EXPECT_EQ(scope.bus.accesses()[0].subIndex, c.subIndex);
    }
}

// Covers the method that only works out the index of a motion entry. Its results must agree with
// the addresses the motion accessors use, so entries that also occur in the cases above are listed
// with the same values, such as 0x472F for entry 31.
TEST_F(GensAddressTableTest, MotionEntryIndexIsComputedWithoutTraffic)
{
    // Local to this test, because the method returns an index and has no success flag, subindex or
    // type to compare.
    struct Case {
        int generation;
        Uint32 axis;
        int entry;
        // Base plus entry plus 0x800 per axis, with the base 0x4710 for generation 1 and 0x2710
        // for generation 2. Entry 15 on axis 3 of generation 2 is 0x2710 + 0x0F + 0x1800 = 0x3F1F.
        Uint16 index;
    };
    const Case cases[] = {
        {1, 0, 0, 0x4710}, {1, 0, 31, 0x472F}, {1, 1, 0, 0x4F10},  {2, 0, 0, 0x2710},
        {2, 1, 5, 0x2F15}, {2, 3, 15, 0x3F1F}, {2, 0, 31, 0x272F},
    };
    for (const Case& c : cases) {
        // The axis is fixed when the drive is created, so each combination needs a new object; the
        // method itself takes just the entry.
        auto drive = makeDrive(c.generation, c.axis);
        // Replaced after the drive is built, so the check for no traffic below concerns the index
        // calculation alone and not the creation of the drive.
        scope.bus = RecordingDriveBus{};
        EXPECT_EQ(drive->GetMotionEntryIndex(c.entry), c.index)
            << "generation " << c.generation << " axis " << c.axis << " entry " << c.entry;
        // The index comes from arithmetic on values the object already holds, so asking for it
        // must not cause a bus access.
        EXPECT_TRUE(scope.bus.accesses().empty());
    }
}

} // namespace
