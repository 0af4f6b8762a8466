#pragma once
// Test helper: a loopback TCP listener on a free port that accepts one peer and lets the test
// play the far end with plain socket calls. Every wait is bounded.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelm::testing {

class LoopbackPeer {
public:
    LoopbackPeer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackPeer()
    {
        closePeer();
        closeListener();
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }
    int peer() const { return peer_; }

    // Accepts the connection a client has opened; -1 when none came within waitMs.
    int accept(int waitMs = 2000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1)
            return -1;
        peer_ = ::accept(fd_, nullptr, nullptr);
        int one = 1;
        ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return peer_;
    }
    void closePeer()
    {
        if (peer_ >= 0)
            ::close(peer_);
        peer_ = -1;
    }
    void closeListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool send(const std::vector<std::uint8_t>& bytes)
    {
        return ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
               == static_cast<ssize_t>(bytes.size());
    }
    // Sends the bytes in pieces of `piece` bytes, pausing between them, from a thread of its own.
    std::thread sendInPieces(std::vector<std::uint8_t> bytes, std::size_t piece, int pauseMs)
    {
        return answerInPieces(0, std::move(bytes), piece, pauseMs);
    }
    // From a thread of its own: waits for a request of requestSize bytes, then sends the answer in
    // pieces as sendInPieces does.
    std::thread answerInPieces(std::size_t requestSize, std::vector<std::uint8_t> bytes,
                               std::size_t piece, int pauseMs)
    {
        return std::thread([this, requestSize, bytes = std::move(bytes), piece, pauseMs] {
            receive(requestSize);
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                const std::size_t n = std::min(piece, bytes.size() - at);
                ::send(peer_, bytes.data() + at, n, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
        });
    }
    // Receives exactly count bytes, or fewer when none came for waitMs.
    std::vector<std::uint8_t> receive(std::size_t count, int waitMs = 1000)
    {
        std::vector<std::uint8_t> got;
        while (got.size() < count) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) != 1)
                break;
            std::uint8_t buf[2048];
            ssize_t n = ::recv(peer_, buf, std::min(sizeof buf, count - got.size()), 0);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace trelm::testing
