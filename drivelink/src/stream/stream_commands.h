#pragma once
// Stream commands: short unframed requests on the raw byte stream of a serial or TCP link,
// answered by the device at the other end for several nodes in one reply.
//   4     read a list of objects from a list of nodes
//   6     read a block of recorded values of one object of one node
//   0x50  send one motion command to each node of a list
// Multi-byte fields are little-endian; a node id travels as one byte, which callers pass as it
// goes out (the exports refuse a node id outside 1 to 127 before they get here).

#include <cstdint>

namespace drivelink {

enum StreamCommand : uint8_t {
    kStreamReadObjectList = 0x04,
    kStreamReadObjectBuffer = 0x06,
    kStreamSendCommandList = 0x50,
};

enum MotionCommandCode : uint8_t {
    MotionEnable = 1,
    MotionDisable = 2,
    MotionStart = 16,
    MotionHalt = 32,
    MotionQuickStop = 64,
};

// Most entries or values one message carries.
constexpr uint32_t kMaxObjectListEntries = 128;
constexpr uint32_t kMaxCommandListEntries = 255;
constexpr uint32_t kMaxObjectBufferValues = 1000;

// Raw byte access to a link.
class StreamLink {
public:
    virtual ~StreamLink() = default;
    // What arrives within waitMs, up to length bytes: the count, 0 when nothing came, negative on
    // an error or a closed link.
    virtual int ReadRaw(uint8_t* buffer, int length, int waitMs) = 0;
    // Bytes written (0 when nothing moved), or negative on an error.
    virtual int WriteRaw(const uint8_t* buffer, int length) = 0;
    // Drops whatever input waits, bytes a transport kept back included.
    virtual void DiscardInput() = 0;
    // How long a reply of `bytes` may take to come whole: its time at the link's rate, doubled,
    // plus the link's receive time-out.
    virtual int ReplyTimeMs(int bytes) const = 0;
    // A request went out and its reply did not come whole: the rest, bytesLeft bytes, may still
    // come late; begun tells whether its first bytes came.
    virtual void NoteUnanswered(int /*bytesLeft*/, bool /*begun*/) {}
};

// Writes that move nothing this many times in a row end the command: a link without a byte
// stream never holds a caller.
constexpr int kStreamMaxEmptyTransfers = 10;

// Writes all `length` bytes; returns length, or -1.
int StreamWriteAll(StreamLink& link, const uint8_t* buffer, int length);

// Every command first drops what waits on the link (a heartbeat, an emergency, a late SDO reply
// or the rest of an earlier reply), then reads its reply within the link's reply time. Drive
// frames that arrive between the request and the reply are passed over; a reply whose header or
// echoes do not match the request fails the command with -1, never gives a value. The device names
// in each entry the node that answered; an entry of a node it does not have names node 0, so a
// command to a node that is not on the bus fails too. A reply that does not come whole after the
// request went out is noted with the bytes of it still to come (StreamLink::NoteUnanswered).

// Command 4. Refuses counts above 128; returns the number of entries read, or -1. The reply
// echoes the command, the count and each entry's node, index and subindex.
int StreamReadObjectList(StreamLink& link, uint32_t count, const uint8_t* nodes,
                         const uint16_t* indices, const uint8_t* subs, uint32_t* values);
// Command 6. Requests at most 1000 values; returns the number read, or -1. The reply's header
// repeats the request's six bytes.
int StreamReadObjectBuffer(StreamLink& link, uint8_t node, uint16_t index, uint32_t* values,
                           uint16_t count);
// Command 0x50. values may be null (every value field 0). Writes the node bytes of the reply back
// into nodes and the statuses into status. Refuses counts above 255; returns count, or -1. The
// reply echoes the command, the count and each entry's node.
int StreamSendCommandList(StreamLink& link, uint8_t* nodes, const uint8_t* commands,
                          const uint16_t* values, uint16_t* status, uint32_t count);

} // namespace drivelink
