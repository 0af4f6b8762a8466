#pragma once
// Transport of a connection over a CAN adapter: every CANopen frame goes to the CAN device as
// it is, and every frame the device reads is handed up as it came.

#include <memory>

#include "drivelink/src/canopen_comm.h"
#include "drivelink/src/dev_bus.h"

namespace drivelink {

class CanOpenCommCan : public CanOpenComm {
public:
    // Takes ownership of a device that is already open and on the bus.
    explicit CanOpenCommCan(DevBusCAN* device) : CanOpenComm(TransportCan), m_device(device) {}
    ~CanOpenCommCan() override = default;

    int ReceiveFrame(uint32_t* cobId, uint8_t* data, int max) override;
    // A CAN connection carries no byte stream.
    int ReadRaw(uint8_t* /*buffer*/, int /*length*/) override { return 0; }
    int SendFrame(uint32_t cobId, const uint8_t* data, int dlc) override;
    int WriteRaw(const uint8_t* /*buffer*/, int /*length*/) override { return 0; }
    int Flush() override;
    void Lock() override;
    void Unlock() override;
    int ReplyTimeoutMs() const override;

    DevBusCAN* device() const { return m_device.get(); }

private:
    std::unique_ptr<DevBusCAN> m_device;
};

} // namespace drivelink
