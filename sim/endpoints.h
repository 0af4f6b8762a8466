#pragma once
// The endpoints through which clients reach the simulated bus.
#include <memory>
#include <string>

#include "sim/simulator.h"

namespace drivesim {

// A Unix-domain SOCK_SEQPACKET socket DIR/NAME carrying one 16-byte struct can_frame per datagram;
// any number of clients, every client's frames go to all the others and to the nodes.
std::unique_ptr<Endpoint> makeVcanEndpoint(Simulator& sim, const std::string& name,
                                           const std::string& dir);
// A TCP server speaking the tunnel; one client at a time, a new client replaces the old one.
std::unique_ptr<Endpoint> makeTcpEndpoint(Simulator& sim, const std::string& host, uint16_t port);
// A pseudo-terminal speaking the tunnel; link, when given, becomes a symlink to its path.
std::unique_ptr<Endpoint> makePtyEndpoint(Simulator& sim, const std::string& link);

// The directory of the virtual channels: $TRELM_VCAN_DIR, or /tmp/trelm-vcan.
std::string defaultVcanDir();

} // namespace drivesim
