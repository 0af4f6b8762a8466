#pragma once
// The framed messages that carry CAN frames and the TCP-only commands over a byte stream:
// 0x02 0xF0 command length payload checksum 0x03, the checksum being the 8-bit sum of command,
// length and payload.

#include <array>
#include <cstddef>
#include <cstdint>

namespace drivelink::tunnel {

constexpr uint8_t kStart = 0x02;
constexpr uint8_t kStart2 = 0xF0;
constexpr uint8_t kEnd = 0x03;

// Command bytes.
constexpr uint8_t kCmdFrameToDrive = 0x00;
constexpr uint8_t kCmdFrameFromDrive = 0xFE;
constexpr uint8_t kCmdMotionData = 0x30;
constexpr uint8_t kCmdMotionDataRequest = 0x32;
constexpr uint8_t kCmdMotionDataReply = 0x33;
constexpr uint8_t kCmdSendRecvMotionRequest = 0x34;
constexpr uint8_t kCmdSendRecvMotionReply = 0x35;
constexpr uint8_t kCmdBufferRequest = 0x40;
constexpr uint8_t kCmdBufferReply = 0x41;

// One CAN frame: COB-ID (4), DLC (1), 8 data bytes.
constexpr int kFramePayload = 13;
constexpr int kFrameSize = 19;
constexpr int kMotionPayload = 36;
constexpr int kMotionMessageSize = 42;
constexpr int kMotionRecordSize = 18;
constexpr int kMotionRequestSize = 8;
constexpr int kBufferRequestSize = 7;
constexpr int kBufferReplySize = 1004;
constexpr int kBufferValues = 250;

using TunnelFrame = std::array<uint8_t, kFrameSize>;

// 8-bit sum of the command, the length byte and the payload bytes.
uint8_t TunnelChecksum(uint8_t command, const uint8_t* payload, int length);

// Writes 0x02 0xF0 command length payload checksum 0x03 into out (length + 6 bytes).
void BuildMessage(uint8_t command, const uint8_t* payload, uint8_t length, uint8_t* out);

// The 19-byte frame of one CAN frame; data bytes past dlc are 0 and dlc is capped at 8.
TunnelFrame EncodeFrame(uint8_t command, uint32_t cobId, const uint8_t* data, int dlc);

// Checks a whole 19-byte frame of the given command (start bytes, length 13, checksum, end
// byte) and takes out its COB-ID and data; returns the DLC capped at 8, or -1 for a bad frame.
// data receives 8 bytes (those past the DLC are copied as they are, normally 0).
int DecodeFrame(const uint8_t* bytes, uint8_t command, uint32_t* cobId, uint8_t* data);

// The six value arrays of a motion-data exchange, element 0 in record 0 and 1 in record 1.
struct MotionValues {
    uint16_t first16[2];
    uint8_t values8[2];
    uint16_t second16[2];
    uint32_t first32[2];
    uint32_t second32[2];
    uint32_t third32[2];
};

// A 42-byte motion-data message; record 0 leads with id, record 1 with 0.
void BuildMotionMessage(uint8_t command, uint8_t id, const MotionValues& values, uint8_t* out);
// Checks a 42-byte reply of the given command (start, command, end byte, checksum over as many
// payload bytes as its length byte says, at most 36) and takes out its values.
bool ParseMotionMessage(const uint8_t* bytes, uint8_t command, MotionValues& values);

} // namespace drivelink::tunnel
