#pragma once
// A minimal peer at the far end of a TCP tunnel: node 3 answers the scan's device-type read and
// 16-bit reads, and the stream commands get the answers a test scripts (whole, byte by byte,
// dripping, none, or a closed connection).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace e2e {

class StreamPeer {
public:
    // Drip: one byte every 60 ms, and every request that comes meanwhile is ignored.
    enum class Mode { Whole, ByteByByte, Drip, Silent, Close };
    // Reply to one stream request, given the request's bytes.
    using Answer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;

    StreamPeer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 1);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StreamPeer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }

    uint16_t port() const { return m_port; }
    void script(Mode mode, Answer answer)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_mode = mode;
        m_answer = std::move(answer);
    }
    std::vector<std::vector<uint8_t>> requests()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }

private:
    void run()
    {
        int fd = -1;
        std::vector<uint8_t> in;
        while (!m_stop) {
            pollfd p{fd >= 0 ? fd : m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            if (fd < 0) {
                fd = accept(m_listen, nullptr, nullptr);
                continue;
            }
            uint8_t buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                close(fd);
                fd = -1;
                in.clear();
                continue;
            }
            in.insert(in.end(), buf, buf + n);
            while (!in.empty() && fd >= 0) {
                const size_t need = requestLength(in);
                if (need == 0 || in.size() < need)
                    break;
                std::vector<uint8_t> request(in.begin(), in.begin() + static_cast<long>(need));
                in.erase(in.begin(), in.begin() + static_cast<long>(need));
                if (request[0] == 0x02)
                    answerFrame(fd, request);
                else if (!answerStream(fd, request)) {
                    close(fd);
                    fd = -1;
                    in.clear();
                }
            }
        }
        if (fd >= 0)
            close(fd);
    }

    // Length of the request at the front of the input, 0 while it is not known yet.
    static size_t requestLength(const std::vector<uint8_t>& in)
    {
        switch (in[0]) {
        case 0x02: return 19;
        case 0x06: return 6;
        case 0x04:
        case 0x50: return in.size() < 2 ? 0 : 2 + 4 * size_t(in[1]);
        default: return 1; // junk: dropped
        }
    }

    static void sendAll(int fd, const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }

    // Node 3's SDO answers: 0x1000 is a servo drive, any other read gives 0x1234 as 16 bits.
    void answerFrame(int fd, const std::vector<uint8_t>& f)
    {
        if (f.size() != 19 || f[1] != 0xF0)
            return;
        const uint32_t cob = f[4] | (f[5] << 8);
        const uint8_t* d = &f[9];
        if (cob != 0x603 || d[0] != 0x40)
            return;
        std::vector<uint8_t> data{0x4B, d[1], d[2], d[3], 0x34, 0x12, 0, 0};
        uint8_t dlc = 6;
        if (d[1] == 0x00 && d[2] == 0x10) {
            data = {0x43, d[1], d[2], d[3], 0x92, 0x01, 0x02, 0x00};
            dlc = 8;
        }
        std::vector<uint8_t> r{0x02, 0xF0, 0xFE, 0x0D, 0x83, 0x05, 0, 0, dlc};
        r.insert(r.end(), data.begin(), data.end());
        uint8_t sum = 0;
        for (size_t i = 2; i < 17; ++i)
            sum = uint8_t(sum + r[i]);
        r.push_back(sum);
        r.push_back(0x03);
        sendAll(fd, r);
    }

    // False when the connection is to be closed.
    bool answerStream(int fd, const std::vector<uint8_t>& request)
    {
        Mode mode;
        Answer answer;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_requests.push_back(request);
            mode = m_mode;
            answer = m_answer;
        }
        if (mode == Mode::Close)
            return false;
        if (mode == Mode::Silent || !answer)
            return true;
        const std::vector<uint8_t> reply = answer(request);
        if (mode == Mode::Whole) {
            sendAll(fd, reply);
            return true;
        }
        for (uint8_t b : reply) {
            sendAll(fd, {b});
            std::this_thread::sleep_for(std::chrono::milliseconds(mode == Mode::Drip ? 60 : 1));
            if (m_stop || (mode == Mode::Drip && currentMode() != Mode::Drip))
                break;
        }
        return true;
    }

    Mode currentMode()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_mode;
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    Mode m_mode = Mode::Silent;
    Answer m_answer;
    std::vector<std::vector<uint8_t>> m_requests;
};

} // namespace e2e
