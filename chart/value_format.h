#pragma once
// Number texts of the engine, independent of the user's locale.
//   "{value}"            shortest round-trip text, at most 10 significant digits
//   "{value|P4}"         four significant digits
//   "{value|2}"          two decimals ("%g" form from a magnitude of 1e15 on)
//   "{value|nn:ss.fff}"  a time in seconds as minutes, seconds and milliseconds (also hh, s, f...)
#include <string>
#include <string_view>

namespace chart {

// One value by a field pattern (the text after '|', or empty).
std::string formatField(double value, std::string_view pattern);
// A template with {value} or {value|pattern} fields; other text is kept. A template without any
// field is taken as a field pattern itself ("nn:ss.fff").
std::string formatTemplate(double value, std::string_view text);

} // namespace chart
