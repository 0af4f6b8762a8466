// Stream commands on the tunnel byte stream (object list, object buffer, command list), and the
// capture buffers behind the TCP buffer command.
#include <gtest/gtest.h>

#include "sim/simulator.h"
#include "sim/tunnel.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

using test::Bytes;
using test::TcpClient;

TEST(SimStreamParser, StreamRequestsAreTakenWhereAMessageMayStart)
{
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Bytes> messages;
    };
    const Bytes list{0x04, 0x01, 0x05, 0x41, 0x60, 0x00};
    const Bytes buffer{0x06, 0x02, 0x64, 0x60, 0x0A, 0x00};
    const Bytes commands{0x50, 0x02, 0x01, 0x01, 0x00, 0x00, 0x02, 0x10, 0x07, 0x00};
    const Bytes frame{0x02, 0xF0, 0x00, 0x0D, 0x01, 0x06, 0x00, 0x00, 0x04, 0x40,
                      0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x03};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Case cases[] = {
        {"list read", list, {list}},
        {"empty list", {0x04, 0x00}, {{0x04, 0x00}}},
        {"buffer read", buffer, {buffer}},
        {"command list", commands, {commands}},
        {"after a frame and before one", join({frame, list, frame}), {frame, list, frame}},
        {"back to back", join({list, buffer, commands}), {list, buffer, commands}},
        // Junk puts the parser out of step: it looks for a frame start only, so a stream byte in junk
        // never swallows the frame after it.
        {"inside junk", join({{0x11, 0x04, 0x06}, frame}), {frame}},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {c.stream.size(), size_t(1), size_t(3)}) {
            TunnelParser parser;
            std::vector<TunnelMessage> out;
            for (size_t i = 0; i < c.stream.size(); i += chunk)
                parser.feed(c.stream.data() + i, std::min(chunk, c.stream.size() - i), out);
            ASSERT_EQ(out.size(), c.messages.size()) << c.what << ", chunks of " << chunk;
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(out[i].bytes, c.messages[i]) << c.what;
            EXPECT_EQ(parser.pending(), 0u) << c.what;
        }
    }
}

class SimStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (uint8_t id : {1, 2, 3, 5})
            sim.addNode(test::nodeConfig(id));
        sim.setManualClock(true);
        sim.serveTcp("127.0.0.1", 0);
        sim.start();
        client = std::make_unique<TcpClient>(sim.tcpPort());
        ASSERT_TRUE(client->connected());
    }
    Bytes exchange(const Bytes& request, size_t replySize)
    {
        client->send(request);
        Bytes reply = client->read(replySize + 1, 100);
        EXPECT_EQ(reply.size(), replySize) << "no more and no less than the reply";
        return reply;
    }
    void set(uint8_t node, uint16_t index, uint32_t value)
    {
        sim.withNode(node, [&](Node& n) { n.objects().setValue(index, 0, value); });
    }
    Simulator sim;
    std::unique_ptr<TcpClient> client;
};

TEST_F(SimStream, ObjectListGoldenBytes)
{
    set(5, 0x6064, uint32_t(-7));
    EXPECT_EQ(exchange({0x04, 0x01, 0x05, 0x41, 0x60, 0x00}, 10),
              (Bytes{0x04, 0x01, 0x05, 0x41, 0x60, 0x00, 0x50, 0x02, 0x00, 0x00}));
    EXPECT_EQ(exchange({0x04, 0x00}, 2), (Bytes{0x04, 0x00}));
    // Two nodes and an unknown one: the unknown node's entry is all zeros, no node answered; an
    // absent object of a node there reads as 0 under its node, index and subindex.
    const Bytes reply = exchange(
        {0x04, 0x03, 0x05, 0x64, 0x60, 0x00, 0x09, 0x41, 0x60, 0x00, 0x02, 0x01, 0x27, 0x00}, 26);
    EXPECT_EQ(int32_t(getU32(&reply[6])), -7);
    EXPECT_EQ(Bytes(reply.begin() + 10, reply.begin() + 18), Bytes(8, 0x00));
    EXPECT_EQ(getU32(&reply[22]), 0u);
    EXPECT_EQ(Bytes(reply.begin() + 18, reply.begin() + 22), (Bytes{0x02, 0x01, 0x27, 0x00}));
}

TEST_F(SimStream, ObjectListAtItsLimit)
{
    Bytes request{0x04, 128};
    for (int i = 0; i < 128; ++i)
        request.insert(request.end(), {0x02, 0x41, 0x60, 0x00});
    const Bytes reply = exchange(request, 2 + 8 * 128);
    ASSERT_EQ(reply.size(), 1026u);
    EXPECT_EQ(getU32(&reply[6 + 8 * 127]), 0x0250u);
}

TEST_F(SimStream, ObjectBufferRepeatsTheCountAndHoldsTheHistory)
{
    sim.withNode(2, [](Node& n) {
        n.objects().setValue(0x6060, 0, 3);
        n.axis(0)->command(0x06);
        n.axis(0)->command(0x0F);
        n.objects().setValue(0x60FF, 0, 1000);
        n.objects().setValue(0x6083, 0, 0); // no ramp
    });
    sim.advanceClock(200);
    const Bytes reply = exchange({0x06, 0x02, 0x6C, 0x60, 0x0A, 0x00}, 46);
    ASSERT_EQ(reply.size(), 46u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0x06, 0x02, 0x6C, 0x60, 0x0A, 0x00}));
    // The last ten velocity samples, oldest first, at the target by now.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(getU32(&reply[6 + 4 * i]), 1000u) << i;
    const Bytes positions = exchange({0x06, 0x02, 0x64, 0x60, 0x03, 0x00}, 18);
    EXPECT_LT(getU32(&positions[6]), getU32(&positions[14])) << "positions rise sample by sample";

    const Bytes many = exchange({0x06, 0x05, 0x41, 0x60, 0xE8, 0x03}, 6 + 4000);
    EXPECT_EQ(many[4], 0xE8);
    EXPECT_EQ(many[5], 0x03);

    EXPECT_EQ(exchange({0x06, 0x09, 0x64, 0x60, 0x02, 0x00}, 14),
              (Bytes{0x06, 0x00, 0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "no node 9: the header names no node";
}

TEST_F(SimStream, CommandListEnablesStartsAndHalts)
{
    // Record 7 moves to 600; profile position mode with another target shows which one ran.
    sim.withNode(3, [](Node& n) {
        n.objects().add(0x2717, 1, ValueType::U8, Access::ReadWrite, mode::ProfilePosition);
        n.objects().add(0x2717, 2, ValueType::I32, Access::ReadWrite, 600);
        n.objects().setValue(0x6060, 0, mode::ProfilePosition);
        n.objects().setValue(0x607A, 0, 99);
    });
    EXPECT_EQ(exchange({0x50, 0x01, 0x03, 0x01, 0x00, 0x00}, 5),
              (Bytes{0x50, 0x01, 0x03, 0x37, 0x06}))
        << "operation enabled, at its target";
    EXPECT_EQ(exchange({0x50, 0x01, 0x03, 0x10, 0x07, 0x00}, 5).size(), 5u);
    sim.withNode(3, [](Node& n) {
        EXPECT_EQ(n.objects().value(0x2700, 0), 7u);
        EXPECT_EQ(n.objects().value(0x2701, 0), 7u) << "executing index";
    });
    sim.advanceClock(1000);
    sim.withNode(3, [](Node& n) { EXPECT_EQ(n.objects().value(0x6064, 0), 600u); });
    const Bytes halted = exchange(
        {0x50, 0x03, 0x01, 0x20, 0x00, 0x00, 0x02, 0x20, 0x00, 0x00, 0x03, 0x20, 0x00, 0x00}, 11);
    EXPECT_EQ(Bytes({halted[2], halted[5], halted[8]}), (Bytes{0x01, 0x02, 0x03}));

    std::vector<uint16_t> words;
    for (const ControlwordRecord& r : sim.controlwordJournal())
        if (r.node == 3)
            words.push_back(r.value);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x0006, 0x000F, 0x001F, 0x011F}));

    // Quick stop, disable, and a node that is not there.
    EXPECT_EQ(exchange({0x50, 0x01, 0x03, 0x40, 0x00, 0x00}, 5)[3] & 0x6F, 0x07);
    EXPECT_EQ(exchange(
                  {
                      0x50,
                      0x01,
                      0x01,
                      0x01,
                      0x00,
                      0x00,
                  },
                  5)[3]
                  & 0x6F,
              0x27);
    EXPECT_EQ(exchange({0x50, 0x01, 0x01, 0x02, 0x00, 0x00}, 5)[3] & 0x6F, 0x23);
    EXPECT_EQ(exchange({0x50, 0x01, 0x7E, 0x01, 0x00, 0x00}, 5), (Bytes{0x50, 0x01, 0, 0, 0}))
        << "no node 126: its entry names no node";
}

TEST_F(SimStream, FramesStillFlowAfterStreamCommands)
{
    const Bytes frame{0x02, 0xF0, 0x00, 0x0D, 0x01, 0x06, 0x00, 0x00, 0x04, 0x40,
                      0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x03};
    Bytes both{0x04, 0x01, 0x01, 0x41, 0x60, 0x00};
    both.insert(both.end(), frame.begin(), frame.end());
    client->send(both);
    const Bytes reply = client->read(10 + 19);
    ASSERT_EQ(reply.size(), 29u);
    EXPECT_EQ(reply[10], 0x02);
    EXPECT_EQ(reply[12], tunnel_cmd::DriveFrame);
}

// A late stream reply goes out after its delay, with what the link had to send meanwhile (the
// answer to a frame sent after it) behind it; a fault on another object or node leaves a stream
// command on time, and SDO replies of the faulted object pass.
TEST_F(SimStream, ALateReplyComesLateAndHoldsBackWhatFollows)
{
    ASSERT_TRUE(sim.injectFault(5, 0x6041, 0, Fault::lateStreamReply(400).limit(1)));
    const Bytes statusword{0x04, 0x01, 0x05, 0x41, 0x60, 0x00};
    EXPECT_EQ(exchange({0x04, 0x01, 0x05, 0x64, 0x60, 0x00}, 10).size(), 10u) << "another object";
    EXPECT_EQ(exchange({0x04, 0x01, 0x02, 0x41, 0x60, 0x00}, 10).size(), 10u) << "another node";
    const Bytes sdoUpload{0x02, 0xF0, 0x00, 0x0D, 0x05, 0x06, 0x00, 0x00, 0x04, 0x40,
                          0x41, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD, 0x03};

    const auto start = std::chrono::steady_clock::now();
    client->send(statusword);
    EXPECT_TRUE(client->read(1, 200).empty()) << "the reply came on time";
    client->send(sdoUpload);
    const Bytes both = client->read(10 + 19 + 1, 800);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    ASSERT_EQ(both.size(), 29u);
    EXPECT_EQ(Bytes(both.begin(), both.begin() + 6), statusword) << "the late reply first";
    EXPECT_EQ(both[12], tunnel_cmd::DriveFrame);
    EXPECT_EQ(both[14], 0x85) << "then the SDO reply of node 5";
    EXPECT_EQ(exchange(statusword, 10).size(), 10u) << "the fault was used up";
}

// A late TCP buffer reply holds back the SDO reply asked for after it, while heartbeats, which
// answer no request, go out on time.
TEST_F(SimStream, ALateBufferReplyHoldsBackRepliesButNotHeartbeats)
{
    // What came, as drive frames (by COB-ID) and buffer replies ("buffer").
    const auto split = [](const Bytes& in) {
        std::vector<std::string> parts;
        for (size_t at = 0; at < in.size();) {
            if (in.size() - at >= 19 && in[at] == 0x02 && in[at + 2] == tunnel_cmd::DriveFrame) {
                parts.push_back("frame " + std::to_string(getU32(&in[at + 4])));
                at += 19;
            } else if (in.size() - at >= 1004 && in[at] == 0x02
                       && in[at + 2] == tunnel_cmd::BufferReply) {
                parts.push_back("buffer");
                at += 1004;
            } else {
                parts.push_back("junk");
                break;
            }
        }
        return parts;
    };
    const std::string heartbeat = "frame " + std::to_string(0x702);
    // Node 2 beats every 50 ms; its download's confirmation comes first.
    const auto hostFrame = [](const SimFrame& frame) {
        const auto bytes = encodeTunnelFrame(tunnel_cmd::HostFrame, frame);
        return Bytes(bytes.begin(), bytes.end());
    };
    client->send(hostFrame(SimFrame::make(0x602, {0x2B, 0x17, 0x10, 0x00, 50, 0, 0, 0})));
    ASSERT_EQ(split(client->read(19)), std::vector<std::string>{"frame " + std::to_string(0x582)});
    ASSERT_TRUE(sim.injectFault(1, 0x5200, std::nullopt, Fault::lateStreamReply(400).limit(1)));
    client->send({0x02, 0xF0, 0x40, 0x01, 0x00, 0x41, 0x03});
    client->send(hostFrame(SimFrame::make(0x605, {0x40, 0x41, 0x60, 0x00})));
    const std::vector<std::string> early = split(client->read(19 * 20, 300));
    EXPECT_GE(early.size(), 3u) << "no heartbeat went out while the reply was held";
    for (const std::string& part : early)
        EXPECT_EQ(part, heartbeat) << "a reply came before the late one was due";
    std::vector<std::string> late = split(client->read(4000, 700));
    std::erase(late, heartbeat);
    EXPECT_EQ(late, (std::vector<std::string>{"buffer", "frame " + std::to_string(0x585)}))
        << "the late reply first, then the SDO reply of node 5";
}

TEST_F(SimStream, CaptureBuffersFeedTheBufferCommand)
{
    sim.withNode(1, [](Node& n) {
        n.objects().setValue(0x6060, 0, 3);
        n.axis(0)->command(0x06);
        n.axis(0)->command(0x0F);
        n.objects().setValue(0x60FF, 0, 2000);
        n.armCapture();
    });
    sim.advanceClock(1000);
    // Buffer command n reads object 0x5200 + n: 0 is the start of the position capture, 4 of the
    // velocity capture.
    client->send({0x02, 0xF0, 0x40, 0x01, 0x00, 0x41, 0x03});
    Bytes reply = client->read(1004);
    ASSERT_EQ(reply.size(), 1004u);
    EXPECT_LT(int32_t(getU32(&reply[4 + 10 * 4])), int32_t(getU32(&reply[4 + 200 * 4])));
    client->send({0x02, 0xF0, 0x40, 0x01, 0x04, 0x45, 0x03});
    reply = client->read(1004);
    ASSERT_EQ(reply.size(), 1004u);
    EXPECT_EQ(getU32(&reply[4 + 249 * 4]), 2000u) << "at speed by element 249";
}

} // namespace
} // namespace drivesim
