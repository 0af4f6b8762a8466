// The node scan, the drive-number check and the CiA 301 objects.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "drivelink/src/canopen_cia301.h"
#include "tests/drivelink/support/fake_can_device.h"
#include "tests/platform/sys/virtual_sleep.h"

namespace drivelink::test {
namespace {

// Nodes that answer the device-type read: a value, or an abort when `aborts` holds them.
struct Bus {
    // Both maps use the node number as key. A node found in neither map stays silent, which is how
    // an absent node looks to the scan.
    std::map<int, uint32_t> deviceTypes;
    std::map<int, uint32_t> aborts;

    void answer(const CanFrame& req, FakeCanDevice& d) const
    {
        // Only SDO upload requests get an answer. The mask keeps the function part of the
        // identifier, so 0x605 gives 0x600 and passes, and 0x40 is the command that starts an
        // upload.
        if ((req.id & 0x780) != 0x600 || req.data[0] != 0x40)
            return;
        // The low seven bits hold the node number, so 0x605 is node 5.
        const int node = static_cast<int>(req.id & 0x7F);
        const uint16_t index = requestIndex(req);
        // The abort map is asked first, so a node in both maps aborts. Command 0x80 marks an
        // abort, and 0x43 in the other branch marks a value of four bytes carried in the reply
        // itself.
        if (auto it = aborts.find(node); it != aborts.end())
            d.push(sdoReply(node, 0x80, index, req.data[3], it->second));
        else if (auto it2 = deviceTypes.find(node); it2 != deviceTypes.end())
            d.push(sdoReply(node, 0x43, index, req.data[3], it2->second));
    }
};

struct Cia301Fixture : ::testing::Test {
    trelm::sys::testing::VirtualSleep clock; // the save and load waits pass in virtual time
    // The model takes ownership of the transport, and the transport of this device, so the raw
    // pointer is only for looking in and must not be deleted. It has to stand before the model,
    // whose initialiser uses it.
    FakeCanDevice* dev = new FakeCanDevice;
    CanOpenCia301 model{new CanOpenCommCan(dev)};
    Bus bus;

    void SetUp() override
    {
        // The responder reads the maps at the moment of each request, so a test may fill or change
        // them after SetUp.
        dev->responder = [this](const CanFrame& req, FakeCanDevice& d) { bus.answer(req, d); };
    }
    // Turns every frame sent so far into a node number, so it is meaningful only while nothing but
    // SDO requests at 0x600 plus the node has gone out.
    std::vector<int> probedNodes() const
    {
        std::vector<int> nodes;
        for (const CanFrame& f : dev->sent())
            nodes.push_back(static_cast<int>(f.id - 0x600));
        return nodes;
    }
};

// Both ends are included, and a first above last gives an empty list.
std::vector<int> range(int first, int last)
{
    std::vector<int> nodes;
    for (int n = first; n <= last; ++n)
        nodes.push_back(n);
    return nodes;
}

struct RangeCase {
    int first;
    int last;
    std::vector<int> probed;
};

TEST(NodeScan, RangeIsClampedToOneTo127)
{
    // A first of 0 is raised to 1 and a last above 127 is lowered to 127, so 0..200 scans 1..127,
    // while 0..0 becomes 1..0 and scans nothing. A negative last means up to the end, but a
    // negative first is not raised: it scans nothing.
    const RangeCase cases[] = {
        {0, 200, range(1, 127)},
        {1, 127, range(1, 127)},
        {5, 3, {}},
        {-1, 10, {}},
        {1, -1, range(1, 127)},
        {3, 3, {3}},
        {127, 127, {127}},
        {128, 130, {}},
        {0, 0, {}},
        {120, 1000, range(120, 127)},
    };
    for (const RangeCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.first << ".." << tc.last);
        // Each case gets its own device, so its log holds that case alone. With no responder set,
        // no node answers and the scan returns 0 however many it probes.
        auto* dev = new FakeCanDevice;
        CanOpenCia301 model(new CanOpenCommCan(dev));
        EXPECT_EQ(model.ScanNodes(tc.first, tc.last), 0);
        std::vector<int> probed;
        for (const CanFrame& f : dev->sent()) {
            // The expected frame borrows the identifier of the sent one, so this line checks only
            // the payload: an upload of object 0x1000, low byte first, subindex 0. The identifiers
            // are checked through the list of probed nodes.
            EXPECT_EQ(f, makeFrame(f.id, {0x40, 0x00, 0x10, 0x00}));
            probed.push_back(static_cast<int>(f.id - 0x600));
        }
        EXPECT_EQ(probed, tc.probed);
    }
}

TEST_F(Cia301Fixture, ScanKeepsServoDrivesInAscendingOrder)
{
    // The low half 0x0192 is 402, the drive profile, and the 0x0002 above it marks a servo drive.
    // Node 5 has the profile but not the servo type, node 12 lies outside the scanned range and
    // node 9 aborts, so only 3 and 7 remain.
    bus.deviceTypes = {{7, 0x00020192}, {3, 0x00020192}, {5, 0x00000192}, {12, 0x00020192}};
    bus.aborts = {{9, 0x06020000}};
    EXPECT_EQ(model.ScanNodes(1, 10), 2);
    EXPECT_EQ(probedNodes(), range(1, 10));
    EXPECT_EQ(model.GetNodeCount(), 2);
    // Drive numbers are positions in the table, counted from 0 in node order and not in order of
    // entry; positions outside it give -1.
    EXPECT_EQ(model.GetNodeId(0), 3);
    EXPECT_EQ(model.GetNodeId(1), 7);
    EXPECT_EQ(model.GetNodeId(2), -1);
    EXPECT_EQ(model.GetNodeId(-1), -1);

    // A second scan rebuilds the table.
    bus.deviceTypes.erase(3);
    EXPECT_EQ(model.ScanNodes(1, 10), 1);
    // Node 7 was drive 1 before and is drive 0 now, so a drive number must not be kept across a
    // scan.
    EXPECT_EQ(model.GetNodeId(0), 7);
}

TEST_F(Cia301Fixture, ScanOfAnEmptyBusFindsNothing)
{
    EXPECT_EQ(model.ScanNodes(1, 127), 0);
    EXPECT_EQ(model.GetNodeCount(), 0);
}

TEST_F(Cia301Fixture, DriveNumberOutsideTheTableSendsNothingAndLeavesTheAbortCode)
{
    bus.deviceTypes = {{3, 0x00020192}, {7, 0x00020192}};
    model.ScanNodes(1, 8);
    // The log already holds the requests of the scan, so the check at the end compares against
    // this size and not against 0.
    const size_t before = dev->sent().size();
    // Two drives were found, so 0 and 1 are valid and 2 is the first number past the end.
    for (int drive : {2, -1, 1000}) {
        SCOPED_TRACE(drive);
        // Each output starts with a recognisable value, so that any write to it by a refused call
        // shows up below.
        uint32_t value = 0x55;
        uint32_t abort = 0x06020000; // left over from an earlier call
        char text[8];
        uint16_t length = 9;
        uint8_t state = 0x44;
        EXPECT_EQ(model.ReadU32(drive, 0x6064, 0, &value, &abort, 0),
                  CanOpenCia301::kDriveOutOfRange);
        EXPECT_EQ(model.WriteU16(drive, 0x6040, 0, 6, &abort, 0), CanOpenCia301::kDriveOutOfRange);
        EXPECT_EQ(model.ReadString(drive, 0x1008, 0, text, sizeof text, &length, &abort, 0),
                  CanOpenCia301::kDriveOutOfRange);
        EXPECT_EQ(model.HeartbeatMessage(drive, 3, &state, &abort),
                  CanOpenCia301::kDriveOutOfRange);
        EXPECT_EQ(model.SaveParameters(drive, &abort), CanOpenCia301::kDriveOutOfRange);
        EXPECT_EQ(value, 0x55u);
        EXPECT_EQ(abort, 0x06020000u);
        EXPECT_EQ(length, 9);
        EXPECT_EQ(state, 0x44);
    }
    EXPECT_EQ(dev->sent().size(), before);
}

TEST_F(Cia301Fixture, ObjectsGoToTheDrivesNode)
{
    bus.deviceTypes = {{3, 0x00020192}, {7, 0x00020192}};
    model.ScanNodes(1, 8);
    // The responder is replaced only after the scan, because its made-up values would not pass as
    // servo drives. It puts the request identifier into the value, so the reply itself tells which
    // node was asked.
    dev->responder = [](const CanFrame& req, FakeCanDevice& d) {
        d.push(sdoReply(static_cast<int>(req.id & 0x7F), 0x43, requestIndex(req), req.data[3],
                        0xABCD0000 | req.id));
    };
    struct Case {
        const char* name;
        std::function<int(CanOpenCia301&, uint32_t*, uint32_t*)> call;
        uint16_t index;
        uint8_t sub;
    };
    const Case cases[] = {
        {"device type",
         [](CanOpenCia301& m, uint32_t* v, uint32_t* a) { return m.GetDeviceType(1, v, a); },
         0x1000, 0},
        {"device name",
         [](CanOpenCia301& m, uint32_t* v, uint32_t* a) { return m.GetDeviceName(1, v, a); },
         0x1008, 0},
        {"vendor",
         [](CanOpenCia301& m, uint32_t* v, uint32_t* a) { return m.GetVendorId(1, v, a); }, 0x1018,
         1},
        {"product",
         [](CanOpenCia301& m, uint32_t* v, uint32_t* a) { return m.GetProductCode(1, v, a); },
         0x1018, 2},
        {"hardware",
         [](CanOpenCia301& m, uint32_t* v, uint32_t* a) { return m.GetHardwareVersion(1, v, a); },
         0x1009, 0},
        {"software",
         [](CanOpenCia301& m, uint32_t* v, uint32_t* a) { return m.GetSoftwareVersion(1, v, a); },
         0x100A, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const size_t before = dev->sent().size();
        uint32_t value = 0;
        uint32_t abort = 0;
        EXPECT_EQ(tc.call(model, &value, &abort), 0);
        // Drive 1 is node 7, so the request goes to 0x607 and the value is 0xABCD0000 | 0x607.
        EXPECT_EQ(value, 0xABCD0607u);
        const auto sent = dev->sent();
        ASSERT_EQ(sent.size(), before + 1);
        // The index travels low byte first: 0x1018 is sent as 0x18, 0x10. Together with the size
        // check above, this shows that each getter costs exactly one request.
        EXPECT_EQ(sent.back(), makeFrame(0x607, {0x40, static_cast<uint8_t>(tc.index & 0xFF),
                                                 static_cast<uint8_t>(tc.index >> 8), tc.sub}));
    }
    uint8_t errorRegister = 0;
    uint32_t abort = 0;
    dev->responder = [](const CanFrame&, FakeCanDevice& d) {
        // Command 0x4F announces a single data byte, as fits the one-byte error register. Drive 0
        // is node 3, so the reply comes from there.
        d.push(sdoReply(3, 0x4F, 0x1001, 0, 0x11, 5));
    };
    EXPECT_EQ(model.GetErrorRegister(0, &errorRegister, &abort), 0);
    EXPECT_EQ(errorRegister, 0x11);
}

TEST_F(Cia301Fixture, SaveAndLoadSendTheirSignatures)
{
    bus.deviceTypes = {{4, 0x00020192}};
    model.ScanNodes(4, 4);
    // Command 0x60 confirms a download. The scan needed an upload reply from the first responder,
    // so this one may be installed only after it.
    dev->responder = [](const CanFrame& req, FakeCanDevice& d) {
        d.push(sdoReply(4, 0x60, requestIndex(req), req.data[3], 0));
    };
    uint32_t abort = 0;
    EXPECT_EQ(model.SaveParameters(0, &abort), 0);
    EXPECT_EQ(model.LoadParameters(0, &abort), 0);
    const auto sent = dev->sent();
    // One request from the scan of the single node 4, one from the save and one from the load.
    ASSERT_EQ(sent.size(), 3u);
    // The last four bytes are the ASCII letters of "save", and in the next frame those of "load".
    // CiA 301 requires these signatures so that a stray write cannot trigger either action.
    // Objects 0x1010 and 0x1011 are addressed at subindex 1.
    EXPECT_EQ(sent[1], makeFrame(0x604, {0x22, 0x10, 0x10, 0x01, 0x73, 0x61, 0x76, 0x65}));
    EXPECT_EQ(sent[2], makeFrame(0x604, {0x22, 0x11, 0x10, 0x01, 0x6C, 0x6F, 0x61, 0x64}));
}

TEST_F(Cia301Fixture, HeartbeatMessageProbesTheNodeGiven)
{
    bus.deviceTypes = {{3, 0x00020192}};
    model.ScanNodes(3, 3);
    dev->responder = [](const CanFrame& req, FakeCanDevice& d) {
        // The probe is an empty frame on 0x700 plus the node, here 0x709. Replying to nothing else
        // makes the call fail if it asks node 3, the node of drive 0.
        if (req.id == 0x709 && req.dlc == 0)
            d.push(makeFrame(0x709, {0x05}));
    };
    uint8_t state = 0;
    uint32_t abort = 0x77;
    // Drive 0 only has to be in the table; the node that is probed is the second argument, 9,
    // which the scan never saw.
    EXPECT_EQ(model.HeartbeatMessage(0, 9, &state, &abort), 0);
    EXPECT_EQ(state, 0x05);
    // No SDO transfer takes part, so the abort code keeps the value it had before the call.
    EXPECT_EQ(abort, 0x77u);
    EXPECT_EQ(dev->sent().back(), makeFrame(0x709, {}));
}

TEST(Cia301, DeletingTheModelDeletesTransportAndDeviceOnce)
{
    int deletions = 0;
    {
        // The fake device counts its own destructions in the variable passed to it. Ownership runs
        // from model to transport to device, so leaving the block must give exactly 1: 0 would be
        // a leak and 2 a double delete.
        CanOpenCia301 model(new CanOpenCommCan(new FakeCanDevice(&deletions)));
        EXPECT_EQ(model.GetTransportType(), TransportCan);
        EXPECT_NE(model.GetComm(), nullptr);
    }
    EXPECT_EQ(deletions, 1);
}

} // namespace
} // namespace drivelink::test
