/*
 * Maps integer handles and status codes onto channel objects. Initialising raises a count, listing
 * fills a numbered snapshot, and opening turns a number from it into a handle that the remaining
 * calls look up. One mutex guards the count, the snapshot and the handle table, but is not held
 * during channel input and output, so a waiting read does not block calls on other handles.
 * Handles stay valid when the snapshot is replaced or the library is unloaded.
 */
#include "platform/can/kvaser_api.h"

#include "platform/can/can_channel.h"
#include "platform/sys/clock.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace trelm::kvcan {

namespace {

using can::CanChannel;
using can::CanChannelInfo;
using can::CanFrame;
using can::CanResult;

struct BitRateCode {
    int32_t code;
    int32_t bitRate;
};
constexpr BitRateCode kBitRateCodes[] = {
    {kBitRate1M, 1000000},  {kBitRate500K, 500000}, {kBitRate250K, 250000}, {kBitRate125K, 125000},
    {kBitRate100K, 100000}, {kBitRate50K, 50000},   {kBitRate10K, 10000},
};

// State behind one handle. Apart from the rate code, which is converted to a rate, the timing
// values are only stored and handed back by getBusParams().
struct OpenChannel {
    CanChannelInfo info;
    std::unique_ptr<CanChannel> channel;
    bool exclusive = false;
    int32_t bitRateCode = 0;
    unsigned tseg1 = 0, tseg2 = 0, sjw = 0, samplingPoints = 0, syncMode = 0;
};

struct Library {
    std::mutex mutex;
    int initCount = 0;
    std::vector<CanChannelInfo> channels;              // as last listed
    std::vector<std::shared_ptr<OpenChannel>> handles; // index = handle; null when free
};

Library& lib()
{
    // Never destroyed: connections still open at exit are closed after static destructors ran.
    static Library& l = *new Library;
    return l;
}

// Returns null for a number out of range or a freed slot. The shared pointer keeps the entry alive
// for the caller even if another thread closes the handle meanwhile.
std::shared_ptr<OpenChannel> lookup(int handle)
{
    Library& l = lib();
    std::lock_guard lock(l.mutex);
    if (handle < 0 || static_cast<size_t>(handle) >= l.handles.size())
        return nullptr;
    return l.handles[static_cast<size_t>(handle)];
}

bool sameChannel(const CanChannelInfo& a, const CanChannelInfo& b)
{
    // The driver is left out: back end and name identify the channel.
    return a.backend == b.backend && a.name == b.name;
}

int waitMs(unsigned long timeoutMs)
{
    // Without the cap, 4294967295 could turn into -1, which writeRaw() treats as no wait at all.
    return timeoutMs > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

} // namespace

int32_t bitRateOfCode(int32_t code)
{
    for (const auto& row : kBitRateCodes) {
        if (row.code == code)
            return row.bitRate;
    }
    // No code maps to a rate of 0, so callers can take it as unknown; -6, for example, gives 0.
    return 0;
}

void initializeLibrary()
{
    Library& l = lib();
    std::lock_guard lock(l.mutex);
    ++l.initCount;
}

void unloadLibrary()
{
    Library& l = lib();
    std::lock_guard lock(l.mutex);
    // A surplus unload is ignored rather than driving the count negative. The last one drops the
    // snapshot, so an open after a new initialisation lists again.
    if (l.initCount > 0 && --l.initCount == 0)
        l.channels.clear();
}

int getNumberOfChannels(int* count)
{
    if (!count)
        return kErrParam;
    const auto env = can::CanEnvironment::fromProcess();
    // The listing is built before the lock is taken, so scanning does not hold up other threads. A
    // new listing can renumber channels but leaves open handles alone.
    auto listed = can::listCanChannels(can::CanAdapterKind::Kvaser, env);
    Library& l = lib();
    std::lock_guard lock(l.mutex);
    if (l.initCount == 0)
        return kErrNotInitialized;
    l.channels = std::move(listed);
    *count = static_cast<int>(l.channels.size());
    return kOk;
}

int getChannelData(int channel, int item, void* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return kErrParam;
    Library& l = lib();
    std::lock_guard lock(l.mutex);
    if (l.initCount == 0)
        return kErrNotInitialized;
    if (channel < 0 || static_cast<size_t>(channel) >= l.channels.size())
        return kErrNotFound;
    if (item != kChannelDataName)
        return kErrNotImplemented;
    const std::string text =
        std::to_string(channel) + " " + l.channels[static_cast<size_t>(channel)].description();
    // A name too long for the buffer is cut, and the result is still terminated.
    std::snprintf(static_cast<char*>(buffer), bufferSize, "%s", text.c_str());
    return kOk;
}

namespace {
// A plain array: a thread-local with a destructor would keep the library loaded after dlclose.
thread_local char t_openFailure[256];
} // namespace

std::string openFailureText() { return t_openFailure; }

int openChannel(int channel, int flags)
{
    t_openFailure[0] = '\0';
    Library& l = lib();
    CanChannelInfo info;
    {
        std::lock_guard lock(l.mutex);
        if (l.initCount == 0)
            return kErrNotInitialized;
        // Lets a caller open by number without listing first. An empty snapshot is listed again on
        // each open.
        if (l.channels.empty()) {
            l.channels = can::listCanChannels(can::CanAdapterKind::Kvaser,
                                              can::CanEnvironment::fromProcess());
        }
        if (channel < 0 || static_cast<size_t>(channel) >= l.channels.size())
            return kErrNotFound;
        info = l.channels[static_cast<size_t>(channel)];
        for (const auto& h : l.handles) {
            // Exclusive use works both ways: the request is refused if an existing handle on the
            // channel is exclusive, or if the request itself is and any handle exists.
            if (h && sameChannel(h->info, info) && (h->exclusive || (flags & kOpenExclusive)))
                return kErrAccessDenied;
        }
    }

    auto entry = std::make_shared<OpenChannel>();
    entry->info = info;
    entry->exclusive = (flags & kOpenExclusive) != 0;
    entry->channel = can::makeCanChannel(info, can::CanEnvironment::fromProcess());
    // The channel is opened without the lock, working from a copy of the list entry, so a slow
    // open does not block other handles.
    if (!entry->channel || !entry->channel->open()) {
        if (entry->channel)
            std::snprintf(t_openFailure, sizeof t_openFailure, "%s",
                          entry->channel->statusText().c_str());
        return kErrNotFound;
    }

    std::lock_guard lock(l.mutex);
    // The lowest free slot is reused: with handles 0, 1 and 2 open and 1 closed, the next open
    // returns 1.
    for (size_t i = 0; i < l.handles.size(); ++i) {
        if (!l.handles[i]) {
            l.handles[i] = std::move(entry);
            return static_cast<int>(i);
        }
    }
    l.handles.push_back(std::move(entry));
    return static_cast<int>(l.handles.size() - 1);
}

int close(int handle)
{
    std::shared_ptr<OpenChannel> entry;
    {
        Library& l = lib();
        std::lock_guard lock(l.mutex);
        if (handle < 0 || static_cast<size_t>(handle) >= l.handles.size()
            || !l.handles[static_cast<size_t>(handle)])
            return kErrInvalidHandle;
        // Moving the entry out leaves a null slot that marks the handle as free. The table never
        // shrinks, so other handles keep their index. The channel itself is closed after the lock
        // is released.
        entry = std::move(l.handles[static_cast<size_t>(handle)]);
    }
    entry->channel->close();
    return kOk;
}

std::string statusText(int handle)
{
    const auto h = lookup(handle);
    return h ? h->channel->statusText() : std::string();
}

int setBusParams(int handle, int32_t bitRateCode, unsigned tseg1, unsigned tseg2, unsigned sjw,
                 unsigned samplingPoints, unsigned syncMode)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    const int32_t rate = bitRateOfCode(bitRateCode);
    // An unknown code and a refused rate give the same status. Only the refused rate reaches the
    // channel, so only it can set a new status text. In both cases the stored parameters stay as
    // they were.
    if (rate == 0 || !h->channel->setBitRate(rate))
        return kErrParam;
    h->bitRateCode = bitRateCode;
    h->tseg1 = tseg1;
    h->tseg2 = tseg2;
    h->sjw = sjw;
    h->samplingPoints = samplingPoints;
    h->syncMode = syncMode;
    return kOk;
}

int getBusParams(int handle, int32_t* bitRateCode, unsigned* tseg1, unsigned* tseg2, unsigned* sjw,
                 unsigned* samplingPoints, unsigned* syncMode)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    // Null pointers are skipped, so a caller can ask for single values. Before a successful
    // setBusParams() all of them read 0.
    if (bitRateCode)
        *bitRateCode = h->bitRateCode;
    if (tseg1)
        *tseg1 = h->tseg1;
    if (tseg2)
        *tseg2 = h->tseg2;
    if (sjw)
        *sjw = h->sjw;
    if (samplingPoints)
        *samplingPoints = h->samplingPoints;
    if (syncMode)
        *syncMode = h->syncMode;
    return kOk;
}

int setAcceptanceFilter(int handle, uint32_t code, uint32_t mask, int extended)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    if (extended)
        return kErrNotImplemented; // extended frames are never received
    h->channel->setAcceptanceFilter(code, mask);
    return kOk;
}

int setBusOutputControl(int handle, unsigned driverMode)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    // Nothing is applied to the channel; the normal mode is acknowledged and other modes are
    // refused.
    return driverMode == kDriverNormal ? kOk : kErrNotImplemented;
}

int busOn(int handle)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    return h->channel->busOn() ? kOk : kErrHardware;
}

int busOff(int handle)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    return h->channel->busOff() ? kOk : kErrHardware;
}

int flushTransmitQueue(int handle)
{
    // Writes leave nothing queued: they return once the frame is handed to the channel.
    return lookup(handle) ? kOk : kErrInvalidHandle;
}

int flushReceiveQueue(int handle)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    h->channel->flushReceive();
    return kOk;
}

int writeWait(int handle, uint32_t id, const void* data, unsigned dlc, unsigned flags,
              unsigned long timeoutMs)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    // Null data is accepted when there is nothing to copy: a length of 0, or a remote frame, whose
    // length is sent without data.
    if ((flags & kMsgExtended) || id > can::kMaxStandardId
        || (!data && dlc > 0 && !(flags & kMsgRemote)))
        return kErrParam;
    can_frame raw{};
    // The remote flag travels inside the identifier: 0x123 becomes 0x40000123. That is why
    // writeRaw() is used, since write() masks the flag bits away.
    raw.can_id = id | ((flags & kMsgRemote) ? CAN_RTR_FLAG : 0u);
    // Capped before narrowing to 8 bits; a length of 256 would otherwise become 0 instead of 8.
    raw.can_dlc = static_cast<uint8_t>(dlc > 8 ? 8 : dlc);
    if (!(flags & kMsgRemote) && raw.can_dlc > 0)
        std::memcpy(raw.data, data, raw.can_dlc);
    switch (h->channel->writeRaw(raw, waitMs(timeoutMs))) {
    case CanResult::Ok: return kOk;
    case CanResult::Timeout: return kErrTimeout;
    case CanResult::Error: break;
    }
    return kErrHardware;
}

int readWait(int handle, uint32_t* id, void* data, unsigned* dlc, unsigned* flags,
             unsigned long* timeMs, unsigned long timeoutMs)
{
    const auto h = lookup(handle);
    if (!h)
        return kErrInvalidHandle;
    // Results are copied out only after a successful read, so on a failure status the caller's
    // variables are unchanged.
    CanFrame frame;
    switch (h->channel->read(frame, waitMs(timeoutMs))) {
    case CanResult::Ok: break;
    case CanResult::Timeout: return kErrNoMsg;
    case CanResult::Error: return kErrHardware;
    }
    if (id)
        *id = frame.id;
    if (data)
        std::memcpy(data, frame.data, frame.dlc);
    if (dlc)
        *dlc = frame.dlc;
    if (flags)
        *flags = kMsgStandard;
    if (timeMs)
        *timeMs = static_cast<unsigned long>(sys::tickMs());
    return kOk;
}

} // namespace trelm::kvcan
