#include "drivelink/src/tunnel/canopen_comm_tcp_sock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/drivelink/tunnel/tunnel_test_util.h"
#include "tests/platform/net/loopback_peer.h"

using drivelink::CanOpenComm;
using drivelink::CanOpenCommTcpSock;
using drivelink::TcpIpSocketWin32Comm;
using namespace drivelink::tunnel;
using trelm::testing::LoopbackPeer;
using tunneltest::Bytes;
using tunneltest::driveFrame;
using tunneltest::operator+;

namespace {

constexpr int kTimeoutMs = 1000; // as the TCP open sets it

class TcpTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* dev = new TcpIpSocketWin32Comm("TCP Socket", "127.0.0.1", server.port());
        dev->SetTimeouts(kTimeoutMs, kTimeoutMs);
        ASSERT_EQ(dev->Connect(), 0);
        comm = std::make_unique<CanOpenCommTcpSock>(dev);
        ASSERT_GE(server.accept(), 0);
    }
    tunneltest::Received receive() { return tunneltest::receiveFrame(*comm); }
    // A motion-data reply of the drive carrying recognisable values.
    static Bytes motionReply(std::uint8_t command)
    {
        const MotionValues v{{0x1001, 0x1002},         {0x21, 0x22},
                             {0x3001, 0x3002},         {0x40000001, 0x40000002},
                             {0x50000001, 0x50000002}, {0x60000001, 0x60000002}};
        Bytes msg(kMotionMessageSize);
        BuildMotionMessage(command, 0x99, v, msg.data());
        return msg;
    }
    struct MotionOut {
        std::uint16_t a[2] = {}, c[2] = {};
        std::uint8_t b[2] = {};
        std::uint32_t d[2] = {}, e[2] = {}, f[2] = {};
    };

    // A drive answering in order, from a thread of its own: takes the resync upload into marker,
    // sends what it still owed and then `resynced`, takes the request of requestSize bytes into
    // request and sends answer.
    std::thread resyncedDrive(Bytes owed, Bytes resynced, std::size_t requestSize, Bytes answer,
                              Bytes& marker, Bytes& request)
    {
        return std::thread([=, this, &marker, &request] {
            marker = server.receive(19);
            server.send(owed + resynced);
            request = server.receive(requestSize);
            server.send(answer);
        });
    }

    LoopbackPeer server;
    std::unique_ptr<CanOpenCommTcpSock> comm;
};

const Bytes kReply = {0x43, 0x18, 0x10, 0x01, 0x78, 0x56, 0x34, 0x12};

TEST_F(TcpTransportTest, SendsTheGoldenFrame)
{
    EXPECT_EQ(comm->transportType(), drivelink::TransportTcpSock);
    const std::uint8_t data[4] = {0x40, 0x00, 0x10, 0x00};
    EXPECT_EQ(comm->SendFrame(0x601, data, 4), 4);
    EXPECT_EQ(server.receive(19), Bytes({0x02, 0xF0, 0x00, 0x0D, 0x01, 0x06, 0x00, 0x00, 0x04, 0x40,
                                         0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x03}));
    EXPECT_EQ(comm->SendFrame(0x705, data, 0), 0);
    EXPECT_EQ(server.receive(19).size(), 19u);
}

TEST_F(TcpTransportTest, AssemblesFramesAcrossSegmentsAndAfterJunk)
{
    const Bytes frame = driveFrame(0x581, kReply);
    Bytes badChecksum = frame;
    badChecksum[17] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes input;
        std::size_t piece;
    } cases[] = {
        {"whole", frame, 64},
        {"byte by byte", frame, 1},
        {"in three pieces", frame, 7},
        {"after junk with start bytes",
         Bytes{0x02, 0x55, 0x02, 0xF0, 0x11, 0x02, 0xF0, 0xFE, 0x0D, 0x33} + frame, 64},
        {"after a frame with a bad checksum", badChecksum + frame, 5},
        {"after many junk bytes", Bytes(40, 0x77) + frame, 64},
    };
    for (const auto& c : cases) {
        std::thread writer = server.sendInPieces(c.input, c.piece, 1);
        const auto got = receive();
        writer.join();
        EXPECT_EQ(got.result, 8) << c.what;
        EXPECT_EQ(got.cobId, 0x581u) << c.what;
        EXPECT_EQ(got.data, kReply) << c.what;
    }
}

TEST_F(TcpTransportTest, KeepsEarlyBytesForTheNextReads)
{
    Bytes twelve = driveFrame(0x185, {1, 2, 3, 4, 5, 6, 7, 8});
    twelve[8] = 12;
    twelve[17] = TunnelChecksum(0xFE, twelve.data() + 4, 13);
    ASSERT_TRUE(server.send(driveFrame(0x581, kReply) + twelve + Bytes{0xC1, 0xC2, 0xC3}));
    EXPECT_EQ(receive().cobId, 0x581u);
    const auto second = receive();
    EXPECT_EQ(second.result, 8);
    EXPECT_EQ(second.cobId, 0x185u);
    std::uint8_t raw[8] = {};
    ASSERT_EQ(comm->ReadRaw(raw, 8), 3);
    EXPECT_EQ(Bytes(raw, raw + 3), Bytes({0xC1, 0xC2, 0xC3}));
}

TEST_F(TcpTransportTest, SilenceAndAClosedPeerEndTheReceive)
{
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(receive().result, -1);
    EXPECT_GE(tunneltest::msSince(t0), kTimeoutMs - 10);
    EXPECT_LT(tunneltest::msSince(t0), 3000);

    // Half a frame, then silence.
    const Bytes frame = driveFrame(0x581, kReply);
    ASSERT_TRUE(server.send(Bytes(frame.begin(), frame.begin() + 9)));
    EXPECT_EQ(receive().result, -1);

    server.closePeer();
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(receive().result, -1);
    EXPECT_LT(tunneltest::msSince(t0), kTimeoutMs);
    // Sending to the closed peer fails in the end and the process lives on.
    int r = 0;
    for (int i = 0; i < 50 && r >= 0; ++i)
        r = comm->SendFrame(0x601, kReply.data(), 8);
    EXPECT_EQ(r, -1);
}

TEST_F(TcpTransportTest, EndlessJunkEndsTheReceiveAtItsTimeOut)
{
    // A peer that never stops sending bytes without a frame in them.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const Bytes junk(65536, 0x55);
        while (!stop && server.send(junk)) {
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(receive().result, -1);
    EXPECT_LT(tunneltest::msSince(t0), 3 * kTimeoutMs);
    stop = true;
    comm.reset(); // the peer's blocked send then fails
    flood.join();
}

TEST_F(TcpTransportTest, FlushDrainsALateReplyWithoutWaiting)
{
    ASSERT_TRUE(server.send(driveFrame(0x581, kReply) + Bytes{0x02, 0xF0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(comm->SendFrame(0x601, kReply.data(), 4), 4); // nothing read yet
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comm->Flush(), 0);
    EXPECT_LT(tunneltest::msSince(t0), kTimeoutMs);
    ASSERT_TRUE(server.send(driveFrame(0x582, kReply)));
    EXPECT_EQ(receive().cobId, 0x582u);
}

// The tunnel frame of an upload request to node 1.
Bytes uploadRequest(std::uint16_t index, std::uint8_t sub)
{
    const std::uint8_t data[4] = {0x40, static_cast<std::uint8_t>(index),
                                  static_cast<std::uint8_t>(index >> 8), sub};
    const auto f = EncodeFrame(kCmdFrameToDrive, 0x601, data, 4);
    return Bytes(f.begin(), f.end());
}

// The answer of node 1 to an upload: the object's echo and a 32-bit value.
Bytes uploadAnswer(std::uint16_t index, std::uint8_t sub, std::uint32_t value)
{
    return driveFrame(
        0x581, {0x43, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), sub,
                static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

// After an upload went unanswered, the next request to that node is preceded by a resync: an
// upload of 0x1000:0, whose answer ends what the node still had to send. The late answer before it
// is dropped, and the request's own answer is taken.
TEST_F(TcpTransportTest, AfterAnUnansweredRequestTheNodeIsResyncedFirst)
{
    std::uint32_t value = 0, abort = 0;
    EXPECT_EQ(comm->UploadU32(1, 0x1018, 1, &value, &abort, 0), -1);
    EXPECT_EQ(server.receive(19), uploadRequest(0x1018, 1));
    Bytes marker, request;
    std::thread drive =
        resyncedDrive(uploadAnswer(0x1018, 1, 0xDEADBEEF), uploadAnswer(0x1000, 0, 0x20192), 19,
                      uploadAnswer(0x1018, 1, 5), marker, request);
    EXPECT_EQ(comm->UploadU32(1, 0x1018, 1, &value, &abort, 0), 0);
    drive.join();
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(marker, uploadRequest(0x1000, 0));
    EXPECT_EQ(request, uploadRequest(0x1018, 1));

    // In step: the next request goes out alone.
    std::thread again = server.answerInPieces(19, uploadAnswer(0x1018, 2, 6), 64, 0);
    EXPECT_EQ(comm->UploadU32(1, 0x1018, 2, &value, &abort, 0), 0);
    again.join();
    EXPECT_EQ(value, 6u);
}

// A resync nobody answers fails the call as unanswered without sending its request. The next
// resync asks another object than any upload that may still be answered late (0x1000:0 itself
// here, then the first resync's), and once answered the link goes on.
TEST_F(TcpTransportTest, AnUnansweredResyncFailsTheCallAndTheNextAsksAnotherObject)
{
    comm->device()->SetTimeouts(200, 200);
    std::uint32_t value = 0, abort = 0;
    EXPECT_EQ(comm->UploadU32(1, 0x1000, 0, &value, &abort, 0), -1);
    EXPECT_EQ(server.receive(19), uploadRequest(0x1000, 0));
    EXPECT_EQ(comm->UploadU32(1, 0x6041, 0, &value, &abort, 0), -1);
    EXPECT_EQ(server.receive(38, 300), uploadRequest(0x1018, 1)) << "the request went out";
    EXPECT_EQ(comm->UploadU32(1, 0x6041, 0, &value, &abort, 0), -1);
    EXPECT_EQ(server.receive(38, 300), uploadRequest(0x1018, 2));
    EXPECT_EQ(comm->UnansweredCount(1), 3u);

    Bytes marker, request;
    std::thread drive = resyncedDrive(
        uploadAnswer(0x1000, 0, 0x20192) + uploadAnswer(0x1018, 1, 0xA5)
            + uploadAnswer(0x1018, 2, 1),
        uploadAnswer(0x1018, 3, 2), 19, uploadAnswer(0x6041, 0, 0x237), marker, request);
    EXPECT_EQ(comm->UploadU32(1, 0x6041, 0, &value, &abort, 0), 0);
    drive.join();
    EXPECT_EQ(value, 0x237u);
    EXPECT_EQ(marker, uploadRequest(0x1018, 3));
    EXPECT_EQ(request, uploadRequest(0x6041, 0));
}

TEST_F(TcpTransportTest, MotionDataMessagesHaveTheirByteLayout)
{
    const std::uint16_t a[2] = {0x1122, 0x3344}, c[2] = {0x7788, 0x99AA};
    const std::uint8_t b[2] = {0x55, 0x66};
    const std::uint32_t d[2] = {1, 2}, e[2] = {3, 4}, f[2] = {0xFFFFFFFF, 0x80000000};
    for (std::uint8_t command : {kCmdMotionData, kCmdSendRecvMotionRequest}) {
        const int r = command == kCmdMotionData
                          ? comm->SendMotionData(0x1A7, a, b, c, d, e, f, 0x55)
                          : comm->SendRecvMotionDataReq(0x1A7, a, b, c, d, e, f, 0x55);
        EXPECT_EQ(r, 0);
        const Bytes got = server.receive(42);
        ASSERT_EQ(got.size(), 42u);
        Bytes expected(42);
        BuildMotionMessage(command, 0xA7,
                           {{0x1122, 0x3344},
                            {0x55, 0x66},
                            {0x7788, 0x99AA},
                            {1, 2},
                            {3, 4},
                            {0xFFFFFFFF, 0x80000000}},
                           expected.data());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got[2], command);
        EXPECT_EQ(got[4], 0xA7);  // the id's low byte
        EXPECT_EQ(got[22], 0x00); // record 1 leads with 0
    }
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));
}

TEST_F(TcpTransportTest, MotionDataRepliesAreCheckedWhole)
{
    MotionOut out;
    // The request: 02 F0 32 02 id0 id1 checksum 03; the reply follows a few junk bytes.
    Bytes request;
    std::thread peer([&] {
        request = server.receive(8);
        server.send(Bytes{0x00, 0x11} + motionReply(kCmdMotionDataReply));
    });
    EXPECT_EQ(comm->RecvMotionData(0x105, out.a, out.b, out.c, out.d, out.e, out.f, 0x07), 0);
    peer.join();
    EXPECT_EQ(request, Bytes({0x02, 0xF0, 0x32, 0x02, 0x05, 0x07, 0x40, 0x03}));
    EXPECT_EQ(out.a[0], 0x1001);
    EXPECT_EQ(out.a[1], 0x1002);
    EXPECT_EQ(out.b[1], 0x22);
    EXPECT_EQ(out.c[0], 0x3001);
    EXPECT_EQ(out.d[1], 0x40000002u);
    EXPECT_EQ(out.e[0], 0x50000001u);
    EXPECT_EQ(out.f[1], 0x60000002u);

    // The send-receive reply is read without a request: what waits is its answer.
    ASSERT_TRUE(server.send(motionReply(kCmdSendRecvMotionReply)));
    MotionOut res;
    EXPECT_EQ(comm->SendRecvMotionDataRes(0, res.a, res.b, res.c, res.d, res.e, res.f, 0), 0);
    EXPECT_EQ(res.f[0], 0x60000001u);

    // Wrong checksum, wrong command, too much junk, silence: -1, the reply gone, the lock free.
    // Silence costs eleven reads of a read time-out each.
    comm->device()->SetTimeouts(100, 100);
    Bytes badChecksum = motionReply(kCmdMotionDataReply);
    badChecksum[40] ^= 1;
    const Bytes cases[] = {badChecksum, motionReply(kCmdSendRecvMotionReply),
                           Bytes(11, 0x44) + motionReply(kCmdMotionDataReply), Bytes{}};
    for (const Bytes& reply : cases) {
        std::thread answer = server.answerInPieces(8, reply, 64, 0);
        EXPECT_EQ(comm->RecvMotionData(1, out.a, out.b, out.c, out.d, out.e, out.f, 2), -1);
        answer.join();
        EXPECT_TRUE(tunneltest::lockIsFree(*comm));
    }
    ASSERT_TRUE(server.send(driveFrame(0x581, kReply)));
    EXPECT_EQ(receive().cobId, 0x581u); // the stream is still in step
}

// A buffer reply with `byte3` after the command: value i holds i, i + 0x40, i + 0x80, i + 0xC0.
Bytes bufferReply(std::uint8_t byte3)
{
    Bytes reply = {0x02, 0xF0, 0x41, byte3};
    for (int i = 0; i < 250; ++i)
        for (int k = 0; k < 4; ++k)
            reply.push_back(static_cast<std::uint8_t>(i + k * 0x40));
    return reply;
}

TEST_F(TcpTransportTest, BufferUploadReads1004BytesInPieces)
{
    const Bytes reply = bufferReply(0x07);
    std::vector<std::uint32_t> values(250);
    Bytes request;
    std::thread peer([&] {
        request = server.receive(7);
        server.sendInPieces(reply + driveFrame(0x581, kReply), 250, 1).join();
    });
    EXPECT_EQ(comm->GetBufData(0x107, values.data()), 250);
    peer.join();
    EXPECT_EQ(request, Bytes({0x02, 0xF0, 0x40, 0x01, 0x07, 0x48, 0x03}));
    EXPECT_EQ(values[0], 0xC0804000u);
    EXPECT_EQ(values[249], 0xB97939F9u);
    EXPECT_EQ(receive().cobId, 0x581u); // bytes after the reply stay for the next read

    Bytes wrong = reply;
    wrong[2] = 0x33;
    const Bytes cases[] = {wrong, Bytes(reply.begin(), reply.begin() + 500)}; // short, then silence
    for (const Bytes& answer : cases) {
        std::thread peer = server.answerInPieces(7, answer, 1024, 0);
        EXPECT_EQ(comm->GetBufData(7, values.data()), -1);
        peer.join();
        EXPECT_TRUE(tunneltest::lockIsFree(*comm));
    }
    server.closePeer();
    EXPECT_EQ(comm->GetBufData(1, values.data()), -1);
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));
}

// A fetch nobody answers ends at its first read time-out and counts as the link's own unanswered
// command, not as the home node's. The next fetch resyncs with that node first, so the late block
// is dropped and the fetch gets its own.
TEST_F(TcpTransportTest, AFetchAfterAnUnansweredOneGetsItsOwnBlock)
{
    comm->device()->SetTimeouts(300, 300);
    comm->SetHomeNode(1);
    const auto block = [](std::uint8_t fill) {
        Bytes reply = {0x02, 0xF0, 0x41, 0xE8};
        reply.resize(kBufferReplySize, fill);
        return reply;
    };
    std::vector<std::uint32_t> values(250);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comm->GetBufData(1, values.data()), -1);
    EXPECT_LT(tunneltest::msSince(t0), 900) << "silence held the fetch past one time-out";
    EXPECT_EQ(server.receive(7).size(), 7u);
    EXPECT_EQ(comm->UnansweredCount(CanOpenComm::kLinkItself), 1u);
    EXPECT_EQ(comm->UnansweredCount(1), 0u);

    Bytes marker, request;
    std::thread drive = resyncedDrive(block(0x11), uploadAnswer(0x1000, 0, 0x20192), 7, block(0x22),
                                      marker, request);
    EXPECT_EQ(comm->GetBufData(2, values.data()), 250);
    drive.join();
    EXPECT_EQ(values[0], 0x22222222u);
    EXPECT_EQ(values[249], 0x22222222u);
    EXPECT_EQ(marker, uploadRequest(0x1000, 0));
    EXPECT_EQ(request, Bytes({0x02, 0xF0, 0x40, 0x01, 0x02, 0x43, 0x03}));
}

// The link's own commands are counted apart from the nodes: a fetch left unanswered fails the
// fetch queued behind it at once, unsent, while an upload of the home node queued behind it too
// goes out and gets its answer.
TEST_F(TcpTransportTest, AnUnansweredFetchFailsOnlyTheOwnCommandsQueuedBehindIt)
{
    comm->device()->SetTimeouts(300, 300);
    comm->SetHomeNode(1);
    std::vector<std::uint32_t> values(250), queuedValues(250);
    std::uint32_t value = 0, abort = 0;
    std::thread first([&] { EXPECT_EQ(comm->GetBufData(1, values.data()), -1); });
    EXPECT_EQ(server.receive(7).size(), 7u);
    const auto t0 = std::chrono::steady_clock::now();
    long long queuedEnd = 0;
    std::thread queued([&] {
        EXPECT_EQ(comm->GetBufData(2, queuedValues.data()), -1);
        queuedEnd = tunneltest::msSince(t0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread upload([&] { EXPECT_EQ(comm->UploadU32(1, 0x1018, 1, &value, &abort, 0), 0); });
    EXPECT_EQ(server.receive(19, 2000), uploadRequest(0x1018, 1))
        << "the queued fetch went out, or the upload did not";
    server.send(uploadAnswer(0x1018, 1, 5));
    first.join();
    queued.join();
    upload.join();
    EXPECT_LT(queuedEnd, 600) << "the queued fetch waited a time-out of its own";
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(comm->UnansweredCount(CanOpenComm::kLinkItself), 1u);
    EXPECT_EQ(comm->UnansweredCount(1), 0u);
}

// Without a home node nobody can be asked: the next fetch first passes over the bytes the
// unanswered one still had coming, drive frames in front of them uncounted. While they have not
// all come the fetch fails unsent; a block that never comes is given up a few reply windows after
// it went unanswered, so that the link goes on.
TEST_F(TcpTransportTest, WithoutAHomeNodeTheNextFetchPassesOverTheLateBlock)
{
    comm->device()->SetTimeouts(300, 300);
    ASSERT_EQ(comm->HomeNode(), 0);
    const auto block = [](std::uint8_t fill) {
        Bytes reply = {0x02, 0xF0, 0x41, 0xE8};
        reply.resize(kBufferReplySize, fill);
        return reply;
    };
    const Bytes late = block(0x11);
    const Bytes heartbeat = driveFrame(0x702, {0x05});
    // The late block's last bytes come a little after the rest.
    constexpr long kTail = 19;
    const struct Case {
        const char* what;
        std::size_t inTime; // bytes of the late block that came before the fetch gave up
        Bytes inFront;      // what comes before the rest of it
    } cases[] = {
        {"the whole block late", 0, {}},
        {"its second half late", 500, {}},
        {"heartbeats in front of the late block", 0, heartbeat + heartbeat},
    };
    std::vector<std::uint32_t> values(250);
    // A fetch of buffer 1 gives up with inTime bytes of its block come.
    const auto unanswered = [&](std::size_t inTime) {
        const std::uint32_t before = comm->UnansweredCount(CanOpenComm::kLinkItself);
        std::thread first([&] {
            server.receive(7);
            server.send(Bytes(late.begin(), late.begin() + static_cast<long>(inTime)));
        });
        EXPECT_EQ(comm->GetBufData(1, values.data()), -1);
        first.join();
        EXPECT_EQ(comm->UnansweredCount(CanOpenComm::kLinkItself), before + 1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unanswered(c.inTime);

        Bytes request;
        std::thread drive([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server.send(c.inFront
                        + Bytes(late.begin() + static_cast<long>(c.inTime), late.end() - kTail));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            server.send(Bytes(late.end() - kTail, late.end()));
            request = server.receive(7, 3000);
            server.send(block(0x22));
        });
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(comm->GetBufData(2, values.data()), 250);
        const long long ms = tunneltest::msSince(t0);
        drive.join();
        EXPECT_EQ(values[0], 0x22222222u) << "the late block was taken for the answer";
        EXPECT_EQ(values[249], 0x22222222u);
        EXPECT_EQ(request, Bytes({0x02, 0xF0, 0x40, 0x01, 0x02, 0x43, 0x03}));
        EXPECT_LT(ms, 900) << "the pass-over waited past the late block";
    }

    SCOPED_TRACE("the block never comes");
    const auto noted = std::chrono::steady_clock::now();
    unanswered(0);
    // Within a reply window nothing comes: the fetch fails without sending its request.
    Bytes request;
    std::thread drive([&] { request = server.receive(7, 1500); });
    EXPECT_EQ(comm->GetBufData(2, values.data()), -1);
    drive.join();
    EXPECT_TRUE(request.empty()) << "a fetch went out while the late block could still come";
    // A few reply windows on, the link gives up on it and goes on.
    std::this_thread::sleep_until(noted
                                  + std::chrono::milliseconds(CanOpenComm::kOwnLateWindows * 1000));
    std::thread answer([&] {
        request = server.receive(7, 3000);
        server.send(block(0x33));
    });
    EXPECT_EQ(comm->GetBufData(2, values.data()), 250);
    answer.join();
    EXPECT_EQ(request, Bytes({0x02, 0xF0, 0x40, 0x01, 0x02, 0x43, 0x03}));
    EXPECT_EQ(values[0], 0x33333333u);
}

// What waited on the link before the request is dropped, drive frames in front of the reply are
// passed over, and the byte after the reply's command is not examined (drives put the length's low
// byte there, some the buffer number, some 0).
TEST_F(TcpTransportTest, BufferAndMotionRepliesAreTheirRequestsOwn)
{
    const Bytes heartbeat = driveFrame(0x702, {0x05});
    std::vector<std::uint32_t> values(250);
    struct Case {
        const char* what;
        Bytes waiting;
        Bytes answer;
        int result;
    } cases[] = {
        {"a stale reply and a frame tail wait", bufferReply(2) + Bytes{0x00, 0x0D, 0x68, 0x03},
         bufferReply(3), 250},
        {"heartbeats before the reply", {}, heartbeat + heartbeat + bufferReply(3), 250},
        {"a heartbeat waits, another comes first", heartbeat, heartbeat + bufferReply(3), 250},
        {"byte 3 is the length's low byte", {}, bufferReply(0xE8), 250},
        {"byte 3 is 0", {}, bufferReply(0), 250},
        {"byte 3 is the buffer number", {}, bufferReply(3), 250},
    };
    for (const auto& c : cases) {
        if (!c.waiting.empty()) {
            ASSERT_TRUE(server.send(c.waiting));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Pieces that split the frames; the reply's rest comes in fewer receives than allowed.
        std::thread peer = server.answerInPieces(7, c.answer, 150, 1);
        EXPECT_EQ(comm->GetBufData(3, values.data()), c.result) << c.what;
        peer.join();
        if (c.result > 0) {
            EXPECT_EQ(values[1], 0xC1814101u) << c.what;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // A stale motion reply with other values waits; the answer comes after heartbeats.
    MotionOut out;
    Bytes stale = motionReply(kCmdMotionDataReply);
    stale[5] = 0x77;
    stale[40] = TunnelChecksum(kCmdMotionDataReply, stale.data() + 4, kMotionPayload);
    ASSERT_TRUE(server.send(stale));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread peer =
        server.answerInPieces(8, heartbeat + heartbeat + motionReply(kCmdMotionDataReply), 13, 1);
    EXPECT_EQ(comm->RecvMotionData(1, out.a, out.b, out.c, out.d, out.e, out.f, 2), 0);
    peer.join();
    EXPECT_EQ(out.a[0], 0x1001);
    ASSERT_TRUE(server.send(heartbeat + motionReply(kCmdSendRecvMotionReply)));
    EXPECT_EQ(comm->SendRecvMotionDataRes(0, out.a, out.b, out.c, out.d, out.e, out.f, 0), 0);
    EXPECT_EQ(out.f[0], 0x60000001u);
}

// Each receive of a motion-data or buffer reply waits its own time-out, up to the number of
// receives allowed: a reply in pieces that together take longer than one time-out still comes, and
// a peer that drips its bytes is given up after the allowed receives.
TEST_F(TcpTransportTest, EachReceiveOfAReplyWaitsItsOwnTimeOut)
{
    comm->device()->SetTimeouts(300, 300);
    Bytes buffer = {0x02, 0xF0, 0x41, 0x01};
    buffer.resize(kBufferReplySize, 0x5A);
    std::vector<std::uint32_t> values(250);
    std::thread writer = server.answerInPieces(7, buffer, 400, 200);
    EXPECT_EQ(comm->GetBufData(1, values.data()), 250);
    writer.join();
    EXPECT_EQ(values[249], 0x5A5A5A5Au);

    MotionOut out;
    writer = server.answerInPieces(8, Bytes{0x00} + motionReply(kCmdMotionDataReply), 15, 200);
    EXPECT_EQ(comm->RecvMotionData(1, out.a, out.b, out.c, out.d, out.e, out.f, 2), 0);
    writer.join();
    EXPECT_EQ(out.f[1], 0x60000002u);

    // One byte every 50 ms: the eleventh receive is not made.
    writer = server.answerInPieces(7, Bytes(buffer.begin(), buffer.begin() + 30), 1, 50);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(comm->GetBufData(1, values.data()), -1);
    EXPECT_LT(tunneltest::msSince(start), 2000);
    EXPECT_TRUE(tunneltest::lockIsFree(*comm));
    writer.join();
}

} // namespace
