#include "drivelink/src/tunnel/canopen_comm_serial.h"

#include <algorithm>
#include <cstring>

#include "drivelink/src/tunnel/tunnel_frame.h"

namespace drivelink {

using namespace tunnel;

int CanOpenCommSerial::ReceiveFrame(uint32_t* cobId, uint8_t* data, int max)
{
    if (!m_device)
        return -1;
    if (cobId)
        *cobId = 0;
    uint8_t frame[kFrameSize] = {kStart, kStart2, kCmdFrameFromDrive};
    int misses = 0;
    // Reads single bytes until the header is complete. A start byte met inside the header begins
    // it anew, and what matched when the miss limit ends the call is where the next one goes on,
    // so that no frame start that follows other bytes (a late reply) is lost.
    int& matched = m_headerMatched;
    while (matched < 3) {
        uint8_t b = 0;
        const int r = m_device->Read(&b, 1);
        if (r < 0)
            return -1;
        if (r == 1 && b == frame[matched]) {
            ++matched;
            continue;
        }
        if (r == 1)
            matched = b == kStart ? 1 : 0;
        if (++misses >= kMaxMisses)
            return 0;
    }
    matched = 0;
    if (m_device->Read(&frame[3], 1) != 1)
        return -1;
    // Only a 13-byte frame fits; anything else is a bad frame, whose bytes the next search drops.
    if (frame[3] != kFramePayload)
        return 0;
    // The payload, the checksum and the end byte. A read that brings nothing has waited its
    // whole time-out: the line fell silent inside the frame.
    int have = 4;
    while (have < kFrameSize) {
        const int r = m_device->Read(frame + have, kFrameSize - have);
        if (r <= 0)
            return -1;
        have += r;
    }
    uint32_t id = 0;
    uint8_t bytes[8] = {};
    const int dlc = DecodeFrame(frame, kCmdFrameFromDrive, &id, bytes);
    if (dlc < 0)
        return 0;
    if (cobId)
        *cobId = id;
    if (data)
        std::memcpy(data, bytes, static_cast<std::size_t>(max >= 0 ? std::min(dlc, max) : dlc));
    return dlc;
}

int CanOpenCommSerial::ReadRaw(uint8_t* buffer, int length)
{
    return m_device ? m_device->Read(buffer, length) : -1;
}

int CanOpenCommSerial::ReadRawWithin(uint8_t* buffer, int length, int waitMs)
{
    return m_device ? m_device->ReadWithin(buffer, length, waitMs) : -1;
}

int CanOpenCommSerial::SendFrame(uint32_t cobId, const uint8_t* data, int dlc)
{
    if (!m_device || dlc < 0 || dlc > 8)
        return -1;
    const TunnelFrame frame = EncodeFrame(kCmdFrameToDrive, cobId, data, dlc);
    // A write that stops short (its time-out ran out) is finished or the frame fails.
    int sent = 0;
    while (sent < kFrameSize) {
        const int r = m_device->Write(frame.data() + sent, kFrameSize - sent);
        if (r <= 0)
            return -1;
        sent += r;
    }
    return dlc;
}

int CanOpenCommSerial::WriteRaw(const uint8_t* buffer, int length)
{
    return m_device ? m_device->Write(buffer, length) : -1;
}

int CanOpenCommSerial::Flush()
{
    m_headerMatched = 0;
    return m_device && m_device->Flush() == 0 ? 0 : -1;
}

} // namespace drivelink
