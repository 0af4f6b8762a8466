#pragma once
// What the two tunnel transports share: ownership of their byte-stream device, its lock as the
// transfer lock, its read time-out as the reply window, and a resync after an unanswered request.

#include <memory>

#include "drivelink/src/canopen_comm.h"

namespace drivelink {

template <typename Device> class DeviceComm : public CanOpenComm {
public:
    void Lock() override
    {
        if (m_device)
            m_device->Lock();
    }
    void Unlock() override
    {
        if (m_device)
            m_device->Unlock();
    }
    int ReplyTimeoutMs() const override
    {
        return m_device ? m_device->readTimeout() : CanOpenComm::ReplyTimeoutMs();
    }
    Device* device() const { return m_device.get(); }

protected:
    DeviceComm(TransportType type, Device* device) : CanOpenComm(type), m_device(device) {}
    // One byte stream, answered in order: a late reply is got out of the way by a resync.
    bool ResyncsAfterSilence() const override { return true; }

    std::unique_ptr<Device> m_device;
};

} // namespace drivelink
