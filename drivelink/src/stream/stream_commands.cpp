/*
 * Turns caller arrays into binary requests on a StreamLink and the replies back into values. The
 * three commands share one path: check counts and pointers, fill the request, run exchange,
 * compare the echoed fields, and only then write to the caller's arrays. Inside exchange, waiting
 * input is dropped, StreamWriteAll sends the request, and readReply collects the answer under a
 * single deadline. Nothing is kept here between calls; an incomplete reply is reported to the
 * link, which does the bookkeeping.
 */
#include "drivelink/src/stream/stream_commands.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "drivelink/src/tunnel/tunnel_frame.h"
#include "platform/sys/clock.h"

namespace drivelink {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
void putU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t getU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
           | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly length bytes before the deadline; length, or -1. *got (when given) counts the
// bytes read, also of a read that failed.
int readExact(StreamLink& link, uint8_t* buffer, int length, const trelm::sys::Deadline& deadline,
              int* got = nullptr)
{
    int have = 0;
    int ignored = 0;
    int& count = got ? *got : ignored;
    count = 0;
    while (have < length) {
        const int n = link.ReadRaw(buffer + have, length - have, deadline.remainingMs());
        // A count above what was asked for is treated as an error, since adding it would move the
        // next read past the end of the buffer.
        if (n < 0 || n > length - have)
            return -1;
        have += n;
        count = have;
        // Tested only while bytes are missing, so a read that fills the buffer succeeds even if
        // the deadline passed meanwhile. An empty read alone is no failure; the loop tries again
        // until time runs out.
        if (have < length && deadline.expired())
            return -1;
    }
    return length;
}

// Reads the reply of `length` bytes that starts with the request's command byte. Drive frames
// that come first are passed over whole; any other byte in front of the reply fails the command.
// The deadline covers the whole reply. *got counts the bytes of the reply read.
int readReply(StreamLink& link, const uint8_t* request, uint8_t* reply, int length, int* got)
{
    *got = 0;
    const trelm::sys::Deadline deadline(link.ReplyTimeMs(length));
    for (;;) {
        if (readExact(link, reply, 1, deadline) < 0)
            return -1;
        if (reply[0] == request[0])
            break;
        if (reply[0] != tunnel::kStart)
            return -1;
        // The start byte is already consumed, so it is put back by hand and only the rest of the
        // frame is read. A frame that does not decode fails the command, because the place where
        // the reply begins is then unknown.
        uint8_t frame[tunnel::kFrameSize] = {tunnel::kStart};
        uint32_t cobId = 0;
        uint8_t data[8];
        if (readExact(link, frame + 1, tunnel::kFrameSize - 1, deadline) < 0
            || tunnel::DecodeFrame(frame, tunnel::kCmdFrameFromDrive, &cobId, data) < 0)
            return -1;
    }
    const int result = readExact(link, reply + 1, length - 1, deadline, got) < 0 ? -1 : length;
    // readExact counted only the bytes behind the command byte, which is added here. A reply of 10
    // bytes that stops 4 bytes after its command byte gives 5.
    ++*got;
    return result;
}

// Sends the request and reads its reply (readReply); a reply that did not come whole is noted.
int exchange(StreamLink& link, const uint8_t* request, int requestLength, uint8_t* reply,
             int length)
{
    // Must come before the write: a leftover byte equal to the command byte would otherwise be
    // taken for the start of this reply.
    link.DiscardInput();
    if (StreamWriteAll(link, request, requestLength) < 0)
        return -1;
    int got = 0;
    if (readReply(link, request, reply, length, &got) == length)
        return length;
    // Reached only after the whole request went out. With 3 of 10 reply bytes read it notes 7 and
    // true, with none read 10 and false.
    link.NoteUnanswered(length - got, got > 0);
    return -1;
}

} // namespace

int StreamWriteAll(StreamLink& link, const uint8_t* buffer, int length)
{
    int done = 0;
    int empty = 0;
    while (done < length) {
        const int n = link.WriteRaw(buffer + done, length - done);
        if (n < 0 || n > length - done)
            return -1;
        // Only empty writes in a row count; one that moves a byte starts the count again.
        if (n == 0 && ++empty >= kStreamMaxEmptyTransfers)
            return -1;
        if (n > 0)
            empty = 0;
        done += n;
    }
    return length;
}

int StreamReadObjectList(StreamLink& link, uint32_t count, const uint8_t* nodes,
                         const uint16_t* indices, const uint8_t* subs, uint32_t* values)
{
    if (count > kMaxObjectListEntries)
        return -1;
    const int n = static_cast<int>(count);
    if (n > 0 && (!nodes || !indices || !subs || !values))
        return -1;
    // Two header bytes and four per entry: three objects make a request of 14 bytes and, at eight
    // per entry, a reply of 26.
    std::vector<uint8_t> request(2 + 4 * n, 0);
    request[0] = kStreamReadObjectList;
    request[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        uint8_t* e = &request[2 + 4 * i];
        e[0] = nodes[i];
        putU16(e + 1, indices[i]);
        e[3] = subs[i];
    }
    std::vector<uint8_t> reply(2 + 8 * n, 0);
    if (exchange(link, request.data(), static_cast<int>(request.size()), reply.data(),
                 static_cast<int>(reply.size()))
        < 0)
        return -1;
    // Each entry echoes the request's node, index and subindex before its value.
    if (reply[1] != request[1])
        return -1;
    for (int i = 0; i < n; ++i) {
        // Compares the four echoed bytes. For entry 1 these are request bytes 6 to 9 against reply
        // bytes 10 to 13, with the value following at 14.
        if (!std::equal(&request[2 + 4 * i], &request[6 + 4 * i], &reply[2 + 8 * i]))
            return -1;
    }
    // A loop of its own, so that no value is written until the last echo has matched.
    for (int i = 0; i < n; ++i)
        values[i] = getU32(&reply[6 + 8 * i]);
    return n;
}

int StreamReadObjectBuffer(StreamLink& link, uint8_t node, uint16_t index, uint32_t* values,
                           uint16_t count)
{
    // A larger count is cut, not refused, so the caller must go by the returned number of values.
    if (count > kMaxObjectBufferValues)
        count = kMaxObjectBufferValues;
    if (count > 0 && !values)
        return -1;
    uint8_t request[6] = {kStreamReadObjectBuffer, node, 0, 0, 0, 0};
    putU16(request + 2, index);
    putU16(request + 4, count);
    std::vector<uint8_t> reply(6 + 4 * static_cast<std::size_t>(count));
    if (exchange(link, request, 6, reply.data(), static_cast<int>(reply.size())) < 0)
        return -1;
    // The header repeats the request: node, index and count.
    if (!std::equal(request, request + 6, reply.begin()))
        return -1;
    for (int i = 0; i < count; ++i)
        values[i] = getU32(&reply[6 + 4 * i]);
    return count;
}

int StreamSendCommandList(StreamLink& link, uint8_t* nodes, const uint8_t* commands,
                          const uint16_t* values, uint16_t* status, uint32_t count)
{
    if (count > kMaxCommandListEntries)
        return -1;
    const int n = static_cast<int>(count);
    if (n > 0 && (!nodes || !commands || !status))
        return -1;
    std::vector<uint8_t> request(2 + 4 * n, 0);
    request[0] = kStreamSendCommandList;
    request[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        uint8_t* e = &request[2 + 4 * i];
        e[0] = nodes[i];
        e[1] = commands[i];
        putU16(e + 2, values ? values[i] : 0);
    }
    // Three bytes per entry, the node and a 16-bit status: two nodes send 10 bytes and get 8 back.
    std::vector<uint8_t> reply(2 + 3 * n, 0);
    if (exchange(link, request.data(), static_cast<int>(request.size()), reply.data(),
                 static_cast<int>(reply.size()))
        < 0)
        return -1;
    if (reply[1] != request[1])
        return -1;
    for (int i = 0; i < n; ++i) {
        if (reply[2 + 3 * i] != request[2 + 4 * i])
            return -1;
    }
    for (int i = 0; i < n; ++i) {
        // Equal to the node sent, since a difference has already failed the command above.
        nodes[i] = reply[2 + 3 * i];
        status[i] = getU16(&reply[3 + 3 * i]);
    }
    return n;
}

} // namespace drivelink
