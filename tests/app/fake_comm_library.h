#pragma once
// A scripted communication library for the program's tests: a table of nodes with their identity,
// every open, close, heartbeat write and flash call recorded.
#include "app/comm_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

struct FakeNode {
    uint32_t productCode = 0x10000001;
    std::string version = "0.2071";
    bool productReadFails = false;
    int nodeId = 1;
};

struct OpenCall {
    std::string kind; // "serial", "can", "tcp"
    std::string name;
    int adapterOrBaud = 0;
    int rateIndex = 0;
    int first = 0, last = 0;
};

class FakeCommLibrary : public CommLibrary {
public:
    std::vector<FakeNode> nodes;
    int openResult = 0;                 // handle or negative
    std::optional<int> axesResult;      // result of GetNumberOfAxes (default 0)
    std::optional<uint16_t> samplingRate = 20000; // 0x51FA; empty: the read fails
    int storeResult = 0;                // SaveParameters / LoadParameters
    std::vector<std::string> serialPorts{"/dev/ttyS0", "/dev/pts/7"};
    std::vector<std::string> canChannels{"0 vcan0 (virtual)", "1 vcan1 (virtual)"};

    std::vector<OpenCall> opens;
    std::vector<int> closes;
    std::vector<uint32_t> heartbeatWrites; // node positions
    std::vector<uint16_t> stringCapacities;
    // Node ids probed by HeartbeatMessage, and the answer it gives (default: 0 for a known node).
    std::vector<int> heartbeatProbes;
    std::function<int(int nodeId)> heartbeatAnswer;
    int saves = 0, loads = 0;
    bool open = false;

    int OpenCommSerial(const char* port, int baud, uint8_t, uint8_t, uint8_t, uint8_t, int first,
                       int last) override
    {
        opens.push_back({"serial", port, baud, 0, first, last});
        return opened();
    }
    int OpenCommCan(uint8_t kind, const char* name, int rate, uint8_t, uint32_t, uint32_t,
                    int first, int last) override
    {
        opens.push_back({"can", name, kind, rate, first, last});
        if (kind > 2)
            return -1;
        return opened();
    }
    int OpenCommTcpSock(const char* ip, uint16_t port, int first, int last) override
    {
        opens.push_back({"tcp", ip, port, 0, first, last});
        return opened();
    }
    int CloseComm(int h) override
    {
        closes.push_back(h);
        open = false;
        return 0;
    }
    int GetNumberOfAxes(int h, int* count) override
    {
        if (h < 0 || !open)
            return -1;
        if (axesResult && *axesResult != 0)
            return *axesResult;
        *count = static_cast<int>(nodes.size());
        return 0;
    }
    const char* GetAbortCodeMessage(uint32_t code) override
    {
        return code == 0x06020000 ? "Object does not exist in the object dictionary."
                                  : "Unknown abort code.";
    }
    int GetNumberOfCanChannels(uint8_t kind) override
    {
        return kind == 1 || kind == 2 ? static_cast<int>(canChannels.size()) : 0;
    }
    int GetCanChannelName(uint8_t, int i, char* name) override
    {
        return copy(canChannels, i, name);
    }
    int GetNumberOfSerialPorts() override { return static_cast<int>(serialPorts.size()); }
    int GetSerialPortName(int i, char* name) override { return copy(serialPorts, i, name); }
    int ReadUint16Object(int h, uint32_t, uint16_t index, uint8_t, uint16_t* value, uint32_t*,
                         int) override
    {
        if (h < 0 || index != 0x51FA || !samplingRate)
            return -1;
        *value = *samplingRate;
        return 0;
    }
    int ReadUint32Object(int, uint32_t node, uint16_t index, uint8_t sub, uint32_t* value,
                         uint32_t*, int) override
    {
        if (node >= nodes.size() || index != 0x1018)
            return -5;
        if (sub == 2) {
            if (nodes[node].productReadFails)
                return -5;
            *value = nodes[node].productCode;
        } else {
            *value = 0x00010000;
        }
        return 0;
    }
    int WriteUint16Object(int, uint32_t node, uint16_t index, uint8_t, uint16_t, uint32_t*,
                          int) override
    {
        if (index == 0x1017)
            heartbeatWrites.push_back(node);
        return node == 0 ? -1000 : 0; // a failed write must not stop the sequence
    }
    int ReadStringObject(int, uint32_t node, uint16_t, uint8_t, char* buffer, uint16_t* length,
                         uint32_t*, int) override
    {
        stringCapacities.push_back(*length);
        if (node >= nodes.size()) {
            *length = 0;
            return -5;
        }
        const std::string& v = nodes[node].version;
        const std::size_t n = std::min<std::size_t>(v.size(), *length);
        std::memcpy(buffer, v.data(), n);
        *length = static_cast<uint16_t>(n);
        return 0;
    }
    int GetId(int, uint32_t node, int* id, uint32_t*) override
    {
        if (node >= nodes.size())
            return -3;
        *id = nodes[node].nodeId;
        return 0;
    }
    int HeartbeatMessage(int h, uint32_t node, int* id, uint8_t* state, uint32_t*) override
    {
        heartbeatProbes.push_back(*id);
        if (heartbeatAnswer)
            return heartbeatAnswer(*id);
        if (h < 0 || node >= nodes.size())
            return -1;
        *state = 0x7F;
        return 0;
    }
    int SaveParameters(int, uint32_t, uint32_t*) override
    {
        ++saves;
        return storeResult;
    }
    int LoadParameters(int, uint32_t, uint32_t*) override
    {
        ++loads;
        return storeResult;
    }

private:
    int opened()
    {
        open = openResult >= 0;
        return openResult;
    }
    static int copy(const std::vector<std::string>& list, int i, char* name)
    {
        if (i < 0 || i >= static_cast<int>(list.size()))
            return -1;
        std::snprintf(name, 128, "%s", list[static_cast<std::size_t>(i)].c_str());
        return 0;
    }
};

} // namespace apptest
