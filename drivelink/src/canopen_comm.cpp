#include "drivelink/src/canopen_comm.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "drivelink/src/dev_bus.h"
#include "drivelink/src/tunnel/tunnel_frame.h"
#include "platform/sys/clock.h"

namespace drivelink {
namespace {

// SDO command bytes.
constexpr uint8_t kCmdUploadRequest = 0x40;
constexpr uint8_t kCmdDownloadRequest = 0x22;
constexpr uint8_t kCmdDownloadConfirm = 0x60;
constexpr uint8_t kCmdSegmentRequest = 0x60;
constexpr uint8_t kCmdToggle = 0x10;
constexpr uint8_t kCmdSegmentedInitiated = 0x41;
constexpr uint8_t kCmdAbort = 0x80;

// Pause before a flush after a failed receive, so that a late frame is discarded with it.
constexpr int kFlushPauseMs = 10;
// How long a resync keeps passing over earlier replies for its own, at the least: the replies a
// drive held back come in a burst, and a serial line's reply window alone is short.
constexpr int kResyncWindowMs = 1000;
// Most bytes of a late reply to one of the link's own commands that a pass-over waits for: more
// than the largest reply; and most such replies kept (a command fails unsent while one is).
constexpr int kMaxBytesLeft = 1 << 20;
constexpr std::size_t kMaxOwnLate = 16;
// What a drive frame on the byte stream begins with.
constexpr uint8_t kDriveFrameHeader[] = {tunnel::kStart, tunnel::kStart2,
                                         tunnel::kCmdFrameFromDrive, tunnel::kFramePayload};
// Objects every drive has, uploaded by a resync: the first that no earlier upload to the node may
// still be answered for, so that the late answer of that upload is never taken for the resync's.
constexpr std::pair<uint16_t, uint8_t> kResyncMarkers[] = {{0x1000, 0}, {0x1018, 1}, {0x1018, 2},
                                                           {0x1018, 3}, {0x1018, 4}, {0x1001, 0}};

using TransferLock = ScopedDeviceLock<CanOpenComm>;

void putRequestHeader(uint8_t* frame, uint8_t command, uint16_t index, uint8_t subIndex)
{
    frame[0] = command;
    frame[1] = static_cast<uint8_t>(index & 0xFF);
    frame[2] = static_cast<uint8_t>(index >> 8);
    frame[3] = subIndex;
}

uint32_t getU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
           | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool echoes(const uint8_t* reply, int dlc, uint16_t index, uint8_t subIndex)
{
    return dlc >= 4 && reply[1] == (index & 0xFF) && reply[2] == (index >> 8)
           && reply[3] == subIndex;
}

// Receives frames until `accept` takes one, skipping every other frame until the reply window
// (by default the device's read time-out) closes. Returns the accepted frame's data length code,
// or -1 when none came in time.
template <typename Accept>
int awaitFrame(CanOpenComm& comm, uint8_t* frame, Accept accept, int windowMs = -1)
{
    const trelm::sys::Deadline window(windowMs >= 0 ? windowMs : comm.ReplyTimeoutMs());
    for (;;) {
        uint32_t cobId = 0;
        std::memset(frame, 0, 8);
        int dlc = comm.ReceiveFrame(&cobId, frame, 8);
        if (dlc < 0)
            return -1;
        dlc = std::min(dlc, 8);
        if (accept(cobId, frame, dlc))
            return dlc;
        if (window.expired())
            return -1;
    }
}

// What a request asks for, and so which command specifier answers it.
enum class AskedFor : uint8_t { Upload, Download, Segment };

// Whether an SDO reply of the request's node answers the request: an abort that echoes the
// request, an initiate-upload answer (0x4n) or a download confirmation (0x60) that echoes it, or a
// segment (0x0n, no echo) that carries the request's toggle bit.
bool answers(const uint8_t* frame, int dlc, AskedFor asked, uint16_t index, uint8_t subIndex,
             uint8_t toggle)
{
    if (dlc < 1)
        return false;
    if (frame[0] == kCmdAbort)
        return echoes(frame, dlc, index, subIndex);
    switch (asked) {
    case AskedFor::Upload: return (frame[0] & 0xE0) == 0x40 && echoes(frame, dlc, index, subIndex);
    case AskedFor::Download:
        return frame[0] == kCmdDownloadConfirm && echoes(frame, dlc, index, subIndex);
    case AskedFor::Segment: return (frame[0] & 0xE0) == 0 && (frame[0] & kCmdToggle) == toggle;
    }
    return false;
}

// The answer of node to the request in flight. Frames that are no SDO reply (bus traffic) are
// passed over; SDO replies that do not answer the request (another node's, a late one) are passed
// over and noted, so that the link is emptied before the next request.
template <typename Note> int awaitSdoReply(CanOpenComm& comm, int node, AskedFor asked,
                                           uint16_t index, uint8_t subIndex, uint8_t toggle,
                                           uint8_t* reply, Note noteSkipped, int windowMs = -1)
{
    const uint32_t replyCob = kCobSdoReply + static_cast<uint32_t>(node);
    return awaitFrame(
        comm, reply,
        [&](uint32_t cobId, const uint8_t* frame, int dlc) {
            if ((cobId & 0x780) != kCobSdoReply)
                return false;
            if (cobId == replyCob && answers(frame, dlc, asked, index, subIndex, toggle))
                return true;
            noteSkipped();
            return false;
        },
        windowMs);
}

// One SDO request of a transfer to node and the reply that answers it (see awaitSdoReply): the
// reply's data length code, or -1. An initiate upload left unanswered is recorded as one.
template <typename Note> int askSdo(CanOpenComm& comm, CanOpenComm::TransferScope& transfer,
                                    int node, const uint8_t* request, int dlc, int delayMs,
                                    AskedFor asked, uint16_t index, uint8_t subIndex,
                                    uint8_t toggle, uint8_t* reply, Note noteSkipped)
{
    return transfer.Ask(
        [&] {
            return comm.SendFrame(kCobSdoRequest + static_cast<uint32_t>(node), request, dlc)
                   == dlc;
        },
        delayMs,
        [&] {
            return awaitSdoReply(comm, node, asked, index, subIndex, toggle, reply, noteSkipped);
        },
        {asked == AskedFor::Upload, index, subIndex});
}

// The abort code of a counted reply, when it is a well-formed abort.
bool takeAbort(const uint8_t* reply, int dlc, uint32_t* abortCode)
{
    if (reply[0] != kCmdAbort || dlc != 8)
        return false;
    *abortCode = getU32(reply + 4);
    return true;
}

bool validSize(int size) { return size >= 1 && size <= 4; }

} // namespace

int CanOpenComm::SdoUpload(int node, uint16_t index, uint8_t subIndex, void* value, int size,
                           uint32_t* abortCode, int delayMs)
{
    uint32_t ignoredAbort = 0;
    uint32_t& abort = abortCode ? *abortCode : ignoredAbort;
    abort = 0;
    if (!validSize(size) || !value)
        return -1;

    uint8_t request[8] = {};
    putRequestHeader(request, kCmdUploadRequest, index, subIndex);
    uint8_t reply[8];
    const int dlc = RunTransfer(node, [&](TransferScope& transfer) {
        const int got = askSdo(*this, transfer, node, request, 4, delayMs, AskedFor::Upload, index,
                               subIndex, 0, reply, [this] { NoteSkipped(); });
        if (got < 0)
            return -1;
        if (reply[0] == kCmdAbort) {
            if (!takeAbort(reply, got, &abort))
                Flush();
            return -1;
        }
        if (got != size + 4 && got != 8) {
            Flush();
            return -1;
        }
        return got;
    });
    if (dlc < 0)
        return -1;

    int width;
    switch (reply[0]) {
    case 0x4F: width = 1; break;
    case 0x4B: width = 2; break;
    case 0x43: width = 4; break;
    case 0x42: width = size; break;
    default: return -1;
    }
    std::memcpy(value, reply + 4, static_cast<size_t>(std::min(width, size)));
    return 0;
}

int CanOpenComm::UploadU8(int node, uint16_t index, uint8_t subIndex, uint8_t* value,
                          uint32_t* abortCode, int delayMs)
{
    return SdoUpload(node, index, subIndex, value, 1, abortCode, delayMs);
}

int CanOpenComm::UploadU16(int node, uint16_t index, uint8_t subIndex, uint16_t* value,
                           uint32_t* abortCode, int delayMs)
{
    return SdoUpload(node, index, subIndex, value, 2, abortCode, delayMs);
}

int CanOpenComm::UploadU32(int node, uint16_t index, uint8_t subIndex, uint32_t* value,
                           uint32_t* abortCode, int delayMs)
{
    return SdoUpload(node, index, subIndex, value, 4, abortCode, delayMs);
}

int CanOpenComm::SdoDownload(int node, uint16_t index, uint8_t subIndex, const void* value,
                             int size, uint32_t* abortCode, int delayMs)
{
    if (!validSize(size) || !value) {
        if (abortCode)
            *abortCode = 0;
        return -1;
    }
    uint8_t bytes[4] = {};
    std::memcpy(bytes, value, static_cast<size_t>(size));
    return expeditedDownload(node, index, subIndex, getU32(bytes), abortCode, delayMs);
}

int CanOpenComm::DownloadU8(int node, uint16_t index, uint8_t subIndex, uint32_t value,
                            uint32_t* abortCode, int delayMs)
{
    return expeditedDownload(node, index, subIndex, value, abortCode, delayMs);
}

int CanOpenComm::DownloadU16(int node, uint16_t index, uint8_t subIndex, uint32_t value,
                             uint32_t* abortCode, int delayMs)
{
    return expeditedDownload(node, index, subIndex, value, abortCode, delayMs);
}

int CanOpenComm::DownloadU32(int node, uint16_t index, uint8_t subIndex, uint32_t value,
                             uint32_t* abortCode, int delayMs)
{
    return expeditedDownload(node, index, subIndex, value, abortCode, delayMs);
}

int CanOpenComm::expeditedDownload(int node, uint16_t index, uint8_t subIndex, uint32_t value,
                                   uint32_t* abortCode, int delayMs)
{
    uint32_t ignoredAbort = 0;
    uint32_t& abort = abortCode ? *abortCode : ignoredAbort;
    abort = 0;

    uint8_t request[8];
    putRequestHeader(request, kCmdDownloadRequest, index, subIndex);
    for (int i = 0; i < 4; ++i)
        request[4 + i] = static_cast<uint8_t>(value >> (8 * i));

    return RunTransfer(node, [&](TransferScope& transfer) {
        uint8_t reply[8];
        const int dlc = askSdo(*this, transfer, node, request, 8, delayMs, AskedFor::Download,
                               index, subIndex, 0, reply, [this] { NoteSkipped(); });
        if (dlc < 0)
            return -1;
        if (reply[0] == kCmdDownloadConfirm)
            return 0;
        if (!takeAbort(reply, dlc, &abort))
            Flush();
        return -1;
    });
}

int CanOpenComm::SdoUploadSegmented(int node, uint16_t index, uint8_t subIndex, char* buffer,
                                    uint16_t capacity, uint16_t* length, uint32_t* abortCode,
                                    int /*delayMs*/)
{
    uint32_t ignoredAbort = 0;
    uint32_t& abort = abortCode ? *abortCode : ignoredAbort;
    abort = 0;
    if (!length)
        return -1;
    *length = 0;
    if (!buffer)
        return -1;

    // Every segment but the last carries up to seven bytes, so a value that fits the buffer
    // never needs more requests than this; the bound also ends a drive that never finishes.
    const size_t maxSegments = std::max<size_t>(255, capacity);
    std::vector<uint8_t> data;
    std::size_t announced = 0;
    bool complete = false;
    const int result = RunTransfer(node, [&](TransferScope& transfer) {
        for (size_t i = 0; i <= maxSegments && !complete; ++i) {
            uint8_t request[8] = {};
            const uint8_t toggle = (i > 0 && i % 2 == 0) ? kCmdToggle : 0;
            const uint8_t command =
                i == 0 ? kCmdUploadRequest : static_cast<uint8_t>(kCmdSegmentRequest | toggle);
            putRequestHeader(request, command, index, subIndex);

            uint8_t reply[8];
            const int dlc = askSdo(*this, transfer, node, request, 8, 0,
                                   i == 0 ? AskedFor::Upload : AskedFor::Segment, index, subIndex,
                                   toggle, reply, [this] { NoteSkipped(); });
            if (dlc < 0)
                return -1;
            if (reply[0] == kCmdAbort) {
                takeAbort(reply, dlc, &abort);
                return -1;
            }
            if (i == 0) {
                if (reply[0] == kCmdSegmentedInitiated) {
                    announced = getU32(reply + 4);
                    continue;
                }
                // Expedited answer (0x4n with the e bit): the value is in the initiate reply
                // itself, as many bytes as the frame carries, no more than the size bits allow.
                if ((reply[0] & 0xE2) != 0x42)
                    return -1;
                int count = std::max(dlc - 4, 0);
                if (reply[0] & 0x01)
                    count = std::min(count, 4 - ((reply[0] >> 2) & 0x03));
                data.assign(reply + 4, reply + 4 + count);
                complete = true;
            } else {
                // The announced size bounds the value: a segment with data after it was reached
                // (one sent twice) fails the transfer; filler past it in the last one is dropped.
                const std::size_t count = 7 - ((reply[0] >> 1) & 0x07);
                if (count > 0 && data.size() >= announced)
                    return -1;
                data.insert(data.end(), reply + 1,
                            reply + 1 + std::min(count, announced - data.size()));
                complete = (reply[0] & 0x01) != 0;
            }
            if (data.size() > capacity)
                return -1;
        }
        return 0;
    });
    if (result < 0)
        return -1;
    if (!complete)
        return -1;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    *length = static_cast<uint16_t>(data.size());
    return 1;
}

uint32_t CanOpenComm::UnansweredCount(int node) const
{
    if (node == kLinkItself)
        return m_ownUnanswered.load();
    return node >= 0 && node < static_cast<int>(m_unanswered.size())
               ? m_unanswered[static_cast<size_t>(node)].load()
               : 0;
}

int CanOpenComm::StreamReplyTimeMs(int bytes) const
{
    const long long rate = LinkBytesPerSecond() > 0 ? LinkBytesPerSecond() : 1;
    const long long transfer = (2LL * std::max(bytes, 0) * 1000 + rate - 1) / rate;
    return static_cast<int>(std::min<long long>(transfer + ReplyTimeoutMs(), 0x7FFFFFFF));
}

bool CanOpenComm::BeginTransfer(int node, uint32_t seenUnanswered, int names)
{
    if (UnansweredCount(node) != seenUnanswered)
        return false;
    return PrepareRequest(node, names);
}

bool CanOpenComm::PrepareRequest(int node, int names)
{
    // The late replies are read before the flush, which would drop some of their bytes unseen.
    if (node == kLinkItself && !m_ownLate.empty()) {
        if (!settleOwnLate(names)) {
            // Unsettled, it fails this command and those queued behind it, as a command would.
            ++m_ownUnanswered;
            return false;
        }
        m_ownLate.clear();
        m_ownLateBound.reset();
    }
    if (m_flushDue) {
        Flush();
        m_flushDue = false;
    }
    if (node == kLinkItself)
        return true;
    if (node < 0 || node >= static_cast<int>(m_lateNodes.size())
        || !m_lateNodes.test(static_cast<size_t>(node)))
        return true;
    // Node 0 is no node: nobody to ask, the flush must do.
    if (ResyncsAfterSilence() && node > 0 && !resyncNode(node))
        return false;
    markInStep(node);
    return true;
}

bool CanOpenComm::settleOwnLate(int names)
{
    const auto isNode = [&](int n) { return n > 0 && n < static_cast<int>(m_lateNodes.size()); };
    // The drive answers in order: a node's answer to a resync ends every late reply before it.
    const int home = HomeNode();
    if (ResyncsAfterSilence() && isNode(home))
        return resyncNode(home);
    if (ResyncsAfterSilence() && isNode(names) && resyncNode(names))
        return true;
    if (passOverOwnLate())
        return true;
    // The rest of what the link holds is dropped by the flush that follows.
    return m_ownLateBound && m_ownLateBound->expired();
}

bool CanOpenComm::passOverOwnLate()
{
    int bytes = 0;
    for (const OwnLateReply& late : m_ownLate)
        bytes += late.bytesLeft;
    const trelm::sys::Deadline window(std::max(StreamReplyTimeMs(bytes), kResyncWindowMs));
    // A drive frame begun in front of the reply is read to its end past the window, so that
    // whatever reads the link next starts at a frame's boundary.
    std::optional<trelm::sys::Deadline> frameEnd;
    uint8_t scratch[256];
    for (;;) {
        std::erase_if(m_ownLate, [](const OwnLateReply& late) { return late.bytesLeft <= 0; });
        if (m_ownLate.empty())
            return true;
        OwnLateReply& late = m_ownLate.front();
        if (window.expired()) {
            if (!late.inFrame())
                return false;
            if (!frameEnd)
                frameEnd.emplace(ReplyTimeoutMs());
            if (frameEnd->expired()) {
                late.headerSeen = late.frameLeft = 0;
                return false;
            }
        }
        const int waitMs = frameEnd ? frameEnd->remainingMs() : window.remainingMs();
        const int n = ReadRawWithin(scratch, late.wanted(), waitMs);
        if (n < 0)
            return false;
        late.take(scratch, n);
    }
}

int CanOpenComm::OwnLateReply::wanted() const
{
    const int chunk = 256;
    if (begun)
        return std::min(bytesLeft, chunk);
    // In front of the reply, a byte at a time until a drive frame's header is told from it.
    return frameLeft > 0 ? std::min(frameLeft, chunk) : 1;
}

void CanOpenComm::OwnLateReply::take(const uint8_t* bytes, int count)
{
    for (int i = 0; i < count && bytesLeft > 0; ++i) {
        if (begun) {
            --bytesLeft;
        } else if (frameLeft > 0) {
            --frameLeft;
        } else if (bytes[i] == kDriveFrameHeader[headerSeen]) {
            if (++headerSeen == static_cast<int>(std::size(kDriveFrameHeader))) {
                frameLeft = tunnel::kFrameSize - headerSeen;
                headerSeen = 0;
            }
        } else {
            // The reply has begun: the header bytes matched in front of this one were its own.
            begun = true;
            bytesLeft = std::max(bytesLeft - headerSeen - 1, 0);
            headerSeen = 0;
        }
    }
}

bool CanOpenComm::resyncNode(int node)
{
    const auto lateFor = [&](std::pair<uint16_t, uint8_t> marker) {
        return std::any_of(m_lateUploads.begin(), m_lateUploads.end(), [&](const LateUpload& u) {
            return u.node == node && u.index == marker.first && u.subIndex == marker.second;
        });
    };
    const auto* marker =
        std::find_if_not(std::begin(kResyncMarkers), std::end(kResyncMarkers), lateFor);
    if (marker == std::end(kResyncMarkers)) {
        // Silent through every marker: the oldest requests are the likeliest to have been
        // answered or dropped by now, so the markers start over.
        std::erase_if(m_lateUploads, [&](const LateUpload& u) { return u.node == node; });
        marker = std::begin(kResyncMarkers);
    }
    uint8_t request[8] = {};
    putRequestHeader(request, kCmdUploadRequest, marker->first, marker->second);
    if (SendFrame(kCobSdoRequest + static_cast<uint32_t>(node), request, 4) != 4)
        return false;
    // Everything before the marker's answer answers an earlier request: dropped unseen.
    uint8_t reply[8];
    const int window = std::max(ReplyTimeoutMs(), kResyncWindowMs);
    if (awaitSdoReply(
            *this, node, AskedFor::Upload, marker->first, marker->second, 0, reply, [] {}, window)
        >= 0) {
        markInStep(node);
        return true;
    }
    NoteUnanswered(node, {true, marker->first, marker->second});
    return false;
}

void CanOpenComm::markInStep(int node)
{
    m_lateNodes.reset(static_cast<size_t>(node));
    std::erase_if(m_lateUploads, [&](const LateUpload& u) { return u.node == node; });
}

void CanOpenComm::giveUp(int node, const RequestAsked& asked)
{
    NoteUnanswered(node, asked);
    // The rest of a reply to one of the link's own commands is counted as it comes, not flushed.
    if (node == kLinkItself)
        return;
    trelm::sys::sleepMs(kFlushPauseMs);
    Flush();
}

void CanOpenComm::NoteUnanswered(int node, const RequestAsked& asked)
{
    m_flushDue = true;
    if (node == kLinkItself) {
        ++m_ownUnanswered;
        const int bytes = std::clamp(asked.replyBytesLeft, 0, kMaxBytesLeft);
        if (m_ownLate.empty())
            m_ownLateBound.emplace(kOwnLateWindows
                                   * std::max(StreamReplyTimeMs(bytes), kResyncWindowMs));
        if (m_ownLate.size() < kMaxOwnLate)
            m_ownLate.push_back({bytes, asked.replyBegun});
        return;
    }
    if (node < 0 || node >= static_cast<int>(m_unanswered.size()))
        return;
    ++m_unanswered[static_cast<size_t>(node)];
    m_lateNodes.set(static_cast<size_t>(node));
    if (asked.upload && ResyncsAfterSilence())
        m_lateUploads.push_back({node, asked.index, asked.subIndex});
}

int CanOpenComm::GuardNode(int node, uint8_t* state, int delayMs)
{
    const uint32_t guardCob = kCobNodeGuard + static_cast<uint32_t>(node);
    TransferLock lock(*this);
    const uint8_t none[8] = {};
    SendFrame(guardCob, none, 0);
    trelm::sys::sleepMs(delayMs);
    uint8_t reply[8];
    const int dlc = awaitFrame(*this, reply, [&](uint32_t cobId, const uint8_t*, int frameDlc) {
        return cobId == guardCob && frameDlc == 1;
    });
    if (dlc < 0) {
        trelm::sys::sleepMs(kFlushPauseMs);
        Flush();
        return -1;
    }
    if (state)
        *state = reply[0];
    return 0;
}

} // namespace drivelink
