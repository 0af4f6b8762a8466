#pragma once
// Virtual channel: a Unix-domain SOCK_SEQPACKET socket <dir>/<name> on which a bus peer (the
// simulator) listens; one struct can_frame per datagram. Any bit rate is accepted.

#include "platform/can/socket_channel.h"

#include <string>
#include <vector>

namespace trelm::can {

// The socket files in dir, in name order.
std::vector<std::string> listVirtualChannels(const std::string& dir);

class VirtualCanChannel : public SocketFrameChannel {
public:
    VirtualCanChannel(std::string name, std::string dir)
        : SocketFrameChannel(std::move(name)), m_dir(std::move(dir))
    {}
    ~VirtualCanChannel() override = default;

protected:
    bool openLink() override;

private:
    std::string m_dir;
};

} // namespace trelm::can
