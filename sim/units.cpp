/*
 * Finds which physical quantity an object or motion-table field holds, and derives from the
 * drive's unit settings the factors that scale such numbers. readUnitScales fills two sets: for
 * position both give counts per number, while for velocity and acceleration table is based on RPM
 * and model on counts. The quantity found for an object is the index into both sets. convertNumber
 * fits a computed value into the width and sign of an object entry.
 */
#include "sim/units.h"

#include <algorithm>
#include <cmath>

#include "sim/axis.h"
#include "sim/motion_table.h"

namespace drivesim {

namespace {

constexpr uint8_t kDegree = 0x41, kMetre = 0x42, kCount = 0xAC;
constexpr uint8_t kRpm = 0xA4, kMetrePerSecond = 0xA6, kDegreePerSecond = 0xF1,
                  kCountPerSecond = 0xFC;

struct QuantityRow {
    uint16_t index;
    int sub; // -1: every subindex
    UnitQuantity quantity;
};

constexpr UnitQuantity P = UnitQuantity::Position, V = UnitQuantity::Velocity,
                       A = UnitQuantity::Acceleration;

// Both generations' objects in user units; the manufacturer objects are each generation's own.
constexpr QuantityRow kQuantities[] = {
    {0x6062, -1, P}, {0x6064, -1, P}, {0x6065, -1, P}, {0x6067, -1, P}, {0x607A, -1, P},
    {0x607C, -1, P}, {0x60F4, -1, P}, {0x607D, 1, P},  {0x607D, 2, P},  {0x2212, -1, P},
    {0x2403, -1, P}, {0x4323, -1, P}, {0x4501, -1, P}, {0x4621, 2, P},  {0x4621, 4, P},
    {0x606B, -1, V}, {0x606C, -1, V}, {0x606D, -1, V}, {0x607F, -1, V}, {0x6081, -1, V},
    {0x60FF, -1, V}, {0x6099, 1, V},  {0x6099, 2, V},  {0x2211, -1, V}, {0x4322, -1, V},
    {0x4610, 5, V},  {0x2320, 5, V},  {0x6083, -1, A}, {0x6084, -1, A}, {0x6085, -1, A},
    {0x609A, -1, A}, {0x60C5, -1, A}, {0x60C6, -1, A}, {0x60A4, 1, A},  {0x2210, -1, A},
    {0x4321, -1, A},
};

uint32_t valueOr0(const ObjectStore& store, uint16_t index, uint8_t sub)
{
    return store.value(index, sub).value_or(0);
}

} // namespace

UnitQuantity unitQuantityOf(uint16_t index, uint8_t sub)
{
    // Subindex matters for some rows: 0x607D is a position at 1 and 2, but its subindex 0 matches
    // no row and gives None. No axis offset is taken off here, so the index must be that of the
    // first axis.
    for (const QuantityRow& row : kQuantities)
        if (row.index == index && (row.sub < 0 || row.sub == sub))
            return row.quantity;
    return UnitQuantity::None;
}

UnitQuantity motionFieldQuantity(int8_t mode, uint8_t sub, uint8_t typeA, uint8_t typeB)
{
    const auto positionCondition = [](uint8_t type) {
        return type == next_condition::PositionBelow || type == next_condition::PositionAbove;
    };
    // Fields 8 and 11 depend on their condition type and not on the mode, so they are settled
    // before the switch.
    if (sub == 8)
        return positionCondition(typeA) ? P : UnitQuantity::None;
    if (sub == 11)
        return positionCondition(typeB) ? P : UnitQuantity::None;
    switch (mode) {
    case mode::ProfilePosition:
        return sub == 2 ? P : sub == 3 ? V : sub <= 6 ? A : UnitQuantity::None;
    case mode::ProfileVelocity:
    case mode::AnalogVelocity: return sub == 2 ? V : sub >= 3 && sub <= 5 ? A : UnitQuantity::None;
    case mode::Homing:
        return sub == 3 || sub == 4 ? V : sub == 5 ? A : sub == 6 ? P : UnitQuantity::None;
    default: return UnitQuantity::None;
    }
}

UnitScales readUnitScales(const ObjectStore& store, odtables::Generation generation, unsigned axis,
                          bool honourUnits)
{
    const auto at = [axis](uint16_t index) { return uint16_t(index + axis * kAxisStride); };
    double incP = valueOr0(store, at(0x608F), 1);
    double incV = incP;
    if (generation == odtables::Generation::First) {
        // The position sensor configuration says which encoder each quantity counts on.
        const uint32_t cfg = valueOr0(store, at(0x4010), 0);
        const double second = valueOr0(store, at(0x4013), 1);
        // incV comes first because it may need the 0x608F value that the next line can overwrite.
        // With cfg 0, velocity uses 0x608F and position uses 0x4013.
        incV = (cfg & 0x40) ? second : incP;
        incP = (cfg & 0x08) ? incP : second;
    }
    // These defaults hold when units are not honoured: plain counts and counts per second, with a
    // power of ten of 0.
    uint8_t dimension[3] = {kCount, kCountPerSecond, kCountPerSecond};
    int notation[3] = {0, 0, 0};
    if (honourUnits)
        for (int q = 0; q < 3; ++q) {
            dimension[q] = uint8_t(valueOr0(store, at(uint16_t(0x608A + 2 * q)), 0));
            // The cast restores the sign: 0xFD becomes -3, a factor of 0.001.
            notation[q] = int8_t(valueOr0(store, at(uint16_t(0x6089 + 2 * q)), 0));
        }

    UnitScales s;
    const double power = std::pow(10.0, notation[0]);
    switch (dimension[0]) {
    case kCount: s.table[size_t(P)] = power; break;
    // With 4096 counts per turn and notation -1, one number is 0.1 * 4096 / 360, about 1.14
    // counts. A missing resolution falls back to 1, so the factor does not become zero.
    case kDegree: s.table[size_t(P)] = incP > 0 ? power * incP / 360.0 : 1.0; break;
    case kMetre: s.table[size_t(P)] = incP > 0 ? power * incP : 1.0; break;
    default: break;
    }
    s.model[size_t(P)] = s.table[size_t(P)];
    for (UnitQuantity q : {V, A}) {
        const int n = q == V ? 1 : 2;
        const double p = std::pow(10.0, notation[n]);
        double rpm = 0; // RPM (or RPM/s) per number; 0: the number stays counts
        switch (dimension[n]) {
        case kRpm:
        case kMetrePerSecond: rpm = p; break;
        // One RPM is 6 degrees per second.
        case kDegreePerSecond: rpm = p / 6.0; break;
        case kCountPerSecond: rpm = incV > 0 ? p * 60.0 / incV : 0; break;
        default: break;
        }
        // Without a resolution or a known dimension, both factors keep the values UnitScales
        // starts with.
        if (incV <= 0 || rpm == 0)
            continue;
        s.table[size_t(q)] = rpm;
        // Counts per number; counts stay exact so that counts/s numbers move as they say.
        s.model[size_t(q)] = dimension[n] == kCountPerSecond ? p : rpm * incV / 60.0;
    }
    return s;
}

uint32_t convertNumber(const ObjectEntry& entry, double value)
{
    const double rounded = std::round(value);
    double low = 0, high = double(entry.mask());
    if (entry.isSigned()) {
        high = double(entry.mask() >> 1);
        low = -high - 1;
    }
    // Goes through int64_t because converting a negative double straight to an unsigned type is
    // undefined. For a signed 16-bit entry, -40000 is clamped to -32768 and stored as 0x8000.
    return uint32_t(int64_t(std::clamp(rounded, low, high))) & entry.mask();
}

} // namespace drivesim
