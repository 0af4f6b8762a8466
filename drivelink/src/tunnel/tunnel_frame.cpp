/*
 * Packs values into checksummed byte messages and takes them apart again. EncodeFrame and
 * BuildMotionMessage fill a zeroed payload and pass it to BuildMessage, which adds the envelope
 * around it. DecodeFrame and ParseMotionMessage go the other way and finish their checks before
 * they write an output, so a rejected message leaves the caller's variables as they were. No
 * buffer sizes are passed in: callers must supply whole messages and large enough output buffers.
 */
#include "drivelink/src/tunnel/tunnel_frame.h"

#include <algorithm>
#include <cstring>

namespace drivelink::tunnel {

namespace {

void putLE(uint8_t* at, uint32_t value, int bytes)
{
    // Lowest byte first, whatever the host's byte order: 0x181 in 2 bytes becomes 81 01.
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLE(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    // The cast comes before the shift because a plain byte would promote to signed int, where
    // shifting by 24 can reach the sign bit.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

} // namespace

uint8_t TunnelChecksum(uint8_t command, const uint8_t* payload, int length)
{
    // The sum is kept wide and cut to 8 bits at the end: command 0xFE with length 13 starts at
    // 0x10B, which counts as 0x0B.
    unsigned sum = command + static_cast<uint8_t>(length);
    for (int i = 0; i < length; ++i)
        sum += payload[i];
    return static_cast<uint8_t>(sum);
}

void BuildMessage(uint8_t command, const uint8_t* payload, uint8_t length, uint8_t* out)
{
    out[0] = kStart;
    out[1] = kStart2;
    out[2] = command;
    out[3] = length;
    if (length > 0)
        std::memcpy(out + 4, payload, length);
    out[4 + length] = TunnelChecksum(command, payload, length);
    out[5 + length] = kEnd;
}

TunnelFrame EncodeFrame(uint8_t command, uint32_t cobId, const uint8_t* data, int dlc)
{
    // A negative dlc becomes 0, and data is then not touched, so it may be null.
    const int n = std::clamp(dlc, 0, 8);
    uint8_t payload[kFramePayload] = {};
    putLE(payload, cobId, 4);
    payload[4] = static_cast<uint8_t>(n);
    if (n > 0)
        std::memcpy(payload + 5, data, static_cast<std::size_t>(n));
    TunnelFrame frame{};
    BuildMessage(command, payload, kFramePayload, frame.data());
    return frame;
}

int DecodeFrame(const uint8_t* bytes, uint8_t command, uint32_t* cobId, uint8_t* data)
{
    if (bytes[0] != kStart || bytes[1] != kStart2 || bytes[2] != command
        || bytes[3] != kFramePayload || bytes[kFrameSize - 1] != kEnd
        || bytes[kFrameSize - 2] != TunnelChecksum(command, bytes + 4, kFramePayload))
        return -1;
    if (cobId)
        *cobId = getLE(bytes + 4, 4);
    if (data)
        std::memcpy(data, bytes + 9, 8);
    // A DLC byte of 12 is reported as 8, matching the 8 bytes copied.
    return std::min<int>(bytes[8], 8);
}

void BuildMotionMessage(uint8_t command, uint8_t id, const MotionValues& v, uint8_t* out)
{
    uint8_t payload[kMotionPayload] = {};
    for (int r = 0; r < 2; ++r) {
        uint8_t* rec = payload + r * kMotionRecordSize;
        rec[0] = r == 0 ? id : 0;
        putLE(rec + 1, v.first16[r], 2);
        rec[3] = v.values8[r];
        putLE(rec + 4, v.second16[r], 2);
        putLE(rec + 6, v.first32[r], 4);
        putLE(rec + 10, v.second32[r], 4);
        putLE(rec + 14, v.third32[r], 4);
    }
    BuildMessage(command, payload, kMotionPayload, out);
}

bool ParseMotionMessage(const uint8_t* bytes, uint8_t command, MotionValues& v)
{
    const int length = bytes[3];
    // The length test stands before the checksum test so that the sum cannot run past the 36
    // payload bytes.
    if (bytes[0] != kStart || bytes[1] != kStart2 || bytes[2] != command
        || bytes[kMotionMessageSize - 1] != kEnd || length > kMotionPayload
        || bytes[kMotionMessageSize - 2] != TunnelChecksum(command, bytes + 4, length))
        return false;
    for (int r = 0; r < 2; ++r) {
        const uint8_t* rec = bytes + 4 + r * kMotionRecordSize;
        v.first16[r] = static_cast<uint16_t>(getLE(rec + 1, 2));
        v.values8[r] = rec[3];
        v.second16[r] = static_cast<uint16_t>(getLE(rec + 4, 2));
        v.first32[r] = getLE(rec + 6, 4);
        v.second32[r] = getLE(rec + 10, 4);
        v.third32[r] = getLE(rec + 14, 4);
    }
    return true;
}

} // namespace drivelink::tunnel
