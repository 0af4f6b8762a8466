#pragma once
// Reading files a user names: only regular files are read, the open never blocks (a FIFO without
// a writer would hang it), and a bound caps what is read, also of a file that grows meanwhile.
#include <cstdint>
#include <streambuf>
#include <string>

namespace trelm::sys {

// Whether a symbolic link is followed to the file it names, or refused as not regular (a file in
// a folder that every user may write, such as a lock folder).
enum class Links { Follow, Refuse };

// Why a file was not read.
enum class FileRefusal {
    None,
    Missing,    // no file of that name
    NotRegular, // a FIFO, a device, a folder, or a link to one (any link, with Links::Refuse)
    TooLarge,   // above the bound
    Unreadable, // no permission, or a read failed
};

class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens the file for reading when it is a regular file of at most maxBytes; nothing is read
    // from anything else.
    FileRefusal open(const std::string& path, std::uint64_t maxBytes, Links links = Links::Follow);
    // Up to n bytes; 0 at the end, -1 when a read fails or the file has grown past its bound.
    long read(char* buffer, std::size_t n);
    // True when a read failed because the file has grown past the bound since it was opened.
    bool overBound() const { return m_overBound; }

private:
    int m_fd = -1;
    std::uint64_t m_left = 0; // bytes the bound still allows
    bool m_overBound = false;
};

// Reads a whole regular file of at most maxBytes into out (left empty on a refusal).
FileRefusal readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& out,
                            Links links = Links::Follow);

// An open RegularFile as a stream buffer. A failed read or a file past its bound throws out of
// underflow, which an istream turns into badbit.
class RegularFileBuf : public std::streambuf {
public:
    explicit RegularFileBuf(RegularFile& file) : m_file(file) {}

protected:
    int_type underflow() override;

private:
    RegularFile& m_file;
    char m_buffer[64 * 1024];
};

} // namespace trelm::sys
