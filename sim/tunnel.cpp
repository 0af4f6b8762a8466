/*
 * Turns CAN frames and command payloads into framed bytes, cuts the incoming stream back into
 * messages, and runs the link between a descriptor and the simulator. onReadable feeds the parser
 * and handles its messages in order: host frames go to the bus, while other commands are journaled
 * and may produce a reply. Output passes through writeAll, which queues it while a late reply is
 * pending; releaseHeld later sends the queue. writeNow deals with a peer that is slow to read.
 */
#include "sim/tunnel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace drivesim {

uint8_t tunnelChecksum(const uint8_t* bytes, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = uint8_t(sum + bytes[i]);
    return sum;
}

std::array<uint8_t, kTunnelFrameSize> encodeTunnelFrame(uint8_t command, const SimFrame& frame)
{
    std::array<uint8_t, kTunnelFrameSize> out{};
    const uint8_t dlc = frame.dlc > 8 ? 8 : frame.dlc;
    out[0] = 0x02;
    out[1] = 0xF0;
    out[2] = command;
    // The payload is 13 bytes: 4 of id, 1 of DLC and 8 of data. Data bytes past the DLC stay zero,
    // so the frame size is fixed.
    out[3] = 0x0D;
    putU32(&out[4], frame.id);
    out[8] = dlc;
    std::copy_n(frame.data.begin(), dlc, out.begin() + 9);
    // Covers command, length and payload (1 + 1 + 13 bytes), leaving out the two start bytes; feed
    // checks the same span.
    out[17] = tunnelChecksum(&out[2], 15);
    out[18] = 0x03;
    return out;
}

std::vector<uint8_t> encodeMessage(uint8_t command, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out(payload.size() + 6);
    out[0] = 0x02;
    out[1] = 0xF0;
    out[2] = command;
    out[3] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    out[out.size() - 2] = tunnelChecksum(&out[2], payload.size() + 2);
    out[out.size() - 1] = 0x03;
    return out;
}

SimFrame decodeTunnelFrame(const TunnelMessage& message)
{
    SimFrame f;
    // The payload starts at byte 4. The parser passes a host frame only with its full 13 payload
    // bytes, so these reads stay inside the message.
    f.id = getU32(&message.bytes[4]);
    f.dlc = std::min<uint8_t>(message.bytes[8], 8);
    std::copy_n(message.bytes.begin() + 9, f.dlc, f.data.begin());
    return f;
}

namespace {
// Payload length of each command a host sends; -1 for commands the link does not take.
int expectedLength(uint8_t command)
{
    switch (command) {
    case tunnel_cmd::HostFrame: return 13;
    case tunnel_cmd::MotionData:
    case tunnel_cmd::SendReceiveRequest: return 36;
    case tunnel_cmd::MotionRequest: return 2;
    case tunnel_cmd::BufferRequest: return 1;
    default: return -1;
    }
}
} // namespace

bool isStreamCommand(uint8_t byte)
{
    return byte == stream_cmd::ReadObjectList || byte == stream_cmd::ReadObjectBuffer
           || byte == stream_cmd::SendCommandList;
}

void TunnelParser::feed(const uint8_t* bytes, size_t count, std::vector<TunnelMessage>& out)
{
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    size_t pos = 0;
    while (true) {
        if (aligned_ && pos < buffer_.size() && isStreamCommand(buffer_[pos])) {
            const size_t length = streamRequestLength(buffer_.data() + pos, buffer_.size() - pos);
            // Length 0 means the count byte has not arrived. An object list with count 3 needs 2 +
            // 4 * 3 = 14 bytes and stays buffered until all are there.
            if (length == 0 || buffer_.size() - pos < length)
                break;
            out.push_back(TunnelMessage{
                buffer_[pos], std::vector<uint8_t>(buffer_.begin() + long(pos),
                                                   buffer_.begin() + long(pos + length))});
            pos += length;
            continue;
        }
        auto start = std::find(buffer_.begin() + long(pos), buffer_.end(), uint8_t(0x02));
        // Any skipped byte ends alignment, so a junk byte equal to a stream command is not taken
        // for one until a whole framed message has passed. With no start byte left, everything
        // buffered is dropped.
        if (start != buffer_.begin() + long(pos))
            aligned_ = false;
        dropped_ += size_t(start - buffer_.begin()) - pos;
        pos = size_t(start - buffer_.begin());
        if (buffer_.size() - pos < 4)
            break;
        const uint8_t* p = buffer_.data() + pos;
        const int length = expectedLength(p[2]);
        if (p[1] != 0xF0 || length < 0 || p[3] != length) {
            // Moves on by one byte only, since the real start may lie inside what looked like a
            // message.
            ++pos;
            ++dropped_;
            aligned_ = false;
            continue;
        }
        const size_t total = size_t(length) + 6;
        if (buffer_.size() - pos < total)
            break;
        if (p[total - 1] != 0x03 || p[total - 2] != tunnelChecksum(p + 2, total - 4)) {
            ++pos;
            ++dropped_;
            aligned_ = false;
            continue;
        }
        out.push_back(TunnelMessage{p[2], std::vector<uint8_t>(p, p + total)});
        pos += total;
        aligned_ = true;
    }
    // Keeps just the unfinished tail, which the next feed continues.
    buffer_.erase(buffer_.begin(), buffer_.begin() + long(pos));
}

TunnelLink::TunnelLink(Simulator& sim, EndpointKind kind, int fd, std::string name,
                       std::function<void()> onFull, std::function<bool()> connected)
    : sim_(sim), kind_(kind), fd_(fd), name_(std::move(name)), onFull_(std::move(onFull)),
      connected_(std::move(connected))
{}

// The link owns the descriptor it was given and closes it here.
TunnelLink::~TunnelLink()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TunnelLink::onReadable()
{
    uint8_t buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n == 0)
        return kind_ == EndpointKind::Pty; // a pty without a reader reads 0; a TCP peer has gone
    // Nothing to read yet is no reason to close, nor is EIO on a pty master, which Linux reports
    // while the far end is not open.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR
               || (kind_ == EndpointKind::Pty && errno == EIO);
    std::vector<TunnelMessage> messages;
    parser_.feed(buf, size_t(n), messages);
    for (const TunnelMessage& m : messages) {
        if (m.command == tunnel_cmd::HostFrame) {
            sim_.receive(this, decodeTunnelFrame(m));
            continue;
        }
        // The first byte is enough to tell the two forms apart: a framed message starts with 0x02,
        // which is no stream command.
        if (isStreamCommand(m.bytes[0])) {
            sim_.journalTunnel(*this, Direction::Received, m.command, m.bytes);
            uint32_t lateMs = 0;
            std::vector<uint8_t> reply = sim_.streamCommand(m.bytes, &lateMs);
            sim_.journalTunnel(*this, Direction::Sent, m.command, reply);
            // The hold is set before the write so that the late reply itself is queued, not just
            // what follows it.
            holdFor(lateMs);
            writeAll(reply.data(), reply.size());
            continue;
        }
        sim_.journalTunnel(*this, Direction::Received, m.command, m.bytes);
        // The motion-data and buffer commands exist on TCP only: a serial drive does not answer them.
        if (kind_ != EndpointKind::Tcp)
            continue;
        uint32_t lateMs = 0;
        std::vector<uint8_t> reply = sim_.tunnelCommand(this, m.command, m.bytes, &lateMs);
        if (!reply.empty()) {
            // Journaled under the reply's own command byte, which can differ from the request's.
            sim_.journalTunnel(*this, Direction::Sent, reply[2], reply);
            holdFor(lateMs);
            writeAll(reply.data(), reply.size());
        }
    }
    return true;
}

void TunnelLink::sendFrame(const SimFrame& frame)
{
    // The tunnel frame carries only id, DLC and data, so these kinds of frame cannot be expressed
    // in it.
    if (frame.remote || frame.extended || frame.error || closeRequested_)
        return;
    // Tested before a fault is taken, so that a frame nobody would receive does not ask for one.
    if (connected_ && !connected_())
        return;
    auto bytes = encodeTunnelFrame(tunnel_cmd::DriveFrame, frame);
    // Only SDO replies wait behind a late reply: heartbeats and other bus traffic go on.
    const bool answers = (frame.id & 0x780u) == 0x580u;
    std::optional<TunnelFault> fault = sim_.takeTunnelFault(kind_);
    if (!fault) {
        writeAll(bytes.data(), bytes.size(), answers);
        return;
    }
    switch (fault->kind) {
    case TunnelFaultKind::JunkBefore: {
        std::vector<uint8_t> out;
        // A start byte in the junk is replaced, so the receiver cannot begin a false frame there.
        for (uint8_t b : fault->junk)
            out.push_back(b == 0x02 ? 0x00 : b);
        out.insert(out.end(), bytes.begin(), bytes.end());
        writeAll(out.data(), out.size(), answers);
        break;
    }
    case TunnelFaultKind::SplitBytes:
        for (uint8_t b : bytes) {
            writeAll(&b, 1, answers);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        break;
    case TunnelFaultKind::BadChecksum:
        // XOR with a nonzero value changes every checksum, so the frame can never match by chance.
        bytes[17] = uint8_t(bytes[17] ^ 0x5A);
        writeAll(bytes.data(), bytes.size(), answers);
        break;
    case TunnelFaultKind::StopMidFrame:
        writeAll(bytes.data(), std::min<size_t>(fault->keepBytes, bytes.size()), answers);
        break;
    // The frame is not sent; the TCP endpoint closes the link when it next checks the flag.
    case TunnelFaultKind::CloseConnection: closeRequested_ = true; break;
    }
}

void TunnelLink::holdFor(uint32_t lateMs)
{
    // A late reply holds back the replies that follow it: the device answers in order.
    if (lateMs > 0 && !heldUntil_)
        heldUntil_ = Clock::now() + std::chrono::milliseconds(lateMs);
}

// Does nothing before the hold time is reached. Then the whole queue goes out in arrival order,
// and the link is back to direct writes.
void TunnelLink::releaseHeld(Clock::time_point now)
{
    if (!heldUntil_ || now < *heldUntil_)
        return;
    heldUntil_.reset();
    std::vector<uint8_t> bytes;
    bytes.swap(held_);
    writeNow(bytes.data(), bytes.size());
}

// True also for bytes that were only queued, so it does not prove that they were sent.
bool TunnelLink::writeAll(const uint8_t* bytes, size_t count, bool waitsBehindHeld)
{
    if (!heldUntil_ || !waitsBehindHeld)
        return writeNow(bytes, count);
    held_.insert(held_.end(), bytes, bytes + count);
    return true;
}

bool TunnelLink::writeNow(const uint8_t* bytes, size_t count)
{
    // The fd is non-blocking: make room or wait a little, then drop what a stalled peer cannot take.
    size_t done = 0;
    int stalls = 0;
    // onFull_ gets one try per call, as a callback that frees nothing would otherwise loop
    // forever. Without one, up to 10 waits of 10 ms are allowed over the whole call.
    bool madeRoom = false;
    while (done < count) {
        // MSG_NOSIGNAL makes a vanished TCP peer an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = kind_ == EndpointKind::Tcp
                              ? ::send(fd_, bytes + done, count - done, MSG_NOSIGNAL)
                              : ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (full && onFull_ && !madeRoom) {
            onFull_();
            madeRoom = true;
            continue;
        }
        if (full && !onFull_ && stalls++ < 10) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        // A TCP peer that takes nothing for that long gets disconnected rather than a broken stream.
        if (kind_ == EndpointKind::Tcp)
            closeRequested_ = true;
        return false;
    }
    return true;
}

} // namespace drivesim
