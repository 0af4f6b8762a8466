#include "drivelink/src/devices/kvaser_can.h"

#include "drivelink/src/devices/device_lists.h"

#include "platform/can/kvaser_api.h"
#include "platform/sys/numbers.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace drivelink {

namespace kv = trelm::kvcan;

namespace {

constexpr size_t kNameBufferSize = 128;

constexpr KvaserBitRate kBitRates[] = {
    {1000000, kv::kBitRate1M, 5, 2},  {500000, kv::kBitRate500K, 5, 2},
    {250000, kv::kBitRate250K, 5, 2}, {125000, kv::kBitRate125K, 5, 2},
    {100000, kv::kBitRate100K, 5, 2}, {50000, kv::kBitRate50K, 5, 2},
    {10000, kv::kBitRate10K, 11, 4},
};

struct StatusRow {
    int status;
    const char* text;
};
constexpr StatusRow kStatusTexts[] = {
    {0, "Normal successful completion."},
    {-1, "Error in parameter."},
    {-2, "There were no messages to read."},
    {-3, "Specified device or channel not found."},
    {-4, "Out of memory."},
    {-5, "No channels available."},
    {-7, "Timeout occurred."},
    {-8, "The library is not initialized."},
    {-9, "Out of handles."},
    {-10, "Handle is invalid."},
    {-12, "Driver type not supported."},
    {-13, "Transmit buffer overflow."},
    {-15, "A hardware error has occurred."},
    {-16, "A driver DLL can't be found or loaded."},
    {-17, "A DLL seems to have wrong version."},
    {-18, "Error when initializing a DLL."},
    {-23, "Can't find or load kernel driver."},
    {-28, "Error (missing data) in the Registry."},
    {-30, "Internal error in the driver."},
    {-31, "Access denied."},
    {-32, "Not implemented."},
};

std::atomic<int> g_kvaserInstanceCount{0};
std::vector<std::string> g_kvaserChannelNames;

// The decimal number at the start of a name: leading white space and one sign are allowed,
// reading stops at the first other character, no digits give 0; out of range clamps.
int leadingChannelNumber(const std::string& name)
{
    return static_cast<int>(trelm::sys::leadingSignedDecimal(name, INT_MIN, INT_MAX).value_or(0));
}

} // namespace

const KvaserBitRate* FindKvaserBitRate(int bitRate)
{
    for (const auto& row : kBitRates) {
        if (row.bitRate == bitRate)
            return &row;
    }
    return nullptr;
}

const char* KvaserStatusText(int status)
{
    for (const auto& row : kStatusTexts) {
        if (row.status == status)
            return row.text;
    }
    return "Unknown Error";
}

int KvaserInstanceCount() { return g_kvaserInstanceCount.load(); }

KvaserCan::KvaserCan(std::string name, int bitRate, int frameFlag, int accCode, int accMask)
    : DevBusCAN(std::move(name), bitRate, frameFlag, accCode, accMask), m_msgFlags(kv::kMsgStandard)
{
    // Under the list lock: a device opened on another thread never finds the library unloaded.
    std::lock_guard listLock(DeviceListMutex());
    if (g_kvaserInstanceCount.fetch_add(1) == 0) {
        kv::initializeLibrary();
        int count = 0;
        const int status = kv::getNumberOfChannels(&count);
        setStatusText(status != 0 ? KvaserStatusText(status)
                                  : "Kvaser CAN Library is initialized.");
    }
}

KvaserCan::~KvaserCan()
{
    {
        DevBusLock lock(*this);
        const int status = kv::close(m_handle);
        if (status != 0)
            setStatusText(KvaserStatusText(status));
        else
            m_handle = -1;
    }
    std::lock_guard listLock(DeviceListMutex());
    if (g_kvaserInstanceCount.fetch_sub(1) == 1)
        kv::unloadLibrary();
}

int KvaserCan::fail(int status)
{
    setStatusText(KvaserStatusText(status));
    return -1;
}

int KvaserCan::failWith(int status, const std::string& channelText)
{
    if (channelText.empty())
        return fail(status);
    setStatusText(channelText);
    return -1;
}

int KvaserCan::Open()
{
    DevBusLock lock(*this);
    // Opening again first gives up the channel held so far, so it is not left open unreachable.
    if (m_handle >= 0 && kv::close(m_handle) == 0)
        m_handle = -1;
    m_handle = kv::openChannel(leadingChannelNumber(name()), kv::kOpenExclusive);
    if (m_handle < 0)
        return failWith(m_handle, kv::openFailureText());
    if (SetBitRate(m_bitRate) < 0)
        return -1;
    if (const int status = kv::setAcceptanceFilter(m_handle, static_cast<uint32_t>(m_accCode),
                                                   static_cast<uint32_t>(m_accMask), 0);
        status != 0)
        return fail(status);
    if (const int status = kv::setBusOutputControl(m_handle, kv::kDriverNormal); status != 0)
        return fail(status);
    return 0;
}

int KvaserCan::SetBitRate(int /*bitRate*/)
{
    // The configured rate is the one programmed; the argument is not stored.
    const KvaserBitRate* row = FindKvaserBitRate(m_bitRate);
    if (!row) {
        setStatusText("Invaild Bit Rate");
        return -1;
    }
    const int status = kv::setBusParams(m_handle, row->code, row->tseg1, row->tseg2, 1, 1, 0);
    // The channel's own text says more than the status code (a rate mismatch names both rates).
    return status == 0 ? 0 : failWith(status, kv::statusText(m_handle));
}

int KvaserCan::Close()
{
    DevBusLock lock(*this);
    const int status = kv::close(m_handle);
    if (status != 0)
        return fail(status);
    m_handle = -1;
    return 0;
}

int KvaserCan::Start()
{
    DevBusLock lock(*this);
    const int status = kv::busOn(m_handle);
    return status != 0 ? fail(status) : 0;
}

int KvaserCan::Stop()
{
    DevBusLock lock(*this);
    const int status = kv::busOff(m_handle);
    return status != 0 ? fail(status) : 0;
}

int KvaserCan::Flush()
{
    if (const int status = kv::flushTransmitQueue(m_handle); status != 0)
        return fail(status);
    if (const int status = kv::flushReceiveQueue(m_handle); status != 0)
        return fail(status);
    return 0;
}

int KvaserCan::Write(uint32_t id, const uint8_t* data, int count)
{
    if (count < 0)
        return fail(kv::kErrParam);
    // A frame carries at most 8 bytes; the count says how many went out.
    const unsigned sent = count > 8 ? 8u : static_cast<unsigned>(count);
    const int status = kv::writeWait(m_handle, id, data, sent, m_msgFlags,
                                     static_cast<unsigned long>(writeTimeout()));
    return status != 0 ? fail(status) : static_cast<int>(sent);
}

int KvaserCan::Read(uint32_t* id, uint8_t* data, int size)
{
    uint32_t frameId = 0;
    uint8_t buffer[8] = {};
    unsigned dlc = 0;
    unsigned flags = 0;
    unsigned long time = 0;
    const int status = kv::readWait(m_handle, &frameId, buffer, &dlc, &flags, &time,
                                    static_cast<unsigned long>(readWait() < 0 ? 0 : readWait()));
    if (status != 0)
        return fail(status);
    if (dlc > 8)
        dlc = 8;
    if (id)
        *id = frameId;
    // The data length code comes back whole; a caller's buffer smaller than 8 bytes gets no more
    // than it can hold.
    if (data) {
        const unsigned room = size < 0 ? 0u : static_cast<unsigned>(size);
        std::memcpy(data, buffer, dlc < room ? dlc : room);
    }
    return static_cast<int>(dlc);
}

int EnumerateKvaserChannels()
{
    // The initialise and unload below only add to and take back from the library's own count:
    // while a device holds the library, listing leaves it loaded.
    std::lock_guard lock(DeviceListMutex());
    g_kvaserChannelNames.clear();
    kv::initializeLibrary();
    int count = 0;
    if (kv::getNumberOfChannels(&count) != 0) {
        kv::unloadLibrary();
        return 0;
    }
    for (int channel = 0; channel < count; ++channel) {
        char buffer[kNameBufferSize] = {};
        if (kv::getChannelData(channel, kv::kChannelDataName, buffer, sizeof buffer) == 0)
            g_kvaserChannelNames.emplace_back(buffer);
    }
    kv::unloadLibrary();
    return static_cast<int>(g_kvaserChannelNames.size());
}

int GetKvaserChannelName(uint32_t index, char* name)
{
    std::lock_guard lock(DeviceListMutex());
    if (index >= g_kvaserChannelNames.size() || !name)
        return -1;
    std::snprintf(name, kNameBufferSize, "%s", g_kvaserChannelNames[index].c_str());
    return 0;
}

} // namespace drivelink
