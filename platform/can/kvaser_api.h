#pragma once
// Kvaser-style adapter functions over CanChannel, as the Kvaser device class calls them:
// a reference-counted library, channels numbered by listing order (adapter kind 1), handles,
// bus parameters by predefined bit-rate codes, and negative status codes for failures.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelm::kvcan {

// Status codes; 0 is success.
enum Status : int {
    kOk = 0,
    kErrParam = -1,
    kErrNoMsg = -2,
    kErrNotFound = -3,
    kErrNoMem = -4,
    kErrNoChannels = -5,
    kErrTimeout = -7,
    kErrNotInitialized = -8,
    kErrNoHandles = -9,
    kErrInvalidHandle = -10,
    kErrDriverType = -12,
    kErrTxBufferOverflow = -13,
    kErrHardware = -15,
    kErrDriverLoad = -16,
    kErrDllVersion = -17,
    kErrDllInit = -18,
    kErrKernelDriver = -23,
    kErrRegistry = -28,
    kErrInternal = -30,
    kErrAccessDenied = -31,
    kErrNotImplemented = -32,
};

// Predefined bit-rate codes of setBusParams.
constexpr int32_t kBitRate1M = -1;
constexpr int32_t kBitRate500K = -2;
constexpr int32_t kBitRate250K = -3;
constexpr int32_t kBitRate125K = -4;
constexpr int32_t kBitRate100K = -5;
constexpr int32_t kBitRate50K = -7;
constexpr int32_t kBitRate10K = -9;
// The bit rate in bit/s of a predefined code; 0 for a code without a rate.
int32_t bitRateOfCode(int32_t code);

// openChannel flag: the channel is used by this handle alone.
constexpr int kOpenExclusive = 0x8;
// getChannelData item: the channel's name text ("<number> <name> (<driver>)").
constexpr int kChannelDataName = 13;
// Message flags.
constexpr unsigned kMsgRemote = 0x1;
constexpr unsigned kMsgStandard = 0x2;
constexpr unsigned kMsgExtended = 0x4;
// setBusOutputControl mode: normal driver.
constexpr unsigned kDriverNormal = 4;

// Reference-counted: channels can be listed and opened while at least one initialisation is not
// matched by an unload. Unloading never closes or disturbs an open handle.
void initializeLibrary();
void unloadLibrary();

// Lists the channels anew; getChannelData and openChannel number them by this list.
int getNumberOfChannels(int* count);
int getChannelData(int channel, int item, void* buffer, size_t bufferSize);
// A handle of 0 or more, or a negative status.
int openChannel(int channel, int flags);
// Why this thread's last openChannel could not open its channel ("CAN interface can0 not
// found ..."); empty when it opened or failed before reaching the channel.
std::string openFailureText();
int close(int handle);

// The channel layer's text of the handle's last failure (a bit-rate mismatch names both rates),
// empty when there is none.
std::string statusText(int handle);

int setBusParams(int handle, int32_t bitRateCode, unsigned tseg1, unsigned tseg2, unsigned sjw,
                 unsigned samplingPoints, unsigned syncMode);
int getBusParams(int handle, int32_t* bitRateCode, unsigned* tseg1, unsigned* tseg2, unsigned* sjw,
                 unsigned* samplingPoints, unsigned* syncMode);
// Frames pass when (id ^ code) & mask is 0; only standard identifiers (extended 0) are filtered.
int setAcceptanceFilter(int handle, uint32_t code, uint32_t mask, int extended);
int setBusOutputControl(int handle, unsigned driverMode);
int busOn(int handle);
int busOff(int handle);
int flushTransmitQueue(int handle);
int flushReceiveQueue(int handle);

// Sends one frame (standard identifier; remote when flags has kMsgRemote); a length above 8 is
// cut to 8. kErrTimeout when the frame could not be sent within the time-out.
int writeWait(int handle, uint32_t id, const void* data, unsigned dlc, unsigned flags,
              unsigned long timeoutMs);
// Waits for one data frame with a standard identifier; at most 8 bytes are stored. kErrNoMsg
// when none arrived within the time-out.
int readWait(int handle, uint32_t* id, void* data, unsigned* dlc, unsigned* flags,
             unsigned long* timeMs, unsigned long timeoutMs);

} // namespace trelm::kvcan
