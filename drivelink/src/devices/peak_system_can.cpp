/*
 * Maps channel names and bit rates to adapter codes and moves standard CAN frames over the chosen
 * channel. Open resolves both and initialises the channel; Start then confirms the rate code, and
 * Write and Read use the handle kept in m_handle, where 0 means no channel and makes them fail
 * with -1. m_initialisedBtr records the code in force, so Open followed by Start programs the
 * channel once. Separately, the enumeration functions keep a process-wide name list under the
 * shared list lock, and an index refers to its latest rebuild.
 */
#include "drivelink/src/devices/peak_system_can.h"

#include "drivelink/src/devices/device_lists.h"

#include "platform/can/peak_api.h"
#include "platform/sys/clock.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace drivelink {

namespace pk = trelm::pkcan;

namespace {

constexpr size_t kNameBufferSize = 128;
constexpr int kOpenTimeoutMs = 50;

struct BtrRow {
    int bitRate;
    uint16_t btr;
};
constexpr BtrRow kBitRates[] = {
    {1000000, pk::kBtr1M},  {500000, pk::kBtr500K}, {250000, pk::kBtr250K}, {125000, pk::kBtr125K},
    {100000, pk::kBtr100K}, {50000, pk::kBtr50K},   {10000, pk::kBtr10K},
};

// Names are kept as static texts: "PCAN_<bus><n>".
struct ChannelTable {
    std::array<std::array<char, 16>, 59> names{};
    std::array<PeakChannel, 59> rows{};

    // The loops add 8 + 1 + 16 + 16 + 2 + 16 = 59 rows, which must match the array sizes. Each row
    // points into this object's own names, so a copied table would still point at the original's
    // texts.
    ChannelTable()
    {
        size_t i = 0;
        auto add = [&](const char* bus, int n, uint16_t handle) {
            std::snprintf(names[i].data(), names[i].size(), "PCAN_%s%d", bus, n);
            rows[i] = {names[i].data(), handle};
            ++i;
        };
        for (int n = 1; n <= 8; ++n)
            add("ISABUS", n, static_cast<uint16_t>(0x20 + n));
        add("DNGBUS", 1, 0x31);
        // From the ninth channel on, the handles move to a wider range: n = 8 gives 0x48, n = 9
        // gives 0x409.
        for (int n = 1; n <= 16; ++n)
            add("PCIBUS", n, static_cast<uint16_t>(n <= 8 ? 0x40 + n : 0x400 + n));
        for (int n = 1; n <= 16; ++n)
            add("USBBUS", n, static_cast<uint16_t>(n <= 8 ? 0x50 + n : 0x500 + n));
        for (int n = 1; n <= 2; ++n)
            add("PCCBUS", n, static_cast<uint16_t>(0x60 + n));
        for (int n = 1; n <= 16; ++n)
            add("LANBUS", n, static_cast<uint16_t>(0x800 + n));
    }
};

const ChannelTable& channelTable()
{
    static const ChannelTable table;
    return table;
}

std::vector<std::string> g_peakFoundChannels;

} // namespace

std::span<const PeakChannel> PeakChannelTable() { return channelTable().rows; }

uint16_t FindPeakChannelHandle(const std::string& name)
{
    for (const auto& row : PeakChannelTable()) {
        if (name == row.name)
            return row.handle;
    }
    return 0;
}

uint16_t FindPeakBitRateCode(int bitRate)
{
    for (const auto& row : kBitRates) {
        if (row.bitRate == bitRate)
            return row.btr;
    }
    return 0;
}

PeakSystemCan::PeakSystemCan(std::string name, int bitRate, int frameFlag, int accCode, int accMask)
    : DevBusCAN(std::move(name), bitRate, frameFlag, accCode, accMask)
{}

// The base class and its lock still exist here, so Close can take the lock; with no channel held
// it does nothing.
PeakSystemCan::~PeakSystemCan() { Close(); }

int PeakSystemCan::Open()
{
    // Close below takes this lock again, which works because it is re-entrant.
    DevBusLock lock(*this);
    // Opening again first releases the channel initialised so far.
    Close();
    const uint16_t handle = FindPeakChannelHandle(name());
    // The channel is initialised at the caller's rate, so the interface's rate is set or checked
    // once, here; a rate without a code initialises nothing and Start reports it.
    const uint16_t btr = FindPeakBitRateCode(m_bitRate);
    m_handle = 0;
    m_initialisedBtr = 0;
    if (btr != 0) {
        if (pk::initialize(handle, btr, 0, 0, 0) == pk::kOk) {
            m_handle = handle;
            m_initialisedBtr = btr;
        } else {
            // Open still returns 0 after this; m_handle stays 0, so Start is the call that returns
            // -1.
            keepChannelStatus(handle);
        }
    }
    m_paramValue = 0;
    pk::getValue(m_handle, pk::kParamBusState, &m_paramValue, sizeof m_paramValue);
    SetTimeouts(kOpenTimeoutMs, kOpenTimeoutMs);
    return 0;
}

int PeakSystemCan::SetBitRate(int bitRate)
{
    const uint16_t btr = FindPeakBitRateCode(m_bitRate);
    if (btr == 0) {
        setStatusText("Invaild Bit Rate");
        return -1;
    }
    if (m_handle == 0)
        return -1;
    // Already initialised at that rate: the interface is not stopped and re-rated again.
    if (btr != m_initialisedBtr) {
        pk::uninitialize(m_handle);
        // Cleared before the new attempt, so that after a failure the next call does not take the
        // channel for initialised and tries again.
        m_initialisedBtr = 0;
        if (pk::initialize(m_handle, btr, 0, 0, 0) != pk::kOk) {
            keepChannelStatus(m_handle);
            return -1;
        }
        m_initialisedBtr = btr;
    }
    m_bitRate = bitRate;
    return 0;
}

void PeakSystemCan::keepChannelStatus(uint16_t handle)
{
    // An empty text leaves the earlier status text in place.
    if (std::string text = pk::statusText(handle); !text.empty())
        setStatusText(std::move(text));
}

// After a successful Open the codes match, so this passes without touching the channel.
int PeakSystemCan::Start() { return SetBitRate(m_bitRate); }

int PeakSystemCan::Close()
{
    DevBusLock lock(*this);
    if (m_handle != 0) {
        pk::uninitialize(m_handle);
        m_handle = 0;
        m_initialisedBtr = 0;
    }
    return 0;
}

int PeakSystemCan::Flush()
{
    if (m_handle == 0)
        return -1;
    return pk::reset(m_handle) == pk::kOk ? 0 : -1;
}

int PeakSystemCan::Write(uint32_t id, const uint8_t* data, int count)
{
    if (m_handle == 0 || count < 0 || (count > 0 && !data))
        return -1;
    pk::Message message{};
    message.id = id;
    message.type = pk::kMsgStandard;
    // A longer request is cut, not refused: a count of 12 sends 8 bytes and returns 8.
    message.length = static_cast<uint8_t>(count > 8 ? 8 : count);
    if (message.length > 0)
        std::memcpy(message.data, data, message.length);
    if (pk::write(m_handle, &message) != pk::kOk)
        return -1;
    return message.length;
}

int PeakSystemCan::Read(uint32_t* id, uint8_t* data, int size)
{
    if (m_handle == 0)
        return -1;
    const uint64_t start = trelm::sys::tickMs();
    const uint64_t timeout = static_cast<uint64_t>(readWait() < 0 ? 0 : readWait());
    pk::Message message{};
    pk::Timestamp timestamp{};
    for (;;) {
        // The queue is read before the clock is checked, so a frame already waiting is returned
        // even with a time-out of 0.
        const uint32_t status = pk::read(m_handle, &message, &timestamp);
        if (status == pk::kOk)
            break;
        if (status != pk::kQueueEmpty)
            return -1;
        const uint64_t elapsed = trelm::sys::tickMs() - start;
        if (elapsed > timeout)
            return -1;
        // Sleep on the channel until a frame comes or the time-out has passed.
        const uint32_t waited =
            pk::waitForMessage(m_handle, static_cast<int>(timeout - elapsed + 1));
        // An empty queue after the wait is no error here; the loop reads once more and then checks
        // the time.
        if (waited != pk::kOk && waited != pk::kQueueEmpty)
            return -1;
    }
    const uint8_t length = message.length > 8 ? 8 : message.length;
    if (id)
        *id = message.id;
    // At most 8 bytes, and no more than a smaller caller buffer holds.
    if (data && size > 0)
        std::memcpy(data, message.data, length < size ? length : static_cast<size_t>(size));
    // This is the frame's length, not the bytes copied: an 8-byte frame read into a 4-byte buffer
    // copies 4 and returns 8.
    return length;
}

int EnumeratePeakChannels()
{
    std::lock_guard lock(DeviceListMutex());
    g_peakFoundChannels.clear();
    for (const auto& row : PeakChannelTable()) {
        if (pk::channelAvailable(row.handle) == pk::kOk)
            g_peakFoundChannels.emplace_back(row.name);
    }
    return static_cast<int>(g_peakFoundChannels.size());
}

int GetPeakChannelName(uint32_t index, char* name)
{
    std::lock_guard lock(DeviceListMutex());
    // Checked under the list lock, so a rebuild on another thread cannot shrink the list between
    // the check and the copy.
    if (index >= g_peakFoundChannels.size() || !name)
        return -1;
    std::snprintf(name, kNameBufferSize, "%s", g_peakFoundChannels[index].c_str());
    return 0;
}

} // namespace drivelink
