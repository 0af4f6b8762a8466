#pragma once
// PEAK-style adapter functions over CanChannel, as the PEAK device class calls them: channels
// addressed by 16-bit handles, initialised with a BTR0BTR1 bit-rate code, non-blocking reads
// with a separate wait, and status codes (0 success, 0x20 empty receive queue).
// The USB bus handles (1 to 16) stand for the channels of adapter kind 2 in listing order; no
// other handle maps onto a channel here.

#include <cstdint>
#include <string>

namespace trelm::pkcan {

using Handle = uint16_t;

enum Status : uint32_t {
    kOk = 0,
    kTransmitFailed = 0x0001,
    kQueueEmpty = 0x0020,
    kReceiveFailed = 0x0040,
    kChannelUnavailable = 0x0400,
    kNotInitialized = 0x0800,
    kAlreadyInitialized = 0x1000,
    kIllegalHandle = 0x2000,
    kIllegalBitRate = 0x4000,
    kIllegalParameter = 0x8000,
};

// USB bus handles: bus 1..8 are 0x51..0x58, bus 9..16 are 0x509..0x510.
constexpr Handle usbBusHandle(int bus)
{
    return static_cast<Handle>(bus <= 8 ? 0x50 + bus : 0x500 + bus);
}
// The position of a handle's channel in the adapter-kind-2 list; -1 when it maps onto none.
int channelIndexOfHandle(Handle handle);

// BTR0BTR1 codes of the supported bit rates.
constexpr uint16_t kBtr1M = 0x0014;
constexpr uint16_t kBtr500K = 0x001C;
constexpr uint16_t kBtr250K = 0x011C;
constexpr uint16_t kBtr125K = 0x031C;
constexpr uint16_t kBtr100K = 0x432F;
constexpr uint16_t kBtr50K = 0x472F;
constexpr uint16_t kBtr10K = 0x672F;
// The bit rate of a code; 0 for a code without a rate.
int32_t bitRateOfBtr(uint16_t btr0btr1);

// Message types.
constexpr uint8_t kMsgStandard = 0x00;
constexpr uint8_t kMsgRemote = 0x01;
constexpr uint8_t kMsgExtended = 0x02;

// One frame as exchanged with read and write.
struct Message {
    uint32_t id;
    uint8_t type;
    uint8_t length;
    uint8_t data[8];
};
static_assert(sizeof(Message) == 16);

struct Timestamp {
    uint32_t millis;
    uint16_t millisOverflow;
    uint16_t micros;
};
static_assert(sizeof(Timestamp) == 8);

// Parameter of getValue: 1 while the channel is initialised and on the bus, else 0 (4 bytes).
constexpr uint8_t kParamBusState = 3;

// Opens the handle's channel at the code's bit rate and goes on the bus. The hardware arguments
// of plug-and-play adapters are not used.
uint32_t initialize(Handle handle, uint16_t btr0btr1, uint8_t hwType, uint32_t ioPort,
                    uint16_t interrupt);
uint32_t uninitialize(Handle handle);
// Drops the frames waiting in the receive queue.
uint32_t reset(Handle handle);
// Takes one received frame without waiting; kQueueEmpty when none is there. At most 8 data bytes.
uint32_t read(Handle handle, Message* message, Timestamp* timestamp);
// Sends one frame; a length above 8 is cut to 8.
uint32_t write(Handle handle, const Message* message);
// Waits at most timeoutMs until a frame can be read: kOk, or kQueueEmpty after the time-out.
uint32_t waitForMessage(Handle handle, int timeoutMs);
uint32_t getValue(Handle handle, uint8_t parameter, void* buffer, uint32_t size);
// kOk when the handle maps onto a listed channel; opens and initialises nothing.
uint32_t channelAvailable(Handle handle);
// The channel layer's text of the handle's last failure (a bit-rate mismatch names both rates),
// empty when there is none.
std::string statusText(Handle handle);

} // namespace trelm::pkcan
