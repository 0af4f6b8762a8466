#pragma once
// Locale-free number parsing shared by the command lines of the tools and the ini reader: a German
// desktop must read "10" and "0x1F" as everywhere else.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace trelm::sys {

// The whole text as an unsigned number: decimal, or hexadecimal after "0x" or "0X", at most max.
// No sign, no blanks, nothing after the digits.
std::optional<std::uint32_t> parseUnsigned(std::string_view text, std::uint32_t max = 0xFFFFFFFFu);

// The whole text as a signed number within [min, max]: an optional '-' before what parseUnsigned
// takes ("-5", "0x10", "-0x10").
std::optional<std::int64_t> parseSigned(std::string_view text, std::int64_t min, std::int64_t max);

// The decimal digits at the start of text, saturating at limit; *digits receives how many there
// were (0: no number).
std::uint64_t leadingDecimal(std::string_view text, std::uint64_t limit, std::size_t* digits);

} // namespace trelm::sys
