// The bus device bases: defaults, time-outs and the re-entrant device lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "drivelink/src/dev_bus.h"

namespace drivelink {
namespace {

TEST(DevBus, FreshDeviceDefaults)
{
    DevBusCAN can("can0", 500000, 1, 0x12, 0x34);
    EXPECT_EQ(can.name(), "can0");
    EXPECT_EQ(can.writeTimeout(), 50);
    EXPECT_EQ(can.readTimeout(), 50);
    EXPECT_EQ(can.statusText(), "");
    EXPECT_EQ(can.bitRate(), 500000);
    EXPECT_EQ(can.frameFlag(), 1);
    EXPECT_EQ(can.accCode(), 0x12);
    EXPECT_EQ(can.accMask(), 0x34);

    DevBusTcpIpSocket tcp("TCP Socket", "192.168.0.10", 502);
    EXPECT_EQ(tcp.address(), "192.168.0.10");
    EXPECT_EQ(tcp.port(), 502);

    EXPECT_EQ(can.SetTimeouts(1000, 1000), 0);
    EXPECT_EQ(can.writeTimeout(), 1000);
    EXPECT_EQ(can.readTimeout(), 1000);
    EXPECT_EQ(can.bitRate(), 500000);
    EXPECT_EQ(can.statusText(), "");
}

TEST(DevBus, OperationsNotOverriddenFail)
{
    DevBusCAN can("can0", 1000000, 0, 0, 0);
    DevBusSerialComm serial("/dev/ttyUSB0");
    DevBusTcpIpSocket tcp("TCP Socket", "127.0.0.1", 1);
    uint8_t bytes[8] = {};
    uint32_t id = 0;
    for (DevBus* dev :
         {static_cast<DevBus*>(&can), static_cast<DevBus*>(&serial), static_cast<DevBus*>(&tcp)}) {
        EXPECT_EQ(dev->Open(), -1);
        EXPECT_EQ(dev->Close(), -1);
        EXPECT_EQ(dev->Start(), -1);
        EXPECT_EQ(dev->Stop(), -1);
        EXPECT_EQ(dev->Reserved(), -1);
        EXPECT_EQ(dev->Flush(), -1);
        EXPECT_EQ(dev->statusText(), "");
    }
    EXPECT_EQ(can.Write(0x601, bytes, 8), -1);
    EXPECT_EQ(can.Read(&id, bytes, 8), -1);
    EXPECT_EQ(can.SetBitRate(250000), -1);
    EXPECT_EQ(serial.Write(bytes, 8), -1);
    EXPECT_EQ(serial.Read(bytes, 8), -1);
    EXPECT_EQ(serial.Reserved(3), -1);
    EXPECT_EQ(tcp.Connect(), -1);
    EXPECT_EQ(tcp.Disconnect(), -1);
    EXPECT_EQ(tcp.Send(bytes, 8), -1);
    EXPECT_EQ(tcp.Recv(bytes, 8), -1);
}

// A device whose Open takes the device lock itself, as the concrete devices do.
class LockingDevice : public DevBusCAN {
public:
    LockingDevice() : DevBusCAN("lock0", 1000000, 0, 0, 0) {}
    int Open() override
    {
        DevBusLock lock(*this);
        return 0;
    }
};

TEST(DevBus, LockIsReentrantAndExcludesOtherThreads)
{
    LockingDevice dev;
    dev.Lock();
    EXPECT_EQ(dev.Open(), 0); // same thread, lock held: no deadlock

    std::atomic<bool> entered{false};
    auto other = std::async(std::launch::async, [&] {
        dev.Lock();
        entered = true;
        dev.Unlock();
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(entered);
    dev.Unlock();
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(entered);
}

// A thread that lets the lock go and asks for it again at once comes after the threads already
// waiting, each in the order it asked; the one that holds it may take it again meanwhile.
TEST(DevBus, LockIsHandedOnInTheOrderItWasAskedFor)
{
    LockingDevice dev;
    std::mutex orderLock;
    std::vector<int> order;
    const auto note = [&](int who) {
        std::lock_guard guard(orderLock);
        order.push_back(who);
    };
    dev.Lock();
    std::vector<std::thread> waiting;
    for (int who = 1; who <= 3; ++who) {
        waiting.emplace_back([&, who] {
            dev.Lock();
            EXPECT_EQ(dev.Open(), 0);
            note(who);
            dev.Unlock();
        });
        // Long enough for the thread to be queued before the next one starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    dev.Unlock();
    dev.Lock();
    note(0);
    dev.Unlock();
    for (std::thread& t : waiting)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
}

} // namespace
} // namespace drivelink
