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
}  // namespace detail

class InProcessCanBus {
public:
    // Registers the bus under name; a name already in use throws std::invalid_argument.
    explicit InProcessCanBus(std::string name);
    // Unregisters the bus; channels still attached then fail their reads and writes.
    ~InProcessCanBus();
    InProcessCanBus(const InProcessCanBus&) = delete;
    InProcessCanBus& operator=(const InProcessCanBus&) = delete;

    const std::string& name() const { return m_name; }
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
    void busStateChanged(bool on) override;
    CanResult sendFrame(const can_frame& raw, int timeoutMs) override;
    CanResult receiveFrame(can_frame& raw, int timeoutMs) override;

private:
    std::shared_ptr<detail::InProcessBusCore> m_core;
    std::shared_ptr<detail::InProcessEndpoint> m_endpoint;
};

}  // namespace trelm::can
