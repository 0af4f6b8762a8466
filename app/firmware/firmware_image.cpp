/*
 * Loads a firmware file into memory, extracts the identity records embedded in it, and supplies
 * the byte sum and the display path that go with it. Load checks the size, reads the file and
 * hands the bytes to Assign, which runs ParseFirmwareInfo on them. A failed load leaves an empty
 * image, while bytes without a marker are kept and only flagged as having no identity.
 */
#include "app/firmware/firmware_image.h"

#include "app/settings/file_util.h"
#include "platform/sys/numbers.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <string_view>

namespace app::firmware {

namespace {

// The closing zero belongs to the marker, so a match ends exactly where the first record begins.
constexpr std::array<uint8_t, 10> kMarker = {0x21, 0x24, 0x4D, 0x41, 0x47,
                                             0x49, 0x43, 0x24, 0x21, 0x00};

// A record's number: a text without digits gives 0.
int32_t parseDecimal(std::string_view text)
{
    return static_cast<int32_t>(
        trelm::sys::leadingSignedDecimal(text, INT32_MIN, INT32_MAX).value_or(0));
}

std::string cutText(std::string_view text) { return std::string(text.substr(0, kFirmwareTextMax)); }

} // namespace

bool ParseFirmwareInfo(std::span<const uint8_t> bytes, FirmwareIdentity* identity)
{
    *identity = FirmwareIdentity{};
    const auto found = std::search(bytes.begin(), bytes.end(), kMarker.begin(), kMarker.end());
    if (found == bytes.end())
        return false;
    // With the marker found at offset 100, the first record starts at 100 + 10 = 110.
    std::size_t at = static_cast<std::size_t>(found - bytes.begin()) + kMarker.size();
    // Empty and unknown strings use up a step too. A repeated key overwrites the earlier value,
    // and the result is true even when no known record follows the marker.
    for (int step = 0; step < kFirmwareRecordSteps && at < bytes.size(); ++step) {
        // A string ends at its zero byte or at the end of the bytes.
        std::size_t end = at;
        while (end < bytes.size() && bytes[end] != 0)
            ++end;
        const std::string_view s(reinterpret_cast<const char*>(bytes.data() + at), end - at);
        auto value = [&s](std::string_view key, std::string_view* rest) {
            if (!s.starts_with(key))
                return false;
            *rest = s.substr(key.size());
            return true;
        };
        // No key is the beginning of another, so the order of these tests does not matter.
        std::string_view rest;
        if (value("NAME:", &rest))
            identity->deviceName = cutText(rest);
        else if (value("SWV:", &rest))
            identity->softwareVersion = cutText(rest);
        else if (value("HWV:", &rest))
            identity->hardwareVersion = cutText(rest);
        else if (value("VID:", &rest))
            identity->vendorId = parseDecimal(rest);
        else if (value("PID:", &rest))
            identity->productId = parseDecimal(rest);
        else if (value("REV:", &rest))
            identity->revision = parseDecimal(rest);
        else if (value("SRN:", &rest))
            identity->serialNumber = parseDecimal(rest);
        // Steps over the zero byte. For a string cut off by the end of the bytes this passes the
        // size and ends the loop.
        at = end + 1;
    }
    return true;
}

uint32_t ComputeChecksum(std::span<const uint8_t> bytes)
{
    uint32_t sum = 0;
    // An image of the largest size adds up to at most 0x40000 * 255 = 66846720, so its sum does
    // not wrap.
    for (uint8_t b : bytes)
        sum += b;
    return sum;
}

FirmwareImage::LoadError FirmwareImage::Load(const std::string& path)
{
    // Done first so that each early return leaves neither bytes nor identity of the previous file.
    Clear();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return LoadError::Missing;
    const int64_t size = settings::GetFileLength(path);
    // An empty file is reported as missing, as is a length that could not be found out.
    if (size <= 0)
        return LoadError::Missing;
    if (static_cast<uint64_t>(size) > kFirmwareMaxSize)
        return LoadError::TooLarge;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    // The bytes sent must be the bytes measured: a file that shrank meanwhile is not taken.
    if (settings::ReadFileBytes(bytes.data(), static_cast<int>(size), path) != size)
        return LoadError::Unreadable;
    Assign(std::move(bytes));
    return LoadError::None;
}

// Applies no size limit of its own. The parse has to read m_bytes, because the argument has been
// moved from by then.
void FirmwareImage::Assign(std::vector<uint8_t> bytes)
{
    m_bytes = std::move(bytes);
    m_hasIdentity = ParseFirmwareInfo(m_bytes, &m_identity);
}

void FirmwareImage::Clear()
{
    m_bytes.clear();
    m_identity = FirmwareIdentity{};
    m_hasIdentity = false;
}

std::string RelativeImagePath(const std::string& path, const std::string& currentDir)
{
    namespace fs = std::filesystem;
    // Resolves "." and ".." by text alone, without following links on disk. With the directory
    // "/a/fw/", "/a/fw/x/y.bin" becomes "x/y.bin", while "/a/fwold/y.bin" differs in its second
    // component and is returned as given.
    const fs::path file = fs::path(path).lexically_normal();
    fs::path dir = fs::path(currentDir).lexically_normal();
    if (dir.empty() || !file.is_absolute() || !dir.is_absolute())
        return path;
    auto f = file.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d) {
        if (d->empty()) // the trailing separator of "/a/fw/"
            continue;
        if (f == file.end() || *f != *d)
            return path;
        ++f;
    }
    fs::path rest;
    for (; f != file.end(); ++f)
        rest /= *f;
    // Nothing is left over when the path names the directory itself.
    return rest.empty() ? path : rest.generic_string();
}

} // namespace app::firmware
