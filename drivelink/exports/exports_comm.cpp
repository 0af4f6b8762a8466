// Communication exports: open, close and list connections, count drives, abort-code texts.
#include <cstring>
#include <memory>

#include "drivelink/exports/exports_internal.h"

namespace drivelink::exports {

CanOpenItfContainer& itfContainer() {
    // Built when the library is loaded; its end closes every connection still open.
    static CanOpenItfContainer container;
    return container;
}

int OpenConnection(std::unique_ptr<CanOpenComm> transport, int firstNode, int lastNode) {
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

// Copies a list name into the caller's 128-byte buffer, cut to fit with its terminating zero.
void copyName(char* dst, const char* src) {
    const size_t n = strnlen(src, kNameBufferSize - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

[[maybe_unused]] const auto kLoaded = (itfContainer(), 0);

}  // namespace

}  // namespace drivelink::exports

using namespace drivelink::exports;

int nvkc_OpenCommCan(uint8_t adapterType, const char* channelName, uint32_t bitRateIndex, uint8_t frameFlag,
                     uint32_t acceptanceCode, uint32_t acceptanceMask, int firstNode, int lastNode) {
    (void)channelName;
    (void)acceptanceCode;
    (void)acceptanceMask;
    (void)firstNode;
    (void)lastNode;
    if (frameFlag > 1)
        return NVK_ERR_CAN_FRAME_FLAG;
    if (bitRateIndex > 7)
        return NVK_ERR_CAN_BIT_RATE;
    if (adapterType < 1 || adapterType > 4)
        return NVK_ERR_NO_CONNECTION;
    (void)kBitRates;
    // Adapter kinds 3 and 4 have no device here; kinds 1 and 2 come with their devices.
    return NVK_ERR_CAN_OPEN;
}

int nvkc_OpenCommSerial(const char* portName, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity,
                        uint8_t spare, int firstNode, int lastNode) {
    (void)portName;
    (void)baudRate;
    (void)byteSize;
    (void)stopBits;
    (void)parity;
    (void)spare;
    (void)firstNode;
    (void)lastNode;
    return NVK_ERR_SERIAL_OPEN;
}

int nvkc_OpenCommTcpSock(const char* ipAddress, uint16_t port, int firstNode, int lastNode) {
    (void)ipAddress;
    (void)port;
    (void)firstNode;
    (void)lastNode;
    return NVK_ERR_TCP_CONNECT;
}

int nvkc_CloseComm(int commIndex) {
    return Guarded(NVK_ERR_NO_CONNECTION, [&] { return itfContainer().CloseItf(commIndex); });
}

int nvkc_GetNumberOfAxes(int commIndex, int* count) {
    return Guarded(NVK_ERR_NO_CONNECTION, [&] {
        auto lease = itfContainer().GetItf(commIndex);
        if (!lease || !count)
            return NVK_ERR_NO_CONNECTION;
        *count = lease->GetNodeCount();
        return NVK_OK;
    });
}

const char* nvkc_GetAbortCodeMessage(uint32_t abortCode) { return drivelink::GetAbortCodeText(abortCode); }

int nvkc_GetNumberOfCanChannels(uint8_t adapterType) {
    (void)adapterType;
    return 0;
}

int nvkc_GetCanChannelName(uint8_t adapterType, int channelIndex, char* name) {
    (void)adapterType;
    (void)channelIndex;
    (void)name;
    (void)copyName;
    return NVK_ERR_NO_CONNECTION;
}

int nvkc_GetNumberOfSerialPorts(void) { return 0; }

int nvkc_GetSerialPortName(int index, char* name) {
    (void)index;
    (void)name;
    return NVK_ERR_NO_CONNECTION;
}
