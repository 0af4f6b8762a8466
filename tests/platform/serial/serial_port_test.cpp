#include "platform/serial/serial_port.h"
#include "platform/sys/numbers.h"
#include "tests/platform/serial/pty_pair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <vector>
#include <cstdlib>
#include <string>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using trelm::platform::SerialLineSettings;
using trelm::platform::SerialPort;
using trelm::platform::SerialTimeouts;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

using trelm::testing::PtyPair;

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.slavePath().empty());
        ASSERT_TRUE(port.open(pty.slavePath())) << port.lastError();
    }
    PtyPair pty;
    SerialPort port;
};

TEST(SerialPortNames, MapToDevicePaths)
{
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},   {"\\\\.\\/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB0", "/dev/ttyUSB0"},        {"\\\\.\\ttyACM2", "/dev/ttyACM2"},
        {"/tmp/sim/link", "/tmp/sim/link"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialPort::devicePath(c.name), c.path) << c.name;
}

TEST(SerialPortOpen, RefusesMissingPathsAndNonTerminals)
{
    SerialPort port;
    EXPECT_FALSE(port.open("/nonexistent/ttyUSB99"));
    EXPECT_FALSE(port.open("/dev/null"));
    EXPECT_FALSE(port.open(""));
    EXPECT_FALSE(port.isOpen());
    char buf[4];
    EXPECT_EQ(port.read(buf, 4), -1);
    EXPECT_EQ(port.write(buf, 4), -1);
    EXPECT_FALSE(port.purge());
}

TEST_F(SerialPortTest, PrefixedNameOpensTheSamePortAndIsExclusive)
{
    SerialPort second;
    EXPECT_FALSE(second.open("\\\\.\\" + pty.slavePath()));
    EXPECT_FALSE(second.open(pty.slavePath()));
    port.close();
    EXPECT_TRUE(second.open("\\\\.\\" + pty.slavePath()));
}

TEST(SerialLineCodes, EveryParityByteSizeAndStopCodeRoundTrips)
{
    for (std::uint8_t parity = 0; parity <= 4; ++parity) {
        for (std::uint8_t size = 5; size <= 8; ++size) {
            for (std::uint8_t stop : {0, 2}) {
                termios tio{};
                tio.c_cflag = CRTSCTS;
                tio.c_iflag = INPCK | IXON | IXOFF;
                const SerialLineSettings want{57600, size, parity, stop};
                ASSERT_TRUE(trelm::platform::encodeLineSettings(want, tio));
                SerialLineSettings got{};
                trelm::platform::decodeLineSettings(tio, got);
                EXPECT_EQ(got.baudRate, 57600u);
                EXPECT_EQ(got.byteSize, size);
                EXPECT_EQ(got.parity, parity);
                EXPECT_EQ(got.stopBits, stop);
                EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
                EXPECT_EQ(tio.c_iflag & (INPCK | IXON | IXOFF), 0u);
            }
        }
    }
}

TEST(SerialLineCodes, MarkAndSpaceUseStickParity)
{
    termios mark{}, space{};
    ASSERT_TRUE(trelm::platform::encodeLineSettings({9600, 8, 3, 0}, mark));
    ASSERT_TRUE(trelm::platform::encodeLineSettings({9600, 8, 4, 0}, space));
    EXPECT_EQ(mark.c_cflag & (PARENB | CMSPAR | PARODD), tcflag_t(PARENB | CMSPAR | PARODD));
    EXPECT_EQ(space.c_cflag & (PARENB | CMSPAR | PARODD), tcflag_t(PARENB | CMSPAR));
}

TEST_F(SerialPortTest, PseudoTerminalTakesLineSettings)
{
    // A pty keeps 8 bits without parity whatever is asked, and has no modem lines.
    for (std::uint8_t parity = 0; parity <= 4; ++parity)
        EXPECT_TRUE(port.setLineSettings({115200, 7, parity, 2}));
    SerialLineSettings got{};
    ASSERT_TRUE(port.lineSettings(got));
    EXPECT_EQ(got.baudRate, 115200u);
}

TEST_F(SerialPortTest, RefusedLineSettingsLeaveThePortAsItWas)
{
    ASSERT_TRUE(port.setLineSettings({9600, 8, 0, 0}));
    const SerialLineSettings refused[] = {
        {9600, 8, 0, 1}, // one and a half stop bits
        {9600, 8, 0, 3}, // unknown stop-bit code
        {9600, 8, 5, 0}, // unknown parity code
        {9600, 4, 0, 0}, // byte size too small
        {9600, 9, 0, 0}, // byte size too large
        {0, 8, 0, 0},    // no rate
    };
    for (const auto& line : refused) {
        EXPECT_FALSE(port.setLineSettings(line));
        SerialLineSettings got{};
        ASSERT_TRUE(port.lineSettings(got));
        EXPECT_EQ(got.baudRate, 9600u);
        EXPECT_EQ(got.stopBits, 0);
    }
}

TEST_F(SerialPortTest, RatesOutsideTheStandardTableAreSetExactly)
{
    for (std::uint32_t rate : {250000u, 12345u, 921600u}) {
        ASSERT_TRUE(port.setLineSettings({rate, 8, 0, 0})) << rate;
        SerialLineSettings got{};
        ASSERT_TRUE(port.lineSettings(got));
        EXPECT_EQ(got.baudRate, rate);
    }
}

TEST_F(SerialPortTest, SilentReadReturnsZeroAfterItsTimeouts)
{
    ASSERT_TRUE(port.setTimeouts({50, 50, 50, 50, 50}));
    char c;
    auto t0 = Clock::now();
    EXPECT_EQ(port.read(&c, 1), 0);
    auto ms = msSince(t0);
    EXPECT_GE(ms, 95);
    EXPECT_LT(ms, 2000);
}

TEST_F(SerialPortTest, ReadStopsAtTheIntervalAfterPartialData)
{
    // A large total leaves only the gap between bytes to end the read.
    ASSERT_TRUE(port.setTimeouts({30, 0, 5000, 0, 0}));
    pty.send("abc");
    char buf[16];
    auto t0 = Clock::now();
    EXPECT_EQ(port.read(buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_LT(msSince(t0), 2000);
}

TEST_F(SerialPortTest, ReturnAtOnceReadsOnlyWhatIsWaiting)
{
    ASSERT_TRUE(port.setTimeouts({SerialTimeouts::kReadReturnAtOnce, 0, 0, 0, 0}));
    char buf[8];
    EXPECT_EQ(port.read(buf, sizeof buf), 0);
    pty.send("xy");
    ::usleep(20000);
    EXPECT_EQ(port.read(buf, sizeof buf), 2);
}

TEST_F(SerialPortTest, BytesTravelBothWaysUnchanged)
{
    ASSERT_TRUE(port.setLineSettings({115200, 8, 0, 0}));
    ASSERT_TRUE(port.setTimeouts({50, 50, 50, 50, 50}));
    // Raw mode: no translation of CR, LF, XON/XOFF, or the interrupt characters.
    const std::string bytes("\x02\xF0\x00\r\n\x11\x13\x03\x7F\xFF", 10);
    ASSERT_EQ(port.write(bytes.data(), bytes.size()), 10);
    const auto received = pty.receive();
    EXPECT_EQ(std::string(received.begin(), received.end()), bytes);
    pty.send(bytes);
    char buf[10];
    ASSERT_EQ(port.read(buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), bytes);
}

TEST_F(SerialPortTest, PurgeDiscardsPendingInput)
{
    ASSERT_TRUE(port.setTimeouts({20, 20, 20, 20, 20}));
    pty.send("stale");
    ::usleep(20000);
    EXPECT_TRUE(port.purge());
    char buf[8];
    EXPECT_EQ(port.read(buf, sizeof buf), 0);
}

TEST_F(SerialPortTest, HangUpOfTheFarEndIsAnError)
{
    ASSERT_TRUE(port.setTimeouts({0, 0, 0, 0, 0})); // no bound: only the hang-up can end it
    pty.closeMaster();
    char c;
    EXPECT_EQ(port.read(&c, 1), -1);
    EXPECT_EQ(port.write("x", 1), -1);
}

TEST(SerialPortListing, ListsTheDeviceFolderInNaturalOrderThenExtraPortsWithoutDuplicates)
{
    const char* devDir = std::getenv("TRELM_DEV_DIR");
    ASSERT_NE(devDir, nullptr);
    const std::string dev = devDir;
    for (const char* name : {"ttyUSB0", "ttyS10", "ttyS2", "ttyACM1", "ttyX0", "ttyS1a", "tty5"})
        std::ofstream(dev + "/" + name).put('\n');
    ::setenv("TRELM_EXTRA_SERIAL_PORTS", "/tmp/a-pty::/tmp/b-pty:/tmp/a-pty:", 1);
    auto ports = trelm::platform::candidateSerialPorts();
    ::setenv("TRELM_EXTRA_SERIAL_PORTS", "", 1);
    const std::vector<std::string> expected{dev + "/ttyS2",   dev + "/ttyS10", dev + "/ttyUSB0",
                                            dev + "/ttyACM1", "/tmp/a-pty",    "/tmp/b-pty"};
    EXPECT_EQ(ports, expected);
    for (const char* name : {"ttyUSB0", "ttyS10", "ttyS2", "ttyACM1", "ttyX0", "ttyS1a", "tty5"})
        std::remove((dev + "/" + name).c_str());
}

// Probes the port on a thread of its own. A probe still blocked after 5 s is freed by opening the
// FIFOs it may wait on for writing, and reported as hung (nullopt), so a regression fails the test
// instead of holding it.
std::optional<bool> probeWithin(const std::string& port, const std::vector<std::string>& fifos)
{
    auto probe =
        std::async(std::launch::async, [&] { return trelm::platform::probeSerialPort(port); });
    if (probe.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return probe.get();
    while (probe.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    probe.get();
    return std::nullopt;
}

// The text forms in which programs write their lock files, for the given pid: HDB's "%10d\n",
// minicom's "%10ld minicom %s\n", a program name or a user after the pid, CR LF, a tab first.
std::vector<std::pair<const char*, std::string>> textLockForms(pid_t pid)
{
    const std::string n = std::to_string(pid);
    char padded[16];
    std::snprintf(padded, sizeof padded, "%10d", static_cast<int>(pid));
    char left[16];
    std::snprintf(left, sizeof left, "%-10d\n", static_cast<int>(pid));
    return {
        {"%10d and a line end", std::string(padded) + "\n"},
        {"%10d without a line end", padded},
        {"the pid and a line end", n + "\n"},
        {"the pid alone", n},
        {"minicom's pid, name and user", std::string(padded) + " minicom someone\n"},
        {"the pid and a program name", n + " cu\n"},
        {"the pid and a user", n + " someone\n"},
        {"the pid and CR LF", n + "\r\n"},
        {"a tab and the pid", "\t" + n + "\n"},
        {"the pid and two line ends", n + "\n\n"},
        {"the pid between spaces", "  " + n + "  \n"},
        {"the pid left-aligned in ten", left},
    };
}

// The lock file that names a port's device, in the test's own lock folder.
std::string lockFileOf(const std::string& port)
{
    const char* lockDirs = std::getenv("TRELM_LOCK_DIRS");
    return std::string(lockDirs ? lockDirs : "/nonexistent") + "/LCK.."
           + port.substr(port.rfind('/') + 1);
}

// A port that another running process (this one's parent) names in a lock file, in any of the
// forms programs write, stays closed; one this process names is its own and opens.
TEST(SerialPortOpen, ALockFileOfAnotherRunningProcessKeepsThePortClosed)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath().empty());
    const std::string lockFile = lockFileOf(pty.slavePath());
    const pid_t other = ::getppid();
    ASSERT_GE(other, 1) << "the parent, or init once it has gone, runs";
    const auto write = [&](const std::string& text) {
        std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << text;
    };
    const auto opens = [&] {
        SerialPort port;
        const bool opened = port.open(pty.slavePath());
        return std::make_pair(opened, opened ? 0 : port.lastError());
    };
    for (const auto& [what, text] : textLockForms(other)) {
        SCOPED_TRACE(what);
        write(text);
        EXPECT_EQ(opens(), std::make_pair(false, EBUSY)) << "another running process holds it";
    }
    const std::int32_t otherBinary = other;
    write(std::string(reinterpret_cast<const char*>(&otherBinary), sizeof otherBinary));
    EXPECT_EQ(opens(), std::make_pair(false, EBUSY)) << "a binary lock of another process";
    for (const auto& [what, text] : textLockForms(::getpid())) {
        SCOPED_TRACE(what);
        write(text);
        EXPECT_EQ(opens(), std::make_pair(true, 0)) << "the lock of this process is its own";
    }
    write("  99999999\n");
    EXPECT_TRUE(opens().first) << "a lock of no running process";
    std::remove(lockFile.c_str());
    EXPECT_TRUE(opens().first) << "no lock file";
}

// A child that waits to be killed, whose id's low byte is an ASCII digit and whose 4 bytes the
// library reads as its binary pid while, read as a text pid, they name no running process: only
// the binary reading keeps its port out of the list.
class DigitPidChild {
public:
    DigitPidChild()
    {
        for (int tries = 0; tries < 8192 && m_pid < 0; ++tries) {
            const pid_t child = ::fork();
            if (child == 0)
                for (;;)
                    ::pause();
            if (child < 0)
                return;
            std::size_t digits = 0;
            const std::uint64_t asText =
                trelm::sys::leadingDecimal(bytes(child), 0x7FFFFFFF, &digits);
            if (digits > 0 && trelm::platform::lockFilePid(bytes(child)) == child
                && (asText == 0 || (::kill(static_cast<pid_t>(asText), 0) != 0 && errno == ESRCH)))
                m_pid = child;
            else
                reap(child);
        }
    }
    ~DigitPidChild()
    {
        if (m_pid > 0)
            reap(m_pid);
    }
    DigitPidChild(const DigitPidChild&) = delete;
    DigitPidChild& operator=(const DigitPidChild&) = delete;

    pid_t pid() const { return m_pid; }
    static std::string bytes(pid_t pid)
    {
        const auto value = static_cast<std::int32_t>(pid);
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    }

private:
    static void reap(pid_t child)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    pid_t m_pid = -1;
};

// The lock folder is writable by every user: a FIFO or a link where a port's lock file would be
// counts as no lock and never holds the listing, while a regular lock file of a running process
// still keeps the port out of the list.
TEST(SerialPortListing, OnlyARegularLockFileOfARunningProcessHoldsAPort)
{
    namespace fs = std::filesystem;
    const char* lockDirs = std::getenv("TRELM_LOCK_DIRS");
    ASSERT_NE(lockDirs, nullptr);
    const std::string locks = lockDirs;
    ASSERT_TRUE(fs::is_directory(locks)) << "the test's own lock folder";
    const char* devDir = std::getenv("TRELM_DEV_DIR");
    ASSERT_NE(devDir, nullptr);
    EXPECT_EQ(fs::path(locks).parent_path(), fs::path(devDir).parent_path())
        << "beside the test's own device folder, never the machine's /run/lock";
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath().empty());
    const std::string port = pty.slavePath();
    const std::string lockFile = locks + "/LCK.." + port.substr(port.rfind('/') + 1);
    const std::string fifo = locks + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    char live[16];
    std::snprintf(live, sizeof live, "%10d\n", static_cast<int>(::getpid()));
    const std::string liveLock = locks + "/live";
    std::ofstream(liveLock) << live;
    const auto write = [&](const std::string& text) { std::ofstream(lockFile) << text; };
    // A binary lock file of process 1, which always runs: its first byte (1) cannot be taken
    // for a digit of a text lock file, as the low byte of this process's id might.
    const int init = 1;
    const DigitPidChild digitPid;
    ASSERT_GT(digitPid.pid(), 0) << "a running child whose binary lock starts with a digit";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool listed;
    };
    const Case cases[] = {
        {"no lock file", [] {}, true},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); }, true},
        {"a link to a FIFO", [&] { fs::create_symlink(fifo, lockFile); }, true},
        {"a folder", [&] { fs::create_directory(lockFile); }, true},
        {"a link to a live lock file", [&] { fs::create_symlink(liveLock, lockFile); }, true},
        {"a lock file of no running process", [&] { write("  99999999\n"); }, true},
        {"a lock file of this process", [&] { write(live); }, false},
        {"a binary lock file of a running process",
         [&] { write(std::string(reinterpret_cast<const char*>(&init), sizeof init)); }, false},
        {"a text lock file of this process without a line end",
         [&] { write(std::to_string(::getpid())); }, false},
        {"a text pid that 32 bits would cut to 1", [&] { write("4294967297\n"); }, true},
        {"a text pid that 32 bits would cut to 0", [&] { write("4294967296\n"); }, true},
        {"a text pid that 32 bits would cut to -1", [&] { write("6442450943\n"); }, true},
        {"a text pid one above the largest", [&] { write("2147483648"); }, true},
        {"a text pid 0", [&] { write("         0\n"); }, true},
        {"a binary lock file of a running process, its first byte a digit",
         [&] { write(DigitPidChild::bytes(digitPid.pid())); }, false},
        {"a binary lock file of no process, its first byte a digit of a running pid",
         [&] { write(std::string("1\xFF\xFF\x7F", 4)); }, true},
        {"a binary lock file of pid -1", [&] { write(std::string(4, '\xFF')); }, true},
        {"a 4-byte text lock file of process 1", [&] { write(" 1\r\n"); }, false},
        {"a text pid with letters right after it",
         [&] { write(std::to_string(::getpid()) + "x\n"); }, true},
        {"white space alone", [&] { write(" \t\r\n"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(lockFile, ec);
        c.make();
        const std::optional<bool> listed = probeWithin(port, {lockFile, fifo});
        EXPECT_TRUE(listed.has_value()) << "the probe hung";
        EXPECT_EQ(listed.value_or(!c.listed), c.listed);
    }
    // Every form programs write names a running process, this one included, which holds it.
    for (const auto& [what, text] : textLockForms(::getpid())) {
        SCOPED_TRACE(what);
        std::error_code ec;
        fs::remove_all(lockFile, ec);
        write(text);
        EXPECT_EQ(probeWithin(port, {lockFile, fifo}), std::optional<bool>(false));
    }
    std::error_code ec;
    for (const std::string& made : {lockFile, fifo, liveLock})
        fs::remove_all(made, ec);
}

} // namespace
