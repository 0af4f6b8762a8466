#include "platform/serial/serial_port.h"

#include "platform/serial/custom_baud.h"
#include "platform/sys/numbers.h"
#include "platform/sys/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace trelm::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct BaudCode {
    std::uint32_t rate;
    speed_t code;
};

constexpr BaudCode kBaudCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool baudToCode(std::uint32_t rate, speed_t& code)
{
    for (const auto& b : kBaudCodes) {
        if (b.rate == rate) {
            code = b.code;
            return true;
        }
    }
    return false;
}

std::uint32_t codeToBaud(speed_t code)
{
    for (const auto& b : kBaudCodes) {
        if (b.code == code)
            return b.rate;
    }
    return 0;
}

// Milliseconds left until the deadline, at least 0.
int remainingMs(Clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0)
        return 0;
    // Round up so that a poll never ends a hair before the deadline.
    return static_cast<int>(std::min<long long>(left + 1, 0x7FFFFFFF));
}

Clock::time_point deadlineAfter(std::uint64_t ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Waits for the events on fd; returns the revents, 0 on time-out, -1 on error. EINTR retried.
int pollFor(int fd, short events, int timeoutMs, Clock::time_point deadline, bool bounded)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
        if (bounded)
            timeoutMs = std::min(timeoutMs, remainingMs(deadline));
    }
}

// The non-empty paths of a colon-separated list.
std::vector<std::string> pathList(const std::string& list)
{
    std::vector<std::string> paths;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            paths.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// The folders that hold UUCP-style lock files: $TRELM_LOCK_DIRS (colon-separated) where set, so
// tests look at lock files of their own and never the machine's.
std::vector<std::string> lockFolders()
{
    const char* env = std::getenv("TRELM_LOCK_DIRS");
    if (!env || !*env)
        return {"/run/lock", "/var/lock"};
    return pathList(env);
}

// A lock file holds a process id as text or as a binary int; anything longer is no lock file.
constexpr std::uint64_t kMaxLockFileBytes = 4096;

// The white space of a text lock file: around the pid, and before whatever a program puts after it.
constexpr std::string_view kLockSpace = " \t\r\n";

// A UUCP-style lock file (LCK..ttyS0) whose process still runs, other than `except` (0: any).
// The lock folder is writable by every user: only a regular file is read, never through a link,
// and the open never blocks, so a FIFO or a link put there counts as no lock and holds no port.
bool lockedByFile(const std::string& path, pid_t except)
{
    const std::string base = path.substr(path.rfind('/') + 1);
    for (const std::string& dir : lockFolders()) {
        std::string content;
        if (trelm::sys::readRegularFile(dir + "/LCK.." + base, kMaxLockFileBytes, content,
                                        trelm::sys::Links::Refuse)
            != trelm::sys::FileRefusal::None)
            continue;
        const std::optional<pid_t> pid = lockFilePid(content);
        if (pid && *pid != except && (::kill(*pid, 0) == 0 || errno == EPERM))
            return true;
    }
    return false;
}

} // namespace

std::optional<pid_t> lockFilePid(std::string_view content)
{
    constexpr std::uint64_t kLargestPid = std::numeric_limits<pid_t>::max();
    const bool isBinary =
        content.size() == sizeof(std::int32_t)
        && std::any_of(content.begin(), content.end(), [](char c) {
               return (c < '0' || c > '9') && kLockSpace.find(c) == std::string_view::npos;
           });
    std::uint64_t pid = 0;
    if (isBinary) {
        std::int32_t binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        if (binary < 0)
            return std::nullopt;
        pid = static_cast<std::uint64_t>(binary);
    } else {
        std::string_view text = content;
        text.remove_prefix(std::min(text.find_first_not_of(kLockSpace), text.size()));
        std::size_t digits = 0;
        pid = trelm::sys::leadingDecimal(text, kLargestPid + 1, &digits);
        if (digits == 0
            || (digits < text.size() && kLockSpace.find(text[digits]) == std::string_view::npos))
            return std::nullopt;
    }
    if (pid < 1 || pid > kLargestPid)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

SerialPort::~SerialPort() { close(); }

std::string SerialPort::devicePath(const std::string& name)
{
    std::string path = name;
    static const std::string kPrefix = "\\\\.\\";
    if (path.compare(0, kPrefix.size(), kPrefix) == 0)
        path.erase(0, kPrefix.size());
    if (!path.empty() && path.find('/') == std::string::npos)
        path = "/dev/" + path;
    return path;
}

bool SerialPort::open(const std::string& name)
{
    close();
    path_ = devicePath(name);
    if (path_.empty()) {
        lastError_ = ENOENT;
        return false;
    }
    // A program that locks the port by lock file only may have it open already: sharing the line
    // would garble both sides' data. A lock file of this process is the caller's own.
    if (lockedByFile(path_, ::getpid())) {
        lastError_ = EBUSY;
        return false;
    }
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    // No sharing: a second open of the same port, by this or another process, is refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lastError_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        lastError_ = errno;
        ::close(fd);
        return false;
    }
    // Whatever waited in the port before (a reply to another program, frames of a bus that ran
    // while nobody listened) is no answer to anything this open will ask.
    ::tcflush(fd, TCIFLUSH);
    fd_ = fd;
    lastError_ = 0;
    timeouts_ = SerialTimeouts{};
    return true;
}

void SerialPort::close()
{
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

// Byte size, parity and stop bits (no flow control, no parity check) and the termios speed code.
bool encodeFraming(const SerialLineSettings& line, termios& tio, speed_t speed)
{
    if (line.byteSize < 5 || line.byteSize > 8 || line.parity > 4
        || (line.stopBits != 0 && line.stopBits != 2))
        return false;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= kSizes[line.byteSize - 5] | CLOCAL | CREAD;
    switch (line.parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (line.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // Received parity is not checked, no software flow control.
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return true;
}

} // namespace

bool encodeLineSettings(const SerialLineSettings& line, termios& tio)
{
    speed_t speed{};
    if (!baudToCode(line.baudRate, speed))
        return false;
    return encodeFraming(line, tio, speed);
}

void decodeLineSettings(const termios& tio, SerialLineSettings& line)
{
    line.baudRate = codeToBaud(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5: line.byteSize = 5; break;
    case CS6: line.byteSize = 6; break;
    case CS7: line.byteSize = 7; break;
    default: line.byteSize = 8; break;
    }
    if (!(tio.c_cflag & PARENB)) {
        line.parity = 0;
    } else if (tio.c_cflag & CMSPAR) {
        line.parity = (tio.c_cflag & PARODD) ? 3 : 4;
    } else {
        line.parity = (tio.c_cflag & PARODD) ? 1 : 2;
    }
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
}

bool SerialPort::setLineSettings(const SerialLineSettings& line)
{
    if (fd_ < 0)
        return false;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        lastError_ = errno;
        return false;
    }
    // A rate outside the standard table is set afterwards through the arbitrary-rate record.
    speed_t speed{};
    const bool standardRate = baudToCode(line.baudRate, speed);
    if (line.baudRate == 0
        || !encodeFraming(line, tio, standardRate ? speed : ::cfgetospeed(&tio))) {
        lastError_ = EINVAL;
        return false;
    }
    termios before{};
    ::tcgetattr(fd_, &before);
    // A pseudo-terminal keeps 8 bits without parity whatever is asked; that is not a failure.
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
        lastError_ = errno;
        return false;
    }
    if (!standardRate && !setCustomBaud(fd_, line.baudRate)) {
        lastError_ = EINVAL;
        ::tcsetattr(fd_, TCSANOW, &before);
        return false;
    }
    // DTR and RTS off; a pseudo-terminal has no modem lines and refuses this, which is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    return true;
}

bool SerialPort::lineSettings(SerialLineSettings& line) const
{
    termios tio{};
    if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0)
        return false;
    decodeLineSettings(tio, line);
    if (line.baudRate == 0)
        line.baudRate = readCustomBaud(fd_);
    return true;
}

bool SerialPort::setTimeouts(const SerialTimeouts& timeouts)
{
    if (fd_ < 0)
        return false;
    timeouts_ = timeouts;
    return true;
}

int SerialPort::read(void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    if (count == 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    const SerialTimeouts& t = timeouts_;
    const bool atOnce = t.readInterval == SerialTimeouts::kReadReturnAtOnce
                        && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
    const std::uint64_t total =
        static_cast<std::uint64_t>(t.readTotalMultiplier) * count + t.readTotalConstant;
    const bool hasTotal = total > 0;
    const bool hasInterval =
        t.readInterval > 0 && t.readInterval != SerialTimeouts::kReadReturnAtOnce;
    const auto deadline = deadlineAfter(total);

    std::size_t got = 0;
    bool hungUp = false;
    while (got < count) {
        ssize_t n = ::read(fd_, out + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            lastError_ = errno;
            return got > 0 ? static_cast<int>(got) : -1;
        }
        // Nothing waiting (a raw terminal without a minimum count reads 0).
        if (hungUp) {
            lastError_ = EIO;
            return got > 0 ? static_cast<int>(got) : -1;
        }
        if (atOnce)
            break;
        int wait = -1;
        if (hasTotal)
            wait = remainingMs(deadline);
        if (got > 0 && hasInterval) {
            wait = wait < 0 ? static_cast<int>(t.readInterval)
                            : std::min(wait, static_cast<int>(std::min<std::uint32_t>(
                                                 t.readInterval, 0x7FFFFFFF)));
        }
        if (hasTotal && wait == 0)
            break;
        int ev = pollFor(fd_, POLLIN, wait, deadline, hasTotal);
        if (ev < 0) {
            lastError_ = errno;
            return got > 0 ? static_cast<int>(got) : -1;
        }
        if (ev == 0)
            break;
        // After a hang-up the next read drains what is left, then the loop reports it.
        hungUp = (ev & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    return static_cast<int>(got);
}

int SerialPort::readWithin(void* buffer, std::size_t count, int waitMs)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    if (count == 0)
        return 0;
    const auto deadline = deadlineAfter(static_cast<std::uint64_t>(std::max(waitMs, 0)));
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, count);
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            lastError_ = errno;
            return -1;
        }
        const int left = remainingMs(deadline);
        if (waitMs <= 0 || left <= 1)
            return 0;
        const int ev = pollFor(fd_, POLLIN, left, deadline, true);
        if (ev < 0) {
            lastError_ = errno;
            return -1;
        }
        if (ev == 0)
            return 0;
        if ((ev & POLLIN) == 0 && (ev & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            lastError_ = EIO;
            return -1;
        }
    }
}

int SerialPort::write(const void* buffer, std::size_t count)
{
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    const std::uint64_t total = static_cast<std::uint64_t>(timeouts_.writeTotalMultiplier) * count
                                + timeouts_.writeTotalConstant;
    const bool hasTotal = total > 0;
    const auto deadline = deadlineAfter(total);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, in + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            lastError_ = errno;
            return -1;
        }
        int wait = hasTotal ? remainingMs(deadline) : -1;
        if (hasTotal && wait == 0)
            break;
        int ev = pollFor(fd_, POLLOUT, wait, deadline, hasTotal);
        if (ev < 0) {
            lastError_ = errno;
            return -1;
        }
        if (ev == 0)
            break;
        if ((ev & (POLLERR | POLLHUP | POLLNVAL)) && !(ev & POLLOUT)) {
            lastError_ = EIO;
            return -1;
        }
    }
    return static_cast<int>(done);
}

bool SerialPort::purge()
{
    if (fd_ < 0)
        return false;
    return ::tcflush(fd_, TCIOFLUSH) == 0;
}

bool probeSerialPort(const std::string& path)
{
    // A lock file of this process hides the port too: this process holds it.
    if (path.empty() || lockedByFile(path, 0))
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio{};
    bool usable = ::tcgetattr(fd, &tio) == 0;
    int exclusive = 0;
    if (usable && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        usable = false;
    // An advisory lock held by another open (this library holds one on every port it has open).
    if (usable) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            usable = false;
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return usable;
}

std::vector<std::string> candidateSerialPorts()
{
    static const char* const kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<std::pair<int, long>> found; // family, number
    // $TRELM_DEV_DIR stands in for /dev, so tests list ports of their own and never the machine's.
    std::string devDir = "/dev";
    if (const char* d = std::getenv("TRELM_DEV_DIR"); d && *d)
        devDir = d;
    if (DIR* dir = ::opendir(devDir.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            for (int f = 0; f < 3; ++f) {
                std::string prefix = kFamilies[f];
                if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                    continue;
                std::string digits = name.substr(prefix.size());
                if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                        return c >= '0' && c <= '9';
                    }))
                    continue;
                found.emplace_back(f, std::strtol(digits.c_str(), nullptr, 10));
            }
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> ports;
    for (const auto& [f, n] : found)
        ports.push_back(devDir + "/" + std::string(kFamilies[f]) + std::to_string(n));
    if (const char* extra = std::getenv("TRELM_EXTRA_SERIAL_PORTS")) {
        for (const std::string& path : pathList(extra))
            if (std::find(ports.begin(), ports.end(), path) == ports.end())
                ports.push_back(path);
    }
    return ports;
}

} // namespace trelm::platform
