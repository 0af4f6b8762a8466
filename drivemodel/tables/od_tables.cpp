#include "drivemodel/tables/od_tables.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "od_rows_first.h"
#include "od_rows_second.h"

namespace odtables {

namespace {

// Motion table of the second generation as the range text of its index objects names it (axis 0).
constexpr std::uint16_t kMotionIndexFirst = 0x2710;
constexpr std::uint16_t kMotionIndexLast = 0x272F;

std::string downloadKeyText()
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08X (%c%c%c%c)", static_cast<unsigned>(kDownloadKey),
                  static_cast<char>((kDownloadKey >> 24) & 0xFF),
                  static_cast<char>((kDownloadKey >> 16) & 0xFF),
                  static_cast<char>((kDownloadKey >> 8) & 0xFF),
                  static_cast<char>(kDownloadKey & 0xFF));
    return buf;
}

std::string motionIndexRangeText(std::uint16_t offset)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%x~0x%x",
                  static_cast<unsigned>(std::uint16_t(kMotionIndexFirst + offset)),
                  static_cast<unsigned>(std::uint16_t(kMotionIndexLast + offset)));
    return buf;
}

std::string text(std::string_view stored, TextRule rule, std::uint16_t axisOffset)
{
    switch (rule) {
    case TextRule::DownloadKey: return downloadKeyText();
    case TextRule::MotionIndexRange: return motionIndexRangeText(axisOffset);
    case TextRule::Literal: break;
    }
    return std::string(stored);
}

} // namespace

std::span<const Row> rows(Generation generation)
{
    if (generation == Generation::First)
        return generated::kFirstGenerationRows;
    return generated::kSecondGenerationRows;
}

FirmwareVersion FirmwareVersion::fromFloat(float value)
{
    FirmwareVersion v;
    v.value = value;
    // The product is rounded to single precision before it is truncated; values that do not fit an
    // unsigned 32-bit number (negative, too large, not a number) are held at the nearest end.
    const float scaled = value * 10000.0f;
    if (!(scaled > 0.0f))
        v.x10000 = 0;
    else if (scaled >= 4294967296.0f)
        v.x10000 = 0xFFFFFFFFu;
    else
        v.x10000 = static_cast<std::uint32_t>(scaled);
    return v;
}

FirmwareVersion FirmwareVersion::fromText(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    // A plus sign is allowed before the number; a minus sign is read by the number itself.
    if (pos + 1 < text.size() && text[pos] == '+' && text[pos + 1] != '-' && text[pos + 1] != '+')
        ++pos;
    double number = 0.0;
    const char* first = text.data() + pos;
    auto [end, ec] =
        std::from_chars(first, text.data() + text.size(), number, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: an overflow reads as infinity, an underflow as zero.
        const std::string_view digits(first, static_cast<std::size_t>(end - first));
        const bool underflow = digits.find("e-") != std::string_view::npos
                               || digits.find("E-") != std::string_view::npos;
        number = underflow ? 0.0 : (digits.starts_with('-') ? -HUGE_VAL : HUGE_VAL);
    } else if (ec != std::errc()) {
        number = 0.0;
    }
    // The text is read as a double and then held in single precision, as the drive objects keep it;
    // a value beyond the float range becomes an infinity rather than an undefined conversion.
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
        number = number > 0 ? HUGE_VAL : -HUGE_VAL;
    return fromFloat(static_cast<float>(number));
}

bool gateOpen(const Gate& gate, const FirmwareVersion& version)
{
    switch (gate.kind) {
    case GateKind::Always: return true;
    case GateKind::VersionAbove: return static_cast<double>(version.value) > gate.version;
    case GateKind::ScaledAtLeast: return version.x10000 >= gate.scaled;
    }
    return false;
}

std::uint16_t indexOnAxis(const Row& row, unsigned axisIndex)
{
    return static_cast<std::uint16_t>(row.index + row.axisStep * axisIndex);
}

std::vector<Entry> buildEntries(Generation generation, const FirmwareVersion& version,
                                unsigned axisIndex)
{
    std::vector<Entry> entries;
    const auto table = rows(generation);
    entries.reserve(table.size());
    for (const Row& row : table) {
        if (!gateOpen(row.gate, version))
            continue;
        const auto axisOffset = static_cast<std::uint16_t>(row.axisStep * axisIndex);
        Entry& e = entries.emplace_back();
        e.categoryBits = row.categoryBits;
        e.readType = row.readType;
        e.writeType = row.writeType;
        e.access = accessFor(row.writeType);
        e.index = indexOnAxis(row, axisIndex);
        e.subIndex = row.subIndex;
        e.name = row.name;
        e.unit = text(row.unit, row.unitRule, axisOffset);
        e.range = text(row.range, row.rangeRule, axisOffset);
    }
    return entries;
}

std::optional<AxisObject> objectOnFirstAxis(Generation generation, std::uint16_t index,
                                            std::uint8_t subIndex)
{
    // Every address of every axis, built once per generation; axis 0 first, so a row of the first
    // axis is never taken for another row's copy on a later axis.
    using Map = std::unordered_map<std::uint32_t, AxisObject>;
    const auto build = [](Generation g) {
        Map map;
        for (unsigned axis = 0; axis < maxAxisCount(g); ++axis) {
            for (const Row& row : rows(g)) {
                if (axis > 0 && row.axisStep == 0)
                    continue;
                const AxisObject object{row.index, row.subIndex, row.axisStep, axis};
                map.emplace(std::uint32_t{indexOnAxis(row, axis)} << 8 | row.subIndex, object);
            }
        }
        return map;
    };
    static const Map first = build(Generation::First);
    static const Map second = build(Generation::Second);
    const Map& map = generation == Generation::First ? first : second;
    const auto found = map.find(std::uint32_t{index} << 8 | subIndex);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

DeviceLayout layoutForProductCode(std::uint32_t productCode)
{
    if (productCode <= kLastFirstGenerationCode)
        return {Generation::First, 1};
    const unsigned top = productCode >> 28;
    if (top >= 2 && top <= 4)
        return {Generation::Second, top};
    return {Generation::Second, 1};
}

} // namespace odtables
