#pragma once
// Feature bits taken from a drive's device name, and the feedback sensor types they allow.

#include "drivemodel/drive_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FeedbackType {
    std::string name;
    Uint8 code = 0;
};

using FeedbackTypeList = std::vector<FeedbackType>;

// Bits of the feature word.
enum FeatureBits : Uint32 {
    kFeatureIncremental = 0x0001,
    kFeatureChannelB = 0x0002,
    kFeatureHall = 0x0004,
    kFeatureSharedIndex = 0x0008,
    kFeatureSinCos = 0x0010,
    kFeatureBissSsi = 0x0020,
    kFeatureAnalogHall = 0x0040,
    kFeatureSerial = 0x0080,
    kFeatureSpi = 0x0200,
    kFeatureEndat = 0x0400,
    kFeatureAbsoluteB = 0x8000,
};

namespace drivemodel {

// The feature word a device name carries for an axis: the hexadecimal number in the (up to)
// four characters after the first "_FS", with the per-axis override of the four-axis model.
// Empty when the name has no tag or the tag holds no hexadecimal number.
std::optional<Uint32> featureWordFromDeviceName(std::string_view deviceName, Uint32 axisIndex);

// The feedback types a feature word allows, in the order the Feedback page offers them.
FeedbackTypeList feedbackTypesFor(Uint32 featureWord);

} // namespace drivemodel
