#pragma once
// Test helper: a pseudo-terminal pair. The code under test opens the slave path as a serial
// port; the test plays the far end on the master. Every wait is bounded.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelm::testing {

class PtyPair {
public:
    PtyPair()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            slave_ = ::ptsname(master_);
        if (master_ >= 0)
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slave_; }
    bool send(const std::string& bytes)
    {
        return send(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    bool send(const std::vector<std::uint8_t>& bytes)
    {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Writes the bytes in pieces of `piece` bytes, pausing between them, from a thread of its own.
    std::thread sendInPieces(std::vector<std::uint8_t> bytes, std::size_t piece, int pauseMs)
    {
        return std::thread([this, bytes = std::move(bytes), piece, pauseMs] {
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                const std::size_t n = std::min(piece, bytes.size() - at);
                if (::write(master_, bytes.data() + at, n) < 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
        });
    }
    // What arrived at the master until the line was quiet for 50 ms (the first wait is waitMs).
    std::vector<std::uint8_t> receive(int waitMs = 500)
    {
        std::vector<std::uint8_t> got;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            std::uint8_t buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
            waitMs = 50;
        }
        return got;
    }
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_;
};

} // namespace trelm::testing
