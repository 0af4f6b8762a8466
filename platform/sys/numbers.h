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

// The one reader of decimal digits in texts, which every other decimal reader here is built on:
// the decimal digits at the start of text, saturating at limit; *digits receives how many there
// were (0: no number).
std::uint64_t leadingDecimal(std::string_view text, std::uint64_t limit, std::size_t* digits);

// The decimal number at the start of text as C's atoi reads one, without its overflow: white
// space, an optional '+' or '-', then digits up to the first other character; a value beyond
// [min, max] gives the nearest limit. Nothing when no digit follows.
std::optional<std::int64_t> leadingSignedDecimal(std::string_view text, std::int64_t min,
                                                 std::int64_t max);

// Whether a hexadecimal number may start with "0x" or "0X".
enum class HexPrefix { Optional, None };

// The one reader of hexadecimal numbers in texts, which every other is built on: the hexadecimal
// digits at the start of text, after a "0x" or "0X" that is taken only when a digit follows it,
// saturating at limit; *digits receives how many digits there were (0: no number).
std::uint64_t leadingHex(std::string_view text, std::uint64_t limit, std::size_t* digits,
                         HexPrefix prefix = HexPrefix::Optional);

// The whole text as a hexadecimal number, at most max: digits only, after an optional "0x" or
// "0X" where prefix allows one. No sign, no blanks, nothing after the digits.
std::optional<std::uint32_t> parseHex(std::string_view text, std::uint32_t max,
                                      HexPrefix prefix = HexPrefix::Optional);

} // namespace trelm::sys
