#pragma once
// The drive objects' bus over the communication library's typed object reads and writes, and its
// installation together with the program's connection handle.
#include "drivemodel/drive_bus.h"

class LibraryDriveBus final : public DriveBus {
public:
    int readObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, ValueType type,
                   void* out, Uint32* abortCode, int delayMs) override;
    int writeObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, ValueType type,
                    Uint32 value, Uint32* abortCode, int delayMs) override;
    int readString(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex, char* buffer,
                   Uint16 capacity, Uint16* length, Uint32* abortCode, int delayMs) override;
};

// Makes drive objects created afterwards use the library, with g_commHandle as the program's
// connection handle.
void InstallLibraryDriveBus();
