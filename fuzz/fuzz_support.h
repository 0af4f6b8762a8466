#pragma once
// What the fuzz targets share: a property check that stops the run with a message, a reader of
// the input's leading control bytes, and a private folder for targets that go through files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace fuzz {

// A broken property is a finding: print it and abort, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::fuzz::fail(__FILE__, __LINE__, #cond);                                               \
    } while (0)

// Takes control bytes from the front of the input; what is left is the data under test.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    uint8_t byte()
    {
        if (m_at >= m_size)
            return 0;
        return m_data[m_at++];
    }
    const uint8_t* rest() const { return m_data + m_at; }
    std::size_t restSize() const { return m_size - m_at; }
    std::string_view restText() const
    {
        return {reinterpret_cast<const char*>(rest()), restSize()};
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A folder of this process for the files a target writes and reads, in memory where the system
// has a memory file system (saves sync their files), removed when the process ends.
inline const char* scratchDir()
{
    static char dir[64] = {};
    if (!dir[0]) {
        std::snprintf(dir, sizeof dir, "%s/trelm-fuzz.XXXXXX",
                      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (!mkdtemp(dir)) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

// Marks the bytes just past a buffer, so a write beyond its length shows.
constexpr uint8_t kGuard = 0xA5;

// True when every byte from `from` up to `to` still holds the guard.
inline bool guarded(const void* from, const void* to)
{
    for (auto* p = static_cast<const uint8_t*>(from); p < static_cast<const uint8_t*>(to); ++p)
        if (*p != kGuard)
            return false;
    return true;
}

} // namespace fuzz
