/*
 * Checks the text formatTemplate makes of a number. A format is either text with a {value} or
 * {value|code} field, or a bare time pattern. One table covers ordinary values, and two more tests
 * cover extreme values and the process locale.
 */
#include "chart/value_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace {

struct Case {
    double value;
    const char* format;
    const char* expected;
};

TEST(ValueFormat, TimesAndSignificantDigits)
{
    // P4 keeps four significant digits, with trailing zeros except for zero itself: 9.99996
    // becomes 10.00, and 12345, halfway between two results, goes up to 12350.
    const Case cases[] = {
        {0, "{value|nn:ss.fff}", "00:00.000"},
        {1.5, "{value|nn:ss.fff}", "00:01.500"},
        {61.25, "{value|nn:ss.fff}", "01:01.250"},
        {59.9996, "{value|nn:ss.fff}", "01:00.000"}, // the millisecond rounding carries
        {-1.25, "{value|nn:ss.fff}", "-00:01.250"},
        {1e-12, "{value|nn:ss.fff}", "00:00.000"},
        {-1e-12, "{value|nn:ss.fff}", "00:00.000"}, // no "-00:00.000"
        {3725, "{value|nn:ss.fff}", "62:05.000"},   // minutes do not wrap without an hour field
        {3725, "hh:nn:ss", "01:02:05"},
        {12.3456, "nn:ss.fff", "00:12.346"}, // a bare pattern, as axis labels use
        {0, "{value|P4}", "0"},
        {1, "{value|P4}", "1.000"},
        {1234.5, "{value|P4}", "1235"},
        {12345, "{value|P4}", "12350"},
        {-0.000123456, "{value|P4}", "-0.0001235"},
        {9.99996, "{value|P4}", "10.00"},
        {-2.5, "{value|P4}", "-2.500"},
        {1e20, "{value|P4}", "1e+20"},
        {1e-12, "{value|P4}", "1e-12"},
        {0.5, "{value|2}", "0.50"},
        {-0.001, "{value|2}", "0.00"},
        {999999999999999, "{value|0}", "999999999999999"},
        {1e15, "{value|0}", "1e+15"}, // long digit strings become exponent forms
        {-2.5e16, "{value|1}", "-2.5e+16"},
        {1.23456789e300, "{value|0}", "1.23457e+300"},
        {2.5, "x = {value} s", "x = 2.5 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chart::formatTemplate(c.value, c.format), c.expected)
            << c.value << " " << c.format;
}

TEST(ValueFormat, HugeAndNonFiniteTimesGiveTextNotGarbage)
{
    // These times exceed any 64-bit count of milliseconds, so the test asks for some text without
    // fixing which.
    EXPECT_FALSE(chart::formatTemplate(1e300, "{value|nn:ss.fff}").empty());
    EXPECT_FALSE(chart::formatTemplate(-1e300, "{value|nn:ss.fff}").empty());
    EXPECT_EQ(chart::formatTemplate(std::numeric_limits<double>::quiet_NaN(), "{value|P4}"), "nan");
}

TEST(ValueFormat, IgnoresTheUsersLocale)
{
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // points to.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A failed setlocale changes nothing, so skipping here leaves the locale as it was.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    // This locale writes a decimal comma, so formatting that followed it would give "0,2071".
    // EXPECT lets the test go on after a failure and reach the line that restores the locale.
    EXPECT_EQ(chart::formatTemplate(0.2071, "{value|P4}"), "0.2071");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
