#pragma once
// The drive objects' bus over the communication library's typed object reads and writes.

#include "drivemodel/drive_bus.h"

#include <functional>

namespace drivemodel {

class LibraryDriveBus final : public DriveBus {
public:
    int readObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, ValueType type,
                   void* out, Uint32* abortCode, int delayMs) override;
    int writeObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, ValueType type,
                    Uint32 value, Uint32* abortCode, int delayMs) override;
    int readString(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, char* buffer,
                   Uint16 capacity, Uint16* length, Uint32* abortCode, int delayMs) override;
};

// Makes drive objects created afterwards use the library; `connectionHandle` gives the
// application's connection handle (negative: not connected).
void installLibraryDriveBus(std::function<int()> connectionHandle);

} // namespace drivemodel
