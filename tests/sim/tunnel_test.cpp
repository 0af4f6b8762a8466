// The tunnel frame, its parser, and the TCP and pseudo-terminal endpoints that speak it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "sim/simulator.h"
#include "sim/tunnel.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {
using namespace std::chrono_literals;
using test::Bytes;
using test::TcpClient;

// Pins the tunnel's bytes against one fixed request, first with the encoder and parser alone, then
// through a running simulator. The request reads object 0x1000 of node 1, so a reply shows that
// the frame was parsed, reached the node and was encoded on the way back. The endpoint tests
// follow one order: add a node, open the endpoint, start the simulator, then connect a client.
// Several end with this request again, to prove that the link still works after a fault, a flood
// or ignored commands.
const Bytes kGolden{0x02, 0xF0, 0x00, 0x0D, 0x01, 0x06, 0x00, 0x00, 0x04, 0x40,
                    0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x03};

TEST(SimTunnelFrame, GoldenVectorBothWays)
{
    // In the 19 bytes the identifier 0x601 stands low byte first at offset 4, the DLC at 8, eight
    // data bytes at 9 to 16, the checksum at 17 and the end byte at 18.
    const SimFrame frame = SimFrame::make(0x601, {0x40, 0x00, 0x10, 0x00});
    auto encoded = encodeTunnelFrame(tunnel_cmd::HostFrame, frame);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), kGolden);
    TunnelParser parser;
    std::vector<TunnelMessage> out;
    parser.feed(kGolden.data(), kGolden.size(), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(decodeTunnelFrame(out[0]), frame);
}

TEST(SimTunnelFrame, DlcZeroAndCappedDlc)
{
    auto empty = encodeTunnelFrame(tunnel_cmd::DriveFrame, SimFrame::make(0x705, {}));
    EXPECT_EQ(empty[8], 0);
    // A frame is 19 bytes long whatever its DLC, so the unused data bytes must be zero and not
    // leftovers.
    EXPECT_TRUE(
        std::all_of(empty.begin() + 9, empty.begin() + 17, [](uint8_t b) { return b == 0; }));
    // A host frame announcing DLC 12 carries 8 data bytes.
    Bytes twelve = kGolden;
    twelve[8] = 12;
    // The sum covers 15 bytes, from the command at offset 2 to the last data byte at 16. For the
    // golden frame it is 0x0D+0x01+0x06+0x04+0x40+0x10 = 0x68. It has to be renewed here, or the
    // frame would be dropped for its checksum and the DLC cap never reached.
    twelve[17] = tunnelChecksum(&twelve[2], 15);
    TunnelParser parser;
    std::vector<TunnelMessage> out;
    parser.feed(twelve.data(), twelve.size(), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(decodeTunnelFrame(out[0]).dlc, 8);
}

// Each stream lists how many golden frames must survive it. The damaged frames stand directly
// before a good one, so the parser has to resume its search without losing the start of the next
// frame.
TEST(SimTunnelParser, FindsFramesInADirtyStream)
{
    Bytes badSum = kGolden;
    badSum[17] ^= 1;
    Bytes badEnd = kGolden;
    badEnd[18] = 0x04;
    struct Case {
        const char* what;
        Bytes stream;
        size_t frames;
    } cases[] = {
        {"junk before",
         [] {
             Bytes b{0x11, 0x22, 0x33};
             b.insert(b.end(), kGolden.begin(), kGolden.end());
             return b;
         }(),
         1},
        {"false start before",
         [] {
             // Two traps: a start byte without 0xF0 after it, then a full start with an unknown
             // command. The next byte is the real frame's 0x02, which would be lost if it were
             // taken as the length.
             Bytes b{0x02, 0x11, 0x02, 0xF0, 0x77};
             b.insert(b.end(), kGolden.begin(), kGolden.end());
             return b;
         }(),
         1},
        {"back to back",
         [] {
             Bytes b = kGolden;
             b.insert(b.end(), kGolden.begin(), kGolden.end());
             return b;
         }(),
         2},
        {"bad checksum then good",
         [&] {
             // The damaged frame differs in one bit, 0x69 for 0x68, so only the checksum can tell
             // it from the good one.
             Bytes b = badSum;
             b.insert(b.end(), kGolden.begin(), kGolden.end());
             return b;
         }(),
         1},
        {"bad end byte then good",
         [&] {
             Bytes b = badEnd;
             b.insert(b.end(), kGolden.begin(), kGolden.end());
             return b;
         }(),
         1},
        {"unknown command", Bytes{0x02, 0xF0, 0x77, 0x01, 0x00, 0x78, 0x03}, 0},
        {"wrong length",
         [] {
             Bytes b = kGolden;
             // A frame message must announce exactly 13 bytes; 12 yields nothing, even though all
             // 19 bytes arrive.
             b[3] = 0x0C;
             return b;
         }(),
         0},
    };
    for (const auto& c : cases) {
        // The same stream goes in byte by byte, in fives and whole. The parser must keep a partial
        // frame between calls to feed, and the result must not depend on where the cuts fall.
        for (size_t chunk : {size_t(1), size_t(5), c.stream.size()}) {
            TunnelParser parser;
            std::vector<TunnelMessage> out;
            for (size_t i = 0; i < c.stream.size(); i += chunk)
                parser.feed(c.stream.data() + i, std::min(chunk, c.stream.size() - i), out);
            EXPECT_EQ(out.size(), c.frames) << c.what << ", chunks of " << chunk;
            for (auto& m : out)
                EXPECT_EQ(m.bytes, kGolden) << c.what;
        }
    }
}

// The encoder returns a fixed-size array; this copies it into Bytes so that it compares directly
// with what a client read.
Bytes driveFrame(const SimFrame& f)
{
    auto a = encodeTunnelFrame(tunnel_cmd::DriveFrame, f);
    return Bytes(a.begin(), a.end());
}

class SimTcpLink : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so parallel test runs do not collide. The returned
    // line must name the port really bound, which the tests then connect to.
    void SetUp() override
    {
        sim.addNode(test::nodeConfig(1));
        const std::string line = sim.serveTcp("127.0.0.1", 0);
        EXPECT_EQ(line.rfind("tcp 127.0.0.1:", 0), 0u) << line;
        port = sim.tcpPort();
        EXPECT_NE(port, 0);
        EXPECT_EQ(line, "tcp 127.0.0.1:" + std::to_string(port));
        sim.start();
    }
    // The answer to the golden request: 0x581 is 0x580 plus node 1, 0x43 marks a four-byte value,
    // then come index 0x1000 and subindex 0. The value 0x00020192 follows low byte first.
    Bytes deviceTypeReply()
    {
        return driveFrame(SimFrame::make(0x581, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00}));
    }
    Simulator sim;
    uint16_t port = 0;
};

TEST_F(SimTcpLink, AnswersTheGoldenRequest)
{
    TcpClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(kGolden);
    EXPECT_EQ(client.read(19), deviceTypeReply());
}

TEST_F(SimTcpLink, RequestSplitAcrossWritesAndAfterJunk)
{
    TcpClient client(port);
    client.send({0x55, 0x03});
    for (uint8_t b : kGolden) {
        client.send({b});
        // The pause makes it likely that each byte arrives in a read of its own, so the endpoint
        // has to assemble the frame across reads.
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(client.read(19), deviceTypeReply());
}

TEST_F(SimTcpLink, NewClientReplacesTheOld)
{
    TcpClient first(port);
    ASSERT_TRUE(first.connected());
    first.send(kGolden);
    // Waiting for the full reply proves that the first client was already being served before the
    // second one connects.
    ASSERT_EQ(first.read(19).size(), 19u);
    TcpClient second(port);
    ASSERT_TRUE(second.connected());
    EXPECT_TRUE(first.read(1, 2000).empty());
    EXPECT_TRUE(first.closed());
    second.send(kGolden);
    EXPECT_EQ(second.read(19), deviceTypeReply());
}

TEST_F(SimTcpLink, MotionDataCommands)
{
    TcpClient client(port);
    // Two records of 18 bytes each. Bytes count up from 1, so a shifted or swapped copy shows at
    // once.
    Bytes records(36);
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = uint8_t(i + 1);
    records[18] = 0; // lead byte of record 1
    client.send(encodeMessage(tunnel_cmd::MotionData, records));
    EXPECT_TRUE(client.read(1, 100).empty()); // 0x30 has no reply

    client.send(encodeMessage(tunnel_cmd::MotionRequest, {0x07, 0x09}));
    // 42 bytes are the 4-byte head, 36 (0x24) bytes of records, the checksum and the end byte.
    Bytes reply = client.read(42);
    ASSERT_EQ(reply.size(), 42u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x02, 0xF0, 0x33, 0x24}));
    // The lead byte of each record comes from the request, 0x07 and 0x09, while the 17 bytes after
    // it are those stored by the earlier MotionData. Record 1 therefore starts at 4 + 18 = 22.
    EXPECT_EQ(reply[4], 0x07);
    EXPECT_EQ(reply[22], 0x09);
    EXPECT_EQ(Bytes(reply.begin() + 5, reply.begin() + 22),
              Bytes(records.begin() + 1, records.begin() + 18));
    EXPECT_EQ(reply[40], tunnelChecksum(&reply[2], 38));
    EXPECT_EQ(reply[41], 0x03);

    records[1] = 0xAA;
    // Stores and reads back in one exchange: the changed byte must already be in this reply, not
    // in the one after it.
    client.send(encodeMessage(tunnel_cmd::SendReceiveRequest, records));
    reply = client.read(42);
    ASSERT_EQ(reply.size(), 42u);
    EXPECT_EQ(reply[2], 0x35);
    EXPECT_EQ(reply[5], 0xAA);
    EXPECT_EQ(reply[40], tunnelChecksum(&reply[2], 38));

    auto journal = sim.journal();
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [](auto& e) {
        return e.tunnelCommand == tunnel_cmd::MotionData && e.direction == Direction::Received
               && e.port == "tcp";
    }));
}

TEST_F(SimTcpLink, BufferReplyCarriesTheCaptureObject)
{
    sim.withNode(1, [](Node& n) {
        // Subindex s holds -s, so each sample tells its own position and the sign must survive the
        // trip.
        for (int s = 1; s <= 250; ++s)
            n.objects().add(0x5203, uint8_t(s), ValueType::I32, Access::ReadOnly, uint32_t(-s));
    });
    TcpClient client(port);
    client.send({0x02, 0xF0, 0x40, 0x01, 0x03, 0x44, 0x03});
    // Asks for more than is due, so surplus bytes would show. The 1004 are 4 bytes of head and 250
    // samples of 4 bytes, with no checksum or end byte behind them.
    Bytes reply = client.read(1100, 500);
    ASSERT_EQ(reply.size(), 1004u);
    // After the command the low byte of the data's length (1000), not the buffer number.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x02, 0xF0, 0x41, 0xE8}));
    EXPECT_EQ(int32_t(getU32(&reply[4])), -1);
    EXPECT_EQ(int32_t(getU32(&reply[4 + 249 * 4])), -250);
    // A buffer that the nodes do not have reads as zeros.
    client.send({0x02, 0xF0, 0x40, 0x01, 0x05, 0x46, 0x03});
    reply = client.read(1004);
    ASSERT_EQ(reply.size(), 1004u);
    EXPECT_TRUE(std::all_of(reply.begin() + 4, reply.end(), [](uint8_t b) { return b == 0; }));
}

// Each fault is injected with a count of 1, so it spoils just the next reply. The steps share one
// connection and build on each other: a fault that lasted longer would break the following step.
TEST_F(SimTcpLink, TunnelFaults)
{
    const Bytes good = deviceTypeReply();
    TcpClient client(port);

    sim.injectTunnelFault(EndpointKind::Tcp,
                          TunnelFault{TunnelFaultKind::JunkBefore, {0x55, 0x02, 0xAA}, 0, 1});
    client.send(kGolden);
    // Three junk bytes and the 19 of the untouched reply.
    Bytes got = client.read(22);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 3),
              (Bytes{0x55, 0x00, 0xAA})); // junk never holds a start byte
    EXPECT_EQ(Bytes(got.begin() + 3, got.end()), good);

    sim.injectTunnelFault(EndpointKind::Tcp, TunnelFault{TunnelFaultKind::SplitBytes, {}, 0, 1});
    client.send(kGolden);
    EXPECT_EQ(client.read(19), good);

    sim.injectTunnelFault(EndpointKind::Tcp, TunnelFault{TunnelFaultKind::BadChecksum, {}, 0, 1});
    client.send(kGolden);
    got = client.read(19);
    ASSERT_EQ(got.size(), 19u);
    EXPECT_NE(got[17], good[17]);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 17), Bytes(good.begin(), good.begin() + 17));

    sim.injectTunnelFault(EndpointKind::Tcp, TunnelFault{TunnelFaultKind::StopMidFrame, {}, 9, 1});
    client.send(kGolden);
    // The frame stops after 9 bytes, so the read has to run into its 300 ms limit before it
    // returns the part.
    EXPECT_EQ(client.read(19, 300), Bytes(good.begin(), good.begin() + 9));

    // The fault is used up: the next frame comes whole.
    client.send(kGolden);
    EXPECT_EQ(client.read(19), good);

    sim.injectTunnelFault(EndpointKind::Tcp,
                          TunnelFault{TunnelFaultKind::CloseConnection, {}, 0, 1});
    client.send(kGolden);
    EXPECT_TRUE(client.read(19, 2000).empty());
    EXPECT_TRUE(client.closed());
    // Closing the connection must not close the listener: a new client gets the normal reply.
    TcpClient again(port);
    again.send(kGolden);
    EXPECT_EQ(again.read(19), good);
}

TEST(SimTcpEndpoint, RefusesBadAddressAndBusyPort)
{
    Simulator a;
    EXPECT_THROW(a.serveTcp("300.1.1.1", 0), std::runtime_error);
    a.serveTcp("127.0.0.1", 0);
    Simulator b;
    // The first simulator is still alive and holds the port, which is what makes the second bind
    // fail.
    EXPECT_THROW(b.serveTcp("127.0.0.1", a.tcpPort()), std::runtime_error);
}

// Opens the terminal raw, writes a request and reads (bounded) what comes back.
Bytes ptyExchange(const std::string& path, const Bytes& request, size_t want)
{
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. If the
    // open fails, the empty result makes the caller's comparison fail.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return {};
    // Raw mode is needed for binary frames: a cooked terminal waits for a newline, may echo, and
    // takes the end byte 0x03 as the interrupt character. The flush comes before the write, so it
    // drops old input but never the reply.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIFLUSH);
    Bytes got;
    if (::write(fd, request.data(), request.size()) == ssize_t(request.size())) {
        while (got.size() < want) {
            pollfd p{fd, POLLIN, 0};
            // The limit of one second applies to each wait, not to the whole exchange. On silence
            // the bytes so far are returned, and the short result fails the comparison.
            if (::poll(&p, 1, 1000) <= 0)
                break;
            uint8_t buf[64];
            const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
    }
    ::close(fd);
    return got;
}

TEST(SimPtyEndpoint, CarriesTunnelFramesAndKeepsItsLink)
{
    test::TempDir dir;
    const std::string link = dir.path() + "/drive";
    Simulator sim;
    sim.addNode(test::nodeConfig(1));
    const std::string line = sim.servePty(link);
    ASSERT_EQ(line.rfind("pty /dev/pts/", 0), 0u) << line;
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.ptyPath());
    sim.start();

    EXPECT_EQ(ptyExchange(link, kGolden, 19),
              driveFrame(SimFrame::make(0x581, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00})));

    sim.stop();
    // symlink_status looks at the link itself. Following it would report a dangling link as
    // missing, and the test would pass with the link left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// 5000 frames of 19 bytes are 95000 bytes. A blocking write to the full terminal would hang the
// simulator, and the request at the end would get no answer.
TEST(SimPtyEndpoint, TerminalWithoutReaderDoesNotStallTheBus)
{
    Simulator sim;
    sim.addNode(test::nodeConfig(1));
    sim.servePty();
    sim.start();
    // Far more traffic than the terminal holds, with nobody reading it.
    for (int i = 0; i < 5000; ++i)
        sim.inject(SimFrame::make(0x181, {uint8_t(i), 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ptyExchange(sim.ptyPath(), kGolden, 19),
              driveFrame(SimFrame::make(0x581, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00})));
}

// A client of the terminal, opened raw, without discarding what waits in it.
class PtyClient {
public:
    // Unlike ptyExchange, this does not flush, because the tests must see bytes left over from
    // earlier. Callers check open() before they use the client.
    explicit PtyClient(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~PtyClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }
    void send(const Bytes& bytes)
    {
        // A failed ASSERT in a helper leaves only the helper; the calling test carries on.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What arrives until the line is quiet for quietMs.
    Bytes read(int quietMs)
    {
        Bytes got;
        pollfd p{fd_, POLLIN, 0};
        // The wait starts anew after each chunk, so this returns only once the line has been
        // silent for quietMs, or at a failed read.
        while (::poll(&p, 1, quietMs) > 0) {
            uint8_t buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int fd_;
};

// A drive's UART sends into a closed port: what the bus carries while no client holds the
// terminal is gone, not waiting for the next client.
TEST(SimPtyEndpoint, DropsBusFramesWhileNoClientHoldsThePort)
{
    Simulator sim;
    sim.addNode(test::nodeConfig(1));
    sim.servePty();
    sim.start();
    const SimFrame pdo = SimFrame::make(0x181, {1, 2, 3, 4});
    for (int i = 0; i < 3; ++i)
        sim.inject(pdo);
    // Gives the simulator time to handle the frames while the port is still unheld; otherwise they
    // could reach the client opened next.
    std::this_thread::sleep_for(50ms);
    {
        PtyClient client(sim.ptyPath());
        ASSERT_TRUE(client.open());
        EXPECT_TRUE(client.read(200).empty()) << "frames from before the client came";
        std::this_thread::sleep_for(50ms);
        sim.inject(pdo);
        // Exactly one frame must arrive, so a late copy of the earlier three would fail here too.
        EXPECT_EQ(client.read(200), driveFrame(pdo))
            << "while it holds the port, the bus reaches it";
    }
    // The client's destructor has just closed the port; the pause lets the simulator notice before
    // more frames go out.
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 3; ++i)
        sim.inject(pdo);
    std::this_thread::sleep_for(50ms);
    PtyClient again(sim.ptyPath());
    EXPECT_TRUE(again.read(200).empty()) << "frames from after the client left";
}

// The motion-data and buffer commands exist on TCP only: the serial line never answers them.
TEST(SimPtyEndpoint, TcpOnlyCommandsGetNoReply)
{
    Simulator sim;
    sim.addNode(test::nodeConfig(1));
    sim.servePty();
    sim.start();
    PtyClient client(sim.ptyPath());
    ASSERT_TRUE(client.open());
    // Without a client that the simulator has noticed, silence would prove nothing about the
    // commands.
    std::this_thread::sleep_for(50ms);
    const Bytes records(36, 0);
    for (const Bytes& request : {encodeMessage(tunnel_cmd::MotionData, records),
                                 encodeMessage(tunnel_cmd::MotionRequest, {0x07, 0x09}),
                                 encodeMessage(tunnel_cmd::SendReceiveRequest, records),
                                 encodeMessage(tunnel_cmd::BufferRequest, {0x01})}) {
        client.send(request);
        EXPECT_TRUE(client.read(200).empty()) << "command 0x" << std::hex << int(request[2]);
    }
    // The same client still gets its answer, so the silence before came from the commands and not
    // from a dead line, and they left nothing in the parser that spoils the next frame.
    client.send(kGolden);
    EXPECT_EQ(client.read(200),
              driveFrame(SimFrame::make(0x581, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00})));
}

// The link path may be taken by something else. A regular file there must make servePty throw and
// must still exist afterwards.
TEST(SimPtyEndpoint, RefusesToReplaceAFile)
{
    test::TempDir dir;
    const std::string file = dir.path() + "/file";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    Simulator sim;
    EXPECT_THROW(sim.servePty(file), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

} // namespace
} // namespace drivesim
