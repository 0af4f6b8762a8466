#pragma once
// The feedback page's sensor vocabulary: sensor type codes and their classes, the serial encoder
// bit rates, the SSI and SPI encoder manufacturers and models, and the position sensor
// configuration byte.
#include <cstdint>
#include <optional>
#include <span>

namespace pages {

struct SensorType {
    const char* text;
    uint8_t code;
};
// The page's own type table, in list order (replaced by the drive's list at each load).
std::span<const SensorType> SensorTypeTable();

inline constexpr uint8_t kSensorNone = 127;
inline constexpr uint8_t kSensorSinCos = 6;

constexpr bool IsChannelADigitalType(uint8_t t) { return t != kSensorSinCos && t < 16; }
constexpr bool IsChannelBDigitalType(uint8_t t) { return (t & 0xF0) == 0x10; }
constexpr bool IsSerialAbsoluteType(uint8_t t) { return (t & 0x80) != 0 && t != 130 && t != 146; }
constexpr bool IsSerialChannelAType(uint8_t t)
{
    return ((t & 0xF0) == 0x80 && t != 130 && t != 132) || t == 240;
}
constexpr bool IsSerialChannelBType(uint8_t t)
{
    return (t & 0xF0) == 0x90 && t != 146 && t != 148;
}
constexpr bool IsHallType(uint8_t t) { return (t >= 2 && t <= 5) || (t >= 18 && t <= 20); }
constexpr bool IsSharedHallType(uint8_t t) { return t == 5 || t == 21; }
constexpr bool IsAnalogHallType(uint8_t t) { return t == 130 || t == 146; }
constexpr bool IsSsiType(uint8_t t) { return t == 129 || t == 145; }
constexpr bool IsSpiType(uint8_t t) { return t == 132 || t == 148; }

// The position sensor configuration byte: single feedback uses feedback 1 for everything.
inline constexpr uint8_t kSingleFeedbackConfiguration = 0x0F;
constexpr bool IsDualConfiguration(uint8_t configuration) { return (configuration & 0xF0) != 0; }

struct SerialBitrate {
    const char* text;
    uint8_t divider; // 10 MHz / (divider + 1)
};
std::span<const SerialBitrate> SerialBitrateTable();
// The row of a divider; a divider no row has gives row 3 ("1 MHz", divider 9).
const SerialBitrate& BitrateForDivider(uint8_t divider);
// The divider of a row's text; a text no row has gives 9.
uint8_t DividerForText(const char* text);

struct EncoderManufacturer {
    const char* text;
    int32_t code;
};
struct EncoderModel {
    const char* manufacturer;
    const char* model;
    int32_t manufacturerCode;
    uint32_t modelCode; // the drive's serial encoder type
    int32_t singleTurnBits;
    int32_t multiTurnBits;
};
std::span<const EncoderManufacturer> SsiManufacturers();
std::span<const EncoderModel> SsiModels();
std::span<const EncoderManufacturer> SpiManufacturers();
std::span<const EncoderModel> SpiModels();

// The sin/cos number of a sensor's increments (16384 counts per sine period): per revolution on
// a rotary motor, the pitch in micrometres per period on a linear one. A count too small for one
// period (0 included) gives the least number, 1 or 10, with its increments.
struct SinCos {
    int32_t number;
    uint32_t increments;
};
SinCos SinCosFromIncrements(bool linear, uint32_t increments);
// The increments of a typed sin/cos number; a number below the least becomes it. Empty when the
// increments exceed 32 bits.
std::optional<SinCos> SinCosFromNumber(bool linear, int64_t number);
// The hall or analog hall increments of a newly chosen sensor: per metre from the pitch in mm on
// a linear motor, per revolution from the pole pairs on a rotary one. Empty when the count
// exceeds 32 bits.
enum class HallKind { Digital, Analog };
std::optional<uint32_t> HallSensorIncrements(HallKind kind, bool linear, double pitchMm,
                                             uint8_t polePairs);
// 2 to the power of the exponent; an exponent outside 0 to 31 keeps the current increments.
uint32_t PowerOfTwoIncrements(int exponent, uint32_t current);

} // namespace pages
