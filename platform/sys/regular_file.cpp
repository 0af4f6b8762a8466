/*
 * Opens a file only after checking its kind and size, then reads it against a byte budget that
 * open() sets and read() uses up. readRegularFile() and RegularFileBuf both draw on
 * RegularFile::read(), so the bound holds for whole-file and stream reading alike.
 */
#include "platform/sys/regular_file.h"

#include <cerrno>
#include <ios>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::sys {
namespace {

FileRefusal refusalOf(const struct stat& st, std::uint64_t maxBytes)
{
    if (!S_ISREG(st.st_mode))
        return FileRefusal::NotRegular;
    // A file of exactly maxBytes is accepted.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return FileRefusal::TooLarge;
    return FileRefusal::None;
}

FileRefusal refusalOfErrno()
{
    // ENOTDIR means that a part of the path is not a folder, so the file cannot exist. Call this
    // straight after the failure, before errno changes.
    return errno == ENOENT || errno == ENOTDIR ? FileRefusal::Missing : FileRefusal::Unreadable;
}

} // namespace

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileRefusal RegularFile::open(const std::string& path, std::uint64_t maxBytes, Links links)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // If the new open fails, the object stays closed and the destructor does not close the old
        // descriptor again.
        m_fd = -1;
    }
    // The kind is looked at before the open, so that no device is ever opened, and again on the
    // open file, which may have been swapped meanwhile.
    const bool follow = links == Links::Follow;
    struct stat st {};
    // lstat describes the link itself, which is not a regular file and is therefore refused.
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return refusalOfErrno();
    if (const FileRefusal r = refusalOf(st, maxBytes); r != FileRefusal::None)
        return r;
    // O_NONBLOCK keeps a FIFO swapped in after the check from hanging the open.
    const int fd = ::open(path.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    // With O_NOFOLLOW, ELOOP can mean that the name became a link after lstat.
    if (fd < 0)
        return errno == ELOOP && !follow ? FileRefusal::NotRegular : refusalOfErrno();
    FileRefusal r = ::fstat(fd, &st) == 0 ? refusalOf(st, maxBytes) : FileRefusal::Unreadable;
    if (r != FileRefusal::None) {
        ::close(fd);
        return r;
    }
    // The descriptor is stored only once all checks have passed; the earlier exits close it
    // themselves.
    m_fd = fd;
    m_left = maxBytes;
    m_overBound = false;
    return FileRefusal::None;
}

long RegularFile::read(char* buffer, std::size_t n)
{
    if (m_fd < 0)
        return -1;
    ssize_t got = 0;
    // A read interrupted by a signal has taken nothing and is repeated.
    do {
        got = ::read(m_fd, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    // With 10 bytes left, a read of 12 fails as a whole; reaching the bound exactly is no error.
    if (static_cast<std::uint64_t>(got) > m_left) {
        m_overBound = true;
        return -1;
    }
    m_left -= static_cast<std::uint64_t>(got);
    return static_cast<long>(got);
}

FileRefusal readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& out,
                            Links links)
{
    out.clear();
    RegularFile file;
    if (const FileRefusal r = file.open(path, maxBytes, links); r != FileRefusal::None)
        return r;
    char chunk[64 * 1024];
    for (;;) {
        const long got = file.read(chunk, sizeof chunk);
        if (got == 0)
            return FileRefusal::None;
        if (got < 0) {
            // The caller never gets a partial file.
            out.clear();
            return file.overBound() ? FileRefusal::TooLarge : FileRefusal::Unreadable;
        }
        out.append(chunk, static_cast<std::size_t>(got));
    }
}

RegularFileBuf::int_type RegularFileBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const long got = m_file.read(m_buffer, sizeof m_buffer);
    // Returning eof here would make a cut-off file look complete.
    if (got < 0)
        throw std::ios_base::failure("the file could not be read to its end");
    if (got == 0)
        return traits_type::eof();
    setg(m_buffer, m_buffer, m_buffer + got);
    return traits_type::to_int_type(*gptr());
}

} // namespace trelm::sys
