/*
 * Delivers frames between channels of one process by copying each sent frame into the queue of
 * every other attached channel that is on the bus and has room. A registry maps names to shared
 * bus cores, and each open channel adds its own endpoint to the core. Locks nest in one direction,
 * core before endpoint, while the registry lock is released before a core is locked. Keep that
 * order, or senders and closing channels can deadlock.
 */
#include "platform/can/inprocess_bus.h"
#include "platform/can/socketcan_channel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace trelm::can {

namespace detail {

// Frames waiting for one attached channel.
struct InProcessEndpoint {
    static constexpr size_t kQueueLimit = 8192; // like an adapter's receive buffer: overruns drop
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<can_frame> queue;
    bool busOn = false;
    bool busGone = false;
};

// Shared by the bus object and its open channels, so it outlives the bus while a channel is still
// attached; alive tells senders that the bus has ended.
struct InProcessBusCore {
    std::mutex mutex;
    std::vector<std::shared_ptr<InProcessEndpoint>> endpoints;
    bool alive = true;
    int fixedBitRate = 0;
    int rateChangeAttempts = 0;
};

} // namespace detail

namespace {

using detail::InProcessBusCore;
using detail::InProcessEndpoint;

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<InProcessBusCore>> buses;
};

Registry& registry()
{
    // Never destroyed, so channels closed during exit still find it.
    static Registry& r = *new Registry;
    return r;
}

} // namespace

InProcessCanBus::InProcessCanBus(std::string name)
    : m_name(std::move(name)), m_core(std::make_shared<InProcessBusCore>())
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // On a duplicate name the constructor throws, so the destructor does not run and the existing
    // bus keeps its registry entry.
    if (!r.buses.emplace(m_name, m_core).second)
        throw std::invalid_argument("in-process CAN bus " + m_name + " exists already");
}

InProcessCanBus::~InProcessCanBus()
{
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // The name goes first, so later lookups no longer find the bus; then attached readers are
        // marked and woken instead of waiting out their time.
        r.buses.erase(m_name);
    }
    std::lock_guard lock(m_core->mutex);
    m_core->alive = false;
    for (const auto& ep : m_core->endpoints) {
        std::lock_guard epLock(ep->mutex);
        ep->busGone = true;
        ep->cv.notify_all();
    }
}

void InProcessCanBus::setFixedBitRate(int bitRate)
{
    std::lock_guard lock(m_core->mutex);
    m_core->fixedBitRate = bitRate;
}

int InProcessCanBus::rateChangeAttempts() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->rateChangeAttempts;
}

std::vector<std::string> InProcessCanBus::names()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out;
    for (const auto& entry : r.buses)
        out.push_back(entry.first);
    return out;
}

InProcessCanChannel::InProcessCanChannel(std::string busName) : CanChannel(std::move(busName)) {}

// The base destructor cannot reach this class's hooks, so the link is released here. After a
// normal close the core is already null and nothing happens.
InProcessCanChannel::~InProcessCanChannel() { closeLink(); }

bool InProcessCanChannel::openLink()
{
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.buses.find(name());
        if (it == r.buses.end())
            return fail("In-process CAN bus " + name() + " not found");
        m_core = it->second;
    }
    m_endpoint = std::make_shared<InProcessEndpoint>();
    std::lock_guard lock(m_core->mutex);
    m_core->endpoints.push_back(m_endpoint);
    return true;
}

void InProcessCanChannel::closeLink()
{
    if (!m_core)
        return;
    {
        std::lock_guard lock(m_core->mutex);
        auto& eps = m_core->endpoints;
        // Once the endpoint is out of the list under the core lock, no sender can reach it.
        eps.erase(std::remove(eps.begin(), eps.end(), m_endpoint), eps.end());
    }
    m_core.reset();
    m_endpoint.reset();
}

namespace {

// The rate control of a bus with a fixed rate: it reads the rate and refuses every change.
class FixedRateControl : public SocketCanControl {
public:
    explicit FixedRateControl(InProcessBusCore& core) : m_core(core) {}
    std::optional<int> bitRate(const std::string& /*ifname*/) override
    {
        std::lock_guard lock(m_core.mutex);
        return m_core.fixedBitRate > 0 ? std::optional<int>(m_core.fixedBitRate) : std::nullopt;
    }
    bool setBitRate(const std::string& /*ifname*/, int /*bitRate*/) override
    {
        std::lock_guard lock(m_core.mutex);
        ++m_core.rateChangeAttempts;
        return false;
    }

private:
    InProcessBusCore& m_core;
};

} // namespace

bool InProcessCanChannel::applyBitRate(int bitRate)
{
    {
        std::lock_guard lock(m_core->mutex);
        // The lock covers only this check, as the rate control below takes the same non-recursive
        // mutex.
        if (m_core->fixedBitRate == 0)
            return true;
    }
    FixedRateControl control(*m_core);
    // An empty text means the rate is settled; otherwise the text becomes the channel's status.
    const std::string problem = settleBitRate(name(), bitRate, control);
    return problem.empty() || fail(problem);
}

void InProcessCanChannel::busStateChanged(bool on)
{
    std::lock_guard lock(m_endpoint->mutex);
    m_endpoint->busOn = on;
    // Frames left unread are discarded, so they do not show up after the channel goes back on the
    // bus.
    if (!on)
        m_endpoint->queue.clear();
}

// Never waits for a receiver, so the time-out is unused. Holding the core lock throughout gives
// all receivers the frames in the same order.
CanResult InProcessCanChannel::sendFrame(const can_frame& raw, int /*timeoutMs*/)
{
    std::lock_guard lock(m_core->mutex);
    if (!m_core->alive) {
        fail("The bus of channel " + name() + " has gone away");
        return CanResult::Error;
    }
    for (const auto& ep : m_core->endpoints) {
        if (ep == m_endpoint)
            continue;
        std::lock_guard epLock(ep->mutex);
        // A receiver that is off the bus or has 8192 frames waiting misses the frame, and the
        // sender still gets Ok.
        if (!ep->busOn || ep->queue.size() >= InProcessEndpoint::kQueueLimit)
            continue;
        ep->queue.push_back(raw);
        ep->cv.notify_all();
    }
    return CanResult::Ok;
}

CanResult InProcessCanChannel::receiveFrame(can_frame& raw, int timeoutMs)
{
    std::unique_lock lock(m_endpoint->mutex);
    // The wait releases the endpoint lock so senders can add frames, and the condition is
    // rechecked on each wake-up. With a time-out of 0 it is just tested.
    const bool ready = m_endpoint->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !m_endpoint->queue.empty() || m_endpoint->busGone;
    });
    // Queued frames take precedence over the end of the bus: with three waiting when it goes,
    // three reads give Ok and the fourth gives Error.
    if (!m_endpoint->queue.empty()) {
        raw = m_endpoint->queue.front();
        m_endpoint->queue.pop_front();
        return CanResult::Ok;
    }
    if (m_endpoint->busGone) {
        fail("The bus of channel " + name() + " has gone away");
        return CanResult::Error;
    }
    (void)ready;
    return CanResult::Timeout;
}

} // namespace trelm::can
