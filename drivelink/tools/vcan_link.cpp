/*
 * Turns a channel name given by a user into an open CANopen connection. The two lookup functions
 * walk an adapter's channel list and return the exact listed text, which openCanConnection needs
 * to create the device. openVcanConnection chains lookup and opening for virtual channels. The
 * channels are enumerated afresh on each lookup, before their names are asked for by index.
 */
#include "drivelink/tools/vcan_link.h"

#include "drivelink/src/canopen_comm_can.h"
#include "drivelink/src/devices/kvaser_can.h"
#include "drivelink/src/devices/peak_system_can.h"

#include <sstream>

namespace drivelink::tools {

std::string kvaserChannelNameFor(const std::string& vcan)
{
    // The leading space makes the whole name match: "can0" does not find "3 vcan0 (virtual)".
    const std::string wanted = " " + vcan + " (virtual)";
    const int count = EnumerateKvaserChannels();
    for (int i = 0; i < count; ++i) {
        char name[128] = {};
        if (GetKvaserChannelName(static_cast<uint32_t>(i), name) != 0)
            continue;
        const std::string text = name;
        // Strictly longer, since a listed entry has its number in front of the matched ending.
        if (text.size() > wanted.size()
            && text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0)
            return text;
    }
    return {};
}

std::unique_ptr<CanOpenCia301> openVcanConnection(const std::string& vcan, std::string* error)
{
    const std::string channel = kvaserChannelNameFor(vcan);
    if (channel.empty()) {
        if (error)
            *error = "virtual CAN channel \"" + vcan + "\" not found";
        return nullptr;
    }
    return openCanConnection(1, channel, kVcanBitRate, error);
}

std::string listedChannelFor(int kind, const std::string& channel, std::string* listed)
{
    const int count = kind == 1 ? EnumerateKvaserChannels() : EnumeratePeakChannels();
    std::string all;
    for (int i = 0; i < count; ++i) {
        char name[128] = {};
        const int r = kind == 1 ? GetKvaserChannelName(static_cast<uint32_t>(i), name)
                                : GetPeakChannelName(static_cast<uint32_t>(i), name);
        if (r != 0)
            continue;
        const std::string text = name;
        // Collected along the way for the error text; a match returns early and leaves *listed
        // unwritten.
        all += (all.empty() ? "" : ", ") + text;
        if (text == channel)
            return text;
        // "<number> <name> (<driver>)": the name is the second word.
        std::istringstream words(text);
        // For "0 can0 (kvaser_usb)" number takes "0" and word takes "can0". The full listed text
        // is returned, not the short name.
        std::string number, word;
        if (kind == 1 && words >> number >> word && word == channel)
            return text;
    }
    if (listed)
        *listed = all.empty() ? "none" : all;
    return {};
}

std::unique_ptr<CanOpenCia301> openCanConnection(int kind, const std::string& listedName,
                                                 int bitRate, std::string* error)
{
    std::unique_ptr<DevBusCAN> device;
    if (kind == 1)
        device = std::make_unique<KvaserCan>(listedName, bitRate, 0, 0, 0);
    else
        device = std::make_unique<PeakSystemCan>(listedName, bitRate, 0, 0, 0);
    // Start is tried only after Open succeeded. The status text is copied before the return
    // destroys the device.
    if (device->Open() < 0 || device->Start() < 0) {
        if (error)
            *error = "cannot open \"" + listedName + "\": " + device->statusText();
        return nullptr;
    }
    // release gives up ownership here, so the device lives on with the transport instead of
    // closing at the end of this function.
    return std::make_unique<CanOpenCia301>(new CanOpenCommCan(device.release()));
}

std::string readText(CanOpenCia301& model, int drive, uint16_t index, uint8_t subIndex)
{
    char buffer[4096];
    uint16_t length = 0;
    uint32_t abortCode = 0;
    // ReadString signals success with 1, unlike the numeric reads, where 0 is success. The text is
    // built from the reported length, so it does not depend on a terminator.
    if (model.ReadString(drive, index, subIndex, buffer, sizeof buffer, &length, &abortCode, 0)
        != 1)
        return {};
    return std::string(buffer, length);
}

} // namespace drivelink::tools
