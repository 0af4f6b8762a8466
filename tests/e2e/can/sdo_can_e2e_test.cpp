// SDO transfers, node scan, save and load, node guard and injected faults against the simulator
// over a virtual CAN channel.

#include <cstring>
#include <functional>
#include <string>

#include "drivelink/src/canopen_comm.h"
#include "tests/e2e/can/sim_fixture.h"

namespace drivelink::e2e {
namespace {

using drivesim::Fault;

// Each test drives the library's connection, model, against the simulator, sim, both held by the
// fixture. The two sides address a drive differently: sim takes the node id, model the drive's
// position in the last scan, so nodes 2, 5 and 9 are drives 0, 1 and 2. A test therefore scans
// before its first transfer. Transfers return 0 on success and -1 on failure, and the abort code
// tells a refusal by the drive from a failure without one, such as a missing reply, which leaves
// it 0.
class SdoCanE2e : public SimFixture {};

TEST_F(SdoCanE2e, ScanFindsTheThreeDrivesInOrder)
{
    EXPECT_EQ(model->ScanNodes(1, 10), 3);
    EXPECT_EQ(model->GetNodeId(0), 2);
    EXPECT_EQ(model->GetNodeId(1), 5);
    EXPECT_EQ(model->GetNodeId(2), 9);
    // One past the last drive found gives -1, not a node id.
    EXPECT_EQ(model->GetNodeId(3), -1);
    EXPECT_EQ(model->GetTransportType(), TransportCan);
}

TEST_F(SdoCanE2e, IdentityReads)
{
    scan();
    uint32_t abort = 0;
    uint32_t value = 0;
    EXPECT_EQ(model->GetDeviceType(1, &value, &abort), 0);
    EXPECT_EQ(value, 0x00020192u);
    EXPECT_EQ(model->GetVendorId(1, &value, &abort), 0);
    EXPECT_EQ(value, 0x000000A5u);
    EXPECT_EQ(model->GetProductCode(1, &value, &abort), 0);
    // The simulated identity ends in the node id: drive 1 is node 5, so 0x20000005 here and
    // revision 0x00020005 below. An answer from another drive would show.
    EXPECT_EQ(value, 0x20000005u);
    EXPECT_EQ(model->ReadU32(1, 0x1018, 3, &value, &abort, 0), 0);
    EXPECT_EQ(value, 0x00020005u);
    // Starts at a value other than the expected 0, so the check proves that the read stored
    // something.
    uint8_t errorRegister = 0xFF;
    EXPECT_EQ(model->GetErrorRegister(1, &errorRegister, &abort), 0);
    EXPECT_EQ(errorRegister, 0);
    EXPECT_EQ(tools::readText(*model, 1, 0x1008, 0), "Servo 5");
    EXPECT_EQ(tools::readText(*model, 1, 0x1009, 0), "1.00");
    EXPECT_EQ(tools::readText(*model, 1, 0x100A, 0), "0.2071");
    EXPECT_EQ(abort, 0u);
}

TEST_F(SdoCanE2e, LongTextsBySegmentedUpload)
{
    const std::string longName = "A servo drive with a device name far longer than four bytes";
    std::string veryLong;
    // A segment carries up to 7 bytes and the pattern repeats every 26, so a lost or doubled
    // segment shifts the letters and the comparison fails. 2000 bytes take 286 segments.
    for (int i = 0; i < 2000; ++i)
        veryLong += static_cast<char>('A' + i % 26);
    sim.withNode(2, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, longName); });
    sim.withNode(5, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, veryLong); });
    scan();
    EXPECT_EQ(tools::readText(*model, 0, 0x1008, 0), longName);
    EXPECT_EQ(tools::readText(*model, 1, 0x1008, 0), veryLong);

    // Too long for the caller's buffer: refused, nothing written past it.
    char small[32];
    std::memset(small, '#', sizeof small);
    uint16_t length = 99;
    uint32_t abort = 0;
    // The call is told 16 bytes although the array has 32, so small[16] is the first byte it must
    // leave alone. The text has 59 characters; the refusal also resets length from 99 to 0.
    EXPECT_EQ(model->ReadString(0, 0x1008, 0, small, 16, &length, &abort, 0), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(small[16], '#');
    // The connection is usable afterwards.
    EXPECT_EQ(tools::readText(*model, 0, 0x1008, 0), longName);
}

TEST_F(SdoCanE2e, WritesAndReadBacksOfEachWidth)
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

    // As a signed number this is -100000. It needs all four bytes, so a write or read cut to 16
    // bits would give 0x7960.
    EXPECT_EQ(model->WriteU32(2, 0x607A, 0, 0xFFFE7960u, &abort, 0), 0);
    uint32_t u32 = 0;
    EXPECT_EQ(model->ReadU32(2, 0x607A, 0, &u32, &abort, 0), 0);
    EXPECT_EQ(u32, 0xFFFE7960u);
    EXPECT_EQ(abort, 0u);

    // The other drives kept their values.
    EXPECT_EQ(model->ReadU32(0, 0x607A, 0, &u32, &abort, 0), 0);
    // u32 still held 0xFFFE7960 from drive 2, so a 0 here was really read from drive 0.
    EXPECT_EQ(u32, 0u);
}

TEST_F(SdoCanE2e, DriveAbortsReachTheCaller)
{
    scan();
    struct Case {
        const char* name;
        // Puts reads and writes behind one signature, so that one loop can check both the result
        // and the abort code.
        std::function<int(CanOpenCia301&, uint32_t*)> call;
        uint32_t code;
    };
    // These refusals come from the simulated drive's own handling of the request; no fault is
    // injected.
    const Case natural[] = {
        {"missing object", [](CanOpenCia301& m, uint32_t* a) { uint32_t v; return m.ReadU32(0, 0x2FFF, 0, &v, a, 0); },
         0x06020000},
        {"missing subindex", [](CanOpenCia301& m, uint32_t* a) { uint32_t v; return m.ReadU32(0, 0x1018, 9, &v, a, 0); },
         0x06090011},
        {"write to read-only", [](CanOpenCia301& m, uint32_t* a) { return m.WriteU32(0, 0x1018, 1, 5, a, 0); },
         0x06010002},
        {"wrong save signature", [](CanOpenCia301& m, uint32_t* a) { return m.WriteU32(0, 0x1010, 1, 0x12345678, a, 0); },
         0x08000020},
    };
    for (const Case& tc : natural) {
        SCOPED_TRACE(tc.name);
        // Fresh for each case, so a code left by the previous one cannot match.
        uint32_t abort = 0;
        EXPECT_EQ(tc.call(*model, &abort), -1);
        EXPECT_EQ(abort, tc.code);
    }

    // The list also holds values such as 0x12345678: whatever code the drive sends must arrive
    // unchanged.
    const uint32_t codes[] = {0x05030000, 0x05040000, 0x05040001, 0x05040005, 0x06010000, 0x06010001,
                              0x06010002, 0x06020000, 0x06040041, 0x06040043, 0x06060000, 0x06070010,
                              0x06090011, 0x06090030, 0x06090031, 0x06090032, 0x06090036, 0x08000000,
                              0x08000020, 0x08000021, 0x08000022, 0xF0000010, 0xF0000011, 0x12345678};
    for (uint32_t code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        // The fault below has no limit, so it serves both the read and the write; without this
        // call the previous round's fault would still be set.
        sim.clearFaults();
        sim.injectFault(5, 0x6081, 0, Fault::abort(code));
        uint32_t abort = 0;
        uint32_t value = 0;
        EXPECT_EQ(model->ReadU32(1, 0x6081, 0, &value, &abort, 0), -1);
        EXPECT_EQ(abort, code);
        // Cleared so that the write has to deliver the code itself.
        abort = 0;
        EXPECT_EQ(model->WriteU32(1, 0x6081, 0, 1, &abort, 0), -1);
        EXPECT_EQ(abort, code);
    }
}

TEST_F(SdoCanE2e, SaveAndLoad)
{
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
    // Exactly one: a command sent twice would be counted twice.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(loads, 1);
}

TEST_F(SdoCanE2e, NodeGuard)
{
    scan();
    uint8_t state = 0;
    // A marker value: node guarding is no SDO transfer and must leave the abort code alone.
    uint32_t abort = 0x77;
    // The second argument chooses the node that is asked: node 9 answers although drive 0 is node
    // 2.
    EXPECT_EQ(model->HeartbeatMessage(0, 9, &state, &abort), 0);
    // Bit 7 of a node guard reply is the toggle bit, which may be either value, so it is masked
    // off.
    EXPECT_EQ(state & 0x7F, 0x7F);  // pre-operational
    EXPECT_EQ(abort, 0x77u);
    EXPECT_EQ(model->HeartbeatMessage(0, 4, &state, &abort), -1);  // silent node
    // Only drives 0 to 2 exist, so index 5 is refused even though node 9 has just answered.
    EXPECT_EQ(model->HeartbeatMessage(5, 9, &state, &abort), CanOpenCia301::kDriveOutOfRange);
}

TEST_F(SdoCanE2e, HeartbeatTrafficDoesNotDisturbTransfers)
{
    scan();
    uint32_t abort = 0;
    for (int drive = 0; drive < 3; ++drive)
        EXPECT_EQ(model->WriteU16(drive, 0x1017, 0, 5, &abort, 0), 0);  // 5 ms heartbeats
    for (int i = 0; i < 50; ++i) {
        uint32_t value = 0;
        ASSERT_EQ(model->ReadU32(i % 3, 0x1018, 2, &value, &abort, 0), 0) << i;
        // The expected value follows the drive asked, for example 0x20000005 for drive 1, so a
        // reply mixed up between drives is caught.
        ASSERT_EQ(value, 0x20000000u + static_cast<uint32_t>(model->GetNodeId(i % 3)));
    }
    // A period of 0 turns the heartbeat off again.
    for (int drive = 0; drive < 3; ++drive)
        EXPECT_EQ(model->WriteU16(drive, 0x1017, 0, 0, &abort, 0), 0);
}

// The fault to inject, with the return value and abort code the read must then give. An abort of 0
// beside a result of -1 means that the transfer failed without a code from the drive.
struct FaultCase {
    const char* name;
    Fault fault;
    int result;
    uint32_t abort;
};

TEST_F(SdoCanE2e, InjectedFaultsGiveTheirResults)
{
    scan();
    const FaultCase cases[] = {
        {"no reply", Fault::noReply(), -1, 0},
        {"short delay", Fault::delay(10), 0, 0},
        {"delay beyond the time-out", Fault::delay(300), -1, 0},
        {"wrong length", Fault::wrongDlc(5), -1, 0},
        {"reply from another node", Fault::fromNode(6), -1, 0},
        {"reply without echo", Fault::noEcho(), -1, 0},
        {"abort", Fault::abort(0x06090030), -1, 0x06090030},
        {"bus traffic before the reply", Fault::framesBefore(drivesim::busNoise(5)), 0, 0},
    };
    for (const FaultCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        sim.clearFaults();
        // Limited to one use and set on node 5, which is drive 1, the one read below. The table
        // entry is const, so the limit goes on a copy.
        sim.injectFault(5, 0x1018, 2, Fault(tc.fault).limit(1));
        uint32_t abort = 0;
        uint32_t value = 0;
        EXPECT_EQ(model->ReadU32(1, 0x1018, 2, &value, &abort, 0), tc.result);
        EXPECT_EQ(abort, tc.abort);
        if (tc.result == 0) {
            EXPECT_EQ(value, 0x20000005u);
        }
        // Whatever arrives late, the next transfer gets its own answer.
        sim.clearFaults();
        // Asks for subindex 3 first: a late answer to the failed read of subindex 2 would show up
        // as 0x20000005 instead of the revision.
        uint32_t revision = 0;
        EXPECT_EQ(model->ReadU32(1, 0x1018, 3, &revision, &abort, 0), 0);
        EXPECT_EQ(revision, 0x00020005u);
        EXPECT_EQ(model->ReadU32(1, 0x1018, 2, &value, &abort, 0), 0);
        EXPECT_EQ(value, 0x20000005u);
    }
}

TEST_F(SdoCanE2e, AbortInTheMiddleOfASegmentedUpload)
{
    // 100 bytes need 15 segments, so the abort at segment 3 comes after some text has already been
    // transferred.
    sim.withNode(9, [&](drivesim::Node& n) { n.objects().setText(0x1008, 0, std::string(100, 'n')); });
    scan();
    sim.injectFault(9, 0x1008, 0, Fault::abortAtSegment(3, 0x08000000));
    char buffer[256];
    uint16_t length = 7;
    uint32_t abort = 0;
    // The buffer has room for the whole text, so only the abort can make this fail; the part
    // already received must not be reported as a length.
    EXPECT_EQ(model->ReadString(2, 0x1008, 0, buffer, sizeof buffer, &length, &abort, 0), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(abort, 0x08000000u);
    sim.clearFaults();
    EXPECT_EQ(tools::readText(*model, 2, 0x1008, 0), std::string(100, 'n'));
}

TEST_F(SdoCanE2e, StandardLengthRepliesAreUnderstood)
{
    // Set before the scan, so that the scan itself also has to understand these replies.
    sim.setStandardDlc(true);
    EXPECT_EQ(model->ScanNodes(1, 10), 3);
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
    // Four characters fit into a single expedited reply, while the seven of "Servo 2" need a
    // segmented upload, so both kinds of read are covered.
    EXPECT_EQ(tools::readText(*model, 0, 0x1009, 0), "1.00");
    EXPECT_EQ(tools::readText(*model, 0, 0x1008, 0), "Servo 2");
}

}  // namespace
}  // namespace drivelink::e2e
