/*
 * Carries bytes over one TCP socket: Connect opens it with the stored address and time-outs, Send
 * and Recv make one socket call each after checking their arguments, and Disconnect or the
 * destructor closes it.
 */
#include "drivelink/src/devices/tcp_ip_socket_comm.h"

#include <cstring>

namespace drivelink {

TcpIpSocketWin32Comm::TcpIpSocketWin32Comm(std::string name, std::string address, uint16_t port)
    : DevBusTcpIpSocket(std::move(name), std::move(address), port)
{}

TcpIpSocketWin32Comm::~TcpIpSocketWin32Comm() { m_socket.close(); }

int TcpIpSocketWin32Comm::Connect()
{
    // An open socket is kept as it is, so time-outs changed since it was connected are not applied
    // here.
    if (m_socket.isOpen())
        return 0;
    if (!m_socket.connect(m_address, m_port, writeTimeout(), readTimeout(), kConnectTimeoutMs)) {
        setStatusText("cannot connect to " + m_address + ":" + std::to_string(m_port) + ": "
                      + std::strerror(m_socket.lastError()));
        return -1;
    }
    return 0;
}

int TcpIpSocketWin32Comm::Disconnect()
{
    m_socket.close();
    return 0;
}

int TcpIpSocketWin32Comm::Send(const uint8_t* data, int count)
{
    // The sign must be tested before the cast to size_t, where -1 would become a huge length.
    if (count < 0 || (!data && count > 0))
        return -1;
    return m_socket.send(data, static_cast<std::size_t>(count));
}

int TcpIpSocketWin32Comm::Recv(uint8_t* buffer, int count)
{
    if (count < 0 || (!buffer && count > 0))
        return -1;
    return m_socket.recv(buffer, static_cast<std::size_t>(count));
}

int TcpIpSocketWin32Comm::WaitReadable(int timeoutMs) { return m_socket.waitReadable(timeoutMs); }

} // namespace drivelink
