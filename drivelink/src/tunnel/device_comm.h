#pragma once
// What the two tunnel transports share: ownership of their byte-stream device, its lock as the
// transfer lock, and its read time-out as the reply window.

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

    std::unique_ptr<Device> m_device;
};

} // namespace drivelink
