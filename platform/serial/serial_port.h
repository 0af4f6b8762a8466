#pragma once
// Serial ports over termios: raw mode, exclusive open, line settings by the Windows-style codes
// the library passes, and read/write time-outs with the Windows communications rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace trelm::platform {

// Line settings by code: parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
// stop bits 0 one, 1 one and a half (refused here), 2 two.
struct SerialLineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = 0;
    std::uint8_t stopBits = 0;
};

// Time-outs in milliseconds, with the Windows meaning:
// - a read gives up when the total time multiplier * count + constant has passed, or when more
//   than the interval time-out passes between two bytes once the first byte has arrived;
// - a zero total and a zero interval mean no bound for that rule;
// - interval = kReadReturnAtOnce with zero totals returns at once with what is waiting.
// - a write gives up after write multiplier * count + write constant (zero: no bound).
struct SerialTimeouts {
    static constexpr std::uint32_t kReadReturnAtOnce = 0xFFFFFFFFu;
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port exclusively in raw mode and discards its pending input. Accepts
    // "/dev/ttyUSB0", "\\.\/dev/ttyUSB0" and "ttyUSB0" for the same port. False when absent, not
    // a terminal or in use: opened exclusively, locked by another open, or named by a lock file
    // (see lockFilePid) of another running process (EBUSY). A lock file of this process is the
    // caller's own and does not keep the port closed.
    bool open(const std::string& name);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Applies byte size, parity, stop bits and baud rate; false (port unchanged) for a code or
    // rate the port cannot take. Flow control, DTR and RTS are switched off.
    bool setLineSettings(const SerialLineSettings& line);
    bool lineSettings(SerialLineSettings& line) const;

    bool setTimeouts(const SerialTimeouts& timeouts);
    SerialTimeouts timeouts() const { return timeouts_; }

    // Bytes read (0 when the time-outs ran out with nothing) or -1 on an error.
    int read(void* buffer, std::size_t count);
    // What arrives within waitMs, up to count bytes, without the time-out rules: the bytes read,
    // 0 when none came, -1 on an error or a hang-up with nothing left to read.
    int readWithin(void* buffer, std::size_t count, int waitMs);
    // Bytes written (fewer than count only when the write time-out ran out) or -1 on an error.
    int write(const void* buffer, std::size_t count);
    // Discards pending input and output.
    bool purge();

    const std::string& path() const { return path_; }
    int lastError() const { return lastError_; }

    // The device path a port name stands for (prefix "\\.\" removed, bare names under /dev).
    static std::string devicePath(const std::string& name);

private:
    int fd_ = -1;
    std::string path_;
    SerialTimeouts timeouts_{};
    int lastError_ = 0;
};

// Writes the line settings into a terminal record; false (record unchanged) for a code or rate
// that has no terminal equivalent. decodeLineSettings reads them back.
bool encodeLineSettings(const SerialLineSettings& line, termios& tio);
void decodeLineSettings(const termios& tio, SerialLineSettings& line);

// Whether path is a terminal that can be offered as a port: opened with O_NONBLOCK | O_NOCTTY
// only, its line settings untouched, and refused where a holder can be told (exclusive mode, an
// advisory lock, a lock file of a running process, this one included, in /run/lock or /var/lock,
// or in the colon-separated folders of $TRELM_LOCK_DIRS where set). A lock file is read only when
// it is a regular file (a FIFO or a link there counts as no lock), so the probe never blocks.
// Listing a port never changes it, so a console or terminal program on it goes on as before.
bool probeSerialPort(const std::string& path);

// The process a UUCP-style lock file names. Exactly 4 bytes with a byte that is neither a digit
// nor white space (space, tab, CR, LF) are a binary int; anything else is text: a decimal pid
// after optional white space, then the end or white space and whatever follows it (minicom writes
// "%10ld minicom user\n"; others a user after the pid, CR LF, or a tab first). No pid, or one
// outside 1 to the largest pid, names none (kill(0) and kill(-1) would ask about groups).
std::optional<pid_t> lockFilePid(std::string_view content);

// Candidate port paths: /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* in natural order ($TRELM_DEV_DIR in
// place of /dev where set), then the colon-separated paths of $TRELM_EXTRA_SERIAL_PORTS. Nothing is
// opened.
std::vector<std::string> candidateSerialPorts();

} // namespace trelm::platform
