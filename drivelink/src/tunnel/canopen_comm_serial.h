#pragma once
// Transport of a connection over a serial line: every CAN frame travels in a 19-byte tunnel
// frame, and the raw byte stream of the stream commands passes through unchanged.

#include "drivelink/src/devices/serial_comm.h"
#include "drivelink/src/tunnel/device_comm.h"

namespace drivelink {

class CanOpenCommSerial : public DeviceComm<SerialComm> {
public:
    // Misses (empty reads or unexpected bytes) after which a receive stops looking for a frame start.
    static constexpr int kMaxMisses = 10;

    // Takes ownership of a device whose port is already started.
    explicit CanOpenCommSerial(SerialComm* device) : DeviceComm(TransportSerial, device) {}
    ~CanOpenCommSerial() override = default;

    // One drive frame, checked whole (length 13, checksum, end byte): its DLC (capped at 8);
    // 0 with COB-ID 0 when no frame start came within the miss limit or the frame was bad;
    // -1 on a read error or a line that fell silent inside a frame.
    int ReceiveFrame(uint32_t* cobId, uint8_t* data, int max) override;
    int ReadRaw(uint8_t* buffer, int length) override;
    int ReadRawWithin(uint8_t* buffer, int length, int waitMs) override;
    int LinkBytesPerSecond() const override { return m_device ? m_device->BytesPerSecond() : 0; }
    // Writes the whole tunnel frame; dlc, or -1 when it did not all go out.
    int SendFrame(uint32_t cobId, const uint8_t* data, int dlc) override;
    int WriteRaw(const uint8_t* buffer, int length) override;
    // Purges both directions; 0 or -1.
    int Flush() override;

private:
    // Bytes of a frame header that a receive ended on, for the next receive to go on from.
    int m_headerMatched = 0;
};

} // namespace drivelink
