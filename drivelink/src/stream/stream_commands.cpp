#include "drivelink/src/stream/stream_commands.h"

#include <cstddef>
#include <vector>

namespace drivelink {

namespace {

void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Moves `length` bytes with `step` (a raw read or write), bounded by the number of empty
// transfers in a row. A zero length still makes one transfer.
template <typename Step>
int transferAll(int length, Step step) {
    int done = 0;
    int empty = 0;
    do {
        int n = step(done, length - done);
        if (n < 0 || n > length - done)
            return -1;
        if (n == 0) {
            if (length > 0 && ++empty >= kStreamMaxEmptyTransfers)
                return -1;
        } else {
            empty = 0;
        }
        done += n;
    } while (done < length);
    return length;
}

}  // namespace

int StreamReadExact(StreamLink& link, uint8_t* buffer, int length) {
    return transferAll(length, [&](int at, int left) { return link.ReadRaw(buffer + at, left); });
}

int StreamWriteAll(StreamLink& link, const uint8_t* buffer, int length) {
    return transferAll(length, [&](int at, int left) { return link.WriteRaw(buffer + at, left); });
}

int StreamReadObjectList(StreamLink& link, uint32_t count, const int32_t* nodeIds, const uint16_t* indices,
                         const uint8_t* subs, uint32_t* values) {
    if (count > kMaxObjectListEntries)
        return -1;
    const int n = static_cast<int>(count);
    if (n > 0 && (!nodeIds || !indices || !subs || !values))
        return -1;
    std::vector<uint8_t> buf(2 + 8 * kMaxObjectListEntries, 0);
    buf[0] = kStreamReadObjectList;
    buf[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        uint8_t* e = &buf[2 + 4 * i];
        e[0] = static_cast<uint8_t>(nodeIds[i]);
        putU16(e + 1, indices[i]);
        e[3] = subs[i];
    }
    if (StreamWriteAll(link, buf.data(), 2 + 4 * n) < 0)
        return -1;
    if (StreamReadExact(link, buf.data(), 2 + 8 * n) < 0)
        return -1;
    for (int i = 0; i < n; ++i)
        values[i] = getU32(&buf[6 + 8 * i]);
    return n;
}

int StreamReadObjectBuffer(StreamLink& link, int32_t nodeId, uint16_t index, uint32_t* values, uint16_t count) {
    if (count > kMaxObjectBufferValues)
        count = kMaxObjectBufferValues;
    if (count > 0 && !values)
        return -1;
    uint8_t request[6] = {kStreamReadObjectBuffer, static_cast<uint8_t>(nodeId), 0, 0, 0, 0};
    putU16(request + 2, index);
    putU16(request + 4, count);
    if (StreamWriteAll(link, request, 6) < 0)
        return -1;
    uint8_t header[6] = {};
    if (StreamReadExact(link, header, 6) < 0)
        return -1;
    if (getU16(header + 4) != count)
        return -1;
    std::vector<uint8_t> body(4 * static_cast<std::size_t>(count));
    if (StreamReadExact(link, body.data(), static_cast<int>(body.size())) < 0)
        return -1;
    for (int i = 0; i < count; ++i)
        values[i] = getU32(&body[4 * i]);
    return count;
}

int StreamSendCommandList(StreamLink& link, uint8_t* nodes, const uint8_t* commands, const uint16_t* values,
                          uint16_t* status, uint32_t count) {
    if (count > kMaxCommandListEntries)
        return -1;
    const int n = static_cast<int>(count);
    if (n > 0 && (!nodes || !commands || !status))
        return -1;
    std::vector<uint8_t> buf(2 + 4 * kMaxCommandListEntries, 0);
    buf[0] = kStreamSendCommandList;
    buf[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        uint8_t* e = &buf[2 + 4 * i];
        e[0] = nodes[i];
        e[1] = commands[i];
        putU16(e + 2, values ? values[i] : 0);
    }
    if (StreamWriteAll(link, buf.data(), 2 + 4 * n) < 0)
        return -1;
    if (StreamReadExact(link, buf.data(), 2 + 3 * n) < 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        nodes[i] = buf[2 + 3 * i];
        status[i] = getU16(&buf[3 + 3 * i]);
    }
    return n;
}

}  // namespace drivelink
