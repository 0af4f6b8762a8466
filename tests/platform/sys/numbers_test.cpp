// The locale-free number parser that the tools' command lines and the ini reader share.
#include "platform/sys/numbers.h"

#include <gtest/gtest.h>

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
}

} // namespace
} // namespace trelm::sys
