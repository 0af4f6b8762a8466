#pragma once
// Value texts of object-dictionary entries as the object list and the parameter dialog show and
// take them, the order in which a set of objects is downloaded, and the group filter of the
// parameter dialog. Pure functions, independent of the user's locale.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivemodel/drive_types.h"

namespace app::parameters {

// The IP-address object, shown and typed as dotted text in the object list.
constexpr uint16_t kAddressObject = 0x5004;

// Text of a value read with a type code (1..9): "%d", "%u" or hexadecimal of the type's width.
// Other types give an empty text.
std::string FormatValue(uint8_t type, int64_t value);
// "%d.%d.%d.%d" of the four bytes, most significant first.
std::string FormatDotted(uint32_t value);

// Text to value by a write type (1..9), strictly: blanks around are allowed, a sign only for the
// signed types, decimal digits only for the decimal types, hexadecimal digits with an optional
// 0x for the hexadecimal types, and the value must lie in the type's range. Empty when refused,
// and for types outside 1..9.
std::optional<int64_t> ParseValue(uint8_t type, std::string_view text);
// Dotted text of one to four decimal parts 0..255, most significant first; missing low parts
// are 0. Empty when refused (no text, an empty or bad part, more than four parts).
std::optional<uint32_t> ParseDotted(std::string_view text);
// The object list's conversion: dotted for the address object, by write type otherwise.
std::optional<int64_t> ParseForObject(uint16_t index, uint8_t writeType, std::string_view text);

// Hexadecimal text with an optional 0x prefix and blanks around, within max; empty otherwise.
std::optional<uint32_t> ParseHex(std::string_view text, uint32_t max);

// Row numbers in download order: for kinds 1, 2, 3 and 4 every row of that kind, then every row
// of none of them. isKind(row, kind) tells whether a row belongs to a kind.
std::vector<std::size_t> DownloadOrder(std::size_t rowCount,
                                       const std::function<bool(std::size_t, int)>& isKind);

// The object a row of one axis is on another axis, for the copy of an axis's parameters to its
// neighbour; none for an object of the whole device (the common objects 0x5000.. and the
// communication objects stay) and for one the generation's tables do not hold.
std::optional<uint16_t> CopyTarget(DriveGeneration generation, uint16_t index, uint8_t subIndex,
                                   unsigned targetAxis);

// The copy of an axis's parameters to its neighbour moves motion-index values (subindexes 9 and
// 12 of a motion-list record, values above 3) by the copy's own offset, so they keep pointing at
// the same record of the target axis.
int64_t MoveMotionIndex(DriveGeneration generation, uint16_t targetIndex, uint8_t subIndex,
                        uint8_t writeType, int64_t value, int offset);

// Firmware fix-up after a download: a file of version strictly between 0.2 and 0.2046 loaded into
// a drive above 0.2045 (both in single precision, compared widened).
bool NeedsAlphaGainFixUp(std::string_view fileVersion, float driveVersion);

// ---- Group filter of the parameter dialog ----

// The check boxes: "All", "Common", "1Axis", "2Axis", "1Axis MotionList", "2Axis MotionList".
enum FilterBox : std::size_t {
    kBoxAll,
    kBoxCommon,
    kBox1Axis,
    kBox2Axis,
    kBox1AxisMotion,
    kBox2AxisMotion,
    kBoxCount
};
using FilterBoxes = std::array<bool, kBoxCount>;

// The group box an index belongs to (kBoxCommon .. kBox2AxisMotion), or kBoxAll when it lies in
// no range. The second generation's ranges by odtables::filtersAsSecondGeneration.
FilterBox FilterBoxOf(uint16_t index, uint32_t productCode);
// Whether the filter ticks a row: "All" ticks every row, otherwise a row is unticked when its
// range's box is unchecked.
bool FilterTicks(uint16_t index, uint32_t productCode, const FilterBoxes& checked);

struct FilterBoxState {
    FilterBoxes checked{};
    FilterBoxes enabled{};
};
// The boxes as a product code sets them up.
FilterBoxState InitialFilterBoxes(uint32_t productCode);

} // namespace app::parameters
