#include "drivelink/src/tunnel/canopen_comm_serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "drivelink/src/stream/comm_stream.h"
#include "tests/drivelink/tunnel/tunnel_test_util.h"
#include "tests/platform/serial/pty_pair.h"

using drivelink::CanOpenCommSerial;
using drivelink::SerialComm;
using trelm::testing::PtyPair;
using tunneltest::Bytes;
using tunneltest::driveFrame;
using tunneltest::operator+;

namespace {

class SerialTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* dev = new SerialComm(pty.slavePath(), 115200, 8, 0, 0, 0);
        ASSERT_EQ(dev->Start(), 0);
        comm = std::make_unique<CanOpenCommSerial>(dev);
    }
    tunneltest::Received receive() { return tunneltest::receiveFrame(*comm); }

    PtyPair pty;
    std::unique_ptr<CanOpenCommSerial> comm;
};

const Bytes kReply = {0x4B, 0x00, 0x10, 0x00, 0x34, 0x12};

TEST_F(SerialTransportTest, SendsTheGoldenFrameAndAnEmptyOne)
{
    EXPECT_EQ(comm->transportType(), drivelink::TransportSerial);
    const std::uint8_t data[4] = {0x40, 0x00, 0x10, 0x00};
    EXPECT_EQ(comm->SendFrame(0x601, data, 4), 4);
    EXPECT_EQ(pty.receive(), Bytes({0x02, 0xF0, 0x00, 0x0D, 0x01, 0x06, 0x00, 0x00, 0x04, 0x40,
                                    0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x03}));
    EXPECT_EQ(comm->SendFrame(0x705, data, 0), 0);
    const Bytes empty = pty.receive();
    ASSERT_EQ(empty.size(), 19u);
    EXPECT_EQ(Bytes(empty.begin() + 8, empty.begin() + 17), Bytes(9, 0));
    EXPECT_EQ(comm->SendFrame(0x601, data, 9), -1);
}

TEST_F(SerialTransportTest, ReceivesFramesThroughJunkSplitsAndBackToBack)
{
    const Bytes first = driveFrame(0x581, kReply);
    const Bytes second = driveFrame(0x185, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        const char* what;
        Bytes input;
    } cases[] = {
        {"plain", first},
        {"junk before it", Bytes{0x55, 0x02, 0x03, 0x02, 0xAA} + first},
        {"after a lone checksum-like start byte", Bytes{0x02, 0x03} + first},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(comm->Flush(), 0);
        pty.send(c.input);
        const auto got = receive();
        EXPECT_EQ(got.result, 6) << c.what;
        EXPECT_EQ(got.cobId, 0x581u) << c.what;
        EXPECT_EQ(got.data, kReply) << c.what;
    }

    // Two frames in a row: the first takes its checksum and end byte with it.
    pty.send(first + second);
    EXPECT_EQ(receive().cobId, 0x581u);
    const auto next = receive();
    EXPECT_EQ(next.result, 8);
    EXPECT_EQ(next.cobId, 0x185u);

    // A frame written a byte at a time.
    std::thread writer = pty.sendInPieces(first, 1, 2);
    const auto split = receive();
    writer.join();
    EXPECT_EQ(split.result, 6);
    EXPECT_EQ(split.data, kReply);
}

TEST_F(SerialTransportTest, BadFramesCountAsWrongRepliesAndTheNextFrameStillComes)
{
    Bytes badChecksum = driveFrame(0x581, kReply);
    badChecksum[17] ^= 0x01;
    Bytes badEnd = driveFrame(0x581, kReply);
    badEnd[18] = 0x04;
    Bytes longLength = driveFrame(0x581, kReply);
    longLength[3] = 0xFF; // would run past the frame record
    for (const Bytes& bad : {badChecksum, badEnd, longLength}) {
        ASSERT_EQ(comm->Flush(), 0);
        pty.send(bad + driveFrame(0x582, kReply));
        const auto wrong = receive();
        EXPECT_EQ(wrong.result, 0);
        EXPECT_EQ(wrong.cobId, 0u);
        // The rest of a frame with a bad length byte may cost one more miss-limited receive.
        auto good = receive();
        if (good.result == 0 && good.cobId == 0)
            good = receive();
        EXPECT_EQ(good.result, 6);
        EXPECT_EQ(good.cobId, 0x582u);
    }
}

// A frame start that follows bytes with start bytes of their own (the tail of a late stream
// reply: a node id 2, a statusword 0x0250) is found; one that the miss limit ends a receive on is
// where the next receive goes on.
TEST_F(SerialTransportTest, AFrameRightAfterOtherBytesIsNeverLost)
{
    const Bytes frame = driveFrame(0x582, kReply);
    ASSERT_EQ(comm->Flush(), 0);
    pty.send(Bytes{0x04, 0x01, 0x02, 0x41, 0x60, 0x00, 0x50, 0x02, 0x00, 0x00} + frame);
    auto got = receive();
    EXPECT_EQ(got.result, 6);
    EXPECT_EQ(got.cobId, 0x582u);

    ASSERT_EQ(comm->Flush(), 0);
    pty.send(Bytes(9, 0x55) + Bytes{0x02} + frame);
    got = receive();
    EXPECT_EQ(got.result, 0) << "the miss limit ends the first receive on the frame's start";
    got = receive();
    EXPECT_EQ(got.result, 6);
    EXPECT_EQ(got.cobId, 0x582u);
}

TEST_F(SerialTransportTest, DlcTwelveIsCappedAtEight)
{
    Bytes frame = driveFrame(0x581, {9, 8, 7, 6, 5, 4, 3, 2});
    frame[8] = 12;
    frame[17] = drivelink::tunnel::TunnelChecksum(0xFE, frame.data() + 4, 13);
    pty.send(frame);
    const auto got = receive();
    EXPECT_EQ(got.result, 8);
    EXPECT_EQ(got.data, Bytes({9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_F(SerialTransportTest, MissLimitGivesZeroWithCobIdZero)
{
    pty.send(Bytes(12, 0x55) + driveFrame(0x581, kReply));
    const auto missed = receive();
    EXPECT_EQ(missed.result, 0);
    EXPECT_EQ(missed.cobId, 0u);
    comm->Flush();

    // A silent line: ten empty reads of about 100 ms each, then the same answer.
    const auto t0 = std::chrono::steady_clock::now();
    const auto silent = receive();
    EXPECT_EQ(silent.result, 0);
    EXPECT_EQ(silent.cobId, 0u);
    EXPECT_GE(tunneltest::msSince(t0), 900);
    EXPECT_LT(tunneltest::msSince(t0), 5000);
}

TEST_F(SerialTransportTest, LineFallingSilentInsideAFrameEndsTheReceive)
{
    const Bytes frame = driveFrame(0x581, kReply);
    pty.send(Bytes(frame.begin(), frame.begin() + 10));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(receive().result, -1);
    EXPECT_LT(tunneltest::msSince(t0), 3000);
}

TEST_F(SerialTransportTest, FlushPurgesPendingInputAndRawBytesPassThrough)
{
    pty.send(driveFrame(0x581, kReply));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(comm->Flush(), 0);
    std::uint8_t buf[4];
    EXPECT_EQ(comm->ReadRaw(buf, 4), 0);
    pty.send(Bytes{0xA1, 0xA2});
    EXPECT_EQ(comm->ReadRaw(buf, 2), 2);
    EXPECT_EQ(comm->WriteRaw(buf, 2), 2);
    EXPECT_EQ(pty.receive(), Bytes({0xA1, 0xA2}));
}

// A reply that waited in the port before the open (to a request another program made) is gone
// after it, and after a second start of the open port, so nothing reads it as an answer.
TEST(SerialTransportOpen, PendingInputIsDiscarded)
{
    PtyPair pty;
    const Bytes stale = driveFrame(0x585, {0x4B, 0x00, 0x20, 0x00, 0x11, 0x11, 0, 0});
    pty.send(stale);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto* dev = new SerialComm(pty.slavePath(), 115200, 8, 0, 0, 0);
    ASSERT_EQ(dev->Start(), 0);
    CanOpenCommSerial comm(dev);
    std::uint8_t byte = 0;
    EXPECT_EQ(comm.ReadRawWithin(&byte, 1, 50), 0);

    pty.send(stale);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(dev->Start(), 0);
    EXPECT_EQ(comm.ReadRawWithin(&byte, 1, 50), 0);
}

// A drive that sends half of a 1000-value buffer reply and falls silent holds the call (and the
// link's lock) no longer than the reply's time at the line's rate, doubled, plus the read time-out.
TEST_F(SerialTransportTest, HalfAStreamReplyEndsTheCommandWithinItsDeadline)
{
    std::thread drive([&] {
        const Bytes request = pty.receive();
        Bytes half(request.begin(), request.end());
        half.resize(6 + 2000, 0x5A);
        pty.send(half);
    });
    std::vector<std::uint32_t> values(1000, 0);
    const auto start = std::chrono::steady_clock::now();
    const int result = drivelink::RunStreamCommand(comm.get(), 2, [&](drivelink::StreamLink& link) {
        return drivelink::StreamReadObjectBuffer(link, 2, 0x6064, values.data(), 1000);
    });
    const long long ms = tunneltest::msSince(start);
    drive.join();
    EXPECT_EQ(result, -1);
    // 4006 bytes at 115200 baud take 0.38 s; doubled, plus the 50 ms read time-out.
    EXPECT_LT(ms, 1500);
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));
}

TEST_F(SerialTransportTest, SdoTransfersAndTheirFailuresReleaseTheLock)
{
    // The drive's reply waits in the line before the request goes out.
    pty.send(driveFrame(0x585, {0x4B, 0x00, 0x10, 0x00, 0x34, 0x12, 0, 0}));
    std::uint16_t value = 0;
    std::uint32_t abort = 0;
    EXPECT_EQ(comm->UploadU16(5, 0x1000, 0, &value, &abort, 0), 0);
    EXPECT_EQ(value, 0x1234);
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));

    // An abort, a silent line and a hung-up line all fail and leave the lock free.
    pty.send(driveFrame(0x585, {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06}));
    std::uint32_t v32 = 0;
    EXPECT_EQ(comm->UploadU32(5, 0x1000, 0, &v32, &abort, 0), -1);
    EXPECT_EQ(abort, 0x06020000u);
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));
    EXPECT_EQ(comm->UploadU32(5, 0x1000, 0, &v32, &abort, 0), -1);
    EXPECT_EQ(abort, 0u);
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));
    pty.closeMaster();
    EXPECT_EQ(comm->DownloadU32(5, 0x6040, 0, 6, &abort, 0), -1);
    EXPECT_EQ(abort, 0u);
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));
}

} // namespace
