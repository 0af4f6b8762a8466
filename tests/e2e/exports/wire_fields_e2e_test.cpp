// Numbers beyond their wire field against two second-generation drives over TCP: a node id
// outside 1 to 127, a motion-table entry, buffer or channel above 255 and a motion index above
// 0xFFFF reach no other node, entry, buffer or channel; the export refuses them before any traffic. A node that is not on the bus gives
// no value either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "drivelink/include/NvkMotionSdk.h"
#include "sim/presets.h"
#include "sim/simulator.h"

namespace {

class WireFieldsOverTcp : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (uint8_t id : {1, 2}) {
            drivesim::NodeConfig config;
            config.id = id;
            ASSERT_TRUE(drivesim::applyDrivePreset("gen2", config));
            sim.addNode(config);
        }
        sim.setManualClock(true);
        sim.serveTcp("127.0.0.1", 0);
        sim.start();
        h = nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), 1, 2);
        ASSERT_EQ(h, 0);
        int drives = 0;
        ASSERT_EQ(nvkc_GetNumberOfAxes(h, &drives), 0);
        ASSERT_EQ(drives, 2) << "the scan found nodes 1 and 2";
    }
    void TearDown() override
    {
        nvkc_CloseComm(h);
        sim.stop();
    }

    drivesim::AxisState axisState(uint8_t node)
    {
        drivesim::AxisState state = drivesim::AxisState::Fault;
        sim.withNode(node, [&](drivesim::Node& n) { state = n.axis(0)->state(); });
        return state;
    }
    uint32_t objectValue(uint8_t node, uint16_t index, uint8_t sub)
    {
        uint32_t value = 0;
        sim.withNode(node,
                     [&](drivesim::Node& n) { value = n.objects().value(index, sub).value_or(0); });
        return value;
    }
    // Stream requests and SDO frames the simulator received since the journal was cleared.
    int receivedOnTheLink()
    {
        int received = 0;
        for (const drivesim::JournalEntry& e : sim.journal())
            received += e.direction == drivesim::Direction::Received;
        return received;
    }

    drivesim::Simulator sim;
    int h = -1;
    uint32_t abortCode = 0;
};

} // namespace

TEST_F(WireFieldsOverTcp, NumbersBeyondTheirFieldReachNoOtherNodeEntryBufferOrChannel)
{
    MotionInfo entry3{};
    ASSERT_EQ(nvkm_GetMotionInfo(h, 0, 0, 3, &entry3, &abortCode), 0);
    ASSERT_EQ(axisState(1), drivesim::AxisState::SwitchOnDisabled);
    uint16_t status = 0;
    ASSERT_EQ(nvkm_GetStatusWord(h, 0, 1, &status), 0);
    ASSERT_EQ(status, 0x0250);
    const uint32_t motionIndex = objectValue(1, 0x2700, 0);
    ASSERT_NE(motionIndex, 3u);

    MotionInfo other{};
    other.modeOfOperation = 1;
    other.targetValue = 12345;
    other.nextMotionAIndex = 7;
    uint16_t value = 0xAAAA;
    uint32_t value32 = 0xAAAAAAAA;
    MotionInfo read{};
    read.targetValue = 0xAAAAAAAA;
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const Case cases[] = {
        {"enable node 257", [&] { return nvkm_EnableMotion(h, 0, 257, &value); }, -3},
        {"enable node -255", [&] { return nvkm_EnableMotion(h, 0, -255, &value); }, -3},
        {"statusword of node 257", [&] { return nvkm_GetStatusWord(h, 0, 257, &value); }, -3},
        {"statusword of node 258", [&] { return nvkm_GetStatusWord(h, 0, 258, &value); }, -3},
        {"statusword of node -255", [&] { return nvkm_GetStatusWord(h, 0, -255, &value); }, -3},
        {"statusword of node -254", [&] { return nvkm_GetStatusWord(h, 0, -254, &value); }, -3},
        {"motion entry 259 written",
         [&] { return nvkm_SetMotionInfo(h, 0, 0, 259, other, &abortCode); }, -5},
        {"motion entry 259 read",
         [&] { return nvkm_GetMotionInfo(h, 0, 0, 259, &read, &abortCode); }, -5},
        {"capture buffer 256", [&] { return nvks_GetBuf(h, 0, 256, 0, &value32, &abortCode); }, -5},
        {"analog channel 257",
         [&] { return nvks_GetAnalogInput(h, 0, 0, 257, &value, &abortCode); }, -5},
        {"motion index 0x10003 set and started",
         [&] { return nvks_SetTargetMotionIndex(h, 0, 0, 0x10003, &abortCode); }, -5},
    };
    sim.clearJournal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        abortCode = 0x1234; // a refusal is no abort and leaves the variable alone
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(abortCode, 0x1234u);
        EXPECT_EQ(axisState(1), drivesim::AxisState::SwitchOnDisabled) << "node 1 stays off";
        EXPECT_EQ(objectValue(1, 0x2713, 2), entry3.targetValue) << "entry 3 unchanged";
        EXPECT_EQ(objectValue(1, 0x2700, 0), motionIndex) << "no entry chosen";
    }
    EXPECT_EQ(value, 0xAAAA) << "no value given";
    EXPECT_EQ(value32, 0xAAAAAAAAu);
    EXPECT_EQ(read.targetValue, 0xAAAAAAAAu);

    // A read of node 1 after them is the first request the drives see.
    ASSERT_EQ(nvkm_GetStatusWord(h, 0, 1, &status), 0);
    EXPECT_EQ(status, 0x0250);
    EXPECT_EQ(receivedOnTheLink(), 1) << "nothing of the refused calls went out";
    EXPECT_TRUE(sim.controlwordJournal().empty());
    MotionInfo after{};
    ASSERT_EQ(nvkm_GetMotionInfo(h, 0, 0, 3, &after, &abortCode), 0);
    EXPECT_EQ(after.targetValue, entry3.targetValue);
    EXPECT_EQ(after.nextMotionAIndex, entry3.nextMotionAIndex);

    // An entry within the field but outside the table is the drive's to refuse.
    abortCode = 0;
    EXPECT_EQ(nvkm_SetMotionInfo(h, 0, 0, 40, other, &abortCode), -1000);
    EXPECT_NE(abortCode, 0u);
    // The largest node id still goes out whole (no drive there).
    sim.clearJournal();
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 127, &value), -3);
    const std::vector<drivesim::JournalEntry> sent = sim.journal();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().bytes, (std::vector<uint8_t>{0x04, 0x01, 0x7F, 0x41, 0x60, 0x00}));
}

// The device answers an entry of a node it does not have with no node: a stream read, command or
// buffer read of node 3 beside nodes 1 and 2 fails instead of giving 0.
TEST_F(WireFieldsOverTcp, ANodeNotOnTheBusGivesNoValue)
{
    uint16_t value = 0xAAAA;
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 3, &value), -3);
    EXPECT_EQ(value, 0xAAAA);
    uint32_t position = 0xAAAAAAAA;
    EXPECT_EQ(nvkm_GetActualPosition(h, 0, 3, &position), -3);
    EXPECT_EQ(position, 0xAAAAAAAAu);
    uint16_t status = 0xAAAA;
    EXPECT_EQ(nvkm_EnableMotion(h, 0, 3, &status), -3);
    EXPECT_EQ(status, 0xAAAA);
    std::vector<uint32_t> values(10, 0xAAAAAAAA);
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 3, values.data(), 10), -3);
    EXPECT_EQ(values[0], 0xAAAAAAAAu);
    const int nodes[3] = {1, 3, 2};
    uint16_t statuses[3] = {0xAAAA, 0xAAAA, 0xAAAA};
    EXPECT_EQ(nvkm_HaltMotionMulti(h, nodes, statuses, 3), -3) << "one absent node fails the list";

    // Nodes 1 and 2 still answer on the same link.
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 2, &value), 0);
    EXPECT_EQ(value, 0x0250);
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 1, values.data(), 10), 0);
}
