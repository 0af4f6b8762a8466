/*
 * Rescales stored numbers when the unit of a position or speed changes. oldScale gives the size of
 * one old unit in a common base, counts for positions and RPM for speeds, with metres per second
 * scaled like RPM. factor divides that by the size of the new unit, and convert multiplies a value
 * by the result, rounds it and limits it.
 */
#include "drivemodel/unit_rescaling.h"

#include <cmath>

namespace drivemodel::units {

namespace {

double power(Int8 notation) { return std::pow(10.0, static_cast<double>(notation)); }

} // namespace

bool knownDimension(Quantity quantity, Uint8 dimension)
{
    if (quantity == Quantity::Position)
        return dimension == kDegree || dimension == kMetre || dimension == kCount;
    return dimension == kRpm || dimension == kMetrePerSecond || dimension == kDegreePerSecond
           || dimension == kCountPerSecond;
}

// These are the cases that divide by incP or incV in the functions below; a zero there gives
// infinity or not-a-number instead of an error.
bool needsIncrement(Quantity quantity, Uint8 dimension)
{
    if (quantity == Quantity::Position)
        return dimension == kDegree || dimension == kMetre;
    return dimension == kCountPerSecond;
}

std::optional<double> oldScale(Quantity quantity, Uint8 dimension, Int8 notation, Uint32 incP,
                               Uint32 incV)
{
    const double p = power(notation);
    if (quantity == Quantity::Position) {
        switch (dimension) {
        // With notation -1 and incP 3600 one unit is 0.1 degree, and 0.1 * 10 gives 1 count.
        case kDegree: return p * (static_cast<double>(incP) / 360.0);
        case kMetre: return p * static_cast<double>(incP);
        case kCount: return p;
        default: return std::nullopt;
        }
    }
    switch (dimension) {
    case kRpm:
    case kMetrePerSecond: return p;
    case kDegreePerSecond: return p * (1.0 / 6.0);
    case kCountPerSecond: return p * (60.0 / static_cast<double>(incV));
    default: return std::nullopt;
    }
}

std::optional<double> factor(Quantity quantity, Uint8 dimension, Int8 notation, double oldScale,
                             Uint32 incP, Uint32 incV)
{
    const double p = power(notation);
    if (quantity == Quantity::Position) {
        switch (dimension) {
        // Continuing with scale 1 and incP 3600, notation -2 gives 0.1 / 0.01 = 10, so 5 tenths
        // become 50 hundredths.
        case kDegree: return (360.0 / static_cast<double>(incP) * oldScale) / p;
        case kMetre: return (oldScale / static_cast<double>(incP)) / p;
        case kCount: return oldScale / p;
        default: return std::nullopt;
        }
    }
    switch (dimension) {
    case kRpm:
    case kMetrePerSecond: return oldScale / p;
    case kDegreePerSecond: return (oldScale / 60.0 * 360.0) / p;
    case kCountPerSecond: return (oldScale / 60.0 * static_cast<double>(incV)) / p;
    default: return std::nullopt;
    }
}

std::int64_t convert(std::int64_t value, double factor, std::int64_t lower, std::int64_t upper)
{
    const double x = std::round(static_cast<double>(value) * factor);
    if (!(x > static_cast<double>(lower)))
        return lower; // also a product that is not a number
    // Testing before the cast matters: the largest int64 rounds up to 2^63 as a double, which the
    // cast could not hold.
    if (x >= static_cast<double>(upper))
        return upper;
    return static_cast<std::int64_t>(x);
}

} // namespace drivemodel::units
