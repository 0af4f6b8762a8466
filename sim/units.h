#pragma once
// User units of an axis: which objects hold positions, velocities and accelerations, and the
// scales from the numbers the drive shows to the object tables' units (counts, RPM, RPM/s) and to
// the model's counts, counts/s and counts/s^2.
#include <array>
#include <cstdint>

#include "drivemodel/tables/od_tables.h"
#include "sim/object_store.h"

namespace drivesim {

enum class UnitQuantity : uint8_t { None, Position, Velocity, Acceleration };

// The quantity an object shows in user units (index for axis 0); None for any other object.
// The jerk goes with the acceleration.
UnitQuantity unitQuantityOf(uint16_t index, uint8_t sub);

// The quantity of a motion record's field (subindex 1 to 12) for the record's mode and condition
// types: targets, parameters and the position conditions' values.
UnitQuantity motionFieldQuantity(int8_t mode, uint8_t sub, uint8_t typeA, uint8_t typeB);

struct UnitScales {
    // Table units per shown number, and model units per shown number, by quantity.
    std::array<double, 4> table{1, 1, 1, 1};
    std::array<double, 4> model{1, 1, 1, 1};

    double toTable(UnitQuantity q, double number) const { return number * table[size_t(q)]; }
    double toModel(UnitQuantity q, double number) const { return number * model[size_t(q)]; }
    double fromModel(UnitQuantity q, double value) const { return value / model[size_t(q)]; }
    bool operator==(const UnitScales&) const = default;
};

// The scales of an axis from its notation and dimension objects and its encoder increments.
// honourUnits false: the numbers are counts, counts/s and counts/s^2 whatever the units say.
// Encoder increments of 0 leave counts; so does a dimension the drive does not know.
UnitScales readUnitScales(const ObjectStore& store, odtables::Generation generation, unsigned axis,
                          bool honourUnits);

// A number converted to another scale, rounded half away from zero and kept within the width and
// sign of the entry.
uint32_t convertNumber(const ObjectEntry& entry, double value);

} // namespace drivesim
