#pragma once
// Helpers of the simulator tests: a node driven by hand-built frames, and a raw virtual-channel
// client.
#include <arpa/inet.h>
#include <linux/can.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/node.h"

namespace drivesim::test {

using Bytes = std::vector<uint8_t>;

inline NodeConfig nodeConfig(uint8_t id)
{
    NodeConfig c;
    c.id = id;
    return c;
}
inline SimFrame sdo(uint8_t node, std::initializer_list<uint8_t> bytes)
{
    return SimFrame::make(0x600 + node, bytes);
}
inline SimFrame upload(uint8_t node, uint16_t index, uint8_t sub)
{
    return SimFrame::make(0x600 + node, {0x40, uint8_t(index), uint8_t(index >> 8), sub});
}
inline SimFrame download(uint8_t node, uint16_t index, uint8_t sub, uint32_t value)
{
    return SimFrame::make(0x600 + node,
                          {0x22, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(value),
                           uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

// Hands one frame to the node and returns what it sends.
inline std::vector<Outgoing> exchange(Node& node, const SimFrame& in)
{
    std::vector<Outgoing> out;
    node.handleFrame(in, out);
    return out;
}

// An expedited write of node 1's object at an axis offset: the abort code, 0 when confirmed.
inline uint32_t writeAxisObject(Node& node, uint16_t index, uint32_t value, unsigned axis = 0,
                                uint8_t sub = 0)
{
    auto out = exchange(node, download(node.id(), uint16_t(index + axis * 0x800), sub, value));
    if (out.size() != 1)
        return 0xFFFFFFFF;
    return out[0].frame.data[0] == 0x60 ? 0 : getU32(&out[0].frame.data[4]);
}

// An expedited read of an object at an axis offset: its four data bytes; nullopt on an abort.
inline std::optional<uint32_t> readAxisObject(Node& node, uint16_t index, unsigned axis = 0,
                                              uint8_t sub = 0)
{
    auto out = exchange(node, upload(node.id(), uint16_t(index + axis * 0x800), sub));
    if (out.size() != 1 || out[0].frame.data[0] == 0x80)
        return std::nullopt;
    return getU32(&out[0].frame.data[4]);
}

inline std::string bytesOf(const SimFrame& f)
{
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < f.dlc; ++i) {
        if (i)
            s += ' ';
        s += hex[f.data[size_t(i)] >> 4];
        s += hex[f.data[size_t(i)] & 15];
    }
    return s;
}

// A fresh directory for virtual channels, removed at the end.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/drivesim-test-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A client of the virtual channel, the way the CAN layer talks to it.
class RawVcanClient {
public:
    explicit RawVcanClient(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawVcanClient() { ::close(fd_); }
    bool connected() const { return connected_; }

    void send(const SimFrame& f)
    {
        can_frame cf{};
        cf.can_id = f.id | (f.remote ? CAN_RTR_FLAG : 0) | (f.extended ? CAN_EFF_FLAG : 0);
        cf.can_dlc = f.dlc;
        std::memcpy(cf.data, f.data.data(), 8);
        (void)::send(fd_, &cf, sizeof cf, MSG_NOSIGNAL);
    }
    std::optional<SimFrame> receive(int timeoutMs = 1000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        can_frame cf{};
        if (::recv(fd_, &cf, sizeof cf, 0) != sizeof cf)
            return std::nullopt;
        SimFrame f;
        f.id = cf.can_id & CAN_SFF_MASK;
        f.remote = cf.can_id & CAN_RTR_FLAG;
        f.dlc = cf.can_dlc;
        std::memcpy(f.data.data(), cf.data, 8);
        return f;
    }
    // The next frame with the given COB-ID, skipping others.
    std::optional<SimFrame> receiveId(uint32_t id, int timeoutMs = 1000)
    {
        for (int i = 0; i < 100; ++i) {
            auto f = receive(timeoutMs);
            if (!f || f->id == id)
                return f;
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A TCP client of the simulator, reading with bounded waits.
class TcpClient {
public:
    explicit TcpClient(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TcpClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const Bytes& b) { (void)::send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
    // Reads up to n bytes within the time; fewer when the stream stops or closes.
    Bytes read(size_t n, int timeoutMs = 1000)
    {
        Bytes out;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                break;
            uint8_t buf[2048];
            const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) {
                closed_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

} // namespace drivesim::test
