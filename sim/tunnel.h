#pragma once
// The 19-byte tunnel frame that carries one CAN frame over a byte stream, the other framed
// messages of the TCP link, and a stream link (TCP client or pseudo-terminal) that speaks them.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/frame.h"
#include "sim/simulator.h"

namespace drivesim {

namespace tunnel_cmd {
constexpr uint8_t HostFrame = 0x00;
constexpr uint8_t DriveFrame = 0xFE;
constexpr uint8_t MotionData = 0x30;
constexpr uint8_t MotionRequest = 0x32;
constexpr uint8_t MotionReply = 0x33;
constexpr uint8_t SendReceiveRequest = 0x34;
constexpr uint8_t SendReceiveReply = 0x35;
constexpr uint8_t BufferRequest = 0x40;
constexpr uint8_t BufferReply = 0x41;
} // namespace tunnel_cmd

// Stream commands: unframed requests that start with their command byte.
namespace stream_cmd {
constexpr uint8_t ReadObjectList = 0x04;
constexpr uint8_t ReadObjectBuffer = 0x06;
constexpr uint8_t SendCommandList = 0x50;
} // namespace stream_cmd

// The per-node commands of a command list.
namespace motion_code {
constexpr uint8_t Enable = 1;
constexpr uint8_t Disable = 2;
constexpr uint8_t Start = 16;
constexpr uint8_t Halt = 32;
constexpr uint8_t QuickStop = 64;
} // namespace motion_code

// Length of the stream request that starts at bytes, 0 while it cannot be told yet (or when the
// byte starts none).
size_t streamRequestLength(const uint8_t* bytes, size_t available);
bool isStreamCommand(uint8_t byte);

constexpr size_t kTunnelFrameSize = 19;
constexpr size_t kBufferReplySize = 1004;

// 8-bit sum of the bytes.
uint8_t tunnelChecksum(const uint8_t* bytes, size_t count);
// The 19-byte frame for a CAN frame; DLC above 8 is cut to 8.
std::array<uint8_t, kTunnelFrameSize> encodeTunnelFrame(uint8_t command, const SimFrame& frame);
// A framed message: 0x02 0xF0 command length payload checksum 0x03.
std::vector<uint8_t> encodeMessage(uint8_t command, const std::vector<uint8_t>& payload);

struct TunnelMessage {
    uint8_t command = 0;
    std::vector<uint8_t> bytes; // the whole message, start to end byte
};

// Splits a byte stream into framed messages: skips junk before a start, waits for the rest of a
// message split across reads, drops messages with an unknown command, wrong length, wrong checksum
// or wrong end byte and searches again from the byte after their start. A stream command is taken
// where a message may begin (at the start, or right after a whole message), never inside junk.
class TunnelParser {
public:
    void feed(const uint8_t* bytes, size_t count, std::vector<TunnelMessage>& out);
    size_t pending() const { return buffer_.size(); }
    size_t dropped() const { return dropped_; }
    void reset()
    {
        buffer_.clear();
        aligned_ = true;
    }

private:
    std::vector<uint8_t> buffer_;
    size_t dropped_ = 0;
    bool aligned_ = true;
};

// The CAN frame of a received 0x00 tunnel frame (DLC capped at 8).
SimFrame decodeTunnelFrame(const TunnelMessage& message);

// One stream link (a TCP client or the pseudo-terminal master) as a port of the bus.
class TunnelLink : public Port {
public:
    // onFull, when given, makes room when a write finds the stream full (the pseudo-terminal discards
    // what no reader has taken). connected, when given, tells whether a client holds the far end:
    // bus frames sent while none does are dropped, as a drive's UART sends into a closed port.
    TunnelLink(Simulator& sim, EndpointKind kind, int fd, std::string name,
               std::function<void()> onFull = {}, std::function<bool()> connected = {});
    ~TunnelLink() override;
    int fd() const { return fd_; }
    // Reads what is there; returns false when the peer has gone (TCP) and the link should close.
    bool onReadable();
    void sendFrame(const SimFrame& frame) override;
    const std::string& name() const override { return name_; }
    bool closeRequested() const { return closeRequested_; }
    std::optional<Clock::time_point> heldUntil() const override { return heldUntil_; }
    void releaseHeld(Clock::time_point now) override;

private:
    // Writes bytes, or keeps them behind a late reply while one is held back (unless they do not
    // wait behind it: bus traffic that answers no request).
    bool writeAll(const uint8_t* bytes, size_t count, bool waitsBehindHeld = true);
    // Holds back what the link sends for lateMs from now (0: not late), unless it already does.
    void holdFor(uint32_t lateMs);
    bool writeNow(const uint8_t* bytes, size_t count);

    Simulator& sim_;
    EndpointKind kind_;
    int fd_;
    std::string name_;
    std::function<void()> onFull_;
    std::function<bool()> connected_;
    TunnelParser parser_;
    bool closeRequested_ = false;
    // A late reply and everything the link would have sent after it, until heldUntil_.
    std::optional<Clock::time_point> heldUntil_;
    std::vector<uint8_t> held_;
};

} // namespace drivesim
