#include "pages/feedback_sensors.h"

#include <array>
#include <cstring>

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
constexpr std::size_t kFallbackBitrate = 3;

constexpr EncoderManufacturer kSsiMakers[] = {
    {"General SSI", 0}, {"SIKO", 1}, {"Renishaw", 2}, {"PEPPERL FUCHS", 3}};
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

uint8_t DividerForText(const char* text)
{
    for (const SerialBitrate& row : kBitrates)
        if (std::strcmp(row.text, text) == 0)
            return row.divider;
    return kBitrates[kFallbackBitrate].divider;
}

std::span<const EncoderManufacturer> SsiManufacturers() { return kSsiMakers; }
std::span<const EncoderModel> SsiModels() { return kSsiModels; }
std::span<const EncoderManufacturer> SpiManufacturers() { return kSpiMakers; }
std::span<const EncoderModel> SpiModels() { return kSpiModels; }

} // namespace pages
