/*
 * Maps 16-bit handles onto open CAN channels in a process-wide table and turns channel results
 * into status codes. initialize resolves a handle to a list position, opens the channel and puts
 * it on the bus before entering it in the table, so lookup finds none that is still being set up.
 * The other calls look the channel up under the mutex and use it after releasing the lock. A frame
 * taken by waitForMessage is parked in pending, and read hands it out before asking the channel.
 */
#include "platform/can/peak_api.h"

#include "platform/can/can_channel.h"
#include "platform/sys/clock.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace trelm::pkcan {

namespace {

using can::CanFrame;
using can::CanResult;

// A rate of 0 must not appear in the table, because bitRateOfBtr returns 0 for an unknown code.
struct BtrRow {
    uint16_t btr;
    int32_t bitRate;
};
constexpr BtrRow kBtrRows[] = {
    {kBtr1M, 1000000},  {kBtr500K, 500000}, {kBtr250K, 250000}, {kBtr125K, 125000},
    {kBtr100K, 100000}, {kBtr50K, 50000},   {kBtr10K, 10000},
};

struct Channel {
    std::unique_ptr<can::CanChannel> channel;
    std::optional<CanFrame> pending; // a frame that a wait took from the channel
};

// The mutex guards the two maps only, not the channels or their pending frames.
struct Library {
    std::mutex mutex;
    std::map<Handle, std::shared_ptr<Channel>> initialised;
    std::map<Handle, std::string> texts; // why the last initialise of a handle failed
};

Library& lib()
{
    // Never destroyed: connections still open at exit are closed after static destructors ran.
    static Library& l = *new Library;
    return l;
}

// Returns a shared copy, so a channel stays alive for the call using it even if uninitialize
// removes the entry meanwhile.
std::shared_ptr<Channel> lookup(Handle handle)
{
    Library& l = lib();
    std::lock_guard lock(l.mutex);
    const auto it = l.initialised.find(handle);
    return it == l.initialised.end() ? nullptr : it->second;
}

// The list is read anew on each call, so what a handle refers to follows the current listing.
// Handle 0x52 has index 1 and needs at least two listed channels.
std::optional<can::CanChannelInfo> channelOf(Handle handle, const can::CanEnvironment& env)
{
    const int index = channelIndexOfHandle(handle);
    if (index < 0)
        return std::nullopt;
    const auto list = can::listCanChannels(can::CanAdapterKind::Peak, env);
    if (static_cast<size_t>(index) >= list.size())
        return std::nullopt;
    return list[static_cast<size_t>(index)];
}

// The type is always standard, and unused data bytes are zeroed so that nothing from an earlier
// message stays in the caller's buffer.
void fillMessage(const CanFrame& frame, Message* message)
{
    message->id = frame.id;
    message->type = kMsgStandard;
    message->length = frame.dlc > 8 ? 8 : frame.dlc;
    std::memset(message->data, 0, sizeof message->data);
    std::memcpy(message->data, frame.data, message->length);
}

} // namespace

// The two handle ranges are not adjacent: 0x51 to 0x58 give 0 to 7, and 0x509 to 0x510 give 8 to
// 15. Handle 0x50A thus gives 8 + 1 = 9.
int channelIndexOfHandle(Handle handle)
{
    if (handle >= usbBusHandle(1) && handle <= usbBusHandle(8))
        return handle - usbBusHandle(1);
    if (handle >= usbBusHandle(9) && handle <= usbBusHandle(16))
        return 8 + (handle - usbBusHandle(9));
    return -1;
}

int32_t bitRateOfBtr(uint16_t btr0btr1)
{
    for (const auto& row : kBtrRows) {
        if (row.btr == btr0btr1)
            return row.bitRate;
    }
    return 0;
}

uint32_t initialize(Handle handle, uint16_t btr0btr1, uint8_t /*hwType*/, uint32_t /*ioPort*/,
                    uint16_t /*interrupt*/)
{
    if (channelIndexOfHandle(handle) < 0)
        return kIllegalHandle;
    // An early exit that avoids opening the device again; the emplace at the end decides when two
    // calls overlap.
    if (lookup(handle))
        return kAlreadyInitialized;
    {
        Library& l = lib();
        std::lock_guard lock(l.mutex);
        // Clears the old text first, so an illegal bit rate does not leave the reason of an
        // earlier attempt behind.
        l.texts.erase(handle);
    }
    const int32_t rate = bitRateOfBtr(btr0btr1);
    if (rate == 0)
        return kIllegalBitRate;
    const auto env = can::CanEnvironment::fromProcess();
    const auto info = channelOf(handle, env);
    if (!info)
        return kChannelUnavailable;
    auto entry = std::make_shared<Channel>();
    entry->channel = can::makeCanChannel(*info, env);
    Library& l = lib();
    // The steps depend on each other and stop at the first failure. The text is taken from the
    // channel before the entry is released, since statusText can no longer find that channel
    // afterwards.
    if (!entry->channel || !entry->channel->open() || !entry->channel->setBitRate(rate)
        || !entry->channel->busOn()) {
        std::lock_guard lock(l.mutex);
        l.texts[handle] = entry->channel ? entry->channel->statusText() : std::string();
        return kChannelUnavailable;
    }
    std::lock_guard lock(l.mutex);
    l.texts.erase(handle);
    // emplace keeps an existing entry, so of two overlapping calls the later one is refused and
    // the first channel stays in use.
    if (!l.initialised.emplace(handle, std::move(entry)).second)
        return kAlreadyInitialized;
    return kOk;
}

uint32_t uninitialize(Handle handle)
{
    // The entry leaves the table under the lock but is closed after it, so a slow close does not
    // hold up calls on other handles.
    std::shared_ptr<Channel> entry;
    {
        Library& l = lib();
        std::lock_guard lock(l.mutex);
        const auto it = l.initialised.find(handle);
        if (it == l.initialised.end())
            return channelIndexOfHandle(handle) < 0 ? kIllegalHandle : kNotInitialized;
        entry = std::move(it->second);
        l.initialised.erase(it);
    }
    entry->channel->close();
    return kOk;
}

uint32_t reset(Handle handle)
{
    const auto entry = lookup(handle);
    if (!entry)
        return kNotInitialized;
    // The parked frame has already left the channel's queue, so flushing the channel alone would
    // let the next read return it.
    entry->pending.reset();
    entry->channel->flushReceive();
    return kOk;
}

uint32_t read(Handle handle, Message* message, Timestamp* timestamp)
{
    if (!message)
        return kIllegalParameter;
    const auto entry = lookup(handle);
    if (!entry)
        return kNotInitialized;
    CanFrame frame;
    // The parked frame is older than those still in the channel, so taking it first keeps the
    // order of arrival.
    if (entry->pending) {
        frame = *entry->pending;
        entry->pending.reset();
    } else {
        switch (entry->channel->read(frame, 0)) {
        case CanResult::Ok: break;
        case CanResult::Timeout: return kQueueEmpty;
        case CanResult::Error: return kReceiveFailed;
        }
    }
    fillMessage(frame, message);
    if (timestamp) {
        // The time is that of this call, not of the frame's arrival. The 64-bit count is split:
        // 4294967301 ms gives millis 5 and millisOverflow 1.
        const uint64_t now = sys::tickMs();
        timestamp->millis = static_cast<uint32_t>(now);
        timestamp->millisOverflow = static_cast<uint16_t>(now >> 32);
        timestamp->micros = 0;
    }
    return kOk;
}

uint32_t write(Handle handle, const Message* message)
{
    // Arguments are checked before the handle, so a bad message gives kIllegalParameter even on a
    // channel that is not initialised.
    if (!message || (message->type & kMsgExtended) || message->id > can::kMaxStandardId)
        return kIllegalParameter;
    const auto entry = lookup(handle);
    if (!entry)
        return kNotInitialized;
    can_frame raw{};
    raw.can_id = message->id | ((message->type & kMsgRemote) ? CAN_RTR_FLAG : 0u);
    raw.can_dlc = message->length > 8 ? 8 : message->length;
    std::memcpy(raw.data, message->data, raw.can_dlc);
    constexpr int kWriteTimeoutMs = 50;
    // A time-out and an error both become kTransmitFailed; statusText can give the channel's own
    // text.
    return entry->channel->writeRaw(raw, kWriteTimeoutMs) == CanResult::Ok ? kOk : kTransmitFailed;
}

uint32_t waitForMessage(Handle handle, int timeoutMs)
{
    const auto entry = lookup(handle);
    if (!entry)
        return kNotInitialized;
    // A second wait without a read in between returns at once and takes no further frame, so the
    // parked one is not overwritten.
    if (entry->pending)
        return kOk;
    CanFrame frame;
    // A negative time-out only looks for a frame; it does not wait forever.
    switch (entry->channel->read(frame, timeoutMs < 0 ? 0 : timeoutMs)) {
    case CanResult::Ok: entry->pending = frame; return kOk;
    case CanResult::Timeout: return kQueueEmpty;
    case CanResult::Error: break;
    }
    return kReceiveFailed;
}

uint32_t getValue(Handle handle, uint8_t parameter, void* buffer, uint32_t size)
{
    if (parameter != kParamBusState || !buffer || size < sizeof(uint32_t))
        return kIllegalParameter;
    const auto entry = lookup(handle);
    // A handle that is not initialised yields state 0 with kOk, not an error status.
    const uint32_t state = entry && entry->channel->isBusOn() ? 1 : 0;
    std::memcpy(buffer, &state, sizeof state);
    return kOk;
}

std::string statusText(Handle handle)
{
    // An initialised channel answers for itself; the stored text serves handles whose initialise
    // failed.
    if (const auto entry = lookup(handle))
        return entry->channel->statusText();
    Library& l = lib();
    std::lock_guard lock(l.mutex);
    const auto it = l.texts.find(handle);
    return it == l.texts.end() ? std::string() : it->second;
}

uint32_t channelAvailable(Handle handle)
{
    if (channelIndexOfHandle(handle) < 0)
        return kIllegalHandle;
    return channelOf(handle, can::CanEnvironment::fromProcess()) ? kOk : kChannelUnavailable;
}

} // namespace trelm::pkcan
