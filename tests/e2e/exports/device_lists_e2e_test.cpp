// The channel and port lists of the C API built from several threads at once, beside an open
// connection of the same adapter kind: every name read is one of the channels or ports present,
// and the connection keeps working through the lists (its adapter library stays loaded).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/exports/sim_link.h"
#include "tests/platform/sys/library_reply_wait.h"

namespace {

// The drives on a virtual channel and behind a pseudo-terminal, which the serial list offers.
class DeviceLists : public e2e::SimLink {
protected:
    void serve() override
    {
        sim.serveVcan(kChannel, dir);
        sim.servePty();
        setenv("TRELM_EXTRA_SERIAL_PORTS", sim.ptyPath().c_str(), 1);
    }

    // Lists every kind `rounds` times; counts the names that are not a channel or port present.
    int listRepeatedly(int rounds)
    {
        int wrong = 0;
        for (int round = 0; round < rounds; ++round) {
            for (uint8_t kind : {1, 2}) {
                const int n = nvkc_GetNumberOfCanChannels(kind);
                for (int i = 0; i < n; ++i) {
                    char name[128] = {};
                    // Another thread may have built a shorter list since: -1, never a stray name.
                    // Kind 2 names its channels by the adapter's own channel names.
                    if (nvkc_GetCanChannelName(kind, i, name) == 0 && kind == 1
                        && name != channelName)
                        ++wrong;
                }
            }
            const int ports = nvkc_GetNumberOfSerialPorts();
            for (int i = 0; i < ports; ++i) {
                char name[128] = {};
                if (nvkc_GetSerialPortName(i, name) == 0 && name != sim.ptyPath())
                    ++wrong;
            }
        }
        return wrong;
    }

    // The scan's replies and the transfers' must not be taken for silence when the loaded
    // machine schedules the simulator late: the CAN link's own 50 ms is too short for that.
    trelm::sys::testing::LeastReplyWait replyWait{1000};
};

TEST_F(DeviceLists, TwoThreadsListAtOnce)
{
    ASSERT_EQ(nvkc_GetNumberOfSerialPorts(), 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] { wrong += listRepeatedly(40); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    char name[128] = {};
    ASSERT_EQ(nvkc_GetNumberOfCanChannels(1), 1);
    ASSERT_EQ(nvkc_GetCanChannelName(1, 0, name), 0);
    EXPECT_EQ(name, channelName);
}

// Listing kind-1 channels initialises and unloads the adapter library; an open kind-1 connection
// keeps it loaded, and its transfers run on beside the lists and after them.
TEST_F(DeviceLists, ListingWhileAKvaserConnectionIsOpen)
{
    const int h = openKvaser(2, 5);
    ASSERT_EQ(h, 0);
    int drives = 0;
    ASSERT_EQ(nvkc_GetNumberOfAxes(h, &drives), 0);
    ASSERT_EQ(drives, 2) << "the scan missed the drives at nodes 2 and 5";
    std::atomic<int> failed{0};
    std::atomic<int> wrong{0};
    std::thread lister([&] { wrong += listRepeatedly(20); });
    std::thread opener([&] {
        // Devices of the same kind made and deleted on a third thread (the channel is taken).
        for (int i = 0; i < 10; ++i)
            nvkc_CloseComm(openKvaser(9, 9));
    });
    for (int i = 0; i < 40; ++i) {
        uint32_t product = 0;
        if (nvks_GetProductCode(h, 1, &product, &abortCode) != 0 || product != 0x20000005u)
            ++failed;
    }
    lister.join();
    opener.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(listRepeatedly(1), 0);
    uint32_t product = 0;
    EXPECT_EQ(nvks_GetProductCode(h, 0, &product, &abortCode), 0) << "after the lists";
    EXPECT_EQ(product, 0x20000002u);
}

} // namespace
