#pragma once
// The one seam through which drive objects reach the communication library, and the provider of
// the application's connection handle. The program installs the library-backed bus; unit tests
// install a recording fake. Without an installed bus every access fails as "no connection".

#include "drivemodel/drive_types.h"

#include <functional>

class DriveBus {
public:
    virtual ~DriveBus() = default;

    // Typed object read: on success stores valueSize(type) bytes through `out`.
    // Returns the library result: 0 or more success, negative failure.
    virtual int readObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                           ValueType type, void* out, Uint32* abortCode, int delayMs) = 0;
    // Typed object write of the low valueSize(type) bytes of `value`.
    virtual int writeObject(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                            ValueType type, Uint32 value, Uint32* abortCode, int delayMs) = 0;
    // Text read into `buffer` of `capacity` bytes; the byte count goes to *length (never more
    // than capacity, no terminating zero).
    virtual int readString(int commHandle, int driveIndex, Uint16 index, Uint8 subIndex,
                           char* buffer, Uint16 capacity, Uint16* length, Uint32* abortCode,
                           int delayMs) = 0;
};

namespace drivemodel {

// Result the library gives when there is no connection at the handle.
inline constexpr int kResultNoConnection = -1;
// Result the library gives when the drive aborted the transfer (abort code set).
inline constexpr int kResultAborted = -1000;
// Result the library gives when a transfer failed without an abort code: nobody answered.
inline constexpr int kResultNoAnswer = -5;

// A transfer nobody answered (a failure without an abort code): the link has failed, unlike a
// drive that refuses an object.
inline bool Unanswered(int result, uint32_t abortCode)
{
    return result == kResultNoAnswer && abortCode == 0;
}

// Installs the bus that drive objects created afterwards use (nullptr: the failing bus).
void setDriveBus(DriveBus* bus);
DriveBus& driveBus();

// Installs the provider of the application's connection handle (negative: not connected).
// Without a provider the handle is -1.
void setAppConnectionHandleProvider(std::function<int()> provider);
int appConnectionHandle();

} // namespace drivemodel
