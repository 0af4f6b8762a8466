/*
 * Turns text into numbers without using the locale. Two digit readers, leadingHex() and
 * leadingDecimal(), stop at the first other character and saturate instead of overflowing. The
 * whole-text parsers call them with a limit one above their maximum, so a number that is too large
 * can be told from the maximum itself, and compare the digit count with the text's length to
 * refuse trailing characters.
 */
#include "platform/sys/numbers.h"

#include <algorithm>
#include <cstdint>

namespace trelm::sys {

namespace {

// A character must follow the prefix, so "0x" alone does not count.
bool hasHexPrefix(std::string_view text)
{
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The value of a hexadecimal digit; -1 for any other character.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::uint64_t leadingHex(std::string_view text, std::uint64_t limit, std::size_t* digits,
                         HexPrefix prefix)
{
    // For "0xg" the prefix stays, and the result is the single digit 0.
    if (prefix == HexPrefix::Optional && hasHexPrefix(text) && hexDigitValue(text[2]) >= 0)
        text.remove_prefix(2);
    std::uint64_t value = 0;
    std::size_t n = 0;
    for (int d = 0; n < text.size() && (d = hexDigitValue(text[n])) >= 0; ++n) {
        const auto digit = static_cast<std::uint64_t>(d);
        // The order matters: the first test keeps limit - digit from wrapping, the second keeps
        // value * 16 from overflowing. With limit 256, "1FF" goes 1, 31, and then 31 > 16
        // saturates to 256. Further digits are still counted.
        const bool over = digit > limit || value > limit / 16 || value * 16 > limit - digit;
        value = over ? limit : value * 16 + digit;
    }
    if (digits)
        *digits = n;
    return value;
}

std::optional<std::uint32_t> parseHex(std::string_view text, std::uint32_t max, HexPrefix prefix)
{
    // The prefix is removed here and refused below, so "0x0x5" is not accepted and digits can be
    // compared with what is left of text.
    if (prefix == HexPrefix::Optional && hasHexPrefix(text))
        text.remove_prefix(2);
    std::size_t digits = 0;
    // The sum is made in 64 bits, so even the largest 32-bit max has room for one more. With max
    // 255, "1FF" yields 256 and is refused.
    const std::uint64_t value = leadingHex(text, std::uint64_t{max} + 1, &digits, HexPrefix::None);
    if (digits == 0 || digits != text.size() || value > max)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> parseUnsigned(std::string_view text, std::uint32_t max)
{
    if (hasHexPrefix(text))
        return parseHex(text, max);
    std::size_t digits = 0;
    const std::uint64_t value = leadingDecimal(text, std::uint64_t{max} + 1, &digits);
    if (digits == 0 || digits != text.size() || value > max)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::int64_t> parseSigned(std::string_view text, std::int64_t min, std::int64_t max)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    // A second sign is refused here, and so is a magnitude beyond 32 bits, however wide min and
    // max are.
    const auto magnitude = parseUnsigned(text);
    if (!magnitude)
        return std::nullopt;
    const std::int64_t value = negative ? -static_cast<std::int64_t>(*magnitude) : *magnitude;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::uint64_t leadingDecimal(std::string_view text, std::uint64_t limit, std::size_t* digits)
{
    std::uint64_t value = 0;
    std::size_t n = 0;
    for (; n < text.size() && text[n] >= '0' && text[n] <= '9'; ++n) {
        const auto digit = static_cast<std::uint64_t>(text[n] - '0');
        // As in leadingHex(): with limit 256, "300" goes 3, 30, and then 30 > 25 saturates to 256.
        const bool over = digit > limit || value > limit / 10 || value * 10 > limit - digit;
        value = over ? limit : value * 10 + digit;
    }
    if (digits)
        *digits = n;
    return value;
}

std::optional<std::int64_t> leadingSignedDecimal(std::string_view text, std::int64_t min,
                                                 std::int64_t max)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == '-';
    // One sign is taken, so "+-5" has no digit next and gives nothing.
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    // One past the largest magnitude of either sign, so both limits are reached by saturating.
    constexpr std::uint64_t kBeyond = std::uint64_t{1} << 63;
    std::size_t digits = 0;
    const std::uint64_t magnitude = leadingDecimal(text, kBeyond, &digits);
    if (digits == 0)
        return std::nullopt;
    std::int64_t value = 0;
    // A magnitude of 2^63 does not fit a positive int64_t, so it is mapped to INT64_MIN without
    // being negated.
    if (negative)
        value = magnitude == kBeyond ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    else
        value = magnitude == kBeyond ? INT64_MAX : static_cast<std::int64_t>(magnitude);
    // Needs min <= max, as std::clamp does.
    return std::clamp(value, min, max);
}

} // namespace trelm::sys
