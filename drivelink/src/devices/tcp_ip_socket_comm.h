#pragma once
// Bus device for a drive reached over TCP: one IPv4 stream socket with send and receive
// time-outs, moving bytes for the TCP tunnel transport.

#include <cstdint>
#include <string>

#include "drivelink/src/dev_bus.h"
#include "platform/net/tcp_socket.h"

namespace drivelink {

class TcpIpSocketWin32Comm : public DevBusTcpIpSocket {
public:
    // How long a connect may take before it is given up.
    static constexpr int kConnectTimeoutMs = 3000;

    TcpIpSocketWin32Comm(std::string name, std::string address, uint16_t port);
    ~TcpIpSocketWin32Comm() override;

    // 0 when connected (also when already connected), -1 otherwise (socket closed). The
    // address must be dotted-decimal IPv4; host names are not resolved.
    int Connect() override;
    int Disconnect() override;
    // One send or receive: bytes moved; Recv gives 0 when the peer has closed and -1 on an
    // error or its time-out. A closed peer never raises a signal.
    int Send(const uint8_t* data, int count) override;
    int Recv(uint8_t* buffer, int count) override;

    // Waits at most timeoutMs for input (or the peer's close): 1 ready, 0 time-out, -1 error.
    // Virtual, so that the transport can be served from memory (fuzzing).
    virtual int WaitReadable(int timeoutMs);
    bool isConnected() const { return m_socket.isOpen(); }

private:
    trelm::platform::TcpSocket m_socket;
};

} // namespace drivelink
