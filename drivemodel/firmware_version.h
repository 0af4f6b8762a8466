#pragma once
// Firmware version of a drive: the software version text as a single-precision number, its
// integer form (times 10000), and the two kinds of version gates the object tables use.

#include "drivemodel/drive_types.h"

#include <string_view>

namespace drivemodel {

// The leading decimal number of a version text ("0.2071", " 0.2071 build 5"), independent of
// the locale; 0 when the text holds none.
float parseFirmwareVersion(std::string_view text);

// The version times 10000, multiplied in single precision and truncated toward zero; negative
// and out-of-range products are clamped to 0 and 0xFFFFFFFF.
Uint32 scaleFirmwareVersion(float version);

// Float gate: the single-precision version, widened to double, strictly above the constant.
constexpr bool floatGateOpen(float version, double constant)
{
    return static_cast<double>(version) > constant;
}

// Integer gate: the scaled version at least the constant.
constexpr bool integerGateOpen(Uint32 scaledVersion, Uint32 constant)
{
    return scaledVersion >= constant;
}

} // namespace drivemodel
