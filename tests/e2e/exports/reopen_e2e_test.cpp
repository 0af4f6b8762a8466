// A handle closed and opened again and again while another thread still calls with its number:
// each call finds either no connection or the whole one, never a connection still being opened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/exports/sim_link.h"
#include "tests/platform/sys/library_reply_wait.h"

namespace {

// Drives at nodes 1 to 9 on the virtual channel: a scan of 1 to 8 finds eight.
class Reopen : public e2e::SimLink {
protected:
    void SetUp() override
    {
        SimLink::SetUp();
        for (uint8_t id : {1, 3, 4, 6, 7, 8}) {
            drivesim::NodeConfig config;
            config.id = id;
            config.productCode = 0x20000000u + id;
            sim.addNode(config);
        }
    }

    // The scan's replies must not be taken for silence when the loaded machine schedules the
    // simulator late.
    trelm::sys::testing::LeastReplyWait replyWait{1000};
};

TEST_F(Reopen, ACallOnTheHandleNeverSeesAConnectionBeingOpened)
{
    const int first = openKvaser(1, 8);
    ASSERT_EQ(first, 0);
    int drives = 0;
    ASSERT_EQ(nvkc_GetNumberOfAxes(first, &drives), 0);
    ASSERT_EQ(drives, 8) << "the scan must find the drives at nodes 1 to 8";
    ASSERT_EQ(nvkc_CloseComm(first), 0);

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::string firstWrong;
    std::thread caller([&] {
        while (!done) {
            int node = -1;
            uint32_t abortCode = 0;
            const int r = nvks_GetId(0, 7, &node, &abortCode);
            if (r == 0 && node == 8) {
                ++answered;
            } else if (r != NVK_ERR_NO_CONNECTION) {
                if (wrong++ == 0)
                    firstWrong = "result " + std::to_string(r) + ", node " + std::to_string(node);
            }
        }
    });
    // Bounded in time as well as in count, for the slower sanitizer builds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int reopens = 0;
    int failedOpens = 0;
    for (; reopens < 300 && std::chrono::steady_clock::now() < end; ++reopens) {
        const int h = openKvaser(1, 8);
        if (h != 0) {
            ++failedOpens;
            break;
        }
        std::this_thread::yield();
        nvkc_CloseComm(h);
    }
    done = true;
    caller.join();
    EXPECT_EQ(failedOpens, 0);
    EXPECT_GE(reopens, 20);
    EXPECT_EQ(wrong, 0) << "first: " << firstWrong;
    EXPECT_GT(answered, 0) << "the caller never reached an open connection";
}

} // namespace
