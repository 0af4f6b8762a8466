// Single-drive exports: one drive of one connection, addressed by its drive number.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "drivelink/exports/exports_internal.h"

using drivelink::CanOpenCia402;
using drivelink::exports::ConnectionCall;
using drivelink::exports::DriveCall;
using drivelink::exports::NodeByte;
using drivelink::exports::WireField;

namespace {

// Lambdas return this for a bad argument before any traffic. MapResult turns it into
// NVK_ERR_TRANSFER without looking at the abort code, which may be left over from an earlier call.
constexpr int kRefused = CanOpenCia402::kRefused;
// Room for the longest segmented upload the drive sends (255 segments of 7 bytes).
constexpr uint16_t kLongestText = 1785;

int drive(uint32_t driveIndex) { return static_cast<int>(driveIndex); }

} // namespace

// ---- drive commands ----

#define NVK_EXPORT_COMMAND(name, cw)                                                               \
    int nvks_##name(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* abortCode)        \
    {                                                                                              \
        return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {                             \
            return m.name(drive(driveIndex), axis, abortCode);                                     \
        });                                                                                        \
    }
// The list macro expands NVK_EXPORT_COMMAND once per (name, cw) pair, so a name added there needs
// a model method of the same name. cw is unused in the export, which is why Halt and StartHoming
// below can pass 0.
NVK_CIA402_COMMANDS(NVK_EXPORT_COMMAND)
NVK_EXPORT_COMMAND(Halt, 0)
NVK_EXPORT_COMMAND(StartHoming, 0)

// Auto tuning starts like homing: the drive's mode of operation selects what bit 4 starts.
int nvks_StartAutoTuning(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t* abortCode)
{
    return nvks_StartHoming(commIndex, driveIndex, axis, abortCode);
}

// ---- per-axis values ----

#define NVK_EXPORT_SETTER(name, mask)                                                              \
    int nvks_##name(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,             \
                    uint32_t* abortCode)                                                           \
    {                                                                                              \
        return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {                             \
            return m.name(drive(driveIndex), axis, value & (mask), abortCode);                     \
        });                                                                                        \
    }
// The lists hand over (name, index, sub); these adapters drop the object address, which the
// model's method of the same name does not take, and add the mask for the value's width.
#define NVK_EXPORT_SETTER32(name, index, sub) NVK_EXPORT_SETTER(name, 0xFFFFFFFFu)
#define NVK_EXPORT_SETTER16(name, index, sub) NVK_EXPORT_SETTER(name, 0xFFFFu)
// Masking keeps the low bits, so a negative value given in 32 bits survives: 0xFFFFFFFF, which is
// -1, becomes 0xFF, -1 in 8 bits. A value too large for the width loses its upper part: 0x1FF
// becomes 0xFF too.
#define NVK_EXPORT_SETTER8(name, index, sub) NVK_EXPORT_SETTER(name, 0xFFu)
NVK_CIA402_SETTERS_32(NVK_EXPORT_SETTER32)
NVK_CIA402_SETTERS_16(NVK_EXPORT_SETTER16)
NVK_CIA402_SETTERS_8(NVK_EXPORT_SETTER8)

// The motion index starts the entry it names: one above 0xFFFF is refused, never cut to another.
int nvks_SetTargetMotionIndex(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t value,
                              uint32_t* abortCode)
{
    // Written by hand because the 16-bit setter macro would mask: 0x10001 would become 1 and name
    // another entry. The name must stay out of NVK_CIA402_SETTERS_16, or it is defined twice.
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        const auto index = WireField<uint16_t>(value);
        return index ? m.SetTargetMotionIndex(drive(driveIndex), axis, *index, abortCode)
                     : kRefused;
    });
}

#define NVK_EXPORT_GETTER(name, type)                                                              \
    int nvks_##name(int commIndex, uint32_t driveIndex, uint32_t axis, type* value,                \
                    uint32_t* abortCode)                                                           \
    {                                                                                              \
        return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {                             \
            return value ? m.name(drive(driveIndex), axis, value, abortCode) : kRefused;           \
        });                                                                                        \
    }
#define NVK_EXPORT_GETTER32(name, index, sub) NVK_EXPORT_GETTER(name, uint32_t)
#define NVK_EXPORT_GETTER16(name, index, sub) NVK_EXPORT_GETTER(name, uint16_t)
#define NVK_EXPORT_GETTER8(name, index, sub) NVK_EXPORT_GETTER(name, uint8_t)
NVK_CIA402_GETTERS_32(NVK_EXPORT_GETTER32)
NVK_CIA402_GETTERS_16(NVK_EXPORT_GETTER16)
NVK_CIA402_GETTERS_8(NVK_EXPORT_GETTER8)

int nvks_SetTargetProfileVelocity(int, uint32_t, uint32_t, int32_t, uint32_t*) { return NVK_OK; }

int nvks_SetProfileTargetPosition(int commIndex, uint32_t driveIndex, uint32_t axis,
                                  int32_t position, uint32_t immediate, uint32_t relative,
                                  uint32_t* abortCode)
{
    // position crosses as its bit pattern: -1 is passed as 0xFFFFFFFF.
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        // A flag is true when it is not 0, whatever its width.
        return m.SetProfileTargetPosition(drive(driveIndex), axis, static_cast<uint32_t>(position),
                                          immediate != 0, relative != 0, abortCode);
    });
}

int nvks_GetAnalogInput(int commIndex, uint32_t driveIndex, uint32_t axis, uint32_t channel,
                        uint16_t* value, uint32_t* abortCode)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        // The channel is one byte; 256 is refused, where a plain cast would have read channel 0.
        const auto sub = WireField<uint8_t>(channel);
        return value && sub ? m.GetAnalogInput(drive(driveIndex), axis, *sub, value, abortCode)
                            : kRefused;
    });
}

// ---- drive-wide values and commands ----

#define NVK_EXPORT_DRIVE_GETTER(name, type)                                                        \
    int nvks_##name(int commIndex, uint32_t driveIndex, type* value, uint32_t* abortCode)          \
    {                                                                                              \
        return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {                             \
            return value ? m.name(drive(driveIndex), value, abortCode) : kRefused;                 \
        });                                                                                        \
    }
// These getters belong to the drive, not to an axis, hence no axis argument. Each line needs a
// model method of the same name taking (drive, value, abortCode).
NVK_EXPORT_DRIVE_GETTER(GetDcLinkVoltage, uint32_t)
NVK_EXPORT_DRIVE_GETTER(GetTemperature, uint8_t)
NVK_EXPORT_DRIVE_GETTER(GetErrorRegister, uint8_t)
NVK_EXPORT_DRIVE_GETTER(GetProductCode, uint32_t)
NVK_EXPORT_DRIVE_GETTER(GetHardwareVersion, uint32_t)
NVK_EXPORT_DRIVE_GETTER(GetSoftwareVersion, uint32_t)

int nvks_SaveParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        return m.SaveParameters(drive(driveIndex), abortCode);
    });
}

int nvks_LoadParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        return m.LoadParameters(drive(driveIndex), abortCode);
    });
}

int nvks_GetBuf(int commIndex, uint32_t driveIndex, uint32_t bufferNo, uint32_t element,
                uint32_t* value, uint32_t* abortCode)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        // Buffer number and element have different widths: 255 and 65535 are the highest that
        // pass. Both are checked before traffic, so a refused call leaves *value as it was.
        const auto buffer = WireField<uint8_t>(bufferNo);
        const auto e = WireField<uint16_t>(element);
        if (!value || !buffer || !e)
            return kRefused;
        return m.GetBuf(drive(driveIndex), *buffer, *e, value, abortCode);
    });
}

int nvks_GetBufData(int commIndex, int /*reserved*/, uint32_t bufferNo, uint32_t* values,
                    uint32_t* abortCode)
{
    // ConnectionCall instead of DriveCall, because MapResult would fold NVK_ERR_NOT_TCP into
    // NVK_ERR_TRANSFER or NVK_ERR_SDO_ABORT.
    return ConnectionCall(commIndex, NVK_ERR_TRANSFER, [&](CanOpenCia402& m) {
        drivelink::CanOpenComm* comm = m.GetComm();
        if (!comm || comm->transportType() != drivelink::TransportTcpSock)
            return NVK_ERR_NOT_TCP;
        // The link is tested before the arguments, so on a link that is not TCP even a null values
        // pointer gives NVK_ERR_NOT_TCP.
        const auto buffer = WireField<uint8_t>(bufferNo);
        if (!values || !abortCode || !buffer)
            return NVK_ERR_TRANSFER;
        *abortCode = 0;
        // GetBufData is not given the abort code, so the zero set above is what the caller sees
        // after success and failure alike.
        return comm->GetBufData(*buffer, values) < 0 ? NVK_ERR_TRANSFER : NVK_OK;
    });
}

// ---- any object ----

namespace {

// Shares the null test among the read exports. read is called with the model and the drive number
// as int, and its result goes through MapResult in DriveCall.
template <typename T, typename Read>
int readObject(int commIndex, uint32_t driveIndex, T* value, uint32_t* abortCode, Read read)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        return value ? read(m, drive(driveIndex)) : kRefused;
    });
}

} // namespace

// The access methods take unsigned pointers, so a signed one is passed as its unsigned twin of the
// same width. The bits are unchanged: a byte 0xFF read by nvks_ReadInt8Object is -1. type and
// utype must keep equal sizes, or the read would write past the caller's variable.
#define NVK_EXPORT_READ(name, type, utype, access)                                                 \
    int nvks_##name(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,          \
                    type* value, uint32_t* abortCode, int delayMs)                                 \
    {                                                                                              \
        return readObject(commIndex, driveIndex, value, abortCode, [&](CanOpenCia402& m, int d) {  \
            return m.access(d, index, subIndex, reinterpret_cast<utype*>(value), abortCode,        \
                            delayMs);                                                              \
        });                                                                                        \
    }
NVK_EXPORT_READ(ReadInt8Object, int8_t, uint8_t, ReadU8)
NVK_EXPORT_READ(ReadUint8Object, uint8_t, uint8_t, ReadU8)
NVK_EXPORT_READ(ReadInt16Object, int16_t, uint16_t, ReadU16)
NVK_EXPORT_READ(ReadUint16Object, uint16_t, uint16_t, ReadU16)
NVK_EXPORT_READ(ReadInt32Object, int32_t, uint32_t, ReadU32)
NVK_EXPORT_READ(ReadUint32Object, uint32_t, uint32_t, ReadU32)

#define NVK_EXPORT_WRITE(name, type, utype, access)                                                \
    int nvks_##name(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,          \
                    type value, uint32_t* abortCode, int delayMs)                                  \
    {                                                                                              \
        return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {                             \
            return m.access(drive(driveIndex), index, subIndex, static_cast<utype>(value),         \
                            abortCode, delayMs);                                                   \
        });                                                                                        \
    }
NVK_EXPORT_WRITE(WriteInt8Object, int8_t, uint8_t, WriteU8)
NVK_EXPORT_WRITE(WriteUint8Object, uint8_t, uint8_t, WriteU8)
NVK_EXPORT_WRITE(WriteInt16Object, int16_t, uint16_t, WriteU16)
NVK_EXPORT_WRITE(WriteUint16Object, uint16_t, uint16_t, WriteU16)
NVK_EXPORT_WRITE(WriteInt32Object, int32_t, uint32_t, WriteU32)
NVK_EXPORT_WRITE(WriteUint32Object, uint32_t, uint32_t, WriteU32)

int nvks_ReadSDO(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex, void* value,
                 int size, uint32_t* abortCode, int delayMs)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        // SdoUpload belongs to the connection and takes a node id, so the drive number is
        // translated first; a negative result means there is no node to ask.
        const int node = m.GetNodeId(drive(driveIndex));
        if (!value || size < 1 || size > 4 || node < 0 || !m.GetComm())
            return kRefused;
        return m.GetComm()->SdoUpload(node, index, subIndex, value, size, abortCode, delayMs);
    });
}

int nvks_ReadStringObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                          char* buffer, uint16_t* length, uint32_t* abortCode, int delayMs)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        if (!buffer || !length)
            return kRefused;
        // A non-zero length on entry is the buffer's capacity; the text is cut there.
        const uint16_t capacity = *length != 0 ? *length : kLongestText;
        // The text is read into scratch memory of at least 1785 bytes and cut afterwards, so a
        // small caller buffer does not limit the transfer. With *length 10 and a text of 40, 40
        // bytes arrive, 10 are copied and *length becomes 10. With *length 0 the caller's buffer
        // needs room for 1785.
        std::vector<char> text(std::max(capacity, kLongestText));
        uint16_t got = 0;
        const int r = m.ReadString(drive(driveIndex), index, subIndex, text.data(),
                                   static_cast<uint16_t>(text.size()), &got, abortCode, delayMs);
        // On failure the caller gets length 0 and an untouched buffer, whatever part of the text
        // had arrived.
        if (r < 0) {
            *length = 0;
            return r;
        }
        // *length reports the count actually copied, not the drive's full length, and no
        // terminating zero is added here.
        const uint16_t n = std::min(got, capacity);
        std::memcpy(buffer, text.data(), n);
        *length = n;
        return 0;
    });
}

int nvks_GetId(int commIndex, uint32_t driveIndex, int* nodeId, uint32_t* abortCode)
{
    // DriveCall does not fit here: this export fails with NVK_ERR_STREAM, accepts a null abortCode
    // and only asks the model for an id.
    return drivelink::exports::Guarded(NVK_ERR_STREAM, [&] {
        auto lease = drivelink::exports::itfContainer().GetItf(commIndex);
        if (!lease) {
            // The abort code is written on this path alone; the other results leave the caller's
            // variable as it was.
            if (abortCode)
                *abortCode = 0;
            return NVK_ERR_NO_CONNECTION;
        }
        if (!nodeId)
            return NVK_ERR_STREAM;
        *nodeId = lease->GetNodeId(drive(driveIndex));
        // The id is stored before it is tested, so when the lookup yields -1 the caller's variable
        // holds -1 too.
        return *nodeId == -1 ? NVK_ERR_STREAM : NVK_OK;
    });
}

int nvks_HeartbeatMessage(int commIndex, uint32_t driveIndex, int* nodeId, uint8_t* state,
                          uint32_t* abortCode)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        // nodeId is an input despite being a pointer: it is read here and not written. A null
        // pointer and an id outside 1 to 127, for instance 0 or 128, both end as an empty optional
        // and are refused together.
        const auto node = nodeId ? NodeByte(*nodeId) : std::nullopt;
        if (!node || !state)
            return kRefused;
        // The probe is no SDO transfer: its failure never reads as a drive abort, whatever the
        // caller's abort-code variable still holds.
        return m.HeartbeatMessage(drive(driveIndex), *node, state, abortCode) < 0 ? kRefused : 0;
    });
}
