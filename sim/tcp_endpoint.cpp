/*
 * Listens on one IPv4 address and port and serves a single TCP client, handing its byte stream to
 * a tunnel link. Each round of the loop begins with collectFds, which drops a client due for
 * closing and lists the descriptors to poll. onReady then either accepts a client, replacing the
 * current one, or lets the link read. Closing is mostly deferred through flags, so that a link is
 * not destroyed while its own bytes are being handled.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/endpoints.h"
#include "sim/tunnel.h"

namespace drivesim {
namespace {

class TcpEndpoint : public Endpoint {
public:
    TcpEndpoint(Simulator& sim, const std::string& host, uint16_t port) : sim_(sim)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        // inet_pton takes only dotted numbers, so the usual aliases are mapped here and any other
        // host name ends in the exception below.
        const std::string h = host == "localhost"           ? "127.0.0.1"
                              : host.empty() || host == "*" ? "0.0.0.0"
                                                            : host;
        if (::inet_pton(AF_INET, h.c_str(), &addr.sin_addr) != 1)
            throw std::runtime_error("invalid IPv4 address '" + host + "'");
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0)
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(fd_, 4) != 0) {
            // The text is taken before close, which may change errno. The descriptor is closed by
            // hand because a constructor that throws gets no destructor call.
            const std::string err = std::strerror(errno);
            ::close(fd_);
            throw std::runtime_error("cannot listen on " + h + ":" + std::to_string(port) + ": "
                                     + err);
        }
        // Reads back the bound address: with port 0 the system picks a free port, and port_ must
        // hold that one.
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        address_ = text;
        port_ = ntohs(addr.sin_port);
    }
    ~TcpEndpoint() override
    {
        client_.reset();
        ::close(fd_);
    }

    EndpointKind kind() const override { return EndpointKind::Tcp; }
    std::string describe() const override
    {
        return "tcp " + address_ + ":" + std::to_string(port_);
    }
    uint16_t port() const { return port_; }

    void collectFds(std::vector<pollfd>& fds) override
    {
        if (client_ && (client_->closeRequested() || dropClient_))
            client_.reset();
        // Cleared even without a client, so an old request cannot close one that connects later.
        dropClient_ = false;
        fds.push_back({fd_, POLLIN, 0});
        if (client_)
            fds.push_back({client_->fd(), POLLIN, 0});
    }

    void onReady(int fd, short revents) override
    {
        if (fd == fd_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0)
                return;
            int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            client_ = std::make_unique<TunnelLink>(sim_, EndpointKind::Tcp, c,
                                                   "tcp"); // replaces the old client
            return;
        }
        // Ignores an event for a client replaced earlier in the same round. The new descriptor was
        // opened before the old one closed, so their numbers differ.
        if (!client_ || client_->fd() != fd)
            return;
        // onReadable comes first: it takes bytes that arrived ahead of an error, and handling them
        // may set either of the flags tested after it.
        if (!client_->onReadable() || (revents & POLLERR) || client_->closeRequested()
            || dropClient_) {
            client_.reset();
            dropClient_ = false;
        }
    }

    void forEachPort(const std::function<void(Port&)>& f) override
    {
        if (client_)
            f(*client_);
    }

    // The request may come while the client's own bytes are being handled: it is closed at the
    // loop's next round, after what it was sent.
    void closeClients() override { dropClient_ = true; }

private:
    Simulator& sim_;
    int fd_ = -1;
    std::string address_;
    uint16_t port_ = 0;
    std::unique_ptr<TunnelLink> client_;
    bool dropClient_ = false;
};

} // namespace

std::unique_ptr<Endpoint> makeTcpEndpoint(Simulator& sim, const std::string& host, uint16_t port)
{
    return std::make_unique<TcpEndpoint>(sim, host, port);
}

} // namespace drivesim
