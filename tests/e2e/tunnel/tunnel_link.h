#pragma once
// The simulator in process serving the tunnel over TCP or a pseudo-terminal, and a connection
// of the library to it through the matching device and transport.

#include <memory>
#include <ostream>
#include <string>

#include "drivelink/src/canopen_cia301.h"
#include "drivelink/src/devices/serial_comm.h"
#include "drivelink/src/devices/tcp_ip_socket_comm.h"
#include "drivelink/src/tunnel/canopen_comm_serial.h"
#include "drivelink/src/tunnel/canopen_comm_tcp_sock.h"
#include "sim/simulator.h"

namespace drivelink::e2e {

enum class Tunnel { Tcp, Pty };

inline const char* tunnelName(Tunnel tunnel) { return tunnel == Tunnel::Tcp ? "Tcp" : "Pty"; }

// Time-outs the TCP open sets.
constexpr int kTcpTimeoutMs = 1000;

// Starts serving the tunnel on sim (before or after sim.start()).
inline void serveTunnel(drivesim::Simulator& sim, Tunnel tunnel)
{
    if (tunnel == Tunnel::Tcp)
        sim.serveTcp("127.0.0.1", 0);
    else
        sim.servePty();
}

// A connection as the open exports build it, with no nodes scanned; null when it cannot open.
inline std::unique_ptr<CanOpenCia301> openTunnel(drivesim::Simulator& sim, Tunnel tunnel)
{
    if (tunnel == Tunnel::Tcp) {
        auto device =
            std::make_unique<TcpIpSocketWin32Comm>("TCP Socket", "127.0.0.1", sim.tcpPort());
        device->SetTimeouts(kTcpTimeoutMs, kTcpTimeoutMs);
        if (device->Connect() < 0)
            return nullptr;
        return std::make_unique<CanOpenCia301>(new CanOpenCommTcpSock(device.release()));
    }
    auto device = std::make_unique<SerialComm>("\\\\.\\" + sim.ptyPath(), 115200, 8, 0, 0, 0);
    if (device->Open() < 0 || device->Start() < 0)
        return nullptr;
    return std::make_unique<CanOpenCia301>(new CanOpenCommSerial(device.release()));
}

inline drivesim::EndpointKind endpointOf(Tunnel tunnel)
{
    return tunnel == Tunnel::Tcp ? drivesim::EndpointKind::Tcp : drivesim::EndpointKind::Pty;
}

} // namespace drivelink::e2e
