#include <fcntl.h>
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
  PtyEndpoint(Simulator& sim, std::string link) : symlink_(std::move(link)) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    char name[PATH_MAX] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
      ::close(master);
      throw std::runtime_error("cannot set up the pseudo-terminal");
    }
    path_ = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Keep the terminal side open in raw mode: no echo or line editing of the frames, and the
    // master never sees a hang-up while clients come and go.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ >= 0) {
      termios t{};
      ::tcgetattr(slave_, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(slave_, TCSANOW, &t);
    }
    createSymlink(master);
    stream_ = std::make_unique<TunnelLink>(sim, EndpointKind::Pty, master, "pty", [this] {
      // Nobody reads the terminal: drop the frames that piled up rather than stall the bus.
      if (slave_ >= 0) ::tcflush(slave_, TCIFLUSH);
    });
  }
  ~PtyEndpoint() override {
    stream_.reset();
    if (slave_ >= 0) ::close(slave_);
    if (!symlink_.empty()) {
      // Remove the symlink only while it still points to this terminal.
      char target[PATH_MAX] = {};
      const ssize_t n = ::readlink(symlink_.c_str(), target, sizeof target - 1);
      if (n > 0 && path_ == std::string(target, size_t(n))) ::unlink(symlink_.c_str());
    }
  }

  EndpointKind kind() const override { return EndpointKind::Pty; }
  std::string describe() const override { return "pty " + path_; }
  const std::string& path() const { return path_; }

  void collectFds(std::vector<pollfd>& fds) override { fds.push_back({stream_->fd(), POLLIN, 0}); }
  void onReady(int, short) override { stream_->onReadable(); }
  void forEachPort(const std::function<void(Port&)>& f) override { f(*stream_); }

 private:
  void createSymlink(int master) {
    if (symlink_.empty()) return;
    struct stat st {};
    if (::lstat(symlink_.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        ::close(master);
        if (slave_ >= 0) ::close(slave_);
        throw std::runtime_error(symlink_ + " exists and is not a symbolic link");
      }
      ::unlink(symlink_.c_str());
    }
    if (::symlink(path_.c_str(), symlink_.c_str()) != 0) {
      const std::string err = std::strerror(errno);
      ::close(master);
      if (slave_ >= 0) ::close(slave_);
      throw std::runtime_error("cannot create link " + symlink_ + ": " + err);
    }
  }

  std::string symlink_;
  std::string path_;
  int slave_ = -1;
  std::unique_ptr<TunnelLink> stream_;
};

}  // namespace

std::unique_ptr<Endpoint> makePtyEndpoint(Simulator& sim, const std::string& link) {
  return std::make_unique<PtyEndpoint>(sim, link);
}

}  // namespace drivesim
