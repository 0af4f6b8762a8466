#pragma once
// The CANopen client of one connection: an SDO client (expedited upload and download,
// segmented upload, node-guard probe) over the frame operations of a transport.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "drivelink/src/dev_bus.h"
#include "platform/sys/clock.h"

namespace drivelink {

// Which transport carries the connection's frames.
enum TransportType : uint8_t {
    TransportSerial = 0,
    TransportCan = 1,
    TransportTcpSock = 2,
};

// CANopen identifiers of the client's services.
constexpr uint32_t kCobSdoRequest = 0x600;
constexpr uint32_t kCobSdoReply = 0x580;
constexpr uint32_t kCobNodeGuard = 0x700;

// What a request asked, for the record of one left unanswered: an initiate upload names its
// object, whose late answer a resync must not take for its own; one of the link's own commands
// tells how many bytes of its reply did not come, and whether its first bytes did.
struct RequestAsked {
    bool upload = false;
    uint16_t index = 0;
    uint8_t subIndex = 0;
    int replyBytesLeft = 0;
    bool replyBegun = false;
};

class CanOpenComm {
public:
    explicit CanOpenComm(TransportType type) : m_transportType(type) {}
    virtual ~CanOpenComm() = default;
    CanOpenComm(const CanOpenComm&) = delete;
    CanOpenComm& operator=(const CanOpenComm&) = delete;

    TransportType transportType() const { return m_transportType; }

    // Frame operations of the transport. ReceiveFrame returns the data length code (0..8) with
    // the identifier and data stored, or a negative value when nothing came within the device's
    // read time-out; SendFrame returns dlc or a negative value.
    virtual int ReceiveFrame(uint32_t* cobId, uint8_t* data, int max) = 0;
    virtual int ReadRaw(uint8_t* buffer, int length) = 0;
    // What arrives on the raw byte stream within waitMs, up to length bytes: the count, 0 when
    // nothing came, negative on an error or a closed link. Links without a byte stream refuse.
    virtual int ReadRawWithin(uint8_t* /*buffer*/, int /*length*/, int /*waitMs*/) { return -1; }
    // Bytes per second the link carries, for reckoning how long a reply may take (0: no stream).
    virtual int LinkBytesPerSecond() const { return 0; }
    // How long a reply of `bytes` on the byte stream may take to come whole: its time at the
    // link's rate, doubled, plus the reply time-out.
    int StreamReplyTimeMs(int bytes) const;
    virtual int SendFrame(uint32_t cobId, const uint8_t* data, int dlc) = 0;
    virtual int WriteRaw(const uint8_t* buffer, int length) = 0;
    // Discards pending input.
    virtual int Flush() = 0;
    // The device lock; held by every transfer from its request to its reply.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // How long a transfer keeps waiting for its reply while unrelated frames arrive: the
    // device's read time-out.
    virtual int ReplyTimeoutMs() const { return kDefaultReplyTimeoutMs; }

    // Commands of the TCP tunnel; every other transport refuses them with -1.
    virtual int SendMotionData(int /*id*/, const uint16_t* /*first16*/, const uint8_t* /*values8*/,
                               const uint16_t* /*second16*/, const uint32_t* /*first32*/,
                               const uint32_t* /*second32*/, const uint32_t* /*third32*/,
                               int /*spare*/)
    {
        return -1;
    }
    virtual int RecvMotionData(int /*id0*/, uint16_t* /*first16*/, uint8_t* /*values8*/,
                               uint16_t* /*second16*/, uint32_t* /*first32*/,
                               uint32_t* /*second32*/, uint32_t* /*third32*/, int /*id1*/)
    {
        return -1;
    }
    virtual int SendRecvMotionDataReq(int /*id*/, const uint16_t* /*first16*/,
                                      const uint8_t* /*values8*/, const uint16_t* /*second16*/,
                                      const uint32_t* /*first32*/, const uint32_t* /*second32*/,
                                      const uint32_t* /*third32*/, int /*spare*/)
    {
        return -1;
    }
    virtual int SendRecvMotionDataRes(int /*spare*/, uint16_t* /*first16*/, uint8_t* /*values8*/,
                                      uint16_t* /*second16*/, uint32_t* /*first32*/,
                                      uint32_t* /*second32*/, uint32_t* /*third32*/, int /*spare2*/)
    {
        return -1;
    }
    // Fills 250 values from the drive's buffer bufferNo; returns 250 or a negative value.
    virtual int GetBufData(int /*bufferNo*/, uint32_t* /*values*/) { return -1; }

    // The three SDO transfers below take as their answer only a reply of the node that answers
    // their request's command (see `answers` in the source); other replies are passed over. A
    // transfer queued behind one its node left unanswered fails at once, unsent (BeginTransfer).
    //
    // Expedited upload of size bytes (1 to 4) into value; 0, or -1 with the drive's abort code
    // (0 when the drive did not abort). A reply never writes more than size bytes; a narrower
    // reply leaves the remaining bytes of value as they were. delayMs is waited between the
    // request and the reply, holding the lock; a negative delay counts as 0.
    int SdoUpload(int node, uint16_t index, uint8_t subIndex, void* value, int size,
                  uint32_t* abortCode, int delayMs);
    int UploadU8(int node, uint16_t index, uint8_t subIndex, uint8_t* value, uint32_t* abortCode,
                 int delayMs);
    int UploadU16(int node, uint16_t index, uint8_t subIndex, uint16_t* value, uint32_t* abortCode,
                  int delayMs);
    int UploadU32(int node, uint16_t index, uint8_t subIndex, uint32_t* value, uint32_t* abortCode,
                  int delayMs);

    // Expedited download of the size bytes (1 to 4) at value, zero-extended to four bytes;
    // 0 when the drive confirmed, or -1 with its abort code (0 when it did not abort).
    int SdoDownload(int node, uint16_t index, uint8_t subIndex, const void* value, int size,
                    uint32_t* abortCode, int delayMs);
    // Downloads of a 32-bit value; the drive takes the width from its object.
    int DownloadU8(int node, uint16_t index, uint8_t subIndex, uint32_t value, uint32_t* abortCode,
                   int delayMs);
    int DownloadU16(int node, uint16_t index, uint8_t subIndex, uint32_t value, uint32_t* abortCode,
                    int delayMs);
    int DownloadU32(int node, uint16_t index, uint8_t subIndex, uint32_t value, uint32_t* abortCode,
                    int delayMs);

    // Upload of a value of any length (a text) into buffer, which holds capacity bytes; no
    // terminating zero is added. Returns 1 with the length stored once the last segment arrived;
    // -1 with length 0 on an abort (its code stored), a time-out, a broken transfer or a value
    // longer than capacity. delayMs is not used: segments follow each other at once.
    int SdoUploadSegmented(int node, uint16_t index, uint8_t subIndex, char* buffer,
                           uint16_t capacity, uint16_t* length, uint32_t* abortCode, int delayMs);

    // Node-guard probe: 0 with the node's state byte stored, or -1.
    int GuardNode(int node, uint8_t* state, int delayMs);

    static constexpr int kDefaultReplyTimeoutMs = 50;
    // Reply windows a link without a home node waits for a late reply to one of its own commands
    // before it drops what it holds and goes on (settleOwnLate).
    static constexpr int kOwnLateWindows = 5;

    // Stands for the link itself where a node is asked for: the stream commands and the TCP
    // tunnel's buffer and motion-data commands carry no node, and are counted apart from every
    // node's transfers, so that a node left silent by another thread never fails them.
    static constexpr int kLinkItself = -1;

    // How many transfers to node (or of the link's own commands, kLinkItself) went unanswered on
    // this connection so far (0 for a node outside 0..127). Read without the transfer lock: see
    // BeginTransfer.
    uint32_t UnansweredCount(int node) const;
    // The first drive the scan found, through which the link gets back in step after one of its
    // own commands went unanswered (see PrepareRequest). 0 while unknown or when there is none.
    int HomeNode() const { return m_homeNode.load(); }
    void SetHomeNode(int node) { m_homeNode = node; }

    class TransferScope;
    // One transfer to node (kLinkItself for the link's own commands), as every transfer of the
    // link but the node-guard probe makes it: node's UnansweredCount is read before the transfer
    // lock is asked for; with the lock held, BeginTransfer, then body(scope), which sends its
    // requests and reads their replies through scope (TransferScope::Ask). A transfer that sends
    // nothing and only reads the answer to a request sent before (sendsRequest false) checks the
    // count alone, so that nothing is flushed or resynced in front of that answer. names is, for
    // one of the link's own commands, the drive its request names (0: none), through which the
    // link gets back in step when it has no home node (PrepareRequest). Returns body's result, or
    // -1 when the transfer did not start.
    template <typename Body>
    int RunTransfer(int node, Body body, bool sendsRequest = true, int names = 0);

protected:
    // The bookkeeping below runs with the transfer lock held.
    //
    // SDO carries no transaction number: a reply is told from another only by its node, its
    // command specifier, its echo of index and subindex, and a segment's toggle bit. A reply that
    // comes after its transfer gave up looks like the answer to a later request of the same kind
    // to the same object. So the link is emptied before the next request after a transfer went
    // unanswered or passed over a reply, and a tunnel is brought in step with the node before
    // its next request to it. What still remains possible: on CAN, a late reply that arrives only
    // after that flush while a request of the same kind to the same object waits; on a tunnel, a
    // drive silent through more resyncs than there are marker objects, whose oldest marker's late
    // answer is then taken for the new resync's; on a tunnel without a home node, a reply to one
    // of the link's own commands that comes after the link gave up waiting for it (a few reply
    // windows, kOwnLateWindows) while the commands name no drive that answers, or one behind
    // bytes that are no whole drive frame, which the pass-over counts as its own; on any link, a
    // drive that answers its requests out of order.

    // Starts a transfer to node once the transfer lock is held. seenUnanswered is the node's
    // UnansweredCount read before the lock was asked for: when it changed meanwhile, a transfer
    // this call queued behind went unanswered, and the call fails at once without sending (it
    // would only wait out a second time-out). Otherwise PrepareRequest(node, names). False: the
    // call fails as unanswered.
    bool BeginTransfer(int node, uint32_t seenUnanswered, int names = 0);
    // Before a request to node: empties the link when an earlier transfer went unanswered or
    // passed over a reply. On a tunnel, when node itself left a request unanswered, a resync
    // comes first: an upload (of 0x1000:0, or of another identity object when an upload of that
    // one may still be answered late) whose answer ends everything the node still had to send;
    // all up to and including it is dropped. The drive answers in order, so the link is then in
    // step with the node. False when the resync got no answer: the call fails as unanswered
    // without sending its request. Before one of the link's own commands after another went
    // unanswered, its late reply is got out of the way first (settleOwnLate); the command fails
    // unsent while it is not.
    bool PrepareRequest(int node, int names = 0);
    // A request to node (or one of the link's own commands) got no (whole) reply in time.
    void NoteUnanswered(int node, const RequestAsked& asked = {});
    // A reply that answers no request of the transfer under way was passed over.
    void NoteSkipped() { m_flushDue = true; }
    // Tunnels carry one byte stream that the drive answers in order, and are resynchronised;
    // CAN links are only flushed.
    virtual bool ResyncsAfterSilence() const { return false; }

private:
    int expeditedDownload(int node, uint16_t index, uint8_t subIndex, uint32_t value,
                          uint32_t* abortCode, int delayMs);
    // One resync upload to node; false when it went unanswered or could not be sent. Once it is
    // answered, nothing earlier of node's can still come (markInStep).
    bool resyncNode(int node);
    void markInStep(int node);
    // Gets the late replies to the link's own commands out of the way: the resync with the home
    // node; on a link without one, the resync with the drive the next command names (names), or
    // when there is none or it does not answer, the late replies' bytes passed over
    // (passOverOwnLate). True when they are out of the way, or when the link gave up on them:
    // kOwnLateWindows reply windows after the first went unanswered without a home node, so that
    // a drive that never sends a reply does not fail the link for good.
    bool settleOwnLate(int names);
    // Reads what arrives within a reply window until the late replies' missing bytes have come;
    // true when they all did.
    bool passOverOwnLate();
    // A request of a transfer to node went unanswered: NoteUnanswered, and the link emptied after a
    // short pause, so that a reply on its way is discarded with it.
    void giveUp(int node, const RequestAsked& asked);

    struct LateUpload {
        int node;
        uint16_t index;
        uint8_t subIndex;
    };
    // The reply to one of the link's own commands that may still come, with the bytes of it still
    // to come. Until its first byte, whole drive frames (a heartbeat, an emergency) are passed
    // over uncounted; once it has begun, every byte is its own.
    struct OwnLateReply {
        int bytesLeft = 0;
        bool begun = false;
        int headerSeen = 0; // bytes of a drive frame's header matched in front of the reply
        int frameLeft = 0;  // bytes of a drive frame in front of the reply still to drop
        // Counts what arrived; the caller reads no more than wanted() at a time.
        void take(const uint8_t* bytes, int count);
        int wanted() const;
        bool inFrame() const { return headerSeen > 0 || frameLeft > 0; }
    };

    TransportType m_transportType;
    std::atomic<int> m_homeNode{0};
    std::array<std::atomic<uint32_t>, 128> m_unanswered{};
    std::atomic<uint32_t> m_ownUnanswered{0};
    // Something late or unexpected may wait on the link: it is emptied before the next request.
    bool m_flushDue = false;
    // Nodes that may still answer an earlier request, and (tunnels) the initiate uploads among
    // those requests.
    std::bitset<128> m_lateNodes;
    std::vector<LateUpload> m_lateUploads;
    // Replies to the link's own commands that may still come, oldest first, and (without a home
    // node) until when the link waits for them.
    std::vector<OwnLateReply> m_ownLate;
    std::optional<trelm::sys::Deadline> m_ownLateBound;
};

// What the body of a transfer (CanOpenComm::RunTransfer) does with the transfer lock held.
class CanOpenComm::TransferScope {
public:
    // One request and its reply: send() is true when the request went out whole; delayMs is
    // waited (a negative delay counts as 0); wait() gives the reply's result, negative when no
    // whole reply came in time, which counts as the transfer's unanswered request (Unanswered);
    // asked is read after wait(), which may fill in what of the reply did not come. Returns
    // wait()'s result, or -1 when the request did not go out.
    template <typename Send, typename Wait>
    int Ask(Send send, int delayMs, Wait wait, const RequestAsked& asked = {})
    {
        if (!send())
            return -1;
        trelm::sys::sleepMs(delayMs);
        const int result = wait();
        if (result < 0)
            Unanswered(asked);
        return result;
    }
    // A request went out and no whole reply came in time.
    void Unanswered(const RequestAsked& asked = {}) { m_comm.giveUp(m_node, asked); }

private:
    friend class CanOpenComm;
    TransferScope(CanOpenComm& comm, int node) : m_comm(comm), m_node(node) {}

    CanOpenComm& m_comm;
    int m_node;
};

template <typename Body>
int CanOpenComm::RunTransfer(int node, Body body, bool sendsRequest, int names)
{
    const uint32_t seen = UnansweredCount(node);
    ScopedDeviceLock<CanOpenComm> lock(*this);
    if (sendsRequest ? !BeginTransfer(node, seen, names) : UnansweredCount(node) != seen)
        return -1;
    TransferScope scope(*this, node);
    return body(scope);
}

// The English text of an SDO abort code; "Unknown Error." for a code without text. The text is
// static.
const char* GetAbortCodeText(uint32_t code);

} // namespace drivelink
