#pragma once
// CAN frames as the library moves them, and the frame handling every channel back end shares:
// received frames are reduced to standard data frames with at most 8 data bytes.

#include <linux/can.h>

#include <cstdint>

namespace trelm::can {

// Highest 11-bit standard identifier.
constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr int kMaxDataLength = 8;

// One data frame with an 11-bit identifier.
struct CanFrame {
    uint32_t id = 0;
    uint8_t dlc = 0;
    uint8_t data[kMaxDataLength] = {};
};

// Outcome of a channel operation that may wait.
enum class CanResult { Ok, Timeout, Error };

// Caps a data length code at 8; negative lengths count as 0.
inline uint8_t capDlc(int dlc)
{
    return static_cast<uint8_t>(dlc < 0 ? 0 : (dlc > kMaxDataLength ? kMaxDataLength : dlc));
}

// Turns a received frame into a data frame. Error, remote and extended frames give false; the
// data length code is capped at 8, so no caller ever copies more than its 8-byte buffer.
bool decodeReceivedFrame(const can_frame& raw, CanFrame& out);

// The wire form of a standard data frame (identifier below 0x800, length capped at 8).
can_frame encodeDataFrame(const CanFrame& frame);

// Acceptance filter: a frame passes when its identifier equals the code in every bit set in
// the mask. Mask 0 lets every frame through.
inline bool acceptanceMatches(uint32_t id, uint32_t code, uint32_t mask)
{
    return ((id ^ code) & mask) == 0;
}

} // namespace trelm::can
