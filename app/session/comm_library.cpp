#include "app/session/comm_library.h"

#include "drivelink/include/NvkMotionSdk.h"
#include "drivemodel/library_bus.h"

namespace app::session {

namespace {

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
    int ReadUint16Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         uint16_t* value, uint32_t* abortCode, int delayMs) override
    {
        return read(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int ReadUint32Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         uint32_t* value, uint32_t* abortCode, int delayMs) override
    {
        return read(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int WriteUint16Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                          uint16_t value, uint32_t* abortCode, int delayMs) override
    {
        return write(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int ReadStringObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         char* buffer, uint16_t* length, uint32_t* abortCode, int delayMs) override
    {
        return m_bus.readString(commIndex, static_cast<int>(driveIndex), index, subIndex, buffer,
                                *length, length, abortCode, delayMs);
    }
    int ReadInt8Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                       int8_t* value, uint32_t* abortCode, int delayMs) override
    {
        return read(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int ReadUint8Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                        uint8_t* value, uint32_t* abortCode, int delayMs) override
    {
        return read(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int ReadSDO(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex, void* value,
                int size, uint32_t* abortCode, int delayMs) override
    {
        return nvks_ReadSDO(commIndex, driveIndex, index, subIndex, value, size, abortCode,
                            delayMs);
    }
    int GetBufData(int commIndex, int driveIndex, uint32_t bufferNumber, uint32_t* values,
                   uint32_t* abortCode) override
    {
        return nvks_GetBufData(commIndex, driveIndex, bufferNumber, values, abortCode);
    }
    int ReadInt16Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                        int16_t* value, uint32_t* abortCode, int delayMs) override
    {
        return read(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int ReadInt32Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                        int32_t* value, uint32_t* abortCode, int delayMs) override
    {
        return read(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int WriteInt8Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                        int8_t value, uint32_t* abortCode, int delayMs) override
    {
        return write(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int WriteUint8Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         uint8_t value, uint32_t* abortCode, int delayMs) override
    {
        return write(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int WriteInt16Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         int16_t value, uint32_t* abortCode, int delayMs) override
    {
        return write(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int WriteInt32Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                         int32_t value, uint32_t* abortCode, int delayMs) override
    {
        return write(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
    }
    int WriteUint32Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                          uint32_t value, uint32_t* abortCode, int delayMs) override
    {
        return write(commIndex, driveIndex, index, subIndex, value, abortCode, delayMs);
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
    // The typed object accesses are the drive objects' library bus.
    template <class T> int read(int commIndex, uint32_t driveIndex, uint16_t index,
                                uint8_t subIndex, T* value, uint32_t* abortCode, int delayMs)
    {
        return m_bus.readObject(commIndex, static_cast<int>(driveIndex), index, subIndex,
                                valueTypeOf<T>(), value, abortCode, delayMs);
    }
    template <class T> int write(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, T value, uint32_t* abortCode, int delayMs)
    {
        return m_bus.writeObject(commIndex, static_cast<int>(driveIndex), index, subIndex,
                                 valueTypeOf<T>(), static_cast<Uint32>(value), abortCode, delayMs);
    }

    drivemodel::LibraryDriveBus m_bus;
};

RealCommLibrary g_realLibrary;
CommLibrary* g_library = nullptr;

} // namespace

CommLibrary& commLibrary() { return g_library ? *g_library : g_realLibrary; }

void setCommLibrary(CommLibrary* library) { g_library = library; }

TypedRead ReadTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                          uint8_t type)
{
    CommLibrary& lib = commLibrary();
    TypedRead r;
    const auto read = [&](auto* value, auto fn) {
        r.result = (lib.*fn)(commIndex, driveIndex, index, subIndex, value, &r.abortCode, 0);
        r.read = r.result >= 0;
        if (r.read)
            r.value = static_cast<int64_t>(*value);
    };
    int8_t i8 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    switch (type) {
    case 1: read(&i8, &CommLibrary::ReadInt8Object); break;
    case 2:
    case 3: read(&u8, &CommLibrary::ReadUint8Object); break;
    case 4: read(&i16, &CommLibrary::ReadInt16Object); break;
    case 5:
    case 6: read(&u16, &CommLibrary::ReadUint16Object); break;
    case 7: read(&i32, &CommLibrary::ReadInt32Object); break;
    case 8:
    case 9: read(&u32, &CommLibrary::ReadUint32Object); break;
    default: break;
    }
    return r;
}

int WriteTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                     uint8_t type, int64_t value, uint32_t* abortCode)
{
    CommLibrary& lib = commLibrary();
    *abortCode = 0;
    switch (type) {
    case 1:
        return lib.WriteInt8Object(commIndex, driveIndex, index, subIndex,
                                   static_cast<int8_t>(value), abortCode, 0);
    case 2:
    case 3:
        return lib.WriteUint8Object(commIndex, driveIndex, index, subIndex,
                                    static_cast<uint8_t>(value), abortCode, 0);
    case 4:
        return lib.WriteInt16Object(commIndex, driveIndex, index, subIndex,
                                    static_cast<int16_t>(value), abortCode, 0);
    case 5:
    case 6:
        return lib.WriteUint16Object(commIndex, driveIndex, index, subIndex,
                                     static_cast<uint16_t>(value), abortCode, 0);
    case 7:
        return lib.WriteInt32Object(commIndex, driveIndex, index, subIndex,
                                    static_cast<int32_t>(value), abortCode, 0);
    case 8:
    case 9:
        return lib.WriteUint32Object(commIndex, driveIndex, index, subIndex,
                                     static_cast<uint32_t>(value), abortCode, 0);
    default: return 1;
    }
}

} // namespace app::session
