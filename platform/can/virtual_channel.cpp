/*
 * Lists the socket files of a directory and connects to one of them by name as a CAN channel.
 * After a successful connect, openLink passes the socket to the base class, which moves the frames
 * and closes it.
 */
#include "platform/can/virtual_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace trelm::can {

namespace fs = std::filesystem;

std::vector<std::string> listVirtualChannels(const std::string& dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one unreadable entry from ending the whole walk.
        std::error_code sec;
        if (it->is_socket(sec))
            out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool VirtualCanChannel::openLink()
{
    const std::string path = m_dir + "/" + name();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name must be a single path component, since a slash would lead to another directory than
    // m_dir.
    if (name().empty() || name().find('/') != std::string::npos)
        return fail("Invalid virtual CAN channel name '" + name() + "'");
    // An equal length is refused too, because the terminating zero copied below needs one byte.
    if (path.size() >= sizeof addr.sun_path)
        return fail("Path of virtual CAN channel is too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // SOCK_SEQPACKET keeps message boundaries, on which the base class relies when it takes one
    // receive as one frame.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failErrno("Cannot create a socket for virtual CAN channel " + name(), errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        // ENOENT means there is no socket file; ECONNREFUSED means the file exists but nobody
        // listens on it.
        if (err == ENOENT)
            return fail("Virtual CAN channel " + name() + " not found in " + m_dir);
        if (err == ECONNREFUSED)
            return fail("No bus peer serves virtual CAN channel " + name() + " (stale socket "
                        + path + ")");
        return failErrno("Cannot connect to virtual CAN channel " + name(), err);
    }
    adoptSocket(fd);
    return true;
}

} // namespace trelm::can
