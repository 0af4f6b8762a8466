#pragma once
// Object dictionaries of the simulated drives: either the small basic set, or the full dictionary of
// the drive generation served from the object-table rows, with a few simulator defaults on top.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drivemodel/tables/od_tables.h"
#include "sim/object_store.h"

namespace drivesim {

enum class DictionaryKind : uint8_t {
    Basic,  // identity objects and the drive-profile objects of every axis
    Tables, // every row of the generation that the firmware version opens
};

// Generation and axis count that a product code gives a drive.
odtables::DeviceLayout driveLayout(uint32_t productCode);

// Store type of a table read type: width and sign; text for strings.
ValueType valueTypeFor(uint8_t readType);

// A table's range text "a ~ b" of two whole numbers (decimal or 0x hexadecimal, signed);
// nullopt for any other text (a range named by other objects, a list of values, a unit after it).
std::optional<ValueRange> parseTableRange(std::string_view text);

// Adds the table rows of the layout that the version text opens, on every axis. An address that is
// already in the store (or that an earlier row holds) keeps what it has: the first one decides.
// Numeric ranges go with the entries. Returns the number of entries added.
size_t installTableRows(ObjectStore& store, const odtables::DeviceLayout& layout,
                        const std::string& versionText);

// Whether the generation's table has a row at this address (index for axis 0).
bool tableHasRow(odtables::Generation generation, uint16_t index, uint8_t sub);

// Gives a few objects of the table dictionary plausible non-zero values: encoder increments, unit
// notation and dimension indexes, currents, supported modes, IP settings and PDO mapping words.
void applySimulatorDefaults(ObjectStore& store, const odtables::DeviceLayout& layout);

// Motor data of a small servo motor on every axis of the table dictionary (resistance,
// inductances, rated current, constants, system inertia of every velocity set) and a velocity
// tuning profile, so that every auto tuning of a fresh drive has what it needs.
void applyMotorData(ObjectStore& store, const odtables::DeviceLayout& layout);
// Profile velocities, accelerations and limits of a drive whose numbers are in its user units
// (RPM and RPM/s by default) on every axis, in place of the counts-based start values.
void applyUserUnitDefaults(ObjectStore& store, const odtables::DeviceLayout& layout);

// Whether an object (index for axis 0) belongs to the motor model of that data (not to the
// tuning profile).
bool isMotorModelObject(uint16_t index, uint8_t sub);

} // namespace drivesim
