/*
 * Finds CAN network interfaces through sysfs, settles their bit rate and binds raw sockets to
 * them. openLink hands the bound socket to the base class, which exchanges the frames and closes
 * it. applyBitRate goes through a SocketCanControl; built without libsocketcan, the system one can
 * neither read nor set a rate, so settleBitRate accepts the request and leaves the interface as
 * configured.
 */
#include "platform/can/socketcan_channel.h"

#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#ifdef TRELM_HAVE_LIBSOCKETCAN
#include <libsocketcan.h>
#endif

namespace trelm::can {

namespace fs = std::filesystem;

namespace {

constexpr int kArphrdCan = 280;

// The driver's name is the last part of the link's target. An interface without a device has no
// such link and gives an empty string.
std::string driverOf(const fs::path& itfDir)
{
    std::error_code ec;
    const fs::path link = itfDir / "device" / "driver";
    const fs::path target = fs::read_symlink(link, ec);
    if (!ec)
        return target.filename().string();
    if (fs::is_directory(link, ec))
        return fs::weakly_canonical(link, ec).filename().string();
    return {};
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class SystemControl : public SocketCanControl {
public:
    std::optional<int> bitRate(const std::string& ifname) override
    {
#ifdef TRELM_HAVE_LIBSOCKETCAN
        can_bittiming bt{};
        // A reported rate of 0 counts as unreadable, so it is not compared with the requested one.
        if (can_get_bittiming(ifname.c_str(), &bt) == 0 && bt.bitrate > 0)
            return static_cast<int>(bt.bitrate);
#else
        (void)ifname;
#endif
        return std::nullopt;
    }

    bool setBitRate(const std::string& ifname, int bitRate) override
    {
#ifdef TRELM_HAVE_LIBSOCKETCAN
        const char* n = ifname.c_str();
        // The kernel refuses a new bit rate while the interface is up, so it is stopped first. If
        // stopping fails, nothing has been changed.
        if (can_do_stop(n) != 0)
            return false;
        const bool set = can_set_bitrate(n, static_cast<__u32>(bitRate)) == 0;
        // Bring the interface back up in either case.
        return can_do_start(n) == 0 && set;
#else
        (void)ifname;
        (void)bitRate;
        return false;
#endif
    }
};

} // namespace

std::vector<SocketCanInterface> listSocketCanInterfaces(const std::string& sysfsRoot)
{
    std::vector<SocketCanInterface> out;
    std::error_code ec;
    const fs::path netDir = fs::path(sysfsRoot) / "sys" / "class" / "net";
    // A missing directory gives an empty list, and an error during the walk ends it with the
    // interfaces found so far.
    for (fs::directory_iterator it(netDir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        std::ifstream typeFile(dir / "type");
        int type = 0;
        // An entry whose type is missing or not a number is skipped like a non-CAN interface.
        if (!(typeFile >> type) || type != kArphrdCan)
            continue;
        out.push_back({dir.filename().string(), driverOf(dir)});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

// Only the start of the name counts: "peak_usb" gives Peak, while an empty name gives Other.
DriverFamily driverFamily(const std::string& driver)
{
    if (startsWith(driver, "kvaser"))
        return DriverFamily::Kvaser;
    if (startsWith(driver, "peak") || startsWith(driver, "pcan"))
        return DriverFamily::Peak;
    return DriverFamily::Other;
}

SocketCanControl& SocketCanControl::system()
{
    static SystemControl control;
    return control;
}

std::string settleBitRate(const std::string& ifname, int requested, SocketCanControl& control)
{
    const std::optional<int> current = control.bitRate(ifname);
    // Checked before setting, so an interface already at the right rate is not stopped and
    // restarted, which would disturb others using it.
    if (current && *current == requested)
        return {};
    if (control.setBitRate(ifname, requested))
        return {};
    if (!current)
        return {}; // nothing to check against: the interface keeps its own configuration
    // Reached only with a known, different rate that could not be changed, such as 250000 when
    // 500000 was requested. Going on the bus at the wrong rate would disturb its traffic.
    return "Interface " + ifname + " runs at " + std::to_string(*current) + " bit/s, not "
           + std::to_string(requested) + " bit/s, and its bit rate cannot be changed here";
}

bool SocketCanChannel::openLink()
{
    // The socket address takes the interface's index, not its name; 0 is never a valid index.
    const unsigned index = ::if_nametoindex(name().c_str());
    if (index == 0)
        return failErrno("CAN interface " + name() + " not found", errno);
    const int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0)
        return failErrno("SocketCAN is not available", errno);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(index);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, so the reason of the failed bind is kept first.
        const int err = errno;
        ::close(fd);
        return failErrno("Cannot bind to CAN interface " + name(), err);
    }
    // From here the base class owns the descriptor; the failure paths above must close it
    // themselves.
    adoptSocket(fd);
    return true;
}

bool SocketCanChannel::applyBitRate(int bitRate)
{
    const std::string problem = settleBitRate(name(), bitRate, m_control);
    return problem.empty() || fail(problem);
}

} // namespace trelm::can
