/*
 * Describes the single-object operations as X-macro tables and stamps them out as virtual
 * functions of one class, so an object's index and subindex are written once and shared by
 * declaration and definition. The table an entry stands in picks its value type and access
 * function. Hand-written functions cover what the tables don't express: controlword sequences,
 * drive-wide values, capture buffers and lists addressed by node id. The sequences work on the
 * controlword held by the drive, with no copy kept in the class, so their steps must reach the
 * drive in the order given. Per-axis calls report a bad axis as kRefused, while a refused list
 * gives -1.
 */
#pragma once
// The drive model of a connection: CiA 402 objects, controlword commands and sequences, capture
// buffers and object lists, on top of the CiA 301 node functions.
//
// Per-axis objects of axis n lie at base + n * 0x800. Axes above 3 and capture-buffer elements
// outside their buffer are refused without traffic (kRefused), as are drive numbers outside
// the node table.

#include <cstdint>

#include "drivelink/src/canopen_cia301.h"

namespace drivelink {

// Per-axis objects by access: X(operation, index, subindex).
#define NVK_CIA402_SETTERS_32(X)                                                                   \
    X(SetTargetVoltage, 0x2103, 0)                                                                 \
    X(SetDAxisTargetVoltage, 0x2102, 0)                                                            \
    X(SetQAxisTargetVoltage, 0x2103, 0)                                                            \
    X(SetTargetCurrent, 0x2180, 0)                                                                 \
    X(SetCurrentPGain, 0x21A0, 4)                                                                  \
    X(SetCurrentIGain, 0x21A0, 5)                                                                  \
    X(SetDAxisCurrentPGain, 0x21A0, 1)                                                             \
    X(SetDAxisCurrentIGain, 0x21A0, 2)                                                             \
    X(SetQAxisCurrentPGain, 0x21A0, 4)                                                             \
    X(SetQAxisCurrentIGain, 0x21A0, 5)                                                             \
    X(SetMotorMaximumSpeed, 0x6080, 0)                                                             \
    X(SetMaximumProfileVelocity, 0x607F, 0)                                                        \
    X(SetProfileVelocity, 0x6081, 0)                                                               \
    X(SetMaximumProfileAcceleration, 0x60C5, 0)                                                    \
    X(SetProfileAcceleration, 0x6083, 0)                                                           \
    X(SetMaximumProfileDeceleration, 0x60C6, 0)                                                    \
    X(SetProfileDeceleration, 0x6084, 0)                                                           \
    X(SetQuickDeceleration, 0x6085, 0)                                                             \
    X(SetSCurveProfileJerk, 0x60A4, 1)                                                             \
    X(SetTargetVelocity, 0x60FF, 0)                                                                \
    X(SetLoadTorqueThreshold, 0x2263, 0)                                                           \
    X(SetTargetPosition, 0x607A, 0)                                                                \
    X(SetHomingSwitchSearchVelocity, 0x6099, 1)                                                    \
    X(SetHomingZeroSearchVelocity, 0x6099, 2)                                                      \
    X(SetHomingAcceleration, 0x609A, 0)                                                            \
    X(SetHomeOffset, 0x607C, 0)                                                                    \
    X(SetSoftLandingPosition, 0x22E1, 3)                                                           \
    X(SetSoftLandingVelocityLimit, 0x22E1, 5)

// Position limits: operations of the drive model without an export of their own.
#define NVK_CIA402_LIMIT_SETTERS(X)                                                                \
    X(SetMinPositionRangeLimit, 0x607B, 1)                                                         \
    X(SetMaxPositionRangeLimit, 0x607B, 2)                                                         \
    X(SetMinSoftwarePositionLimit, 0x607D, 1)                                                      \
    X(SetMaxSoftwarePositionLimit, 0x607D, 2)

// Uses the same indices and subindices as the limit setters, so a value written there is read back
// from the same place. The two tables have to change together. Positions are signed in CiA 402 but
// travel as uint32_t: a limit of -1000 is passed and returned as 0xFFFFFC18, and the caller does
// the conversion.
#define NVK_CIA402_LIMIT_GETTERS(X)                                                                \
    X(GetMinPositionRangeLimit, 0x607B, 1)                                                         \
    X(GetMaxPositionRangeLimit, 0x607B, 2)                                                         \
    X(GetMinSoftwarePositionLimit, 0x607D, 1)                                                      \
    X(GetMaxSoftwarePositionLimit, 0x607D, 2)

// The functions made from this table still take a uint32_t value; the table only selects WriteU16
// in place of WriteU32. Signed objects such as the target torque (0x6071) expect the two's
// complement pattern, so -5 is passed with 0xFFFB in its low 16 bits. SetControlWord is also the
// write step of the halt, set-point and motion-table sequences, so a change to its entry reaches
// all of them.
#define NVK_CIA402_SETTERS_16(X)                                                                   \
    X(SetControlWord, 0x6040, 0)                                                                   \
    X(SetMaximumTorque, 0x6072, 0)                                                                 \
    X(SetTargetTorque, 0x6071, 0)                                                                  \
    X(SetTorqueOffset, 0x60B2, 0)                                                                  \
    X(SetMotionProfileType, 0x6086, 0)                                                             \
    X(SetSoftLandingTorqueLimit, 0x22E1, 4)

// An entry's width has to match the object in the drive, because a CANopen server can abort a
// download whose length doesn't fit the object. That is why 0x22E1 is spread over several tables:
// subindex 1 is here, 4 is in the 16-bit table, and 3 and 5 are in the 32-bit one.
#define NVK_CIA402_SETTERS_8(X)                                                                    \
    X(SetModesOfOperation, 0x6060, 0)                                                              \
    X(SetHomingMethod, 0x6098, 0)                                                                  \
    X(SetSoftLandingFunction, 0x22E1, 1)

#define NVK_CIA402_GETTERS_32(X)                                                                   \
    X(GetTargetCurrent, 0x2180, 0)                                                                 \
    X(GetActualCurrent, 0x2181, 0)                                                                 \
    X(GetAveragedCurrent, 0x2182, 0)                                                               \
    X(GetDAxisCurrent, 0x2185, 0)                                                                  \
    X(GetQAxisCurrent, 0x2186, 0)                                                                  \
    X(GetCurrentPGain, 0x21A0, 4)                                                                  \
    X(GetCurrentIGain, 0x21A0, 5)                                                                  \
    X(GetDAxisCurrentPGain, 0x21A0, 1)                                                             \
    X(GetDAxisCurrentIGain, 0x21A0, 2)                                                             \
    X(GetQAxisCurrentPGain, 0x21A0, 4)                                                             \
    X(GetQAxisCurrentIGain, 0x21A0, 5)                                                             \
    X(GetMotorMaximumSpeed, 0x6080, 0)                                                             \
    X(GetMaximumProfileVelocity, 0x607F, 0)                                                        \
    X(GetProfileVelocity, 0x6081, 0)                                                               \
    X(GetMaximumProfileAcceleration, 0x60C5, 0)                                                    \
    X(GetProfileAcceleration, 0x6083, 0)                                                           \
    X(GetMaximumProfileDeceleration, 0x60C6, 0)                                                    \
    X(GetProfileDeceleration, 0x6084, 0)                                                           \
    X(GetQuickDeceleration, 0x6085, 0)                                                             \
    X(GetSCurveProfileJerk, 0x60A4, 1)                                                             \
    X(GetTargetVelocity, 0x60FF, 0)                                                                \
    X(GetDemandVelocity, 0x606B, 0)                                                                \
    X(GetActualVelocity, 0x606C, 0)                                                                \
    X(GetLoadTorque, 0x2262, 0)                                                                    \
    X(GetLoadTorqueThreshold, 0x2263, 0)                                                           \
    X(GetTargetPosition, 0x607A, 0)                                                                \
    X(GetDemandPosition, 0x6062, 0)                                                                \
    X(GetActualPosition, 0x6064, 0)                                                                \
    X(GetInternalPosition, 0x6063, 0)                                                              \
    X(GetPositionFollowingError, 0x60F4, 0)                                                        \
    X(GetHomingSwitchSearchVelocity, 0x6099, 1)                                                    \
    X(GetHomingZeroSearchVelocity, 0x6099, 2)                                                      \
    X(GetHomingAcceleration, 0x609A, 0)                                                            \
    X(GetHomeOffset, 0x607C, 0)                                                                    \
    X(GetSoftLandingPosition, 0x22E1, 3)                                                           \
    X(GetSoftLandingVelocityLimit, 0x22E1, 5)                                                      \
    X(GetDigitalInput, 0x60FD, 0)

// Results are raw 16-bit patterns. Torque is signed in CiA 402, so 0xFFFB from GetActualTorque
// means -5 once cast to int16_t, while the statusword and error code are used as they are.
// GetControlWord feeds the sequences that keep existing bits, so it must go on reading the same
// object that SetControlWord writes.
#define NVK_CIA402_GETTERS_16(X)                                                                   \
    X(GetControlWord, 0x6040, 0)                                                                   \
    X(GetStatusWord, 0x6041, 0)                                                                    \
    X(GetErrorCode, 0x603F, 0)                                                                     \
    X(GetMaximumTorque, 0x6072, 0)                                                                 \
    X(GetTargetTorque, 0x6071, 0)                                                                  \
    X(GetActualTorque, 0x6077, 0)                                                                  \
    X(GetTorqueOffset, 0x60B2, 0)                                                                  \
    X(GetMotionProfileType, 0x6086, 0)                                                             \
    X(GetSoftLandingTorqueLimit, 0x22E1, 4)                                                        \
    X(GetTargetMotionIndex, 0x2700, 0)                                                             \
    X(GetActualMotionIndex, 0x2701, 0)

// 0x6060 holds the requested mode and 0x6061 the mode that is active, so after a mode change the
// second is the one to poll. Both are signed bytes in CiA 402, as is the homing method: 0xFF
// stands for -1. Subindex 2 of 0x22E1 appears only here, as a status with no setter.
#define NVK_CIA402_GETTERS_8(X)                                                                    \
    X(GetModesOfOperation, 0x6060, 0)                                                              \
    X(GetModesOfOperationDisplay, 0x6061, 0)                                                       \
    X(GetHallPattern, 0x2107, 0)                                                                   \
    X(GetHomingMethod, 0x6098, 0)                                                                  \
    X(GetSoftLandingFunction, 0x22E1, 1)                                                           \
    X(GetSoftLandingStatus, 0x22E1, 2)

// Controlword commands: X(operation, controlword value).
#define NVK_CIA402_COMMANDS(X)                                                                     \
    X(FaultReset, 0x0080)                                                                          \
    X(DisableVoltage, 0x0000)                                                                      \
    X(Shutdown, 0x0006)                                                                            \
    X(SwitchOn, 0x0007)                                                                            \
    X(EnableOperation, 0x000F)                                                                     \
    X(DisableOperation, 0x0007)                                                                    \
    X(QuickStop, 0x0002)

// Objects the list reads take: X(operation, index, element type).
#define NVK_CIA402_LIST_READS(X)                                                                   \
    X(GetStatusWordList, 0x6041, uint16_t)                                                         \
    X(GetActualTorqueList, 0x6077, uint16_t)                                                       \
    X(GetActualVelocityList, 0x606C, uint32_t)                                                     \
    X(GetActualPositionList, 0x6064, uint32_t)                                                     \
    X(GetErrorCodeList, 0x603F, uint16_t)                                                          \
    X(GetModesOfOperationDisplayList, 0x6061, uint8_t)                                             \
    X(GetActualMotionList, 0x2701, uint16_t)

// Adds no data members to CanOpenCia301; the inherited constructors and access functions are
// enough. Calls fall into two groups that address drives differently: those with a driveIndex go
// through the node table and work on CANopen objects one at a time, while the list and buffer
// calls take node ids and need a stream link. Sequences that read the controlword and write it
// back assume that nobody else changes it for the same axis between their steps, since a change
// made in between would be overwritten with the older bits.
class CanOpenCia402 : public CanOpenCia301 {
public:
    // Result of a request refused before any traffic: an axis above 3, a capture-buffer element
    // outside its buffer, or a drive number outside the node table. The abort code is untouched.
    static constexpr int kRefused = kDriveOutOfRange;
    // Axes run from 0 to 3. Together with the stride this bounds the largest offset to 3 * 0x800 =
    // 0x1800, so even the highest base in the tables, 0x60FF, ends at 0x78FF and fits 16 bits.
    static constexpr uint32_t kAxisCount = 4;
    // Distance between the same object on neighbouring axes, as CiA 402 lays out multi-axis
    // devices: the controlword is 0x6040, 0x6840, 0x7040 and 0x7840 for axes 0 to 3.
    static constexpr uint16_t kAxisStride = 0x800;
    // Three buffers of four indices each fill 0x5200 to 0x520B.
    static constexpr uint8_t kCaptureBufferCount = 3;
    // Tied to the four indices per buffer and 250 values per index in CaptureBufferIndex. A larger
    // length alone would make buffers overlap: element 1000 of buffer 0 would map to 0x5204, which
    // is element 0 of buffer 1.
    static constexpr uint16_t kCaptureBufferLength = 1000;
    static constexpr uint16_t kCaptureBufferBase = 0x5200;

    // Controlword bits of the sequences.
    static constexpr uint16_t kCwNewSetPoint = 0x0010;
    // In profile position mode, 1 makes the drive switch to the new target at once, and 0 lets it
    // finish the current one first. Bits 4 to 6 depend on the operating mode, so the same bits
    // mean something else in other modes.
    static constexpr uint16_t kCwImmediate = 0x0020;
    // In profile position mode, 1 makes the target a distance to travel and 0 makes it an absolute
    // position. It has to be set again for each set-point, because SetProfileTargetPosition clears
    // the old value before it applies its arguments.
    static constexpr uint16_t kCwRelative = 0x0040;
    // Stops the motion while set. SetProfileTargetPosition clears it, since a set-point sent with
    // the bit still on would not start moving.
    static constexpr uint16_t kCwHalt = 0x0100;

    using CanOpenCia301::CanOpenCia301;

// One shape serves the setters of all three widths, because each takes its value as uint32_t. The
// parameter list must stay the same as in the defining macros of the .cpp, or the definitions
// there would no longer match a declared member.
#define NVK_DECLARE_SETTER(name, index, sub)                                                       \
    virtual int name(int driveIndex, uint32_t axis, uint32_t value, uint32_t* abortCode);
#define NVK_DECLARE_GETTER32(name, index, sub)                                                     \
    virtual int name(int driveIndex, uint32_t axis, uint32_t* value, uint32_t* abortCode);
#define NVK_DECLARE_GETTER16(name, index, sub)                                                     \
    virtual int name(int driveIndex, uint32_t axis, uint16_t* value, uint32_t* abortCode);
#define NVK_DECLARE_GETTER8(name, index, sub)                                                      \
    virtual int name(int driveIndex, uint32_t axis, uint8_t* value, uint32_t* abortCode);
// The controlword value is part of the table entry and plays no role in the declaration. SwitchOn
// and DisableOperation both send 0x0007; which transition results depends on the state the drive
// is in.
#define NVK_DECLARE_COMMAND(name, value)                                                           \
    virtual int name(int driveIndex, uint32_t axis, uint32_t* abortCode);
// These calls have no axis and no abort code: they read axis 0 of each node and return the number
// of values, or -1 for any failure. The element type only sets how far the 32-bit results are
// narrowed.
#define NVK_DECLARE_LIST_READ(name, index, type)                                                   \
    virtual int name(const uint8_t* nodes, type* values, uint32_t count);
    // The order of parameters stays the same across tables, so only the value type tells the
    // getters apart. The declaring macros are undefined again right after use, while the tables
    // stay defined because the .cpp expands them a second time.
    NVK_CIA402_SETTERS_32(NVK_DECLARE_SETTER)
    NVK_CIA402_LIMIT_SETTERS(NVK_DECLARE_SETTER)
    NVK_CIA402_SETTERS_16(NVK_DECLARE_SETTER)
    NVK_CIA402_SETTERS_8(NVK_DECLARE_SETTER)
    NVK_CIA402_GETTERS_32(NVK_DECLARE_GETTER32)
    NVK_CIA402_LIMIT_GETTERS(NVK_DECLARE_GETTER32)
    NVK_CIA402_GETTERS_16(NVK_DECLARE_GETTER16)
    NVK_CIA402_GETTERS_8(NVK_DECLARE_GETTER8)
    NVK_CIA402_COMMANDS(NVK_DECLARE_COMMAND)
    NVK_CIA402_LIST_READS(NVK_DECLARE_LIST_READ)
#undef NVK_DECLARE_SETTER
#undef NVK_DECLARE_GETTER32
#undef NVK_DECLARE_GETTER16
#undef NVK_DECLARE_GETTER8
#undef NVK_DECLARE_COMMAND
#undef NVK_DECLARE_LIST_READ

    // Halt bit (8) as a fresh 0-to-1 edge.
    virtual int Halt(int driveIndex, uint32_t axis, uint32_t* abortCode);
    // Controlword 0x000F, then 0x001F: starts the operation of the current mode (homing).
    virtual int StartHoming(int driveIndex, uint32_t axis, uint32_t* abortCode);
    // Profile-position set-point: target 0x607A, then a rising edge of bit 4 with bits 5 and 6
    // from immediate and relative and bit 8 cleared.
    virtual int SetProfileTargetPosition(int driveIndex, uint32_t axis, uint32_t position,
                                         bool immediate, bool relative, uint32_t* abortCode);
    // Motion-table start: entry to 0x2700, then a rising edge of bit 4.
    virtual int SetTargetMotionIndex(int driveIndex, uint32_t axis, uint32_t motionIndex,
                                     uint32_t* abortCode);

    // Has no axis parameter because the object, 0x5011, is read without an axis offset.
    virtual int GetDcLinkVoltage(int driveIndex, uint32_t* value, uint32_t* abortCode);
    // Drive-wide as well, read from 0x5010 as one byte and handed over without conversion.
    virtual int GetTemperature(int driveIndex, uint8_t* value, uint32_t* abortCode);
    // The channel is passed on as the subindex without a range check, so an unknown channel is for
    // the drive to reject, not for this class.
    virtual int GetAnalogInput(int driveIndex, uint32_t axis, uint8_t channel, uint16_t* value,
                               uint32_t* abortCode);
    // Element 0..999 of capture buffer 0..2.
    virtual int GetBuf(int driveIndex, uint8_t bufferNo, uint16_t element, uint32_t* value,
                       uint32_t* abortCode);

    // Object lists and buffers by node id (as the byte it travels in), through the stream
    // commands of serial and TCP links.
    virtual int GetObjectBuffer(uint8_t node, uint16_t index, uint32_t* values, uint16_t count);
    virtual int WriteObjectList(const uint8_t* nodes, const uint16_t* indices, const uint8_t* subs,
                                const uint32_t* values, uint32_t count);
    // The arrays run in parallel: entry i asks node nodes[i] for indices[i] and subs[i], and its
    // answer goes to values[i]. One list may therefore mix nodes and objects, as long as each
    // object is readable and has subindex 0. The typed list reads call this function, so an
    // override changes them too.
    virtual int ReadObjectList(const uint8_t* nodes, const uint16_t* indices, const uint8_t* subs,
                               uint32_t* values, uint32_t count);
    // Command 0x50 for each node of the list; count or -1.
    int SendCommandList(uint8_t* nodes, const uint8_t* commands, const uint16_t* values,
                        uint16_t* status, uint32_t count);

    // 0 when every entry may go into a list read (or write), else -1.
    static int CheckReadableObjects(const uint16_t* indices, const uint8_t* subs, uint32_t count);
    // Allows only 0x6040 and 0x2700 with subindex 0, so the controlword of axis 1 (0x6840) gives
    // -1. A count of 0 gives 0.
    static int CheckWritableObjects(const uint16_t* indices, const uint8_t* subs, uint32_t count);

    // The object of element `element` of capture buffer `bufferNo`.
    static uint16_t CaptureBufferIndex(uint8_t bufferNo, uint16_t element)
    {
        // Each buffer spans four indices of 250 elements. Element 260 of buffer 1 lies at 0x5200 +
        // 1 * 4 + 260 / 250 = 0x5205. The arguments aren't checked here; GetBuf does that before
        // it calls.
        return static_cast<uint16_t>(kCaptureBufferBase + bufferNo * 4 + element / 250);
    }
    // Runs from 1 to 250, because subindex 0 of a CANopen array holds the number of entries rather
    // than data. Element 260 gives 260 % 250 + 1 = 11, and element 999 gives 250, which still fits
    // a byte.
    static uint8_t CaptureBufferSubIndex(uint16_t element)
    {
        return static_cast<uint8_t>(element % 250 + 1);
    }

private:
    // The axis's object index, or -1 for an axis outside 0..3.
    static int axisIndex(uint16_t base, uint32_t axis)
    {
        // The result is an int so that -1 can't be mistaken for an index. The axis is unsigned, so
        // a caller's -1 arrives as a huge number and fails the same comparison. Callers must turn
        // -1 into kRefused before they cast the result to uint16_t.
        return axis < kAxisCount ? static_cast<uint16_t>(base + axis * kAxisStride) : -1;
    }
    // Writes subindex 0 of the axis's copy of base with WriteU16. It serves objects that have no
    // setter in the tables, such as the motion index 0x2700.
    int writeAxis16(int driveIndex, uint32_t axis, uint16_t base, uint32_t value,
                    uint32_t* abortCode);
    // Sets *value to 0 before the read, so value must not be null and doesn't keep old contents
    // after a failure.
    int readControlWord(int driveIndex, uint32_t axis, uint16_t* value, uint32_t* abortCode);
    // Replaces the whole controlword, so callers must pass every bit they want kept, normally
    // starting from what readControlWord returned.
    int writeControlWord(int driveIndex, uint32_t axis, uint16_t value, uint32_t* abortCode);
    // Defined in the .cpp, so it can only be instantiated there. The length limit is checked here
    // and not in ReadObjectList, which passes count on as given.
    template <typename T>
    int readList(uint16_t index, const uint8_t* nodes, T* values, uint32_t count);
};

} // namespace drivelink
