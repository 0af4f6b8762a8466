#pragma once
// What the scope's workers may reach of the drive: the library's object reads and block fetches on
// a connection handle and drive number taken at the start of an acquisition. The pane implements
// it over the communication library; tests over fakes or the library itself.
#include "drivemodel/drive_bus.h"

#include <cstdint>

namespace scope {

using drivemodel::Unanswered;

// Only a TCP link fetches whole blocks.
using drivemodel::kLinkTcp;
using drivemodel::LinkKind;

class ScopeDriveAccess {
public:
    virtual ~ScopeDriveAccess() = default;
    // Expedited upload of 1, 2 or 4 bytes into value; 0 on success.
    virtual int ReadSDO(int handle, int drive, uint16_t index, uint8_t subIndex, void* value,
                        int size, uint32_t* abortCode) = 0;
    virtual int ReadInt32Object(int handle, int drive, uint16_t index, uint8_t subIndex,
                                int32_t* value, uint32_t* abortCode) = 0;
    virtual int WriteInt32Object(int handle, int drive, uint16_t index, uint8_t subIndex,
                                 int32_t value, uint32_t* abortCode) = 0;
    // One capture block (250 samples) of buffer number channel x 4 + block, TCP only.
    virtual int GetBufData(int handle, int drive, uint8_t bufferNumber, int32_t* values,
                           uint32_t* abortCode) = 0;
};

} // namespace scope
