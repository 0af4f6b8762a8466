/*
 * Runs a simulated bus: one thread polls the endpoints, passes each received frame to the other
 * ports and to the nodes, and sends the replies at once or when they fall due. Public calls from
 * other threads change the same state under one recursive mutex, which the loop holds for its
 * whole round except while it polls. Calls that alter what the loop waits for also write to a
 * wake-up pipe, so that it works out its timeout again. Restarts, delayed replies, heartbeats and
 * the drive clock have no threads of their own; they advance in the loop's timer steps.
 */
#include "sim/simulator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "sim/endpoints.h"
#include "sim/tunnel.h"

namespace drivesim {

Simulator::Simulator() : epoch_(Clock::now())
{
    // Both ends are non-blocking: a full pipe must not block wake(), which is called with the
    // mutex held, and the loop drains the read end until a read finds nothing.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the wake-up pipe");
}

Simulator::~Simulator()
{
    // The loop thread polls the read end, so it has to be joined before the pipe is closed.
    stop();
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

// Shared by addNode and runReboots, so a node rebuilt after a restart gets the same simulator-wide
// settings and journal observer as one added by hand.
std::unique_ptr<Node> Simulator::makeNode(const NodeConfig& config)
{
    auto node = std::make_unique<Node>(config);
    node->setStandardDlc(standardDlc_);
    observe(*node);
    // Unset means that nobody chose a value, and the node keeps its own default.
    if (saveProcessingMs_)
        node->setSaveProcessingMs(*saveProcessingMs_);
    node->setFirmwareOptions(firmwareOptions_);
    return node;
}

void Simulator::addNode(const NodeConfig& config)
{
    std::lock_guard lock(mutex_);
    nodes_[config.id] = makeNode(config);
    // A restart still planned for the replaced node would later overwrite the new one with the old
    // configuration.
    reboots_.erase(config.id);
    heartbeats_.erase(config.id);
    updateHeartbeats(Clock::now());
    wake();
}

bool Simulator::removeNode(uint8_t id)
{
    std::lock_guard lock(mutex_);
    heartbeats_.erase(id);
    reboots_.erase(id);
    return nodes_.erase(id) > 0;
}

std::vector<uint8_t> Simulator::nodeIds() const
{
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> ids;
    for (auto& [id, node] : nodes_)
        ids.push_back(id);
    return ids;
}

// The mutex is recursive, so f may call back into the simulator, but it must not remove or replace
// the node it is working on. Heartbeats are updated and the loop woken afterwards because f may
// have changed a period that the current poll timeout does not know about.
bool Simulator::withNode(uint8_t id, const std::function<void(Node&)>& f)
{
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(id);
    if (it == nodes_.end())
        return false;
    f(*it->second);
    updateHeartbeats(Clock::now());
    wake();
    return true;
}

void Simulator::setStandardDlc(bool on)
{
    std::lock_guard lock(mutex_);
    standardDlc_ = on;
    for (auto& [id, node] : nodes_)
        node->setStandardDlc(on);
}

void Simulator::setSaveProcessingMs(uint32_t ms)
{
    std::lock_guard lock(mutex_);
    saveProcessingMs_ = ms;
    for (auto& [id, node] : nodes_)
        node->setSaveProcessingMs(ms);
}

void Simulator::setFirmwareOptions(const FirmwareOptions& options)
{
    std::lock_guard lock(mutex_);
    firmwareOptions_ = options;
    for (auto& [id, node] : nodes_)
        node->setFirmwareOptions(options);
}

FirmwareOptions Simulator::firmwareOptions() const
{
    std::lock_guard lock(mutex_);
    return firmwareOptions_;
}

// Turns restart requests into entries of reboots_; the caller holds the mutex. The old node object
// stays in the map, silenced, until runReboots swaps it, so its id remains listed and withNode
// still finds it.
void Simulator::takeReboots(Clock::time_point now)
{
    for (auto& [id, node] : nodes_) {
        const std::optional<RebootRequest> request = node->takeReboot();
        if (!request)
            continue;
        NodeConfig config = node->config();
        // The rebuilt node has to talk again even if the old configuration had it silent.
        config.silent = false;
        if (request->newImage) {
            // The product stays; what the image names replaces the old identity.
            const ImageIdentity& image = request->identity;
            if (image.name)
                config.deviceName = *image.name;
            if (image.softwareVersion)
                config.softwareVersion = *image.softwareVersion;
            if (image.hardwareVersion)
                config.hardwareVersion = *image.hardwareVersion;
            if (image.revision)
                config.revision = *image.revision;
            if (image.serialNumber)
                config.serialNumber = *image.serialNumber;
        }
        node->setSilent(true);
        heartbeats_.erase(id);
        // Without a restart time the entry has no due time: runReboots passes over it, and the
        // node stays silent until it is added anew or removed.
        Reboot reboot{std::nullopt, config};
        if (firmwareOptions_.rebootMs)
            reboot.due = now + std::chrono::milliseconds(*firmwareOptions_.rebootMs);
        reboots_[id] = std::move(reboot);
        if (firmwareOptions_.closeTcpAtReboot)
            for (auto& endpoint : endpoints_)
                if (endpoint->kind() == EndpointKind::Tcp)
                    endpoint->closeClients();
    }
}

// Replaces each node whose restart is due with a fresh one built from the planned configuration,
// then announces it. Entries without a due time, or due later, stay in the map.
void Simulator::runReboots(Clock::time_point now)
{
    for (auto it = reboots_.begin(); it != reboots_.end();) {
        if (!it->second.due || *it->second.due > now) {
            ++it;
            continue;
        }
        // Copied because the erase below destroys the entry, while the boot-up frame still needs
        // the id: node 5 announces itself as 0x705.
        const uint8_t id = it->first;
        nodes_[id] = makeNode(it->second.config);
        it = reboots_.erase(it);
        transmit(SimFrame::make(0x700 + id, {nmt_state::BootUp}));
        updateHeartbeats(now);
    }
}

bool Simulator::injectFault(uint8_t node, const Fault& fault)
{
    return withNode(node, [&](Node& n) { n.addFault(fault); });
}

bool Simulator::injectFault(uint8_t node, uint16_t index, std::optional<uint8_t> sub,
                            const Fault& fault)
{
    return withNode(node, [&](Node& n) { n.addFault(index, sub, fault); });
}

void Simulator::clearFaults()
{
    std::lock_guard lock(mutex_);
    for (auto& [id, node] : nodes_)
        node->clearFaults();
    tunnelFaults_.clear();
}

void Simulator::injectTunnelFault(EndpointKind kind, const TunnelFault& fault)
{
    std::lock_guard lock(mutex_);
    tunnelFaults_[kind].push_back(fault);
}

// Hands out the oldest fault of the kind and counts it down. It takes no lock, relying on the loop
// to hold the mutex while an endpoint runs.
std::optional<TunnelFault> Simulator::takeTunnelFault(EndpointKind kind)
{
    auto it = tunnelFaults_.find(kind);
    if (it == tunnelFaults_.end() || it->second.empty())
        return std::nullopt;
    TunnelFault fault = it->second.front();
    // A count of 0 means no limit, so such a fault stays in front and hides those behind it until
    // clearFaults. With a count of 2, the first call leaves 1, the second reaches 0 and erases the
    // fault, and the third call gets the next one. The returned copy keeps the count from before
    // the decrement.
    if (fault.times != 0 && --it->second.front().times == 0)
        it->second.erase(it->second.begin());
    return fault;
}

void Simulator::addEndpoint(std::unique_ptr<Endpoint> endpoint)
{
    std::lock_guard lock(mutex_);
    endpoints_.push_back(std::move(endpoint));
    wake();
}

std::string Simulator::serveVcan(const std::string& name, const std::string& dir)
{
    auto endpoint = makeVcanEndpoint(*this, name, dir);
    // Taken before the endpoint is moved away, since the pointer is null afterwards.
    std::string line = endpoint->describe();
    {
        std::lock_guard lock(mutex_);
        if (vcanPath_.empty())
            vcanPath_ = (dir.empty() ? defaultVcanDir() : dir) + "/" + name;
    }
    addEndpoint(std::move(endpoint));
    return line;
}

std::string Simulator::serveTcp(const std::string& host, uint16_t port)
{
    auto endpoint = makeTcpEndpoint(*this, host, port);
    std::string line = endpoint->describe();
    addEndpoint(std::move(endpoint));
    return line;
}

std::string Simulator::servePty(const std::string& link)
{
    auto endpoint = makePtyEndpoint(*this, link);
    std::string line = endpoint->describe();
    addEndpoint(std::move(endpoint));
    return line;
}

std::vector<std::string> Simulator::endpointLines() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (auto& e : endpoints_)
        lines.push_back(e->describe());
    return lines;
}

// Reads the port back from the first TCP endpoint's description. It takes the text after the last
// colon, so "tcp ADDR:5000" gives 5000 even when the address itself contains colons.
uint16_t Simulator::tcpPort() const
{
    for (const std::string& line : endpointLines())
        if (line.rfind("tcp ", 0) == 0)
            return uint16_t(std::stoul(line.substr(line.rfind(':') + 1)));
    return 0;
}

std::string Simulator::ptyPath() const
{
    for (const std::string& line : endpointLines())
        if (line.rfind("pty ", 0) == 0)
            return line.substr(4);
    return {};
}

std::string Simulator::vcanPath() const
{
    std::lock_guard lock(mutex_);
    return vcanPath_;
}

void Simulator::start()
{
    std::lock_guard lock(mutex_);
    if (running_)
        return;
    running_ = true;
    stopRequested_ = false;
    // Without this, the first tick would count the time since construction or since the previous
    // run as elapsed drive time.
    lastTick_ = Clock::now();
    thread_ = std::thread([this] { loop(); });
}

// Ends the loop first and only then drops the endpoints, so no endpoint is destroyed while the
// loop uses it. It must not be called on the loop thread, which cannot join itself. Nodes and
// journals survive, but endpoints have to be served again before another start.
void Simulator::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        wake();
    }
    // The mutex is free here: the loop needs it to see the stop request, so joining with it held
    // would deadlock.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    running_ = false;
    endpoints_.clear();
    vcanPath_.clear();
    scheduled_.clear();
}

void Simulator::pause()
{
    std::lock_guard lock(mutex_);
    paused_ = true;
    wake();
}

void Simulator::resume()
{
    std::lock_guard lock(mutex_);
    paused_ = false;
    wake();
}

void Simulator::wake()
{
    // The result is ignored on purpose: if the pipe is full, it is already readable and the loop
    // wakes anyway.
    const uint8_t b = 1;
    (void)!::write(wakeFds_[1], &b, 1);
}

void Simulator::inject(const SimFrame& frame)
{
    std::lock_guard lock(mutex_);
    // No sending port is excluded, so all connected clients see the frame, and it is journalled
    // under "api".
    receive(nullptr, frame);
    wake();
}

std::vector<JournalEntry> Simulator::journal() const
{
    std::lock_guard lock(mutex_);
    return journal_.entries();
}

void Simulator::clearJournal()
{
    std::lock_guard lock(mutex_);
    journal_.clear();
    sdoJournal_.clear();
    controlwordJournal_.clear();
}

std::vector<SdoRecord> Simulator::sdoJournal() const
{
    std::lock_guard lock(mutex_);
    return {sdoJournal_.begin(), sdoJournal_.end()};
}

std::vector<ControlwordRecord> Simulator::controlwordJournal() const
{
    std::lock_guard lock(mutex_);
    return {controlwordJournal_.begin(), controlwordJournal_.end()};
}

uint64_t Simulator::nowUs() const
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch_).count());
}

namespace {
constexpr size_t kRecordCapacity = 100000;
constexpr uint32_t kTickMs = 10;
constexpr uint32_t kMaxCatchUpMs = 200; // a stalled loop does not replay more than this

// Appends a record and, once the journal is full, drops the oldest one, which bounds the memory of
// a long run.
template <class T> void keep(std::deque<T>& records, T record)
{
    if (records.size() == kRecordCapacity)
        records.pop_front();
    records.push_back(std::move(record));
}

// Axis of a controlword address, if it is one.
std::optional<unsigned> controlwordAxis(uint16_t index, uint8_t sub)
{
    // Axes lie kAxisStride apart: 0x6040 gives axis 0 and 0x6040 + 2 * kAxisStride gives axis 2,
    // while an index between two such addresses is no controlword. A fifth axis is refused below.
    if (sub != 0 || index < 0x6040 || (index - 0x6040) % kAxisStride != 0)
        return std::nullopt;
    const unsigned axis = (index - 0x6040u) / kAxisStride;
    return axis < 4 ? std::optional<unsigned>(axis) : std::nullopt;
}
} // namespace

void Simulator::observe(Node& node)
{
    const uint8_t id = node.id();
    // The id is captured by value, and the simulator by pointer, so the node must not outlive the
    // simulator. The callback takes no lock and counts on whoever drives the node to hold the
    // mutex.
    node.setSdoObserver([this, id](const SdoAccess& a) {
        SdoRecord r;
        static_cast<SdoAccess&>(r) = a;
        r.timeUs = nowUs();
        r.node = id;
        keep(sdoJournal_, std::move(r));
        // Reads and aborted writes appear only in the SDO journal; the controlword journal gets
        // just the writes that were accepted.
        if (const auto axis = controlwordAxis(a.index, a.sub); axis && a.write && a.abortCode == 0)
            keep(controlwordJournal_, ControlwordRecord{nowUs(), id, *axis, uint16_t(a.value)});
    });
}

void Simulator::controlword(uint8_t node, unsigned axis, uint16_t value)
{
    auto it = nodes_.find(node);
    if (it == nodes_.end())
        return;
    Axis* a = it->second->axis(axis);
    if (!a)
        return;
    a->command(value);
    keep(controlwordJournal_, ControlwordRecord{nowUs(), node, axis, value});
}

void Simulator::setManualClock(bool manual)
{
    std::lock_guard lock(mutex_);
    manualClock_ = manual;
    // Restarts the time base, so that time spent under the manual clock is not replayed when the
    // automatic clock returns.
    lastTick_ = Clock::now();
    wake();
}

bool Simulator::manualClock() const
{
    std::lock_guard lock(mutex_);
    return manualClock_;
}

void Simulator::advanceClock(uint32_t ms)
{
    std::lock_guard lock(mutex_);
    for (auto& [id, node] : nodes_)
        node->advance(ms);
}

// Moves the nodes by whole milliseconds once at least kTickMs have passed. After 7 ms it leaves
// lastTick_ alone, so the time adds up; after 13.6 ms it advances 13 and the remaining 0.6 ms
// counts towards the next tick.
void Simulator::tickClock(Clock::time_point now)
{
    if (manualClock_)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick_);
    if (elapsed.count() < kTickMs)
        return;
    // Moves by the full elapsed time, not the capped one: after a stall of 350 ms the nodes
    // advance 200 ms and the other 150 ms are dropped instead of being caught up later.
    lastTick_ += elapsed;
    const uint32_t ms = std::min<uint32_t>(uint32_t(elapsed.count()), kMaxCatchUpMs);
    for (auto& [id, node] : nodes_)
        node->advance(ms);
}

// Entries already in the journal count too, so a frame that arrived before the call is found. Do
// not call it with the mutex held, for instance inside withNode: the wait releases only one level
// of the recursive lock, and the loop could then add nothing.
bool Simulator::waitForJournal(const std::function<bool(const JournalEntry&)>& match,
                               std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + timeout;
    uint64_t next = journal_.firstNumber();
    while (true) {
        // Continues by entry number rather than position, so nothing is tested twice, and skips
        // ahead if the journal has meanwhile dropped old entries.
        for (next = std::max(next, journal_.firstNumber()); next < journal_.endNumber(); ++next)
            if (match(journal_.byNumber(next)))
                return true;
        if (journalChanged_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // An entry may have been added between the timeout and getting the mutex back, so the
            // rest is checked once more before giving up.
            for (next = std::max(next, journal_.firstNumber()); next < journal_.endNumber(); ++next)
                if (match(journal_.byNumber(next)))
                    return true;
            return false;
        }
    }
}

void Simulator::journalFrame(const std::string& port, Direction direction, const SimFrame& frame)
{
    JournalEntry e;
    e.timeUs = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch_).count());
    e.direction = direction;
    e.port = port;
    e.frame = frame;
    journal_.add(std::move(e));
    journalChanged_.notify_all();
}

void Simulator::journalTunnel(const Port& port, Direction direction, uint8_t command,
                              const std::vector<uint8_t>& bytes)
{
    JournalEntry e;
    e.timeUs = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch_).count());
    e.direction = direction;
    e.port = port.name();
    e.tunnelCommand = command;
    e.bytes = bytes;
    journal_.add(std::move(e));
    journalChanged_.notify_all();
}

// Locks again although the loop and inject already hold the mutex, which the recursive type
// permits. The received frame is journalled before anything it causes, so the journal reads in
// order of cause and effect.
void Simulator::receive(Port* from, const SimFrame& frame)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    journalFrame(from ? from->name() : "api", Direction::Received, frame);
    // Bus semantics: every other client sees the frame too.
    for (auto& endpoint : endpoints_)
        endpoint->forEachPort([&](Port& port) {
            if (&port != from)
                port.sendFrame(frame);
        });
    // Replies are collected first, so every node has handled the frame before the first answer
    // goes out.
    std::vector<Outgoing> out;
    for (auto& [id, node] : nodes_)
        node->handleFrame(frame, out);
    dispatch(out, now);
    // Comes after the dispatch, so an immediate reply to the restart command is sent before the
    // TCP clients may be dropped.
    takeReboots(now);
    updateHeartbeats(now);
}

void Simulator::dispatch(const std::vector<Outgoing>& outgoing, Clock::time_point now)
{
    bool queued = false;
    for (const Outgoing& o : outgoing) {
        auto due = now + std::chrono::milliseconds(o.delayMs);
        // A node answers its SDO requests in order: a reply waits behind a delayed one.
        bool held = false;
        // Matches the ids 0x580 to 0x5FF. If a reply with id 0x585 is due in 40 ms and the next
        // one has no delay, the next one takes over that due time and is queued behind it.
        if ((o.frame.id & 0x780u) == 0x580u)
            for (const Scheduled& s : scheduled_)
                if (s.frame.id == o.frame.id && s.due >= due) {
                    due = s.due;
                    held = true;
                }
        // Keep the order of a node's frames: nothing overtakes a frame still waiting.
        if (o.delayMs == 0 && !queued && !held) {
            transmit(o.frame);
        } else {
            // The sequence number keeps frames with the same due time in order. It also keeps them
            // distinct: the set would discard a second frame that compares equal.
            scheduled_.insert(Scheduled{due, seq_++, o.frame});
            queued = true;
        }
    }
}

// Goes to the ports only: nodes do not receive each other's frames.
void Simulator::transmit(const SimFrame& frame)
{
    journalFrame("bus", Direction::Sent, frame);
    for (auto& endpoint : endpoints_)
        endpoint->forEachPort([&](Port& port) { port.sendFrame(frame); });
}

// Touches just the nodes that report a change, because setting the due time again on every call
// would keep pushing the next heartbeat back. The first one goes out a full period after the
// change.
void Simulator::updateHeartbeats(Clock::time_point now)
{
    for (auto& [id, node] : nodes_) {
        if (!node->takeHeartbeatChanged())
            continue;
        if (node->heartbeatPeriodMs() == 0 || node->silent())
            heartbeats_.erase(id);
        else
            heartbeats_[id] = now + std::chrono::milliseconds(node->heartbeatPeriodMs());
    }
}

// Sends what has fallen due. Restarts run first, so a node rebuilt in this round already has its
// new heartbeat settings when the heartbeats are checked.
void Simulator::runTimers(Clock::time_point now)
{
    runReboots(now);
    for (auto& endpoint : endpoints_)
        endpoint->forEachPort([&](Port& port) { port.releaseHeld(now); });
    while (!scheduled_.empty() && scheduled_.begin()->due <= now) {
        // Copied because the erase destroys the queued frame before it is sent.
        const SimFrame frame = scheduled_.begin()->frame;
        scheduled_.erase(scheduled_.begin());
        transmit(frame);
    }
    for (auto it = heartbeats_.begin(); it != heartbeats_.end();) {
        auto node = nodes_.find(it->first);
        if (node == nodes_.end() || node->second->heartbeatPeriodMs() == 0
            || node->second->silent()) {
            it = heartbeats_.erase(it);
            continue;
        }
        if (it->second <= now) {
            transmit(node->second->heartbeatFrame());
            // Adding to the due time rather than to now avoids drift: with a period of 100 ms, a
            // heartbeat due at 1000 and sent at 1030 is next due at 1100. After a stall until 1350
            // the next is due at 1350, so the missed ones are not sent as a burst.
            it->second = std::max(
                it->second + std::chrono::milliseconds(node->second->heartbeatPeriodMs()), now);
        }
        ++it;
    }
}

// Finds the earliest deadline among queued frames, heartbeats, held replies, restarts and the
// clock tick, with 200 ms as the upper limit. A new kind of timer has to be added here as well, or
// it may fire up to that much late.
int Simulator::pollTimeoutMs(Clock::time_point now) const
{
    Clock::time_point next = now + std::chrono::milliseconds(200);
    if (!scheduled_.empty())
        next = std::min(next, scheduled_.begin()->due);
    for (auto& [id, due] : heartbeats_)
        next = std::min(next, due);
    for (auto& endpoint : endpoints_)
        endpoint->forEachPort([&](Port& port) {
            if (const auto held = port.heldUntil())
                next = std::min(next, *held);
        });
    for (auto& [id, reboot] : reboots_)
        if (reboot.due)
            next = std::min(next, *reboot.due);
    if (!manualClock_ && !nodes_.empty())
        next = std::min(next, lastTick_ + std::chrono::milliseconds(kTickMs));
    if (next <= now)
        return 0;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
    // deadline.
    return int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

// Each round builds the poll set under the mutex, polls without it, then serves descriptors and
// timers under it again. The two vectors run in parallel: owners[i] is the endpoint of fds[i], and
// entry 0 is the wake-up pipe, which has no owner.
void Simulator::loop()
{
    std::vector<pollfd> fds;
    std::vector<Endpoint*> owners;
    while (true) {
        int timeout = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
                return;
            fds.clear();
            owners.clear();
            fds.push_back({wakeFds_[0], POLLIN, 0});
            owners.push_back(nullptr);
            // Paused, the loop waits for the wake-up alone, as a stopped process would.
            timeout = paused_ ? -1 : pollTimeoutMs(Clock::now());
            for (auto& endpoint : endpoints_) {
                if (paused_)
                    break;
                // Must come before maxWaitMs: the pseudo-terminal decides here whether it is idle,
                // and its wait depends on that. With 150 ms to the next timer and an idle terminal
                // asking for 20, the loop polls for 20.
                endpoint->collectFds(fds);
                // Assigns the descriptors just appended to this endpoint; one that added none gets
                // no entry.
                owners.resize(fds.size(), endpoint.get());
                if (const int wait = endpoint->maxWaitMs(); wait >= 0)
                    timeout = std::min(timeout, wait);
            }
        }
        // Polled without the mutex, so other threads can change the simulator meanwhile. What was
        // collected above may therefore be out of date, and the flags and owners are checked again
        // below.
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        std::lock_guard lock(mutex_);
        if (stopRequested_)
            return;
        if (ready > 0 && fds[0].revents) {
            uint8_t drain[64];
            // Reads until the pipe is empty, so many wake-ups lead to one round and none is left
            // over to end the next poll early.
            while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
            }
        }
        // A pause may have come during the poll. Ready descriptors are left unread and report
        // again after resume.
        if (paused_)
            continue;
        if (ready > 0) {
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                // An endpoint added or removed since the poll set was built is skipped this round.
                if (std::none_of(endpoints_.begin(), endpoints_.end(),
                                 [&](auto& e) { return e.get() == owners[i]; }))
                    continue;
                owners[i]->onReady(fds[i].fd, fds[i].revents);
            }
        }
        // Runs after the endpoints, so a reply they queued that is already due goes out in this
        // round.
        runTimers(Clock::now());
        tickClock(Clock::now());
    }
}

Node* Simulator::bufferNodeFor(uint8_t bufferNo)
{
    // The buffers are device-wide: the chosen node answers, by default the first that has them.
    const uint8_t wanted = bufferNode_;
    // The map is ordered by id, so the first match is the lowest node. A chosen node that lacks
    // the object gives null; no other node steps in. Buffer 3 is looked up as index 0x5203.
    for (auto& [id, node] : nodes_)
        if ((wanted == 0 || id == wanted) && node->objects().hasIndex(uint16_t(0x5200 + bufferNo)))
            return node.get();
    return nullptr;
}

// Packs subindexes 1 to 250 as four bytes each: subindex 1 fills bytes 0 to 3 and subindex 250
// fills bytes 996 to 999. A missing node or value leaves zeros, so the length is constant.
std::array<uint8_t, 1000> Simulator::bufferData(uint8_t bufferNo)
{
    std::array<uint8_t, 1000> data{};
    if (Node* node = bufferNodeFor(bufferNo))
        for (int s = 1; s <= 250; ++s)
            putU32(&data[size_t(s - 1) * 4],
                   node->objects().value(uint16_t(0x5200 + bufferNo), uint8_t(s)).value_or(0));
    return data;
}

// Expects a complete message whose data starts after four header bytes: 40 bytes for the two
// commands that carry motion data, 6 for a motion request and 5 for a buffer request. An empty
// result means there are no bytes to send back.
std::vector<uint8_t> Simulator::tunnelCommand(Port*, uint8_t command,
                                              const std::vector<uint8_t>& message, uint32_t* lateMs)
{
    std::lock_guard lock(mutex_);
    switch (command) {
    case tunnel_cmd::MotionData:
        std::copy_n(message.begin() + 4, 36, motionRecords_.begin());
        return {};
    case tunnel_cmd::SendReceiveRequest: {
        std::copy_n(message.begin() + 4, 36, motionRecords_.begin());
        return encodeMessage(tunnel_cmd::SendReceiveReply,
                             {motionRecords_.begin(), motionRecords_.end()});
    }
    case tunnel_cmd::MotionRequest: {
        // The last motion data the host sent, under the ids it asks for.
        std::vector<uint8_t> records(motionRecords_.begin(), motionRecords_.end());
        // The 36 bytes form two records of 18, each with its id in the first byte. Only the local
        // copy is changed, so the stored motion data keeps the ids the host sent.
        records[0] = message[4];
        records[18] = message[5];
        return encodeMessage(tunnel_cmd::MotionReply, records);
    }
    case tunnel_cmd::BufferRequest: {
        const uint8_t bufferNo = message[4];
        Node* node = bufferNodeFor(bufferNo);
        // The delay is taken only when the caller can receive it; otherwise the node is not asked
        // for it.
        if (node && lateMs)
            *lateMs = node->takeStreamReplyDelay(uint16_t(0x5200 + bufferNo), 0);
        const auto data = bufferData(bufferNo);
        // The fourth byte is the low byte of the data's length, as in the other framed messages.
        std::vector<uint8_t> reply{0x02, 0xF0, tunnel_cmd::BufferReply,
                                   uint8_t(kBufferReplySize - 4)};
        reply.insert(reply.end(), data.begin(), data.end());
        return reply;
    }
    default: return {};
    }
}

} // namespace drivesim
