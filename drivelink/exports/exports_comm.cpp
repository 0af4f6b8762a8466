// Communication exports: open, close and list connections, count drives, abort-code texts.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "drivelink/exports/exports_internal.h"
#include "drivelink/src/canopen_comm_can.h"
#include "drivelink/src/devices/kvaser_can.h"
#include "drivelink/src/devices/peak_system_can.h"
#include "drivelink/src/devices/serial_comm.h"
#include "drivelink/src/devices/tcp_ip_socket_comm.h"
#include "drivelink/src/tunnel/canopen_comm_serial.h"
#include "drivelink/src/tunnel/canopen_comm_tcp_sock.h"

namespace drivelink::exports {

CanOpenItfContainer& itfContainer()
{
    // Built when the library is loaded; its end closes every connection still open.
    static CanOpenItfContainer container;
    return container;
}

namespace {

// The platform services a device uses are built on their first use, after the table, and so are
// torn down before it at the end of the process or the library. Closing every connection at the
// end is registered once the first device of each kind is open, so that it runs before the
// services that kind of device needs are gone.
void closeAllAtEnd(DeviceKind kind)
{
    static std::atomic<unsigned> registered{0};
    const unsigned bit = 1u << static_cast<unsigned>(kind);
    if ((registered.fetch_or(bit) & bit) == 0)
        std::atexit([] { itfContainer().closeAll(); });
}

} // namespace

int OpenConnection(std::unique_ptr<CanOpenComm> transport, DeviceKind kind, int firstNode,
                   int lastNode)
{
    closeAllAtEnd(kind);
    CanOpenItfContainer::Lease lease;
    const int handle = itfContainer().AddItf(std::move(transport), &lease);
    if (handle < 0)
        return NVK_ERR_TABLE_FULL;
    lease->ScanNodes(firstNode, lastNode);
    return handle;
}

namespace {

// Bit rates of the bit-rate indexes 0..7.
constexpr int kBitRates[8] = {1000000, 500000, 250000, 125000, 100000, 50000, 20000, 10000};
constexpr size_t kNameBufferSize = 128;
// Write and read time-outs of a TCP connection.
constexpr int kTcpTimeoutMs = 1000;

// Copies a list name into the caller's 128-byte buffer, cut to fit with its terminating zero.
void copyName(char* dst, const char* src)
{
    const size_t n = strnlen(src, kNameBufferSize - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

[[maybe_unused]] const auto kLoaded = (itfContainer(), 0);

} // namespace

} // namespace drivelink::exports

using namespace drivelink::exports;

int nvkc_OpenCommCan(uint8_t adapterType, const char* channelName, uint32_t bitRateIndex,
                     uint8_t frameFlag, uint32_t acceptanceCode, uint32_t acceptanceMask,
                     int firstNode, int lastNode)
{
    if (frameFlag > 1)
        return NVK_ERR_CAN_FRAME_FLAG;
    if (bitRateIndex > 7)
        return NVK_ERR_CAN_BIT_RATE;
    if (adapterType < 1 || adapterType > 4)
        return NVK_ERR_NO_CONNECTION;
    // Adapter kinds 3 and 4 have no device here: the open fails before anything is touched.
    if (adapterType > 2)
        return NVK_ERR_CAN_OPEN;
    return Guarded(NVK_ERR_CAN_OPEN, [&] {
        const std::string name = channelName ? channelName : "";
        const int bitRate = kBitRates[bitRateIndex];
        const int code = static_cast<int>(acceptanceCode);
        const int mask = static_cast<int>(acceptanceMask);
        std::unique_ptr<drivelink::DevBusCAN> device;
        if (adapterType == 1)
            device = std::make_unique<drivelink::KvaserCan>(name, bitRate, frameFlag, code, mask);
        else
            device =
                std::make_unique<drivelink::PeakSystemCan>(name, bitRate, frameFlag, code, mask);
        if (device->Open() < 0)
            return NVK_ERR_CAN_OPEN;
        if (device->Start() < 0)
            return NVK_ERR_CAN_START;
        const DeviceKind kind = adapterType == 1 ? DeviceKind::Kvaser : DeviceKind::Peak;
        return OpenConnection(std::make_unique<drivelink::CanOpenCommCan>(device.release()), kind,
                              firstNode, lastNode);
    });
}

int nvkc_OpenCommSerial(const char* portName, int baudRate, uint8_t byteSize, uint8_t stopBits,
                        uint8_t parity, uint8_t spare, int firstNode, int lastNode)
{
    if (!portName)
        return NVK_ERR_SERIAL_OPEN;
    return Guarded(NVK_ERR_SERIAL_OPEN, [&] {
        auto device = std::make_unique<drivelink::SerialComm>(portName, baudRate, byteSize,
                                                              stopBits, parity, spare);
        if (device->Open() < 0)
            return NVK_ERR_SERIAL_OPEN;
        if (device->Start() < 0)
            return NVK_ERR_SERIAL_START;
        return OpenConnection(std::make_unique<drivelink::CanOpenCommSerial>(device.release()),
                              DeviceKind::Serial, firstNode, lastNode);
    });
}

int nvkc_OpenCommTcpSock(const char* ipAddress, uint16_t port, int firstNode, int lastNode)
{
    if (!ipAddress)
        return NVK_ERR_TCP_CONNECT;
    return Guarded(NVK_ERR_TCP_CONNECT, [&] {
        auto device =
            std::make_unique<drivelink::TcpIpSocketWin32Comm>("TCP Socket", ipAddress, port);
        device->SetTimeouts(kTcpTimeoutMs, kTcpTimeoutMs);
        if (device->Connect() < 0)
            return NVK_ERR_TCP_CONNECT;
        return OpenConnection(std::make_unique<drivelink::CanOpenCommTcpSock>(device.release()),
                              DeviceKind::Tcp, firstNode, lastNode);
    });
}

int nvkc_CloseComm(int commIndex)
{
    return Guarded(NVK_ERR_NO_CONNECTION, [&] { return itfContainer().CloseItf(commIndex); });
}

int nvkc_GetNumberOfAxes(int commIndex, int* count)
{
    return Guarded(NVK_ERR_NO_CONNECTION, [&] {
        auto lease = itfContainer().GetItf(commIndex);
        if (!lease || !count)
            return NVK_ERR_NO_CONNECTION;
        *count = lease->GetNodeCount();
        return NVK_OK;
    });
}

const char* nvkc_GetAbortCodeMessage(uint32_t abortCode)
{
    return drivelink::GetAbortCodeText(abortCode);
}

int nvkc_GetNumberOfCanChannels(uint8_t adapterType)
{
    return Guarded(0, [&] {
        if (adapterType == 1)
            return drivelink::EnumerateKvaserChannels();
        if (adapterType == 2)
            return drivelink::EnumeratePeakChannels();
        return 0;
    });
}

int nvkc_GetCanChannelName(uint8_t adapterType, int channelIndex, char* name)
{
    return Guarded(NVK_ERR_NO_CONNECTION, [&] {
        if (!name || channelIndex < 0)
            return NVK_ERR_NO_CONNECTION;
        char text[kNameBufferSize] = {};
        int r = NVK_ERR_NO_CONNECTION;
        if (adapterType == 1)
            r = drivelink::GetKvaserChannelName(static_cast<uint32_t>(channelIndex), text);
        else if (adapterType == 2)
            r = drivelink::GetPeakChannelName(static_cast<uint32_t>(channelIndex), text);
        if (r < 0)
            return NVK_ERR_NO_CONNECTION;
        copyName(name, text);
        return NVK_OK;
    });
}

int nvkc_GetNumberOfSerialPorts(void)
{
    return Guarded(0, [] { return drivelink::EnumerateSerialPorts(); });
}

int nvkc_GetSerialPortName(int index, char* name)
{
    return Guarded(NVK_ERR_NO_CONNECTION, [&] {
        if (!name || index < 0)
            return NVK_ERR_NO_CONNECTION;
        char text[kNameBufferSize] = {};
        if (drivelink::GetSerialPortName(static_cast<uint32_t>(index), text) < 0)
            return NVK_ERR_NO_CONNECTION;
        copyName(name, text);
        return NVK_OK;
    });
}
