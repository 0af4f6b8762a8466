// Expedited SDO transfers and the node-guard probe over the native CAN transport.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "drivelink/src/canopen_comm.h"
#include "tests/drivelink/support/fake_can_device.h"

namespace drivelink::test {
namespace {

// The tests call the SDO and node-guard functions of a CAN transport whose device is a fake: it
// records what was sent, and its responder queues replies when a request goes out. Most checks
// pair the frames queued with the result, the abort code, the caller's bytes and the number of
// flushes. Table-driven tests build a new device and transport for each row, because an unanswered
// or passed-over reply makes the next request on the same link start with a flush. The later tests
// cover timing, locking and ownership of the device.
constexpr int kNode = 5;

struct SdoFixture : ::testing::Test {
    // Declared before comm because members are initialised in declaration order and comm is built
    // from this pointer. The fixture has no delete of its own.
    FakeCanDevice* dev = new FakeCanDevice;
    RecordingCanTransport comm{dev};

    // Answers every request with the frames given, queued behind it.
    void answerWith(std::vector<CanFrame> frames)
    {
        // The frames are captured by copy: the responder runs after answerWith has returned, when
        // a reference to its parameter would dangle.
        dev->responder = [frames](const CanFrame&, FakeCanDevice& d) {
            for (const CanFrame& f : frames)
                d.push(f);
        };
    }
};

// ---- request encodings ----

struct EncodingCase {
    const char* name;
    // Takes the transport as an argument so that each row can run on a new one.
    std::function<void(CanOpenComm&)> call;
    CanFrame expected;
};

TEST_F(SdoFixture, RequestEncodings)
{
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint32_t abort = 0;
    // A single byte with nothing behind it that may be read: the row passes its address with size
    // 1, and the three bytes after 0x7E in the frame must be zero.
    const uint8_t narrow = 0x7E;
    uint8_t state = 0;
    // The identifier is 0x600 plus the node, so 0x605 for node 5, and 0x705 for the guard. Index
    // and value travel low byte first: 0x607A becomes 7A 60 and 0x12345678 becomes 78 56 34 12.
    // Downloads use command 0x22 whatever their width, with unused value bytes zero.
    const EncodingCase cases[] = {
        {"upload u8", [&](CanOpenComm& c) { c.UploadU8(kNode, 0x6061, 0, &u8, &abort, 0); },
         makeFrame(0x605, {0x40, 0x61, 0x60, 0x00})},
        {"upload u16", [&](CanOpenComm& c) { c.UploadU16(kNode, 0x6041, 0, &u16, &abort, 0); },
         makeFrame(0x605, {0x40, 0x41, 0x60, 0x00})},
        {"upload u32", [&](CanOpenComm& c) { c.UploadU32(kNode, 0x1018, 2, &u32, &abort, 0); },
         makeFrame(0x605, {0x40, 0x18, 0x10, 0x02})},
        {"download u8", [&](CanOpenComm& c) { c.DownloadU8(kNode, 0x6060, 0, 0x06, &abort, 0); },
         makeFrame(0x605, {0x22, 0x60, 0x60, 0x00, 0x06, 0x00, 0x00, 0x00})},
        {"download u16",
         [&](CanOpenComm& c) { c.DownloadU16(kNode, 0x6040, 0, 0x000F, &abort, 0); },
         makeFrame(0x605, {0x22, 0x40, 0x60, 0x00, 0x0F, 0x00, 0x00, 0x00})},
        {"download u32",
         [&](CanOpenComm& c) { c.DownloadU32(kNode, 0x607A, 0, 0x12345678, &abort, 0); },
         makeFrame(0x605, {0x22, 0x7A, 0x60, 0x00, 0x78, 0x56, 0x34, 0x12})},
        {"download of one byte reads no more than it",
         [&](CanOpenComm& c) { c.SdoDownload(kNode, 0x2000, 3, &narrow, 1, &abort, 0); },
         makeFrame(0x605, {0x22, 0x00, 0x20, 0x03, 0x7E, 0x00, 0x00, 0x00})},
        {"node guard", [&](CanOpenComm& c) { c.GuardNode(kNode, &state, 0); },
         makeFrame(0x705, {})},
    };
    for (const EncodingCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeCanDevice* d = new FakeCanDevice;
        CanOpenCommCan c(d);
        // The result is ignored: nothing answers here, and only the request matters.
        tc.call(c);
        const auto sent = d->sent();
        // Must stop the test on a mismatch, since sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], tc.expected);
    }
}

TEST_F(SdoFixture, UploadSizeOutsideOneToFourIsRefusedBeforeSending)
{
    // Eight bytes, so the largest size tried still lies within the array.
    uint8_t value[8] = {};
    uint32_t abort = 0xDEAD;
    for (int size : {0, -1, 5, 8}) {
        EXPECT_EQ(comm.SdoUpload(kNode, 0x1000, 0, value, size, &abort, 0), -1) << size;
        EXPECT_EQ(comm.SdoDownload(kNode, 0x1000, 0, value, size, &abort, 0), -1) << size;
    }
    EXPECT_TRUE(dev->sent().empty());
    // A refused call still clears the abort code, so the caller can't take the old 0xDEAD for an
    // answer from the node.
    EXPECT_EQ(abort, 0u);
}

// ---- upload replies ----

struct UploadCase {
    const char* name;
    // The number of bytes the caller asks for, which may differ from what the reply carries.
    int size;
    CanFrame reply;
    int result;
    std::array<uint8_t, 6> value; // the caller's bytes afterwards (pre-filled with 0xAA)
    uint32_t abort;
    // Whether the link was flushed at all during the transfer; the count is not compared.
    bool flushed;
};

TEST_F(SdoFixture, UploadReplies)
{
    const uint16_t idx = 0x6064;
    // The length decides how much of v arrives: four bytes are command, index and subindex, so a
    // length of 6 leaves two value bytes, EF BE for 0xBEEF.
    const auto R = [&](uint8_t cmd, uint32_t v, int dlc) {
        return sdoReply(kNode, cmd, idx, 0, v, dlc);
    };
    // The bytes stored are the smallest of three numbers: the size asked for, the width the
    // command tells and the value bytes in the frame. A 0x43 reply of length 6 to a 2-byte upload
    // thus gives 78 56. A narrower reply still succeeds and leaves the caller's other bytes alone.
    // An abort, a segmented initiate or the sized 3-byte form ends the transfer without a flush,
    // while a frame of the wrong length or an unknown command ends it with one.
    const UploadCase cases[] = {
        {"u8 drive form",
         1,
         R(0x4F, 0x000000C3, 5),
         0,
         {0xC3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"u8 standard form",
         1,
         R(0x4F, 0x000000C3, 8),
         0,
         {0xC3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"u16 drive form",
         2,
         R(0x4B, 0x0000BEEF, 6),
         0,
         {0xEF, 0xBE, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"u16 standard form",
         2,
         R(0x4B, 0x0000BEEF, 8),
         0,
         {0xEF, 0xBE, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"u32", 4, R(0x43, 0x12345678, 8), 0, {0x78, 0x56, 0x34, 0x12, 0xAA, 0xAA}, 0, false},
        {"narrower reply keeps the rest",
         4,
         R(0x4F, 0x00000011, 8),
         0,
         {0x11, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"wider reply is cut to size",
         1,
         R(0x43, 0x12345678, 8),
         0,
         {0x78, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"u32 reply in a 6-byte frame is cut",
         2,
         R(0x43, 0x12345678, 6),
         0,
         {0x78, 0x56, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"3 bytes unsized",
         3,
         R(0x42, 0x00332211, 7),
         0,
         {0x11, 0x22, 0x33, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"3 bytes sized is not taken",
         3,
         R(0x47, 0x00332211, 7),
         -1,
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        {"wrong length",
         2,
         R(0x4B, 0x0000BEEF, 5),
         -1,
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         true},
        {"abort",
         4,
         R(0x80, 0x06020000, 8),
         -1,
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0x06020000,
         false},
        {"abort to a 1-byte upload",
         1,
         R(0x80, 0x06090011, 8),
         -1,
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0x06090011,
         false},
        {"short abort frame",
         1,
         R(0x80, 0x06090011, 5),
         -1,
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         true},
        {"segmented initiate",
         4,
         R(0x41, 0x0000000B, 8),
         -1,
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         false},
        // A command that answers no upload is passed over; nothing else comes, and the link is
        // emptied.
        {"unknown command",
         4,
         R(0x20, 0x12345678, 8),
         -1,
         {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
         0,
         true},
    };
    for (const UploadCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeCanDevice* d = new FakeCanDevice;
        CanOpenCommCan c(d);
        d->responder = [&](const CanFrame&, FakeCanDevice& dd) { dd.push(tc.reply); };
        // Two bytes longer than the largest upload, so a write just past the requested size shows
        // as a lost 0xAA.
        std::array<uint8_t, 6> value;
        value.fill(0xAA);
        uint32_t abort = 0x1234;
        EXPECT_EQ(c.SdoUpload(kNode, idx, 0, value.data(), tc.size, &abort, 0), tc.result);
        EXPECT_EQ(value, tc.value);
        EXPECT_EQ(abort, tc.abort);
        EXPECT_EQ(d->flushes() > 0, tc.flushed);
    }
}

TEST_F(SdoFixture, UploadWithoutReplyFailsAfterFlushWithoutAbortCode)
{
    // Both start non-zero to tell the two rules apart: a failed upload keeps the caller's value
    // but clears the abort code.
    uint32_t value = 7;
    uint32_t abort = 99;
    EXPECT_EQ(comm.UploadU32(kNode, 0x1000, 0, &value, &abort, 0), -1);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(abort, 0u);
    EXPECT_EQ(dev->flushes(), 1);
}

TEST_F(SdoFixture, FailedSendEndsTransferWithoutWaiting)
{
    dev->failWrites = true;
    uint32_t value = 0;
    uint32_t abort = 0;
    EXPECT_EQ(comm.UploadU32(kNode, 0x1000, 0, &value, &abort, 0), -1);
    EXPECT_EQ(comm.DownloadU32(kNode, 0x1000, 0, 1, &abort, 0), -1);
    // A request that never went out can't be answered, so listening would only cost the caller a
    // time-out.
    EXPECT_EQ(dev->reads(), 0);
}

// ---- download replies ----

struct DownloadCase {
    const char* name;
    // Empty means that no responder is installed and the node stays silent.
    std::optional<CanFrame> reply;
    int result;
    uint32_t abort;
};

TEST_F(SdoFixture, DownloadReplies)
{
    const uint16_t idx = 0x607A;
    // A confirmation needs only its first four bytes. The upload-type commands 0x43 and 0x41 don't
    // confirm a download: it fails with abort code 0, just as it does with no reply at all.
    const DownloadCase cases[] = {
        {"confirm", sdoReply(kNode, 0x60, idx, 0, 0, 8), 0, 0},
        {"confirm in 4 bytes", sdoReply(kNode, 0x60, idx, 0, 0, 4), 0, 0},
        {"abort", sdoReply(kNode, 0x80, idx, 0, 0x06010002, 8), -1, 0x06010002},
        {"other command", sdoReply(kNode, 0x43, idx, 0, 0, 8), -1, 0},
        {"segment-style reply", sdoReply(kNode, 0x41, idx, 0, 0, 8), -1, 0},
        {"no reply", std::nullopt, -1, 0},
    };
    for (const DownloadCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeCanDevice* d = new FakeCanDevice;
        CanOpenCommCan c(d);
        if (tc.reply)
            d->responder = [&](const CanFrame&, FakeCanDevice& dd) { dd.push(*tc.reply); };
        // Starts non-zero so that a 0 afterwards proves the call wrote it.
        uint32_t abort = 0x1234;
        EXPECT_EQ(c.DownloadU32(kNode, idx, 0, 1000, &abort, 0), tc.result);
        EXPECT_EQ(abort, tc.abort);
    }
}

// ---- frames that are not the reply ----

struct NoiseCase {
    const char* name;
    CanFrame frame;
    // An SDO reply that answers nothing asked: the link is emptied before the next request.
    bool sdoReply = false;
};

// The value 0xBAD would turn up in the result if one of these replies were taken. The last row has
// only its command byte, so there is no index or subindex to match. A reply from another node also
// sets the flag, although the request was not addressed to that node.
const NoiseCase kNoise[] = {
    {"PDO of the same node", makeFrame(0x185, {1, 2, 3, 4, 5, 6, 7, 8})},
    {"PDO of another node", makeFrame(0x186, {1, 2, 3, 4, 5, 6, 7, 8})},
    {"heartbeat of the same node", makeFrame(0x705, {0x05})},
    {"emergency", makeFrame(0x085, {0x10, 0x23, 0x01, 0, 0, 0, 0, 0})},
    {"SYNC", makeFrame(0x080, {})},
    {"NMT", makeFrame(0x000, {0x01, 0x00})},
    {"SDO reply of another node", sdoReply(6, 0x43, 0x6064, 0, 0xBAD, 8), true},
    {"late reply of the same node for another object", sdoReply(kNode, 0x43, 0x6063, 0, 0xBAD, 8),
     true},
    {"late reply of the same node for another subindex", sdoReply(kNode, 0x43, 0x6064, 1, 0xBAD, 8),
     true},
    {"abort of the same node for another object", sdoReply(kNode, 0x80, 0x6063, 0, 0x06020000, 8),
     true},
    {"same node without echo", makeFrame(0x585, {0x43}), true},
};

TEST_F(SdoFixture, UnrelatedFramesBeforeTheReplyAreSkipped)
{
    for (const NoiseCase& noise : kNoise) {
        SCOPED_TRACE(noise.name);
        FakeCanDevice* d = new FakeCanDevice;
        CanOpenCommCan c(d);
        // The command byte tells the two requests apart: 0x40 is the upload, and anything else
        // gets the download confirmation. Five noise frames go ahead of either reply.
        d->responder = [&](const CanFrame& req, FakeCanDevice& dd) {
            for (int i = 0; i < 5; ++i)
                dd.push(noise.frame);
            dd.push(req.data[0] == 0x40 ? sdoReply(kNode, 0x43, 0x6064, 0, 0x01020304, 8)
                                        : sdoReply(kNode, 0x60, 0x6064, 0, 0, 8));
        };
        uint32_t value = 0;
        uint32_t abort = 0;
        EXPECT_EQ(c.UploadU32(kNode, 0x6064, 0, &value, &abort, 0), 0);
        EXPECT_EQ(value, 0x01020304u);
        EXPECT_EQ(abort, 0u);
        EXPECT_EQ(c.DownloadU32(kNode, 0x6064, 0, 5, &abort, 0), 0);
        EXPECT_EQ(abort, 0u);
        // The upload passes over the stray replies, so the download empties the link once before
        // it sends. The download passes over five more, but no request follows it, so the count
        // stays at 1. PDOs, heartbeats and the like cause no flush.
        EXPECT_EQ(d->flushes(), noise.sdoReply ? 1 : 0);
    }
}

TEST_F(SdoFixture, EndlessUnrelatedTrafficEndsTheTransferWithinItsWindow)
{
    // A frame comes every 2 ms, so a time-out counted afresh from each frame would never run out;
    // the transfer needs one limit over all its reads.
    dev->idle = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::optional<CanFrame>(makeFrame(0x185, {1, 2, 3, 4, 5, 6, 7, 8}));
    };
    uint32_t value = 0;
    uint32_t abort = 0;
    auto done = std::async(std::launch::async,
                           [&] { return comm.UploadU32(kNode, 0x6064, 0, &value, &abort, 0); });
    // Ten seconds is only a generous upper limit for the test, not the expected duration.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get(), -1);
    EXPECT_EQ(abort, 0u);
}

// ---- delay and lock ----

TEST_F(SdoFixture, DelayIsTakenInsideTheLock)
{
    std::promise<void> firstSent;
    bool signalled = false;
    dev->responder = [&](const CanFrame& req, FakeCanDevice& d) {
        d.push(sdoReply(kNode, 0x43, requestIndex(req), 0, 1, 8));
        // set_value throws when called a second time, and the responder runs for both requests.
        if (!signalled) {
            signalled = true;
            firstSent.set_value();
        }
    };
    uint32_t a = 0, b = 0, abortA = 0, abortB = 0;
    auto first = std::async(std::launch::async,
                            [&] { return comm.UploadU32(kNode, 0x1111, 0, &a, &abortA, 300); });
    // The second transfer may start only once the first request is out; otherwise it could get the
    // lock first and reverse the expected order.
    firstSent.get_future().wait();
    auto second = std::async(std::launch::async,
                             [&] { return comm.UploadU32(kNode, 0x2222, 0, &b, &abortB, 0); });
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    // The numbers are identifiers in decimal: 1541 is 0x605 and 1413 is 0x585. If the lock were
    // given up between a request and its reply, the second tx could come before the first rx.
    const std::vector<std::string> expected = {"tx 1541", "rx 1413", "tx 1541", "rx 1413"};
    EXPECT_EQ(dev->events(), expected);
    const auto sent = dev->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(requestIndex(sent[0]), 0x1111);
    EXPECT_EQ(requestIndex(sent[1]), 0x2222);
}

TEST_F(SdoFixture, NegativeDelayCountsAsZero)
{
    answerWith({sdoReply(kNode, 0x43, 0x6064, 0, 42, 8)});
    uint32_t value = 0;
    uint32_t abort = 0;
    // Taken as an unsigned number, -1 would be an enormous wait, which the limit below would
    // expose.
    auto done = std::async(std::launch::async,
                           [&] { return comm.UploadU32(kNode, 0x6064, 0, &value, &abort, -1); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
    EXPECT_EQ(value, 42u);
}

TEST_F(SdoFixture, FailedTransfersReleaseTheLock)
{
    uint32_t value = 0;
    uint32_t abort = 0;
    uint8_t state = 0;
    char text[16];
    uint16_t length = 0;
    // No responder is set, so all four transfers fail, each on its own path out of the lock.
    comm.UploadU32(kNode, 0x6064, 0, &value, &abort, 0);
    comm.DownloadU32(kNode, 0x6064, 0, 1, &abort, 0);
    comm.SdoUploadSegmented(kNode, 0x1008, 0, text, sizeof text, &length, &abort, 0);
    comm.GuardNode(kNode, &state, 0);
    EXPECT_EQ(comm.lockDepth, 0);
    // Another thread has to try the lock, because a lock that its owner may take again would let
    // this thread in even if one level were still held.
    auto other = std::async(std::launch::async, [&] {
        dev->Lock();
        dev->Unlock();
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// ---- node guard ----

TEST_F(SdoFixture, NodeGuardReturnsTheStateByte)
{
    // The PDO and node 6's guard reply are skipped. The state byte comes back whole, top bit
    // included: 0x85 is 0x80 plus 0x05.
    answerWith({makeFrame(0x185, {1, 2}), makeFrame(0x706, {0x7F}), makeFrame(0x705, {0x85})});
    uint8_t state = 0;
    EXPECT_EQ(comm.GuardNode(kNode, &state, 0), 0);
    EXPECT_EQ(state, 0x85);
}

TEST_F(SdoFixture, NodeGuardWithoutReplyFlushesInsideTheLock)
{
    uint8_t state = 0x33;
    EXPECT_EQ(comm.GuardNode(kNode, &state, 0), -1);
    EXPECT_EQ(state, 0x33);
    ASSERT_EQ(comm.lockDepthAtFlush.size(), 1u);
    // Depth 1 means the flush runs with the lock still held; outside it, the flush could throw
    // away the reply to another thread's request.
    EXPECT_EQ(comm.lockDepthAtFlush[0], 1);
}

TEST_F(SdoFixture, DownloadWithoutReplyFlushesInsideTheLock)
{
    uint32_t abort = 0;
    EXPECT_EQ(comm.DownloadU16(kNode, 0x6040, 0, 6, &abort, 0), -1);
    ASSERT_EQ(comm.lockDepthAtFlush.size(), 1u);
    EXPECT_EQ(comm.lockDepthAtFlush[0], 1);
}

// ---- the transport ----

TEST(CanTransport, HandsFramesThroughAndDeletesItsDeviceOnce)
{
    // Declared outside the inner block so that it can still be read after the transport has been
    // destroyed there.
    int deletions = 0;
    {
        auto* d = new FakeCanDevice(&deletions);
        CanOpenCommCan c(d);
        EXPECT_EQ(c.transportType(), TransportCan);
        uint8_t buf[4] = {9, 9, 9, 9};
        // Raw reads and writes report 0 on this transport and leave the buffer as it was.
        EXPECT_EQ(c.ReadRaw(buf, 4), 0);
        EXPECT_EQ(c.WriteRaw(buf, 4), 0);
        EXPECT_EQ(buf[0], 9);
        EXPECT_EQ(c.SendFrame(0x705, nullptr, 0), 0);
        d->push(makeFrame(0x123, {1, 2, 3}));
        uint32_t id = 0;
        uint8_t data[8] = {};
        // The return value is the number of data bytes, here 3, not the room offered.
        EXPECT_EQ(c.ReceiveFrame(&id, data, 8), 3);
        EXPECT_EQ(id, 0x123u);
        EXPECT_EQ(data[2], 3);
        EXPECT_EQ(c.ReplyTimeoutMs(), 50);
        d->SetTimeouts(50, 200);
        // The time-out follows the device's current setting, so a change after construction
        // counts; of the two arguments it is the second that is returned.
        EXPECT_EQ(c.ReplyTimeoutMs(), 200);
    }
    EXPECT_EQ(deletions, 1);
}

} // namespace
} // namespace drivelink::test
