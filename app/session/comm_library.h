#pragma once
// The drive communication library as the program calls it directly (open, scan results, identity
// reads, heartbeat writes, flash and factory reset). The program uses the library itself; tests
// install a scripted stand-in.
#include <cstdint>
#include <string>
#include <type_traits>

#include "drivemodel/drive_types.h"

namespace app::session {

class CommLibrary {
public:
    virtual ~CommLibrary() = default;

    virtual int OpenCommSerial(const char* portName, int baudRate, uint8_t byteSize,
                               uint8_t stopBits, uint8_t parity, uint8_t spare, int firstNode,
                               int lastNode) = 0;
    virtual int OpenCommCan(uint8_t adapterKind, const char* channelName, int bitRateIndex,
                            uint8_t flag, uint32_t acceptanceCode, uint32_t acceptanceMask,
                            int firstNode, int lastNode) = 0;
    virtual int OpenCommTcpSock(const char* ipAddress, uint16_t port, int firstNode,
                                int lastNode) = 0;
    virtual int CloseComm(int commIndex) = 0;
    virtual int GetNumberOfAxes(int commIndex, int* count) = 0;
    virtual const char* GetAbortCodeMessage(uint32_t abortCode) = 0;
    virtual int GetNumberOfCanChannels(uint8_t adapterKind) = 0;
    virtual int GetCanChannelName(uint8_t adapterKind, int channelIndex, char* name) = 0;
    virtual int GetNumberOfSerialPorts() = 0;
    virtual int GetSerialPortName(int index, char* name) = 0;

    // *length: the buffer's capacity on entry, the bytes stored on return.
    virtual int ReadStringObject(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, char* buffer, uint16_t* length,
                                 uint32_t* abortCode, int delayMs) = 0;
    // Typed read of any object: on success stores valueSize(type) bytes through `value`.
    virtual int ReadObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                           ValueType type, void* value, uint32_t* abortCode, int delayMs) = 0;
    // Typed write of the low valueSize(type) bytes of `bits` to any object.
    virtual int WriteObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                            ValueType type, uint32_t bits, uint32_t* abortCode, int delayMs) = 0;

    // The typed access of T's width and signedness; a write names T, so that a literal is never
    // written with the width of an int.
    template <class T> int Read(int commIndex, uint32_t driveIndex, uint16_t index,
                                uint8_t subIndex, T* value, uint32_t* abortCode, int delayMs)
    {
        return ReadObject(commIndex, driveIndex, index, subIndex, valueTypeOf<T>(), value,
                          abortCode, delayMs);
    }
    template <class T> int Write(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, std::type_identity_t<T> value,
                                 uint32_t* abortCode, int delayMs)
    {
        return WriteObject(commIndex, driveIndex, index, subIndex, valueTypeOf<T>(),
                           static_cast<uint32_t>(value), abortCode, delayMs);
    }

    // Expedited upload of size bytes (1, 2 or 4) into the first bytes of value: the scope's live
    // sampling.
    virtual int ReadSDO(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                        void* value, int size, uint32_t* abortCode, int delayMs) = 0;
    // TCP only: one capture block of 250 values (buffer number channel x 4 + block) in one
    // transfer. The library cannot address a drive here: it reads the link's first drive.
    virtual int GetBufData(int commIndex, int driveIndex, uint32_t bufferNumber, uint32_t* values,
                           uint32_t* abortCode) = 0;
    virtual int GetId(int commIndex, uint32_t driveIndex, int* nodeId, uint32_t* abortCode) = 0;
    // Node-guard probe of the node id in *nodeId; non-negative when it answered.
    virtual int HeartbeatMessage(int commIndex, uint32_t driveIndex, int* nodeId, uint8_t* state,
                                 uint32_t* abortCode) = 0;
    virtual int SaveParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode) = 0;
    virtual int LoadParameters(int commIndex, uint32_t driveIndex, uint32_t* abortCode) = 0;
};

// The library in use: the real one unless a test installed another.
CommLibrary& commLibrary();
// Installs a stand-in (null restores the real library); the caller keeps ownership.
void setCommLibrary(CommLibrary* library);

// Result of a typed access by a data type that has none ("not writable", text): nothing went out.
// No library result has this value.
inline constexpr int kResultNoTypedAccess = -7;

// A typed read by table data type (odtables::DataType); a type without a typed access reads
// nothing and gives kResultNoTypedAccess.
struct TypedRead {
    int result = 0;
    uint32_t abortCode = 0;
    int64_t value = 0;
    bool read = false; // a value came back
};
TypedRead ReadTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                          uint8_t type);
// A typed write by table data type of a value already checked against the type; a type without a
// typed access writes nothing and gives kResultNoTypedAccess.
int WriteTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                     uint8_t type, int64_t value, uint32_t* abortCode);

} // namespace app::session
