#pragma once
// Faults that a test can inject into a node's replies, node-wide or for one object.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/frame.h"

namespace drivesim {

enum class FaultKind : uint8_t {
    NoReply,      // the request goes unanswered
    Delay,        // the reply comes delayMs later; the node's later replies wait behind it
    WrongDlc,     // the reply carries dlc as its length
    OtherNode,    // the reply comes from node otherNode
    NoEcho,       // the reply's index and subindex do not echo the request's
    Abort,        // the request is answered with an abort of abortCode
    FramesBefore, // frames go out just before the reply
    AbortMidSegment, // a segmented upload is aborted with abortCode at segment request `segment` (1-based)
    RepeatSegment, // segment request `segment` (2 or more) is answered with the segment before again
    PadLastSegment,  // the last segment goes out full, its filler not counted as unused
    WriteAbort,      // downloads are aborted with abortCode and change nothing; uploads pass
    ReadAbort,       // uploads are aborted with abortCode at their initiate reply; downloads pass
    LateStreamReply, // a stream command that names the node (the object), or the TCP buffer
                     // command of its buffer object 0x5200 + n, is answered delayMs late, and its
                     // link sends no reply before that one (bus traffic such as heartbeats goes
                     // on); SDO replies of the object pass
};

struct Fault {
    FaultKind kind = FaultKind::NoReply;
    uint32_t delayMs = 0;
    uint8_t dlc = 0;
    uint8_t otherNode = 0;
    uint32_t abortCode = 0;
    std::vector<SimFrame> frames;
    unsigned segment = 1;
    unsigned times = 0;  // how many replies it spoils; 0 = all of them
    unsigned passes = 0; // read aborts: how many reads of its object it lets through first

    static Fault noReply() { return Fault{}; }
    static Fault delay(uint32_t ms)
    {
        Fault f;
        f.kind = FaultKind::Delay;
        f.delayMs = ms;
        return f;
    }
    static Fault wrongDlc(uint8_t dlc)
    {
        Fault f;
        f.kind = FaultKind::WrongDlc;
        f.dlc = dlc > 8 ? 8 : dlc;
        return f;
    }
    static Fault fromNode(uint8_t node)
    {
        Fault f;
        f.kind = FaultKind::OtherNode;
        f.otherNode = node & 0x7F;
        return f;
    }
    static Fault noEcho()
    {
        Fault f;
        f.kind = FaultKind::NoEcho;
        return f;
    }
    static Fault abort(uint32_t code)
    {
        Fault f;
        f.kind = FaultKind::Abort;
        f.abortCode = code;
        return f;
    }
    static Fault framesBefore(std::vector<SimFrame> frames)
    {
        Fault f;
        f.kind = FaultKind::FramesBefore;
        f.frames = std::move(frames);
        return f;
    }
    static Fault abortAtSegment(unsigned segment, uint32_t code)
    {
        Fault f;
        f.kind = FaultKind::AbortMidSegment;
        f.segment = segment;
        f.abortCode = code;
        return f;
    }
    static Fault repeatSegment(unsigned segment)
    {
        Fault f;
        f.kind = FaultKind::RepeatSegment;
        f.segment = segment;
        return f;
    }
    static Fault padLastSegment()
    {
        Fault f;
        f.kind = FaultKind::PadLastSegment;
        return f;
    }
    static Fault abortWrites(uint32_t code)
    {
        Fault f;
        f.kind = FaultKind::WriteAbort;
        f.abortCode = code;
        return f;
    }
    static Fault abortReads(uint32_t code)
    {
        Fault f;
        f.kind = FaultKind::ReadAbort;
        f.abortCode = code;
        return f;
    }
    static Fault lateStreamReply(uint32_t ms)
    {
        Fault f;
        f.kind = FaultKind::LateStreamReply;
        f.delayMs = ms;
        return f;
    }
    Fault& limit(unsigned n)
    {
        times = n;
        return *this;
    }
    // A read abort that answers the first n reads of its object before it refuses any.
    Fault& after(unsigned n)
    {
        passes = n;
        return *this;
    }
};

// The unrelated traffic of a busy bus as node `node` would see it before a reply: an emergency, a
// PDO, a heartbeat of that node, an NMT command and a SYNC.
std::vector<SimFrame> busNoise(uint8_t node);

// Faults on the byte stream of the tunnel endpoints (TCP and pseudo-terminal).
enum class TunnelFaultKind : uint8_t {
    JunkBefore,     // junk bytes (never 0x02) go out before the frame
    SplitBytes,     // the frame goes out one byte per write
    BadChecksum,    // the frame's checksum is wrong
    StopMidFrame,   // only the first bytes of the frame go out, then nothing
    CloseConnection // the TCP peer is closed instead of sending the frame
};

struct TunnelFault {
    TunnelFaultKind kind = TunnelFaultKind::JunkBefore;
    std::vector<uint8_t> junk{0x55, 0xAA, 0x13};
    unsigned keepBytes = 9; // StopMidFrame: bytes that still go out
    unsigned times = 1;     // frames it spoils; 0 = all of them
};

} // namespace drivesim
