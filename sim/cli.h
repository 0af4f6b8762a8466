#pragma once
// Command line of the drivesim executable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/fault.h"
#include "sim/node.h"
#include "sim/simulator.h"
#include "sim/object_store.h"

namespace drivesim {

struct ObjectOption {
    uint8_t node = 0;
    uint16_t index = 0;
    uint8_t sub = 0;
    ValueType type = ValueType::U32;
    Access access = Access::ReadWrite;
    uint32_t value = 0;
    std::string text;
};

struct TcpOption {
    std::string host;
    uint16_t port = 0;
};

// A fault given on the command line: for a node, one of its objects (index, optionally subindex).
struct FaultOption {
    uint8_t node = 0;
    std::optional<uint16_t> index;
    std::optional<uint8_t> sub;
    Fault fault;
};

// Input levels of an axis given on the command line: the raw digital input levels (channel
// absent) or the value of one analog input.
struct InputOption {
    uint8_t node = 0;
    uint8_t axis = 0;
    std::optional<uint8_t> analogChannel;
    uint32_t value = 0;
};

struct TunnelFaultOption {
    EndpointKind endpoint = EndpointKind::Tcp;
    TunnelFault fault;
};

struct CliOptions {
    std::vector<std::string> vcan;
    std::vector<TcpOption> tcp;
    std::vector<std::string> pty; // one entry per --pty; empty text: no link
    std::vector<NodeConfig> nodes;
    std::vector<ObjectOption> objects;
    std::vector<InputOption> inputs;
    std::vector<FaultOption> faults;
    std::vector<TunnelFaultOption> tunnelFaults;
    bool standardDlc = false;
    std::optional<uint32_t> saveTimeMs;
    // Firmware download: the erase command's time and the restart's silence (never: no return).
    std::optional<uint32_t> eraseTimeMs;
    std::optional<uint32_t> rebootTimeMs;
    bool rebootNever = false;
    bool help = false;
};

struct CliResult {
    CliOptions options;
    std::string error; // empty when the command line is good
};

CliResult parseCommandLine(const std::vector<std::string>& args);
const char* usageText();

// The keys and flags that --node takes, each of which the usage text documents.
std::vector<std::string> nodeKeyNames();

// Parses a decimal or 0x-prefixed hexadecimal unsigned number up to max.
std::optional<uint32_t> parseNumber(const std::string& text, uint32_t max = 0xFFFFFFFFu);

} // namespace drivesim
