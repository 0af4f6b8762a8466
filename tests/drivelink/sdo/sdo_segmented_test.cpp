// Segmented SDO upload: the initiate, the toggled segment requests, the short expedited form,
// aborts, time-outs and the caller's capacity.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "drivelink/src/canopen_comm.h"
#include "tests/drivelink/support/fake_can_device.h"

namespace drivelink::test {
namespace {

// These tests read a text object through SdoUploadSegmented: an initiate request with command
// 0x40, then segment requests that alternate between 0x60 and 0x70 until a reply carries the last
// flag. A small simulated drive cuts a string into segments of up to seven bytes, and can abort,
// fall silent or never finish; other tests queue hand-written frames instead. The fixture fills
// the buffer with '#' and starts length and abort at 0xFFFF, so that what a call wrote, and what
// it left alone, can be seen.
constexpr int kNode = 3;
constexpr uint16_t kIndex = 0x1008;

// Takes at most seven bytes of text, and the frame is eight bytes long even when the text is
// shorter; the command byte has to tell how many are unused.
CanFrame segment(int node, uint8_t command, const std::string& bytes)
{
    CanFrame f = makeFrame(0x580 + static_cast<uint32_t>(node), {command}, 8);
    for (size_t i = 0; i < bytes.size() && i < 7; ++i)
        f.data[1 + i] = static_cast<uint8_t>(bytes[i]);
    return f;
}

// A drive that serves `value` by segmented upload, optionally misbehaving at one segment.
struct SegmentedDrive {
    std::string value;
    int abortAtSegment = -1;  // 1-based segment answered with an abort instead
    int silentAtSegment = -1; // 1-based segment left unanswered
    bool neverLast = false;   // keeps sending full segments without the last flag
    std::vector<CanFrame> noiseBeforeEachReply;
    // Position of the next byte to send. Like segmentNo, it starts over with each initiate, so one
    // drive can serve several uploads.
    size_t offset = 0;
    int segmentNo = 0;

    // The noise goes out first, even before a segment that is then left unanswered. An initiate is
    // answered with the size of the value, any other request with the next segment.
    void answer(const CanFrame& req, FakeCanDevice& d)
    {
        for (const CanFrame& f : noiseBeforeEachReply)
            d.push(f);
        if (req.data[0] == 0x40) {
            offset = 0;
            segmentNo = 0;
            d.push(sdoReply(kNode, 0x41, requestIndex(req), req.data[3],
                            static_cast<uint32_t>(value.size()), 8));
            return;
        }
        // Counted before the comparisons, which makes the segment numbers start at 1; the default
        // of -1 therefore never matches.
        ++segmentNo;
        if (segmentNo == silentAtSegment)
            return;
        if (segmentNo == abortAtSegment) {
            d.push(sdoReply(kNode, 0x80, kIndex, 0, 0x05040000, 8));
            return;
        }
        const uint8_t toggle = req.data[0] & 0x10;
        // With neverLast the offset can run past the end of the value, so the subtraction, which
        // would wrap, is not evaluated then.
        const size_t take = neverLast ? 7 : std::min<size_t>(7, value.size() - offset);
        const bool last = !neverLast && offset + take == value.size();
        // The toggle is echoed, bits 1 to 3 hold the number of unused bytes and bit 0 marks the
        // end. For 11 bytes the first segment has take 7 and command 0x00; the second has take 4,
        // so 0x10 + (3 << 1) + 1 = 0x17. An empty value gives a single 0x0F.
        const uint8_t command = static_cast<uint8_t>(toggle | ((7 - take) << 1) | (last ? 1 : 0));
        d.push(
            segment(kNode, command, neverLast ? std::string(7, 'x') : value.substr(offset, take)));
        offset += take;
    }
};

struct SegmentedFixture : ::testing::Test {
    FakeCanDevice* dev = new FakeCanDevice;
    CanOpenCommCan comm{dev};
    SegmentedDrive drive;
    char buffer[4096];
    uint16_t length = 0xFFFF;
    uint32_t abort = 0xFFFF;

    void SetUp() override
    {
        std::memset(buffer, '#', sizeof buffer);
        // Captures this, so a test may change drive after SetUp and the responder will use the new
        // settings.
        dev->responder = [this](const CanFrame& req, FakeCanDevice& d) { drive.answer(req, d); };
    }
    int upload(uint16_t capacity)
    {
        // Success is 1 here, unlike the 0 of the expedited transfers.
        return comm.SdoUploadSegmented(kNode, kIndex, 0, buffer, capacity, &length, &abort, 0);
    }
};

TEST_F(SegmentedFixture, DeviceNameExampleOfElevenBytes)
{
    dev->responder = [](const CanFrame& req, FakeCanDevice& d) {
        if (req.data[0] == 0x40)
            d.push(makeFrame(0x583, {0x41, 0x08, 0x10, 0x00, 0x0B, 0x00, 0x00, 0x00}));
        else if (req.data[0] == 0x60)
            d.push(makeFrame(0x583, {0x00, 'N', 'V', 'K', '-', 'S', 'e', 'r'}));
        else
            d.push(makeFrame(0x583, {0x17, 'v', 'o', '2', 'x', 0, 0, 0}));
    };
    EXPECT_EQ(upload(sizeof buffer), 1);
    EXPECT_EQ(length, 11);
    EXPECT_EQ(std::string(buffer, 11), "NVK-Servo2x");
    // No terminating zero is written; the caller has to go by length.
    EXPECT_EQ(buffer[11], '#');
    EXPECT_EQ(abort, 0u);
    const auto sent = dev->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], makeFrame(0x603, {0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}));
    // Segment requests repeat the index and subindex after the command byte.
    EXPECT_EQ(sent[1], makeFrame(0x603, {0x60, 0x08, 0x10, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(sent[2], makeFrame(0x603, {0x70, 0x08, 0x10, 0x00, 0, 0, 0, 0}));
}

// The size the initiate announces bounds the value: a segment with data after it was reached fails
// the transfer, filler past it in the last segment is dropped, and a value that ends short of it is
// kept. A segment whose toggle bit is not the request's answers nothing.
TEST_F(SegmentedFixture, TheAnnouncedSizeBoundsTheValue)
{
    struct Case {
        const char* name;
        uint32_t announced;
        std::vector<CanFrame> segments; // the replies to segment requests 1, 2, ...
        int result;
        std::string value;
    };
    // In the first row two full segments reach 14 bytes, so the third is too much. In the padded
    // row 0x11 claims seven bytes, and 7 + 7 is cut to the announced 11. In the last row the
    // second request is 0x70 but the reply 0x07 has the toggle clear, so it is passed over and the
    // transfer times out.
    const Case cases[] = {
        {"a segment sent twice",
         14,
         {segment(kNode, 0x00, "ABCDEFG"), segment(kNode, 0x10, "ABCDEFG"),
          segment(kNode, 0x01, "HIJKLMN")},
         -1,
         ""},
        {"a whole value, then a segment more",
         7,
         {segment(kNode, 0x00, "ABCDEFG"), segment(kNode, 0x11, "ABCDEFG")},
         -1,
         ""},
        {"a last segment padded without counting the filler",
         11,
         {segment(kNode, 0x00, "NVK-Ser"), segment(kNode, 0x11, std::string("vo2x\0\0\0", 7))},
         1,
         "NVK-Servo2x"},
        {"less than announced",
         20,
         {segment(kNode, 0x00, "NVK-Ser"), segment(kNode, 0x17, "vo2x")},
         1,
         "NVK-Servo2x"},
        {"a toggle bit that never changes",
         11,
         {segment(kNode, 0x00, "NVK-Ser"), segment(kNode, 0x07, "vo2x")},
         -1,
         ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::memset(buffer, '#', sizeof buffer);
        size_t next = 0;
        // Once the list is used up, further requests get no reply.
        dev->responder = [&](const CanFrame& req, FakeCanDevice& d) {
            if (req.data[0] == 0x40)
                d.push(sdoReply(kNode, 0x41, kIndex, 0, tc.announced, 8));
            else if (next < tc.segments.size())
                d.push(tc.segments[next++]);
        };
        EXPECT_EQ(upload(sizeof buffer), tc.result);
        EXPECT_EQ(std::string(buffer, length), tc.value);
        // For a failed row the value is empty, so this looks at buffer[0]: segments received
        // before the failure must not have reached the caller's buffer.
        EXPECT_EQ(buffer[tc.value.size()], '#');
    }
}

TEST_F(SegmentedFixture, SegmentRequestsAlternateTheToggle)
{
    // Forty bytes are five segments of seven and one of five, hence six segment requests after the
    // initiate.
    drive.value = std::string(40, 'a');
    EXPECT_EQ(upload(sizeof buffer), 1);
    const auto sent = dev->sent();
    ASSERT_EQ(sent.size(), 1u + 6u);
    const uint8_t expected[] = {0x40, 0x60, 0x70, 0x60, 0x70, 0x60, 0x70};
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].data[0], expected[i]) << i;
}

struct ShortFormCase {
    const char* name;
    CanFrame reply;
    std::string value;
};

TEST_F(SegmentedFixture, ExpeditedAnswerToTheInitiate)
{
    // In the short drive form the frame length decides: 0x43 in a 6-byte frame yields two bytes.
    // In the standard form the command does: 0x4B yields two bytes out of eight. A frame without
    // value bytes is a success of length 0.
    const ShortFormCase cases[] = {
        {"4 bytes, drive form", makeFrame(0x583, {0x43, 0x08, 0x10, 0x00, 'A', 'B', 'C', 'D'}),
         "ABCD"},
        {"2 bytes, drive form", makeFrame(0x583, {0x43, 0x08, 0x10, 0x00, 'A', 'B'}), "AB"},
        {"no bytes, drive form", makeFrame(0x583, {0x43, 0x08, 0x10, 0x00}), ""},
        {"2 bytes, standard form", makeFrame(0x583, {0x4B, 0x08, 0x10, 0x00, 'A', 'B', 0, 0}),
         "AB"},
    };
    for (const ShortFormCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        dev->responder = [&](const CanFrame&, FakeCanDevice& d) { d.push(tc.reply); };
        EXPECT_EQ(upload(sizeof buffer), 1);
        EXPECT_EQ(length, tc.value.size());
        EXPECT_EQ(std::string(buffer, length), tc.value);
    }
}

TEST_F(SegmentedFixture, MoreThan255SegmentsFitAWideBuffer)
{
    drive.value.clear();
    // 300 segments are more than an 8-bit counter can hold. The letters repeat every 26 bytes, not
    // every 7, so a lost or doubled segment changes the text.
    for (int i = 0; i < 300 * 7; ++i)
        drive.value += static_cast<char>('a' + i % 26);
    EXPECT_EQ(upload(sizeof buffer), 1);
    EXPECT_EQ(length, 2100);
    EXPECT_EQ(std::string(buffer, length), drive.value);
}

struct CapacityCase {
    size_t valueLength;
    uint16_t capacity;
    int result;
};

TEST_F(SegmentedFixture, CapacityIsNeverWrittenPast)
{
    // A value that fills the capacity exactly succeeds, and one byte more fails with length 0
    // instead of being cut. An empty value fits a capacity of 0. 1785 is 255 full segments, so
    // 1786 needs one segment more.
    const CapacityCase cases[] = {
        {11, 11, 1}, {11, 10, -1}, {11, 0, -1}, {0, 0, 1}, {1785, 1785, 1}, {1786, 1785, -1},
    };
    for (const CapacityCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.valueLength << " in " << tc.capacity);
        std::memset(buffer, '#', sizeof buffer);
        drive.value = std::string(tc.valueLength, 'v');
        EXPECT_EQ(upload(tc.capacity), tc.result);
        EXPECT_EQ(length, tc.result == 1 ? tc.valueLength : 0u);
        EXPECT_EQ(buffer[tc.capacity], '#');
    }
}

TEST_F(SegmentedFixture, AbortMidTransferReportsItsCode)
{
    drive.value = std::string(30, 'z');
    drive.abortAtSegment = 2;
    EXPECT_EQ(upload(sizeof buffer), -1);
    // Seven bytes had already arrived, yet a failed transfer reports none of them.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(abort, 0x05040000u);
}

TEST_F(SegmentedFixture, AbortOfTheInitiate)
{
    dev->responder = [](const CanFrame&, FakeCanDevice& d) {
        d.push(sdoReply(kNode, 0x80, kIndex, 0, 0x06020000));
    };
    EXPECT_EQ(upload(sizeof buffer), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(abort, 0x06020000u);
}

TEST_F(SegmentedFixture, BrokenTransfersFailWithLengthZero)
{
    struct Case {
        const char* name;
        std::function<void(SegmentedDrive&)> setUp;
    };
    const Case cases[] = {
        {"silent at the first segment", [](SegmentedDrive& d) { d.silentAtSegment = 1; }},
        {"silent at a later segment", [](SegmentedDrive& d) { d.silentAtSegment = 3; }},
        {"never the last segment", [](SegmentedDrive& d) { d.neverLast = true; }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Resets the drive so that one row's misbehaviour doesn't carry over into the next.
        drive = SegmentedDrive{};
        drive.value = std::string(30, 'z');
        tc.setUp(drive);
        auto done = std::async(std::launch::async, [&] { return upload(1785); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(done.get(), -1);
        EXPECT_EQ(length, 0);
        // A silent or endless drive sends no abort, so the code is 0 and only the result shows the
        // failure.
        EXPECT_EQ(abort, 0u);
    }
}

TEST_F(SegmentedFixture, WrongCommandsEndTheTransfer)
{
    const CanFrame replies[] = {
        sdoReply(kNode, 0x60, kIndex, 0, 0), // a download confirmation
        sdoReply(kNode, 0x20, kIndex, 0, 0), // a segment where the initiate belongs
    };
    for (const CanFrame& reply : replies) {
        dev->responder = [&](const CanFrame&, FakeCanDevice& d) { d.push(reply); };
        EXPECT_EQ(upload(sizeof buffer), -1);
        EXPECT_EQ(length, 0);
    }
    // A segment reply with a command of the initiate class.
    dev->responder = [](const CanFrame& req, FakeCanDevice& d) {
        // The initiate succeeds, but 0x43 is an upload answer and doesn't count as a segment.
        d.push(req.data[0] == 0x40 ? sdoReply(kNode, 0x41, kIndex, 0, 20)
                                   : sdoReply(kNode, 0x43, kIndex, 0, 0));
    };
    EXPECT_EQ(upload(sizeof buffer), -1);
}

TEST_F(SegmentedFixture, UnrelatedFramesBetweenSegmentsAreSkipped)
{
    // 31 characters take five segments, so the noise is met six times, before the initiate's reply
    // and before each segment.
    drive.value = "a text of thirty-one characters";
    drive.noiseBeforeEachReply = {
        makeFrame(0x083, {0x10, 0x81, 0x11, 0, 0, 0, 0, 0}),         // emergency
        makeFrame(0x703, {0x05}),                                    // heartbeat
        makeFrame(0x584, {0x00, 'x', 'x', 'x', 'x', 'x', 'x', 'x'}), // another node's segment
        sdoReply(kNode, 0x41, 0x1009, 0, 4), // a stale initiate for another object
        makeFrame(0x7E5, {0x11}),            // a frame outside the CANopen classes
    };
    EXPECT_EQ(upload(sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer, length), drive.value);
}

TEST_F(SegmentedFixture, NullLengthOrBufferIsRefused)
{
    EXPECT_EQ(comm.SdoUploadSegmented(kNode, kIndex, 0, buffer, 10, nullptr, &abort, 0), -1);
    EXPECT_EQ(comm.SdoUploadSegmented(kNode, kIndex, 0, nullptr, 10, &length, &abort, 0), -1);
    // Only the second call had a length to write to, and it cleared the initial 0xFFFF although it
    // was refused.
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(dev->sent().empty());
}

} // namespace
} // namespace drivelink::test
