/*
 * Holds fixed tables of sensor types, bit rates and encoder models, and computes a sensor's
 * increments and sin/cos number. The table functions hand out spans and references into constant
 * arrays, so what they return stays valid for the whole run. The two sin/cos functions work in
 * opposite directions and share the same least pairs. Nothing here keeps state, so the calls need
 * no order.
 */
#include "pages/feedback_sensors.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace pages {

namespace {

constexpr SensorType kTypes[] = {
    {"None", 127},
    {"Incremental Encoder A", 0},
    {"Incremental Encoder with Index A", 1},
    {"Hall Sensor A", 2},
    {"Incremental Encoder & Hall Sensor A", 3},
    {"Incremental Encoder with Index & Hall Sensor A", 4},
    {"Incremental Encoder with Index shared Hall Sensor A", 5},
    {"Incremental Encoder B", 16},
    {"Incremental Encoder with Index B", 17},
    {"Hall Sensor B", 18},
    {"Incremental Encoder & Hall Sensor B", 19},
    {"Incremental Encoder with Index & Hall Sensor B", 20},
    {"Sin/Cos Encoder", 6},
    {"BiSS Absolute Encoder A", 128},
    {"SSI Absolute Encoder A", 129},
    {"Analog Hall Sensor A", 130},
    {"Tamagawa Absolute Encoder A", 131},
    {"Panasonic Serial Encoder A", 133},
    {"SPI Encoder A", 132},
    {"Endata2.2 A", 134},
    {"KC Industrial A", 143},
    {"BiSS Absolute Encoder B", 144},
    {"SSI Absolute Encoder B", 145},
    {"Analog Hall Sensor B", 146},
    {"Tamagawa Absolute Encoder B", 147},
    {"Panasonic Serial Encoder B", 149},
    {"SPI Encoder B", 148},
    {"Endata2.2 B", 150},
    {"KC Industrial B", 159},
    {"KC Industrial ", 240},
};

constexpr SerialBitrate kBitrates[] = {{"5 MHz", 1}, {"2.5 MHz", 3},  {"2 MHz", 4},
                                       {"1 MHz", 9}, {"714 KHz", 13}, {"500 KHz", 19}};
// An index into the table above, not a divider: inserting or reordering rows changes the fallback
// of both lookups.
constexpr std::size_t kFallbackBitrate = 3;

constexpr EncoderManufacturer kSsiMakers[] = {
    {"General SSI", 0}, {"SIKO", 1}, {"Renishaw", 2}, {"PEPPERL FUCHS", 3}};
// FeedbackSettings takes row 0 as its default model, so the general entry has to stay first; the
// same holds for the SPI models.
constexpr EncoderModel kSsiModels[] = {
    {"General SSI", "General model", 0, 0x00000000, 16, 0},
    {"SIKO", "NSA111C", 1, 0x00010000, 24, 0},
    {"Renishaw", "Orbis", 2, 0x00020000, 14, 0},
    {"PEPPERL FUCHS", "PXV100S_F200", 3, 0x00030000, 23, 0},
};
constexpr EncoderManufacturer kSpiMakers[] = {{"General SPI", 0}, {"Renishaw", 1}, {"AMS", 2}};
constexpr EncoderModel kSpiModels[] = {
    {"General SPI", "General model", 0, 0x10000000, 14, 0},
    {"Renishaw", "AksIM_S", 1, 0x10020000, 16, 0},
    {"Renishaw", "AksIM_A", 1, 0x10020001, 16, 0},
    {"Renishaw", "AksIM_T", 1, 0x10020002, 16, 0},
    {"Renishaw", "AksIM_2", 1, 0x10020003, 17, 0},
    {"AMS", "AS5047", 2, 0x10030000, 14, 0},
};

} // namespace

std::span<const SensorType> SensorTypeTable() { return kTypes; }
std::span<const SerialBitrate> SerialBitrateTable() { return kBitrates; }

const SerialBitrate& BitrateForDivider(uint8_t divider)
{
    for (const SerialBitrate& row : kBitrates)
        if (row.divider == divider)
            return row;
    return kBitrates[kFallbackBitrate];
}

// The comparison is exact, including case and the space: "5 MHz" gives 1, but "5MHz" falls through
// to 9.
uint8_t DividerForText(const char* text)
{
    for (const SerialBitrate& row : kBitrates)
        if (std::strcmp(row.text, text) == 0)
            return row.divider;
    return kBitrates[kFallbackBitrate].divider;
}

namespace {
constexpr double kUint32Max = std::numeric_limits<uint32_t>::max();
constexpr SinCos kLeastLinear{10, 1638400000u};
constexpr SinCos kLeastRotary{1, 16384u};
} // namespace

SinCos SinCosFromIncrements(bool linear, uint32_t increments)
{
    // Zero is handled first because the linear branch divides by the increments.
    if (increments == 0)
        return linear ? kLeastLinear : kLeastRotary;
    if (linear) {
        const double x = 16384000000.0 / increments;
        // The number falls as the increments rise: 16384000 gives 1000, while 2000000000 gives
        // 8.192, which is under 10 and becomes the least pair.
        return x >= 10 ? SinCos{static_cast<int32_t>(std::trunc(x)), increments} : kLeastLinear;
    }
    const double x = increments / 16384.0;
    // The number is cut to whole periods but the increments stay as given: 40000 gives 2.44, so
    // number 2 with 40000.
    return x >= 1 ? SinCos{static_cast<int32_t>(std::trunc(x)), increments} : kLeastRotary;
}

std::optional<SinCos> SinCosFromNumber(bool linear, int64_t number)
{
    if (linear) {
        if (number < 10)
            return kLeastLinear;
        // The increments are largest at number 10, 1638400000, which fits 32 bits, so this branch
        // has no overflow test for them.
        const double inc = std::trunc(16384.0 / static_cast<double>(number) * 1000000.0);
        return SinCos{static_cast<int32_t>(number), static_cast<uint32_t>(inc)};
    }
    if (number < 1)
        return kLeastRotary;
    const double inc = std::trunc(static_cast<double>(number) * 16384.0);
    // The largest number that passes is 262143, with 4294950912 increments; 262144 would need
    // 4294967296, one more than 32 bits hold.
    if (inc > kUint32Max || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return SinCos{static_cast<int32_t>(number), static_cast<uint32_t>(inc)};
}

std::optional<uint32_t> HallSensorIncrements(HallKind kind, bool linear, double pitchMm,
                                             uint8_t polePairs)
{
    // Six hall edges or 16384 analog counts per pole pair; without a pitch a linear motor
    // takes 6000 (hall) or 16384 (analog hall).
    const double base = kind == HallKind::Digital ? 6.0 : 16384.0;
    const double withoutPitch = kind == HallKind::Digital ? 6000.0 : 16384.0;
    double value = 0;
    // The cut comes after the multiplication: a 32 mm pitch gives 31.25 * 6 = 187.5, so 187. Four
    // pole pairs on a rotary motor give 24 hall or 65536 analog counts.
    if (linear)
        value = pitchMm == 0 ? withoutPitch : std::trunc(1000.0 / pitchMm * base);
    else
        value = polePairs * base;
    // Written as a negated range test so that a NaN, which fails every comparison, is refused
    // along with negative and too large results.
    if (!(value >= 0 && value <= kUint32Max))
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

uint32_t PowerOfTwoIncrements(int exponent, uint32_t current)
{
    // The range is tested before the shift because shifting a 32-bit value by 32 or more, or by a
    // negative count, is undefined. Exponent 17 gives 131072.
    return exponent >= 0 && exponent <= 31 ? (uint32_t{1} << exponent) : current;
}

std::span<const EncoderManufacturer> SsiManufacturers() { return kSsiMakers; }
std::span<const EncoderModel> SsiModels() { return kSsiModels; }
std::span<const EncoderManufacturer> SpiManufacturers() { return kSpiMakers; }
std::span<const EncoderModel> SpiModels() { return kSpiModels; }

} // namespace pages
