#pragma once
// The CANopen client of one connection: an SDO client (expedited upload and download,
// segmented upload, node-guard probe) over the frame operations of a transport.

#include <cstdint>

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

private:
    int expeditedDownload(int node, uint16_t index, uint8_t subIndex, uint32_t value,
                          uint32_t* abortCode, int delayMs);

    TransportType m_transportType;
};

// The English text of an SDO abort code; "Unknown Error." for a code without text. The text is
// static.
const char* GetAbortCodeText(uint32_t code);

} // namespace drivelink
