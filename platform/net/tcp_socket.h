#pragma once
// IPv4 TCP client sockets over POSIX: dotted addresses only, millisecond send and receive
// time-outs, a bounded connect, no SIGPIPE on a closed peer, Nagle off, EINTR retried.
#include <cstddef>
#include <cstdint>
#include <string>

namespace trelm::platform {

// Parses a strict dotted-decimal IPv4 address ("192.168.0.10") into network byte order.
bool parseIPv4(const std::string& text, std::uint32_t& networkOrderAddress);

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to address:port; the connect gives up after connectTimeoutMs. The send and
    // receive time-outs apply to every later send and recv (0 = no time-out). False when the
    // address is not a dotted IPv4 address or the connect fails; the socket is closed then.
    bool connect(const std::string& address, std::uint16_t port, int sendTimeoutMs,
                 int recvTimeoutMs, int connectTimeoutMs);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // One send: bytes sent (possibly fewer than count) or -1 (time-out, closed peer, error).
    int send(const void* buffer, std::size_t count);
    // One receive: bytes received, 0 when the peer has closed, -1 on an error or time-out.
    int recv(void* buffer, std::size_t count);
    // Waits at most timeoutMs (0: just looks) for input or a close of the peer:
    // 1 when a recv would not block, 0 on time-out, -1 on an error.
    int waitReadable(int timeoutMs) const;

    int lastError() const { return lastError_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int lastError_ = 0;
};

} // namespace trelm::platform
