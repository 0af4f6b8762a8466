#pragma once
// Arithmetic of the first generation's unit rescaling: the scale of a user unit, the factor
// from an old unit to a new one, and the conversion of one stored value.

#include "drivemodel/drive_types.h"

#include <cstdint>
#include <optional>

namespace drivemodel::units {

enum class Quantity : Uint8 { Position, Velocity, Acceleration };

// Dimension codes the rescaling knows.
inline constexpr Uint8 kDegree = 0x41;          // position
inline constexpr Uint8 kMetre = 0x42;           // position
inline constexpr Uint8 kCount = 0xAC;           // position: encoder increments
inline constexpr Uint8 kRpm = 0xA4;             // velocity: RPM, acceleration: RPM per second
inline constexpr Uint8 kMetrePerSecond = 0xA6;  // velocity, acceleration (per second squared)
inline constexpr Uint8 kDegreePerSecond = 0xF1; // velocity, acceleration (per second squared)
inline constexpr Uint8 kCountPerSecond = 0xFC;  // velocity, acceleration (per second squared)

// Whether a quantity knows a dimension code.
bool knownDimension(Quantity quantity, Uint8 dimension);

// Whether a unit's scale depends on an encoder increment count (incP for position, incV for
// velocity and acceleration).
bool needsIncrement(Quantity quantity, Uint8 dimension);

// Scale of the old unit (dimension, notation n): 10^n times the dimension's scale. Empty for an
// unknown dimension. incP serves position units, incV velocity and acceleration units.
std::optional<double> oldScale(Quantity quantity, Uint8 dimension, Int8 notation, Uint32 incP,
                               Uint32 incV);

// Factor from the old unit's scale to the new unit (dimension, notation m). Empty for an unknown
// dimension.
std::optional<double> factor(Quantity quantity, Uint8 dimension, Int8 notation, double oldScale,
                             Uint32 incP, Uint32 incV);

// value x factor in double precision, rounded to the nearest integer with halves away from zero,
// then held within [lower, upper].
std::int64_t convert(std::int64_t value, double factor, std::int64_t lower, std::int64_t upper);

} // namespace drivemodel::units
