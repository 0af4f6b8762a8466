// The shared library's C API against the simulator over its TCP tunnel port.
#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/exports/sim_link.h"

using e2e::SimTcpLink;

// Handles count from 0, so the first open in a test must return 0; the assertion ends the test
// otherwise, because each later call needs that handle.
TEST_F(SimTcpLink, ScanAndTypedAccess)
{
    const int h = openTcp(2, 5);
    ASSERT_EQ(h, 0);
    int count = 0;
    EXPECT_EQ(nvkc_GetNumberOfAxes(h, &count), 0);
    EXPECT_EQ(count, 2);
    // Written as unsigned and read back as signed: both calls reach the same one-byte object, and
    // 1 reads the same either way.
    EXPECT_EQ(nvks_WriteUint8Object(h, 1, 0x6060, 0, 1, &abortCode, 0), 0);
    int8_t mode = 0;
    EXPECT_EQ(nvks_ReadInt8Object(h, 1, 0x6060, 0, &mode, &abortCode, 0), 0);
    EXPECT_EQ(mode, 1);
    uint16_t sw = 0;
    EXPECT_EQ(nvks_GetStatusWord(h, 0, 0, &sw, &abortCode), 0);
    EXPECT_EQ(sw, 0x0250);
}

// Buffer n is read from object 0x5200 + n, one value per subindex, so fetching buffer 3 returns
// what is put in 0x5203 here.
TEST_F(SimTcpLink, BufferBlocks)
{
    sim.withNode(2, [](drivesim::Node& node) {
        for (uint8_t s = 1; s <= 250; ++s)
            node.objects().add(0x5203, s, drivesim::ValueType::U32, drivesim::Access::ReadOnly,
                               0x10000u + s);
    });
    // The range holds node 2 alone, so axis 0 is the drive whose objects were just filled.
    const int h = openTcp(2, 2);
    ASSERT_EQ(h, 0);
    uint32_t values[250] = {};
    // Starts non-zero, so the zero checked below shows that a successful fetch clears the code.
    abortCode = 0x77;
    EXPECT_EQ(nvks_GetBufData(h, 0, 3, values, &abortCode), 0);
    EXPECT_EQ(abortCode, 0u);
    // Slot i holds subindex i + 1: slot 0 gives 0x10000 + 1, slot 249 gives 0x10000 + 250 =
    // 0x100FA.
    EXPECT_EQ(values[0], 0x10001u);
    EXPECT_EQ(values[249], 0x100FAu);
}

TEST_F(SimTcpLink, MotionData)
{
    const int h = openTcp(2, 2);
    ASSERT_EQ(h, 0);
    // The values checked below differ between arrays, so data landing in the wrong array or
    // element would show.
    const uint16_t a16[2] = {0x1111, 0x2222};
    const uint8_t a8[2] = {0x33, 0x44};
    const uint16_t b16[2] = {0x5555, 0x6666};
    const uint32_t a32[2] = {0x77777777, 0x88888888};
    const uint32_t b32[2] = {1, 2};
    const uint32_t c32[2] = {0xFFFFFFFF, 0};
    EXPECT_EQ(nvkm_SendMotionData(h, 0, 7, a16, a8, b16, a32, b32, c32, 0), 0);
    uint16_t r16[2] = {}, s16[2] = {};
    uint8_t r8[2] = {};
    uint32_t r32[2] = {}, s32[2] = {}, t32[2] = {};
    EXPECT_EQ(nvkm_RecvMotionData(h, 0, 7, r16, r8, s16, r32, s32, t32, 8), 0);
    EXPECT_EQ(r16[1], 0x2222);
    EXPECT_EQ(r8[0], 0x33);
    EXPECT_EQ(s16[0], 0x5555);
    EXPECT_EQ(r32[1], 0x88888888u);
    EXPECT_EQ(t32[0], 0xFFFFFFFFu);

    // The arrays go out in another order than before, so results left from the first exchange
    // cannot pass: r16[0] changes from 0x1111 to 0x5555 and s32[1] from 2 to 0x88888888.
    EXPECT_EQ(nvkm_SendRecvMotionDataReq(h, 0, 1, b16, a8, a16, c32, a32, b32, 0), 0);
    EXPECT_EQ(nvkm_SendRecvMotionDataRes(h, 0, 0, r16, r8, s16, r32, s32, t32, 0), 0);
    EXPECT_EQ(r16[0], 0x5555);
    EXPECT_EQ(s32[1], 0x88888888u);

    uint32_t product = 0;
    EXPECT_EQ(nvks_GetProductCode(h, 0, &product, &abortCode), 0) << "the link is still in step";
    EXPECT_EQ(product, 0x20000002u);
}

// With the drive's heartbeat on the link, buffer and motion-data calls each get their own reply:
// the frames in front of a reply are passed over and leave nothing behind. The drive's buffer
// replies carry the length's low byte after the command, never the buffer number; every one of
// the twelve buffers is taken.
TEST_F(SimTcpLink, BufferAndMotionRepliesUnderAHeartbeat)
{
    constexpr int kBuffers = 12;
    sim.withNode(2, [](drivesim::Node& node) {
        for (uint8_t s = 1; s <= 250; ++s)
            for (uint16_t index = 0x5200; index < 0x5200 + kBuffers; ++index)
                node.objects().add(index, s, drivesim::ValueType::U32, drivesim::Access::ReadOnly,
                                   uint32_t(index) << 16 | s);
    });
    const int h = openTcp(2, 2);
    ASSERT_EQ(h, 0);
    const uint16_t a16[2] = {0x1111, 0x2222};
    const uint8_t a8[2] = {0x33, 0x44};
    const uint32_t a32[2] = {0x77777777, 0x88888888};
    // Sent once; each receive in the loops below must return this same data.
    ASSERT_EQ(nvkm_SendMotionData(h, 0, 7, a16, a8, a16, a32, a32, a32, 0), 0);
    struct Run {
        uint16_t period;
        int calls;
        int pauseMs;
    };
    // The pauses alone last 100 x 10 = 1000 ms and 20 x 30 = 600 ms, room for about 10 and 30
    // heartbeats. Even the shorter run visits all twelve buffers, since 20 is more than 12.
    for (const Run run : {Run{100, 100, 10}, Run{20, 20, 30}}) {
        ASSERT_EQ(nvks_WriteUint16Object(h, 0, 0x1017, 0, run.period, &abortCode, 0), 0);
        int rightBuffers = 0, wrongMotion = 0;
        for (int i = 0; i < run.calls; ++i) {
            const uint8_t block = uint8_t(i % kBuffers);
            uint32_t values[250] = {};
            // Index and subindex are both in the value, so another buffer's block or a shifted one
            // fails: buffer 3 must end with 0x520300FA.
            if (nvks_GetBufData(h, 0, block, values, &abortCode) == 0
                && values[0] == (uint32_t(0x5200 + block) << 16 | 1)
                && values[249] == (uint32_t(0x5200 + block) << 16 | 250))
                ++rightBuffers;
            uint16_t r16[2] = {};
            uint8_t r8[2] = {};
            uint32_t r32[2] = {}, s32[2] = {}, t32[2] = {};
            // r16 takes both 16-bit results, the second over the first; only r32[1] is compared,
            // so nothing is lost.
            if (nvkm_RecvMotionData(h, 0, 7, r16, r8, r16, r32, s32, t32, 8) != 0
                || r32[1] != 0x88888888u)
                ++wrongMotion;
            std::this_thread::sleep_for(std::chrono::milliseconds(run.pauseMs));
        }
        EXPECT_EQ(rightBuffers, run.calls) << "heartbeat every " << run.period << " ms";
        EXPECT_EQ(wrongMotion, 0) << "heartbeat every " << run.period << " ms";
    }
    // A period of 0 stops the heartbeat before the journal is counted.
    ASSERT_EQ(nvks_WriteUint16Object(h, 0, 0x1017, 0, 0, &abortCode, 0), 0);
    int beats = 0;
    // A heartbeat's frame id is 0x700 plus the node number, so 0x702 is node 2's.
    for (const auto& record : sim.journal())
        beats += record.direction == drivesim::Direction::Sent && record.frame.id == 0x702;
    EXPECT_GE(beats, 10) << "the heartbeat ran beside the calls";
}

TEST_F(SimTcpLink, ConnectFailure)
{
    EXPECT_EQ(nvkc_OpenCommTcpSock("127.0.0.1", 1, 1, 10), -121);
    EXPECT_EQ(nvkc_OpenCommTcpSock("not an address", sim.tcpPort(), 1, 10), -121);
    EXPECT_EQ(nvkc_OpenCommTcpSock(nullptr, sim.tcpPort(), 1, 10), -121);
    // Still handle 0 after three failed opens: a failed open uses up no handle.
    EXPECT_EQ(openTcp(9, 9), 0);
}
