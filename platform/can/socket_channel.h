#pragma once
// Frame exchange over a socket that carries one struct can_frame per datagram: the common part
// of the SocketCAN and virtual-channel back ends.

#include "platform/can/can_channel.h"

namespace trelm::can {

class SocketFrameChannel : public CanChannel {
public:
    ~SocketFrameChannel() override;

protected:
    using CanChannel::CanChannel;

    void closeLink() override;
    CanResult sendFrame(const can_frame& raw, int timeoutMs) override;
    CanResult receiveFrame(can_frame& raw, int timeoutMs) override;

    // Takes ownership of a connected or bound socket.
    void adoptSocket(int fd) { m_fd = fd; }
    // Text for a failure of a socket call, with the system's reason.
    bool failErrno(const std::string& what, int err);

private:
    int m_fd = -1;
};

} // namespace trelm::can
