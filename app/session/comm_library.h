#pragma once
// The drive communication library as the program calls it directly (open, scan results, identity
// reads, heartbeat writes, flash and factory reset). The program uses the library itself; tests
// install a scripted stand-in.
#include <cstdint>
#include <string>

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

    virtual int ReadUint16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, uint16_t* value, uint32_t* abortCode,
                                 int delayMs) = 0;
    virtual int ReadUint32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, uint32_t* value, uint32_t* abortCode,
                                 int delayMs) = 0;
    virtual int WriteUint16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, uint16_t value, uint32_t* abortCode,
                                  int delayMs) = 0;
    // *length: the buffer's capacity on entry, the bytes stored on return.
    virtual int ReadStringObject(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, char* buffer, uint16_t* length,
                                 uint32_t* abortCode, int delayMs) = 0;
    // Typed reads and writes of any object, as the object list and the parameter files use them.
    virtual int ReadInt8Object(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                               int8_t* value, uint32_t* abortCode, int delayMs) = 0;
    virtual int ReadUint8Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                uint8_t subIndex, uint8_t* value, uint32_t* abortCode,
                                int delayMs) = 0;
    virtual int ReadInt16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                uint8_t subIndex, int16_t* value, uint32_t* abortCode,
                                int delayMs) = 0;
    virtual int ReadInt32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                uint8_t subIndex, int32_t* value, uint32_t* abortCode,
                                int delayMs) = 0;
    virtual int WriteInt8Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                uint8_t subIndex, int8_t value, uint32_t* abortCode,
                                int delayMs) = 0;
    virtual int WriteUint8Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, uint8_t value, uint32_t* abortCode,
                                 int delayMs) = 0;
    virtual int WriteInt16Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, int16_t value, uint32_t* abortCode,
                                 int delayMs) = 0;
    virtual int WriteInt32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                 uint8_t subIndex, int32_t value, uint32_t* abortCode,
                                 int delayMs) = 0;
    virtual int WriteUint32Object(int commIndex, uint32_t driveIndex, uint16_t index,
                                  uint8_t subIndex, uint32_t value, uint32_t* abortCode,
                                  int delayMs) = 0;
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

// A typed read by value type (1..9); other types read nothing and give result 0 with no value.
struct TypedRead {
    int result = 0;
    uint32_t abortCode = 0;
    int64_t value = 0;
    bool read = false; // a value came back
};
TypedRead ReadTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                          uint8_t type);
// A typed write by value type (1..9) of a value already checked against the type; other types
// write nothing and give 1.
int WriteTypedObject(int commIndex, uint32_t driveIndex, uint16_t index, uint8_t subIndex,
                     uint8_t type, int64_t value, uint32_t* abortCode);

} // namespace app::session
