/*
 * Opens IPv4 TCP connections with a bounded connect and passes bytes through them with single,
 * possibly partial, sends and receives. connect works on a local descriptor and stores it in the
 * object only when every step has succeeded, so a failed attempt leaves the socket closed.
 * connect, send and recv leave the reason of a failure in lastError_.
 */
#include "platform/net/tcp_socket.h"

#include "platform/sys/clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trelm::platform {

namespace {

// An all-zero timeval means no time-out, which is what 0 or a negative ms gives. 1500 ms becomes 1
// s and 500000 us.
bool setTimeout(int fd, int option, int ms)
{
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

} // namespace

// The output is left unchanged when the text is refused.
bool parseIPv4(const std::string& text, std::uint32_t& networkOrderAddress)
{
    // inet_pton takes exactly four decimal components of 0..255, no host names, no short forms.
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    networkOrderAddress = a.s_addr;
    return true;
}

TcpSocket::~TcpSocket() { close(); }

void TcpSocket::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the socket closed, so a second close, or the destructor after it, does nothing.
        fd_ = -1;
    }
}

bool TcpSocket::connect(const std::string& address, std::uint16_t port, int sendTimeoutMs,
                        int recvTimeoutMs, int connectTimeoutMs)
{
    // An existing connection is dropped first, even when the new address then proves invalid.
    close();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (!parseIPv4(address, peer.sin_addr.s_addr)) {
        lastError_ = EINVAL;
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    // The error is passed in as a value because close may change errno before the caller looks at
    // it.
    auto fail = [&](int err) {
        lastError_ = err;
        ::close(fd);
        return false;
    };
    if (!setTimeout(fd, SO_RCVTIMEO, recvTimeoutMs) || !setTimeout(fd, SO_SNDTIMEO, sendTimeoutMs))
        return fail(errno);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // Connect without blocking, then wait for the outcome at most connectTimeoutMs.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(errno);
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    // After EINTR the connect goes on in the background, so it is awaited like EINPROGRESS instead
    // of being started again.
    if (r != 0 && errno != EINPROGRESS && errno != EINTR)
        return fail(errno);
    if (r != 0) {
        pollfd p{fd, POLLOUT, 0};
        int pr;
        do {
            // A connect time-out of 0 or less waits without limit.
            pr = ::poll(&p, 1, connectTimeoutMs > 0 ? connectTimeoutMs : -1);
        } while (pr < 0 && errno == EINTR);
        if (pr == 0)
            return fail(ETIMEDOUT);
        if (pr < 0)
            return fail(errno);
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded or,
        // for example, was refused.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return fail(errno);
        if (err != 0)
            return fail(err);
    }
    // Back to blocking mode: otherwise send and recv would fail at once with EAGAIN instead of
    // waiting for their time-outs.
    if (::fcntl(fd, F_SETFL, flags) != 0)
        return fail(errno);
    fd_ = fd;
    lastError_ = 0;
    return true;
}

// The count sent may be smaller than requested, so a caller with more to send must continue from
// there. A time-out shows as EAGAIN in lastError_.
int TcpSocket::send(const void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    for (;;) {
        ssize_t n = ::send(fd_, buffer, count, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR) {
            lastError_ = errno;
            return -1;
        }
    }
}

int TcpSocket::recv(void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, count, 0);
        // 0 is passed on as the end of the stream and does not set lastError_.
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR) {
            lastError_ = errno;
            return -1;
        }
    }
}

// Leaves lastError_ untouched, so after -1 it still holds the result of an earlier call.
int TcpSocket::waitReadable(int timeoutMs) const
{
    if (fd_ < 0)
        return -1;
    pollfd p{fd_, POLLIN, 0};
    // A signal restarts the wait with what is left of the time-out, never with all of it, so a
    // read under frequent signals still ends.
    const trelm::sys::Deadline deadline(timeoutMs);
    for (;;) {
        int r = ::poll(&p, 1, deadline.remainingMs());
        // A hang-up or socket error also counts as readable, since recv then returns at once and
        // reports it. Only an invalid descriptor gives -1 here.
        if (r > 0)
            return (p.revents & POLLNVAL) ? -1 : 1;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        if (deadline.expired())
            return 0;
    }
}

} // namespace trelm::platform
