/*
 * Turns a double into text. A template is split at its {value...} fields, and the field patterns
 * go to a chooser that picks significant digits, a clock time, fixed decimals or, for an empty or
 * unrecognised pattern, ten significant digits. A pattern therefore never fails; it falls back.
 * NaN and infinities are routed to the general form, so the digit arithmetic sees finite numbers.
 * No state is kept between calls.
 */
#include "chart/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace chart {
namespace {

std::string fixed(double value, int decimals)
{
    // Room enough for the callers here: fixed digits are asked for below 1e15 and with fewer than
    // 30 decimals.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    // A small negative such as -0.0004 at 3 decimals prints as "-0.000"; with no other digit in
    // the text, the sign goes.
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-')
        text.erase(0, 1); // no "-0.000"
    return text;
}

std::string general(double value, int significant)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, significant);
    return std::string(buffer, result.ptr);
}

// Rounded to `digits` significant digits, printed without exponent for ordinary magnitudes.
std::string significant(double value, int digits)
{
    if (!std::isfinite(value))
        return general(value, digits);
    // Zero must leave before log10, which would give minus infinity as exponent.
    if (value == 0)
        return "0";
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e15 || magnitude < 1e-9)
        return general(value, digits);
    // Position of the leading digit: 0.012346 with 4 digits has exponent -2, is scaled by 1e5 to
    // 1234.6, rounds to 1235 and prints with 5 decimals as "0.01235". For 12345.6 the decimals
    // come out negative and are held at 0, giving "12350".
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    const double scale = std::pow(10.0, digits - 1 - exponent);
    double rounded = std::round(value * scale) / scale;
    if (std::fabs(rounded) >= std::pow(10.0, exponent + 1))
        ++exponent; // 9.9996 rounds up to 10.00
    const int decimals = digits - 1 - exponent;
    return fixed(rounded, decimals > 0 ? decimals : 0);
}

bool isTimePattern(std::string_view pattern)
{
    if (pattern.empty())
        return false;
    for (char c : pattern)
        if (c != 'h' && c != 'n' && c != 's' && c != 'f' && c != ':' && c != '.')
            return false;
    return true;
}

// Minutes are not wrapped at 60 when the format has no hour field, nor hours at 24.
std::string timeText(double seconds, std::string_view pattern)
{
    // Up to 9e12 seconds the milliseconds stay below 2^53, so they are exact in a double and fit
    // int64_t.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e12)
        return significant(seconds, 6);
    // Rounding comes before the split into fields so that it carries: 59.9996 in "nn:ss.fff" gives
    // "01:00.000", not 60 seconds.
    int64_t ms = std::llround(seconds * 1000.0);
    std::string text;
    if (ms < 0) {
        text = "-";
        ms = -ms;
    }
    const bool hasHours = pattern.find('h') != std::string_view::npos;
    const bool hasMinutes = pattern.find('n') != std::string_view::npos;
    // A field absent from the pattern counts as 0 and leaves its time to the next smaller one:
    // 3725 seconds are "01:02:05" in "hh:nn:ss", "62:05" in "nn:ss" and "3725" in "s".
    const int64_t hours = hasHours ? ms / 3600000 : 0;
    const int64_t afterHours = ms - hours * 3600000;
    const int64_t minutes = hasMinutes ? afterHours / 60000 : 0;
    const int64_t afterMinutes = afterHours - minutes * 60000;
    const int64_t secs = afterMinutes / 1000;
    const int64_t millis = afterMinutes % 1000;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        std::size_t n = 1;
        // A run of one letter is one field; its length is a minimum width, so longer numbers are
        // not cut.
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        auto pad = [&text](int64_t v, std::size_t width) {
            std::string digits = std::to_string(v);
            if (digits.size() < width)
                text.append(width - digits.size(), '0');
            text += digits;
        };
        switch (c) {
        case 'h': pad(hours, n); break;
        case 'n': pad(minutes, n); break;
        case 's': pad(secs, n); break;
        case 'f': {
            // Adding 1000 keeps leading zeros: 7 ms becomes "1007", then "007". Fewer letters cut
            // digits without rounding, more append zeros.
            std::string frac = std::to_string(1000 + millis).substr(1);
            frac.resize(n, '0');
            text += frac.substr(0, n);
            break;
        }
        default: text.append(n, c); break;
        }
        i += n;
    }
    return text;
}

} // namespace

std::string formatField(double value, std::string_view pattern)
{
    if (pattern.empty())
        return general(value, 10);
    if (pattern[0] == 'P' || pattern[0] == 'p') {
        int digits = 0;
        std::from_chars(pattern.data() + 1, pattern.data() + pattern.size(), digits);
        // A missing, unreadable or out-of-range count, as in "P" or "P0", means 4 digits.
        if (digits < 1 || digits > 17)
            digits = 4;
        return significant(value, digits);
    }
    if (isTimePattern(pattern))
        return timeText(value, pattern);
    int decimals = 0;
    const auto result = std::from_chars(pattern.data(), pattern.data() + pattern.size(), decimals);
    // From 1e15 on fixed digits only make long strings: exponent form, as "%g" prints.
    if (result.ec == std::errc() && decimals >= 0 && decimals <= 20)
        return std::isfinite(value) && std::fabs(value) < 1e15 ? fixed(value, decimals)
                                                               : general(value, 6);
    return general(value, 10);
}

std::string formatTemplate(double value, std::string_view text)
{
    if (text.find("{value") == std::string_view::npos)
        return formatField(value, text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find("{value", i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        const std::size_t close = text.find('}', open);
        // An unclosed field is copied as it stands.
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        // Skips the six characters of "{value"; the bar is optional, so "{value2}" works like
        // "{value|2}".
        std::string_view field = text.substr(open + 6, close - open - 6);
        if (!field.empty() && field[0] == '|')
            field.remove_prefix(1);
        out += formatField(value, field);
        i = close + 1;
    }
    return out;
}

} // namespace chart
