#pragma once
// The address tables of the two drive generations: where each typed operation's object lies.

#include "drivemodel/servo_drive_common.h"

namespace drivemodel {

// First generation: manufacturer objects at 0x4000-0x5F00, a motion table of 32 entries at 0x4710.
extern const GenerationProfile kFirstGenerationProfile;
// Second generation: manufacturer objects at 0x2000-0x27FF, a motion table of 16 entries at 0x2710.
extern const GenerationProfile kSecondGenerationProfile;

const GenerationProfile& profileFor(DriveGeneration generation);

} // namespace drivemodel
