// Firmware version: the scaled integer and the two kinds of gates.

#include "drivemodel/firmware_version.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace drivemodel;

namespace {

TEST(ModelFirmwareVersion, ScaledInSinglePrecisionAndTruncated)
{
    // The scaling by 10000 is done in float and cut, not rounded, so some texts land one lower:
    // 0.2047 gives 2046 and 0.0007 gives 6, while 0.1079 gives 1079.
    const std::pair<const char*, Uint32> cases[] = {
        {"0.2047", 2046},  {"0.0007", 6},    {"0.1079", 1079}, {"0.2017", 2017},
        {"0.20695", 2069}, {"0.2070", 2070}, {"0.1057", 1057}, {"0.1056", 1056},
        {"0.2024", 2024},  {"0.2023", 2023}, {"0", 0},
    };
    for (const auto& [text, scaled] : cases)
        EXPECT_EQ(scaleFirmwareVersion(parseFirmwareVersion(text)), scaled) << text;
}

TEST(ModelFirmwareVersion, ScaledVersionIsClampedToItsRange)
{
    // Negative and NaN versions give 0 and huge ones the maximum; a bare cast of such floats to
    // Uint32 would be undefined behaviour.
    EXPECT_EQ(scaleFirmwareVersion(-0.5f), 0u);
    EXPECT_EQ(scaleFirmwareVersion(parseFirmwareVersion("-3")), 0u);
    EXPECT_EQ(scaleFirmwareVersion(1e9f), 0xFFFFFFFFu);
    EXPECT_EQ(scaleFirmwareVersion(parseFirmwareVersion("1e30")), 0xFFFFFFFFu);
    EXPECT_EQ(scaleFirmwareVersion(parseFirmwareVersion("nan")), 0u);
}

TEST(ModelFirmwareVersion, TextsParseWithoutTheLocale)
{
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // no effect where the locale is not installed
    // A parser that followed the locale would expect a comma, stop at the dot and return 0.
    EXPECT_EQ(parseFirmwareVersion("0.2071"), 0.2071f);
    EXPECT_EQ(parseFirmwareVersion("  0.2071 build 3"), 0.2071f);
    EXPECT_EQ(parseFirmwareVersion("V1"), 0.0f);
    EXPECT_EQ(parseFirmwareVersion(""), 0.0f);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(ModelFirmwareVersion, FloatGatesOpenForEqualTextsOnlyWhereTheFloatLiesAbove)
{
    struct Case {
        double constant;
        bool openAtEqualText;
    };
    // The gate compares a float with a double and opens only above it. Rounding to float moves
    // 0.1079 up, so its own text opens the gate; 0.2039 is not moved up and stays shut.
    const Case cases[] = {
        {0.1079, true},  {0.1088, true},   {0.2061, true},   {0.20735, true},
        {0.2039, false}, {0.204, false},   {0.2049, false},  {0.2056, false},
        {0.2059, false}, {0.20695, false}, {0.20705, false},
    };
    for (const Case& c : cases) {
        const float version = static_cast<float>(c.constant); // the text equal to the constant
        EXPECT_EQ(floatGateOpen(version, c.constant), c.openAtEqualText) << c.constant;
    }
    EXPECT_TRUE(floatGateOpen(parseFirmwareVersion("0.204"), 0.2039));
    EXPECT_FALSE(floatGateOpen(parseFirmwareVersion("0.2069"), 0.20695));
    EXPECT_TRUE(floatGateOpen(parseFirmwareVersion("0.207"), 0.20695));
}

TEST(ModelFirmwareVersion, IntegerGatesOpenFromTheirVersionText)
{
    // This gate opens at equality: 1057 against 1057 is open, 1056 is not.
    const std::tuple<const char*, Uint32, bool> cases[] = {
        {"0.1057", 1057, true},  {"0.1056", 1057, false}, {"0.2017", 2017, true},
        {"0.2016", 2017, false}, {"0.2024", 2024, true},  {"0.2023", 2024, false},
        {"0.3", 2024, true},
    };
    for (const auto& [text, constant, open] : cases)
        EXPECT_EQ(integerGateOpen(scaleFirmwareVersion(parseFirmwareVersion(text)), constant), open)
            << text;
}

} // namespace
