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

// Reads a text object of drive `drive` by segmented upload; empty when the read fails.
std::string readText(CanOpenCia301& model, int drive, uint16_t index, uint8_t subIndex);

} // namespace drivelink::tools
