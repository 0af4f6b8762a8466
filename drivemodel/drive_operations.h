/*
 * Generates no code by itself, as it defines nothing but preprocessor macros; types such as Uint16
 * must be visible where a list is expanded, not here. A user passes its own macros as R, W and WO,
 * or as X, and gets one expansion per row, so declarations, bodies and tables made from one list
 * agree in name, type and order. The last field of a typed row doubles as a suffix: pasted onto
 * TRELM_READ_PARAMS_, TRELM_WRITE_PARAMS_ or TRELM_EXTRA_ARG_, it selects the signature and the
 * matching argument for the body. Rows of the named list carry index, subindex, type, text and
 * form instead.
 */
#pragma once
// The lists from which the drive interface is generated.
//
// Typed operations of the drive interface, in the order of the interface, in three runs that the
// non-typed operations separate. Each line names an object, its value type and its extra argument:
//   NONE  (value, delayMs)
//   ENC   (value, Uint8 encoderSelector, delayMs)
//   ENTRY (Uint16 entry, value, delayMs)
//   SET   (value, Uint16 parameterSet, delayMs)
//   CHAN  (value, Uint8 channel, delayMs)
// R is a read, W the write twin of an object that also has a read, WO a write-only object.

#define TRELM_DRIVE_OPERATIONS_1(R, W, WO)                                                         \
    R(MotorResistance, Uint16, NONE)                                                               \
    R(QAxisInductance, Uint32, NONE)                                                               \
    R(DAxisInductance, Uint32, NONE)                                                               \
    R(TorqueConstant, Uint32, NONE)                                                                \
    R(BackEmfConstant, Uint32, NONE)                                                               \
    R(PositionSensor1Type, Uint8, NONE)                                                            \
    R(PositionSensor1Polarity, Uint8, NONE)                                                        \
    R(MotorPolePair, Uint8, NONE)                                                                  \
    R(EncoderReadyTime, Uint16, NONE)                                                              \
    R(HallSensorReadyTime, Uint16, NONE)                                                           \
    R(HallSensorValidTime, Uint16, NONE)                                                           \
    R(PositionSensorConfig, Uint8, NONE)                                                           \
    R(PositionSensor2Type, Uint8, NONE)                                                            \
    R(PositionSensor2Polarity, Uint8, NONE)                                                        \
    R(PositionSensor2Increments, Uint32, NONE)                                                     \
    R(PositionSensor2Revolutions, Uint32, NONE)                                                    \
    R(SerialEncoderBitrateDivider, Uint8, ENC)                                                     \
    R(AbsEncoderSingleTurnBits, Uint8, ENC)                                                        \
    R(AbsEncoderMultiTurnBits, Uint8, ENC)                                                         \
    R(AbsEncoderStatusBit, Uint8, ENC)                                                             \
    R(AbsEncoderErrorBitConfig, Uint8, ENC)                                                        \
    R(AbsEncoderDataStartBit, Uint8, ENC)                                                          \
    R(AbsEncoderDataEndBit, Uint8, ENC)                                                            \
    R(AbsEncoderConversionCode, Uint8, ENC)                                                        \
    R(AbsEncoderStatus, Uint32, ENC)                                                               \
    R(SerialEncoderType, Uint32, NONE)                                                             \
    R(HallSensor1Pattern, Uint8, NONE)                                                             \
    R(HallSensor2Pattern, Uint8, NONE)                                                             \
    R(DAxisCurrentPGain, Uint32, NONE)                                                             \
    R(DAxisCurrentIGain, Uint32, NONE)                                                             \
    R(QAxisCurrentPGain, Uint32, NONE)                                                             \
    R(QAxisCurrentIGain, Uint32, NONE)                                                             \
    R(CurrentControllerBandwidth, Uint16, NONE)                                                    \
    R(ActualCurrent, Int32, NONE)                                                                  \
    R(AutoTuningVelocity, Uint32, NONE)                                                            \
    R(AutoTuningPosition, Int32, NONE)                                                             \
    R(HomingCurrentThreshold, Uint32, NONE)                                                        \
    R(HomeCompletePosition, Int32, NONE)                                                           \
    R(BrakeType, Uint8, NONE)                                                                      \
    R(BrakePolarity, Uint8, NONE)                                                                  \
    R(BrakeOnDelayTime, Uint16, NONE)                                                              \
    R(BrakeOffDelayTime, Uint16, NONE)                                                             \
    R(BrakeOnMinMotorSpeed, Uint16, NONE)                                                          \
    R(BrakeTurnOnVoltage, Uint8, NONE)                                                             \
    R(BrakeHoldVoltage, Uint8, NONE)                                                               \
    R(ActualMotionIndex, Uint16, NONE)                                                             \
    R(MotionModeOfOperation, Int8, ENTRY)                                                          \
    R(MotionTarget, Int32, ENTRY)                                                                  \
    R(MotionParameter1, Int32, ENTRY)                                                              \
    R(MotionParameter2, Int32, ENTRY)                                                              \
    R(MotionParameter3, Int32, ENTRY)                                                              \
    R(MotionParameter4, Int32, ENTRY)                                                              \
    R(NextMotionConditionTypeA, Uint8, ENTRY)                                                      \
    R(NextMotionConditionTypeB, Uint8, ENTRY)                                                      \
    R(NextMotionConditionValueA, Int32, ENTRY)                                                     \
    R(NextMotionConditionValueB, Int32, ENTRY)                                                     \
    R(NextMotionIndexA, Uint16, ENTRY)                                                             \
    R(NextMotionIndexB, Uint16, ENTRY)                                                             \
    R(DigitalInputPolarity, Uint32, NONE)                                                          \
    R(DigitalInputExecutionMask, Uint32, NONE)                                                     \
    R(AnalogInput, Uint16, CHAN)                                                                   \
    R(AdvancedControlWord, Uint16, NONE)                                                           \
    W(MotorResistance, Uint16, NONE)                                                               \
    W(QAxisInductance, Uint32, NONE)                                                               \
    W(DAxisInductance, Uint32, NONE)                                                               \
    W(TorqueConstant, Uint32, NONE)                                                                \
    W(BackEmfConstant, Uint32, NONE)                                                               \
    W(PositionSensor1Type, Uint8, NONE)                                                            \
    W(PositionSensor1Polarity, Uint8, NONE)                                                        \
    W(MotorPolePair, Uint8, NONE)                                                                  \
    W(EncoderReadyTime, Uint16, NONE)                                                              \
    W(HallSensorReadyTime, Uint16, NONE)                                                           \
    W(HallSensorValidTime, Uint16, NONE)                                                           \
    W(PositionSensorConfig, Uint8, NONE)                                                           \
    W(PositionSensor2Type, Uint8, NONE)                                                            \
    W(PositionSensor2Polarity, Uint8, NONE)                                                        \
    W(PositionSensor2Increments, Uint32, NONE)                                                     \
    W(PositionSensor2Revolutions, Uint32, NONE)                                                    \
    W(SerialEncoderBitrateDivider, Uint8, ENC)                                                     \
    W(AbsEncoderSingleTurnBits, Uint8, ENC)                                                        \
    W(AbsEncoderMultiTurnBits, Uint8, ENC)                                                         \
    W(AbsEncoderStatusBit, Uint8, ENC)                                                             \
    W(AbsEncoderErrorBitConfig, Uint8, ENC)                                                        \
    W(AbsEncoderDataStartBit, Uint8, ENC)                                                          \
    W(AbsEncoderDataEndBit, Uint8, ENC)                                                            \
    W(AbsEncoderConversionCode, Uint8, ENC)                                                        \
    W(SerialEncoderType, Uint32, NONE)                                                             \
    W(DAxisCurrentPGain, Uint32, NONE)                                                             \
    W(DAxisCurrentIGain, Uint32, NONE)                                                             \
    W(QAxisCurrentPGain, Uint32, NONE)                                                             \
    W(QAxisCurrentIGain, Uint32, NONE)                                                             \
    W(CurrentControllerBandwidth, Uint16, NONE)                                                    \
    W(AutoTuningVelocity, Uint32, NONE)                                                            \
    W(AutoTuningPosition, Int32, NONE)                                                             \
    W(HomingCurrentThreshold, Uint32, NONE)                                                        \
    W(HomeCompletePosition, Int32, NONE)                                                           \
    W(BrakeType, Uint8, NONE)                                                                      \
    W(BrakePolarity, Uint8, NONE)                                                                  \
    W(BrakeOnDelayTime, Uint16, NONE)                                                              \
    W(BrakeOffDelayTime, Uint16, NONE)                                                             \
    W(BrakeOnMinMotorSpeed, Uint16, NONE)                                                          \
    W(BrakeTurnOnVoltage, Uint8, NONE)                                                             \
    W(BrakeHoldVoltage, Uint8, NONE)                                                               \
    WO(TargetMotionIndex, Uint16, NONE)                                                            \
    W(MotionModeOfOperation, Int8, ENTRY)                                                          \
    W(MotionTarget, Int32, ENTRY)                                                                  \
    W(MotionParameter1, Int32, ENTRY)                                                              \
    W(MotionParameter2, Int32, ENTRY)                                                              \
    W(MotionParameter3, Int32, ENTRY)                                                              \
    W(MotionParameter4, Int32, ENTRY)                                                              \
    W(NextMotionConditionTypeA, Uint8, ENTRY)                                                      \
    W(NextMotionConditionTypeB, Uint8, ENTRY)                                                      \
    W(NextMotionConditionValueA, Int32, ENTRY)                                                     \
    W(NextMotionConditionValueB, Int32, ENTRY)                                                     \
    W(NextMotionIndexA, Uint16, ENTRY)                                                             \
    W(NextMotionIndexB, Uint16, ENTRY)                                                             \
    W(DigitalInputPolarity, Uint32, NONE)                                                          \
    W(DigitalInputExecutionMask, Uint32, NONE)                                                     \
    W(AdvancedControlWord, Uint16, NONE)                                                           \
    R(Temperature, Uint8, NONE)                                                                    \
    R(DcLinkVoltage, Uint32, NONE)                                                                 \
    R(VelocityPGain, Uint32, SET)                                                                  \
    R(VelocityIGain, Uint32, SET)                                                                  \
    R(VelocityAlphaGain, Uint32, SET)                                                              \
    R(VelocityFeedForwardGain, Uint8, SET)                                                         \
    R(AccelerationFeedForwardGain, Uint8, SET)                                                     \
    R(VelocityBandwidth, Uint16, SET)                                                              \
    R(SystemInertia, Uint32, SET)                                                                  \
    R(CoulombFriction, Uint32, SET)                                                                \
    R(ViscousFriction, Uint32, SET)                                                                \
    W(VelocityPGain, Uint32, SET)                                                                  \
    W(VelocityIGain, Uint32, SET)                                                                  \
    W(VelocityAlphaGain, Uint32, SET)                                                              \
    W(VelocityFeedForwardGain, Uint8, SET)                                                         \
    W(AccelerationFeedForwardGain, Uint8, SET)                                                     \
    W(VelocityBandwidth, Uint16, SET)                                                              \
    W(SystemInertia, Uint32, SET)                                                                  \
    W(CoulombFriction, Uint32, SET)                                                                \
    W(ViscousFriction, Uint32, SET)                                                                \
    R(VelocityControlMode, Uint32, NONE)                                                           \
    R(VelocityControlParameterIndex, Uint8, NONE)                                                  \
    W(VelocityControlMode, Uint32, NONE)                                                           \
    W(VelocityControlParameterIndex, Uint8, NONE)                                                  \
    R(AutoTuningAcceleration, Uint32, NONE)                                                        \
    W(AutoTuningAcceleration, Uint32, NONE)                                                        \
    R(TargetCurrent, Int32, NONE)                                                                  \
    W(TargetCurrent, Int32, NONE)                                                                  \
    R(TargetVoltage, Int32, NONE)                                                                  \
    W(TargetVoltage, Int32, NONE)                                                                  \
    R(PositionPGain, Uint32, SET)                                                                  \
    W(PositionPGain, Uint32, SET)                                                                  \
    R(ElectricalAngleOffset, Int16, NONE)                                                          \
    W(ElectricalAngleOffset, Int16, NONE)                                                          \
    R(PositionControlMode, Uint32, NONE)                                                           \
    W(PositionControlMode, Uint32, NONE)                                                           \
    R(PositionControlParameterIndex, Uint8, NONE)                                                  \
    W(PositionControlParameterIndex, Uint8, NONE)

// After FindTraceChannel and WriteMotorPhase.
#define TRELM_DRIVE_OPERATIONS_2(R, W, WO)                                                         \
    R(DigitalOutputFunction, Uint8, CHAN)                                                          \
    W(DigitalOutputFunction, Uint8, CHAN)                                                          \
    R(DigitalInputFunction, Uint8, CHAN)                                                           \
    W(DigitalInputFunction, Uint8, CHAN)                                                           \
    R(MagnetPitch, Uint32, NONE)                                                                   \
    W(MagnetPitch, Uint32, NONE)

// After GetMotionEntryIndex and RescaleUnits.
#define TRELM_DRIVE_OPERATIONS_3(R, W, WO)                                                         \
    R(ActualPositionOffset, Int32, NONE)                                                           \
    W(ActualPositionOffset, Int32, NONE)                                                           \
    R(BufferTriggerData, Int32, NONE)                                                              \
    W(BufferTriggerData, Int32, NONE)

// Joins the runs without a gap, which suits a use where the place of the non-typed operations
// doesn't matter; code that must keep the interface order expands the three runs one by one. Rows
// have no separator, so R, W and WO must supply their own semicolons or commas. An object with
// both directions shows up twice, once as R and once as W. With W defined as empty, each object
// comes up exactly once: the R rows plus TargetMotionIndex. A run is one logical line, so a
// double-slash comment inside it would swallow the rows that follow.
#define TRELM_DRIVE_OPERATIONS(R, W, WO)                                                           \
    TRELM_DRIVE_OPERATIONS_1(R, W, WO)                                                             \
    TRELM_DRIVE_OPERATIONS_2(R, W, WO)                                                             \
    TRELM_DRIVE_OPERATIONS_3(R, W, WO)

// Parameter lists of the typed operations by extra argument.
#define TRELM_READ_PARAMS_NONE(T) (T * value, int delayMs)
// The parentheses belong to the expansion, so it goes straight after a function name: for
// AbsEncoderStatus, T is Uint32 and the result is (Uint32 * value, Uint8 encoderSelector, int
// delayMs). The name encoderSelector is part of the contract, because TRELM_EXTRA_ARG_ENC expands
// to that same word; renaming it in one place alone stops the bodies from compiling. The selector
// is passed on as given, with no range check in the macro.
#define TRELM_READ_PARAMS_ENC(T) (T * value, Uint8 encoderSelector, int delayMs)
// Here the extra argument stands before the value, unlike in the ENC, SET and CHAN forms, where it
// follows. MotionTarget therefore reads as (Uint16 entry, Int32 * value, int delayMs). A call with
// the first two arguments swapped doesn't compile, since a pointer doesn't convert to Uint16.
// Moving entry behind the value for uniformity would break each existing positional call of the
// ENTRY reads. The entry is 16 bits wide, so a larger number is cut before the body sees it: 65537
// arrives as 1.
#define TRELM_READ_PARAMS_ENTRY(T) (Uint16 entry, T * value, int delayMs)
// The set number is chosen per call, so two calls can read the same gain from different sets
// without a selecting write in between. VelocityPGain gives (Uint32 * value, Uint16 parameterSet,
// int delayMs), while VelocityBandwidth gives a Uint16 pointer with the same two arguments after
// it. The pointer type must match the row exactly: a Uint32 variable can't receive the Uint8 of
// VelocityFeedForwardGain, and the compiler rejects the attempt. VelocityControlParameterIndex and
// PositionControlParameterIndex are NONE rows and take no set argument.
#define TRELM_READ_PARAMS_SET(T) (T * value, Uint16 parameterSet, int delayMs)
// For one T this has the same parameter types as the ENC form, namely T pointer, Uint8 and int;
// just the parameter name differs. The two stay apart so that a body can refer to channel or
// encoderSelector through the matching TRELM_EXTRA_ARG_ macro. Merging them would mean changing
// the rows, both parameter macros and the extra argument together. AnalogInput expands to (Uint16
// * value, Uint8 channel, int delayMs). A channel above 255 is narrowed at the call, so 256 would
// arrive as 0.
#define TRELM_READ_PARAMS_CHAN(T) (T * value, Uint8 channel, int delayMs)
// Writes take the value itself, so the argument is converted to T at the call and the body can't
// tell that anything was lost: 300 passed for the Uint8 object MotorPolePair arrives as 44. Signed
// rows keep their sign even though DriveBus::writeObject takes a Uint32, because it sends just the
// low bytes: -2 for the Int16 object ElectricalAngleOffset converts to 0xFFFFFFFE, whose low two
// bytes are 0xFFFE. The WO row TargetMotionIndex has this shape too.
#define TRELM_WRITE_PARAMS_NONE(T) (T value, int delayMs)
// The value comes first and the selector second, matching the read form. The ENC rows that can be
// written all have a Uint8 value, so value and selector share one type and the compiler can't
// catch a swap: (13, 1, delayMs) writes 13 for selector 1, whereas (1, 13, delayMs) writes 1 for
// selector 13. Keep this order when adding a row or changing the macro, as existing calls would
// still compile with their meaning reversed. AbsEncoderStatus, the Uint32 row of this kind, has no
// write twin.
#define TRELM_WRITE_PARAMS_ENC(T) (T value, Uint8 encoderSelector, int delayMs)
// The entry leads here as in the read form, so a call such as (3, 500, delayMs) for MotionTarget
// puts 500 into entry 3. Unlike with the read, reversed arguments compile, because both are plain
// integers; (500, 3, delayMs) would address entry 500. For NextMotionIndexA and NextMotionIndexB
// even the types are equal, since the value is itself a Uint16. T ranges from Int8 for
// MotionModeOfOperation to Int32 for the targets and parameters, so a negative value is legal in
// some rows and wraps in others.
#define TRELM_WRITE_PARAMS_ENTRY(T) (Uint16 entry, T value, int delayMs)
// Each SET object has a read and a write row of the same type, so a value fetched with the read
// form can be handed back unchanged along with the same parameterSet. To raise a gain in set 2,
// for example, read VelocityPGain with 2, change the variable and write it with 2 again; a
// different number in the second call would leave set 2 as it was. The widths differ between rows:
// 256 fits VelocityBandwidth, a Uint16, but becomes 0 for VelocityFeedForwardGain, a Uint8.
#define TRELM_WRITE_PARAMS_SET(T) (T value, Uint16 parameterSet, int delayMs)
// Serves the two writable CHAN objects, DigitalOutputFunction and DigitalInputFunction;
// AnalogInput has no W row. Both values are Uint8, the same type as channel, so the order value
// then channel is kept by convention alone and a swapped call compiles. The CHANNEL_MAP form in
// the named list below describes the same argument order, but there the channel is turned into
// subindex channel + 1, so channel 0 lands on subindex 1. This macro declares parameters and says
// nothing about such an offset.
#define TRELM_WRITE_PARAMS_CHAN(T) (T value, Uint8 channel, int delayMs)
// The extra argument's value inside a body.
#define TRELM_EXTRA_ARG_NONE 0u
// Expands to a bare parameter name, so it has meaning just inside a function whose parameters came
// from the ENC read or write macro. Together with the 0u of the NONE kind it lets a single body
// pattern serve every kind: the pattern pastes the row's kind onto the prefix and gets either a
// constant or the caller's argument. A Uint8 selector widens to an unsigned int without change, so
// a helper taking Uint32 can accept the NONE and the ENC result alike.
#define TRELM_EXTRA_ARG_ENC encoderSelector
// Hides the different position of this argument: entry comes first in the ENTRY signatures, yet a
// body fetches it by name in the same way as the others. A generated body therefore needs no
// special case for the order, which matters to callers alone. The word must match the parameter
// name in both the read and the write macro. With entry 3 passed by the caller, the expansion
// evaluates to 3; no base or offset is added at this point.
#define TRELM_EXTRA_ARG_ENTRY entry
// Yields the set number as the caller gave it, a Uint16, so a helper that receives it needs a
// parameter of at least that width: through a Uint8, set 256 would turn into set 0. The ENC and
// CHAN arguments are narrower, which makes ENTRY and SET the kinds that decide the width of a
// common parameter. Nothing in the expansion tells the kinds apart, so a body that treats a set
// differently from an entry must look at the row's kind itself.
#define TRELM_EXTRA_ARG_SET parameterSet
// Completes the set for this kind: a row's kind needs its EXTRA_ARG macro and a READ_PARAMS or
// WRITE_PARAMS macro for each direction its rows use. If one is absent for a new kind, the pasted
// name stays behind as an undeclared identifier and the build fails where the list is expanded,
// not here. The channel comes through unshifted, so channel 0 gives 0, the same number a NONE row
// gives; the number alone can't show whether the object takes a channel at all.
#define TRELM_EXTRA_ARG_CHAN channel

// Named objects with the same index on both generations. Forms:
//   RW, RO, WO       (value or pointer, delayMs)
//   RO_NODELAY       (Uint32* value), delay 0
//   WO_NODELAY       (Uint32 value), delay 0
//   TEXT             (std::string* text): text read, appended to the caller's text
//   STATUS           (T* value, delayMs) -> int: the library result itself
//   CHANNEL_MAP      write (T value, Uint8 channel, delayMs), subindex channel + 1
//   TRIGGER_MODE     read as RW; the write carries the axis on newer firmware
//   UNIT             read as RW; the write records old and new value in the unit bookkeeping
// Objects at 0x6000 and above are per axis.
#define TRELM_NAMED_OBJECTS(X)                                                                     \
    X(DeviceName, 0x1008, 0, Uint8, "Device Name", TEXT)                                           \
    X(HardwareVersion, 0x1009, 0, Uint8, "Hardware version", TEXT)                                 \
    X(SoftwareVersion, 0x100A, 0, Uint8, "Software version", TEXT)                                 \
    X(VendorID, 0x1018, 1, Uint32, "Vendor ID", RO_NODELAY)                                        \
    X(ProductCode, 0x1018, 2, Uint32, "Product Code", RO_NODELAY)                                  \
    X(RevisionNumber, 0x1018, 3, Uint32, "Revision Number", RO_NODELAY)                            \
    X(SerialNumber, 0x1018, 4, Uint32, "Serial Number", RO_NODELAY)                                \
    X(FirmwareDownloadKey, 0x1FFF, 1, Uint32, "Frimware Download Key", WO_NODELAY)                 \
    X(FirmwareCommand, 0x1FFF, 2, Uint8, "firmware Command", WO)                                   \
    X(FirmwareDataSize, 0x1FFF, 4, Uint32, "firmware data size", WO_NODELAY)                       \
    X(FirmwareData, 0x1FFF, 5, Uint32, "firmware data", WO)                                        \
    X(FirmwareStatus, 0x1FFF, 6, Uint32, "firmware status", RO_NODELAY)                            \
    X(BufferDataObjectIndex, 0x51FC, 0, Uint32, "Buffer Data Object Index", CHANNEL_MAP)           \
    X(BufferTriggerMode, 0x51FD, 0, Uint8, "Buffer Trigger Mode", TRIGGER_MODE)                    \
    X(BufferTriggerValue, 0x51FE, 0, Int32, "Buffer Trigger Value", RW)                            \
    X(BufferSampleInterval, 0x51FF, 0, Uint16, "Buffer Data Interval Time", WO)                    \
    X(ErrorCode, 0x603F, 0, Uint16, "Error Code", RO)                                              \
    X(ControlWord, 0x6040, 0, Uint16, "Control Word", RW)                                          \
    X(StatusWord, 0x6041, 0, Uint16, "Status Word", STATUS)                                        \
    X(ModesOfOperation, 0x6060, 0, Int8, "Modes Of Operation", WO)                                 \
    X(ModesOfOperationDisplay, 0x6061, 0, Int8, "Modes Of Operation Display", RO)                  \
    X(ActualPositionInternalValue, 0x6063, 0, Int32, "Actual Position Internal Value", RO)         \
    X(ActualPosition, 0x6064, 0, Int32, "Actual Position", RO)                                     \
    X(FollowingErrorWindow, 0x6065, 0, Uint32, "Following Error Window ", RW)                      \
    X(PositionWindow, 0x6067, 0, Uint32, "Position Window", RW)                                    \
    X(ActualVelocity, 0x606C, 0, Int32, "Actual Velocity", RO)                                     \
    X(VelocityWindow, 0x606D, 0, Uint16, "Velocity Window", RW)                                    \
    X(TargetTorque, 0x6071, 0, Int16, "Target Torque", WO)                                         \
    X(MaximumCurrent, 0x6073, 0, Uint16, "Maximum Current", RW)                                    \
    X(MotorRatedCurrent, 0x6075, 0, Uint32, "Motor Rated Current", RW)                             \
    X(MotorRatedTorque, 0x6076, 0, Uint32, "Motor Rated Torque", RW)                               \
    X(TargetPosition, 0x607A, 0, Int32, "Target Position", RW)                                     \
    X(HomeOffset, 0x607C, 0, Int32, "Home Offset", RW)                                             \
    X(MinimalPositionSWLimit, 0x607D, 1, Int32, "Minimal Position SW Limit", RW)                   \
    X(MaximalPositionSWLimit, 0x607D, 2, Int32, "Maximal Position SW Limit", RW)                   \
    X(MaximalProfileVelocity, 0x607F, 0, Uint32, "Maximal Profile Velocity", RW)                   \
    X(MaximumSpeed, 0x6080, 0, Uint32, "Maximum Speed", RW)                                        \
    X(ProfileVelocity, 0x6081, 0, Uint32, "Profile Velocity", RW)                                  \
    X(ProfileAcceleration, 0x6083, 0, Uint32, "Profile Acceleration", RW)                          \
    X(ProfileDeceleration, 0x6084, 0, Uint32, "Profile Deceleration", RW)                          \
    X(QuickStopDeceleration, 0x6085, 0, Uint32, "Quick Stop Deceleration", RW)                     \
    X(MotionProfileType, 0x6086, 0, Int16, "Motion Profile Type", RW)                              \
    X(PositionNotationIndex, 0x6089, 0, Int8, "Position Notation Index", UNIT)                     \
    X(PositionDimensionIndex, 0x608A, 0, Uint8, "Position Dimension Index", UNIT)                  \
    X(VelocityNotationIndex, 0x608B, 0, Int8, "Velocity Notation Index", UNIT)                     \
    X(VelocityDimensionIndex, 0x608C, 0, Uint8, "Velocity Dimension Index", UNIT)                  \
    X(AccelerationNotationIndex, 0x608D, 0, Int8, "Acceleration Notation Index", UNIT)             \
    X(AccelerationDimensionIndex, 0x608E, 0, Uint8, "Acceleration Dimension Index", UNIT)          \
    X(PositionEncoderIncrement, 0x608F, 1, Uint32, "Position Encoder Increment", RW)               \
    X(PositionEncoderRevolution, 0x608F, 2, Uint32, "Position Encoder Revolution", RO)             \
    X(GearRatioMotorRevolution, 0x6091, 1, Uint32, "Gear Ratio Motor Revolution", RW)              \
    X(GearRatioShaftRevolution, 0x6091, 2, Uint32, "Gear Ratio Shaft Revolution", RW)              \
    X(HomingMethod, 0x6098, 0, Int8, "Homing Method", RW)                                          \
    X(HomingSwitchSearchSpeed, 0x6099, 1, Uint32, "Homing Switch Search Speed", RW)                \
    X(HomingZeroSearchSpeed, 0x6099, 2, Uint32, "Homing Zero Search Speed", RW)                    \
    X(HomingAcceleration, 0x609A, 0, Uint32, "Homing Acceleration", RW)                            \
    X(SinusoidalProfileJerk, 0x60A4, 1, Uint32, "Sinusoidal Profile Jerk", RW)                     \
    X(MaximalProfileAcceleration, 0x60C5, 0, Uint32, "Maximal Profile Acceleration", RW)           \
    X(MaximalProfileDeceleration, 0x60C6, 0, Uint32, "Maximal Profile Deceleration", RW)           \
    X(PositionFollowingError, 0x60F4, 0, Int32, "Position Following Error", RO)                    \
    X(DigitalInput, 0x60FD, 0, Uint32, "Digital Input", RO)                                        \
    X(DigitalOutputPhysicalOutput, 0x60FE, 1, Uint32, "Digital Output Physical Output", RW)        \
    X(DigitalOutputMask, 0x60FE, 2, Uint32, "Digital Output Mask", WO)                             \
    X(TargetVelocity, 0x60FF, 0, Int32, "Target Velocity", RW)                                     \
    X(MotorType, 0x6402, 0, Uint16, "Motor Type", RW)
