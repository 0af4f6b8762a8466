// Stream commands: request bytes, reply checks, limits, drive frames in front of a reply, stale
// input and the reply deadline, on a scripted link.
#include "drivelink/src/stream/stream_commands.h"
#include "drivelink/src/tunnel/tunnel_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace drivelink;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Records what is written. `stale` waits on the link before the request (the command must drop
// it); `reply` comes once the request has gone out, at most `chunk` bytes per read, one read every
// `dripMs` when that is set.
class ScriptedLink : public StreamLink {
public:
    std::vector<uint8_t> written;
    std::vector<uint8_t> stale;
    std::vector<uint8_t> reply;
    // How far the reply has been read. Tests compare it with the reply's size to see that a
    // command took exactly its own bytes.
    size_t replyPos = 0;
    // Limits reads and writes alike. The default is larger than any message used here, so
    // transfers go through whole.
    int chunk = 1 << 20;
    int dripMs = 0;
    int replyTimeMs = 200;
    // Counts read attempts, including those that return nothing.
    int reads = 0;
    int discards = 0;
    bool writeNothing = false;

    // While stale holds bytes the reply cannot be reached, not even after the stale bytes have
    // been read through. Only DiscardInput opens the way, so a command that skips it gets old data
    // and then nothing.
    int ReadRaw(uint8_t* buffer, int length, int waitMs) override
    {
        ++reads;
        std::vector<uint8_t>& source = stale.empty() ? reply : stale;
        size_t& pos = stale.empty() ? replyPos : stalePos;
        const int left = static_cast<int>(source.size() - pos);
        if (left == 0 || dripMs > 0) {
            // With nothing left, the call uses up the whole wait and returns 0, like a timeout.
            // When dripping, a wait shorter than dripMs also returns 0, and the time spent is not
            // credited to the next call: with a drip of 20 ms, waits of 5 ms get no bytes.
            const int pause = left == 0 ? waitMs : std::min(waitMs, dripMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            if (left == 0 || pause < dripMs)
                return 0;
        }
        const int n = std::min({length, chunk, left});
        std::copy_n(source.begin() + static_cast<long>(pos), n, buffer);
        pos += static_cast<size_t>(n);
        return n;
    }
    int WriteRaw(const uint8_t* buffer, int length) override
    {
        if (writeNothing)
            return 0;
        // A write may take only part of the request, so the command has to go on with the rest:
        // with chunk 5, a six-byte request needs two calls.
        const int n = std::min(length, chunk);
        written.insert(written.end(), buffer, buffer + n);
        return n;
    }
    // Leaves the reply alone, because in this script it stands for bytes that arrive after the
    // request.
    void DiscardInput() override
    {
        ++discards;
        stale.clear();
        stalePos = 0;
    }
    // The size is ignored, so each test sets the deadline directly.
    int ReplyTimeMs(int /*bytes*/) const override { return replyTimeMs; }

private:
    size_t stalePos = 0;
};

// The reply the drive gives to a command 4 request: each entry echoes the request's node, index
// and subindex, then carries value(i).
template <typename Value>
std::vector<uint8_t> objectListReply(const std::vector<uint8_t>& request, Value value)
{
    // The count is the request's second byte, and the reply repeats it.
    std::vector<uint8_t> r{request[0], request[1]};
    for (size_t i = 0; i < request[1]; ++i) {
        // Entry i takes request bytes 2 + 4i up to but not including 6 + 4i, so entry 1 is bytes 6
        // to 9. With its value it takes 8 bytes in the reply.
        r.insert(r.end(), request.begin() + 2 + 4 * static_cast<long>(i),
                 request.begin() + 6 + 4 * static_cast<long>(i));
        const uint32_t v = value(i);
        r.insert(r.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    return r;
}

// A complete ten-byte reply for node 5, object 0x6041 sub 0, matching what readStatusword asks
// for. The value goes low byte first: 0x00010637 becomes 37 06 01 00.
std::vector<uint8_t> statuswordReply(uint32_t value)
{
    return {0x04,
            0x01,
            0x05,
            0x41,
            0x60,
            0x00,
            uint8_t(value),
            uint8_t(value >> 8),
            uint8_t(value >> 16),
            uint8_t(value >> 24)};
}

// A heartbeat of node 5 as the drive sends it on the tunnel.
std::vector<uint8_t> heartbeatFrame()
{
    const uint8_t state = 0x05;
    // COB-ID 0x705 is the heartbeat base 0x700 plus node 5, and its one data byte is the state,
    // 0x05 for operational.
    const tunnel::TunnelFrame f = tunnel::EncodeFrame(tunnel::kCmdFrameFromDrive, 0x705, &state, 1);
    return {f.begin(), f.end()};
}

// Returns the command's own result, 1 for one entry read or -1 on failure, so tests can check the
// result and the value separately.
int readStatusword(StreamLink& link, uint32_t* value)
{
    uint8_t node = 5;
    uint16_t index = 0x6041;
    uint8_t sub = 0;
    return StreamReadObjectList(link, 1, &node, &index, &sub, value);
}

} // namespace

TEST(StreamCommands, ObjectListOfOneStatusword)
{
    ScriptedLink link;
    // The value has a bit set above the low 16, which shows that all four bytes are taken over
    // although a statusword has only two.
    link.reply = statuswordReply(0x00010637);
    uint32_t value = 0;
    EXPECT_EQ(readStatusword(link, &value), 1);
    EXPECT_THAT(link.written, ElementsAre(0x04, 0x01, 0x05, 0x41, 0x60, 0x00));
    EXPECT_EQ(value, 0x00010637u);
}

TEST(StreamCommands, ObjectListCountsAtTheLimits)
{
    ScriptedLink link;
    link.reply = {0x04, 0x00};
    // Zero entries are a valid request: the arrays may be null, the two-byte header still goes
    // out, and its two-byte reply is read so that it does not stay on the link.
    EXPECT_EQ(StreamReadObjectList(link, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_THAT(link.written, ElementsAre(0x04, 0x00));
    EXPECT_EQ(link.replyPos, 2u);

    // One entry more than a message holds: the last one shows any write past the end, and it lets
    // the 129-entry call below pass arrays of full size.
    std::vector<uint8_t> nodes(129, 5);
    std::vector<uint16_t> indices(129, 0x6064);
    std::vector<uint8_t> subs(129, 0);
    std::vector<uint32_t> values(129, 0xFFFFFFFF);
    ScriptedLink full;
    std::vector<uint8_t> request{0x04, 128};
    for (int i = 0; i < 128; ++i)
        request.insert(request.end(), {0x05, 0x64, 0x60, 0x00});
    // Each value is its own position, so a shifted or swapped entry would show.
    full.reply = objectListReply(request, [](size_t i) { return static_cast<uint32_t>(i); });
    EXPECT_EQ(
        StreamReadObjectList(full, 128, nodes.data(), indices.data(), subs.data(), values.data()),
        128);
    EXPECT_THAT(full.written, ElementsAreArray(request));
    EXPECT_EQ(values[127], 127u);
    EXPECT_EQ(values[128], 0xFFFFFFFFu) << "nothing written past the entries read";

    ScriptedLink over;
    EXPECT_EQ(
        StreamReadObjectList(over, 129, nodes.data(), indices.data(), subs.data(), values.data()),
        -1);
    EXPECT_TRUE(over.written.empty()) << "a count beyond one message is refused, not cut";
}

TEST(StreamCommands, CommandListGoldenVectors)
{
    struct Case {
        std::vector<uint8_t> nodes;
        uint8_t command;
        // Left empty, the command gets a null pointer for the values and must send zeros in their
        // place.
        std::vector<uint16_t> values;
        std::vector<uint8_t> request;
    };
    // A request is 0x50 and the count, then four bytes per entry: node, command, and the value low
    // byte first. The value 7 therefore ends its entry with 07 00.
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
        link.reply = {0x50, static_cast<uint8_t>(n)};
        // The reply has three bytes per entry, node and a 16-bit status. Entry 1 carries 0x11,
        // 0x02 and must come back as 0x0211.
        for (size_t i = 0; i < n; ++i)
            link.reply.insert(link.reply.end(), {c.nodes[i], static_cast<uint8_t>(0x10 + i), 0x02});
        std::vector<uint8_t> nodes = c.nodes;
        std::vector<uint8_t> commands(n, c.command);
        std::vector<uint16_t> status(n, 0);
        EXPECT_EQ(StreamSendCommandList(link, nodes.data(), commands.data(),
                                        c.values.empty() ? nullptr : c.values.data(), status.data(),
                                        static_cast<uint32_t>(n)),
                  static_cast<int>(n));
        EXPECT_THAT(link.written, ElementsAreArray(c.request));
        // The command must stop right after the last entry: 5 bytes for one node, 11 for three.
        EXPECT_EQ(link.replyPos, 2 + 3 * n);
        // The node array is passed as writable memory, so this checks that a good reply leaves the
        // same nodes in it.
        EXPECT_EQ(nodes, c.nodes);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(status[i], 0x0210 + i);
    }
}

TEST(StreamCommands, CommandListLimits)
{
    // The count travels in one byte, so 255 is the most a message can carry and 256 would wrap to
    // 0. The arrays have one entry more, and the last status serves as a guard for both calls.
    std::vector<uint8_t> nodes(256, 1), commands(256, MotionEnable);
    std::vector<uint16_t> status(256, 0xBEEF);
    ScriptedLink link;
    link.reply = {0x50, 0xFF};
    for (int i = 0; i < 255; ++i)
        link.reply.insert(link.reply.end(), {0x01, 0x00, 0x00});
    EXPECT_EQ(
        StreamSendCommandList(link, nodes.data(), commands.data(), nullptr, status.data(), 255),
        255);
    // That is 1022 bytes, a header of 2 and 255 entries of 4.
    EXPECT_EQ(link.written.size(), 2u + 4 * 255);
    EXPECT_EQ(link.written[1], 255);

    ScriptedLink over;
    EXPECT_EQ(
        StreamSendCommandList(over, nodes.data(), commands.data(), nullptr, status.data(), 256),
        -1);
    EXPECT_TRUE(over.written.empty());
    EXPECT_EQ(status[255], 0xBEEF);
}

TEST(StreamCommands, BufferReadChecksTheEchoedHeader)
{
    // Command 0x06, node 2, index 0x6064 and a 16-bit count of 10, both low byte first. The reply
    // starts with the same six bytes, so one vector serves for both.
    const std::vector<uint8_t> header{0x06, 0x02, 0x64, 0x60, 0x0A, 0x00};
    ScriptedLink link;
    link.reply = header;
    // Value i becomes 0x80000000 + i. The set top bit shows that the high byte keeps its place and
    // is not lost.
    for (int i = 0; i < 10; ++i)
        link.reply.insert(link.reply.end(), {static_cast<uint8_t>(i), 0, 0, 0x80});
    link.chunk = 7; // the reply arrives in pieces
    std::vector<uint32_t> values(10, 0);
    EXPECT_EQ(StreamReadObjectBuffer(link, 2, 0x6064, values.data(), 10), 10);
    EXPECT_THAT(link.written, ElementsAreArray(header));
    EXPECT_EQ(values[0], 0x80000000u);
    EXPECT_EQ(values[9], 0x80000009u);

    // Unlike the object list, which refuses a count that is too large, this command lowers it:
    // 1001 becomes 1000, sent as E8 03, and the return value tells the caller how many came.
    ScriptedLink tooMany;
    tooMany.reply = {0x06, 0x02, 0x64, 0x60, 0xE8, 0x03};
    tooMany.reply.resize(6 + 4000, 0x11);
    std::vector<uint32_t> big(1001, 0);
    EXPECT_EQ(StreamReadObjectBuffer(tooMany, 2, 0x6064, big.data(), 1001), 1000)
        << "capped at one message";
    EXPECT_THAT(tooMany.written, ElementsAre(0x06, 0x02, 0x64, 0x60, 0xE8, 0x03));
    EXPECT_EQ(big[999], 0x11111111u);
    // The entry beyond the cap keeps its initial 0.
    EXPECT_EQ(big[1000], 0u);
}

// A reply that does not answer the request is a failure, never a value: wrong command, count or
// echo, or bytes in front of it that are no drive frame.
TEST(StreamCommands, AReplyThatDoesNotMatchTheRequestFails)
{
    const std::vector<uint8_t> good = statuswordReply(0x1234);
    // Each case changes one of the six bytes before the value. The value bytes are left out, as
    // any content is valid there.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } listCases[] = {
        {"command", 0, 0x05},   {"count", 1, 0x02},      {"node", 2, 0x06},
        {"index low", 3, 0x40}, {"index high", 4, 0x61}, {"subindex", 5, 0x01},
    };
    for (const Case& c : listCases) {
        ScriptedLink link;
        link.reply = good;
        link.reply[c.at] = c.value;
        // A preset that no reply here contains, so a value written before the check failed would
        // be seen.
        uint32_t value = 0xAAAA;
        EXPECT_EQ(readStatusword(link, &value), -1) << c.what;
        EXPECT_EQ(value, 0xAAAAu) << c.what;
    }
    // A good reply follows directly after the junk. The command must fail all the same and not
    // search ahead for something that looks like its answer.
    for (const std::vector<uint8_t>& junk :
         {std::vector<uint8_t>{0x00}, std::vector<uint8_t>{0x02, 0xF0, 0xFE},
          std::vector<uint8_t>{0x02, 0xF0, 0x41, 0x00}}) {
        ScriptedLink link;
        link.reply = junk;
        link.reply.resize(19, 0);
        link.reply.insert(link.reply.end(), good.begin(), good.end());
        uint32_t value = 0xAAAA;
        EXPECT_EQ(readStatusword(link, &value), -1) << "junk in front of the reply";
        EXPECT_EQ(value, 0xAAAAu);
    }

    for (size_t at = 0; at < 6; ++at) {
        ScriptedLink link;
        link.reply = {0x06, 0x02, 0x64, 0x60, 0x01, 0x00, 1, 0, 0, 0};
        // Flips the lowest bit, which changes each header byte in turn. At byte 4 the count turns
        // from 1 into 0, at byte 5 into 257.
        link.reply[at] ^= 0x01;
        uint32_t value = 0xAAAA;
        EXPECT_EQ(StreamReadObjectBuffer(link, 2, 0x6064, &value, 1), -1)
            << "buffer header byte " << at;
        EXPECT_EQ(value, 0xAAAAu);
    }

    // Command, count and node, which become 0x58, 0x09 and 0x0B. The two bytes after them are the
    // status, which the command has nothing to compare with.
    for (size_t at : {0u, 1u, 2u}) {
        ScriptedLink link;
        link.reply = {0x50, 0x01, 0x03, 0x37, 0x02};
        link.reply[at] ^= 0x08;
        uint8_t node = 3, command = MotionEnable;
        uint16_t status = 0xBEEF;
        EXPECT_EQ(StreamSendCommandList(link, &node, &command, nullptr, &status, 1), -1)
            << "command list byte " << at;
        EXPECT_EQ(status, 0xBEEF);
        // The node in a rejected reply must not reach the caller's array.
        EXPECT_EQ(node, 3);
    }
}

// Heartbeats, emergencies and late SDO replies share the link with the stream commands: what
// waits before the request is dropped, and drive frames between the request and the reply are
// passed over.
TEST(StreamCommands, OtherTrafficOnTheLinkNeverBecomesAValue)
{
    ScriptedLink staleReply;
    // The old reply has the same node, index and subindex as the new one, so the echo check cannot
    // tell them apart. Only dropping the input before the request keeps 0xDEAD out.
    staleReply.stale = statuswordReply(0xDEAD);
    staleReply.reply = statuswordReply(0x0637);
    uint32_t value = 0;
    EXPECT_EQ(readStatusword(staleReply, &value), 1);
    EXPECT_EQ(value, 0x0637u) << "the rest of an earlier reply is not this reply";
    // At least one discard is required. More would do no harm, as they leave the reply in place.
    EXPECT_GE(staleReply.discards, 1);

    ScriptedLink framesFirst;
    const std::vector<uint8_t> beat = heartbeatFrame();
    framesFirst.reply = beat;
    framesFirst.reply.insert(framesFirst.reply.end(), beat.begin(), beat.end());
    const std::vector<uint8_t> sw = statuswordReply(0x0237);
    framesFirst.reply.insert(framesFirst.reply.end(), sw.begin(), sw.end());
    // Reads of at most 5 bytes do not line up with the messages, so frames and reply have to be
    // put together across reads. The six-byte request also goes out in two writes.
    framesFirst.chunk = 5;
    EXPECT_EQ(readStatusword(framesFirst, &value), 1);
    EXPECT_EQ(value, 0x0237u);

    ScriptedLink bufferAfterFrame;
    bufferAfterFrame.reply = beat;
    bufferAfterFrame.reply.insert(bufferAfterFrame.reply.end(),
                                  {0x06, 0x02, 0x64, 0x60, 0x01, 0x00, 9, 0, 0, 0});
    // The buffer read has to pass over frames as well, not only the object list.
    EXPECT_EQ(StreamReadObjectBuffer(bufferAfterFrame, 2, 0x6064, &value, 1), 1);
    EXPECT_EQ(value, 9u);
}

// Every command ends within the link's reply time, however the peer spreads its bytes.
TEST(StreamCommands, EveryCommandEndsWithinTheReplyTime)
{
    using Clock = std::chrono::steady_clock;
    // A peer that drips one byte every 20 ms: 50 values would take over 4 s.
    ScriptedLink drip;
    // The header announces 50 values, so 206 bytes are due. At 20 ms each that is about 4.1 s
    // against a reply time of 300 ms. No single gap is long, so only a deadline over the whole
    // reply can end this, not one that restarts with each byte.
    drip.reply = {0x06, 0x02, 0x64, 0x60, 50, 0x00};
    drip.reply.resize(6 + 200, 0);
    drip.chunk = 1;
    drip.dripMs = 20;
    drip.replyTimeMs = 300;
    std::vector<uint32_t> values(50, 0);
    auto start = Clock::now();
    EXPECT_EQ(StreamReadObjectBuffer(drip, 2, 0x6064, values.data(), 50), -1);
    // The bound is well above the reply time, which leaves room for a busy machine, and well below
    // the time the full reply would take.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

    // Half a reply, then silence.
    ScriptedLink half;
    half.reply = {0x06, 0x02, 0x64, 0x60, 50, 0x00};
    // Only 100 of the 200 value bytes exist. They come at once, and after them each read uses up
    // its wait and returns nothing.
    half.reply.resize(6 + 100, 0);
    start = Clock::now();
    EXPECT_EQ(StreamReadObjectBuffer(half, 2, 0x6064, values.data(), 50), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

    // No reply at all.
    ScriptedLink silent;
    uint32_t value = 0;
    start = Clock::now();
    EXPECT_EQ(readStatusword(silent, &value), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

    // A link that moves no bytes at all.
    ScriptedLink dead;
    // A write that takes no bytes must end the command instead of being repeated without end.
    dead.writeNothing = true;
    uint8_t n = 1, c = MotionEnable;
    uint16_t s = 0;
    EXPECT_EQ(StreamSendCommandList(dead, &n, &c, nullptr, &s, 1), -1);
    // With no request sent there is no reply to wait for, so the link must not be read at all.
    EXPECT_EQ(dead.reads, 0);
}

// A request whose reply did not come whole is noted as unanswered with the bytes of it still to
// come and whether it had begun; a whole reply is not, also one that fails its echo check, and
// neither is a request not sent.
TEST(StreamCommands, AReplyThatDidNotComeWholeIsNotedAsUnanswered)
{
    // Keeps the arguments of the last call and counts the calls, so a note given twice would fail
    // the comparison.
    struct CountingLink : ScriptedLink {
        int unanswered = 0;
        int bytesLeft = 0;
        bool begun = false;
        void NoteUnanswered(int left, bool replyBegun) override
        {
            ++unanswered;
            bytesLeft = left;
            begun = replyBegun;
        }
    };
    std::vector<uint8_t> otherNode = statuswordReply(0x0237);
    // Only the node differs. The reply still has its full ten bytes, so nothing is left to come
    // although the command rejects it.
    otherNode[2] = 0x06;
    // The bytes left are counted against the ten of a full reply: five received leave 5, one
    // leaves 9 and none leaves 10. Only the last of these has not begun.
    const struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        bool writeNothing;
        int unanswered;
        int bytesLeft;
        bool begun;
    } cases[] = {
        {"whole reply", statuswordReply(0x0237), false, 0, 0, false},
        {"whole reply of another node", otherNode, false, 0, 0, false},
        {"half a reply", {0x04, 0x01, 0x05, 0x41, 0x60}, false, 1, 5, true},
        {"its first byte", {0x04}, false, 1, 9, true},
        {"no reply", {}, false, 1, 10, false},
        {"request not sent", {}, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingLink link;
        link.reply = c.reply;
        link.writeNothing = c.writeNothing;
        // The cases with an incomplete reply wait out the full reply time, so it is kept short.
        link.replyTimeMs = 50;
        uint32_t value = 0;
        // The result is not looked at, since the cases include both success and failure and only
        // the note matters here.
        readStatusword(link, &value);
        EXPECT_EQ(link.unanswered, c.unanswered);
        EXPECT_EQ(link.bytesLeft, c.bytesLeft);
        EXPECT_EQ(link.begun, c.begun);
    }
}
