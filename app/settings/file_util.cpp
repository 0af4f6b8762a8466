#include "app/settings/file_util.h"

#include "platform/sys/numbers.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app::settings {

std::uint32_t HexToUInt(std::string_view text)
{
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'))
        ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') {
        negative = at(i) == '-';
        ++i;
    }
    // Accumulate past 32 bits and saturate, as a 32-bit strtoul does on overflow.
    const std::uint64_t value = trelm::sys::leadingHex(text.substr(i), 0x100000000u, nullptr);
    if (value > 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    auto v = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

std::int64_t GetFileLength(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

int ReadFileBytes(unsigned char* buffer, int n, const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int total = 0;
    while (total < n) {
        ssize_t got = ::read(fd, buffer + total, static_cast<std::size_t>(n - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            total = -1;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<int>(got);
    }
    ::close(fd);
    return total;
}

namespace {

// Only '/' separates components here: '\\' and ':' are characters of a file name.
bool isSeparator(char c) { return c == '/'; }

// Index of the first character of the last component.
std::size_t fileNameStart(std::string_view path)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isSeparator(path[i]) && i + 1 < path.size())
            start = i + 1;
    }
    return start;
}

// The extension of a file name, with its dot; empty when there is none.
std::string_view extensionOf(std::string_view name)
{
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string folderOf(std::string_view path)
{
    std::size_t sep = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isSeparator(path[i]))
            sep = i;
    }
    if (sep == std::string_view::npos)
        return {}; // a bare name has no folder
    // The root separator stays: "/name" gives "/".
    return std::string(path.substr(0, sep == 0 ? 1 : sep));
}

} // namespace

std::string GetPathPart(std::string_view path, int part)
{
    std::string_view name = path.substr(fileNameStart(path));
    std::string_view ext = extensionOf(name);
    switch (part) {
    case 0: return folderOf(path);
    case 1: return std::string(name);
    case 2: return std::string(ext);
    case 3: return std::string(name.substr(0, name.size() - ext.size()));
    case 4: return ext.empty() ? std::string() : std::string(ext.substr(1));
    default: return {};
    }
}

} // namespace app::settings
