#pragma once
// Pure parts of the frame-held capture and unit settings: the interval list from the drive's
// sampling rate, the trigger texts, the unit texts from the dimension and notation indexes and
// the objects each unit applies to.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

#include "drivemodel/sdo_info.h"

namespace app::frame {

// Unit texts of the selected axis: position, velocity, acceleration, jerk.
struct UnitTexts {
    QString position, velocity, acceleration, jerk;
};

struct ScopeCaptureSettings {
    int bufferBlocks = 4;
    int interval = 20;
    int triggerMode = 1;
    // The trigger level; none while the drive's could not be read and the user entered none
    // (arming then leaves the drive's own level).
    std::optional<int32_t> triggerValue = 0;
    bool manualTuning = false;
};

struct IntervalList {
    std::array<int, 8> entries{1, 5, 10, 20, 40, 100, 200, 400};
    double basePeriod = 0.05; // ms
    int baseFactor = 20;      // base periods per millisecond
    // False while the connected drive's sampling rate could not be read: the list is not the
    // drive's, so no interval time is shown and no capture is armed on it.
    bool known = true;
};

// The interval list for a sampling rate read from the drive (rateRead false: the read failed).
// Every entry is at least 1, so a drive sampling below 1000 Hz still gets usable intervals.
IntervalList IntervalListFor(bool rateRead, uint16_t rateHz);

// The interval list after a read of the sampling rate (result 0 or more: read). Without a
// connection and for a drive without the object (abort 0x06020000) it is the default list; any
// other failure while connected leaves it unknown.
IntervalList IntervalListAfterRead(bool connected, int result, uint32_t abortCode, uint16_t rateHz);

// The trigger texts offered for a firmware version.
QStringList TriggerTexts(float firmwareVersion);
// True when the firmware has the edge triggers and the trigger level.
bool HasEdgeTriggers(float firmwareVersion);

// The unit indexes as read from the drive; an empty one was not read.
struct UnitIndexes {
    std::optional<uint8_t> positionDimension, velocityDimension, accelerationDimension;
    std::optional<int8_t> positionNotation, velocityNotation, accelerationNotation;
};
// The unit texts for the indexes; `previous` supplies the acceleration and jerk texts that an
// unknown acceleration dimension leaves unchanged. A unit whose dimension or notation was not
// read is "?", never a unit it might not be.
UnitTexts UnitTextsFor(const UnitIndexes& units, const UnitTexts& previous);

// Writes the unit texts into the unit column of an object table of the generation, on any axis.
void AssignUnits(SdoInfoList& table, DriveGeneration generation, const UnitTexts& units);

} // namespace app::frame
