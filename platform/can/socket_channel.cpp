#include "platform/can/socket_channel.h"

#include "platform/sys/clock.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace trelm::can {

namespace {

// Waits for the socket to become ready; 1 ready, 0 time-out, -1 error (errno set).
int waitReady(int fd, short events, const sys::Deadline& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, deadline.remainingMs());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n;
        if (p.revents & (POLLERR | POLLNVAL)) {
            errno = EPIPE;
            return -1;
        }
        // POLLHUP with data still queued is read first; the read then reports the end.
        return 1;
    }
}

} // namespace

SocketFrameChannel::~SocketFrameChannel()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SocketFrameChannel::closeLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SocketFrameChannel::failErrno(const std::string& what, int err)
{
    return fail(what + ": " + std::strerror(err));
}

CanResult SocketFrameChannel::sendFrame(const can_frame& raw, int timeoutMs)
{
    const sys::Deadline deadline(timeoutMs);
    for (;;) {
        const ssize_t n = ::send(m_fd, &raw, sizeof raw, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof raw))
            return CanResult::Ok;
        if (n >= 0) {
            fail("Short write on channel " + name());
            return CanResult::Error;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        // A full transmit queue: wait for room within the time-out.
        if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS) {
            failErrno("Write on channel " + name() + " failed", err);
            return CanResult::Error;
        }
        if (deadline.expired()) {
            fail("Write on channel " + name() + " timed out");
            return CanResult::Timeout;
        }
        if (err == ENOBUFS) {
            // A full SocketCAN queue does not show in poll: retry shortly, in real time even
            // under a test's sleep hook, since the queue drains in real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (waitReady(m_fd, POLLOUT, deadline) < 0) {
            failErrno("Write on channel " + name() + " failed", errno);
            return CanResult::Error;
        }
    }
}

CanResult SocketFrameChannel::receiveFrame(can_frame& raw, int timeoutMs)
{
    const sys::Deadline deadline(timeoutMs);
    for (;;) {
        // MSG_TRUNC reports a datagram's whole size, so one longer than a frame is seen too.
        const ssize_t n = ::recv(m_fd, &raw, sizeof raw, MSG_DONTWAIT | MSG_TRUNC);
        if (n == static_cast<ssize_t>(sizeof raw))
            return CanResult::Ok;
        if (n == 0) {
            fail("The bus of channel " + name() + " has gone away");
            return CanResult::Error;
        }
        if (n > 0)
            continue; // not exactly one frame: drop the datagram
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failErrno("Read on channel " + name() + " failed", errno);
            return CanResult::Error;
        }
        if (deadline.expired())
            return CanResult::Timeout;
        const int ready = waitReady(m_fd, POLLIN, deadline);
        if (ready < 0) {
            failErrno("Read on channel " + name() + " failed", errno);
            return CanResult::Error;
        }
        if (ready == 0)
            return CanResult::Timeout;
    }
}

} // namespace trelm::can
