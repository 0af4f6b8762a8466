#pragma once
// Bus device for Kvaser CAN adapters: one channel driven through the Kvaser-style adapter
// functions, standard-identifier data frames with time-outs. Channels are numbered as the
// adapter functions list them; the device name's leading number chooses the channel.

#include "drivelink/src/dev_bus.h"

#include <cstdint>
#include <string>

namespace drivelink {

// Arguments of the bus parameters for one supported bit rate.
struct KvaserBitRate {
    int bitRate; // bit/s
    int code;    // predefined bit-rate code of the adapter functions
    unsigned tseg1;
    unsigned tseg2;
};

// The row of a bit rate, or null when the adapter offers no setting for it (20000 bit/s too).
const KvaserBitRate* FindKvaserBitRate(int bitRate);

// Status text of an adapter status code; "Unknown Error" for a code without a text.
const char* KvaserStatusText(int status);

class KvaserCan : public DevBusCAN {
public:
    KvaserCan(std::string name, int bitRate, int frameFlag, int accCode, int accMask);
    ~KvaserCan() override;

    int Open() override;
    int Close() override;
    int Start() override;
    int Stop() override;
    int Reserved() override { return 0; }
    int Flush() override;
    int Write(uint32_t id, const uint8_t* data, int count) override;
    int Read(uint32_t* id, uint8_t* data, int size) override;
    int SetBitRate(int bitRate) override;

    // -1 while no channel is open.
    int channelHandle() const { return m_handle; }

private:
    int fail(int status);
    // Keeps the channel's own text when it has one, else the status code's text; -1.
    int failWith(int status, const std::string& channelText);

    int m_handle = -1;
    unsigned m_msgFlags;
};

// Number of live KvaserCan devices; the adapter library is initialised while it is above 0.
int KvaserInstanceCount();

// Rebuilds the list of channel names ("0 can0 (kvaser_usb)", ...) and returns its length; 0 when
// the channels cannot be listed.
int EnumerateKvaserChannels();
// Copies entry index of the last list into name (128 bytes, cut and zero-terminated); 0, or -1
// for an index outside the list.
int GetKvaserChannelName(uint32_t index, char* name);

} // namespace drivelink
