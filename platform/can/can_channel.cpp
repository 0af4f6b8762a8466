/*
 * Keeps the open and bus-on state of a channel and checks it before reading, writing or changing
 * the rate, so the back-end hooks run only on an open link. A caller picks an entry from the
 * listing, has a closed channel made from it, opens it, sets the rate and goes on the bus. Frames
 * then pass through the shared encoding, filtering and length capping around the hooks. Failures
 * leave a text in the channel beside the returned result.
 */
#include "platform/can/can_channel.h"

#include "platform/can/inprocess_bus.h"
#include "platform/can/socketcan_channel.h"
#include "platform/can/virtual_channel.h"
#include "platform/sys/clock.h"

#include <cstdlib>

namespace trelm::can {

bool CanChannel::fail(std::string text)
{
    m_statusText = std::move(text);
    return false;
}

bool CanChannel::requireOpen(const char* what)
{
    if (m_open)
        return true;
    return fail(std::string("Cannot ") + what + ": channel " + m_name + " is not open");
}

bool CanChannel::open()
{
    // Opening an open channel succeeds without touching the link, the bus state or the last
    // failure text.
    if (m_open)
        return true;
    if (!openLink())
        return false;
    m_open = true;
    m_busOn = false;
    m_statusText.clear();
    return true;
}

void CanChannel::close()
{
    if (!m_open)
        return;
    // The bus-off hook has to run before the link goes: the in-process back end locks its endpoint
    // there, and closeLink() releases that endpoint.
    if (m_busOn)
        busOff();
    closeLink();
    m_open = false;
}

bool CanChannel::setBitRate(int bitRate)
{
    if (!requireOpen("set the bit rate"))
        return false;
    if (bitRate <= 0)
        return fail("Invalid bit rate " + std::to_string(bitRate));
    if (!applyBitRate(bitRate))
        return false;
    // Stored only after the back end accepted the rate, so a refused change leaves bitRate() at
    // the previous value.
    m_bitRate = bitRate;
    return true;
}

// Works on a closed channel too, and opening or closing does not reset it. The filter is applied
// in read(), so it also covers frames already waiting. With code 0x120 and mask 0x7F0, identifiers
// 0x120 to 0x12F pass.
void CanChannel::setAcceptanceFilter(uint32_t code, uint32_t mask)
{
    m_accCode = code;
    m_accMask = mask;
}

bool CanChannel::busOn()
{
    if (!requireOpen("go on the bus"))
        return false;
    if (!m_busOn) {
        // Flushing comes before the hook, so frames that arrive once the back end is told it is on
        // the bus are kept.
        flushReceive();
        m_busOn = true;
        busStateChanged(true);
    }
    return true;
}

bool CanChannel::busOff()
{
    if (!requireOpen("go off the bus"))
        return false;
    if (m_busOn) {
        m_busOn = false;
        busStateChanged(false);
    }
    return true;
}

CanResult CanChannel::write(const CanFrame& frame, int timeoutMs)
{
    // Checked before encoding, because encodeDataFrame() masks the identifier to 11 bits and 0x800
    // would go out as 0.
    if (frame.id > kMaxStandardId) {
        fail("Identifier " + std::to_string(frame.id) + " is not an 11-bit identifier");
        return CanResult::Error;
    }
    return writeRaw(encodeDataFrame(frame), timeoutMs);
}

CanResult CanChannel::writeRaw(const can_frame& raw, int timeoutMs)
{
    if (!requireOpen("write"))
        return CanResult::Error;
    if (!m_busOn) {
        fail("Cannot write: channel " + m_name + " is off the bus");
        return CanResult::Error;
    }
    can_frame out = raw;
    // Only the length is altered, and on a copy; the flag bits in the identifier pass through,
    // which lets remote frames out.
    out.can_dlc = capDlc(out.can_dlc);
    return sendFrame(out, timeoutMs < 0 ? 0 : timeoutMs);
}

CanResult CanChannel::read(CanFrame& frame, int timeoutMs)
{
    if (!requireOpen("read"))
        return CanResult::Error;
    if (!m_busOn) {
        fail("Cannot read: channel " + m_name + " is off the bus");
        return CanResult::Error;
    }
    const sys::Deadline deadline(timeoutMs);
    // Frames the reader does not want are dropped while the time-out runs; once it has run out,
    // a bounded number more are looked at, so a wanted frame queued behind them is still found.
    constexpr int kLateSkips = 64;
    int lateSkips = 0;
    for (;;) {
        can_frame raw{};
        const CanResult r = receiveFrame(raw, deadline.remainingMs());
        if (r != CanResult::Ok)
            return r;
        // Decoding writes to the caller's frame before the filter is tested, so after a Timeout it
        // may hold a rejected frame. Use it only on Ok.
        if (decodeReceivedFrame(raw, frame) && acceptanceMatches(frame.id, m_accCode, m_accMask))
            return CanResult::Ok;
        // The count starts once the deadline has expired: 64 unwanted frames are skipped and the
        // 65th ends the read.
        if (deadline.expired() && ++lateSkips > kLateSkips)
            return CanResult::Timeout;
    }
}

void CanChannel::flushReceive()
{
    if (!m_open)
        return;
    can_frame raw{};
    // Bounded, so a peer that floods the channel cannot keep the caller here.
    for (int i = 0; i < 100000 && receiveFrame(raw, 0) == CanResult::Ok; ++i) {
    }
}

CanEnvironment CanEnvironment::fromProcess()
{
    CanEnvironment env;
    // A variable that is set but empty counts as unset and keeps the default.
    if (const char* root = std::getenv("TRELM_SYSFS_ROOT"); root && *root)
        env.sysfsRoot = root;
    if (const char* dir = std::getenv("TRELM_VCAN_DIR"); dir && *dir)
        env.vcanDir = dir;
    return env;
}

std::string CanChannelInfo::description() const
{
    switch (backend) {
    case CanBackend::SocketCan:
        return name + " (" + (driver.empty() ? std::string("socketcan") : driver) + ")";
    case CanBackend::Virtual: return name + " (virtual)";
    case CanBackend::InProcess: return name + " (in-process)";
    }
    return name;
}

std::vector<CanChannelInfo> listCanChannels(CanAdapterKind kind, const CanEnvironment& env)
{
    std::vector<CanChannelInfo> out;
    const auto interfaces = listSocketCanInterfaces(env.sysfsRoot);
    // Appends the interfaces of one driver family. Both passes use the same snapshot, and their
    // order sets the numbering: with can0 PEAK, can1 Kvaser and can2 other, the Kvaser kind lists
    // can1, then can2.
    auto addInterfaces = [&](auto keep) {
        for (const auto& itf : interfaces) {
            if (keep(driverFamily(itf.driver)))
                out.push_back({CanBackend::SocketCan, itf.name, itf.driver});
        }
    };
    if (kind == CanAdapterKind::Kvaser) {
        addInterfaces([](DriverFamily f) { return f == DriverFamily::Kvaser; });
        addInterfaces([](DriverFamily f) { return f == DriverFamily::Other; });
    } else {
        addInterfaces([](DriverFamily f) { return f == DriverFamily::Peak; });
        addInterfaces([](DriverFamily f) { return f == DriverFamily::Other; });
    }
    for (const auto& name : listVirtualChannels(env.vcanDir))
        out.push_back({CanBackend::Virtual, name, {}});
    for (const auto& name : InProcessCanBus::names())
        out.push_back({CanBackend::InProcess, name, {}});
    return out;
}

std::unique_ptr<CanChannel> makeCanChannel(const CanChannelInfo& info, const CanEnvironment& env)
{
    switch (info.backend) {
    case CanBackend::SocketCan: return std::make_unique<SocketCanChannel>(info.name);
    case CanBackend::Virtual: return std::make_unique<VirtualCanChannel>(info.name, env.vcanDir);
    case CanBackend::InProcess: return std::make_unique<InProcessCanChannel>(info.name);
    }
    return nullptr;
}

} // namespace trelm::can
