#pragma once
// The fixed object sets of the four download passes (kinds 1 to 4) of each generation.

#include "drivemodel/drive_types.h"

namespace drivemodel {

// Whether (index, subIndex) belongs to the set of `kind` for any axis of a device with
// `axisCount` axes; false for kinds outside 1 to 4.
bool checkObjectKind(DriveGeneration generation, Uint32 axisCount, Uint16 index, Uint8 subIndex,
                     Uint16 kind);

} // namespace drivemodel
