/*
 * Runs the serial port device against pseudo-terminals, where PtyPair supplies the slave path to
 * open and the test plays the far end. A device does no I/O until Start has opened and configured
 * its port; after that a silent read gives 0, while a closed port gives -1. The listing tests feed
 * candidate ports in through an environment variable and read the names back by index.
 */
#include "drivelink/src/devices/serial_comm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/drivelink/tunnel/tunnel_test_util.h"
#include "tests/platform/serial/pty_pair.h"

using drivelink::SerialComm;
using trelm::testing::PtyPair;

namespace {

TEST(SerialCommDevice, FreshDeviceAndUnstartedPort)
{
    // The path does not exist, so Start must fail, yet Open and Stop return 0: success from Open
    // says nothing about the port.
    SerialComm dev("/nonexistent/ttyUSB9", 115200, 8, 0, 0, 0);
    EXPECT_EQ(dev.writeTimeout(), 50);
    EXPECT_EQ(dev.readTimeout(), 50);
    EXPECT_EQ(dev.Open(), 0);
    EXPECT_EQ(dev.Reserved(), 0);
    EXPECT_EQ(dev.Reserved(7), -1);
    EXPECT_EQ(dev.Flush(), -1);
    EXPECT_EQ(dev.Stop(), 0);
    EXPECT_EQ(dev.Start(), -1);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_FALSE(dev.statusText().empty());
    std::uint8_t b = 0;
    EXPECT_EQ(dev.Read(&b, 1), -1);
    EXPECT_EQ(dev.Write(&b, 1), -1);
}

TEST(SerialCommDevice, StartsOnAPseudoTerminalWithTheProgramsPrefix)
{
    PtyPair pty;
    // The literal spells \\.\, the Windows device prefix. Start must still reach the
    // pseudo-terminal named after it.
    SerialComm dev("\\\\.\\" + pty.slavePath(), 115200, 8, 0, 0, 0);
    ASSERT_EQ(dev.Start(), 0);
    EXPECT_TRUE(dev.isOpen());
    EXPECT_EQ(dev.Start(), 0); // already open: nothing changes
    EXPECT_EQ(dev.Flush(), 0);
    const std::uint8_t out[3] = {0x02, 0xF0, 0x03};
    EXPECT_EQ(dev.Write(out, 3), 3);
    EXPECT_EQ(pty.receive(), tunneltest::Bytes({0x02, 0xF0, 0x03}));
    EXPECT_EQ(dev.Close(), 0);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(dev.Start(), 0); // can be started again
}

TEST(SerialCommDevice, RefusedLineSettingsLeaveThePortClosed)
{
    PtyPair pty;
    // Each row spoils one setting of the working 115200, 8, 0, 0. Stop and parity are codes, not
    // counts: stop 1 is refused, while stop 2 and parity 4 pass below.
    const struct {
        int baud;
        std::uint8_t size, stop, parity;
    } cases[] = {
        {115200, 8, 1, 0}, {115200, 8, 0, 7}, {115200, 9, 0, 0}, {0, 8, 0, 0}, {-9600, 8, 0, 0}};
    for (const auto& c : cases) {
        SerialComm dev(pty.slavePath(), c.baud, c.size, c.stop, c.parity, 0);
        EXPECT_EQ(dev.Start(), -1);
        EXPECT_FALSE(dev.isOpen());
    }
    SerialComm good(pty.slavePath(), 115200, 8, 2, 4, 0);
    EXPECT_EQ(good.Start(), 0);
}

TEST(SerialCommDevice, SilentReadReturnsZeroAfterItsTimeouts)
{
    PtyPair pty;
    SerialComm dev(pty.slavePath(), 115200, 8, 0, 0, 0);
    ASSERT_EQ(dev.Start(), 0);
    std::uint8_t b = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.Read(&b, 1), 0);
    // One byte gives 1 * 50 + 50 = 100 ms; the bound leaves 5 ms for timer rounding.
    EXPECT_GE(tunneltest::msSince(t0), 95); // interval-free: 50 per byte + 50
    EXPECT_LT(tunneltest::msSince(t0), 2000);
}

TEST(SerialCommDevice, TimeoutsApplyOnlyToAnOpenPort)
{
    PtyPair pty;
    SerialComm dev(pty.slavePath(), 115200, 8, 0, 0, 0);
    EXPECT_EQ(dev.ApplyTimeouts(10, 10), -1);
    EXPECT_EQ(dev.readTimeout(), 50);
    EXPECT_EQ(dev.SetTimeouts(200, 200), 0); // only stored; applied by Start
    ASSERT_EQ(dev.Start(), 0);
    EXPECT_EQ(dev.readTimeout(), 200);
    std::uint8_t b = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.Read(&b, 1), 0);
    // 1 * 200 + 200 = 400 ms, less 5 ms of slack. The default time-outs would end the read after
    // about 100 ms, so this proves the stored ones took effect.
    EXPECT_GE(tunneltest::msSince(t0), 395); // 200 per byte + 200
}

TEST(SerialCommDevice, ListingProbesPortsAndSkipsThoseInUse)
{
    PtyPair free, busy;
    const std::string missing = "/nonexistent/pty-" + std::to_string(::getpid());
    // Candidates are separated by colons. The missing path comes between the two real ones, so a
    // failed probe must not end the listing early.
    const std::string extra = free.slavePath() + ":" + missing + ":" + busy.slavePath();
    ::setenv("TRELM_EXTRA_SERIAL_PORTS", extra.c_str(), 1);
    SerialComm holder(busy.slavePath(), 115200, 8, 0, 0, 0);
    ASSERT_EQ(holder.Start(), 0);

    const int count = drivelink::EnumerateSerialPorts();
    ::unsetenv("TRELM_EXTRA_SERIAL_PORTS");
    // The machine may have ports of its own, so the total is not fixed.
    ASSERT_GE(count, 1);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[128];
        ASSERT_EQ(drivelink::GetSerialPortName(static_cast<std::uint32_t>(i), name), 0);
        names.push_back(name);
    }
    // With the missing and the busy port dropped, the free one is the last entry, behind any ports
    // of the machine.
    EXPECT_EQ(names.back(), free.slavePath());
    EXPECT_EQ(std::count(names.begin(), names.end(), busy.slavePath()), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), missing), 0);
    char name[128];
    // Valid indexes run from 0 to count - 1. The largest unsigned value would become -1 as a
    // signed int and must not slip under the range check.
    EXPECT_EQ(drivelink::GetSerialPortName(static_cast<std::uint32_t>(count), name), -1);
    EXPECT_EQ(drivelink::GetSerialPortName(0xFFFFFFFFu, name), -1);
    // The probe closed the port again: it can be opened.
    SerialComm again(free.slavePath(), 115200, 8, 0, 0, 0);
    EXPECT_EQ(again.Start(), 0);
}

// A console or terminal program on a port keeps its line settings while the program lists ports.
TEST(SerialCommDevice, ListingLeavesAPortInUseAsItWas)
{
    PtyPair pty;
    const int held = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(held, &before), 0);
    // Raw mode would clear these flags, so a probe that configures the port would show up in the
    // comparison below.
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL;
    before.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(held, TCSANOW, &before), 0);
    // Read back what the terminal really took, since tcsetattr succeeds even if it could make only
    // some of the changes.
    ASSERT_EQ(::tcgetattr(held, &before), 0);
    ::setenv("TRELM_EXTRA_SERIAL_PORTS", pty.slavePath().c_str(), 1);
    drivelink::EnumerateSerialPorts();
    ::setenv("TRELM_EXTRA_SERIAL_PORTS", "", 1);
    termios after{};
    ASSERT_EQ(::tcgetattr(held, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);

    // A holder that asked for exclusive use is left alone and not offered.
    ::setenv("TRELM_EXTRA_SERIAL_PORTS", pty.slavePath().c_str(), 1);
    EXPECT_EQ(drivelink::EnumerateSerialPorts(), 1)
        << "a port in use without exclusive mode is listed";
    // From here the kernel turns down further opens of this terminal by ordinary processes.
    ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);
    EXPECT_EQ(drivelink::EnumerateSerialPorts(), 0);
    ::setenv("TRELM_EXTRA_SERIAL_PORTS", "", 1);
    ::close(held);
}

} // namespace
