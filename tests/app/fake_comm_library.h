/*
 * Answers the session code's library calls from plain public fields, so a test sets up nodes and
 * objects, runs the code and then reads what was recorded. An open sets the open flag from
 * openResult, and the store transfers, GetBufData and GetNumberOfAxes fail while it is false.
 * Typed reads and writes look in the object store first; U16 and U32 accesses to objects not there
 * are answered from the node table, samplingRate or a fixed result. The records have no lock, so a
 * test reads them once the calling thread is done.
 */
#pragma once
// A scripted communication library for the program's tests: a table of nodes with their identity,
// every open, close, heartbeat write and flash call recorded.
#include "app/session/comm_library.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace apptest {

// A node is addressed by its position in FakeCommLibrary::nodes, not by nodeId: with the defaults
// the first node is position 0 and GetId gives 1 for it.
struct FakeNode {
    uint32_t productCode = 0x10000001;
    std::string version = "0.2071";
    // Fails only subindex 2 of 0x1018; the other subindexes still read.
    bool productReadFails = false;
    int nodeId = 1;
};

// An object of the store: its bits, or the result and abort code that every transfer of it gives.
struct FakeObject {
    uint32_t bits = 0;
    // Negative means failure and leaves bits alone in both directions.
    int result = 0;
    uint32_t abortCode = 0;
};

// One typed transfer through the store.
struct ObjectTransfer {
    bool write = false;
    uint32_t node = 0;
    uint16_t index = 0;
    uint8_t subIndex = 0;
    unsigned size = 0; // bytes
    // A failed read leaves 0 here, while a failed write still shows the value that was attempted.
    uint32_t bits = 0; // the value written or read
    int result = 0;
};

struct OpenCall {
    std::string kind; // "serial", "can", "tcp"
    std::string name;
    // The baud rate for serial, the adapter kind for CAN and the port for TCP.
    int adapterOrBaud = 0;
    int rateIndex = 0;
    int first = 0, last = 0;
};

class FakeCommLibrary : public app::session::CommLibrary {
public:
    std::vector<FakeNode> nodes;
    int openResult = 0;                           // handle or negative
    // A value of 0 acts like an empty one: the count then comes from nodes.
    std::optional<int> axesResult;                // result of GetNumberOfAxes (default 0)
    std::optional<uint16_t> samplingRate = 20000; // 0x51FA; empty: the read fails
    uint32_t samplingRateAbort = 0;               // the abort code of that failure
    int storeResult = 0;                          // SaveParameters / LoadParameters
    std::vector<std::string> serialPorts{"/dev/ttyS0", "/dev/pts/7"};
    std::vector<std::string> canChannels{"0 vcan0 (virtual)", "1 vcan1 (virtual)"};

    std::vector<OpenCall> opens;
    // Runs inside every open, on the thread that opens (a slow scan can wait in it).
    std::function<void()> duringOpen;
    std::vector<int> closes;
    // Filled only while 0x1017 is not in the store for that node; once a test sets that object,
    // its writes appear in transfers instead.
    std::vector<uint32_t> heartbeatWrites; // node positions
    // The buffer size each caller of ReadStringObject passed in, taken before the length is
    // overwritten.
    std::vector<uint16_t> stringCapacities;
    // Node ids probed by HeartbeatMessage, and the answer it gives (default: 0 for a known node).
    std::vector<int> heartbeatProbes;
    // When set, its return value is the whole answer: the handle and node are not checked and the
    // state is not written.
    std::function<int(int nodeId)> heartbeatAnswer;
    int saves = 0, loads = 0;
    bool open = false;

    // The object store behind the typed reads and writes. A read of an object that is not there
    // is aborted with 0x06020000; a write of one creates it. linkResult, when not 0, is what
    // every transfer of the store gives (-5 a dead link). onTransfer sees each transfer.
    std::map<std::tuple<uint32_t, uint16_t, uint8_t>, FakeObject> objects;
    std::vector<ObjectTransfer> transfers;
    int linkResult = 0;
    std::function<void(const ObjectTransfer&)> onTransfer;

    // Changes only the bits, so a result or abort code set earlier on the same object stays in
    // force.
    void setObject(uint32_t node, uint16_t index, uint8_t sub, uint32_t bits)
    {
        objects[{node, index, sub}].bits = bits;
    }
    // Null when the object is absent. The pointer stays valid while other objects are added, since
    // map entries do not move.
    FakeObject* object(uint32_t node, uint16_t index, uint8_t sub)
    {
        auto it = objects.find({node, index, sub});
        return it == objects.end() ? nullptr : &it->second;
    }
    std::vector<ObjectTransfer> writes() const
    {
        std::vector<ObjectTransfer> out;
        for (const ObjectTransfer& t : transfers)
            if (t.write)
                out.push_back(t);
        return out;
    }

    // U16 and U32 reads of absent objects go to the fallbacks, which leave no entry in transfers.
    // Every other read goes through storeRead and is recorded.
    int ReadObject(int h, uint32_t node, uint16_t index, uint8_t sub, ValueType type, void* value,
                   uint32_t* abort, int) override
    {
        if (!inStore(node, index, sub)) {
            if (type == ValueType::U16)
                return readSamplingRate(h, index, static_cast<uint16_t*>(value), abort);
            if (type == ValueType::U32)
                return readIdentity(node, index, sub, static_cast<uint32_t*>(value));
        }
        // The type of zero picks T for storeRead and so the number of bytes copied out. On failure
        // the caller's value is left untouched.
        return withValueType(type, [&](auto zero) {
            auto read = zero;
            const int r = storeRead(h, node, index, sub, &read, abort);
            if (r >= 0)
                std::memcpy(value, &read, sizeof read);
            return r;
        });
    }
    int WriteObject(int h, uint32_t node, uint16_t index, uint8_t sub, ValueType type,
                    uint32_t bits, uint32_t* abort, int) override
    {
        // A U16 write to an absent object is answered here without creating it, so a test that
        // wants to see the value must call setObject first. Position 0 gets -1000 and the others
        // 0.
        if (type == ValueType::U16 && !inStore(node, index, sub)) {
            if (index == 0x1017)
                heartbeatWrites.push_back(node);
            return node == 0 ? -1000 : 0; // a failed write must not stop the sequence
        }
        return withValueType(type, [&](auto zero) {
            return storeWrite(h, node, index, sub, static_cast<decltype(zero)>(bits), abort);
        });
    }

    // Live reads come from the object store; size bytes of the object's bits.
    int ReadSDO(int h, uint32_t node, uint16_t index, uint8_t sub, void* value, int size,
                uint32_t* abort, int) override
    {
        uint32_t bits = 0;
        const int r = storeRead(h, node, index, sub, &bits, abort);
        // The clamp keeps the copy within the four bytes of bits: a size of 8 copies 4 and leaves
        // the rest of the buffer as it was, and a negative size copies nothing.
        if (r == 0)
            std::memcpy(value, &bits, static_cast<std::size_t>(std::clamp(size, 0, 4)));
        return r;
    }
    // A capture block: subindexes 1..250 of object 0x5200 + buffer of the link's first drive
    // (absent samples read 0); bufDataResult, when not 0, is what every fetch gives.
    int GetBufData(int h, int, uint32_t buffer, uint32_t* values, uint32_t* abort) override
    {
        *abort = 0;
        // Counted before the checks, so failed fetches count too.
        ++bufDataFetches;
        if (h < 0 || !open)
            return -1;
        if (bufDataResult != 0)
            return bufDataResult;
        const auto index = static_cast<uint16_t>(0x5200 + buffer);
        for (int s = 0; s < 250; ++s) {
            // values[0] is subindex 1 and values[249] is subindex 250. The lookup bypasses
            // storeRead, so a fetch adds nothing to transfers and ignores the object's own result.
            const FakeObject* o = object(0, index, static_cast<uint8_t>(s + 1));
            values[s] = o ? o->bits : 0;
        }
        return 0;
    }
    int bufDataResult = 0;
    int bufDataFetches = 0;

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
        // The attempt is already recorded, but this refusal returns without touching the open
        // flag.
        if (kind > 2)
            return -1;
        return opened();
    }
    int OpenCommTcpSock(const char* ip, uint16_t port, int first, int last) override
    {
        opens.push_back({"tcp", ip, port, 0, first, last});
        if (duringOpen)
            duringOpen();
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
        // Any other result, positive ones included, is returned without writing the count.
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
    // The length carries the capacity in and the byte count out, and no terminator is added.
    // Version "0.2071" with a capacity of 4 gives "0.20", length 4 and result 0.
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
        // The id is an input here: it is recorded before any check, so failed probes are listed
        // too.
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
    int readSamplingRate(int h, uint16_t index, uint16_t* value, uint32_t* abort) const
    {
        if (h < 0 || index != 0x51FA)
            return -1;
        // Only this failure writes the abort code; a wrong index or handle leaves the caller's
        // value as it was.
        if (!samplingRate) {
            *abort = samplingRateAbort;
            return -1;
        }
        *value = *samplingRate;
        return 0;
    }
    int readIdentity(uint32_t node, uint16_t index, uint8_t sub, uint32_t* value) const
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
    bool inStore(uint32_t node, uint16_t index, uint8_t sub) const
    {
        // With linkResult set, every object counts as present, so the typed calls skip their
        // fallbacks and the link failure reaches storeRead or storeWrite, where it is recorded.
        return linkResult != 0 || objects.count({node, index, sub}) != 0;
    }
    // The checks run from the outside in: handle and open flag, then the link, then the object.
    // The first that fails decides the result, and an abort code is given only at the object
    // level.
    template <class T>
    int storeRead(int h, uint32_t node, uint16_t index, uint8_t sub, T* value, uint32_t* abort)
    {
        ObjectTransfer t{false, node, index, sub, sizeof(T), 0, 0};
        *abort = 0;
        if (h < 0 || !open) {
            t.result = -1;
        } else if (linkResult != 0) {
            t.result = linkResult;
        } else if (FakeObject* o = object(node, index, sub)) {
            t.result = o->result;
            *abort = o->abortCode;
            if (o->result >= 0) {
                *value = static_cast<T>(o->bits);
                // The record keeps all 32 bits even when T is narrower: bits 0x12345 read as a
                // two-byte value give 0x2345, but the transfer shows 0x12345.
                t.bits = o->bits;
            }
        } else {
            t.result = -1000;
            *abort = 0x06020000;
        }
        // Recorded before the hook runs, so the hook finds this transfer last in the list. Objects
        // it changes affect the next transfer, as this value is already copied.
        transfers.push_back(t);
        if (onTransfer)
            onTransfer(t);
        return t.result;
    }
    template <class T>
    int storeWrite(int h, uint32_t node, uint16_t index, uint8_t sub, T value, uint32_t* abort)
    {
        // Strips the sign extension of narrow signed types: a one-byte -1 widens to all ones and
        // is stored as 0xFF. Four bytes have their own case, giving the full 32-bit mask.
        const uint64_t mask = sizeof(T) == 4 ? 0xFFFFFFFFull : (1ull << (8 * sizeof(T))) - 1;
        const auto bits = static_cast<uint32_t>(static_cast<uint64_t>(value) & mask);
        ObjectTransfer t{true, node, index, sub, sizeof(T), bits, 0};
        *abort = 0;
        if (h < 0 || !open) {
            t.result = -1;
        } else if (linkResult != 0) {
            t.result = linkResult;
        } else {
            // Creates the object if absent, with result 0, so the write succeeds. An existing
            // object with a negative result keeps its old bits.
            FakeObject& o = objects[{node, index, sub}];
            t.result = o.result;
            *abort = o.abortCode;
            if (o.result >= 0)
                o.bits = bits;
        }
        transfers.push_back(t);
        if (onTransfer)
            onTransfer(t);
        return t.result;
    }
    int opened()
    {
        // A failed open also clears the flag left by an earlier successful one.
        open = openResult >= 0;
        return openResult;
    }
    static int copy(const std::vector<std::string>& list, int i, char* name)
    {
        if (i < 0 || i >= static_cast<int>(list.size()))
            return -1;
        // The caller's buffer must hold 128 bytes; a longer name is cut to 127 characters plus the
        // terminator.
        std::snprintf(name, 128, "%s", list[static_cast<std::size_t>(i)].c_str());
        return 0;
    }
};

// Holds every open of the library until released, as a slow scan does (at most 20 s), on the
// thread that opens.
class ScanGate {
public:
    // The hook captures this gate, so the gate must outlive any open waiting in it, and the
    // library must outlive the gate.
    explicit ScanGate(FakeCommLibrary& lib) : m_lib(lib)
    {
        lib.duringOpen = [this] {
            std::unique_lock lock(m_mutex);
            // Checking the flag covers a release that came before the open, as well as spurious
            // wakeups. After a timeout the open simply goes on.
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
        };
    }
    // Only removes the hook and does not wake a waiting open, so call release and let the opening
    // thread finish first.
    ~ScanGate() { m_lib.duringOpen = nullptr; }
    ScanGate(const ScanGate&) = delete;
    ScanGate& operator=(const ScanGate&) = delete;
    // The flag is never reset, so later opens pass through without waiting.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    FakeCommLibrary& m_lib;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

} // namespace apptest
