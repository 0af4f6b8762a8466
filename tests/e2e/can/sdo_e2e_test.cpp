// SDO transfers, node scan, save and load, node guard and injected faults against the simulator,
// over every link the library offers: a virtual CAN channel through the Kvaser and the PEAK
// device, and the tunnel over TCP and over a pseudo-terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "drivelink/src/canopen_comm.h"
#include "tests/e2e/can/sim_fixture.h"
#include "tests/e2e/tunnel/tunnel_link.h"
#include "tests/platform/sys/virtual_sleep.h"

namespace drivelink::e2e {
namespace {

using drivesim::Fault;
using drivesim::TunnelFault;
using drivesim::TunnelFaultKind;

enum class Link { Kvaser, Peak, Tcp, Pty };

const char* linkName(Link link)
{
    static const char* const names[] = {"Kvaser", "Peak", "Tcp", "Pty"};
    return names[static_cast<int>(link)];
}
void PrintTo(Link link, std::ostream* os) { *os << linkName(link); }

// Drives at nodes 2, 3 and 5, node 4 silent, node 1 of another device type. A silent node costs
// a full reply time-out, a long one on the tunnel links: they scan 1..5, which holds just one.
class SdoE2e : public ::testing::TestWithParam<Link> {
protected:
    static constexpr const char* kChannel = "sim0";

    bool tunnel() const { return GetParam() == Link::Tcp || GetParam() == Link::Pty; }
    Tunnel tunnelLink() const { return GetParam() == Link::Tcp ? Tunnel::Tcp : Tunnel::Pty; }
    uint8_t lastScanned() const { return tunnel() ? 5 : 10; }

    void SetUp() override
    {
        sim.addNode(foreignNode(1));
        for (uint8_t id : {2, 3, 5})
            sim.addNode(driveNode(id));
        sim.addNode(silentNode(4));
        // The axes stand still, so that what the transfers read does not change as they run.
        sim.setManualClock(true);
        std::string error = "cannot open the link";
        if (tunnel()) {
            serveTunnel(sim, tunnelLink());
            sim.start();
            model = openTunnel(sim, tunnelLink());
        } else {
            vcan.emplace();
            ASSERT_FALSE(vcan->path().empty());
            sim.serveVcan(kChannel, vcan->path());
            sim.start();
            model = openCanLink(GetParam() == Link::Kvaser ? CanDevice::Kvaser : CanDevice::Peak,
                                kChannel, &error);
        }
        ASSERT_TRUE(model) << error;
    }

    void TearDown() override
    {
        model.reset();
        sim.stop();
    }

    void scan() { ASSERT_EQ(model->ScanNodes(1, lastScanned()), 3); }

    struct NameRead {
        int result;
        uint16_t length;
        uint32_t abort;
        std::string text;
    };
    // A segmented read of a drive's 0x1008 into a 256-byte buffer.
    NameRead readDeviceName(int drive)
    {
        char buffer[256];
        NameRead r{0, 7, 0, {}};
        r.result =
            model->ReadString(drive, 0x1008, 0, buffer, sizeof buffer, &r.length, &r.abort, 0);
        r.text.assign(buffer, r.result > 0 ? r.length : 0);
        return r;
    }

    // Reads 0x1018:2 of drive 1 (node 3); the result, with the value checked on success.
    int readProductCode(uint32_t* abort)
    {
        uint32_t value = 0;
        const int r = model->ReadU32(1, 0x1018, 2, &value, abort, 0);
        if (r == 0) {
            EXPECT_EQ(value, 0x20000003u);
        }
        return r;
    }

    // The link still answers: the next transfers get their own replies.
    void expectInStep()
    {
        uint32_t abort = 0, revision = 0;
        EXPECT_EQ(model->ReadU32(1, 0x1018, 3, &revision, &abort, 0), 0);
        EXPECT_EQ(revision, 0x00020003u);
        EXPECT_EQ(readProductCode(&abort), 0);
    }

    // The library's pauses and its save and load waits pass in virtual time.
    trelm::sys::testing::VirtualSleep clock;
    std::optional<VcanDir> vcan;
    drivesim::Simulator sim;
    std::unique_ptr<CanOpenCia301> model;
};

TEST_P(SdoE2e, ScanFindsTheThreeDrivesInOrder)
{
    scan();
    EXPECT_EQ(model->GetNodeId(0), 2);
    EXPECT_EQ(model->GetNodeId(1), 3);
    EXPECT_EQ(model->GetNodeId(2), 5);
    EXPECT_EQ(model->GetNodeId(3), -1);
    const int transport[] = {TransportCan, TransportCan, TransportTcpSock, TransportSerial};
    EXPECT_EQ(model->GetTransportType(), transport[static_cast<int>(GetParam())]);
}

TEST_P(SdoE2e, IdentityReadsAndTexts)
{
    scan();
    uint32_t abort = 0;
    uint32_t value = 0;
    EXPECT_EQ(model->GetDeviceType(2, &value, &abort), 0);
    EXPECT_EQ(value, 0x00020192u);
    EXPECT_EQ(model->GetVendorId(2, &value, &abort), 0);
    EXPECT_EQ(value, 0x000000A5u);
    EXPECT_EQ(model->GetProductCode(2, &value, &abort), 0);
    EXPECT_EQ(value, 0x20000005u);
    EXPECT_EQ(model->ReadU32(2, 0x1018, 3, &value, &abort, 0), 0);
    EXPECT_EQ(value, 0x00020005u);
    uint8_t errorRegister = 0xFF;
    EXPECT_EQ(model->GetErrorRegister(2, &errorRegister, &abort), 0);
    EXPECT_EQ(errorRegister, 0);
    EXPECT_EQ(tools::readText(*model, 2, 0x1008, 0), "Servo 5");
    EXPECT_EQ(tools::readText(*model, 2, 0x1009, 0), "1.00");
    EXPECT_EQ(tools::readText(*model, 2, 0x100A, 0), "0.2071");
    EXPECT_EQ(abort, 0u);
}

TEST_P(SdoE2e, LongTextsBySegmentedUpload)
{
    const std::string longName = "A servo drive with a device name far longer than four bytes";
    std::string veryLong;
    for (int i = 0; i < 2000; ++i)
        veryLong += static_cast<char>('A' + i % 26);
    sim.withNode(2, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, longName); });
    sim.withNode(3, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, veryLong); });
    scan();
    EXPECT_EQ(tools::readText(*model, 0, 0x1008, 0), longName);
    EXPECT_EQ(tools::readText(*model, 1, 0x1008, 0), veryLong);

    // Too long for the caller's buffer: refused, nothing written past it.
    char small[32];
    std::memset(small, '#', sizeof small);
    uint16_t length = 99;
    uint32_t abort = 0;
    EXPECT_EQ(model->ReadString(0, 0x1008, 0, small, 16, &length, &abort, 0), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(small[16], '#');
    // The connection is usable afterwards.
    EXPECT_EQ(tools::readText(*model, 0, 0x1008, 0), longName);
}

TEST_P(SdoE2e, AbortInTheMiddleOfASegmentedUpload)
{
    sim.withNode(5,
                 [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, std::string(100, 'n')); });
    scan();
    sim.injectFault(5, 0x1008, 0, Fault::abortAtSegment(3, 0x08000000));
    const NameRead failed = readDeviceName(2);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.length, 0);
    EXPECT_EQ(failed.abort, 0x08000000u);
    sim.clearFaults();
    EXPECT_EQ(tools::readText(*model, 2, 0x1008, 0), std::string(100, 'n'));
}

// A drive that sends a segment twice gives no value (21 bytes for 14 announced would be data
// that is not the drive's); a last segment padded without counting the filler gives the value the
// initiate announced.
TEST_P(SdoE2e, SegmentedUploadKeepsToTheAnnouncedSize)
{
    sim.withNode(5, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, "ABCDEFGHIJKLMN"); });
    sim.withNode(3, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, "NVK-Servo2x"); });
    scan();
    EXPECT_EQ(tools::readText(*model, 1, 0x1008, 0), "NVK-Servo2x");

    sim.injectFault(5, 0x1008, 0, Fault::repeatSegment(2).limit(1));
    const NameRead repeated = readDeviceName(2);
    EXPECT_EQ(repeated.result, -1);
    EXPECT_EQ(repeated.length, 0);
    EXPECT_EQ(repeated.abort, 0u);

    sim.injectFault(3, 0x1008, 0, Fault::padLastSegment().limit(1));
    const NameRead padded = readDeviceName(1);
    EXPECT_EQ(padded.result, 1);
    EXPECT_EQ(padded.text, "NVK-Servo2x");
    // The link is in step afterwards.
    EXPECT_EQ(tools::readText(*model, 2, 0x1008, 0), "ABCDEFGHIJKLMN");
}

TEST_P(SdoE2e, WritesAndReadBacksOfEachWidth)
{
    scan();
    uint32_t abort = 0;
    EXPECT_EQ(model->WriteU8(2, 0x6060, 0, 0xFA, &abort, 0), 0);
    uint8_t u8 = 0;
    EXPECT_EQ(model->ReadU8(2, 0x6060, 0, &u8, &abort, 0), 0);
    EXPECT_EQ(u8, 0xFA);

    EXPECT_EQ(model->WriteU16(2, 0x6040, 0, 0x000F, &abort, 0), 0);
    uint16_t u16 = 0;
    EXPECT_EQ(model->ReadU16(2, 0x6040, 0, &u16, &abort, 0), 0);
    EXPECT_EQ(u16, 0x000F);

    EXPECT_EQ(model->WriteU32(2, 0x607A, 0, 0xFFFE7960u, &abort, 0), 0);
    uint32_t u32 = 0;
    EXPECT_EQ(model->ReadU32(2, 0x607A, 0, &u32, &abort, 0), 0);
    EXPECT_EQ(u32, 0xFFFE7960u);
    EXPECT_EQ(abort, 0u);

    // The other drives kept their values.
    EXPECT_EQ(model->ReadU32(0, 0x607A, 0, &u32, &abort, 0), 0);
    EXPECT_EQ(u32, 0u);
}

TEST_P(SdoE2e, DriveAbortsReachTheCaller)
{
    scan();
    struct Case {
        const char* name;
        std::function<int(CanOpenCia301&, uint32_t*)> call;
        uint32_t code;
    };
    const Case natural[] = {
        {"missing object",
         [](CanOpenCia301& m, uint32_t* a) {
             uint32_t v;
             return m.ReadU32(0, 0x2FFF, 0, &v, a, 0);
         },
         0x06020000},
        {"missing subindex",
         [](CanOpenCia301& m, uint32_t* a) {
             uint32_t v;
             return m.ReadU32(0, 0x1018, 9, &v, a, 0);
         },
         0x06090011},
        {"write to read-only",
         [](CanOpenCia301& m, uint32_t* a) { return m.WriteU32(0, 0x1018, 1, 5, a, 0); },
         0x06010002},
        {"wrong save signature",
         [](CanOpenCia301& m, uint32_t* a) { return m.WriteU32(0, 0x1010, 1, 0x12345678, a, 0); },
         0x08000020},
    };
    for (const Case& tc : natural) {
        SCOPED_TRACE(tc.name);
        uint32_t abort = 0;
        EXPECT_EQ(tc.call(*model, &abort), -1);
        EXPECT_EQ(abort, tc.code);
    }

    const uint32_t codes[] = {0x05030000, 0x05040000, 0x05040001, 0x05040005, 0x06010000,
                              0x06010001, 0x06010002, 0x06020000, 0x06040041, 0x06040043,
                              0x06060000, 0x06070010, 0x06090011, 0x06090030, 0x06090031,
                              0x06090032, 0x06090036, 0x08000000, 0x08000020, 0x08000021,
                              0x08000022, 0xF0000010, 0xF0000011, 0x12345678};
    for (uint32_t code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        sim.clearFaults();
        sim.injectFault(5, 0x6081, 0, Fault::abort(code));
        uint32_t abort = 0;
        uint32_t value = 0;
        EXPECT_EQ(model->ReadU32(2, 0x6081, 0, &value, &abort, 0), -1);
        EXPECT_EQ(abort, code);
        abort = 0;
        EXPECT_EQ(model->WriteU32(2, 0x6081, 0, 1, &abort, 0), -1);
        EXPECT_EQ(abort, code);
    }
}

TEST_P(SdoE2e, SaveAndLoad)
{
    // The save wait passes in virtual time, so the flash answers at once here; a slow flash that
    // the wait really covers is a test of its own.
    sim.setSaveProcessingMs(0);
    scan();
    uint32_t abort = 0;
    EXPECT_EQ(model->WriteU32(0, 0x607A, 0, 1234, &abort, 0), 0);
    EXPECT_EQ(model->SaveParameters(0, &abort), 0);
    EXPECT_EQ(abort, 0u);
    EXPECT_EQ(model->LoadParameters(0, &abort), 0);
    EXPECT_EQ(abort, 0u);
    int saves = 0, loads = 0;
    sim.withNode(2, [&](drivesim::Node& n) {
        saves = n.saveCount();
        loads = n.loadCount();
    });
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(loads, 1);
}

TEST_P(SdoE2e, NodeGuard)
{
    scan();
    uint8_t state = 0;
    uint32_t abort = 0x77;
    EXPECT_EQ(model->HeartbeatMessage(0, 5, &state, &abort), 0);
    EXPECT_EQ(state & 0x7F, 0x7F); // pre-operational
    EXPECT_EQ(abort, 0x77u);
    EXPECT_EQ(model->HeartbeatMessage(0, 4, &state, &abort), -1); // silent node
    EXPECT_EQ(model->HeartbeatMessage(5, 5, &state, &abort), CanOpenCia301::kDriveOutOfRange);
    expectInStep();
}

TEST_P(SdoE2e, HeartbeatTrafficDoesNotDisturbTransfers)
{
    scan();
    uint32_t abort = 0;
    for (int drive = 0; drive < 3; ++drive)
        EXPECT_EQ(model->WriteU16(drive, 0x1017, 0, 5, &abort, 0), 0); // 5 ms heartbeats
    for (int i = 0; i < 50; ++i) {
        uint32_t value = 0;
        ASSERT_EQ(model->ReadU32(i % 3, 0x1018, 2, &value, &abort, 0), 0) << i;
        ASSERT_EQ(value, 0x20000000u + static_cast<uint32_t>(model->GetNodeId(i % 3)));
    }
    for (int drive = 0; drive < 3; ++drive)
        EXPECT_EQ(model->WriteU16(drive, 0x1017, 0, 0, &abort, 0), 0);
}

TEST_P(SdoE2e, InjectedDriveFaultsGiveTheirResults)
{
    scan();
    // A delay the transfer gives up on: past the CAN reply window, past the tunnel read time-out.
    const uint32_t beyondTimeOutMs = tunnel() ? 1500 : 300;
    const struct {
        const char* name;
        Fault fault;
        int result;
        uint32_t abort;
    } cases[] = {
        {"no reply", Fault::noReply(), -1, 0},
        {"short delay", Fault::delay(10), 0, 0},
        {"delay beyond the time-out", Fault::delay(beyondTimeOutMs), -1, 0},
        {"wrong length", Fault::wrongDlc(5), -1, 0},
        {"reply from another node", Fault::fromNode(6), -1, 0},
        {"reply without echo", Fault::noEcho(), -1, 0},
        {"abort", Fault::abort(0x06090030), -1, 0x06090030},
        {"bus traffic before the reply", Fault::framesBefore(drivesim::busNoise(5)), 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        sim.clearFaults();
        sim.injectFault(3, 0x1018, 2, Fault(tc.fault).limit(1));
        uint32_t abort = 0;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(readProductCode(&abort), tc.result);
        EXPECT_EQ(abort, tc.abort);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        sim.clearFaults();
        // The node answers in order: its later replies wait behind the late one, which comes
        // about a quarter of a second after the CAN time-out and half a second after the
        // tunnel's. It is let out first; the next read passes it over.
        if (tc.fault.kind == drivesim::FaultKind::Delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(tunnel() ? 600 : 300));
        // Whatever arrives late, the next transfer gets its own answer.
        expectInStep();
    }
}

TEST_P(SdoE2e, StandardLengthRepliesAreUnderstood)
{
    sim.setStandardDlc(true);
    scan();
    uint32_t abort = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(model->WriteU8(0, 0x6060, 0, 3, &abort, 0), 0);
    EXPECT_EQ(model->ReadU8(0, 0x6060, 0, &u8, &abort, 0), 0);
    EXPECT_EQ(u8, 3);
    EXPECT_EQ(model->ReadU16(0, 0x6041, 0, &u16, &abort, 0), 0);
    EXPECT_EQ(u16, 0x0250);
    EXPECT_EQ(model->ReadU32(0, 0x1018, 2, &u32, &abort, 0), 0);
    EXPECT_EQ(u32, 0x20000002u);
    EXPECT_EQ(model->ReadU8(0, 0x2FFF, 0, &u8, &abort, 0), -1);
    EXPECT_EQ(abort, 0x06020000u);
    EXPECT_EQ(tools::readText(*model, 0, 0x1009, 0), "1.00");
    EXPECT_EQ(tools::readText(*model, 0, 0x1008, 0), "Servo 2");
}

TEST_P(SdoE2e, DamagedTunnelFramesAreRecoveredFrom)
{
    if (!tunnel())
        GTEST_SKIP() << "only the tunnel links carry tunnel frames";
    scan();
    const struct {
        const char* name;
        TunnelFault fault;
        int result;
    } cases[] = {
        {"junk before the frame", {TunnelFaultKind::JunkBefore}, 0},
        {"frame split byte by byte", {TunnelFaultKind::SplitBytes}, 0},
        {"bad checksum", {TunnelFaultKind::BadChecksum}, -1},
        {"silence in the middle of the frame", {TunnelFaultKind::StopMidFrame}, -1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        sim.injectTunnelFault(endpointOf(tunnelLink()), tc.fault);
        uint32_t abort = 0;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(readProductCode(&abort), tc.result);
        EXPECT_EQ(abort, 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        expectInStep();
    }
}

TEST_P(SdoE2e, ClosedConnectionFailsEveryTransferQuickly)
{
    if (GetParam() != Link::Tcp)
        GTEST_SKIP() << "only a TCP peer can close the connection";
    scan();
    sim.injectTunnelFault(drivesim::EndpointKind::Tcp, {TunnelFaultKind::CloseConnection});
    uint32_t abort = 0;
    EXPECT_EQ(readProductCode(&abort), -1);
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(readProductCode(&abort), -1);
        EXPECT_EQ(model->WriteU32(0, 0x607A, 0, 1, &abort, 0), -1);
        // Two transfers that waited for replies would take two read time-outs.
        EXPECT_LT(std::chrono::steady_clock::now() - t0,
                  std::chrono::milliseconds(kTcpTimeoutMs + kTcpTimeoutMs / 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SdoE2e,
                         ::testing::Values(Link::Kvaser, Link::Peak, Link::Tcp, Link::Pty),
                         [](const auto& info) { return std::string(linkName(info.param)); });

} // namespace
} // namespace drivelink::e2e
