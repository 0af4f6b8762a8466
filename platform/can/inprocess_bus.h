#pragma once
// In-process CAN bus for unit tests: any number of channels attach to one named bus and see each
// other's frames; a sender never gets its own frames back. The bus is listed while it exists.

#include "platform/can/can_channel.h"

#include <memory>
#include <string>
#include <vector>

namespace trelm::can {

namespace detail {
struct InProcessBusCore;
struct InProcessEndpoint;
} // namespace detail

class InProcessCanBus {
public:
    // Registers the bus under name; a name already in use throws std::invalid_argument.
    explicit InProcessCanBus(std::string name);
    // Unregisters the bus; channels still attached then fail their reads and writes.
    ~InProcessCanBus();
    InProcessCanBus(const InProcessCanBus&) = delete;
    InProcessCanBus& operator=(const InProcessCanBus&) = delete;

    const std::string& name() const { return m_name; }
    // Makes the bus run at a fixed bit rate that no channel may change, as an interface brought
    // up by an administrator for a process without the right to re-rate it; 0 (the default)
    // accepts every rate.
    void setFixedBitRate(int bitRate);
    // How often a channel tried to change the fixed rate.
    int rateChangeAttempts() const;
    // Names of the buses that exist, in name order.
    static std::vector<std::string> names();

private:
    std::string m_name;
    std::shared_ptr<detail::InProcessBusCore> m_core;
};

class InProcessCanChannel : public CanChannel {
public:
    explicit InProcessCanChannel(std::string busName);
    ~InProcessCanChannel() override;

protected:
    bool openLink() override;
    void closeLink() override;
    bool applyBitRate(int bitRate) override;
    void busStateChanged(bool on) override;
    CanResult sendFrame(const can_frame& raw, int timeoutMs) override;
    CanResult receiveFrame(can_frame& raw, int timeoutMs) override;

private:
    std::shared_ptr<detail::InProcessBusCore> m_core;
    std::shared_ptr<detail::InProcessEndpoint> m_endpoint;
};

} // namespace trelm::can
