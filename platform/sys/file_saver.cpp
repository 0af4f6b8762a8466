/*
 * Replaces a file's contents in one step: bytes go to a temporary file beside the target, which is
 * synced, closed and renamed over it, so a reader finds either the old contents or the new. The
 * constructor resolves links, checks the target and creates the temporary; write appends to it and
 * commit publishes it. The first failure is kept, removes the temporary and makes later calls
 * return false. Without a successful commit the destructor removes the temporary, and the target
 * keeps its contents.
 */
#include "platform/sys/file_saver.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::sys {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The refusal of an existing file from its status; None for a writable regular file.
SaveFailure refusalOf(const std::string& target, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return SaveFailure::NotRegular;
    // The mode decides, since root may write a file whatever its mode; access() adds the case of
    // another user's file.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
        return SaveFailure::ReadOnly;
    return SaveFailure::None;
}

// A name beside target that is not taken yet, created by this call only.
int createTemporary(const std::string& target, std::string& temp)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target + ".saving-";
        unsigned bits = random();
        for (int i = 0; i < 6; ++i, bits /= 36)
            name += kLetters[bits % 36];
        // O_EXCL never follows a link planted at the name; 0666 takes the umask as a new file does.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp = std::move(name);
            return fd;
        }
        // Only a taken name is worth another try; for other errors errno is left for the caller to
        // report.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string saveTarget(const std::string& path)
{
    std::string target = path;
    for (int n = 0; n < kMaxLinks; ++n) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target;
        // Some file systems report size 0 for a link, hence 4096. The spare byte lets a truncated
        // read fill the buffer, which the check below rejects.
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n_read = ::readlink(target.c_str(), link.data(), link.size());
        if (n_read <= 0 || static_cast<std::size_t>(n_read) >= link.size())
            return {};
        link.resize(static_cast<std::size_t>(n_read));
        // A relative link counts from the folder of the link itself: /a/b pointing to c/d gives
        // /a/c/d.
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
    // A loop, or a chain of 40 links, ends here with an empty path, which the callers turn into
    // NotRegular.
    return {};
}

SaveFailure saveRefusal(const std::string& path)
{
    const std::string target = saveTarget(path);
    if (target.empty())
        return SaveFailure::NotRegular;
    struct stat st {};
    // A status that cannot be read, as for a file not yet there, is no refusal here.
    if (::lstat(target.c_str(), &st) != 0)
        return SaveFailure::None;
    return refusalOf(target, st);
}

FileSaver::FileSaver(const std::string& path) : m_target(saveTarget(path))
{
    if (m_target.empty()) {
        fail(SaveFailure::NotRegular, ELOOP);
        return;
    }
    struct stat old {};
    const bool exists = ::lstat(m_target.c_str(), &old) == 0;
    if (exists) {
        if (const SaveFailure refused = refusalOf(m_target, old); refused != SaveFailure::None) {
            fail(refused, 0);
            return;
        }
    }
    m_fd = createTemporary(m_target, m_temp);
    if (m_fd < 0) {
        fail(SaveFailure::Create, errno);
        return;
    }
    if (exists) {
        // Root saving a user's file leaves it the user's; anyone else may not change the owner.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) [[maybe_unused]]
            const int kept = ::fchown(m_fd, old.st_uid, old.st_gid);
        // The mode comes after the owner, since changing the owner can clear the set-user-ID and
        // set-group-ID bits; it also overrides the umask.
        if (::fchmod(m_fd, old.st_mode & 07777) != 0)
            fail(SaveFailure::Write, errno);
    }
}

FileSaver::~FileSaver()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
}

void FileSaver::fail(SaveFailure why, int error)
{
    if (m_failure != SaveFailure::None)
        return;
    m_failure = why;
    m_errno = error;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool FileSaver::write(std::string_view bytes)
{
    // A short write drops only the bytes accepted and goes round again: 10 bytes with 4 taken
    // leave 6.
    while (m_failure == SaveFailure::None && !bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(SaveFailure::Write, n < 0 ? errno : EIO);
        else
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return m_failure == SaveFailure::None;
}

bool FileSaver::commit()
{
    if (m_failure != SaveFailure::None)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(m_fd) != 0) {
        fail(SaveFailure::Write, errno);
        return false;
    }
    const int fd = m_fd;
    // Given up before the close, because Linux releases the descriptor even when close fails, and
    // fail would close it a second time.
    m_fd = -1;
    if (::close(fd) != 0 || std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        fail(SaveFailure::Write, errno);
        return false;
    }
    // The temporary's name is gone after the rename; clearing it keeps the destructor from
    // unlinking whatever takes that name later.
    m_temp.clear();
    // The rename itself reaches the disk with the folder's sync.
    const int folder = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        // A failure here is not reported, since the target already holds the new contents.
        [[maybe_unused]] const int synced = ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::string FileSaver::errorText() const
{
    switch (m_failure) {
    case SaveFailure::None: return {};
    case SaveFailure::ReadOnly: return "The file is read-only.";
    case SaveFailure::NotRegular: return "It is not a regular file.";
    case SaveFailure::Create:
    case SaveFailure::Write: break;
    }
    return std::system_category().message(m_errno) + ".";
}

bool saveFile(const std::string& path, std::string_view bytes, std::string* error)
{
    FileSaver saver(path);
    const bool ok = saver.write(bytes) && saver.commit();
    if (!ok && error)
        *error = saver.errorText();
    return ok;
}

} // namespace trelm::sys
