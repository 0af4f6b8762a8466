// The shared library's C API against the simulator over a virtual CAN channel.
#include <chrono>
#include <cstring>
#include <string>

#include "tests/e2e/exports/sim_link.h"

using e2e::SimLink;

TEST_F(SimLink, OpenScanAndNodeIds)
{
    const int h = openKvaser();
    ASSERT_EQ(h, 0);
    int count = 0;
    EXPECT_EQ(nvkc_GetNumberOfAxes(h, &count), 0);
    EXPECT_EQ(count, 3);
    int node = 0;
    EXPECT_EQ(nvks_GetId(h, 2, &node, &abortCode), 0);
    EXPECT_EQ(node, 9);
    EXPECT_EQ(nvks_GetId(h, 3, &node, &abortCode), -3);

    // The Kvaser-kind channel is open exclusively: the second connection goes through the
    // PEAK-kind device, whose first USB channel is the same virtual channel here.
    EXPECT_EQ(nvkc_OpenCommCan(2, "PCAN_USBBUS1", 1, 0, 0, 0, 3, 6), 1) << "the next slot";
    EXPECT_EQ(nvkc_GetNumberOfAxes(1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(nvkc_CloseComm(h), 0);
    EXPECT_EQ(openKvaser(), 0) << "the lowest free slot is reused";
}

TEST_F(SimLink, TypedReadsWritesAndTexts)
{
    const int h = openKvaser();
    ASSERT_GE(h, 0);
    uint32_t product = 0;
    EXPECT_EQ(nvks_ReadUint32Object(h, 1, 0x1018, 2, &product, &abortCode, 0), 0);
    EXPECT_EQ(product, 0x20000005u);
    EXPECT_EQ(nvks_GetProductCode(h, 2, &product, &abortCode), 0);
    EXPECT_EQ(product, 0x20000009u);

    EXPECT_EQ(nvks_WriteUint16Object(h, 0, 0x1017, 0, 0, &abortCode, 0), 0);
    uint16_t heartbeat = 0xFFFF;
    EXPECT_EQ(nvks_ReadUint16Object(h, 0, 0x1017, 0, &heartbeat, &abortCode, 0), 0);
    EXPECT_EQ(heartbeat, 0);

    uint32_t raw = 0;
    EXPECT_EQ(nvks_ReadSDO(h, 0, 0x1000, 0, &raw, 4, &abortCode, 0), 0);
    EXPECT_EQ(raw, 0x00020192u);

    char text[64];
    uint16_t length = sizeof text;
    EXPECT_EQ(nvks_ReadStringObject(h, 1, 0x1008, 0, text, &length, &abortCode, 0), 0);
    EXPECT_EQ(std::string(text, length), "Servo drive at node 5");
    length = 5;
    EXPECT_EQ(nvks_ReadStringObject(h, 1, 0x1008, 0, text, &length, &abortCode, 0), 0);
    EXPECT_EQ(std::string(text, length), "Servo");
}

TEST_F(SimLink, AbortsReachTheCaller)
{
    const int h = openKvaser();
    ASSERT_GE(h, 0);
    uint32_t value = 0;
    abortCode = 0;
    EXPECT_EQ(nvks_ReadUint32Object(h, 0, 0x2FFF, 0, &value, &abortCode, 0), -1000);
    EXPECT_EQ(abortCode, 0x06020000u);
    EXPECT_STREQ(nvkc_GetAbortCodeMessage(abortCode), "Object not existing.");

    char text[64];
    uint16_t length = sizeof text;
    abortCode = 0;
    EXPECT_EQ(nvks_ReadStringObject(h, 0, 0x2FFF, 0, text, &length, &abortCode, 0), -1000);
    EXPECT_EQ(abortCode, 0x06020000u);
    EXPECT_EQ(length, 0);

    abortCode = 0;
    EXPECT_EQ(nvks_ReadUint32Object(h, 3, 0x1000, 0, &value, &abortCode, 0), -5)
        << "drive number out of range";
}

TEST_F(SimLink, NodeGuard)
{
    const int h = openKvaser();
    ASSERT_GE(h, 0);
    int node = 0;
    ASSERT_EQ(nvks_GetId(h, 0, &node, &abortCode), 0);
    uint8_t state = 0xEE;
    EXPECT_EQ(nvks_HeartbeatMessage(h, 0, &node, &state, &abortCode), 0);
    EXPECT_NE(state, 0xEE);
    node = 100; // nobody there
    abortCode = 0;
    EXPECT_EQ(nvks_HeartbeatMessage(h, 0, &node, &state, &abortCode), -5);
}

TEST_F(SimLink, StreamAndTcpCommandsOnCanFailAtOnce)
{
    const int h = openKvaser();
    ASSERT_GE(h, 0);
    uint16_t status = 0, value = 0;
    uint32_t values[250];
    EXPECT_EQ(nvkm_EnableMotion(h, 0, 2, &status), -3);
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 2, &value), -3);
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 2, values, 10), -3);
    abortCode = 0x55;
    EXPECT_EQ(nvks_GetBufData(h, 0, 0, values, &abortCode), -6);
    EXPECT_EQ(abortCode, 0x55u);
}

TEST_F(SimLink, OpenFailures)
{
    EXPECT_EQ(nvkc_OpenCommCan(1, "57", 0, 0, 0, 0, 1, 10), -100) << "no such channel";
    EXPECT_EQ(nvkc_OpenCommCan(3, "0", 0, 0, 0, 0, 1, 10), -100);
    // 20000 bit/s has no setting in either device: the Kvaser kind fails its open, the PEAK
    // kind its start; so does a PEAK name outside its table.
    EXPECT_EQ(nvkc_OpenCommCan(1, channelName.c_str(), 6, 0, 0, 0, 1, 10), -100);
    EXPECT_EQ(nvkc_OpenCommCan(2, "PCAN_USBBUS1", 6, 0, 0, 0, 1, 10), -101);
    EXPECT_EQ(nvkc_OpenCommCan(2, "NO_SUCH_CHANNEL", 1, 0, 0, 0, 1, 10), -101);
    EXPECT_EQ(nvkc_GetNumberOfCanChannels(3), 0);
    char name[128];
    EXPECT_EQ(nvkc_GetCanChannelName(3, 0, name), -1);
    EXPECT_EQ(openKvaser(), 0) << "failed opens leave no slot taken";
}

// Saving to and loading from the drive's flash takes the drive seconds: the save and load exports
// wait for the reply that long instead of failing after the usual reply time-out.
TEST_F(SimLink, SaveAndLoadWaitForASlowFlash)
{
    sim.setSaveProcessingMs(2500);
    const int h = openKvaser(2, 2);
    ASSERT_EQ(h, 0);
    for (auto command : {nvks_SaveParameters, nvks_LoadParameters}) {
        abortCode = 0xFFFF;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(command(h, 0, &abortCode), 0);
        EXPECT_EQ(abortCode, 0u);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
    }
    int saves = 0, loads = 0;
    sim.withNode(2, [&](drivesim::Node& n) {
        saves = n.saveCount();
        loads = n.loadCount();
    });
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(loads, 1);
}
