/*
 * Builds throwaway surroundings for CAN tests: directories, sysfs entries and a bus that relays
 * datagrams between Unix sockets. The peer's constructor binds and listens before it starts its
 * thread, so clients can connect as soon as it returns. From then on the thread alone handles the
 * client sockets and publishes their number through an atomic. stop() wakes it through a pipe,
 * joins it and then closes the remaining descriptors.
 */
#include "tests/platform/can/can_test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace trelm::can::testing {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/trelm-can-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

void addFakeInterface(const std::string& root, const std::string& name, int type,
                      const std::string& driver)
{
    const fs::path dir = fs::path(root) / "sys" / "class" / "net" / name;
    fs::create_directories(dir);
    std::ofstream(dir / "type") << type << "\n";
    if (!driver.empty()) {
        const fs::path drv = fs::path(root) / "sys" / "bus" / "usb" / "drivers" / driver;
        fs::create_directories(drv);
        fs::create_directories(dir / "device");
        fs::create_symlink(drv, dir / "device" / "driver");
    }
}

VirtualBusPeer::VirtualBusPeer(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listener, 16) != 0 || ::pipe(m_wake) != 0)
        throw std::runtime_error("cannot serve " + path);
    m_thread = std::thread([this] { run(); });
}

VirtualBusPeer::~VirtualBusPeer() { stop(); }

void VirtualBusPeer::stop()
{
    // False after the first stop, so the destructor may call this again. Joining comes before
    // closing, so run() does not poll closed descriptors.
    if (m_thread.joinable()) {
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
    }
    for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void VirtualBusPeer::run()
{
    std::vector<int> clients;
    for (;;) {
        // Rebuilt each round: entry 0 is the wake pipe, 1 the listener, clients start at 2.
        // Changes to clients below therefore do not shift the entries being walked.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (int c : clients)
            fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 1000) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                clients.push_back(c);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            char buf[64];
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fds[i].fd);
                std::erase(clients, fds[i].fd);
                continue;
            }
            for (int other : clients) {
                if (other != fds[i].fd)
                    (void)!::send(other, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
        }
        // Set after accepting, so a client that is counted already receives forwarded frames.
        m_clients = static_cast<int>(clients.size());
    }
    for (int c : clients)
        ::close(c);
    m_clients = 0;
}

} // namespace trelm::can::testing
