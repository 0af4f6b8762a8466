#include "app/session/comm_library.h"

#include "drivelink/include/NvkMotionSdk.h"
#include "drivemodel/library_bus.h"

namespace app::session {

namespace {

// Adds no state, locking or retry of its own: results and abort codes come back as the SDK or the
// bus gave them.
class RealCommLibrary final : public CommLibrary {
public:
    int OpenCommSerial(const char* portName, int baudRate, uint8_t byteSize, uint8_t stopBits,
                       uint8_t parity, uint8_t spare, int firstNode, int lastNode) override
    {
        return nvkc_OpenCommSerial(portName, baudRate, byteSize, stopBits, parity, spare, firstNode,
                                   lastNode);
    }
    int OpenCommCan(uint8_t adapterKind, const char* channelName, int bitRateIndex, uint8_t flag,
                    uint32_t acceptanceCode, uint32_t acceptanceMask, int firstNode,
                    int lastNode) override
    {
        // A negative index must fail in the library rather than wrap to a huge rate index.
        const uint32_t rate = bitRateIndex < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bitRateIndex);
        // Every negative index arrives as the same 0xFFFFFFFF, -1 and -5 alike; 0 and above pass
        // unchanged.
        return nvkc_OpenCommCan(adapterKind, channelName, rate, flag, acceptanceCode,
                                acceptanceMask, firstNode, lastNode);
    }
    int OpenCommTcpSock(const char* ipAddress, uint16_t port, int firstNode, int lastNode) override
    {
        return nvkc_OpenCommTcpSock(ipAddress, port, firstNode, lastNode);
    }
    int CloseComm(int commIndex) override { return nvkc_CloseComm(commIndex); }
    int GetNumberOfAxes(int commIndex, int* count) override
    {
        return nvkc_GetNumberOfAxes(commIndex, count);
    }
    const char* GetAbortCodeMessage(uint32_t abortCode) override
    {
        return nvkc_GetAbortCodeMessage(abortCode);
    }
    int GetNumberOfCanChannels(uint8_t adapterKind) override
    {
        return nvkc_GetNumberOfCanChannels(adapterKind);
    }
    int GetCanChannelName(uint8_t adapterKind, int channelIndex, char* name) override
    {
        return nvkc_GetCanChannelName(adapterKind, channelIndex, name);
    }
    int GetNumberOfSerialPorts() override { return nvkc_GetNumberOfSerialPorts(); }
    int GetSerialPortName(int index, char* name) override
    {
        return nvkc_GetSerialPortName(index, name);
    }
    // The typed object accesses are the drive objects' library bus.
    int ReadObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                   ValueType type, void* value, uint32_t* abortCode, int delayMs) override
    {
        return m_bus.readObject(commIndex, static_cast<int>(driveIndex), index, subIndex, type,
                                value, abortCode, delayMs);
    }
    int WriteObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                    ValueType type, uint32_t bits, uint32_t* abortCode, int delayMs) override
    {
        return m_bus.writeObject(commIndex, static_cast<int>(driveIndex), index, subIndex, type,
                                 bits, abortCode, delayMs);
    }
    int ReadStringObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         char* buffer, uint16_t* length, uint32_t* abortCode, int delayMs) override
    {
        // *length goes in by value as the capacity and again as the place for the stored length.
        // The caller must set it before each call: after a 5-byte text in a 64-byte buffer it
        // holds 5, and a second call would offer only 5 bytes.
        return m_bus.readString(commIndex, static_cast<int>(driveIndex), index, subIndex, buffer,
                                *length, length, abortCode, delayMs);
    }
    int ReadSDO(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex, void* value,
                int size, uint32_t* abortCode, int delayMs) override
    {
        // This read goes past the bus: the caller gives the byte count itself instead of a value
        // type, and value must have room for it.
        return nvks_ReadSDO(commIndex, driveIndex, index, subIndex, value, size, abortCode,
                            delayMs);
    }
    int GetBufData(int commIndex, int driveIndex, uint32_t bufferNumber, uint32_t* values,
                   uint32_t* abortCode) override
    {
        return nvks_GetBufData(commIndex, driveIndex, bufferNumber, values, abortCode);
    }
    int GetId(int commIndex, uint32_t driveIndex, int* nodeId, uint32_t* abortCode) override
    {
        return nvks_GetId(commIndex, driveIndex, nodeId, abortCode);
    }
    int HeartbeatMessage(int commIndex, uint32_t driveIndex, int* nodeId, uint8_t* state,
                         uint32_t* abortCode) override
    {
        return nvks_HeartbeatMessage(commIndex, driveIndex, nodeId, state, abortCode);
    }
    int SaveParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode) override
    {
        return nvks_SaveParameters(commIndex, driveIndex, abortCode);
    }
    int LoadParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode) override
    {
        return nvks_LoadParameters(commIndex, driveIndex, abortCode);
    }

private:
    drivemodel::LibraryDriveBus m_bus;
};

RealCommLibrary g_realLibrary;
// Null stands for the real library, so nothing has to be installed before the first call.
CommLibrary* g_library = nullptr;

} // namespace

// The pointer is looked at on each call, so a swap acts from the next call on; a reference kept
// from before still leads to the earlier library.
CommLibrary& commLibrary() { return g_library ? *g_library : g_realLibrary; }

void setCommLibrary(CommLibrary* library) { g_library = library; }

TypedRead ReadTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                          uint8_t type)
{
    TypedRead r;
    const auto valueType = valueTypeOfDataType(type);
    if (!valueType) {
        r.result = kResultNoTypedAccess;
        return r;
    }
    // The lambda gets a zero of the C++ type that belongs to the value type, so its copy has the
    // object's width and signedness. Widening to 64 bits then keeps the number: the bytes FF FF
    // give -1 as a signed 16-bit value and 65535 as an unsigned one.
    withValueType(*valueType, [&](auto zero) {
        auto value = zero;
        r.result =
            commLibrary().Read(commIndex, driveIndex, index, subIndex, &value, &r.abortCode, 0);
        // Zero and positive results count as a value read. On a negative one value stays 0 and
        // read false, which tells a failure from an object that holds 0.
        r.read = r.result >= 0;
        if (r.read)
            r.value = static_cast<int64_t>(value);
    });
    return r;
}

int WriteTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                     uint8_t type, int64_t value, uint32_t* abortCode)
{
    *abortCode = 0;
    // The abort code is cleared before this check, so a refused type leaves 0 there and not the
    // code of an earlier access. For a 16-bit object the value -2 goes out as 0xFFFFFFFE, of which
    // the low two bytes, 0xFFFE, are written.
    const auto valueType = valueTypeOfDataType(type);
    if (!valueType)
        return kResultNoTypedAccess;
    // The low bytes of the value's two's complement are the object's bytes, whatever its sign.
    return commLibrary().WriteObject(commIndex, driveIndex, index, subIndex, *valueType,
                                     static_cast<uint32_t>(value), abortCode, 0);
}

} // namespace app::session
