// Which reply answers a request: the command specifier, the echo and a segment's toggle bit; when
// the link is emptied before a request; and a transfer queued behind one its node left unanswered.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "drivelink/src/canopen_comm.h"
#include "tests/drivelink/support/fake_can_device.h"

namespace drivelink::test {
namespace {

using namespace std::chrono_literals;

constexpr int kNode = 5;
constexpr uint16_t kIndex = 0x6081;

// A segment of node: command byte, then up to seven data bytes.
CanFrame segment(uint8_t command, const std::string& bytes)
{
    CanFrame f = makeFrame(0x580 + kNode, {command});
    std::memcpy(f.data.data() + 1, bytes.data(), bytes.size());
    f.dlc = 8;
    return f;
}

// What a transfer got: its result, the abort code, the value read (as a number or a text).
struct Outcome {
    int result = 0;
    uint32_t abort = 0;
    uint32_t value = 0;
    std::string text;
};

struct MatchCase {
    const char* name;
    // Calls the transfer; `upload`, `download` or `text`.
    const char* transfer;
    // The frames queued behind each request, by request number (0 the first).
    std::vector<std::vector<CanFrame>> answers;
    Outcome expected;
};

Outcome run(CanOpenComm& comm, const std::string& transfer)
{
    Outcome o;
    if (transfer == "upload") {
        o.result = comm.UploadU32(kNode, kIndex, 0, &o.value, &o.abort, 0);
    } else if (transfer == "download") {
        o.result = comm.DownloadU32(kNode, kIndex, 0, 1234, &o.abort, 0);
    } else {
        char buffer[64] = {};
        uint16_t length = 0;
        o.result =
            comm.SdoUploadSegmented(kNode, kIndex, 0, buffer, sizeof buffer, &length, &o.abort, 0);
        o.text.assign(buffer, length);
    }
    return o;
}

// A reply is taken only when its command answers the request's; any other frame of the node is
// passed over, neither taken nor a failure.
TEST(SdoMatching, RepliesAreTakenByTheirRequestsCommand)
{
    const CanFrame uploaded = sdoReply(kNode, 0x43, kIndex, 0, 7);
    const CanFrame confirmed = sdoReply(kNode, 0x60, kIndex, 0, 0);
    const CanFrame aborted = sdoReply(kNode, 0x80, kIndex, 0, 0x06090030);
    const CanFrame initiated = sdoReply(kNode, 0x41, kIndex, 0, 14);
    const MatchCase cases[] = {
        {"a late download confirmation before an upload's answer",
         "upload",
         {{confirmed, uploaded}},
         {0, 0, 7, ""}},
        {"a late upload answer before a download's confirmation",
         "download",
         {{uploaded, confirmed}},
         {0, 0, 0, ""}},
        {"a late segment before an upload's answer",
         "upload",
         {{segment(0x00, "ABCDEFG"), uploaded}},
         {0, 0, 7, ""}},
        {"a segmented initiate answer before a download's confirmation",
         "download",
         {{initiated, confirmed}},
         {0, 0, 0, ""}},
        {"an abort answers an upload", "upload", {{aborted, uploaded}}, {-1, 0x06090030, 0, ""}},
        {"an abort answers a download",
         "download",
         {{aborted, confirmed}},
         {-1, 0x06090030, 0, ""}},
        {"nothing but a confirmation answers an upload", "upload", {{confirmed}}, {-1, 0, 0, ""}},
        {"a segment of the wrong toggle is passed over",
         "text",
         {{initiated},
          {segment(0x10, "0123456"), segment(0x00, "ABCDEFG")},
          {segment(0x00, "ABCDEFG"), segment(0x11, "HIJKLMN")}},
         {1, 0, 0, "ABCDEFGHIJKLMN"}},
        {"an upload answer is no segment", "text", {{initiated}, {uploaded}}, {-1, 0, 0, ""}},
    };
    for (const MatchCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeCanDevice* dev = new FakeCanDevice;
        CanOpenCommCan comm(dev);
        size_t request = 0;
        dev->responder = [&](const CanFrame&, FakeCanDevice& d) {
            if (request < tc.answers.size())
                for (const CanFrame& f : tc.answers[request])
                    d.push(f);
            ++request;
        };
        const Outcome got = run(comm, tc.transfer);
        EXPECT_EQ(got.result, tc.expected.result);
        EXPECT_EQ(got.abort, tc.expected.abort);
        EXPECT_EQ(got.value, tc.expected.value);
        EXPECT_EQ(got.text, tc.expected.text);
    }
}

// The link is emptied before a request only when an earlier transfer went unanswered or passed
// over a reply: late replies exist only then.
TEST(SdoMatching, TheLinkIsEmptiedBeforeARequestOnlyAfterALostOrPassedOverReply)
{
    FakeCanDevice* dev = new FakeCanDevice;
    CanOpenCommCan comm(dev);
    std::vector<CanFrame> next;
    std::vector<int> flushesAtRequest;
    dev->responder = [&](const CanFrame&, FakeCanDevice& d) {
        flushesAtRequest.push_back(d.flushes());
        for (const CanFrame& f : next)
            d.push(f);
    };
    const CanFrame uploaded = sdoReply(kNode, 0x43, kIndex, 0, 7);
    const CanFrame confirmed = sdoReply(kNode, 0x60, kIndex, 0, 0);
    uint32_t value = 0, abort = 0;
    const struct Step {
        const char* what;
        std::vector<CanFrame> answer;
        bool upload;
        int result;
        int flushesBefore; // flushes counted when the request went out
    } steps[] = {
        {"answered", {uploaded}, true, 0, 0},
        {"answered again: nothing to drop", {confirmed}, false, 0, 0},
        {"unanswered (flushed as it gives up)", {}, true, -1, 0},
        {"after it, the link is emptied first", {confirmed}, false, 0, 2},
        {"a reply passed over", {confirmed, uploaded}, true, 0, 2},
        {"after it, the link is emptied first", {uploaded}, true, 0, 3},
        {"and then no more", {uploaded}, true, 0, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        next = step.answer;
        const int r = step.upload ? comm.UploadU32(kNode, kIndex, 0, &value, &abort, 0)
                                  : comm.DownloadU32(kNode, kIndex, 0, 1, &abort, 0);
        EXPECT_EQ(r, step.result);
        ASSERT_FALSE(flushesAtRequest.empty());
        EXPECT_EQ(flushesAtRequest.back(), step.flushesBefore);
    }
}

// Node 5 never answers and each of its time-outs takes a while. A transfer to node 5 queued
// behind the one waiting fails at once when that one gives up, without sending; node 6's transfer
// queued beside it goes on; and node 5 is asked again by the next call (no lasting mark).
TEST(SdoMatching, ATransferQueuedBehindAnUnansweredOneFailsAtOnceAndOtherNodesGoOn)
{
    FakeCanDevice* dev = new FakeCanDevice;
    CanOpenCommCan comm(dev);
    std::atomic<bool> node5Answers{false};
    dev->responder = [&](const CanFrame& request, FakeCanDevice& d) {
        if (request.id == 0x606 || node5Answers)
            d.push(sdoReply(static_cast<int>(request.id - 0x600), 0x43, requestIndex(request),
                            request.data[3], request.id));
    };
    constexpr auto kTimeOut = 300ms;
    dev->idle = [&]() -> std::optional<CanFrame> {
        std::this_thread::sleep_for(kTimeOut);
        return std::nullopt;
    };
    const auto sentTo = [&](uint32_t cob) {
        int n = 0;
        for (const CanFrame& f : dev->sent())
            n += f.id == cob;
        return n;
    };

    using Clock = std::chrono::steady_clock;
    auto first = std::async(std::launch::async, [&] {
        uint32_t value = 0, abort = 0;
        const int r = comm.UploadU32(kNode, 0x1018, 1, &value, &abort, 0);
        return std::make_pair(r, Clock::now());
    });
    // The first request is out and waits for its time-out.
    const auto until = Clock::now() + 2s;
    while (sentTo(0x605) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sentTo(0x605), 1);
    auto queued = std::async(std::launch::async, [&] {
        uint32_t value = 0, abort = 0;
        const int r = comm.UploadU32(kNode, 0x6041, 0, &value, &abort, 0);
        return std::make_pair(r, Clock::now());
    });
    auto other = std::async(std::launch::async, [&] {
        uint32_t value = 0, abort = 0;
        const int r = comm.UploadU32(6, 0x1018, 1, &value, &abort, 0);
        return std::make_pair(r, value);
    });
    const auto [firstResult, firstEnd] = first.get();
    const auto [queuedResult, queuedEnd] = queued.get();
    const auto [otherResult, otherValue] = other.get();
    EXPECT_EQ(firstResult, -1);
    EXPECT_EQ(queuedResult, -1);
    EXPECT_LT(queuedEnd - firstEnd, kTimeOut / 2)
        << "the queued transfer waited a time-out of its own";
    EXPECT_EQ(sentTo(0x605), 1) << "the queued transfer was sent";
    EXPECT_EQ(otherResult, 0);
    EXPECT_EQ(otherValue, 0x606u);
    EXPECT_EQ(comm.UnansweredCount(kNode), 1u);
    EXPECT_EQ(comm.UnansweredCount(6), 0u);

    // The node answers again: the next call asks it.
    node5Answers = true;
    uint32_t value = 0, abort = 0;
    EXPECT_EQ(comm.UploadU32(kNode, 0x6041, 0, &value, &abort, 0), 0);
    EXPECT_EQ(value, 0x605u);
}

} // namespace
} // namespace drivelink::test
