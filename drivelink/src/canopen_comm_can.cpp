/*
 * Passes frames, flushes and locking to the owned device; with a null device, frame calls and
 * flushes return -1.
 */
#include "drivelink/src/canopen_comm_can.h"

namespace drivelink {

int CanOpenCommCan::ReceiveFrame(uint32_t* cobId, uint8_t* data, int max)
{
    return m_device ? m_device->Read(cobId, data, max) : -1;
}

int CanOpenCommCan::SendFrame(uint32_t cobId, const uint8_t* data, int dlc)
{
    return m_device ? m_device->Write(cobId, data, dlc) : -1;
}

int CanOpenCommCan::Flush() { return m_device ? m_device->Flush() : -1; }

void CanOpenCommCan::Lock()
{
    // The pointer is never reassigned after construction, so Lock and Unlock stay paired.
    if (m_device)
        m_device->Lock();
}

void CanOpenCommCan::Unlock()
{
    if (m_device)
        m_device->Unlock();
}

int CanOpenCommCan::ReplyTimeoutMs() const
{
    // Without a device the base default, 50 ms, applies.
    return m_device ? m_device->readWait() : CanOpenComm::ReplyTimeoutMs();
}

} // namespace drivelink
