// The axis model's homing on the present position without power, the halt in profile velocity,
// and the digital and analog I/O of each axis, on a node with its generation's whole dictionary.
#include <gtest/gtest.h>

#include <memory>

#include "sim/cli.h"
#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

// Each test starts with a fresh one-node setup built from config(). A test that needs another
// configuration, or a clean node per case, replaces node before its first write.
class SimAxisIo : public ::testing::Test {
protected:
    static NodeConfig config(const char* version = "0.2024", uint32_t product = 0x20000001)
    {
        NodeConfig c = test::nodeConfig(1);
        c.productCode = product;
        c.softwareVersion = version;
        c.dictionary = DictionaryKind::Tables;
        return c;
    }
    uint32_t write(uint16_t index, uint32_t value, unsigned axis = 0, uint8_t sub = 0)
    {
        return test::writeAxisObject(*node, index, value, axis, sub);
    }
    // A failed read marks the test as failed but does not stop it, and the 0 returned then cannot
    // pass for a real 0.
    uint32_t read(uint16_t index, unsigned axis = 0, uint8_t sub = 0)
    {
        const auto value = test::readAxisObject(*node, index, axis, sub);
        EXPECT_TRUE(value) << std::hex << index;
        return value.value_or(0);
    }
    int32_t position(unsigned axis = 0) { return int32_t(read(0x6064, axis)); }
    // The mask keeps statusword bits 0 to 3, 5 and 6, which tell the CiA 402 states apart: 0x40 is
    // switch on disabled, 0x27 operation enabled. Bits such as target reached or homing attained
    // drop out.
    uint16_t state(unsigned axis = 0) { return uint16_t(read(0x6041, axis) & 0x6F); }
    // Sets the mode, then takes the axis from switch on disabled to operation enabled: 0x06 is
    // shutdown, 0x0F switches on and enables in one write. A failed ASSERT here leaves only this
    // helper, so the calling test runs on.
    void enable(int8_t mode, unsigned axis = 0)
    {
        ASSERT_EQ(write(0x6060, uint8_t(mode), axis), 0u);
        ASSERT_EQ(write(0x6040, 0x06, axis), 0u);
        ASSERT_EQ(write(0x6040, 0x0F, axis), 0u);
        ASSERT_EQ(state(axis), 0x27);
    }
    std::unique_ptr<Node> node = std::make_unique<Node>(config());
};

TEST_F(SimAxisIo, HomingOnThePresentPositionRunsOnADisabledAxis)
{
    struct Case {
        int method;
        bool homes;
    };
    for (const Case c : {Case{37, true}, Case{35, true}, Case{1, false}}) {
        SCOPED_TRACE(c.method);
        // A new node for each case, so that neither the position nor the homing attained bit of
        // the case before can carry over.
        node = std::make_unique<Node>(config());
        ASSERT_EQ(write(0x607C, uint32_t(-250)), 0u);
        ASSERT_EQ(write(0x6060, 6), 0u);
        ASSERT_EQ(write(0x6098, uint32_t(c.method)), 0u);
        ASSERT_EQ(state(), 0x40);
        // Bit 4 alone starts the homing; none of the bits that would enable the axis are set, so
        // the state must still be 0x40 afterwards.
        ASSERT_EQ(write(0x6040, 0x10), 0u);
        ASSERT_EQ(write(0x6040, 0x00), 0u);
        EXPECT_EQ(state(), 0x40);
        EXPECT_EQ(position(), c.homes ? -250 : 0);
        EXPECT_EQ((read(0x6041) & 0x1000) != 0, c.homes); // homing attained
    }
}

TEST_F(SimAxisIo, HomingNeverRunsInFault)
{
    // The offset makes a homing visible: had it run, the position would read 77 instead of 0.
    ASSERT_EQ(write(0x607C, 77), 0u);
    ASSERT_EQ(write(0x6060, 6), 0u);
    ASSERT_EQ(write(0x6098, 37), 0u);
    node->axis(0)->raiseFault(0x2310);
    ASSERT_EQ(write(0x6040, 0x10), 0u);
    EXPECT_EQ(position(), 0);
}

TEST_F(SimAxisIo, HaltEndsAVelocityMoveUntilTheNextTargetVelocity)
{
    NodeConfig anyValue = config();
    anyValue.checkRanges = false; // ramps of 0, below the table's range: no ramps at all
    node = std::make_unique<Node>(anyValue);
    enable(3);
    ASSERT_EQ(write(0x6083, 0), 0u); // no ramps: the velocity follows at once
    ASSERT_EQ(write(0x6084, 0), 0u);
    ASSERT_EQ(write(0x60FF, 500), 0u);
    node->advance(20);
    EXPECT_NEAR(int32_t(read(0x606C)), 500, 5);
    // 0x010F is the enabled controlword 0x0F plus the halt bit 8, so the axis stops while it stays
    // enabled.
    ASSERT_EQ(write(0x6040, 0x010F), 0u);
    node->advance(20);
    EXPECT_EQ(int32_t(read(0x606C)), 0);
    EXPECT_TRUE(read(0x6041) & 0x0400);
    // Clearing the halt bit does not restart the move.
    ASSERT_EQ(write(0x6040, 0x000F), 0u);
    node->advance(20);
    EXPECT_EQ(int32_t(read(0x606C)), 0);
    EXPECT_TRUE(read(0x6041) & 0x0400);
    // The next target velocity does.
    ASSERT_EQ(write(0x60FF, 300), 0u);
    node->advance(20);
    EXPECT_NEAR(int32_t(read(0x606C)), 300, 5);
}

TEST_F(SimAxisIo, DigitalInputsReadThroughThePolarityOfTheirAxis)
{
    node->axis(1)->setRawInputs(0x0F);
    EXPECT_EQ(read(0x60FD, 1), 0x0Fu);
    EXPECT_EQ(read(0x60FD, 0), 0x00u);
    // The polarity inverts the bits set in it: 0x0F ^ 0x81 = 0x8E, so input bit 0 goes off and bit
    // 7 comes on.
    ASSERT_EQ(write(0x2300, 0x81, 1), 0u);
    EXPECT_EQ(read(0x60FD, 1), 0x8Eu);
    EXPECT_EQ(read(0x60FD, 0), 0x00u);
}

TEST_F(SimAxisIo, OutputWritesChangeOnlyTheMaskedBits)
{
    // Subindex 2 is the mask for writes to subindex 1. With 0xFF, bit 8 of 0x1F0 is dropped and
    // 0xF0 remains.
    ASSERT_EQ(write(0x60FE, 0xFF, 0, 2), 0u);
    ASSERT_EQ(write(0x60FE, 0x1F0, 0, 1), 0u);
    EXPECT_EQ(read(0x60FE, 0, 1), 0xF0u);
    ASSERT_EQ(write(0x60FE, 0x0C, 0, 2), 0u);
    // Mask 0x0C lets only bits 2 and 3 of 0x0F through; the others keep their old values: 0xF0 |
    // 0x0C = 0xFC.
    ASSERT_EQ(write(0x60FE, 0x0F, 0, 1), 0u);
    EXPECT_EQ(read(0x60FE, 0, 1), 0xFCu);
}

TEST_F(SimAxisIo, ServoOnAndErrorOutputsFollowTheAxisState)
{
    ASSERT_EQ(write(0x2302, 2, 0, 2), 0u); // output 1: servo on/off
    ASSERT_EQ(write(0x2302, 3, 0, 3), 0u); // output 2: error
    ASSERT_EQ(write(0x60FE, 0xFF, 0, 2), 0u);
    // Bits 1 and 2 are written as 1 yet read 0, since those outputs now follow the axis state;
    // only bit 0 takes the written value.
    ASSERT_EQ(write(0x60FE, 0x07, 0, 1), 0u);
    EXPECT_EQ(read(0x60FE, 0, 1), 0x01u);
    enable(1);
    EXPECT_EQ(read(0x60FE, 0, 1), 0x03u);
    // The fault ends servo on and raises error, so bit 1 clears and bit 2 sets: 0x03 becomes 0x05.
    node->axis(0)->raiseFault(0x2310);
    EXPECT_EQ(read(0x60FE, 0, 1), 0x05u);
}

TEST_F(SimAxisIo, AnalogInputsPerAxis)
{
    EXPECT_TRUE(node->axis(1)->setAnalogInput(2, 4095));
    EXPECT_FALSE(node->axis(1)->setAnalogInput(4, 1));
    // Channels count from 0 and their subindexes from 1, so channel 2 is read at subindex 3.
    EXPECT_EQ(read(0x2310, 1, 3), 4095u);
    EXPECT_EQ(read(0x2310, 0, 3), 0u);
}

TEST(SimIoCommandLine, InputsAndAnalogValues)
{
    // Both options fill the same inputs list in the order given; analogChannel is set only for the
    // analog entry. The fields are node, axis, then the channel for analog, then the value.
    const auto r = parseCommandLine(
        {"--vcan", "x", "--node", "3", "--inputs", "3,1,0x81", "--analog", "3,0,2,1234"});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.options.inputs.size(), 2u);
    EXPECT_EQ(r.options.inputs[0].axis, 1);
    EXPECT_EQ(r.options.inputs[0].value, 0x81u);
    EXPECT_FALSE(r.options.inputs[0].analogChannel);
    EXPECT_EQ(r.options.inputs[1].analogChannel, uint8_t(2));
    EXPECT_EQ(r.options.inputs[1].value, 1234u);
    for (const char* bad : {"3,4,1", "3,0", "0,0,1"})
        EXPECT_NE(parseCommandLine({"--vcan", "x", "--node", "3", "--inputs", bad}).error, "")
            << bad;
    EXPECT_NE(parseCommandLine({"--vcan", "x", "--node", "3", "--analog", "3,0,4,1"}).error, "");
    EXPECT_NE(parseCommandLine({"--vcan", "x", "--node", "3", "--analog", "3,0,1,70000"}).error,
              "");
    // The fields match the accepted form, but node 4 is not among the nodes given with --node.
    EXPECT_NE(parseCommandLine({"--vcan", "x", "--node", "3", "--inputs", "4,0,1"}).error, "");
}

} // namespace
} // namespace drivesim
