#pragma once
// SocketCAN back end: real CAN adapters as Linux network interfaces (type 280).

#include "platform/can/socket_channel.h"

#include <optional>
#include <string>
#include <vector>

namespace trelm::can {

struct SocketCanInterface {
    std::string name;
    std::string driver; // kernel driver of the interface's device; empty for virtual interfaces
};

// CAN interfaces under <sysfsRoot>/sys/class/net, in name order.
std::vector<SocketCanInterface> listSocketCanInterfaces(const std::string& sysfsRoot);

enum class DriverFamily { Kvaser, Peak, Other };
DriverFamily driverFamily(const std::string& driver);

// Reads and sets an interface's bit rate (netlink through libsocketcan on a real system).
class SocketCanControl {
public:
    virtual ~SocketCanControl() = default;
    // The interface's bit rate, or nothing when it cannot be read.
    virtual std::optional<int> bitRate(const std::string& ifname) = 0;
    // Stops the interface, sets the bit rate and starts it again; false when not permitted.
    virtual bool setBitRate(const std::string& ifname, int bitRate) = 0;

    static SocketCanControl& system();
};

// Brings an interface to the requested bit rate: accepted when it already runs at that rate or
// when the rate could be set; also accepted when the rate cannot be read at all. Otherwise
// gives the text that explains the mismatch; empty on success.
std::string settleBitRate(const std::string& ifname, int requested, SocketCanControl& control);

class SocketCanChannel : public SocketFrameChannel {
public:
    explicit SocketCanChannel(std::string ifname,
                              SocketCanControl& control = SocketCanControl::system())
        : SocketFrameChannel(std::move(ifname)), m_control(control)
    {}
    ~SocketCanChannel() override = default;

protected:
    bool openLink() override;
    bool applyBitRate(int bitRate) override;

private:
    SocketCanControl& m_control;
};

} // namespace trelm::can
