// Stream commands: request bytes, reply parsing, limits and bounded waits on a scripted link.
#include "drivelink/src/stream/stream_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace drivelink;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Records what is written and serves a scripted reply, at most `chunk` bytes per read.
class ScriptedLink : public StreamLink {
public:
    std::vector<uint8_t> written;
    std::vector<uint8_t> reply;
    size_t replyPos = 0;
    int chunk = 1 << 20;
    int reads = 0;
    bool writeNothing = false;

    int ReadRaw(uint8_t* buffer, int length) override {
        ++reads;
        int n = std::min<int>({length, chunk, static_cast<int>(reply.size() - replyPos)});
        std::copy_n(reply.begin() + replyPos, n, buffer);
        replyPos += n;
        return n;
    }
    int WriteRaw(const uint8_t* buffer, int length) override {
        if (writeNothing)
            return 0;
        int n = std::min(length, chunk);
        written.insert(written.end(), buffer, buffer + n);
        return n;
    }
};

}  // namespace

TEST(StreamCommands, ObjectListOfOneStatusword) {
    ScriptedLink link;
    link.reply = {0xAA, 0xBB, 1, 2, 3, 4, 0x37, 0x06, 0x01, 0x00};
    int32_t node = 5;
    uint16_t index = 0x6041;
    uint8_t sub = 0;
    uint32_t value = 0;
    EXPECT_EQ(StreamReadObjectList(link, 1, &node, &index, &sub, &value), 1);
    EXPECT_THAT(link.written, ElementsAre(0x04, 0x01, 0x05, 0x41, 0x60, 0x00));
    EXPECT_EQ(value, 0x00010637u);
}

TEST(StreamCommands, ObjectListCountsAtTheLimits) {
    ScriptedLink link;
    link.reply.assign(2, 0);
    EXPECT_EQ(StreamReadObjectList(link, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_THAT(link.written, ElementsAre(0x04, 0x00));
    EXPECT_EQ(link.replyPos, 2u);

    std::vector<int32_t> nodes(129, 0x105);
    std::vector<uint16_t> indices(129, 0x6064);
    std::vector<uint8_t> subs(129, 0);
    std::vector<uint32_t> values(129, 0xFFFFFFFF);
    ScriptedLink full;
    full.reply.assign(2 + 8 * 128, 0);
    for (int i = 0; i < 128; ++i)
        full.reply[6 + 8 * i] = static_cast<uint8_t>(i);
    EXPECT_EQ(StreamReadObjectList(full, 128, nodes.data(), indices.data(), subs.data(), values.data()), 128);
    EXPECT_EQ(full.written.size(), 514u);
    EXPECT_EQ(full.written[2], 0x05) << "a node id goes out as its low byte";
    EXPECT_EQ(values[127], 127u);
    EXPECT_EQ(values[128], 0xFFFFFFFFu) << "nothing written past the entries read";

    ScriptedLink over;
    EXPECT_EQ(StreamReadObjectList(over, 129, nodes.data(), indices.data(), subs.data(), values.data()), -1);
    EXPECT_TRUE(over.written.empty()) << "a count beyond one message is refused, not cut";
}

TEST(StreamCommands, CommandListGoldenVectors) {
    struct Case {
        std::vector<uint8_t> nodes;
        uint8_t command;
        std::vector<uint16_t> values;
        std::vector<uint8_t> request;
    };
    const Case cases[] = {
        {{3}, MotionEnable, {}, {0x50, 0x01, 0x03, 0x01, 0x00, 0x00}},
        {{3}, MotionStart, {7}, {0x50, 0x01, 0x03, 0x10, 0x07, 0x00}},
        {{1, 2, 3},
         MotionHalt,
         {},
         {0x50, 0x03, 0x01, 0x20, 0x00, 0x00, 0x02, 0x20, 0x00, 0x00, 0x03, 0x20, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        ScriptedLink link;
        const size_t n = c.nodes.size();
        link.reply = {0, 0};
        for (size_t i = 0; i < n; ++i) {
            link.reply.push_back(static_cast<uint8_t>(0x40 + i));
            link.reply.push_back(static_cast<uint8_t>(0x10 + i));
            link.reply.push_back(0x02);
        }
        std::vector<uint8_t> nodes = c.nodes;
        std::vector<uint8_t> commands(n, c.command);
        std::vector<uint16_t> status(n, 0);
        EXPECT_EQ(StreamSendCommandList(link, nodes.data(), commands.data(), c.values.empty() ? nullptr : c.values.data(),
                                        status.data(), static_cast<uint32_t>(n)),
                  static_cast<int>(n));
        EXPECT_THAT(link.written, ElementsAreArray(c.request));
        EXPECT_EQ(link.replyPos, 2 + 3 * n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(nodes[i], 0x40 + i) << "the reply's node byte comes back";
            EXPECT_EQ(status[i], 0x0210 + i);
        }
    }
}

TEST(StreamCommands, CommandListLimits) {
    std::vector<uint8_t> nodes(256, 1), commands(256, MotionEnable);
    std::vector<uint16_t> status(256, 0xBEEF);
    ScriptedLink link;
    link.reply.assign(2 + 3 * 255, 0);
    EXPECT_EQ(StreamSendCommandList(link, nodes.data(), commands.data(), nullptr, status.data(), 255), 255);
    EXPECT_EQ(link.written.size(), 2u + 4 * 255);
    EXPECT_EQ(link.written[1], 255);

    ScriptedLink over;
    EXPECT_EQ(StreamSendCommandList(over, nodes.data(), commands.data(), nullptr, status.data(), 256), -1);
    EXPECT_TRUE(over.written.empty());
    EXPECT_EQ(status[255], 0xBEEF);
}

TEST(StreamCommands, BufferReadChecksTheEchoedCount) {
    ScriptedLink link;
    link.reply = {9, 9, 9, 9, 0x0A, 0x00};
    for (int i = 0; i < 10; ++i) {
        link.reply.insert(link.reply.end(), {static_cast<uint8_t>(i), 0, 0, 0x80});
    }
    link.chunk = 7;  // the reply arrives in pieces
    std::vector<uint32_t> values(10, 0);
    EXPECT_EQ(StreamReadObjectBuffer(link, 2, 0x6064, values.data(), 10), 10);
    EXPECT_THAT(link.written, ElementsAre(0x06, 0x02, 0x64, 0x60, 0x0A, 0x00));
    EXPECT_EQ(values[0], 0x80000000u);
    EXPECT_EQ(values[9], 0x80000009u);

    ScriptedLink wrongCount;
    wrongCount.reply = {0, 0, 0, 0, 0x09, 0x00};
    wrongCount.reply.resize(6 + 40, 0);
    EXPECT_EQ(StreamReadObjectBuffer(wrongCount, 2, 0x6064, values.data(), 10), -1);

    ScriptedLink tooMany;
    tooMany.reply = {0, 0, 0, 0, 0xE8, 0x03};
    tooMany.reply.resize(6 + 4000, 0x11);
    std::vector<uint32_t> big(1001, 0);
    EXPECT_EQ(StreamReadObjectBuffer(tooMany, 2, 0x6064, big.data(), 1001), 1000) << "capped at one message";
    EXPECT_THAT(tooMany.written, ElementsAre(0x06, 0x02, 0x64, 0x60, 0xE8, 0x03));
    EXPECT_EQ(big[999], 0x11111111u);
    EXPECT_EQ(big[1000], 0u);
}

TEST(StreamCommands, SilentOrDeadLinkEndsTheCommand) {
    // A peer that never answers: the read gives up after a bounded number of empty reads.
    ScriptedLink silent;
    int32_t node = 1;
    uint16_t index = 0x6041;
    uint8_t sub = 0;
    uint32_t value = 0;
    EXPECT_EQ(StreamReadObjectList(silent, 1, &node, &index, &sub, &value), -1);
    EXPECT_EQ(silent.reads, kStreamMaxEmptyTransfers);

    // A link that moves no bytes at all (a CAN link has no byte stream).
    ScriptedLink dead;
    dead.writeNothing = true;
    uint8_t n = 1, c = MotionEnable;
    uint16_t s = 0;
    EXPECT_EQ(StreamSendCommandList(dead, &n, &c, nullptr, &s, 1), -1);
    EXPECT_EQ(dead.reads, 0);

    // A reply cut short.
    ScriptedLink cut;
    cut.reply = {0, 0, 1, 2};
    EXPECT_EQ(StreamReadObjectList(cut, 1, &node, &index, &sub, &value), -1);
}
