#pragma once
// Types of the object-dictionary tables: value types, groups, gates and the stored row.
// Shared by the table generator and by the runtime library, so it holds only constexpr data.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace odtables {

enum class Generation : std::uint8_t { First = 1, Second = 2 };

// Value type of an entry, as read and shown (read type) or as parsed and written (write type).
enum DataType : std::uint8_t {
    kNotWritable = 0, // write type only
    kInt8 = 1,
    kUint8 = 2,
    kUint8Hex = 3,
    kInt16 = 4,
    kUint16 = 5,
    kUint16Hex = 6,
    kInt32 = 7,
    kUint32 = 8,
    kUint32Hex = 9,
    kString = 10,
};

// Type names as the data files spell them, by code; "-" is "not writable".
inline constexpr std::array<std::string_view, 11> kDataTypeNames = {
    "-",         "int8",  "uint8",  "uint8hex",  "int16", "uint16",
    "uint16hex", "int32", "uint32", "uint32hex", "string"};

// Width in bytes of a numeric type; 0 for "not writable" and for text.
constexpr unsigned dataTypeSize(std::uint8_t type)
{
    switch (type) {
    case kInt8:
    case kUint8:
    case kUint8Hex: return 1;
    case kInt16:
    case kUint16:
    case kUint16Hex: return 2;
    case kInt32:
    case kUint32:
    case kUint32Hex: return 4;
    default: return 0;
    }
}

constexpr bool dataTypeSigned(std::uint8_t type)
{
    return type == kInt8 || type == kInt16 || type == kInt32;
}

// The numeric types, kInt8 to kUint32Hex: a number of 1, 2 or 4 bytes.
constexpr bool dataTypeNumeric(std::uint8_t type) { return dataTypeSize(type) != 0; }

// The unsigned types shown and typed as hexadecimal digits.
constexpr bool dataTypeHex(std::uint8_t type)
{
    return type == kUint8Hex || type == kUint16Hex || type == kUint32Hex;
}

// The values a numeric type holds; none for "not writable" and for text.
struct DataTypeRange {
    std::int64_t min;
    std::int64_t max;
};
constexpr std::optional<DataTypeRange> dataTypeRange(std::uint8_t type)
{
    const unsigned bits = 8 * dataTypeSize(type);
    if (bits == 0)
        return std::nullopt;
    if (dataTypeSigned(type))
        return DataTypeRange{-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1};
    return DataTypeRange{0, (std::int64_t{1} << bits) - 1};
}

// Access word of an entry: read-only exactly when it has no write type.
inline constexpr std::uint16_t kAccessReadOnly = 0x1;
inline constexpr std::uint16_t kAccessReadWrite = 0x11;

constexpr std::uint16_t accessFor(std::uint8_t writeType)
{
    return writeType == kNotWritable ? kAccessReadOnly : kAccessReadWrite;
}

// The object groups, by id (the order of the object list's group box) with their category bit.
// Id 0 is the whole list and has no bit.
struct GroupInfo {
    unsigned id;
    std::string_view name;
    std::uint32_t bit;
};

inline constexpr unsigned kGroupCount = 22; // groups with a bit, ids 1 to 22

inline constexpr std::array<GroupInfo, kGroupCount + 1> kGroups = {{
    {0, "All Objects", 0},
    {1, "Motor Info", 0x00000001},
    {2, "Position Sensor Info", 0x00000002},
    {3, "Unit Info", 0x00000004},
    {4, "Position Control", 0x00000040},
    {5, "Velocity Control", 0x00000020},
    {6, "Current Control", 0x00000010},
    {7, "Voltage Control", 0x00000008},
    {8, "Homing Mode", 0x00000080},
    {9, "Profile Objects", 0x00000100},
    {10, "Protection", 0x00000200},
    {11, "Option Code", 0x00000400},
    {12, "I/O Info", 0x00000800},
    {13, "Current Filter", 0x00001000},
    {14, "Velocity Filter", 0x00002000},
    {15, "Advanced Control", 0x00008000},
    {16, "CIA301", 0x01000000},
    {17, "CIA402 Object", 0x02000000},
    {18, "Manufacture Object", 0x04000000},
    {19, "Motion List", 0x10000000},
    {20, "Backup parameter", 0x20000000},
    {21, "Config", 0x40000000},
    {22, "Drive Info", 0x80000000},
}};

// Category bit of a group id; 0 for id 0 and for ids above 22.
constexpr std::uint32_t groupBit(unsigned groupId)
{
    return groupId <= kGroupCount ? kGroups[groupId].bit : 0;
}

// Firmware condition under which an entry exists.
enum class GateKind : std::uint8_t {
    Always,
    VersionAbove,  // single-precision version, widened to double, strictly above `version`
    ScaledAtLeast, // version x 10000 (single precision, truncated) at least `scaled`
};

struct Gate {
    GateKind kind = GateKind::Always;
    double version = 0.0;
    std::uint32_t scaled = 0;
};

// How a stored text becomes the entry's text.
enum class TextRule : std::uint8_t {
    Literal,          // the stored text as it stands
    DownloadKey,      // "0x706C656B (plek)": the firmware download key, hexadecimal and as letters
    MotionIndexRange, // "0x2710~0x272f" with the axis offset applied, lower-case digits
};

// One row of a table as generated from the data files: indexes for axis 0.
struct Row {
    std::uint16_t index;
    std::uint8_t subIndex;
    std::uint8_t readType;
    std::uint8_t writeType;
    std::uint32_t categoryBits;
    std::string_view name;
    std::string_view unit;
    std::string_view range;
    TextRule unitRule;
    TextRule rangeRule;
    Gate gate;
    std::uint16_t axisStep; // added once per axis index to the index, in 16 bits
};

} // namespace odtables
