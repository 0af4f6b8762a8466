// SDO transfers, node scan, save and load, node guard, injected drive faults and tunnel faults
// against the simulator over TCP and over a pseudo-terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "drivelink/tools/vcan_link.h"
#include "tests/e2e/can/sim_fixture.h"
#include "tests/e2e/tunnel/tunnel_link.h"

namespace drivelink::e2e {
namespace {

using drivesim::Fault;
using drivesim::TunnelFault;
using drivesim::TunnelFaultKind;

// Drives at nodes 2, 3 and 5, node 4 silent: a silent node costs a full time-out on these
// links, so the scanned range 2..5 holds just one.
class SdoTunnelE2e : public ::testing::TestWithParam<Link> {
protected:
    // Nodes are added and the link is served before the simulator starts, and the model opens last
    // because it needs a running endpoint to connect to.
    void SetUp() override {
        for (uint8_t id : {2, 3, 5})
            sim.addNode(driveNode(id));
        drivesim::NodeConfig silent = driveNode(4);
        silent.silent = true;
        sim.addNode(silent);
        serveLink(sim, GetParam());
        sim.start();
        model = openLink(sim, GetParam());
        ASSERT_TRUE(model);
    }
    // The model goes first, so the library closes its end while the simulator is still serving it.
    void TearDown() override {
        model.reset();
        sim.stop();
    }
    // Tests address drives by scan index but the simulator by node id: index 0 is node 2, 1 is
    // node 3 and 2 is node 5. Every test scans before it uses an index.
    void scan() { ASSERT_EQ(model->ScanNodes(2, 5), 3); }
    // Reads 0x1018:2 of drive 1 (node 3); the result, with the value checked on success.
    int readProductCode(uint32_t* abort) {
        uint32_t value = 0;
        const int r = model->ReadU32(1, 0x1018, 2, &value, abort, 0);
        // The value is compared only on success, so tests of a failing read can share this helper.
        // The expected number is 0x20000000 plus node id 3.
        if (r == 0) {
            EXPECT_EQ(value, 0x20000003u);
        }
        return r;
    }
    // The link still answers: the next transfers get their own replies.
    void expectInStep() {
        // The revision is read before the product code on purpose: a stale reply to an earlier
        // read of sub-index 2 would not fit this read of sub-index 3, so a link one reply behind
        // shows up here.
        uint32_t abort = 0, revision = 0;
        EXPECT_EQ(model->ReadU32(1, 0x1018, 3, &revision, &abort, 0), 0);
        EXPECT_EQ(revision, 0x00020003u);
        EXPECT_EQ(readProductCode(&abort), 0);
    }

    drivesim::Simulator sim;
    std::unique_ptr<CanOpenCia301> model;
};

TEST_P(SdoTunnelE2e, ScanFindsTheThreeDrivesInOrder) {
    scan();
    EXPECT_EQ(model->GetNodeId(0), 2);
    EXPECT_EQ(model->GetNodeId(1), 3);
    EXPECT_EQ(model->GetNodeId(2), 5);
    // The silent node 4 takes no index, so node 5 follows node 3 directly and index 3 is already
    // past the end.
    EXPECT_EQ(model->GetNodeId(3), -1);
    EXPECT_EQ(model->GetTransportType(), GetParam() == Link::Tcp ? TransportTcpSock : TransportSerial);
}

TEST_P(SdoTunnelE2e, IdentityReadsAndTexts) {
    scan();
    uint32_t abort = 0, value = 0;
    EXPECT_EQ(model->GetDeviceType(2, &value, &abort), 0);
    EXPECT_EQ(value, 0x00020192u);
    EXPECT_EQ(model->GetVendorId(2, &value, &abort), 0);
    EXPECT_EQ(value, 0x000000A5u);
    EXPECT_EQ(model->GetProductCode(2, &value, &abort), 0);
    EXPECT_EQ(value, 0x20000005u);
    // Starts at a non-zero value, so the zero expected below must have been written by the read.
    uint8_t errorRegister = 0xFF;
    EXPECT_EQ(model->GetErrorRegister(2, &errorRegister, &abort), 0);
    EXPECT_EQ(errorRegister, 0);
    EXPECT_EQ(tools::readText(*model, 2, 0x1008, 0), "Servo 5");
    EXPECT_EQ(tools::readText(*model, 2, 0x1009, 0), "1.00");
    EXPECT_EQ(tools::readText(*model, 2, 0x100A, 0), "0.2071");
    EXPECT_EQ(abort, 0u);
}

TEST_P(SdoTunnelE2e, LongTextsBySegmentedUpload) {
    // A segment carries at most 7 bytes, so 1500 letters need 215 segments. The alphabet repeats
    // every 26 letters, which 7 does not divide, so a lost or doubled segment shifts the text and
    // fails the comparison.
    std::string veryLong;
    for (int i = 0; i < 1500; ++i)
        veryLong += static_cast<char>('a' + i % 26);
    sim.withNode(3, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, veryLong); });
    scan();
    EXPECT_EQ(tools::readText(*model, 1, 0x1008, 0), veryLong);

    // The abort comes when part of the text has already been transferred. The caller must then see
    // length 0, not a partial count; the length starts at 7 to prove that it is reset.
    sim.injectFault(3, 0x1008, 0, Fault::abortAtSegment(3, 0x08000000));
    char buffer[2048];
    uint16_t length = 7;
    uint32_t abort = 0;
    EXPECT_EQ(model->ReadString(1, 0x1008, 0, buffer, sizeof buffer, &length, &abort, 0), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(abort, 0x08000000u);
    sim.clearFaults();
    EXPECT_EQ(tools::readText(*model, 1, 0x1008, 0), veryLong);
}

TEST_P(SdoTunnelE2e, WritesAndReadBacksOfEachWidth) {
    scan();
    uint32_t abort = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(model->WriteU8(2, 0x6060, 0, 0xFA, &abort, 0), 0);
    EXPECT_EQ(model->ReadU8(2, 0x6060, 0, &u8, &abort, 0), 0);
    EXPECT_EQ(u8, 0xFA);
    EXPECT_EQ(model->WriteU16(2, 0x6040, 0, 0x000F, &abort, 0), 0);
    EXPECT_EQ(model->ReadU16(2, 0x6040, 0, &u16, &abort, 0), 0);
    EXPECT_EQ(u16, 0x000F);
    // This is -100000 in two's complement; all four bytes must survive the trip unchanged.
    EXPECT_EQ(model->WriteU32(2, 0x607A, 0, 0xFFFE7960u, &abort, 0), 0);
    EXPECT_EQ(model->ReadU32(2, 0x607A, 0, &u32, &abort, 0), 0);
    EXPECT_EQ(u32, 0xFFFE7960u);
    EXPECT_EQ(model->ReadU32(0, 0x607A, 0, &u32, &abort, 0), 0);
    EXPECT_EQ(u32, 0u);  // the other drive kept its value
    EXPECT_EQ(abort, 0u);
}

TEST_P(SdoTunnelE2e, DriveAbortsReachTheCaller) {
    scan();
    uint32_t abort = 0, value = 0;
    // An object missing from the dictionary and, below, a write to a read-only one: these aborts
    // come from the simulated drive itself, without an injected fault.
    EXPECT_EQ(model->ReadU32(0, 0x2FFF, 0, &value, &abort, 0), -1);
    EXPECT_EQ(abort, 0x06020000u);
    EXPECT_EQ(model->WriteU32(0, 0x1018, 1, 5, &abort, 0), -1);
    EXPECT_EQ(abort, 0x06010002u);
    // The codes include some outside the CANopen standard, because the library must hand over
    // whatever the drive sent. Even 0x05040000, the protocol time-out code, arrives as a drive's
    // abort, whereas a reply that never comes leaves the code at 0.
    for (uint32_t code : {0x05040000u, 0x06010000u, 0x06090030u, 0x08000022u, 0xF0000010u, 0xF0000011u, 0x12345678u}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        sim.clearFaults();
        sim.injectFault(5, 0x6081, 0, Fault::abort(code));
        // Cleared before each transfer, so a code left by the previous one cannot satisfy the
        // check. The fault has no limit and therefore hits both the read and the write.
        abort = 0;
        EXPECT_EQ(model->ReadU32(2, 0x6081, 0, &value, &abort, 0), -1);
        EXPECT_EQ(abort, code);
        abort = 0;
        EXPECT_EQ(model->WriteU32(2, 0x6081, 0, 1, &abort, 0), -1);
        EXPECT_EQ(abort, code);
    }
}

TEST_P(SdoTunnelE2e, SaveLoadAndNodeGuard) {
    scan();
    uint32_t abort = 0;
    EXPECT_EQ(model->WriteU32(0, 0x607A, 0, 1234, &abort, 0), 0);
    EXPECT_EQ(model->SaveParameters(0, &abort), 0);
    EXPECT_EQ(model->LoadParameters(0, &abort), 0);
    EXPECT_EQ(abort, 0u);
    int saves = 0, loads = 0;
    // The counters are copied out inside the callback; node 2 is drive 0, the one saved and loaded
    // above.
    sim.withNode(2, [&](drivesim::Node& n) {
        saves = n.saveCount();
        loads = n.loadCount();
    });
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(loads, 1);

    uint8_t state = 0;
    // A marker value: a successful guard request must leave the abort code untouched.
    abort = 0x77;
    EXPECT_EQ(model->HeartbeatMessage(0, 5, &state, &abort), 0);
    // Bit 7 of a node guard reply is the toggle bit, so it is masked out; 0x7F is the
    // pre-operational state.
    EXPECT_EQ(state & 0x7F, 0x7F);
    EXPECT_EQ(abort, 0x77u);
    EXPECT_EQ(model->HeartbeatMessage(0, 4, &state, &abort), -1);  // silent node
    expectInStep();
}

TEST_P(SdoTunnelE2e, HeartbeatTrafficDoesNotDisturbTransfers) {
    scan();
    uint32_t abort = 0;
    // Object 0x1017 is the heartbeat period in milliseconds, so three drives together send about
    // 600 heartbeats a second between the replies.
    for (int drive = 0; drive < 3; ++drive)
        EXPECT_EQ(model->WriteU16(drive, 0x1017, 0, 5, &abort, 0), 0);
    for (int i = 0; i < 30; ++i) {
        uint32_t value = 0;
        ASSERT_EQ(model->ReadU32(i % 3, 0x1018, 2, &value, &abort, 0), 0) << i;
        // The expected value contains the node id, so a reply taken from another drive fails even
        // though the transfer succeeded.
        ASSERT_EQ(value, 0x20000000u + static_cast<uint32_t>(model->GetNodeId(i % 3)));
    }
    // A period of 0 turns the heartbeat off again.
    for (int drive = 0; drive < 3; ++drive)
        EXPECT_EQ(model->WriteU16(drive, 0x1017, 0, 0, &abort, 0), 0);
}

TEST_P(SdoTunnelE2e, InjectedDriveFaultsGiveTheirResults) {
    scan();
    // Only a real abort from the drive yields a code. Failures the library detects itself, such as
    // a missing, short or foreign reply, return -1 with the code still 0.
    const struct {
        const char* name;
        Fault fault;
        int result;
        uint32_t abort;
    } cases[] = {
        {"no reply", Fault::noReply(), -1, 0},
        {"short delay", Fault::delay(10), 0, 0},
        {"delay beyond the time-out", Fault::delay(1500), -1, 0},
        {"wrong length", Fault::wrongDlc(5), -1, 0},
        {"reply from another node", Fault::fromNode(6), -1, 0},
        {"reply without echo", Fault::noEcho(), -1, 0},
        {"abort", Fault::abort(0x06090030), -1, 0x06090030},
        {"bus traffic before the reply", Fault::framesBefore(drivesim::busNoise(5)), 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        sim.clearFaults();
        // The limit applies to a copy, since the table is const, and confines the fault to one
        // transfer.
        sim.injectFault(3, 0x1018, 2, Fault(tc.fault).limit(1));
        uint32_t abort = 0;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(readProductCode(&abort), tc.result);
        EXPECT_EQ(abort, tc.abort);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        sim.clearFaults();
        // The late reply answers the same object as the failed read, so it has to be in before the
        // in-step check can show that it is discarded.
        if (tc.fault.kind == drivesim::FaultKind::Delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the late reply arrives
        expectInStep();
    }
}

TEST_P(SdoTunnelE2e, DamagedTunnelFramesAreRecoveredFrom) {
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
    // Junk and split bytes only make the frame harder to find, so the read succeeds. A bad
    // checksum or a cut frame costs that one reply, and the following transfers must find the next
    // frame start again.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        sim.injectTunnelFault(endpointOf(GetParam()), tc.fault);
        uint32_t abort = 0;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(readProductCode(&abort), tc.result);
        EXPECT_EQ(abort, 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        expectInStep();
    }
}

TEST_P(SdoTunnelE2e, ClosedConnectionFailsEveryTransferQuickly) {
    if (GetParam() != Link::Tcp)
        GTEST_SKIP() << "only a TCP peer can close the connection";
    scan();
    sim.injectTunnelFault(drivesim::EndpointKind::Tcp, {TunnelFaultKind::CloseConnection});
    uint32_t abort = 0;
    EXPECT_EQ(readProductCode(&abort), -1);
    // Repeated rounds show that the failure lasts: no later read or write succeeds on the closed
    // connection.
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(readProductCode(&abort), -1);
        EXPECT_EQ(model->WriteU32(0, 0x607A, 0, 1, &abort, 0), -1);
        // Two transfers that waited for replies would take two read time-outs.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kTcpTimeoutMs + kTcpTimeoutMs / 2));
    }
}

// Runs each test once per link; the generator supplies the suffix that tells the two runs apart in
// the test names.
INSTANTIATE_TEST_SUITE_P(Links, SdoTunnelE2e, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto& info) { return std::string(linkName(info.param)); });

}  // namespace
}  // namespace drivelink::e2e
