#pragma once
// Hexadecimal numbers in texts: a feature tag of a device name, a drive code typed by the user.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drivemodel {

// The value of a hexadecimal digit; -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The hexadecimal number at the start of text, after a "0x" or "0X" that is taken only when a
// digit follows it, saturating at limit; *digits receives how many digits there were (0: none).
constexpr std::uint64_t leadingHex(std::string_view text, std::uint64_t limit, std::size_t* digits)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')
        && hexDigitValue(text[2]) >= 0)
        text.remove_prefix(2);
    std::uint64_t value = 0;
    std::size_t n = 0;
    for (int d = 0; n < text.size() && (d = hexDigitValue(text[n])) >= 0; ++n) {
        const auto digit = static_cast<std::uint64_t>(d);
        const bool over = digit > limit || value > limit / 16 || value * 16 > limit - digit;
        value = over ? limit : value * 16 + digit;
    }
    if (digits)
        *digits = n;
    return value;
}

} // namespace drivemodel
