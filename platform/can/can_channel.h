#pragma once
// One CAN channel: open, bit rate, acceptance filter, bus on/off, single frames with a time-out,
// flush and close. Back ends: SocketCAN interfaces, virtual channels served by a bus peer over a
// Unix-domain socket, and in-process buses for unit tests. A channel never receives its own
// frames; reads skip error, remote and extended frames and cap the data length at 8.

#include "platform/can/can_frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trelm::can {

class CanChannel {
public:
    virtual ~CanChannel() = default;
    CanChannel(const CanChannel&) = delete;
    CanChannel& operator=(const CanChannel&) = delete;

    const std::string& name() const { return m_name; }
    // Text of the last failure, empty while nothing failed.
    const std::string& statusText() const { return m_statusText; }
    bool isOpen() const { return m_open; }
    bool isBusOn() const { return m_busOn; }
    int bitRate() const { return m_bitRate; }

    bool open();
    // Goes off the bus and releases the link; harmless when not open.
    void close();
    // Brings the channel to a bit rate in bit/s; the channel must be open.
    bool setBitRate(int bitRate);
    void setAcceptanceFilter(uint32_t code, uint32_t mask);
    // Going on the bus drops frames that were waiting from before.
    bool busOn();
    bool busOff();

    // Sends one standard data frame (identifier up to 0x7FF, length capped at 8).
    CanResult write(const CanFrame& frame, int timeoutMs);
    // Sends a frame in its wire form as it stands (tests use it for error, remote and
    // extended frames).
    CanResult writeRaw(const can_frame& raw, int timeoutMs);
    // Waits at most timeoutMs for the next data frame that passes the acceptance filter.
    // Other frames are dropped within the same time-out. 0 does not wait.
    CanResult read(CanFrame& frame, int timeoutMs);
    // Drops every frame received so far.
    void flushReceive();

protected:
    explicit CanChannel(std::string name) : m_name(std::move(name)) {}

    virtual bool openLink() = 0;
    virtual void closeLink() = 0;
    virtual bool applyBitRate(int /*bitRate*/) { return true; }
    // Called when the channel goes on or off the bus.
    virtual void busStateChanged(bool /*on*/) {}
    virtual CanResult sendFrame(const can_frame& raw, int timeoutMs) = 0;
    // Waits at most timeoutMs for one frame of any kind.
    virtual CanResult receiveFrame(can_frame& raw, int timeoutMs) = 0;

    // Records a failure text; returns false for convenience.
    bool fail(std::string text);

private:
    bool requireOpen(const char* what);

    std::string m_name;
    std::string m_statusText;
    bool m_open = false;
    bool m_busOn = false;
    int m_bitRate = 0;
    uint32_t m_accCode = 0;
    uint32_t m_accMask = 0;
};

// Where channels are found: the root of the sysfs tree (normally "/") and the directory of the
// virtual channels.
struct CanEnvironment {
    std::string sysfsRoot = "/";
    std::string vcanDir = "/tmp/trelm-vcan";
    // $TRELM_SYSFS_ROOT and $TRELM_VCAN_DIR where set, else the defaults.
    static CanEnvironment fromProcess();
};

enum class CanBackend { SocketCan, Virtual, InProcess };

// The adapter kinds that list channels: 1 Kvaser, 2 PEAK.
enum class CanAdapterKind { Kvaser = 1, Peak = 2 };

struct CanChannelInfo {
    CanBackend backend = CanBackend::Virtual;
    std::string name;   // interface, virtual channel or in-process bus name
    std::string driver; // SocketCAN driver name; empty for the other back ends
    // "can0 (kvaser_usb)", "sim0 (virtual)", "bus1 (in-process)".
    std::string description() const;
};

// The channels of one adapter kind, in channel-number order. Kind 1: the Kvaser interfaces, then
// the other non-PEAK CAN interfaces; kind 2: the PEAK interfaces, then the other non-Kvaser CAN
// interfaces (each group in name order); each then followed by the virtual channels and the
// in-process buses, both in name order. Listing opens nothing and never disturbs an open channel.
std::vector<CanChannelInfo> listCanChannels(CanAdapterKind kind, const CanEnvironment& env);

// A closed channel for a listed entry.
std::unique_ptr<CanChannel> makeCanChannel(const CanChannelInfo& info, const CanEnvironment& env);

} // namespace trelm::can
