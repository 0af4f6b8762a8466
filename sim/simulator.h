#pragma once
// The simulated bus with its nodes and endpoints, run by one event-loop thread. Tests use it in
// process (start and stop, nodes, faults, journal); the drivesim executable wraps it.
#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/fault.h"
#include "sim/frame.h"
#include "sim/journal.h"
#include "sim/node.h"

namespace drivesim {

class Simulator;
using Clock = std::chrono::steady_clock;

// One connection on which frames reach the bus: a client of the virtual channel, the TCP client or
// the pseudo-terminal.
class Port {
public:
    virtual ~Port() = default;
    virtual void sendFrame(const SimFrame& frame) = 0;
    virtual const std::string& name() const = 0;
    // A port that holds back what it sends until a late reply is due: when, and the release.
    virtual std::optional<Clock::time_point> heldUntil() const { return std::nullopt; }
    virtual void releaseHeld(Clock::time_point /*now*/) {}
};

enum class EndpointKind : uint8_t { Vcan, Tcp, Pty };

// A listening place (socket file, TCP port, pseudo-terminal) and the ports it has open.
class Endpoint {
public:
    virtual ~Endpoint() = default;
    virtual EndpointKind kind() const = 0;
    // The line the executable prints for it: "vcan NAME", "tcp ADDR:PORT", "pty PATH".
    virtual std::string describe() const = 0;
    // File descriptors to watch, and what to do when one is ready.
    virtual void collectFds(std::vector<pollfd>& fds) = 0;
    virtual void onReady(int fd, short revents) = 0;
    virtual void forEachPort(const std::function<void(Port&)>& f) = 0;
    // Drops the connected clients (a TCP gateway that goes down with its drive); most keep theirs.
    virtual void closeClients() {}
    // The longest the loop may wait before it calls collectFds again (negative: no limit).
    virtual int maxWaitMs() const { return -1; }
};

struct TunnelMessage;

class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Nodes. Adding a node whose id is taken replaces it.
    void addNode(const NodeConfig& config);
    bool removeNode(uint8_t id);
    std::vector<uint8_t> nodeIds() const;
    // Runs f on a node under the simulator's lock; false when there is no such node.
    bool withNode(uint8_t id, const std::function<void(Node&)>& f);
    // Every node's replies with data length code 8 (also nodes added later).
    void setStandardDlc(bool on);
    void setSaveProcessingMs(uint32_t ms);
    // Firmware download knobs of every node (also nodes added or rebuilt later).
    void setFirmwareOptions(const FirmwareOptions& options);
    FirmwareOptions firmwareOptions() const;

    // Faults.
    bool injectFault(uint8_t node, const Fault& fault);
    bool injectFault(uint8_t node, uint16_t index, std::optional<uint8_t> sub, const Fault& fault);
    void clearFaults();
    void injectTunnelFault(EndpointKind kind, const TunnelFault& fault);

    // Endpoints; each returns its describe() line and throws std::runtime_error when it cannot serve.
    // The virtual channel lives in dir, or in $TRELM_VCAN_DIR (default /tmp/trelm-vcan) when dir is empty.
    std::string serveVcan(const std::string& name, const std::string& dir = {});
    std::string serveTcp(const std::string& host, uint16_t port);
    std::string servePty(const std::string& link = {});
    std::vector<std::string> endpointLines() const;
    uint16_t tcpPort() const;     // 0 when no TCP endpoint
    std::string ptyPath() const;  // empty when no pseudo-terminal
    std::string vcanPath() const; // socket file of the first virtual channel

    // The event loop. stop() also closes the endpoints and removes their files.
    void start();
    void stop();
    bool running() const { return running_; }
    // Holds the loop as a stopped process is held: nothing is read, answered, sent or timed until
    // resume, and what clients send meanwhile waits in their links to be served in order.
    void pause();
    void resume();

    // Hands a frame to the bus as if a client had sent it.
    void inject(const SimFrame& frame);

    // Journal.
    std::vector<JournalEntry> journal() const;
    // Every SDO access the nodes served, and the controlwords that reached an axis, oldest first.
    std::vector<SdoRecord> sdoJournal() const;
    std::vector<ControlwordRecord> controlwordJournal() const;
    // Clears all three journals.
    void clearJournal();

    // The drive model's clock. While the loop runs, the axes advance on their own every few
    // milliseconds; a manual clock stops that, and only advanceClock moves them.
    void setManualClock(bool manual);
    // The node whose capture buffers the TCP buffer command returns; 0 (the default) for the
    // lowest node that has capture objects.
    void setBufferNode(uint8_t nodeId) { bufferNode_ = nodeId; }
    bool manualClock() const;
    void advanceClock(uint32_t ms);
    // Waits until the journal holds an entry that matches, at most timeout; returns whether it does.
    bool waitForJournal(const std::function<bool(const JournalEntry&)>& match,
                        std::chrono::milliseconds timeout);

    // Called by the endpoints on the loop thread.
    void receive(Port* from, const SimFrame& frame);
    // Answers a TCP-only command; lateMs, when given, receives how late a buffer reply goes out
    // (a late stream reply fault on the buffer node's object 0x5200 + n).
    std::vector<uint8_t> tunnelCommand(Port* from, uint8_t command,
                                       const std::vector<uint8_t>& message,
                                       uint32_t* lateMs = nullptr);
    std::optional<TunnelFault> takeTunnelFault(EndpointKind kind);
    // Answers a stream command (list read 4, buffer read 6, command list 0x50) for the nodes
    // served; lateMs, when given, receives how late the reply goes out (a late stream reply fault).
    std::vector<uint8_t> streamCommand(const std::vector<uint8_t>& request,
                                       uint32_t* lateMs = nullptr);
    void journalTunnel(const Port& port, Direction direction, uint8_t command,
                       const std::vector<uint8_t>& bytes);

private:
    struct Scheduled {
        Clock::time_point due;
        uint64_t seq;
        SimFrame frame;
        bool operator<(const Scheduled& o) const
        {
            return due != o.due ? due < o.due : seq < o.seq;
        }
    };

    void loop();
    void wake();
    void addEndpoint(std::unique_ptr<Endpoint> endpoint);
    void dispatch(const std::vector<Outgoing>& outgoing, Clock::time_point now);
    void transmit(const SimFrame& frame);
    void updateHeartbeats(Clock::time_point now);
    void runTimers(Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;
    void journalFrame(const std::string& port, Direction direction, const SimFrame& frame);
    // The node whose capture buffer bufferNo the buffer command returns; null when none has it.
    Node* bufferNodeFor(uint8_t bufferNo);
    std::array<uint8_t, 1000> bufferData(uint8_t bufferNo);
    uint64_t nowUs() const;
    void observe(Node& node);
    void controlword(uint8_t node, unsigned axis, uint16_t value);
    // Applies one entry of a command list to axis 0 of a node; returns the status it reports.
    uint16_t motionCommand(uint8_t node, uint8_t code, uint16_t value);
    void tickClock(Clock::time_point now);
    // Silences the nodes that asked for a restart and plans their rebuild.
    void takeReboots(Clock::time_point now);
    void runReboots(Clock::time_point now);
    std::unique_ptr<Node> makeNode(const NodeConfig& config);

    mutable std::recursive_mutex mutex_;
    std::condition_variable_any journalChanged_;
    Clock::time_point epoch_;
    std::map<uint8_t, std::unique_ptr<Node>> nodes_;
    std::atomic<uint8_t> bufferNode_{0};
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    std::set<Scheduled> scheduled_;
    uint64_t seq_ = 0;
    std::map<uint8_t, Clock::time_point> heartbeats_;
    std::map<EndpointKind, std::vector<TunnelFault>> tunnelFaults_;
    std::string vcanPath_;
    std::array<uint8_t, 36> motionRecords_{};
    Journal journal_;
    std::deque<SdoRecord> sdoJournal_;
    std::deque<ControlwordRecord> controlwordJournal_;
    bool manualClock_ = false;
    Clock::time_point lastTick_;
    bool standardDlc_ = false;
    std::optional<uint32_t> saveProcessingMs_;
    FirmwareOptions firmwareOptions_;
    // Nodes restarting after a firmware command: when they come back and as what.
    struct Reboot {
        std::optional<Clock::time_point> due; // nullopt: never
        NodeConfig config;
    };
    std::map<uint8_t, Reboot> reboots_;
    bool running_ = false;
    bool paused_ = false;
    bool stopRequested_ = false;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace drivesim
