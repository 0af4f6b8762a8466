#include "drivemodel/firmware_version.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace drivemodel {

float parseFirmwareVersion(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos < text.size() && text[pos] == '+')
        ++pos;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    (void)end;
    if (ec != std::errc())
        return 0.0f;
    return static_cast<float>(value);
}

Uint32 scaleFirmwareVersion(float version)
{
    // The product stays in single precision; its rounding decides e.g. 0.2047 -> 2046.
    volatile float product = version * 10000.0f;
    const float p = product;
    if (!(p > 0.0f))
        return 0; // negative, zero or not a number
    if (p >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<Uint32>(p);
}

} // namespace drivemodel
