#pragma once
// The drive object of one axis of a second-generation drive (one to four axes per node).

#include "drivemodel/servo_drive_common.h"

#include <memory>

class CServoDriveV2 : public CServoDriveCommon {
public:
    // Builds the drive object of one axis; null when the device has no such axis
    // (axisIndex at or above axisCount).
    static std::unique_ptr<CServoDriveV2> create(int commHandle, int driveIndex, Uint32 productCode,
                                                 float firmwareVersion, Uint32 axisCount,
                                                 Uint32 axisIndex,
                                                 SdoErrorCallbackFn errorCallback);
    ~CServoDriveV2() override;

    // The second generation keeps its parameters in fixed units: nothing to convert.
    drivemodel::RescaleResult RescaleUnits() override;

private:
    friend class CServoDriveCommon; // createFor
    CServoDriveV2(int commHandle, int driveIndex, Uint32 productCode, float firmwareVersion,
                  Uint32 axisCount, Uint32 axisIndex, SdoErrorCallbackFn errorCallback);
};
