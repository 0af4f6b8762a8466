#pragma once
// Bus device for PEAK CAN adapters: one channel chosen by its PEAK channel name and driven through
// the PEAK-style adapter functions.

#include "drivelink/src/dev_bus.h"

#include <cstdint>
#include <span>
#include <string>

namespace drivelink {

struct PeakChannel {
    const char* name; // "PCAN_USBBUS1", ...
    uint16_t handle;
};

// The 59 channel names and their handles, in listing order.
std::span<const PeakChannel> PeakChannelTable();
// The handle of a channel name (exact, case-sensitive); 0 when the name is not in the table.
uint16_t FindPeakChannelHandle(const std::string& name);
// The BTR0BTR1 code of a bit rate; 0 when the adapter offers no setting for it (20000 bit/s too).
uint16_t FindPeakBitRateCode(int bitRate);

class PeakSystemCan : public DevBusCAN {
public:
    PeakSystemCan(std::string name, int bitRate, int frameFlag, int accCode, int accMask);
    ~PeakSystemCan() override;

    int Open() override;
    int Close() override;
    int Start() override;
    int Stop() override { return 0; }
    int Reserved() override { return 0; }
    int Flush() override;
    int Write(uint32_t id, const uint8_t* data, int count) override;
    int Read(uint32_t* id, uint8_t* data, int size) override;
    int SetBitRate(int bitRate) override;

    // 0 while no channel is initialised.
    uint16_t channelHandle() const { return m_handle; }

private:
    // The channel layer's text of the handle's failure (a rate mismatch) as the status text.
    void keepChannelStatus(uint16_t handle);

    uint16_t m_handle = 0;
    uint16_t m_initialisedBtr = 0; // the code the channel is initialised with, 0 while it is not
    uint32_t m_paramValue = 0;     // handed to the parameter call of Open
};

// Rebuilds the list of channel names whose handle stands for a channel here and returns its
// length. It only checks the mapping: no channel is initialised, none that is open is touched.
int EnumeratePeakChannels();
// Copies entry index of the last list into name (128 bytes); 0, or -1 outside the list.
int GetPeakChannelName(uint32_t index, char* name);

} // namespace drivelink
