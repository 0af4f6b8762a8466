#pragma once
// Transport of a connection over TCP: CAN frames in 19-byte tunnel frames, the raw byte stream
// of the stream commands, and the TCP-only motion-data and buffer commands.

#include <vector>

#include "drivelink/src/devices/tcp_ip_socket_comm.h"
#include "drivelink/src/tunnel/device_comm.h"

namespace drivelink {

class CanOpenCommTcpSock : public DeviceComm<TcpIpSocketWin32Comm> {
public:
    // Send calls allowed for one message, and bytes a reply may be preceded by before its start.
    static constexpr int kMaxSendCalls = 10;
    static constexpr int kMaxReplyMisses = 10;
    // Receives allowed for the rest of a reply, each within the read time-out.
    static constexpr int kMaxReceiveCalls = 10;
    // Pause before every frame sent and after every frame received.
    static constexpr int kFramePauseMs = 1;

    // Takes ownership of a connected device.
    explicit CanOpenCommTcpSock(TcpIpSocketWin32Comm* device) : DeviceComm(TransportTcpSock, device)
    {}
    ~CanOpenCommTcpSock() override = default;

    // The next whole, well-formed drive frame within the read time-out, assembled across
    // segments and after junk; its DLC (capped at 8), or -1 on time-out, close or error. Bytes
    // that arrive after the frame are kept for the next read.
    int ReceiveFrame(uint32_t* cobId, uint8_t* data, int max) override;
    // Kept bytes first, then the socket.
    int ReadRaw(uint8_t* buffer, int length) override;
    // Kept bytes first, then what the socket delivers within waitMs; -1 once the peer has closed.
    int ReadRawWithin(uint8_t* buffer, int length, int waitMs) override;
    // TCP has no line rate of its own: replies are reckoned as on a slow 10 Mbit/s network.
    static constexpr int kNominalBytesPerSecond = 1250000;
    int LinkBytesPerSecond() const override { return kNominalBytesPerSecond; }
    int SendFrame(uint32_t cobId, const uint8_t* data, int dlc) override;
    // Sends all bytes; length, or -1.
    int WriteRaw(const uint8_t* buffer, int length) override;
    // Drops kept bytes and whatever is waiting on the socket, without blocking; 0.
    int Flush() override;

    int SendMotionData(int id, const uint16_t* first16, const uint8_t* values8,
                       const uint16_t* second16, const uint32_t* first32, const uint32_t* second32,
                       const uint32_t* third32, int spare) override;
    int RecvMotionData(int id0, uint16_t* first16, uint8_t* values8, uint16_t* second16,
                       uint32_t* first32, uint32_t* second32, uint32_t* third32, int id1) override;
    int SendRecvMotionDataReq(int id, const uint16_t* first16, const uint8_t* values8,
                              const uint16_t* second16, const uint32_t* first32,
                              const uint32_t* second32, const uint32_t* third32,
                              int spare) override;
    int SendRecvMotionDataRes(int spare, uint16_t* first16, uint8_t* values8, uint16_t* second16,
                              uint32_t* first32, uint32_t* second32, uint32_t* third32,
                              int spare2) override;
    int GetBufData(int bufferNo, uint32_t* values) override;

private:
    // Sends all count bytes in at most kMaxSendCalls calls; true when they all went out.
    bool sendAll(const uint8_t* bytes, int count);
    // Appends what the socket delivers within waitMs to the kept bytes; false on time-out,
    // close or error.
    bool fillPending(int waitMs);
    // Reads exactly count bytes, kept bytes first, then at most kMaxReceiveCalls receives that
    // each wait up to the read time-out; *got counts the bytes read, also when they fall short.
    bool readExact(uint8_t* out, int count, int* got);
    int sendMotion(uint8_t command, int id, const uint16_t* first16, const uint8_t* values8,
                   const uint16_t* second16, const uint32_t* first32, const uint32_t* second32,
                   const uint32_t* third32);
    // Reads a reply of size bytes that starts 0x02 0xF0 command: whole drive frames in front of it
    // are passed over; up to kMaxReplyMisses other bytes are allowed, and no read time-out
    // without a byte. False when it did not come whole; *got counts the bytes of it read.
    bool readReply(uint8_t command, uint8_t* reply, int size, int* got);
    // send(), then the reply (readReply) within transfer: one that did not come whole counts as
    // the link's own unanswered command, with the bytes of it still to come.
    template <typename Send>
    int awaitReply(TransferScope& transfer, Send send, uint8_t command, uint8_t* reply, int size);
    // One of the link's own requests (kLinkItself) and its reply, under the device lock: the
    // transfer starts as BeginTransfer says, drops what waits on the link, sends the request and
    // reads its reply (awaitReply).
    bool exchange(const uint8_t* request, int requestSize, uint8_t replyCommand, uint8_t* reply,
                  int replySize);
    static int storeMotionReply(const uint8_t* reply, uint8_t command, uint16_t* first16,
                                uint8_t* values8, uint16_t* second16, uint32_t* first32,
                                uint32_t* second32, uint32_t* third32);

    std::vector<uint8_t> m_pending;
};

} // namespace drivelink
