/*
 * Serves a firmware download through handlers on the subindexes of object 0x1FFF, each of which
 * returns 0 for success or an abort code. The handlers share step_, which advances Locked, Keyed,
 * Sized, Erased, Receiving, so key, size, erase, start and data must arrive in that order. Data
 * words build up image_, which the byte sum and the identity reader work from. A restart is only
 * recorded here, and the caller collects it with takeReboot.
 */
#include "sim/firmware.h"

#include "platform/sys/numbers.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace drivesim {
namespace {

constexpr uint32_t kAbortValueRange = 0x06090030;
constexpr uint32_t kAbortDeviceState = 0x08000022;

// A record's number as the program reads it, within the 32 bits of the object it sets: a negative
// number gives 0, a text without digits nothing.
std::optional<uint32_t> recordNumber(const std::string& text)
{
    const auto v = trelm::sys::leadingSignedDecimal(text, 0, UINT32_MAX);
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
}

} // namespace

ImageIdentity readImageIdentity(const std::vector<uint8_t>& image)
{
    static const char marker[] = "!$MAGIC$!"; // with its zero byte: ten bytes
    ImageIdentity id;
    // The search includes the marker's zero byte, so the text alone does not match and the first
    // record starts right behind it.
    const auto at = std::search(image.begin(), image.end(), marker, marker + sizeof marker);
    if (at == image.end())
        return id;
    auto p = at + long(sizeof marker);
    // Strings without a colon are skipped but still count towards the 11.
    for (int n = 0; n < 11 && p < image.end(); ++n) {
        const auto end = std::find(p, image.end(), uint8_t(0));
        const std::string s(p, end);
        // An unterminated last string ends with the image; stepping one further would move p past
        // the end.
        p = end == image.end() ? end : end + 1;
        const auto colon = s.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = s.substr(0, colon);
        // Only the first colon splits, so "NAME:a:b" gives the name "a:b".
        const std::string value = s.substr(colon + 1);
        if (key == "NAME")
            id.name = value;
        else if (key == "SWV")
            id.softwareVersion = value;
        else if (key == "HWV")
            id.hardwareVersion = value;
        else if (key == "REV")
            id.revision = recordNumber(value);
        else if (key == "SRN")
            id.serialNumber = recordNumber(value);
    }
    return id;
}

void FirmwareLoader::install(ObjectStore& store, std::function<void()> dropNextReply)
{
    // The handlers below capture this, so the loader must stay at its address for as long as the
    // store can call them.
    dropNextReply_ = std::move(dropNextReply);
    store.add(kFirmwareIndex, 0, ValueType::U8, Access::ReadOnly, 6);
    store.add(kFirmwareIndex, 1, ValueType::U32, Access::ReadWrite).onWrite =
        [this](ObjectEntry&, uint32_t& v) { return onKey(v); };
    store.add(kFirmwareIndex, 2, ValueType::U8, Access::ReadWrite).onWrite =
        [this](ObjectEntry& e, uint32_t& v) { return onCommand(e, v); };
    store.add(kFirmwareIndex, 3, ValueType::U16, Access::ReadOnly).onRead =
        [this](ObjectEntry& e) -> uint32_t {
        e.value = uint32_t(step_);
        return 0;
    };
    store.add(kFirmwareIndex, 4, ValueType::U32, Access::ReadWrite).onWrite =
        [this](ObjectEntry&, uint32_t& v) { return onSize(v); };
    store.add(kFirmwareIndex, 5, ValueType::U32, Access::ReadWrite).onWrite =
        [this](ObjectEntry&, uint32_t& v) { return onData(v); };
    store.add(kFirmwareIndex, 6, ValueType::U32, Access::ReadOnly).onRead =
        [this](ObjectEntry& e) -> uint32_t {
        e.value = sum() + (options_.wrongSum ? 1u : 0u);
        return 0;
    };
}

std::optional<RebootRequest> FirmwareLoader::takeReboot()
{
    // Clears the request as it hands it over, so one restart command is acted on once.
    return std::exchange(reboot_, std::nullopt);
}

uint32_t FirmwareLoader::sum() const
{
    return std::accumulate(image_.begin(), image_.end(), uint32_t(0));
}

uint32_t FirmwareLoader::onKey(uint32_t value)
{
    // Any key write starts over; only the right key opens the sequence.
    step_ = Step::Locked;
    size_ = 0;
    image_.clear();
    blocks_ = 0;
    if (value != kFirmwareDownloadKey)
        return kAbortValueRange;
    step_ = Step::Keyed;
    return 0;
}

uint32_t FirmwareLoader::onSize(uint32_t value)
{
    // A second size is refused too: changing it takes a new key write, which drops the bytes
    // received.
    if (step_ != Step::Keyed)
        return kAbortDeviceState;
    if (value < 1 || value > kFirmwareMaxBytes)
        return kAbortValueRange;
    size_ = value;
    step_ = Step::Sized;
    return 0;
}

uint32_t FirmwareLoader::onCommand(ObjectEntry& entry, uint32_t value)
{
    // The delay stays in the entry between writes, so without this reset the erase time would also
    // hold for later commands.
    entry.replyDelayMs = 0;
    if (step_ == Step::Locked)
        return kAbortDeviceState;
    switch (value) {
    case 1:
        if (step_ != Step::Sized)
            return kAbortDeviceState;
        entry.replyDelayMs = options_.eraseMs;
        step_ = Step::Erased;
        return 0;
    case 2:
        if (step_ != Step::Erased)
            return kAbortDeviceState;
        image_.clear();
        blocks_ = 0;
        step_ = Step::Receiving;
        return 0;
    case 254:
        reboot_ = RebootRequest{false, {}};
        step_ = Step::Locked;
        return 0;
    case 255:
        // The new image starts only once all announced bytes are in; command 254 restarts from any
        // unlocked step.
        if (step_ != Step::Receiving || image_.size() < size_)
            return kAbortDeviceState;
        reboot_ = RebootRequest{true, readImageIdentity(image_)};
        step_ = Step::Locked;
        return 0;
    default: return kAbortValueRange;
    }
}

uint32_t FirmwareLoader::onData(uint32_t value)
{
    // With size 6, the words 0x44332211 and 0x00006655 store 11 22 33 44 55 66, and a third word
    // is refused.
    if (step_ != Step::Receiving || image_.size() >= size_)
        return kAbortDeviceState;
    // Counted before the failure check: with failBlock 3 the third word is not stored, and sending
    // it again makes it block 4, which passes.
    ++blocks_;
    if (blocks_ == options_.failBlock) {
        if (options_.failBlockSilently && dropNextReply_)
            dropNextReply_();
        return kAbortDeviceState;
    }
    // Least significant byte first; the padding of the last word is not part of the image.
    for (int i = 0; i < 4 && image_.size() < size_; ++i)
        image_.push_back(uint8_t(value >> (8 * i)));
    return 0;
}

} // namespace drivesim
