/*
 * Moves raw bytes over one serial port and keeps the library's list of ports on offer. Start opens
 * the port and then applies line settings and time-outs, closing it again if either is refused, so
 * success on a fresh open means a configured port. Start, Stop and the destructor take the device
 * lock, while the transfer methods take none and go straight to the port. The port list is
 * separate state under its own lock, rebuilt by an enumeration and then read by index.
 */
#include "drivelink/src/devices/serial_comm.h"

#include "drivelink/src/devices/device_lists.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace drivelink {

namespace {

constexpr std::size_t kMaxListedPorts = 32;
constexpr std::size_t kNameBufferSize = 128;

// Listed port names, rebuilt by each enumeration under the device list lock.
std::vector<std::string> g_serialPortNames;

// Negative time-outs become 0 instead of wrapping to a huge unsigned wait: -1 gives 0, 500 gives
// 500.
std::uint32_t toMs(int ms) { return ms > 0 ? static_cast<std::uint32_t>(ms) : 0; }

} // namespace

SerialComm::SerialComm(std::string name, int baudRate, uint8_t byteSize, uint8_t stopBits,
                       uint8_t parity, uint8_t spare)
    : DevBusSerialComm(std::move(name)), m_baudRate(baudRate), m_byteSize(byteSize),
      m_stopBits(stopBits), m_parity(parity), m_spare(spare)
{}

SerialComm::~SerialComm()
{
    DevBusLock lock(*this);
    m_port.close();
}

int SerialComm::Start()
{
    DevBusLock lock(*this);
    // A start never takes what waited in the port for an answer.
    if (m_port.isOpen())
        return m_port.purge() ? 0 : -1;
    if (!m_port.open(name())) {
        setStatusText("cannot open " + name() + ": " + std::strerror(m_port.lastError()));
        return -1;
    }
    const trelm::platform::SerialLineSettings line{
        static_cast<std::uint32_t>(m_baudRate > 0 ? m_baudRate : 0), m_byteSize, m_parity,
        m_stopBits};
    // A baud rate of 0 or less is refused before the port is asked; the 0 placed in line above
    // only keeps the unsigned conversion from wrapping.
    if (m_baudRate <= 0 || !m_port.setLineSettings(line)) {
        setStatusText("line settings refused by " + name());
        m_port.close();
        return -1;
    }
    if (ApplyTimeouts(writeTimeout(), readTimeout()) < 0) {
        setStatusText("time-outs refused by " + name());
        m_port.close();
        return -1;
    }
    return 0;
}

int SerialComm::Stop()
{
    DevBusLock lock(*this);
    m_port.close();
    return 0;
}

int SerialComm::ApplyTimeouts(int writeTimeoutMs, int readTimeoutMs)
{
    if (!m_port.isOpen())
        return -1;
    // Read: interval, multiplier and constant all the read time-out; write: multiplier and constant.
    const trelm::platform::SerialTimeouts t{toMs(readTimeoutMs), toMs(readTimeoutMs),
                                            toMs(readTimeoutMs), toMs(writeTimeoutMs),
                                            toMs(writeTimeoutMs)};
    if (!m_port.setTimeouts(t))
        return -1;
    // Stored only after the port has accepted them, so a refusal leaves the earlier values in
    // place.
    DevBus::SetTimeouts(writeTimeoutMs, readTimeoutMs);
    return 0;
}

int SerialComm::Flush()
{
    if (!m_port.isOpen())
        return -1;
    return m_port.purge() ? 0 : -1;
}

int SerialComm::Write(const uint8_t* data, int count)
{
    // The sign is tested before the cast to size_t, which would turn -1 into an enormous length. A
    // null pointer passes only with a count of 0.
    if (count < 0 || (!data && count > 0))
        return -1;
    return m_port.write(data, static_cast<std::size_t>(count));
}

int SerialComm::Read(uint8_t* buffer, int count)
{
    if (count < 0 || (!buffer && count > 0))
        return -1;
    return m_port.read(buffer, static_cast<std::size_t>(count));
}

int SerialComm::ReadWithin(uint8_t* buffer, int count, int waitMs)
{
    if (count < 0 || (!buffer && count > 0))
        return -1;
    return m_port.readWithin(buffer, static_cast<std::size_t>(count), waitMs);
}

int SerialComm::BytesPerSecond() const
{
    // With 8 data bits, no parity and stop code 0 this is 1 + 8 + 0 + 1 = 10 bits, so 115200 baud
    // gives 11520. Stop code 1 counts as two whole bits, which rounds the rate down.
    const int bits =
        1 + (m_byteSize > 0 ? m_byteSize : 8) + (m_parity != 0 ? 1 : 0) + (m_stopBits != 0 ? 2 : 1);
    return m_baudRate > 0 ? std::max(1, m_baudRate / bits) : 1;
}

int EnumerateSerialPorts()
{
    std::lock_guard lock(DeviceListMutex());
    g_serialPortNames.clear();
    for (const std::string& path : trelm::platform::candidateSerialPorts()) {
        // Tested before the probe, so that no further port is probed once the list is full.
        if (g_serialPortNames.size() >= kMaxListedPorts)
            break;
        if (trelm::platform::probeSerialPort(path))
            g_serialPortNames.push_back(path);
    }
    return static_cast<int>(g_serialPortNames.size());
}

int GetSerialPortName(uint32_t index, char* name)
{
    std::lock_guard lock(DeviceListMutex());
    if (!name || index >= g_serialPortNames.size())
        return -1;
    const std::string& entry = g_serialPortNames[index];
    // One byte is kept for the terminator: a name of 200 characters is cut to 127, and name must
    // have room for 128 bytes.
    const std::size_t n = std::min(entry.size(), kNameBufferSize - 1);
    std::memcpy(name, entry.data(), n);
    name[n] = '\0';
    return 0;
}

} // namespace drivelink
