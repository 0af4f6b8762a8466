// Multi-drive exports: motion commands and object reads for nodes by node id over the stream
// commands, the motion table by SDO, and the motion-data commands of TCP links.
#include <cstddef>
#include <optional>
#include <vector>

#include "drivelink/exports/exports_internal.h"
#include "drivelink/src/stream/stream_commands.h"

using drivelink::CanOpenCia402;
using drivelink::CanOpenComm;
using drivelink::exports::ConnectionCall;
using drivelink::exports::DriveCall;
using drivelink::exports::NodeByte;
using drivelink::exports::WireField;

namespace {

// A stream export refused for its arguments: -1 without a connection, else -3.
int refusedStreamCall(int commIndex)
{
    // The model is not used: ConnectionCall is entered only to look the handle up, so an unknown
    // handle is reported ahead of the bad argument.
    return ConnectionCall(commIndex, NVK_ERR_STREAM, [](CanOpenCia402&) { return NVK_ERR_STREAM; });
}

// Command 0x50 with the same command code for every node. Lists longer than one message, and
// lists with a node id outside 1 to 127, are refused.
int commandList(int commIndex, const int* nodeIds, uint8_t code, const uint16_t* values,
                uint16_t* status, uint32_t count)
{
    return ConnectionCall(commIndex, NVK_ERR_STREAM, [&](CanOpenCia402& m) {
        if (!m.GetComm())
            return NVK_ERR_NO_CONNECTION;
        // The limit is tested before the vectors are sized, so a huge count allocates nothing. An
        // empty list needs no arrays and still goes on to SendCommandList with count 0.
        if (count > drivelink::kMaxCommandListEntries || (count > 0 && (!nodeIds || !status)))
            return NVK_ERR_STREAM;
        std::vector<uint8_t> nodes(count), codes(count, code);
        // Every id is converted before the send, so one bad id refuses the whole list: with nodes
        // 1, 2 and 200 neither 1 nor 2 gets the command.
        for (uint32_t i = 0; i < count; ++i) {
            const auto node = NodeByte(nodeIds[i]);
            if (!node)
                return NVK_ERR_STREAM;
            nodes[i] = *node;
        }
        // values is passed on unchecked because null is normal for commands that carry no value; a
        // caller whose command needs values must test the pointer first, as nvkm_StartMotionMulti
        // does.
        return m.SendCommandList(nodes.data(), codes.data(), values, status, count) < 0
                   ? NVK_ERR_STREAM
                   : NVK_OK;
    });
}

// Reads one value of one node through a list read of the model, given as a member pointer. T is
// deduced from both value and read, so a caller's variable of the wrong width does not compile.
template <typename T> int listRead(int commIndex, int nodeId, T* value,
                                   int (CanOpenCia402::*read)(const uint8_t*, T*, uint32_t))
{
    return ConnectionCall(commIndex, NVK_ERR_STREAM, [&](CanOpenCia402& m) {
        const auto node = NodeByte(nodeId);
        if (!value || !node)
            return NVK_ERR_STREAM;
        // node is a local of this lambda and outlives the call, so its address can serve as a list
        // of one id.
        return (m.*read)(&*node, value, 1) < 0 ? NVK_ERR_STREAM : NVK_OK;
    });
}

// Reads count values of one object of a node. The count is handed on as 16 bits, so 65536 is
// refused here; cut to its field it would have asked for 0 values.
int bufferRead(int commIndex, int nodeId, uint16_t index, uint32_t* values, uint32_t count)
{
    return ConnectionCall(commIndex, NVK_ERR_STREAM, [&](CanOpenCia402& m) {
        const auto node = NodeByte(nodeId);
        const auto wanted = WireField<uint16_t>(count);
        if (!values || !node || !wanted)
            return NVK_ERR_STREAM;
        return m.GetObjectBuffer(*node, index, values, *wanted) < 0 ? NVK_ERR_STREAM : NVK_OK;
    });
}

// The motion-data commands exist on TCP links only.
template <typename Fn> int tcpCall(int commIndex, Fn fn)
{
    // The order of tests decides the result code: an unknown handle first, then a link that is not
    // TCP, then whatever fn finds. A null argument on a CAN link is therefore reported as
    // NVK_ERR_NOT_TCP.
    return ConnectionCall(commIndex, NVK_ERR_TRANSFER, [&](CanOpenCia402& m) {
        CanOpenComm* comm = m.GetComm();
        if (!comm || comm->transportType() != drivelink::TransportTcpSock)
            return NVK_ERR_NOT_TCP;
        return fn(*comm) < 0 ? NVK_ERR_TRANSFER : NVK_OK;
    });
}

template <typename... P> bool anyNull(const P*... p) { return ((p == nullptr) || ...); }

// Motion-table entry m is object 0x2710 + m, subindexes 1 to 12 in field order.
struct MotionField {
    // Byte position of the field in MotionInfo; width is in bits, and the loops below treat
    // whatever is neither 8 nor 16 as 32.
    size_t offset;
    int width;
};
// The row number is what picks the subindex: row 0 is subindex 1, row 11 is subindex 12. Moving a
// row sends its field to another subindex, while reordering MotionInfo itself does not change the
// mapping, because offsetof follows it.
constexpr MotionField kMotionFields[12] = {
    {offsetof(MotionInfo, modeOfOperation), 8},
    {offsetof(MotionInfo, targetValue), 32},
    {offsetof(MotionInfo, parameter1), 32},
    {offsetof(MotionInfo, parameter2), 32},
    {offsetof(MotionInfo, parameter3), 32},
    {offsetof(MotionInfo, parameter4), 32},
    {offsetof(MotionInfo, nextMotionAConditionType), 8},
    {offsetof(MotionInfo, nextMotionAConditionValue), 32},
    {offsetof(MotionInfo, nextMotionAIndex), 16},
    {offsetof(MotionInfo, nextMotionBConditionType), 8},
    {offsetof(MotionInfo, nextMotionBConditionValue), 32},
    {offsetof(MotionInfo, nextMotionBIndex), 16},
};
constexpr uint16_t kMotionTableBase = 0x2710;

// The object of motion-table entry 0..255, or nothing for an entry beyond the table's byte.
std::optional<uint16_t> motionObject(uint32_t motionIndex)
{
    // Entry 255 gives 0x2710 + 0xFF = 0x280F, the last object of the table. Entry 256 is refused,
    // as cut to a byte it would name entry 0.
    const auto entry = WireField<uint8_t>(motionIndex);
    if (!entry)
        return std::nullopt;
    return static_cast<uint16_t>(kMotionTableBase + *entry);
}

} // namespace

int nvkm_EnableMotionMulti(int commIndex, const int* nodeIds, uint16_t* status, uint32_t count)
{
    return commandList(commIndex, nodeIds, drivelink::MotionEnable, nullptr, status, count);
}
int nvkm_DisableMotionMulti(int commIndex, const int* nodeIds, uint16_t* status, uint32_t count)
{
    return commandList(commIndex, nodeIds, drivelink::MotionDisable, nullptr, status, count);
}
int nvkm_HaltMotionMulti(int commIndex, const int* nodeIds, uint16_t* status, uint32_t count)
{
    return commandList(commIndex, nodeIds, drivelink::MotionHalt, nullptr, status, count);
}
int nvkm_QuickStopMotionMulti(int commIndex, const int* nodeIds, uint16_t* status, uint32_t count)
{
    return commandList(commIndex, nodeIds, drivelink::MotionQuickStop, nullptr, status, count);
}
int nvkm_StartMotionMulti(int commIndex, const int* nodeIds, const uint16_t* motionIndexes,
                          uint16_t* status, uint32_t count)
{
    // commandList accepts null values, so missing indexes must be caught here. With count 0 the
    // pointer is not needed and the call goes on.
    if (count > 0 && !motionIndexes)
        return refusedStreamCall(commIndex);
    return commandList(commIndex, nodeIds, drivelink::MotionStart, motionIndexes, status, count);
}

// The single-node exports are lists of one: the parameter's own address serves as the id array and
// status as an array of one. The unnamed second argument is ignored.
int nvkm_EnableMotion(int commIndex, int, int nodeId, uint16_t* status)
{
    return nvkm_EnableMotionMulti(commIndex, &nodeId, status, 1);
}
int nvkm_DisableMotion(int commIndex, int, int nodeId, uint16_t* status)
{
    return nvkm_DisableMotionMulti(commIndex, &nodeId, status, 1);
}
int nvkm_HaltMotion(int commIndex, int, int nodeId, uint16_t* status)
{
    return nvkm_HaltMotionMulti(commIndex, &nodeId, status, 1);
}
int nvkm_QuickStopMotion(int commIndex, int, int nodeId, uint16_t* status)
{
    return nvkm_QuickStopMotionMulti(commIndex, &nodeId, status, 1);
}
int nvkm_StartMotion(int commIndex, int, int nodeId, uint32_t motionIndex, uint16_t* status)
{
    // The export takes 32 bits, the command 16. Unchecked, 65536 would become 0 and start entry 0.
    const auto index = WireField<uint16_t>(motionIndex);
    if (!index)
        return refusedStreamCall(commIndex);
    return nvkm_StartMotionMulti(commIndex, &nodeId, &*index, status, 1);
}

int nvkm_GetStatusWord(int commIndex, int, int nodeId, uint16_t* value)
{
    return listRead(commIndex, nodeId, value, &CanOpenCia402::GetStatusWordList);
}
int nvkm_GetActualTorque(int commIndex, int, int nodeId, uint16_t* value)
{
    return listRead(commIndex, nodeId, value, &CanOpenCia402::GetActualTorqueList);
}
int nvkm_GetActualVelocity(int commIndex, int, int nodeId, uint32_t* value)
{
    return listRead(commIndex, nodeId, value, &CanOpenCia402::GetActualVelocityList);
}
int nvkm_GetActualPosition(int commIndex, int, int nodeId, uint32_t* value)
{
    return listRead(commIndex, nodeId, value, &CanOpenCia402::GetActualPositionList);
}
int nvkm_GetErrorCode(int commIndex, int, int nodeId, uint16_t* value)
{
    return listRead(commIndex, nodeId, value, &CanOpenCia402::GetErrorCodeList);
}
int nvkm_GetModesOfOperationDisplay(int commIndex, int, int nodeId, uint8_t* value)
{
    return listRead(commIndex, nodeId, value, &CanOpenCia402::GetModesOfOperationDisplayList);
}
int nvkm_GetActualMotion(int commIndex, int, int nodeId, uint16_t* value)
{
    return listRead(commIndex, nodeId, value, &CanOpenCia402::GetActualMotionList);
}

// Unlike the list reads, the buffer reads name the object themselves and deliver 32-bit slots, so
// torque takes uint32_t here and uint16_t in nvkm_GetActualTorque. values must have room for count
// entries.
int nvkm_GetActualPositionBuf(int commIndex, int, int nodeId, uint32_t* values, uint32_t count)
{
    return bufferRead(commIndex, nodeId, 0x6064, values, count);
}
int nvkm_GetActualTorqueBuf(int commIndex, int, int nodeId, uint32_t* values, uint32_t count)
{
    return bufferRead(commIndex, nodeId, 0x6077, values, count);
}
int nvkm_GetActualVelocityBuf(int commIndex, int, int nodeId, uint32_t* values, uint32_t count)
{
    return bufferRead(commIndex, nodeId, 0x606C, values, count);
}

int nvkm_GetMotionInfo(int commIndex, uint32_t driveIndex, int, uint32_t motionIndex,
                       MotionInfo* info, uint32_t* abortCode)
{
    // DriveCall demands a non-null abortCode, and MapResult reads it after a failed transfer to
    // tell a drive abort from other failures.
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        const auto entry = motionObject(motionIndex);
        if (!info || !entry)
            return CanOpenCia402::kRefused;
        const int d = static_cast<int>(driveIndex);
        const uint16_t object = *entry;
        auto* base = reinterpret_cast<unsigned char*>(info);
        // Twelve separate reads fill the caller's struct in place, so after a failure at subindex
        // 7 the first six fields are already new and those from the eighth on are as the caller
        // left them.
        for (uint8_t sub = 1; sub <= 12; ++sub) {
            const MotionField& f = kMotionFields[sub - 1];
            void* field = base + f.offset;
            // The width picks the method that reads exactly the field's size; a wider read would
            // write over what follows the field. The final 0 is the delay in milliseconds.
            int r = f.width == 8
                        ? m.ReadU8(d, object, sub, static_cast<uint8_t*>(field), abortCode, 0)
                    : f.width == 16
                        ? m.ReadU16(d, object, sub, static_cast<uint16_t*>(field), abortCode, 0)
                        : m.ReadU32(d, object, sub, static_cast<uint32_t*>(field), abortCode, 0);
            if (r < 0)
                return r;
        }
        return 0;
    });
}

int nvkm_SetMotionInfo(int commIndex, uint32_t driveIndex, int, uint32_t motionIndex,
                       MotionInfo info, uint32_t* abortCode)
{
    return DriveCall(commIndex, abortCode, [&](CanOpenCia402& m) {
        const auto entry = motionObject(motionIndex);
        if (!entry)
            return CanOpenCia402::kRefused;
        const int d = static_cast<int>(driveIndex);
        const uint16_t object = *entry;
        const auto* base = reinterpret_cast<const unsigned char*>(&info);
        // The entry is written field by field with no rollback: if subindex 7 fails, subindexes 1
        // to 6 hold the new values and 8 to 12 were not sent.
        for (uint8_t sub = 1; sub <= 12; ++sub) {
            const MotionField& f = kMotionFields[sub - 1];
            const void* field = base + f.offset;
            int r =
                f.width == 8
                    ? m.WriteU8(d, object, sub, *static_cast<const uint8_t*>(field), abortCode, 0)
                : f.width == 16
                    ? m.WriteU16(d, object, sub, *static_cast<const uint16_t*>(field), abortCode, 0)
                    : m.WriteU32(d, object, sub, *static_cast<const uint32_t*>(field), abortCode,
                                 0);
            if (r < 0)
                return r;
        }
        return 0;
    });
}

int nvkm_SendMotionData(int commIndex, int, uint32_t id, const uint16_t* value16a,
                        const uint8_t* value8, const uint16_t* value16b, const uint32_t* value32a,
                        const uint32_t* value32b, const uint32_t* value32c, int spare)
{
    return tcpCall(commIndex, [&](CanOpenComm& c) {
        // This -1 is an inner failure that tcpCall turns into NVK_ERR_TRANSFER; it does not reach
        // the caller as the no-connection code.
        if (anyNull(value16a, value8, value16b, value32a, value32b, value32c))
            return -1;
        return c.SendMotionData(static_cast<uint8_t>(id), value16a, value8, value16b, value32a,
                                value32b, value32c, spare);
    });
}

int nvkm_RecvMotionData(int commIndex, int, uint32_t id0, uint16_t* value16a, uint8_t* value8,
                        uint16_t* value16b, uint32_t* value32a, uint32_t* value32b,
                        uint32_t* value32c, uint32_t id1)
{
    return tcpCall(commIndex, [&](CanOpenComm& c) {
        if (anyNull(value16a, value8, value16b, value32a, value32b, value32c))
            return -1;
        return c.RecvMotionData(static_cast<uint8_t>(id0), value16a, value8, value16b, value32a,
                                value32b, value32c, static_cast<uint8_t>(id1));
    });
}

int nvkm_SendRecvMotionDataReq(int commIndex, int, uint32_t id, const uint16_t* value16a,
                               const uint8_t* value8, const uint16_t* value16b,
                               const uint32_t* value32a, const uint32_t* value32b,
                               const uint32_t* value32c, int spare)
{
    return tcpCall(commIndex, [&](CanOpenComm& c) {
        if (anyNull(value16a, value8, value16b, value32a, value32b, value32c))
            return -1;
        return c.SendRecvMotionDataReq(static_cast<uint8_t>(id), value16a, value8, value16b,
                                       value32a, value32b, value32c, spare);
    });
}

// The second argument, ignored by the other three motion-data exports, is passed on here, and the
// third is ignored.
int nvkm_SendRecvMotionDataRes(int commIndex, int reserved, int, uint16_t* value16a,
                               uint8_t* value8, uint16_t* value16b, uint32_t* value32a,
                               uint32_t* value32b, uint32_t* value32c, int spare)
{
    return tcpCall(commIndex, [&](CanOpenComm& c) {
        if (anyNull(value16a, value8, value16b, value32a, value32b, value32c))
            return -1;
        return c.SendRecvMotionDataRes(reserved, value16a, value8, value16b, value32a, value32b,
                                       value32c, spare);
    });
}

int nvkm_DisableMotionAll(int, uint16_t*) { return NVK_OK; }
int nvkm_QuickStopMotionAll(int, uint16_t*) { return NVK_OK; }
