#pragma once
// Opens a CAN connection through the Kvaser-kind device on a virtual channel, for the tools,
// the end-to-end tests and the benchmarks that talk to the simulator.

#include <memory>
#include <string>

#include "drivelink/src/canopen_cia301.h"

namespace drivelink::tools {

constexpr int kVcanBitRate = 1000000;

// The channel-name text ("<number> <name> (virtual)") under which the Kvaser-kind channel list
// shows virtual channel `vcan`; empty when it is not listed.
std::string kvaserChannelNameFor(const std::string& vcan);

// A connection (device opened and on the bus, CAN transport, no nodes scanned yet), or null
// with the reason in *error.
std::unique_ptr<CanOpenCia301> openVcanConnection(const std::string& vcan, std::string* error);

// The entry of adapter kind's channel list (1 Kvaser-style, 2 PEAK-style) that `channel` names:
// the listed text itself, or for kind 1 the interface or channel name inside it ("can0" of
// "0 can0 (kvaser_usb)"). Empty when no entry matches; *listed then holds the list.
std::string listedChannelFor(int kind, const std::string& channel, std::string* listed);

// Opens the listed channel `listedName` of the adapter kind at bitRate bit/s, as
// openVcanConnection does; on failure *error holds the device's status text.
std::unique_ptr<CanOpenCia301> openCanConnection(int kind, const std::string& listedName,
                                                 int bitRate, std::string* error);

// Reads a text object of drive `drive` by segmented upload; empty when the read fails.
std::string readText(CanOpenCia301& model, int drive, uint16_t index, uint8_t subIndex);

} // namespace drivelink::tools
