#pragma once
// Bus devices: the library's wrapper of one physical link (a CAN channel, a serial port or a
// TCP connection). Transports see a device only through its kind interface.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sys/clock.h"

namespace drivelink {

class DevBase {
public:
    explicit DevBase(std::string name) : m_name(std::move(name)) {}
    virtual ~DevBase() = default;
    DevBase(const DevBase&) = delete;
    DevBase& operator=(const DevBase&) = delete;

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

// A re-entrant lock handed on first come, first served: a thread that lets it go and asks for it
// again at once queues behind those already waiting, so that no thread waits for more than one
// turn of each other thread. The thread that holds it may take it again.
class FairRecursiveLock {
public:
    void lock();
    void unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    uint64_t m_nextTicket = 0;
    uint64_t m_serving = 0;
    std::thread::id m_owner;
    int m_depth = 0;
};

// What every device shares: time-outs, a diagnosis text and the device lock. Every operation
// returns 0 or a count on success and a negative value on failure; the defaults fail with -1.
class DevBus : public DevBase {
public:
    static constexpr int kDefaultTimeoutMs = 50;

    explicit DevBus(std::string name) : DevBase(std::move(name)) {}
    ~DevBus() override = default;

    virtual int Open() { return -1; }
    virtual int Close() { return -1; }
    virtual int Start() { return -1; }
    virtual int Stop() { return -1; }
    virtual int Reserved() { return -1; }
    // Only stores the values; the device applies them when it next needs them.
    virtual int SetTimeouts(int writeTimeoutMs, int readTimeoutMs);
    virtual int Flush() { return -1; }

    // The transaction lock of the link; re-entrant for the thread that holds it, and taken in
    // the order the threads asked for it.
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    int writeTimeout() const { return m_writeTimeoutMs; }
    int readTimeout() const { return m_readTimeoutMs; }
    const std::string& statusText() const { return m_statusText; }

protected:
    void setStatusText(std::string text) { m_statusText = std::move(text); }

private:
    FairRecursiveLock m_lock;
    int m_writeTimeoutMs = kDefaultTimeoutMs;
    int m_readTimeoutMs = kDefaultTimeoutMs;
    std::string m_statusText;
};

// Holds the lock of anything with Lock and Unlock (a device, a transport) for one scope.
template <typename Lockable> class ScopedDeviceLock {
public:
    explicit ScopedDeviceLock(Lockable& target) : m_target(target) { m_target.Lock(); }
    ~ScopedDeviceLock() { m_target.Unlock(); }
    ScopedDeviceLock(const ScopedDeviceLock&) = delete;
    ScopedDeviceLock& operator=(const ScopedDeviceLock&) = delete;

private:
    Lockable& m_target;
};

using DevBusLock = ScopedDeviceLock<DevBus>;

// A device that moves CAN frames.
class DevBusCAN : public DevBus {
public:
    DevBusCAN(std::string name, int bitRate, int frameFlag, int accCode, int accMask)
        : DevBus(std::move(name)), m_bitRate(bitRate), m_frameFlag(frameFlag), m_accMask(accMask),
          m_accCode(accCode)
    {}

    // Sends one frame; returns the byte count.
    virtual int Write(uint32_t /*id*/, const uint8_t* /*data*/, int /*count*/) { return -1; }
    // Receives one frame into an 8-byte buffer; returns its data length code (0..8).
    virtual int Read(uint32_t* /*id*/, uint8_t* /*data*/, int /*size*/) { return -1; }
    virtual int SetBitRate(int /*bitRate*/) { return -1; }
    // How long a read waits for a frame, and the transport for a reply: the read time-out, or
    // the longer least wait a test program asks for.
    int readWait() const { return trelm::sys::replyWaitMs(readTimeout()); }

    int bitRate() const { return m_bitRate; }
    int frameFlag() const { return m_frameFlag; }
    int accMask() const { return m_accMask; }
    int accCode() const { return m_accCode; }

protected:
    int m_bitRate;
    int m_frameFlag;
    int m_accMask;
    int m_accCode;
};

// A device that moves a byte stream over a serial port.
class DevBusSerialComm : public DevBus {
public:
    explicit DevBusSerialComm(std::string name) : DevBus(std::move(name)) {}

    // Both return the number of bytes moved; Read may return fewer when its time-out runs out.
    virtual int Write(const uint8_t* /*data*/, int /*count*/) { return -1; }
    virtual int Read(uint8_t* /*buffer*/, int /*count*/) { return -1; }
    using DevBus::Reserved;
    virtual int Reserved(int /*arg*/) { return -1; }
};

// A device that moves a byte stream over a TCP connection.
class DevBusTcpIpSocket : public DevBus {
public:
    DevBusTcpIpSocket(std::string name, std::string address, uint16_t port)
        : DevBus(std::move(name)), m_address(std::move(address)), m_port(port)
    {}

    virtual int Connect() { return -1; }
    virtual int Disconnect() { return -1; }
    // Both return the number of bytes moved; Recv returns 0 when the peer has closed the
    // connection and -1 on an error, its time-out included.
    virtual int Send(const uint8_t* /*data*/, int /*count*/) { return -1; }
    virtual int Recv(uint8_t* /*buffer*/, int /*count*/) { return -1; }

    const std::string& address() const { return m_address; }
    uint16_t port() const { return m_port; }

protected:
    std::string m_address;
    uint16_t m_port;
};

} // namespace drivelink
