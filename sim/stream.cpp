// Stream commands: unframed requests on the tunnel byte stream that the device answers for several
// nodes at once (object list read, object buffer read, command list). Each reply entry (and the
// buffer reply's header) names the node that answered and the object its answer is of. For a node
// the device does not have nothing answered: that entry is all zeros (node 0 is no node), and a
// buffer reply's header keeps only its command and count.
#include <algorithm>

#include "sim/simulator.h"
#include "sim/tunnel.h"

namespace drivesim {

namespace {
void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    putU16(out, uint16_t(v));
    putU16(out, uint16_t(v >> 16));
}
} // namespace

size_t streamRequestLength(const uint8_t* bytes, size_t available)
{
    switch (bytes[0]) {
    case stream_cmd::ReadObjectList:
    case stream_cmd::SendCommandList: return available < 2 ? 0 : 2 + 4 * size_t(bytes[1]);
    case stream_cmd::ReadObjectBuffer: return 6;
    default: return 0;
    }
}

uint16_t Simulator::motionCommand(uint8_t node, uint8_t code, uint16_t value)
{
    auto it = nodes_.find(node);
    if (it == nodes_.end() || !it->second->axis(0))
        return 0xFFFF;
    Node& n = *it->second;
    const auto cwNow = [&] { return uint16_t(n.objects().value(0x6040, 0).value_or(0)); };
    switch (code) {
    case motion_code::Enable:
        if (n.axis(0)->state() != AxisState::OperationEnabled) {
            controlword(node, 0, 0x0006);
            controlword(node, 0, 0x000F);
        }
        break;
    case motion_code::Disable: controlword(node, 0, 0x0007); break;
    case motion_code::Start:
        // As the motion-table start over SDO: a fresh rising bit 4 after the index.
        n.axis(0)->selectMotion(value);
        if (cwNow() & cw::NewSetPoint)
            controlword(node, 0, uint16_t(cwNow() & 0xFEEF));
        controlword(node, 0, uint16_t((cwNow() & ~cw::Halt) | cw::NewSetPoint));
        break;
    case motion_code::Halt: controlword(node, 0, uint16_t(cwNow() | cw::Halt)); break;
    case motion_code::QuickStop: controlword(node, 0, 0x0002); break;
    default: break;
    }
    return uint16_t(n.objects().value(0x6041, 0).value_or(0));
}

std::vector<uint8_t> Simulator::streamCommand(const std::vector<uint8_t>& request, uint32_t* lateMs)
{
    std::lock_guard lock(mutex_);
    uint32_t late = 0;
    const auto delayBy = [&](Node* n, std::optional<uint16_t> index, uint8_t sub) {
        if (n)
            late = std::max(late, n->takeStreamReplyDelay(index, sub));
    };
    std::vector<uint8_t> reply{request[0], request.size() > 1 ? request[1] : uint8_t(0)};
    const auto node = [&](uint8_t id) -> Node* {
        auto it = nodes_.find(id);
        return it == nodes_.end() ? nullptr : it->second.get();
    };
    switch (request[0]) {
    case stream_cmd::ReadObjectList:
        // Each entry: node, index, subindex, then the value (0 for an object that is not there).
        for (size_t i = 0; i < request[1]; ++i) {
            const uint8_t* e = &request[2 + 4 * i];
            const uint16_t index = uint16_t(e[1] | e[2] << 8);
            Node* n = node(e[0]);
            if (!n) {
                reply.insert(reply.end(), 8, 0);
                continue;
            }
            delayBy(n, index, e[3]);
            reply.insert(reply.end(), e, e + 4);
            putU32(reply, n->peek(index, e[3]));
        }
        break;
    case stream_cmd::ReadObjectBuffer: {
        const uint16_t index = uint16_t(request[2] | request[3] << 8);
        const uint16_t count = uint16_t(request[4] | request[5] << 8);
        reply.assign(request.begin(), request.begin() + 6);
        Node* n = node(request[1]);
        if (!n)
            std::fill(reply.begin() + 1, reply.begin() + 4, uint8_t(0));
        delayBy(n, index, 0);
        const std::vector<uint32_t> values =
            n ? n->history(index, count) : std::vector<uint32_t>(count, 0);
        for (uint32_t v : values)
            putU32(reply, v);
        break;
    }
    case stream_cmd::SendCommandList:
        for (size_t i = 0; i < request[1]; ++i) {
            const uint8_t* e = &request[2 + 4 * i];
            if (!node(e[0])) {
                reply.insert(reply.end(), 3, 0);
                continue;
            }
            delayBy(node(e[0]), std::nullopt, 0);
            const uint16_t status = motionCommand(e[0], e[1], uint16_t(e[2] | e[3] << 8));
            reply.push_back(e[0]);
            putU16(reply, status);
        }
        break;
    default: return {};
    }
    if (lateMs)
        *lateMs = late;
    return reply;
}

} // namespace drivesim
