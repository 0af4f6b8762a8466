#pragma once
// Helpers of the CAN tests: temporary directories, a fake sysfs tree and a small bus peer that
// serves a virtual channel the way the simulator does.

#include <atomic>
#include <string>
#include <thread>

namespace trelm::can::testing {

// A fresh directory below $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Adds a network interface to a fake sysfs tree under root: <root>/sys/class/net/<name> with its
// type and, when driver is not empty, a device/driver link that ends in the driver's name.
void addFakeInterface(const std::string& root, const std::string& name, int type,
                      const std::string& driver);

// A bus peer on <dir>/<name>: every datagram from one client goes to every other client.
class VirtualBusPeer {
public:
    VirtualBusPeer(const std::string& dir, const std::string& name);
    ~VirtualBusPeer();
    VirtualBusPeer(const VirtualBusPeer&) = delete;
    VirtualBusPeer& operator=(const VirtualBusPeer&) = delete;

    // Closes every client connection and the listener (the socket file stays, now stale).
    void stop();
    int clientCount() const { return m_clients.load(); }

private:
    void run();

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_clients{0};
    std::thread m_thread;
};

} // namespace trelm::can::testing
