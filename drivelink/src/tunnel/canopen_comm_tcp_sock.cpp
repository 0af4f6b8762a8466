/*
 * Tunnels CAN frames and binary motion and buffer messages through a TCP device. TCP keeps no
 * message borders, so m_pending holds bytes received but not yet used: fillPending appends to it,
 * and frame, reply and raw reads take from its front, leaving the remainder for the next reader.
 * Flush empties it along with what waits on the socket. Commands with a reply run in RunTransfer
 * and use awaitReply, which records how much of a missing reply is still to come.
 * SendRecvMotionDataReq and SendRecvMotionDataRes are two halves of one exchange and must be
 * called in that order.
 */
#include "drivelink/src/tunnel/canopen_comm_tcp_sock.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "drivelink/src/tunnel/tunnel_frame.h"
#include "platform/sys/clock.h"

namespace drivelink {

using namespace tunnel;

namespace {

constexpr int kChunk = 1024;
// Reads a flush makes at most, so that a peer that never stops talking cannot hold it.
constexpr int kMaxFlushReads = 64;

bool present(std::initializer_list<const void*> pointers)
{
    return std::all_of(pointers.begin(), pointers.end(),
                       [](const void* p) { return p != nullptr; });
}

} // namespace

// Goes on after partial sends until count bytes are out. The number of calls is limited, so a
// socket that keeps accepting nothing ends in failure instead of an endless loop. The caller must
// have checked m_device.
bool CanOpenCommTcpSock::sendAll(const uint8_t* bytes, int count)
{
    int sent = 0;
    for (int calls = 0; sent < count; ++calls) {
        if (calls >= kMaxSendCalls)
            return false;
        const int r = m_device->Send(bytes + sent, count - sent);
        if (r < 0)
            return false;
        sent += r;
    }
    return true;
}

// Waits for input, then appends what one receive of up to 1024 bytes brings. A time-out, an error
// and a closed peer all give false, so callers cannot tell them apart.
bool CanOpenCommTcpSock::fillPending(int waitMs)
{
    if (m_device->WaitReadable(waitMs) != 1)
        return false;
    uint8_t chunk[kChunk];
    const int n = m_device->Recv(chunk, kChunk);
    if (n <= 0)
        return false;
    m_pending.insert(m_pending.end(), chunk, chunk + n);
    return true;
}

// Takes count bytes from m_pending, receiving more as needed. Bytes taken are gone from m_pending
// even when the read fails; *got tells how many of them are in out. With 250 bytes pending and a
// count of 200, the last 50 stay for the next reader.
bool CanOpenCommTcpSock::readExact(uint8_t* out, int count, int* got)
{
    int& have = *got;
    have = 0;
    for (int receives = 0;; ++receives) {
        const int take = std::min<int>(count - have, static_cast<int>(m_pending.size()));
        std::copy_n(m_pending.begin(), take, out + have);
        m_pending.erase(m_pending.begin(), m_pending.begin() + take);
        have += take;
        if (have == count)
            return true;
        // Each receive waits its own time-out; an eleventh one is not made.
        if (receives >= kMaxReceiveCalls || !fillPending(m_device->readTimeout()))
            return false;
    }
}

// Searches m_pending for a whole valid frame and receives more until one is found or the read
// time-out has passed. A time-out, a socket error and a closed peer all return -1, with cobId and
// data left unwritten.
int CanOpenCommTcpSock::ReceiveFrame(uint32_t* cobId, uint8_t* data, int max)
{
    if (!m_device)
        return -1;
    static constexpr uint8_t kHeader[4] = {kStart, kStart2, kCmdFrameFromDrive, kFramePayload};
    const trelm::sys::Deadline deadline(m_device->readTimeout());
    int result = -1;
    for (bool done = false; !done;) {
        // Counts the bytes from the front that are finished with, skipped ones and a decoded frame
        // alike; they are erased together after the scan.
        std::size_t at = 0;
        while (at < m_pending.size()) {
            if (m_pending[at] != kStart) {
                ++at;
                continue;
            }
            const std::size_t avail = m_pending.size() - at;
            bool headerFits = true;
            // Compares only the header bytes that have arrived, so that a frame split between two
            // receives is not thrown away: with two bytes there, only the second is checked.
            for (std::size_t k = 1; k < std::min<std::size_t>(avail, 4); ++k)
                headerFits = headerFits && m_pending[at + k] == kHeader[k];
            if (!headerFits) {
                ++at;
                continue;
            }
            // Leaving at on the start byte makes the erase below drop only what stands before this
            // frame.
            if (avail < static_cast<std::size_t>(kFrameSize))
                break; // a frame's beginning: wait for the rest
            uint32_t id = 0;
            uint8_t bytes[8] = {};
            const int dlc = DecodeFrame(&m_pending[at], kCmdFrameFromDrive, &id, bytes);
            if (dlc < 0) {
                // Moves on by one byte, not by a whole frame, because a good frame may begin
                // inside the bytes of the bad one.
                ++at; // bad checksum or end byte: look for a start further on
                continue;
            }
            if (cobId)
                *cobId = id;
            // The copy is cut to max but the full length is returned: 8 data bytes with max 4 copy
            // 4 and return 8. A negative max sets no limit.
            if (data)
                std::memcpy(data, bytes,
                            static_cast<std::size_t>(max >= 0 ? std::min(dlc, max) : dlc));
            at += kFrameSize;
            result = dlc;
            done = true;
            break;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
        // A peer that never stops sending cannot hold the receive past its time-out.
        if (!done && (deadline.expired() || !fillPending(deadline.remainingMs())))
            done = true;
    }
    // The pause is made after failed receives as well as good ones.
    trelm::sys::sleepMs(kFramePauseMs);
    return result;
}

int CanOpenCommTcpSock::ReadRaw(uint8_t* buffer, int length)
{
    if (!m_device || length < 0 || (!buffer && length > 0))
        return -1;
    // Bytes held back go out first, or the stream would be read out of order. They are returned
    // without waiting for more: 5 pending bytes and a length of 20 give 5.
    if (!m_pending.empty() && length > 0) {
        const int take = std::min<int>(length, static_cast<int>(m_pending.size()));
        std::copy_n(m_pending.begin(), take, buffer);
        m_pending.erase(m_pending.begin(), m_pending.begin() + take);
        return take;
    }
    return m_device->Recv(buffer, length);
}

int CanOpenCommTcpSock::ReadRawWithin(uint8_t* buffer, int length, int waitMs)
{
    if (!m_device || length < 0 || (!buffer && length > 0))
        return -1;
    if (length == 0)
        return 0;
    if (m_pending.empty()) {
        // A negative wait, from a deadline already passed, becomes a plain poll.
        const int ready = m_device->WaitReadable(std::max(waitMs, 0));
        if (ready == 0)
            return 0;
        if (ready < 0)
            return -1;
        // Readable with nothing to read: the peer has closed the connection.
        const int n = m_device->Recv(buffer, length);
        return n > 0 ? n : -1;
    }
    // With bytes pending the answer is immediate and waitMs is not used.
    return ReadRaw(buffer, length);
}

int CanOpenCommTcpSock::SendFrame(uint32_t cobId, const uint8_t* data, int dlc)
{
    if (!m_device || dlc < 0 || dlc > 8)
        return -1;
    // Made before each frame, so that frames sent back to back stay apart by at least this pause.
    trelm::sys::sleepMs(kFramePauseMs);
    const TunnelFrame frame = EncodeFrame(kCmdFrameToDrive, cobId, data, dlc);
    // A result of -1 does not mean that nothing went out: part of the frame may already have been
    // sent.
    return sendAll(frame.data(), kFrameSize) ? dlc : -1;
}

int CanOpenCommTcpSock::WriteRaw(const uint8_t* buffer, int length)
{
    if (!m_device || length < 0 || (!buffer && length > 0))
        return -1;
    return sendAll(buffer, length) ? length : -1;
}

int CanOpenCommTcpSock::Flush()
{
    // Cleared even without a device, so bytes from earlier traffic cannot be taken for a later
    // answer.
    m_pending.clear();
    if (!m_device)
        return 0;
    uint8_t chunk[kChunk];
    // The wait of 0 drops only input that has already arrived, at most 64 reads of 1024 bytes, or
    // 65536 bytes. A reply still on its way is not caught by this.
    for (int i = 0; i < kMaxFlushReads && m_device->WaitReadable(0) == 1; ++i) {
        if (m_device->Recv(chunk, kChunk) <= 0)
            break;
    }
    return 0;
}

// Shared by both motion sends, which differ only in the command byte. Each array must hold two
// elements. The result tells only whether the message was sent, as no reply is read here.
int CanOpenCommTcpSock::sendMotion(uint8_t command, int id, const uint16_t* first16,
                                   const uint8_t* values8, const uint16_t* second16,
                                   const uint32_t* first32, const uint32_t* second32,
                                   const uint32_t* third32)
{
    if (!m_device || !present({first16, values8, second16, first32, second32, third32}))
        return -1;
    MotionValues v{};
    for (int r = 0; r < 2; ++r) {
        v.first16[r] = first16[r];
        v.values8[r] = values8[r];
        v.second16[r] = second16[r];
        v.first32[r] = first32[r];
        v.second32[r] = second32[r];
        v.third32[r] = third32[r];
    }
    uint8_t message[kMotionMessageSize];
    BuildMotionMessage(command, static_cast<uint8_t>(id), v, message);
    // Run as one of the link's own transfers, so that the message cannot mix with frames from
    // another thread.
    return RunTransfer(
        kLinkItself, [&](TransferScope&) { return sendAll(message, kMotionMessageSize) ? 0 : -1; });
}

// Looks at the front of m_pending without removing the header until it matches, so that readExact
// delivers the reply from its first start byte on. On failure *got tells how much of the reply was
// read, 0 if its header never came.
bool CanOpenCommTcpSock::readReply(uint8_t command, uint8_t* reply, int size, int* got)
{
    *got = 0;
    // Whole drive frames (a heartbeat, a late SDO reply) are passed over without counting, but
    // only until this deadline, so that a peer sending frames without end cannot hold the command.
    const trelm::sys::Deadline deadline(m_device->readTimeout() * kMaxReceiveCalls);
    for (int misses = 0; misses <= kMaxReplyMisses && !deadline.expired();) {
        const bool atStart = !m_pending.empty() && m_pending[0] == kStart;
        const bool frameStart = atStart && m_pending.size() >= 3 && m_pending[1] == kStart2
                                && m_pending[2] == kCmdFrameFromDrive;
        // Bytes needed to tell what lies in front: a start byte and its header, a whole frame.
        const std::size_t need = frameStart ? kFrameSize : atStart ? 3 : 1;
        if (m_pending.size() < need) {
            // A whole read time-out without a byte: the drive does not answer.
            if (!fillPending(m_device->readTimeout()))
                return false;
            continue;
        }
        // Indexes 1 and 2 exist here, because a start byte in front made need at least 3.
        if (atStart && m_pending[1] == kStart2 && m_pending[2] == command)
            return readExact(reply, size, got);
        if (frameStart
            && DecodeFrame(m_pending.data(), kCmdFrameFromDrive, nullptr, nullptr) >= 0) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + kFrameSize);
            continue;
        }
        // Dropping a single byte lets the search find a reply that begins right behind stray bytes
        // or inside a damaged frame. Each dropped byte is a miss, and the loop ends when they
        // exceed kMaxReplyMisses.
        m_pending.erase(m_pending.begin());
        ++misses;
    }
    return false;
}

template <typename Send> int CanOpenCommTcpSock::awaitReply(TransferScope& transfer, Send send,
                                                            uint8_t command, uint8_t* reply,
                                                            int size)
{
    RequestAsked asked;
    return transfer.Ask(
        send, 0,
        [&] {
            int got = 0;
            if (readReply(command, reply, size, &got))
                return 0;
            // For a reply of 200 bytes that stopped after 50, this records 150 bytes left and a
            // begun reply; the transfer uses it to deal with the late rest.
            asked.replyBytesLeft = size - got;
            asked.replyBegun = got > 0;
            return -1;
        },
        asked);
}

bool CanOpenCommTcpSock::exchange(const uint8_t* request, int requestSize, uint8_t replyCommand,
                                  uint8_t* reply, int replySize)
{
    // The flush, the request and the reply share one transfer, so that no other thread's traffic
    // gets in between them.
    const int got = RunTransfer(kLinkItself, [&](TransferScope& transfer) {
        // Whatever waits on the link now answers nothing this request asks.
        Flush();
        return awaitReply(
            transfer, [&] { return sendAll(request, requestSize); }, replyCommand, reply,
            replySize);
    });
    return got == 0;
}

int CanOpenCommTcpSock::storeMotionReply(const uint8_t* reply, uint8_t command, uint16_t* first16,
                                         uint8_t* values8, uint16_t* second16, uint32_t* first32,
                                         uint32_t* second32, uint32_t* third32)
{
    // Parsed into a local first, so a message that fails to parse leaves the caller's arrays as
    // they were.
    MotionValues v{};
    if (!ParseMotionMessage(reply, command, v))
        return -1;
    for (int r = 0; r < 2; ++r) {
        first16[r] = v.first16[r];
        values8[r] = v.values8[r];
        second16[r] = v.second16[r];
        first32[r] = v.first32[r];
        second32[r] = v.second32[r];
        third32[r] = v.third32[r];
    }
    return 0;
}

int CanOpenCommTcpSock::SendMotionData(int id, const uint16_t* first16, const uint8_t* values8,
                                       const uint16_t* second16, const uint32_t* first32,
                                       const uint32_t* second32, const uint32_t* third32,
                                       int /*spare*/)
{
    return sendMotion(kCmdMotionData, id, first16, values8, second16, first32, second32, third32);
}

int CanOpenCommTcpSock::SendRecvMotionDataReq(int id, const uint16_t* first16,
                                              const uint8_t* values8, const uint16_t* second16,
                                              const uint32_t* first32, const uint32_t* second32,
                                              const uint32_t* third32, int /*spare*/)
{
    // Only sends; the drives' answer is collected later by SendRecvMotionDataRes.
    return sendMotion(kCmdSendRecvMotionRequest, id, first16, values8, second16, first32, second32,
                      third32);
}

int CanOpenCommTcpSock::RecvMotionData(int id0, uint16_t* first16, uint8_t* values8,
                                       uint16_t* second16, uint32_t* first32, uint32_t* second32,
                                       uint32_t* third32, int id1)
{
    if (!m_device || !present({first16, values8, second16, first32, second32, third32}))
        return -1;
    // Both ids travel in one request, each as a single byte, and one reply answers it. The output
    // arrays need room for two values each.
    const uint8_t ids[2] = {static_cast<uint8_t>(id0), static_cast<uint8_t>(id1)};
    uint8_t request[kMotionRequestSize];
    BuildMessage(kCmdMotionDataRequest, ids, 2, request);
    uint8_t reply[kMotionMessageSize];
    if (!exchange(request, kMotionRequestSize, kCmdMotionDataReply, reply, kMotionMessageSize))
        return -1;
    return storeMotionReply(reply, kCmdMotionDataReply, first16, values8, second16, first32,
                            second32, third32);
}

int CanOpenCommTcpSock::SendRecvMotionDataRes(int /*spare*/, uint16_t* first16, uint8_t* values8,
                                              uint16_t* second16, uint32_t* first32,
                                              uint32_t* second32, uint32_t* third32, int /*spare2*/)
{
    if (!m_device || !present({first16, values8, second16, first32, second32, third32}))
        return -1;
    uint8_t reply[kMotionMessageSize];
    // The answer to the request sent before: read as it waits, no request of its own.
    const int got = RunTransfer(
        kLinkItself,
        [&](TransferScope& transfer) {
            // The send step does nothing and reports success, so the transfer goes on to the
            // receive. There is no flush as in exchange, because it could throw away the very
            // answer being collected.
            return awaitReply(
                transfer, [] { return true; }, kCmdSendRecvMotionReply, reply, kMotionMessageSize);
        },
        false);
    if (got < 0)
        return -1;
    return storeMotionReply(reply, kCmdSendRecvMotionReply, first16, values8, second16, first32,
                            second32, third32);
}

int CanOpenCommTcpSock::GetBufData(int bufferNo, uint32_t* values)
{
    if (!m_device || !values)
        return -1;
    const uint8_t number = static_cast<uint8_t>(bufferNo);
    uint8_t request[kBufferRequestSize];
    BuildMessage(kCmdBufferRequest, &number, 1, request);
    std::vector<uint8_t> reply(kBufferReplySize);
    if (!exchange(request, kBufferRequestSize, kCmdBufferReply, reply.data(), kBufferReplySize))
        return -1;
    // The byte after the command is not examined: drives put a length byte there, not the number.
    if (reply[0] != kStart || reply[1] != kStart2 || reply[2] != kCmdBufferReply)
        return -1;
    // Values start at offset 4, behind two start bytes, the command and the unexamined byte, so
    // value 1 is at bytes 8 to 11, low byte first. The caller's array must hold kBufferValues
    // entries.
    for (int i = 0; i < kBufferValues; ++i) {
        const uint8_t* at = reply.data() + 4 + 4 * i;
        values[i] = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8
                    | static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    }
    return kBufferValues;
}

} // namespace drivelink
