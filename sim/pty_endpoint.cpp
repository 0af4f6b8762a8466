#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/endpoints.h"
#include "sim/tunnel.h"

namespace drivesim {
namespace {

class PtyEndpoint : public Endpoint {
public:
    PtyEndpoint(Simulator& sim, std::string link) : symlink_(std::move(link))
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0)
            throw std::runtime_error(std::string("cannot open a pseudo-terminal: ")
                                     + std::strerror(errno));
        char name[PATH_MAX] = {};
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0
            || ::ptsname_r(master, name, sizeof name) != 0) {
            ::close(master);
            throw std::runtime_error("cannot set up the pseudo-terminal");
        }
        path_ = name;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // Put the terminal side in raw mode (no echo or line editing of the frames; the setting stays
        // with the terminal), then close it: while no client holds the port, the master reports a
        // hang-up, and bus frames are dropped instead of piling up for the next client.
        const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave >= 0) {
            termios t{};
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
            ::close(slave);
        }
        createSymlink(master);
        stream_ = std::make_unique<TunnelLink>(
            sim, EndpointKind::Pty, master, "pty", [this] { dropUnread(); },
            [this] { return clientPresent(); });
    }
    ~PtyEndpoint() override
    {
        stream_.reset();
        if (!symlink_.empty()) {
            // Remove the symlink only while it still points to this terminal.
            char target[PATH_MAX] = {};
            const ssize_t n = ::readlink(symlink_.c_str(), target, sizeof target - 1);
            if (n > 0 && path_ == std::string(target, size_t(n)))
                ::unlink(symlink_.c_str());
        }
    }

    EndpointKind kind() const override { return EndpointKind::Pty; }
    std::string describe() const override { return "pty " + path_; }
    const std::string& path() const { return path_; }

    // Without a client the master reports a hang-up at every poll: it is left out of the poll set,
    // and the loop looks for a client again after kIdleCheckMs.
    void collectFds(std::vector<pollfd>& fds) override
    {
        idle_ = !clientPresent();
        if (!idle_)
            fds.push_back({stream_->fd(), POLLIN, 0});
    }
    int maxWaitMs() const override { return idle_ ? kIdleCheckMs : -1; }
    void onReady(int, short) override { stream_->onReadable(); }
    void forEachPort(const std::function<void(Port&)>& f) override { f(*stream_); }

private:
    static constexpr int kIdleCheckMs = 20;

    // Whether a client has the terminal open: then the master reports no hang-up.
    bool clientPresent() const
    {
        pollfd p{stream_->fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
    }

    // A client that holds the port but reads nothing: drop what piled up rather than stall the bus.
    void dropUnread()
    {
        const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0)
            return;
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }

    void createSymlink(int master)
    {
        if (symlink_.empty())
            return;
        struct stat st {};
        if (::lstat(symlink_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                ::close(master);
                throw std::runtime_error(symlink_ + " exists and is not a symbolic link");
            }
            ::unlink(symlink_.c_str());
        }
        if (::symlink(path_.c_str(), symlink_.c_str()) != 0) {
            const std::string err = std::strerror(errno);
            ::close(master);
            throw std::runtime_error("cannot create link " + symlink_ + ": " + err);
        }
    }

    std::string symlink_;
    std::string path_;
    bool idle_ = true;
    std::unique_ptr<TunnelLink> stream_;
};

} // namespace

std::unique_ptr<Endpoint> makePtyEndpoint(Simulator& sim, const std::string& link)
{
    return std::make_unique<PtyEndpoint>(sim, link);
}

} // namespace drivesim
