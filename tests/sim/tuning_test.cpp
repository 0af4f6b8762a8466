// The auto tunings of the simulated drive: current and phase (modes -20, -19) done after the
// node's tuning time, failing without a motor model or by the node key; the velocity tuning
// (mode -21) moving out and back; the gains derived from the bandwidths; a node that refuses the
// tuning modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <algorithm>

#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

class SimTuning : public ::testing::Test {
protected:
    static NodeConfig config()
    {
        NodeConfig c = test::nodeConfig(1);
        c.productCode = 0x20000001; // second generation
        c.dictionary = DictionaryKind::Tables;
        c.tuningMs = 100;
        return c;
    }
    uint32_t write(uint16_t index, uint32_t value, uint8_t sub = 0)
    {
        auto out = test::exchange(*node, test::download(1, index, sub, value));
        if (out.size() != 1)
            return 0xFFFFFFFF;
        return out[0].frame.data[0] == 0x60 ? 0 : getU32(&out[0].frame.data[4]);
    }
    uint32_t read(uint16_t index, uint8_t sub = 0)
    {
        auto out = test::exchange(*node, test::upload(1, index, sub));
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? 0 : getU32(&out[0].frame.data[4]);
    }
    // A motor model, then the mode, the enable walk and the start bit.
    void start(int8_t mode)
    {
        ASSERT_EQ(write(0x2001, 500), 0u);  // resistance
        ASSERT_EQ(write(0x2003, 1000), 0u); // Q-axis inductance
        ASSERT_EQ(write(0x6060, uint8_t(mode)), 0u);
        ASSERT_EQ(write(0x6040, 0x06), 0u);
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
        ASSERT_EQ(read(0x6041) & 0x6F, 0x27u);
        ASSERT_EQ(write(0x6040, 0x1F), 0u);
    }
    void make(NodeConfig c) { node = std::make_unique<Node>(c); }
    std::unique_ptr<Node> node = std::make_unique<Node>(config());
};

TEST_F(SimTuning, BandwidthWriteDerivesTheCurrentGains)
{
    ASSERT_EQ(write(0x2001, 500), 0u);
    ASSERT_EQ(write(0x2003, 1000), 0u);
    ASSERT_EQ(write(0x21A1, 1000), 0u);
    EXPECT_EQ(read(0x21A0, 1), 6283u);
    EXPECT_EQ(read(0x21A0, 4), 6283u);
    EXPECT_EQ(read(0x21A0, 2), 3142u);
    EXPECT_EQ(read(0x21A0, 5), 3142u);
}

TEST_F(SimTuning, CurrentTuningEndsAfterItsTimeWithTheGains)
{
    ASSERT_EQ(write(0x21A1, 2000), 0u);
    start(-20);
    EXPECT_EQ(int8_t(read(0x6061)), -20);
    EXPECT_EQ(read(0x6041) & 0x2400, 0u);
    node->advance(50);
    EXPECT_EQ(read(0x6041) & 0x2400, 0u);
    // A step of half the rated current while the drive identifies its loop.
    EXPECT_EQ(int32_t(read(0x2181)), int32_t(read(0x6075)) / 2);
    node->advance(60);
    EXPECT_EQ(read(0x6041) & 0x2400, 0x0400u);
    EXPECT_EQ(read(0x2181), 0u);
    EXPECT_EQ(read(0x21A0, 1), 12566u);
    // A new mode clears the result.
    ASSERT_EQ(write(0x6060, 1), 0u);
    EXPECT_EQ(read(0x6041) & 0x2000, 0u);
}

// A capture armed in mode 0 before its channels are mapped, as the current tuning page does it:
// the tuning's start records what is mapped then, not what was mapped at arming.
TEST_F(SimTuning, ACaptureArmedBeforeTheMappingRecordsTheTuningsCurrent)
{
    ASSERT_EQ(write(0x51FC, 0x60640020, 1), 0u); // another signal mapped before
    ASSERT_EQ(write(0x51FF, 20), 0u);
    ASSERT_EQ(write(0x51FD, 0), 0u);
    ASSERT_EQ(write(0x51FC, 0x21810020, 1), 0u);
    start(-20);
    node->advance(50);
    ASSERT_GT(int32_t(read(0x51FE)), 10);
    const auto half = int32_t(read(0x6075)) / 2;
    ASSERT_NE(half, 0);
    EXPECT_EQ(int32_t(read(0x5200, 11)), half);
    // A mapping changed while recording does not switch the channel.
    ASSERT_EQ(write(0x51FC, 0x60640020, 1), 0u);
    node->advance(10);
    EXPECT_EQ(int32_t(read(0x5200, 55)), half);
}

// The capture of a current tuning shows the target current's step beside the actual current, on
// both generations, and the target goes back to 0 when the tuning ends.
TEST_F(SimTuning, TheTargetCurrentShowsTheTuningsStep)
{
    struct Case {
        uint32_t product;
        uint16_t target, actual;
    };
    for (const Case& c : {Case{0x20000001, 0x2180, 0x2181}, Case{0x00000101, 0x4207, 0x4208}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product);
        NodeConfig config = SimTuning::config();
        config.productCode = c.product;
        config.motorData = true;
        make(config);
        ASSERT_EQ(write(0x51FC, uint32_t(c.target) << 16 | 0x20, 1), 0u);
        ASSERT_EQ(write(0x51FC, uint32_t(c.actual) << 16 | 0x20, 2), 0u);
        ASSERT_EQ(write(0x51FF, 20), 0u);
        ASSERT_EQ(write(0x51FD, 0), 0u);
        ASSERT_EQ(write(0x6060, uint8_t(-20)), 0u);
        ASSERT_EQ(write(0x6040, 0x06), 0u);
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
        ASSERT_EQ(write(0x6040, 0x1F), 0u);
        node->advance(50);
        const auto half = int32_t(read(0x6075)) / 2;
        ASSERT_NE(half, 0);
        EXPECT_EQ(int32_t(read(c.target)), half);
        EXPECT_EQ(int32_t(read(0x5200, 11)), half) << "the captured target";
        EXPECT_EQ(int32_t(read(0x5204, 11)), half) << "the captured actual current";
        node->advance(60);
        EXPECT_EQ(read(0x6041) & 0x2400, 0x0400u);
        EXPECT_EQ(read(c.target), 0u);
    }
}

TEST_F(SimTuning, PhaseTuningWritesTheAngleOffset)
{
    start(-19);
    node->advance(110);
    EXPECT_EQ(read(0x6041) & 0x2400, 0x0400u);
    EXPECT_EQ(read(0x2101), 30u);
}

TEST_F(SimTuning, FailuresSetBothBitsAndAnErrorCode)
{
    for (bool byKey : {true, false}) {
        NodeConfig c = config();
        c.tuningFails = byKey;
        make(c);
        if (byKey) {
            start(-20);
        } else {
            ASSERT_EQ(write(0x6060, uint8_t(-20)), 0u); // no motor model: resistance 0
            ASSERT_EQ(write(0x6040, 0x06), 0u);
            ASSERT_EQ(write(0x6040, 0x0F), 0u);
            ASSERT_EQ(write(0x6040, 0x1F), 0u);
        }
        node->advance(110);
        EXPECT_EQ(read(0x6041) & 0x2400, 0x2400u) << byKey;
        EXPECT_EQ(read(0x603F), uint32_t(kTuningErrorCode)) << byKey;
    }
}

TEST_F(SimTuning, HaltOrServoOffEndsATuningWithoutAResult)
{
    struct Case {
        int8_t mode;
        uint16_t controlword; // 0x00 servo off, 0x10F halt held, 0x0F halt pulse released
        bool pulse;
    };
    const Case cases[] = {
        {-20, 0x00, false}, {-20, 0x10F, false}, {-19, 0x10F, false},
        {-21, 0x00, false}, {-21, 0x10F, false}, {-21, 0x10F, true},
    };
    for (const Case& c : cases) {
        make(config());
        ASSERT_EQ(write(0x2212, 20000), 0u);  // tuning position
        ASSERT_EQ(write(0x2211, 20000), 0u);  // tuning velocity
        ASSERT_EQ(write(0x2210, 200000), 0u); // tuning acceleration
        ASSERT_EQ(write(0x6084, 100000), 0u); // halt deceleration: 200 ms from 20000
        ASSERT_EQ(write(0x2201, 777, 7), 0u); // inertia of the active set 0
        ASSERT_EQ(write(0x21A1, 2000), 0u);   // a bandwidth the current tuning would apply
        start(c.mode);
        const uint32_t gain = read(0x21A0, 1);
        node->advance(c.mode == -21 ? 200 : 20);
        ASSERT_EQ(write(0x6040, c.controlword), 0u);
        if (c.pulse) {
            ASSERT_EQ(write(0x6040, 0x0F), 0u);
        }
        node->advance(220);
        const auto stopped = int32_t(read(0x6064));
        node->advance(3000);
        const std::string what = std::to_string(c.mode) + " cw " + std::to_string(c.controlword)
                                 + (c.pulse ? " pulse" : "");
        EXPECT_EQ(int32_t(read(0x6064)), stopped) << what;
        EXPECT_EQ(read(0x6041) & 0x2400, 0u) << what;
        EXPECT_EQ(read(0x2201, 7), 777u) << what;
        EXPECT_EQ(read(0x21A0, 1), gain) << what;
        EXPECT_EQ(read(0x2101), 0u) << what; // no angle offset found
    }
}

// With a current-loop lag the actual current rises towards the tuning's step, so a chart shows
// both, and has settled well within 30 ms; without it the actual follows at once.
TEST_F(SimTuning, TheActualCurrentFollowsTheStepWithTheLoopsLag)
{
    for (uint32_t lag : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << "lag " << lag);
        NodeConfig config = SimTuning::config();
        config.motorData = true;
        config.currentLagMs = lag;
        make(config);
        start(-20);
        const auto half = int32_t(read(0x6075)) / 2;
        ASSERT_NE(half, 0);
        std::vector<int32_t> actual;
        for (int ms = 0; ms < 30; ++ms) {
            node->advance(1);
            actual.push_back(int32_t(read(0x2181)));
        }
        EXPECT_EQ(int32_t(read(0x2180)), half) << "the target steps at once";
        EXPECT_EQ(actual.back(), half) << "settled at 30 ms";
        if (lag == 0) {
            EXPECT_EQ(actual.front(), half);
            continue;
        }
        EXPECT_GT(actual[0], 0);
        EXPECT_LT(actual[0], half / 2) << "after 1 ms";
        EXPECT_LT(actual[4], half) << "after 5 ms";
        EXPECT_TRUE(std::is_sorted(actual.begin(), actual.end())) << "a rise without overshoot";
    }
}

TEST_F(SimTuning, RefusingNodeKeepsTheModeDisplay)
{
    NodeConfig c = config();
    c.refuseTuning = true;
    make(c);
    ASSERT_EQ(write(0x6060, 1), 0u);
    for (int8_t mode : {-19, -20}) {
        ASSERT_EQ(write(0x6060, uint8_t(mode)), 0u);
        EXPECT_EQ(int8_t(read(0x6061)), 1) << int(mode);
    }
}

TEST_F(SimTuning, VelocityBandwidthDerivesTheSetsGains)
{
    ASSERT_EQ(write(0x2203, 100, 6), 0u); // set 2
    EXPECT_EQ(read(0x2203, 1), 2000u);
    EXPECT_EQ(read(0x2203, 2), 1000u);
    EXPECT_EQ(read(0x2201, 1), 0u);
}

TEST_F(SimTuning, VelocityTuningMovesOutAndBackThenWritesTheActiveSet)
{
    ASSERT_EQ(write(0x2212, 2000), 0u);   // tuning position
    ASSERT_EQ(write(0x2211, 20000), 0u);  // tuning velocity
    ASSERT_EQ(write(0x2210, 200000), 0u); // tuning acceleration
    ASSERT_EQ(write(0x2200, 1, 2), 0u);   // active set 1
    start(-21);
    bool wentOut = false;
    int ms = 0;
    for (; ms < 5000 && !(read(0x6041) & 0x0400); ++ms) {
        node->advance(1);
        wentOut = wentOut || int32_t(read(0x6064)) > 1900;
    }
    EXPECT_TRUE(wentOut);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(read(0x6041) & 0x2000, 0u);
    EXPECT_NEAR(double(int32_t(read(0x6064))), 0.0, 10.0); // the actual follows the demand
    EXPECT_EQ(read(0x2202, 7), 1200u);
    EXPECT_EQ(read(0x2202, 8), 35u);
    EXPECT_EQ(read(0x2202, 9), 8u);
    EXPECT_EQ(read(0x2201, 7), 0u);
}

// A completed velocity tuning leaves the active set's gains for its bandwidth (10 Hz at start:
// P 200, I 10) on both generations; the other sets keep theirs.
TEST_F(SimTuning, VelocityTuningDerivesTheActiveSetsGains)
{
    struct Case {
        uint32_t product;
        uint16_t activeSet, firstSet, setOne;
    };
    for (const Case& c :
         {Case{0x20000001, 0x2200, 0x2201, 0x2202}, Case{0x00000101, 0x4308, 0x4300, 0x4309}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.product);
        NodeConfig config = SimTuning::config();
        config.productCode = c.product;
        config.motorData = true;
        make(config);
        ASSERT_EQ(read(c.setOne, 6), 10u);
        ASSERT_EQ(read(c.setOne, 1), 0u);
        ASSERT_EQ(write(c.activeSet, 1, 2), 0u);
        ASSERT_EQ(write(0x6060, uint8_t(-21)), 0u);
        ASSERT_EQ(write(0x6040, 0x06), 0u);
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
        ASSERT_EQ(write(0x6040, 0x1F), 0u);
        for (int ms = 0; ms < 10000 && !(read(0x6041) & 0x0400); ms += 10)
            node->advance(10);
        ASSERT_EQ(read(0x6041) & 0x2400, 0x0400u) << "completed";
        EXPECT_EQ(read(c.setOne, 1), 200u);
        EXPECT_EQ(read(c.setOne, 2), 10u);
        EXPECT_EQ(read(c.firstSet, 1), 0u) << "set 0 keeps its start gains";
    }
}

// The motordata key gives every axis of either generation what each tuning needs: current, phase
// and velocity tuning all complete on a fresh drive; without it the motor model stays empty.
TEST_F(SimTuning, MotorDataLetsEveryTuningOfAFreshDriveComplete)
{
    for (uint32_t product : {0x20000001u, 0x00000101u}) {
        for (uint16_t axis : {0, 1}) {
            if (product < 0x10000000u && axis == 1)
                continue; // a first-generation drive has one axis
            NodeConfig c = config();
            c.productCode = product;
            c.motorData = true;
            make(c);
            const uint16_t at = uint16_t(0x800 * axis);
            for (int8_t mode : {-20, -19, -21}) {
                SCOPED_TRACE(testing::Message() << std::hex << product << " axis " << axis
                                                << " mode " << std::dec << int(mode));
                ASSERT_EQ(write(at + 0x6060, uint8_t(mode)), 0u);
                ASSERT_EQ(write(at + 0x6040, 0x06), 0u);
                ASSERT_EQ(write(at + 0x6040, 0x0F), 0u);
                ASSERT_EQ(write(at + 0x6040, 0x1F), 0u);
                int ms = 0;
                for (; ms < 10000 && !(read(at + 0x6041) & 0x0400); ms += 10)
                    node->advance(10);
                EXPECT_EQ(read(at + 0x6041) & 0x2400, 0x0400u) << "completed without an error";
                EXPECT_EQ(read(at + 0x603F), 0u);
                ASSERT_EQ(write(at + 0x6040, 0x00), 0u);
            }
        }
    }
    NodeConfig plain = config();
    make(plain);
    EXPECT_EQ(read(0x2001), 0u) << "the default drive keeps no motor model";
    EXPECT_EQ(read(0x2211), 0u);
}

} // namespace
} // namespace drivesim
