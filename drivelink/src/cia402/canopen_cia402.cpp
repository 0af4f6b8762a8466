/*
 * Expands the header's operation tables into functions that each move one CiA 402 object, and
 * builds the controlword sequences on top of them. A per-axis call takes the axis 0 index, shifts
 * it with axisIndex and hands it to an inherited ReadU or WriteU function. Halt, profile
 * positioning and motion-table starts read the controlword first, because they must keep the bits
 * they don't own; the plain commands and homing write fixed values instead. List reads take
 * another path: readList fills parallel arrays, ReadObjectList checks them against the allowed
 * objects, and a stream command carries them.
 */
#include "drivelink/src/cia402/canopen_cia402.h"

#include <vector>

#include "drivelink/src/stream/comm_stream.h"
#include "platform/sys/clock.h"

namespace drivelink {

namespace {

constexpr uint16_t kControlWord = 0x6040;
constexpr uint16_t kTargetPosition = 0x607A;
constexpr uint16_t kTargetMotionIndex = 0x2700;
constexpr uint16_t kAnalogInput = 0x2310;
// This index and the next are used as they stand, without an axis offset.
constexpr uint16_t kDcLinkVoltage = 0x5011;
constexpr uint16_t kTemperature = 0x5010;

// Objects a list read may take (subindex 0, axis 0), and those a list write may take.
constexpr uint16_t kReadableObjects[] = {0x6041, 0x6064, 0x606C, 0x6077, 0x603F, 0x6061, 0x2701};
constexpr uint16_t kWritableObjects[] = {0x6040, 0x2700};

// One entry that isn't allowed rejects the whole list. N follows the table, so a new allowed
// object needs no change here. Copies for other axes fail as well: 0x6841, the statusword of axis
// 1, doesn't match 0x6041.
template <size_t N> int checkObjects(const uint16_t (&allowed)[N], const uint16_t* indices,
                                     const uint8_t* subs, uint32_t count)
{
    // An empty list passes even with null arrays, since the loop then reads nothing.
    if (count > 0 && (!indices || !subs))
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        bool found = false;
        for (uint16_t index : allowed)
            found = found || (indices[i] == index && subs[i] == 0);
        if (!found)
            return -1;
    }
    return 0;
}

} // namespace

// The body uses `value` by name, so valueDecl must declare a parameter called that. The -1 of
// axisIndex has to be tested before the cast, which would turn it into 0xFFFF. For
// SetTargetVelocity on axis 2, 0x60FF + 2 * 0x800 gives 0x70FF; the subindex doesn't change with
// the axis.
#define NVK_DEFINE_ACCESS(name, index, sub, valueDecl, access)                                     \
    int CanOpenCia402::name(int driveIndex, uint32_t axis, valueDecl, uint32_t* abortCode)         \
    {                                                                                              \
        const int object = axisIndex(index, axis);                                                 \
        if (object < 0)                                                                            \
            return kRefused;                                                                       \
        return access(driveIndex, static_cast<uint16_t>(object), sub, value, abortCode, 0);        \
    }
#define NVK_DEFINE_SETTER32(name, index, sub)                                                      \
    NVK_DEFINE_ACCESS(name, index, sub, uint32_t value, WriteU32)
#define NVK_DEFINE_SETTER16(name, index, sub)                                                      \
    NVK_DEFINE_ACCESS(name, index, sub, uint32_t value, WriteU16)
#define NVK_DEFINE_SETTER8(name, index, sub)                                                       \
    NVK_DEFINE_ACCESS(name, index, sub, uint32_t value, WriteU8)
// The getters differ in pointer type too, so moving an operation to a list of another width
// changes its signature for callers.
#define NVK_DEFINE_GETTER32(name, index, sub)                                                      \
    NVK_DEFINE_ACCESS(name, index, sub, uint32_t* value, ReadU32)
#define NVK_DEFINE_GETTER16(name, index, sub)                                                      \
    NVK_DEFINE_ACCESS(name, index, sub, uint16_t* value, ReadU16)
#define NVK_DEFINE_GETTER8(name, index, sub)                                                       \
    NVK_DEFINE_ACCESS(name, index, sub, uint8_t* value, ReadU8)
// Each list must be expanded here as well as in the class; a list declared there but left out here
// would leave virtual functions undefined at link time.
NVK_CIA402_SETTERS_32(NVK_DEFINE_SETTER32)
NVK_CIA402_LIMIT_SETTERS(NVK_DEFINE_SETTER32)
NVK_CIA402_SETTERS_16(NVK_DEFINE_SETTER16)
NVK_CIA402_SETTERS_8(NVK_DEFINE_SETTER8)
NVK_CIA402_GETTERS_32(NVK_DEFINE_GETTER32)
NVK_CIA402_LIMIT_GETTERS(NVK_DEFINE_GETTER32)
NVK_CIA402_GETTERS_16(NVK_DEFINE_GETTER16)
NVK_CIA402_GETTERS_8(NVK_DEFINE_GETTER8)

// The state-machine commands write the whole controlword as a 32-bit value.
#define NVK_DEFINE_COMMAND(name, cw)                                                               \
    int CanOpenCia402::name(int driveIndex, uint32_t axis, uint32_t* abortCode)                    \
    {                                                                                              \
        const int object = axisIndex(kControlWord, axis);                                          \
        if (object < 0)                                                                            \
            return kRefused;                                                                       \
        return WriteU32(driveIndex, static_cast<uint16_t>(object), 0, cw, abortCode, 0);           \
    }
NVK_CIA402_COMMANDS(NVK_DEFINE_COMMAND)

#define NVK_DEFINE_LIST_READ(name, index, type)                                                    \
    int CanOpenCia402::name(const uint8_t* nodes, type* values, uint32_t count)                    \
    {                                                                                              \
        return readList<type>(index, nodes, values, count);                                        \
    }
NVK_CIA402_LIST_READS(NVK_DEFINE_LIST_READ)

int CanOpenCia402::readControlWord(int driveIndex, uint32_t axis, uint16_t* value,
                                   uint32_t* abortCode)
{
    *value = 0;
    // Uses the public getter, so its axis check and any override also apply to the sequences.
    return GetControlWord(driveIndex, axis, value, abortCode);
}

int CanOpenCia402::writeControlWord(int driveIndex, uint32_t axis, uint16_t value,
                                    uint32_t* abortCode)
{
    return SetControlWord(driveIndex, axis, value, abortCode);
}

int CanOpenCia402::writeAxis16(int driveIndex, uint32_t axis, uint16_t base, uint32_t value,
                               uint32_t* abortCode)
{
    const int object = axisIndex(base, axis);
    if (object < 0)
        return kRefused;
    return WriteU16(driveIndex, static_cast<uint16_t>(object), 0, value, abortCode, 0);
}

// Reads nothing first, so other controlword bits left over from an earlier sequence, such as halt
// (8) or relative (6), are cleared. The first write brings bit 4 to 0, which makes the second one
// a rising edge even if the bit was already set.
int CanOpenCia402::StartHoming(int driveIndex, uint32_t axis, uint32_t* abortCode)
{
    const int object = axisIndex(kControlWord, axis);
    if (object < 0)
        return kRefused;
    const int first = WriteU32(driveIndex, static_cast<uint16_t>(object), 0, 0x000F, abortCode, 0);
    if (first < 0)
        return first;
    return WriteU32(driveIndex, static_cast<uint16_t>(object), 0, 0x001F, abortCode, 0);
}

// With 0x010F in the drive this writes 0x000F and then 0x010F; with 0x000F it writes 0x010F only.
// The other bits keep the values just read.
int CanOpenCia402::Halt(int driveIndex, uint32_t axis, uint32_t* abortCode)
{
    uint16_t cw = 0;
    int r = readControlWord(driveIndex, axis, &cw, abortCode);
    if (r < 0)
        return r;
    if (cw & kCwHalt) {
        cw = static_cast<uint16_t>(cw & ~kCwHalt);
        r = writeControlWord(driveIndex, axis, cw, abortCode);
        if (r < 0)
            return r;
    }
    return writeControlWord(driveIndex, axis, static_cast<uint16_t>(cw | kCwHalt), abortCode);
}

// Example with immediate set, relative clear and 0x011F in the drive: next becomes 0x003F, 0x002F
// is written to drop bit 4, then the target, then 0x003F. Starting from 0x000F the first write is
// skipped and the last one is 0x002F | 0x0010 = 0x003F.
int CanOpenCia402::SetProfileTargetPosition(int driveIndex, uint32_t axis, uint32_t position,
                                            bool immediate, bool relative, uint32_t* abortCode)
{
    uint16_t cw = 0;
    int r = readControlWord(driveIndex, axis, &cw, abortCode);
    if (r < 0)
        return r;
    trelm::sys::sleepMs(1);
    uint16_t next = static_cast<uint16_t>(cw & ~(kCwHalt | kCwImmediate | kCwRelative));
    if (immediate)
        next |= kCwImmediate;
    if (relative)
        next |= kCwRelative;
    // The drive takes a set-point on the rising edge of bit 4, so a bit still set from the
    // previous one must go low first.
    if (cw & kCwNewSetPoint) {
        next = static_cast<uint16_t>(next & ~kCwNewSetPoint);
        r = writeControlWord(driveIndex, axis, next, abortCode);
        if (r < 0)
            return r;
    }
    trelm::sys::sleepMs(1);
    // No test for -1 here: an axis above 3 must already have ended the call at the controlword
    // read, which relies on kRefused being negative.
    const int object = axisIndex(kTargetPosition, axis);
    r = WriteU32(driveIndex, static_cast<uint16_t>(object), 0, position, abortCode, 0);
    if (r < 0)
        return r;
    trelm::sys::sleepMs(1);
    // Comes last because the edge makes the drive pick up the target, which must be in place by
    // then.
    return writeControlWord(driveIndex, axis, static_cast<uint16_t>(next | kCwNewSetPoint),
                            abortCode);
}

int CanOpenCia402::SetTargetMotionIndex(int driveIndex, uint32_t axis, uint32_t motionIndex,
                                        uint32_t* abortCode)
{
    uint16_t cw = 0;
    int r = readControlWord(driveIndex, axis, &cw, abortCode);
    if (r < 0)
        return r;
    if (cw & kCwNewSetPoint) {
        // 0xFEEF clears bits 4 and 8 together: 0x011F becomes 0x000F, and the final write then
        // sends 0x001F.
        cw = static_cast<uint16_t>(cw & 0xFEEF);
        r = writeControlWord(driveIndex, axis, cw, abortCode);
        if (r < 0)
            return r;
    }
    // Only the low 16 bits are sent, so 0x10002 selects entry 2.
    r = writeAxis16(driveIndex, axis, kTargetMotionIndex, motionIndex & 0xFFFF, abortCode);
    if (r < 0)
        return r;
    return writeControlWord(driveIndex, axis, static_cast<uint16_t>(cw | kCwNewSetPoint),
                            abortCode);
}

int CanOpenCia402::GetDcLinkVoltage(int driveIndex, uint32_t* value, uint32_t* abortCode)
{
    return ReadU32(driveIndex, kDcLinkVoltage, 0, value, abortCode, 0);
}

int CanOpenCia402::GetTemperature(int driveIndex, uint8_t* value, uint32_t* abortCode)
{
    return ReadU8(driveIndex, kTemperature, 0, value, abortCode, 0);
}

int CanOpenCia402::GetAnalogInput(int driveIndex, uint32_t axis, uint8_t channel, uint16_t* value,
                                  uint32_t* abortCode)
{
    const int object = axisIndex(kAnalogInput, axis);
    if (object < 0)
        return kRefused;
    // The channel number serves directly as the subindex: channel 2 of axis 1 is 0x2B10, subindex
    // 2.
    return ReadU16(driveIndex, static_cast<uint16_t>(object), channel, value, abortCode, 0);
}

int CanOpenCia402::GetBuf(int driveIndex, uint8_t bufferNo, uint16_t element, uint32_t* value,
                          uint32_t* abortCode)
{
    // The index helpers don't check their arguments, so the bounds must be enforced before they
    // run.
    if (bufferNo >= kCaptureBufferCount || element >= kCaptureBufferLength)
        return kRefused;
    return ReadU32(driveIndex, CaptureBufferIndex(bufferNo, element),
                   CaptureBufferSubIndex(element), value, abortCode, 0);
}

int CanOpenCia402::CheckReadableObjects(const uint16_t* indices, const uint8_t* subs,
                                        uint32_t count)
{
    return checkObjects(kReadableObjects, indices, subs, count);
}

int CanOpenCia402::CheckWritableObjects(const uint16_t* indices, const uint8_t* subs,
                                        uint32_t count)
{
    return checkObjects(kWritableObjects, indices, subs, count);
}

int CanOpenCia402::ReadObjectList(const uint8_t* nodes, const uint16_t* indices,
                                  const uint8_t* subs, uint32_t* values, uint32_t count)
{
    if (CheckReadableObjects(indices, subs, count) < 0)
        return -1;
    // The lambda captures the arguments by reference, so it may run only while this call is
    // active.
    return RunStreamCommand(GetComm(), NamedNode(nodes, count), [&](StreamLink& link) {
        return StreamReadObjectList(link, count, nodes, indices, subs, values);
    });
}

int CanOpenCia402::WriteObjectList(const uint8_t* /*nodes*/, const uint16_t* indices,
                                   const uint8_t* subs, const uint32_t* /*values*/, uint32_t count)
{
    return CheckWritableObjects(indices, subs, count);
}

int CanOpenCia402::GetObjectBuffer(uint8_t node, uint16_t index, uint32_t* values, uint16_t count)
{
    // The buffer read takes no subindex; 0 is supplied so that the same check as for lists
    // applies.
    const uint8_t sub = 0;
    if (CheckReadableObjects(&index, &sub, 1) < 0)
        return -1;
    // A larger count is cut to the limit, unlike readList, which refuses it, so a caller may get
    // fewer values than it asked for.
    if (count > kMaxObjectBufferValues)
        count = kMaxObjectBufferValues;
    return RunStreamCommand(GetComm(), NamedNode(&node, 1), [&](StreamLink& link) {
        return StreamReadObjectBuffer(link, node, index, values, count);
    });
}

int CanOpenCia402::SendCommandList(uint8_t* nodes, const uint8_t* commands, const uint16_t* values,
                                   uint16_t* status, uint32_t count)
{
    // No object check here, as the entries carry commands rather than object indices.
    return RunStreamCommand(GetComm(), NamedNode(nodes, count), [&](StreamLink& link) {
        return StreamSendCommandList(link, nodes, commands, values, status, count);
    });
}

// Reads one object from many nodes: for 0x6041 and three nodes, indices is {0x6041, 0x6041,
// 0x6041} and subs is {0, 0, 0}. The index must also be in kReadableObjects, or each call ends in
// -1.
template <typename T>
int CanOpenCia402::readList(uint16_t index, const uint8_t* nodes, T* values, uint32_t count)
{
    // A list travels in one message; longer lists are refused rather than cut.
    if (count == 0 || count > kMaxObjectListEntries || !nodes || !values)
        return -1;
    std::vector<uint16_t> indices(count, index);
    std::vector<uint8_t> subs(count, 0);
    // The stream delivers 32-bit values, so they land here first; the caller's array stays
    // untouched if the read fails.
    std::vector<uint32_t> raw(count, 0);
    if (ReadObjectList(nodes, indices.data(), subs.data(), raw.data(), count) < 0)
        return -1;
    // Narrowing keeps the low bits: a raw 0x00010237 becomes 0x0237 in a uint16_t list.
    for (uint32_t i = 0; i < count; ++i)
        values[i] = static_cast<T>(raw[i]);
    return static_cast<int>(count);
}

} // namespace drivelink
