// Stream commands through the C API over the real TCP transport, against a scripted peer:
// replies whole or byte by byte, a silent, dripping or closed peer ends the command with -3 within
// its deadline, and the link stays in step for the SDO transfers after them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "drivelink/include/NvkMotionSdk.h"
#include "tests/e2e/exports/stream_peer.h"

using e2e::StreamPeer;
using ::testing::ElementsAre;

namespace {

// Reply to command 4: entry i carries 0x00AB0000 + its index low byte.
std::vector<uint8_t> objectListReply(const std::vector<uint8_t>& request)
{
    const size_t n = request[1];
    std::vector<uint8_t> r{request[0], request[1]};
    for (size_t i = 0; i < n; ++i) {
        r.insert(r.end(),
                 {request[2 + 4 * i], request[3 + 4 * i], request[4 + 4 * i], request[5 + 4 * i]});
        r.insert(r.end(), {request[3 + 4 * i], 0x00, 0xAB, 0x00});
    }
    return r;
}

class StreamOverTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = nvkc_OpenCommTcpSock("127.0.0.1", peer.port(), 3, 3);
        ASSERT_EQ(h, 0);
        int count = 0;
        ASSERT_EQ(nvkc_GetNumberOfAxes(h, &count), 0);
        ASSERT_EQ(count, 1);
    }
    void TearDown() override { nvkc_CloseComm(h); }

    // An SDO read after the stream command still gets its own answer.
    void expectLinkInStep()
    {
        uint16_t value = 0;
        uint32_t abortCode = 0;
        EXPECT_EQ(nvks_ReadUint16Object(h, 0, 0x6041, 0, &value, &abortCode, 0), 0);
        EXPECT_EQ(value, 0x1234);
    }

    StreamPeer peer;
    int h = -1;
};

} // namespace

TEST_F(StreamOverTcp, ObjectReadWholeAndByteByByte)
{
    for (StreamPeer::Mode mode : {StreamPeer::Mode::Whole, StreamPeer::Mode::ByteByByte}) {
        peer.script(mode, objectListReply);
        uint16_t status = 0;
        const size_t before = peer.requests().size();
        EXPECT_EQ(nvkm_GetStatusWord(h, 0, 0x105, &status), -3) << "refused, not cut to node 5";
        EXPECT_EQ(peer.requests().size(), before) << "nothing sent";
        EXPECT_EQ(nvkm_GetStatusWord(h, 0, 5, &status), 0);
        EXPECT_EQ(status, 0x0041);
        uint32_t position = 0;
        EXPECT_EQ(nvkm_GetActualPosition(h, 0, 5, &position), 0);
        EXPECT_EQ(position, 0x00AB0064u);
        expectLinkInStep();
    }
    EXPECT_THAT(peer.requests().front(), ElementsAre(0x04, 0x01, 0x05, 0x41, 0x60, 0x00));
}

TEST_F(StreamOverTcp, CommandListAndBuffer)
{
    peer.script(StreamPeer::Mode::Whole, [](const std::vector<uint8_t>& request) {
        if (request[0] == 0x50) {
            std::vector<uint8_t> r{request[0], request[1]};
            for (size_t i = 0; i < request[1]; ++i)
                r.insert(r.end(), {request[2 + 4 * i], 0x37, uint8_t(0x02 + i)});
            return r;
        }
        std::vector<uint8_t> r(request.begin(), request.begin() + 6);
        for (int i = 0; i < request[4]; ++i)
            r.insert(r.end(), {uint8_t(i), 0, 0, 0});
        return r;
    });
    const int nodes[3] = {1, 2, 3};
    uint16_t status[3] = {};
    EXPECT_EQ(nvkm_HaltMotionMulti(h, nodes, status, 3), 0);
    EXPECT_EQ(status[2], 0x0437);
    uint32_t values[10] = {};
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 2, values, 10), 0);
    EXPECT_EQ(values[9], 9u);
    EXPECT_THAT(peer.requests()[1], ElementsAre(0x06, 0x02, 0x64, 0x60, 0x0A, 0x00));
    expectLinkInStep();
}

TEST_F(StreamOverTcp, SilentPeerEndsTheCommand)
{
    peer.script(StreamPeer::Mode::Silent, nullptr);
    uint16_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nvkm_EnableMotion(h, 0, 3, &status), -3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "bounded";
    expectLinkInStep();
}

TEST_F(StreamOverTcp, ClosedPeerEndsTheCommand)
{
    peer.script(StreamPeer::Mode::Close, nullptr);
    uint16_t status = 0;
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 3, &status), -3);
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 3, &status), -3) << "and again, without hanging";
}

TEST_F(StreamOverTcp, DrippingPeerEndsTheCommandWithinItsDeadline)
{
    // One byte every 60 ms: the whole 50-value reply would take over 12 s.
    peer.script(StreamPeer::Mode::Drip, [](const std::vector<uint8_t>& request) {
        std::vector<uint8_t> r(request.begin(), request.begin() + 6);
        r.resize(6 + 4 * size_t(request[4]), 0x11);
        return r;
    });
    std::vector<uint32_t> values(50, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 3, values.data(), 50), -3);
    // The reply's time at the link's rate, doubled, plus the 1 s receive time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    peer.script(StreamPeer::Mode::Silent, nullptr);
    expectLinkInStep();
}
