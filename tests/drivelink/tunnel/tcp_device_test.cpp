/*
 * Runs the TCP client device against a LoopbackPeer in the same process. A connection is made and
 * dropped with Connect and Disconnect alone; the port-style calls such as Open and Start return
 * -1. Recv tells silence, which gives -1 after the time-out, from a peer that closed, which gives
 * 0.
 */
#include "drivelink/src/devices/tcp_ip_socket_comm.h"

#include <gtest/gtest.h>

#include <csignal>

#include "tests/drivelink/tunnel/tunnel_test_util.h"
#include "tests/platform/net/loopback_peer.h"

using drivelink::TcpIpSocketWin32Comm;
using trelm::testing::LoopbackPeer;

namespace {

TEST(TcpSocketDevice, UnsupportedOperationsFailAndNothingIsConnected)
{
    TcpIpSocketWin32Comm dev("TCP Socket", "127.0.0.1", 1);
    EXPECT_EQ(dev.Open(), -1);
    EXPECT_EQ(dev.Close(), -1);
    EXPECT_EQ(dev.Start(), -1);
    EXPECT_EQ(dev.Stop(), -1);
    EXPECT_EQ(dev.Flush(), -1);
    EXPECT_EQ(dev.Disconnect(), 0);
    std::uint8_t b = 0;
    EXPECT_EQ(dev.Send(&b, 1), -1);
    EXPECT_EQ(dev.Recv(&b, 1), -1);
}

TEST(TcpSocketDevice, ConnectsOnceAndReconnectsAfterDisconnect)
{
    LoopbackPeer server;
    TcpIpSocketWin32Comm dev("TCP Socket", "127.0.0.1", server.port());
    ASSERT_EQ(dev.SetTimeouts(1000, 1000), 0);
    ASSERT_EQ(dev.Connect(), 0);
    ASSERT_GE(server.accept(), 0);
    EXPECT_EQ(dev.Connect(), 0); // already connected: no new socket
    EXPECT_EQ(server.accept(100), -1);
    const std::uint8_t out[2] = {0x02, 0xF0};
    EXPECT_EQ(dev.Send(out, 2), 2);
    EXPECT_EQ(server.receive(2), tunneltest::Bytes({0x02, 0xF0}));
    EXPECT_EQ(dev.Disconnect(), 0);
    EXPECT_FALSE(dev.isConnected());
    // The server need not accept here: the kernel completes the handshake for a listening socket.
    EXPECT_EQ(dev.Connect(), 0);
}

TEST(TcpSocketDevice, BadAddressesAndRefusedConnectsFailFast)
{
    LoopbackPeer server;
    const std::uint16_t port = server.port();
    server.closeListener();
    for (const char* address : {"127.0.0.1", "127.0.0.300", "localhost", "", "1.2.3"}) {
        TcpIpSocketWin32Comm dev("TCP Socket", address, port);
        dev.SetTimeouts(1000, 1000);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(dev.Connect(), -1) << address;
        // The bound equals the time-out set above, so a Connect that waited it out would fail
        // here.
        EXPECT_LT(tunneltest::msSince(t0), 1000) << address;
        EXPECT_FALSE(dev.isConnected());
        EXPECT_FALSE(dev.statusText().empty());
    }
}

TEST(TcpSocketDevice, SilentPeerTimesOutAndClosedPeerNeverKillsTheProcess)
{
    LoopbackPeer server;
    TcpIpSocketWin32Comm dev("TCP Socket", "127.0.0.1", server.port());
    dev.SetTimeouts(100, 100);
    ASSERT_EQ(dev.Connect(), 0);
    ASSERT_GE(server.accept(), 0);
    std::uint8_t b = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.Recv(&b, 1), -1);
    EXPECT_GE(tunneltest::msSince(t0), 90);

    server.closePeer();
    // End of stream counts as readable, so the wait succeeds although no byte follows.
    EXPECT_EQ(dev.WaitReadable(1000), 1);
    EXPECT_EQ(dev.Recv(&b, 1), 0);
    int r = 0;
    // The first sends may succeed, because the kernel takes the byte before the peer's reset
    // arrives. The loop allows about 250 ms for a send to fail; an unsuppressed SIGPIPE would end
    // the process there.
    for (int i = 0; i < 50 && r >= 0; ++i) {
        r = dev.Send(&b, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(r, -1); // and no SIGPIPE ended the test
}

} // namespace
