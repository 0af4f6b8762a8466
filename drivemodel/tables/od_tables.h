#pragma once
// Object-dictionary tables of both drive generations: the generated rows, the firmware gates and the
// list of entries a drive object of a given generation, firmware and axis builds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drivemodel/tables/od_types.h"

namespace odtables {

// The rows of a generation in build order, every gate included, indexes for axis 0.
std::span<const Row> rows(Generation generation);

// The firmware version as a drive object holds it: the software version text as a single-precision
// number, and that number times 10000 in single precision, truncated.
struct FirmwareVersion {
    float value = 0.0f;
    std::uint32_t x10000 = 0;

    static FirmwareVersion fromFloat(float value);
    // Reads the leading decimal number of the text (blanks skipped, locale-independent); 0 when there
    // is none, like the version a drive reports as something that is not a number.
    static FirmwareVersion fromText(std::string_view text);
};

bool gateOpen(const Gate& gate, const FirmwareVersion& version);

// The key the firmware update writes to 0x1FFF:01.
inline constexpr std::uint32_t kDownloadKey = 0x706C656B;

// One entry of a drive object's list, with the axis offset applied and its texts filled in.
struct Entry {
    std::uint32_t categoryBits = 0;
    std::uint8_t readType = 0;
    std::uint8_t writeType = 0;
    std::uint16_t access = 0;
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::string name;
    std::string unit;
    std::string range;
};

// Index of a row on an axis: the row's axis step times the axis added in 16 bits.
std::uint16_t indexOnAxis(const Row& row, unsigned axisIndex);

// The entries of the given generation for a firmware version and axis, in build order: rows whose gate
// is closed are left out, the others get the axis offset, their computed texts and their access word.
std::vector<Entry> buildEntries(Generation generation, const FirmwareVersion& version,
                                unsigned axisIndex);

// Generation and axis count of a device by its product code: up to kLastFirstGenerationCode a
// one-axis first-generation drive; a top hexadecimal digit of 2, 3 or 4 that many second-generation
// axes; any other code one second-generation axis.
struct DeviceLayout {
    Generation generation;
    unsigned axisCount;
};
DeviceLayout layoutForProductCode(std::uint32_t productCode);

// The product code boundary between the generations. Drive objects, parameter files and the
// device tree take 0x10000000 as a one-axis second-generation drive. The parameter dialog's group
// filter has always used the first generation's index ranges up to and including 0x10000000, so
// for that one code its boxes keep that behaviour (users' filters of such files stay as they were).
inline constexpr std::uint32_t kLastFirstGenerationCode = 0x0FFFFFFF;
inline constexpr std::uint32_t kLastFirstGenerationFilterCode = 0x10000000;
constexpr bool filtersAsSecondGeneration(std::uint32_t productCode)
{
    return productCode > kLastFirstGenerationFilterCode;
}

// The most axes a device of the generation has (layoutForProductCode).
constexpr unsigned maxAxisCount(Generation generation)
{
    return generation == Generation::First ? 1 : 4;
}

// An object of some axis, named by the row of the first axis it repeats.
struct AxisObject {
    std::uint16_t firstAxisIndex = 0; // the row's index, for axis 0
    std::uint8_t subIndex = 0;
    std::uint16_t axisStep = 0; // 0 for an object of the whole device
    unsigned axis = 0;          // the axis the object was found on; 0 for an object of the device

    // The same object on another axis, in 16 bits.
    std::uint16_t indexOnAxis(unsigned otherAxis) const
    {
        return static_cast<std::uint16_t>(firstAxisIndex + axisStep * otherAxis);
    }
};

// Which first-axis object an index and subindex of the generation is, and on which axis, from the
// rows' axis steps over the axes the generation has. None for an object the tables do not hold.
std::optional<AxisObject> objectOnFirstAxis(Generation generation, std::uint16_t index,
                                            std::uint8_t subIndex);

} // namespace odtables
