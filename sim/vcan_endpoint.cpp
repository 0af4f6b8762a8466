/*
 * Serves a virtual CAN channel as a Unix sequenced-packet socket file, where each packet carries
 * one Linux can_frame. Setup makes the directory, clears a dead socket file and listens, throwing
 * std::runtime_error on failure. A poll loop then takes its descriptors from collectFds and passes
 * ready ones to onReady, which accepts a client or feeds its frames to the simulator. Outgoing
 * frames leave through sendFrame on the ports that forEachPort visits.
 */
#include <fcntl.h>
#include <linux/can.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/endpoints.h"

namespace drivesim {

// A variable that is set but empty counts as unset.
std::string defaultVcanDir()
{
    const char* dir = std::getenv("TRELM_VCAN_DIR");
    return dir && *dir ? dir : "/tmp/trelm-vcan";
}

namespace {

// Reads errno when called, so it must run before another system call can change it.
std::runtime_error sysError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void makeDirs(const std::string& dir)
{
    // Starting at 1 skips a leading slash. For "/tmp/trelm-vcan" it tries "/tmp" at position 4,
    // then the whole path at 15; EEXIST lets existing levels pass.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            throw sysError("cannot create " + part);
    }
}

// Owns the accepted descriptor: erasing the client from the endpoint's list closes its connection.
class VcanClient : public Port {
public:
    VcanClient(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~VcanClient() override { ::close(fd_); }
    int fd() const { return fd_; }
    const std::string& name() const override { return name_; }
    void sendFrame(const SimFrame& f) override
    {
        can_frame cf{};
        // The flags share the word with the identifier, so the identifier is masked first:
        // extended 0x181 becomes 0x80000181, standard 0x181 stays 0x181.
        cf.can_id = f.extended ? (f.id & CAN_EFF_MASK) | CAN_EFF_FLAG : f.id & CAN_SFF_MASK;
        if (f.remote)
            cf.can_id |= CAN_RTR_FLAG;
        if (f.error)
            cf.can_id |= CAN_ERR_FLAG;
        cf.can_dlc = f.dlc > 8 ? 8 : f.dlc;
        std::memcpy(cf.data, f.data.data(), 8);
        // A client that does not read loses frames rather than stalling the bus.
        (void)::send(fd_, &cf, sizeof cf, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

private:
    int fd_;
    std::string name_;
};

class VcanEndpoint : public Endpoint {
public:
    VcanEndpoint(Simulator& sim, std::string name, std::string dir)
        : sim_(sim), name_(std::move(name))
    {
        // The name must be a single path component, so the socket file lands directly in dir.
        if (name_.empty() || name_.find('/') != std::string::npos || name_ == "." || name_ == "..")
            throw std::runtime_error("invalid virtual channel name '" + name_ + "'");
        makeDirs(dir);
        path_ = dir + "/" + name_;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The terminating null must fit too, hence >= rather than >.
        if (path_.size() >= sizeof addr.sun_path)
            throw std::runtime_error("virtual channel path too long: " + path_);
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);

        struct stat st {};
        // lstat does not follow links, so a symbolic link at this path is refused as well.
        if (::lstat(path_.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                throw std::runtime_error(path_ + " exists and is not a socket");
            // A socket file that still accepts belongs to a running bus peer: leave it alone.
            int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            // A refused connection means that the file has no listener behind it. It must then be
            // unlinked, because bind fails on an existing name.
            const bool alive =
                probe >= 0
                && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (probe >= 0)
                ::close(probe);
            if (alive)
                throw std::runtime_error("virtual channel " + path_ + " is already served");
            ::unlink(path_.c_str());
        }
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0)
            throw sysError("socket");
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(fd_, 16) != 0) {
            // The error text is built before close, which may change errno. The descriptor is
            // closed here because a throwing constructor never reaches the destructor.
            const auto err = sysError("cannot serve " + path_);
            ::close(fd_);
            throw err;
        }
    }
    ~VcanEndpoint() override
    {
        clients_.clear();
        ::close(fd_);
        ::unlink(path_.c_str());
    }

    EndpointKind kind() const override { return EndpointKind::Vcan; }
    std::string describe() const override { return "vcan " + name_; }
    const std::string& path() const { return path_; }

    void collectFds(std::vector<pollfd>& fds) override
    {
        fds.push_back({fd_, POLLIN, 0});
        // Only POLLIN is requested; poll reports POLLHUP and POLLERR unasked.
        for (auto& c : clients_)
            fds.push_back({c->fd(), POLLIN, 0});
    }

    void onReady(int fd, short revents) override
    {
        if (fd == fd_) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0)
                clients_.push_back(std::make_unique<VcanClient>(client, describe()));
            return;
        }
        for (size_t i = 0; i < clients_.size(); ++i) {
            if (clients_[i]->fd() != fd)
                continue;
            // Erasing shifts the later clients down, so the loop returns at once.
            if (!readClient(*clients_[i], revents))
                clients_.erase(clients_.begin() + long(i));
            return;
        }
    }

    void forEachPort(const std::function<void(Port&)>& f) override
    {
        for (auto& c : clients_)
            f(*c);
    }

private:
    // Takes the datagrams that are waiting; false when the client has gone.
    bool readClient(VcanClient& client, short revents)
    {
        // At most 64 receives per call keep a busy client from holding up the others; what remains
        // makes the next poll ready again.
        for (int i = 0; i < 64; ++i) {
            can_frame cf{};
            const ssize_t n = ::recv(client.fd(), &cf, sizeof cf, MSG_DONTWAIT);
            if (n == 0)
                return false;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A hang-up counts only once the queue is empty, so frames sent just before
                // closing still arrive.
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return !(revents & (POLLHUP | POLLERR));
                return false;
            }
            if (size_t(n) != sizeof cf)
                continue;
            SimFrame f;
            f.extended = cf.can_id & CAN_EFF_FLAG;
            f.remote = cf.can_id & CAN_RTR_FLAG;
            f.error = cf.can_id & CAN_ERR_FLAG;
            // The mask depends on f.extended, which must be set first.
            f.id = cf.can_id & (f.extended ? CAN_EFF_MASK : CAN_SFF_MASK);
            f.dlc = cf.can_dlc > 8 ? 8 : cf.can_dlc;
            std::memcpy(f.data.data(), cf.data, 8);
            sim_.receive(&client, f);
        }
        return true;
    }

    // Held by reference, so the simulator must outlive the endpoint.
    Simulator& sim_;
    std::string name_;
    std::string path_;
    int fd_ = -1;
    std::vector<std::unique_ptr<VcanClient>> clients_;
};

} // namespace

std::unique_ptr<Endpoint> makeVcanEndpoint(Simulator& sim, const std::string& name,
                                           const std::string& dir)
{
    return std::make_unique<VcanEndpoint>(sim, name, dir.empty() ? defaultVcanDir() : dir);
}

} // namespace drivesim
