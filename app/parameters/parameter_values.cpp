/*
 * Turns object values into text and back, and settles download order, motion-index moves and
 * filter ticks. ParseForObject sends the address object to ParseDotted and every other one to
 * ParseValue, where rangeOf both rejects unknown type codes and supplies the limits. Refused text
 * comes back as an empty optional, so it can't be mistaken for a valid 0. FilterTicks gets an
 * index's group from FilterBoxOf, whose ranges depend on the product code. No function keeps state
 * between calls.
 */
#include "app/parameters/parameter_values.h"

#include "drivemodel/firmware_version.h"
#include "drivemodel/tables/od_types.h"
#include "platform/sys/numbers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace app::parameters {

namespace {

std::string_view trimBlanks(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool allDecimalDigits(std::string_view text)
{
    return !text.empty()
           && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Both limits are 64-bit so that the int32 minimum and the uint32 maximum fit the same type and
// compare without wrapping.
struct Range {
    int64_t min;
    int64_t max;
};

std::optional<Range> rangeOf(uint8_t type)
{
    switch (type) {
    case odtables::kInt8: return Range{-128, 127};
    case odtables::kUint8:
    case odtables::kUint8Hex: return Range{0, 0xFF};
    case odtables::kInt16: return Range{-32768, 32767};
    case odtables::kUint16:
    case odtables::kUint16Hex: return Range{0, 0xFFFF};
    case odtables::kInt32: return Range{std::numeric_limits<int32_t>::min(), 0x7FFFFFFF};
    case odtables::kUint32:
    case odtables::kUint32Hex: return Range{0, 0xFFFFFFFF};
    default: return std::nullopt;
    }
}

bool isHexType(uint8_t type)
{
    return type == odtables::kUint8Hex || type == odtables::kUint16Hex
           || type == odtables::kUint32Hex;
}

} // namespace

std::string FormatValue(uint8_t type, int64_t value)
{
    char text[32] = {};
    switch (type) {
    case odtables::kInt8:
    case odtables::kInt16:
    case odtables::kInt32:
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
        break;
    case odtables::kUint8:
    case odtables::kUint16:
    case odtables::kUint32:
        std::snprintf(text, sizeof text, "%u", static_cast<uint32_t>(value));
        break;
    // The width is a minimum that pads with zeros: 5 gives 0x05, while a value above 0xFF would
    // print in full.
    case odtables::kUint8Hex:
        std::snprintf(text, sizeof text, "0x%02X", static_cast<uint32_t>(value));
        break;
    case odtables::kUint16Hex:
        std::snprintf(text, sizeof text, "0x%04X", static_cast<uint32_t>(value));
        break;
    case odtables::kUint32Hex:
        std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
        break;
    default: break;
    }
    return text;
}

std::string FormatDotted(uint32_t value)
{
    char text[20] = {};
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF,
                  (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

std::optional<uint32_t> ParseHex(std::string_view text, uint32_t max)
{
    return trelm::sys::parseHex(trimBlanks(text), max);
}

std::optional<int64_t> ParseValue(uint8_t type, std::string_view text)
{
    const auto range = rangeOf(type);
    if (!range)
        return std::nullopt;
    // Hexadecimal text leaves here, before the sign handling. The cast of the maximum loses
    // nothing, as it is at most 0xFFFFFFFF.
    if (isHexType(type)) {
        if (auto v = ParseHex(text, static_cast<uint32_t>(range->max)))
            return static_cast<int64_t>(*v);
        return std::nullopt;
    }
    text = trimBlanks(text);
    bool negative = false;
    // Just one sign is removed, so "+-5" fails the digit check below, as does "-5" for an unsigned
    // type.
    if (odtables::dataTypeSigned(type) && !text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (!allDecimalDigits(text))
        return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Capping the magnitude at 32 bits keeps the negation below from overflowing; longer digit
    // strings already fail in from_chars.
    if (ec != std::errc() || end != text.data() + text.size() || magnitude > 0xFFFFFFFFull)
        return std::nullopt;
    const int64_t value =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // The sign is applied before the range check, so for kInt8 "-128" passes and "128" is refused.
    if (value < range->min || value > range->max)
        return std::nullopt;
    return value;
}

// Each pass takes the text up to the next dot and shifts it into place from the top byte down:
// "10.1" gives 10 << 24 | 1 << 16 = 0x0A010000. A trailing dot leaves an empty last token, which
// is refused.
std::optional<uint32_t> ParseDotted(std::string_view text)
{
    text = trimBlanks(text);
    if (text.empty())
        return std::nullopt;
    uint32_t value = 0;
    int part = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view token = text.substr(0, dot);
        // Refusing a fifth part here keeps the shift count below from going negative, and three
        // digits at most can't overflow the conversion.
        if (part == 4 || !allDecimalDigits(token) || token.size() > 3)
            return std::nullopt;
        unsigned byte = 0;
        std::from_chars(token.data(), token.data() + token.size(), byte);
        if (byte > 255)
            return std::nullopt;
        value |= static_cast<uint32_t>(byte) << (24 - 8 * part);
        ++part;
        if (dot == std::string_view::npos)
            return value;
        text.remove_prefix(dot + 1);
    }
}

std::optional<int64_t> ParseForObject(uint16_t index, uint8_t writeType, std::string_view text)
{
    // The write type plays no part for the address object.
    if (index == kAddressObject) {
        if (auto v = ParseDotted(text))
            return static_cast<int64_t>(*v);
        return std::nullopt;
    }
    return ParseValue(writeType, text);
}

// One pass per kind keeps rows of the same kind in list order. With row 0 of kind 2, row 1 of none
// and row 2 of kind 1, the order is 2, 0, 1. A row that isKind reports for two kinds is listed
// under both.
std::vector<std::size_t> DownloadOrder(std::size_t rowCount,
                                       const std::function<bool(std::size_t, int)>& isKind)
{
    std::vector<std::size_t> order;
    std::vector<bool> anyKind(rowCount, false);
    for (int kind = 1; kind <= 4; ++kind) {
        for (std::size_t row = 0; row < rowCount; ++row) {
            if (isKind(row, kind)) {
                order.push_back(row);
                anyKind[row] = true;
            }
        }
    }
    for (std::size_t row = 0; row < rowCount; ++row) {
        if (!anyKind[row])
            order.push_back(row);
    }
    return order;
}

int64_t MoveMotionIndex(uint16_t targetIndex, uint8_t subIndex, uint8_t writeType, int64_t value,
                        int offset)
{
    if (writeType != odtables::kUint16 && writeType != odtables::kUint16Hex)
        return value;
    if (subIndex != 9 && subIndex != 12)
        return value;
    // The motion-list records of axis a lie at 0x2700 + a * 0x800 .. 0x27FF + a * 0x800.
    if (targetIndex < 0x2700 || (targetIndex & 0x7FF) < 0x700 || value <= 3)
        return value;
    const int64_t moved = value + offset;
    // A result outside 16 bits leaves the value as it was: with offset 16, 10 becomes 26 but 65530
    // stays 65530.
    return moved >= 0 && moved <= 0xFFFF ? moved : value;
}

bool NeedsAlphaGainFixUp(std::string_view fileVersion, float driveVersion)
{
    const double file = static_cast<double>(drivemodel::parseFirmwareVersion(fileVersion));
    // Widening matters at the edges: the float nearest 0.2045 lies slightly above the double
    // 0.2045, so a drive with that version passes.
    return file > 0.2 && file < 0.2046 && static_cast<double>(driveVersion) > 0.2045;
}

FilterBox FilterBoxOf(uint16_t index, uint32_t productCode)
{
    const auto in = [index](unsigned lo, unsigned hi) { return index >= lo && index <= hi; };
    if (in(0x5000, 0x5FFF))
        return kBoxCommon;
    if (productCode > 0x10000000u) {
        if (in(0x2000, 0x26FF) || in(0x6000, 0x67FF))
            return kBox1Axis;
        if (in(0x2800, 0x2EFF) || in(0x6800, 0x6FFF))
            return kBox2Axis;
        if (in(0x2700, 0x27FF))
            return kBox1AxisMotion;
        if (in(0x2F00, 0x2FFF))
            return kBox2AxisMotion;
        return kBoxAll;
    }
    if (in(0x2000, 0x26FF) || in(0x4000, 0x46FF) || in(0x4730, 0x4FFF) || in(0x6000, 0x67FF))
        return kBox1Axis;
    // With these product codes the motion list is a window inside 0x4000..0x4FFF, and no index
    // maps to a second-axis box.
    if (in(0x4700, 0x472F))
        return kBox1AxisMotion;
    return kBoxAll;
}

bool FilterTicks(uint16_t index, uint32_t productCode, const FilterBoxes& checked)
{
    if (checked[kBoxAll])
        return true;
    const FilterBox box = FilterBoxOf(index, productCode);
    // Here kBoxAll means the index has no group, so the row stays ticked because no box could
    // control it.
    return box == kBoxAll || checked[box];
}

FilterBoxState InitialFilterBoxes(uint32_t productCode)
{
    FilterBoxState s;
    s.checked.fill(true);
    // From 0x30000001 up, all boxes are checked and locked, so the filter hides nothing.
    if (productCode >= 0x30000001u) {
        s.enabled.fill(false);
        return s;
    }
    s.enabled.fill(true);
    // Codes up to 0x20000000 lose both second-axis boxes. "All" stays checked, so FilterTicks
    // still ticks every row until it is cleared.
    if (productCode <= 0x20000000u) {
        s.checked[kBox2Axis] = s.checked[kBox2AxisMotion] = false;
        s.enabled[kBox2Axis] = s.enabled[kBox2AxisMotion] = false;
    }
    return s;
}

} // namespace app::parameters
