/*
 * Adapts the drive bus interface to the motion library by choosing the library call that matches
 * each value type. Results and abort codes come back to the caller as the library gives them. The
 * install function publishes one shared bus object together with the callable that supplies the
 * connection handle.
 */
#include "drivemodel/library_bus.h"

#include "drivelink/include/NvkMotionSdk.h"

namespace drivemodel {

// The caller must make out point to storage of exactly the type named by type, since the void
// pointer is cast without a check.
int LibraryDriveBus::readObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                                ValueType type, void* out, Uint32* abortCode, int delayMs)
{
    const auto drive = static_cast<uint32_t>(driveIndex);
    switch (type) {
    case ValueType::I8:
        return nvks_ReadInt8Object(commHandle, drive, index, subIndex, static_cast<int8_t*>(out),
                                   abortCode, delayMs);
    case ValueType::U8:
        return nvks_ReadUint8Object(commHandle, drive, index, subIndex, static_cast<uint8_t*>(out),
                                    abortCode, delayMs);
    case ValueType::I16:
        return nvks_ReadInt16Object(commHandle, drive, index, subIndex, static_cast<int16_t*>(out),
                                    abortCode, delayMs);
    case ValueType::U16:
        return nvks_ReadUint16Object(commHandle, drive, index, subIndex,
                                     static_cast<uint16_t*>(out), abortCode, delayMs);
    case ValueType::I32:
        return nvks_ReadInt32Object(commHandle, drive, index, subIndex, static_cast<int32_t*>(out),
                                    abortCode, delayMs);
    case ValueType::U32:
        return nvks_ReadUint32Object(commHandle, drive, index, subIndex,
                                     static_cast<uint32_t*>(out), abortCode, delayMs);
    }
    // Reached only by a type value outside the six cases; out and abortCode are then left
    // untouched.
    return kResultNoConnection;
}

// Every type travels as 32 bits and is narrowed here, dropping the high bits. A negative number
// arrives as its bit pattern: 0xFFFFFFFF written as I16 becomes -1.
int LibraryDriveBus::writeObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                                 ValueType type, Uint32 value, Uint32* abortCode, int delayMs)
{
    const auto drive = static_cast<uint32_t>(driveIndex);
    switch (type) {
    case ValueType::I8:
        return nvks_WriteInt8Object(commHandle, drive, index, subIndex, static_cast<int8_t>(value),
                                    abortCode, delayMs);
    case ValueType::U8:
        return nvks_WriteUint8Object(commHandle, drive, index, subIndex,
                                     static_cast<uint8_t>(value), abortCode, delayMs);
    case ValueType::I16:
        return nvks_WriteInt16Object(commHandle, drive, index, subIndex,
                                     static_cast<int16_t>(value), abortCode, delayMs);
    case ValueType::U16:
        return nvks_WriteUint16Object(commHandle, drive, index, subIndex,
                                      static_cast<uint16_t>(value), abortCode, delayMs);
    case ValueType::I32:
        return nvks_WriteInt32Object(commHandle, drive, index, subIndex,
                                     static_cast<int32_t>(value), abortCode, delayMs);
    case ValueType::U32:
        return nvks_WriteUint32Object(commHandle, drive, index, subIndex, value, abortCode,
                                      delayMs);
    }
    return kResultNoConnection;
}

int LibraryDriveBus::readString(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                                char* buffer, Uint16 capacity, Uint16* length, Uint32* abortCode,
                                int delayMs)
{
    // The library reads a capacity of 0 as room for the longest transfer: never hand it that.
    if (capacity == 0) {
        *length = 0;
        // Counts as success with an empty string, without a transfer and without setting
        // abortCode.
        return 0;
    }
    // Carries the capacity in and the length out. A length above the capacity is reported as 0
    // while the result stays unchanged, so a capacity of 64 and a returned 80 give length 0.
    // Callers should rely on the length, as no terminator is added here.
    Uint16 n = capacity;
    const int result = nvks_ReadStringObject(commHandle, static_cast<uint32_t>(driveIndex), index,
                                             subIndex, buffer, &n, abortCode, delayMs);
    *length = result >= 0 && n <= capacity ? n : 0;
    return result;
}

void installLibraryDriveBus(std::function<int()> connectionHandle)
{
    // Static because the bus is registered by address and must outlive this call; repeated calls
    // register the same object.
    static LibraryDriveBus bus;
    setDriveBus(&bus);
    setAppConnectionHandleProvider(std::move(connectionHandle));
}

} // namespace drivemodel
