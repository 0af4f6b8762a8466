#pragma once
// The signals an axis can record in its capture buffers, and the lookup of the standard signals
// that the tuning pages ask for.

#include "drivemodel/drive_types.h"

#include <string>
#include <vector>

struct TraceChannel {
    Uint8 bitLength = 0; // 8, 16 or 32
    Uint8 dataType = 0;  // ObjectDataType code
    Uint16 index = 0;    // axis offset included
    Uint8 subIndex = 0;
    Uint32 reserved1 = 0;
    Uint32 reserved2 = 0;
    std::string name;
    std::string unit;
};

using TraceChannelList = std::vector<TraceChannel>;

// Standard signals of FindTraceChannel.
enum TraceSignal : unsigned {
    kSignalTargetCurrent = 0,
    kSignalActualCurrent = 1,
    kSignalTargetPosition = 2,
    kSignalPositionActualValue = 3,
    kSignalPositionDemandValue = 4,
    kSignalTargetVelocity = 5,
    kSignalActualVelocity = 6,
    kSignalVelocityDemandValue = 7,
    kSignalFollowingError = 8,
    kSignalCount = 9,
};

namespace drivemodel {

// Appends the generation's recordable signals for one axis, gated by the firmware version.
void appendTraceChannels(DriveGeneration generation, Uint32 axisIndex, float firmwareVersion,
                         TraceChannelList& list);

// Finds a standard signal of the axis in the list. On success writes the record's position and
// the buffer mapping word (index << 16 | bit length); on failure leaves both untouched.
bool findTraceChannel(DriveGeneration generation, Uint32 axisIndex, const TraceChannelList& list,
                      unsigned signal, Uint32* mapping, Uint32* position);

} // namespace drivemodel
