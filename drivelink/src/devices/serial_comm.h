#pragma once
// Bus device for a serial line: one port opened with its line settings and time-outs, moving
// bytes for the serial tunnel transport.

#include <cstdint>
#include <string>

#include "drivelink/src/dev_bus.h"
#include "platform/serial/serial_port.h"

namespace drivelink {

class SerialComm : public DevBusSerialComm {
public:
    // stopBits and parity are the Windows-style codes (stop 0 one, 1 one and a half, 2 two;
    // parity 0 none, 1 odd, 2 even, 3 mark, 4 space). spare is kept and not used.
    SerialComm(std::string name, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity,
               uint8_t spare);
    ~SerialComm() override;

    int Open() override { return 0; }
    int Close() override { return Stop(); }
    // Opens and configures the port; 0, or -1 with the port closed.
    int Start() override;
    int Stop() override;
    int Reserved() override { return 0; }
    using DevBusSerialComm::Reserved;
    // Discards pending input and output; 0, or -1 when the port is closed or the purge failed.
    int Flush() override;
    int Write(const uint8_t* data, int count) override;
    // Bytes read, 0 when nothing arrived within the time-outs, -1 on an error.
    int Read(uint8_t* buffer, int count) override;
    // What arrives within waitMs (up to count bytes): bytes read, 0 when none came, -1 on an error.
    int ReadWithin(uint8_t* buffer, int count, int waitMs);
    // Characters per second the line carries: the baud rate over start, data, parity and stop bits.
    int BytesPerSecond() const;

    // Applies the two time-outs to the open port and stores them; 0, or -1 (stored values kept).
    int ApplyTimeouts(int writeTimeoutMs, int readTimeoutMs);

    bool isOpen() const { return m_port.isOpen(); }
    int baudRate() const { return m_baudRate; }
    uint8_t byteSize() const { return m_byteSize; }
    uint8_t stopBits() const { return m_stopBits; }
    uint8_t parity() const { return m_parity; }

private:
    trelm::platform::SerialPort m_port;
    int m_baudRate;
    uint8_t m_byteSize;
    uint8_t m_stopBits;
    uint8_t m_parity;
    uint8_t m_spare;
};

// Rebuilds the list of serial ports that can be offered now (at most 32) and returns its length.
// Listing changes no port; a port that another holder is known to have (this library included)
// is not listed.
int EnumerateSerialPorts();
// Copies entry index of the last list into name (128 bytes, cut to fit); 0, or -1 outside it.
int GetSerialPortName(uint32_t index, char* name);

} // namespace drivelink
