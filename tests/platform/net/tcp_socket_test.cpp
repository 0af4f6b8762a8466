/*
 * Checks TcpSocket against real loopback connections, with each test also playing the server.
 * Connecting before accepting works in a single thread because the kernel completes the connection
 * from the listener's backlog. Timed checks use a steady clock, with lower limits slightly under
 * the nominal time and generous upper ones, so that a busy machine does not fail them. The signal
 * test changes the process-wide timer and SIGALRM handler and has to put both back.
 */
#include "platform/net/tcp_socket.h"
#include "tests/platform/net/loopback_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using trelm::platform::TcpSocket;

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 99.9 ms counts as 99; lower limits need some slack for this.
long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

using Listener = trelm::testing::LoopbackPeer;

TEST(TcpAddress, OnlyDottedIPv4IsAccepted)
{
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"127.0.0.1", true}, {"192.168.0.200", true}, {"0.0.0.0", true},    {"256.0.0.1", false},
        {"1.2.3", false},    {"1.2.3.4.5", false},    {"localhost", false}, {"", false},
        {" 1.2.3.4", false}, {"1.2.3.-4", false},
    };
    for (const auto& c : cases) {
        std::uint32_t addr = 0;
        EXPECT_EQ(trelm::platform::parseIPv4(c.text, addr), c.ok) << c.text;
    }
    std::uint32_t addr = 0;
    ASSERT_TRUE(trelm::platform::parseIPv4("10.1.2.3", addr));
    EXPECT_EQ(ntohl(addr), 0x0A010203u);
}

TEST(TcpSocketTest, ConnectsAndMovesBytesWithNagleOff)
{
    Listener server;
    TcpSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", server.port(), 500, 500, 2000));
    ASSERT_GE(server.accept(), 0);
    // Starts at 0, so a non-zero value can only come from the option on the client's socket. The
    // listener sets it on its own end only.
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);

    EXPECT_EQ(s.send("hello", 5), 5);
    char buf[16];
    ASSERT_EQ(::recv(server.peer(), buf, sizeof buf, 0), 5);
    // A time-out of 0 only polls: the server has sent nothing yet, so the answer is 0 at once.
    EXPECT_EQ(s.waitReadable(0), 0);
    ASSERT_EQ(::send(server.peer(), "pong", 4, 0), 4);
    EXPECT_EQ(s.waitReadable(1000), 1);
    EXPECT_EQ(s.recv(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
}

TEST(TcpSocketTest, ConnectFailuresLeaveTheSocketClosed)
{
    Listener server;
    const std::uint16_t port = server.port();
    server.closeListener(); // nobody listens there now: refused
    TcpSocket s;
    auto t0 = Clock::now();
    EXPECT_FALSE(s.connect("127.0.0.1", port, 1000, 1000, 5000));
    EXPECT_LT(msSince(t0), 2000);
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.connect("localhost", port, 1000, 1000, 5000));
    EXPECT_FALSE(s.connect("127.0.0.256", port, 1000, 1000, 5000));
    EXPECT_FALSE(s.isOpen());
    // After the failed connects, send and recv must report -1 on the closed socket.
    char c;
    EXPECT_EQ(s.send("x", 1), -1);
    EXPECT_EQ(s.recv(&c, 1), -1);
}

TEST(TcpSocketTest, ConnectToAnUnreachableAddressIsBounded)
{
    TcpSocket s;
    auto t0 = Clock::now();
    // A documentation address: either unreachable at once or dropped until the bound.
    EXPECT_FALSE(s.connect("192.0.2.1", 9, 200, 200, 300));
    EXPECT_LT(msSince(t0), 3000);
    EXPECT_FALSE(s.isOpen());
}

TEST(TcpSocketTest, SilentPeerGivesMinusOneAfterTheReceiveTimeout)
{
    Listener server;
    TcpSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", server.port(), 100, 100, 2000));
    ASSERT_GE(server.accept(), 0);
    char c;
    auto t0 = Clock::now();
    EXPECT_EQ(s.recv(&c, 1), -1);
    EXPECT_GE(msSince(t0), 90);
}

// Interrupts a wait every 100 ms, thirty times in all, then stops.
std::atomic<int> g_alarms{0};
void onAlarm(int)
{
    // Setting an all-zero timer value disarms the timer, which ends the series at the thirtieth
    // signal.
    if (++g_alarms >= 30) {
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
    }
}

TEST(TcpSocketTest, AWaitUnderFrequentSignalsStillEndsAtItsTimeOut)
{
    Listener server;
    TcpSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", server.port(), 100, 0, 2000));
    ASSERT_GE(server.accept(), 0);
    // Each signal interrupts the wait (no SA_RESTART). A wait that started its whole time-out
    // again each time would only end after the signals stop, 3 s later.
    struct sigaction action {};
    action.sa_handler = onAlarm;
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGALRM, &action, &old), 0);
    g_alarms = 0;
    // The first value is the repeat interval and the second the delay to the first signal, both
    // 100 ms.
    itimerval every100{{0, 100'000}, {0, 100'000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every100, nullptr), 0);
    const auto t0 = Clock::now();
    // Signals arrive at about 100 and 200 ms, and the wait must still end near 250. A wait
    // restarted in full would never get 250 ms without a signal until the timer stops.
    const int r = s.waitReadable(250);
    const long long took = msSince(t0);
    // The timer is stopped before the old handler returns, since a late SIGALRM under the default
    // action would end the test process.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(r, 0);
    // Proves that the wait really was interrupted; without signals the time limits below would
    // show nothing.
    EXPECT_GE(g_alarms.load(), 2);
    EXPECT_GE(took, 240);
    EXPECT_LT(took, 2000);
}

TEST(TcpSocketTest, ClosedPeerGivesZeroOnRecvAndMinusOneOnSendWithoutSignal)
{
    Listener server;
    TcpSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", server.port(), 200, 200, 2000));
    ASSERT_GE(server.accept(), 0);
    server.closePeer();
    char c;
    // The end of the stream counts as readable, and recv then returns 0, which sets a closed peer
    // apart from the -1 of a time-out.
    EXPECT_EQ(s.waitReadable(1000), 1);
    EXPECT_EQ(s.recv(&c, 1), 0);
    // The first sends may still be accepted locally; the peer's reset then fails the next one.
    int result = 0;
    // Up to 50 sends, 5 ms apart, give the reset about 250 ms to arrive. Reaching the check below
    // also shows that no SIGPIPE ended the process.
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = s.send("data", 4);
        ::usleep(5000);
    }
    EXPECT_EQ(result, -1);
}

} // namespace
