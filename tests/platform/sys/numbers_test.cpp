// The locale-free number parser that the tools' command lines and the ini reader share.
#include "platform/sys/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <optional>

namespace trelm::sys {
namespace {

TEST(Numbers, UnsignedTakesTheWholeTextInDecimalOrHexadecimal)
{
    struct Case {
        const char* text;
        std::uint32_t max;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"31", 0xFFFFFFFFu, 31u},
        {"0x1F", 0xFFFFFFFFu, 0x1Fu},
        {"0X1f", 0xFFFFFFFFu, 0x1Fu},
        {"0", 0xFFFFFFFFu, 0u},
        {"4294967295", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, std::nullopt},
        {"0x100000000", 0xFFFFFFFFu, std::nullopt},
        {"127", 127, 127u},
        {"128", 127, std::nullopt},
        {"", 0xFFFFFFFFu, std::nullopt},
        {"0x", 0xFFFFFFFFu, std::nullopt},
        {"-1", 0xFFFFFFFFu, std::nullopt},
        {"+1", 0xFFFFFFFFu, std::nullopt},
        {"0x-1", 0xFFFFFFFFu, std::nullopt},
        {" 1", 0xFFFFFFFFu, std::nullopt},
        {"1 ", 0xFFFFFFFFu, std::nullopt},
        {"12ab", 0xFFFFFFFFu, std::nullopt},
        {"1,5", 0xFFFFFFFFu, std::nullopt},
        {"1.0", 0xFFFFFFFFu, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseUnsigned(c.text, c.max), c.value) << c.text;
}

TEST(Numbers, SignedTakesAMinusAndKeepsItsRange)
{
    EXPECT_EQ(parseSigned("-5", -10, 10), -5);
    EXPECT_EQ(parseSigned("-0x10", -100, 100), -16);
    EXPECT_EQ(parseSigned("10", -10, 10), 10);
    EXPECT_EQ(parseSigned("11", -10, 10), std::nullopt);
    EXPECT_EQ(parseSigned("-11", -10, 10), std::nullopt);
    EXPECT_EQ(parseSigned("--1", -10, 10), std::nullopt);
    EXPECT_EQ(parseSigned("-", -10, 10), std::nullopt);
}

TEST(Numbers, LeadingDecimalCountsItsDigitsAndSaturates)
{
    std::size_t digits = 99;
    EXPECT_EQ(leadingDecimal("123abc", 1000, &digits), 123u);
    EXPECT_EQ(digits, 3u);
    EXPECT_EQ(leadingDecimal("abc", 1000, &digits), 0u);
    EXPECT_EQ(digits, 0u);
    EXPECT_EQ(leadingDecimal("99999999999999999999999", 2147483648u, &digits), 2147483648u);
    EXPECT_EQ(digits, 23u);
    // A limit near the top of 64 bits saturates too instead of wrapping.
    constexpr auto kAny = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(leadingDecimal("99999999999999999999999", kAny, &digits), kAny);
    EXPECT_EQ(leadingDecimal("18446744073709551616", kAny, &digits), kAny);
    EXPECT_EQ(leadingDecimal("18446744073709551615", kAny, &digits), kAny);
    EXPECT_EQ(leadingDecimal("18446744073709551614", kAny, &digits), kAny - 1);
    EXPECT_EQ(leadingDecimal("7", 5, &digits), 5u);
}

// The one lenient reader of decimal text, as the settings, the firmware image's records (in the
// program and in drivesim), a CAN channel's name and the trigger level read it: blanks, one sign,
// digits up to the first other character, the nearest limit beyond the range.
TEST(Numbers, LeadingSignedDecimalReadsAsAtoiWithoutItsOverflow)
{
    constexpr std::int64_t kMin32 = INT32_MIN;
    constexpr std::int64_t kMax32 = INT32_MAX;
    struct Case {
        const char* text;
        std::int64_t min;
        std::int64_t max;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"42", kMin32, kMax32, 42},
        {" \t\n\v\f\r-7x", kMin32, kMax32, -7},
        {"+5", kMin32, kMax32, 5},
        {"0012", kMin32, kMax32, 12},
        {"12 34", kMin32, kMax32, 12},
        {"2147483647", kMin32, kMax32, kMax32},
        {"2147483648", kMin32, kMax32, kMax32},
        {"-2147483648", kMin32, kMax32, kMin32},
        {"-2147483649", kMin32, kMax32, kMin32},
        {"99999999999999999999999", kMin32, kMax32, kMax32},
        {"-99999999999999999999999", kMin32, kMax32, kMin32},
        {"-99999999999999999999999", INT64_MIN, INT64_MAX, INT64_MIN},
        {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
        // Within 32 unsigned bits a negative number gives 0 and a large one the top, never a wrap.
        {"-1", 0, 0xFFFFFFFF, 0},
        {"4294967296", 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {"", kMin32, kMax32, std::nullopt},
        {"   ", kMin32, kMax32, std::nullopt},
        {"-", kMin32, kMax32, std::nullopt},
        {"+-1", kMin32, kMax32, std::nullopt},
        {"- 1", kMin32, kMax32, std::nullopt},
        {"x1", kMin32, kMax32, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leadingSignedDecimal(c.text, c.min, c.max), c.value) << c.text;
}

// The one reader of hexadecimal text: the settings' lenient reader, the feature tag and the
// parameter files read their leading digits with leadingHex, the strict readers with parseHex.
TEST(Numbers, HexadecimalDigitsAreReadByOneReader)
{
    constexpr auto kAny = std::numeric_limits<std::uint64_t>::max();
    struct Leading {
        const char* text;
        HexPrefix prefix;
        std::uint64_t limit;
        std::uint64_t value;
        std::size_t digits;
    } leading[] = {
        {"1A", HexPrefix::Optional, kAny, 0x1A, 2},
        {"0x1a", HexPrefix::Optional, kAny, 0x1A, 2},
        {"0X1a", HexPrefix::Optional, kAny, 0x1A, 2},
        {"0x1a", HexPrefix::None, kAny, 0, 1},
        {"0x", HexPrefix::Optional, kAny, 0, 1},  // the '0' is a digit, the 'x' stops
        {"0xG", HexPrefix::Optional, kAny, 0, 1}, // a prefix is taken only before a digit
        {"12zz", HexPrefix::Optional, kAny, 0x12, 2},
        {"G1", HexPrefix::Optional, kAny, 0, 0},
        {"", HexPrefix::Optional, kAny, 0, 0},
        {" 1", HexPrefix::Optional, kAny, 0, 0},
        {"+1", HexPrefix::Optional, kAny, 0, 0},
        {"FFFFFFFFF", HexPrefix::Optional, 0x100000000u, 0x100000000u, 9},
        {"FFFF", HexPrefix::Optional, 0xFF, 0xFF, 4},
        {"123456789ABCDEF0123", HexPrefix::Optional, kAny, kAny, 19},
        {"00000000000000000000001", HexPrefix::Optional, 1, 1, 23},
    };
    for (const Leading& c : leading) {
        std::size_t digits = 99;
        EXPECT_EQ(leadingHex(c.text, c.limit, &digits, c.prefix), c.value) << c.text;
        EXPECT_EQ(digits, c.digits) << c.text;
    }

    struct Whole {
        const char* text;
        std::uint32_t max;
        HexPrefix prefix;
        std::optional<std::uint32_t> value;
    } whole[] = {
        {"1f", 0xFF, HexPrefix::Optional, 0x1Fu},
        {"0X1F", 0xFF, HexPrefix::Optional, 0x1Fu},
        {"0x1F", 0xFF, HexPrefix::None, std::nullopt},
        {"FF", 0xFF, HexPrefix::Optional, 0xFFu},
        {"100", 0xFF, HexPrefix::Optional, std::nullopt},
        {"FFFFFFFF", 0xFFFFFFFFu, HexPrefix::Optional, 0xFFFFFFFFu},
        {"100000000", 0xFFFFFFFFu, HexPrefix::Optional, std::nullopt},
        {"FFFFFFFFFFFFFFFFFFFF", 0xFFFFFFFFu, HexPrefix::Optional, std::nullopt},
        {"00000000000000000000001", 1, HexPrefix::None, 1u},
        {"", 0xFF, HexPrefix::Optional, std::nullopt},
        {"0x", 0xFF, HexPrefix::Optional, std::nullopt},
        {"0x0x1", 0xFF, HexPrefix::Optional, std::nullopt},
        {" 1", 0xFF, HexPrefix::Optional, std::nullopt},
        {"1 ", 0xFF, HexPrefix::Optional, std::nullopt},
        {"-1", 0xFF, HexPrefix::Optional, std::nullopt},
        {"+1", 0xFF, HexPrefix::Optional, std::nullopt},
        {"1g", 0xFF, HexPrefix::Optional, std::nullopt},
    };
    for (const Whole& c : whole)
        EXPECT_EQ(parseHex(c.text, c.max, c.prefix), c.value) << c.text;
}

} // namespace
} // namespace trelm::sys
