// The capture buffers of the simulated drives: the objects of each generation and dictionary,
// arming, the triggers, the counter and the samples, driven through SDO frames on a node with a
// hand-moved clock.
#include <gtest/gtest.h>

#include <memory>

#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

// Arms the capture buffers of a simulated drive, makes a trigger happen or not, and checks the
// sample counter and the stored samples. A test calls make() first, since there is no node before
// that, and then arm(), which maps an object to channel 0 and starts the counter at 0. Moving the
// clock fills the buffers: the counter 0x51FE climbs to 1000 and, in the mode without a trigger,
// turns to -1 after a delay. Settings and the counter go through SDO frames, while samples are
// read straight from the object dictionary.
class SimCapture : public ::testing::Test {
protected:
    void make(uint32_t product = 0x10000001, const char* version = "0.2071",
              DictionaryKind dict = DictionaryKind::Basic)
    {
        NodeConfig c = test::nodeConfig(1);
        c.productCode = product;
        c.softwareVersion = version;
        c.dictionary = dict;
        node = std::make_unique<Node>(c);
    }
    uint32_t write(uint16_t index, uint32_t value, uint8_t sub = 0)
    {
        auto out = test::exchange(*node, test::download(1, index, sub, value));
        if (out.size() != 1)
            return 0xFFFFFFFF;
        return out[0].frame.data[0] == 0x60 ? 0 : getU32(&out[0].frame.data[4]);
    }
    // The four data bytes are taken as one signed number whatever the object's type, so 0xFFFFFFFF
    // reads as -1.
    int32_t read(uint16_t index, uint8_t sub = 0)
    {
        auto out = test::exchange(*node, test::upload(1, index, sub));
        EXPECT_EQ(out.size(), 1u);
        EXPECT_NE(out[0].frame.data[0], 0x80) << std::hex << index << ":" << int(sub);
        return int32_t(getU32(&out[0].frame.data[4]));
    }
    // Asks the dictionary directly, because read() would report a missing object as a failure.
    bool has(uint16_t index, uint8_t sub = 0)
    {
        return node->objects().find(index, sub) != nullptr;
    }
    // A channel spans four objects of 250 samples, and subindexes start at 1: sample 250 of
    // channel 1 is 0x5200 + 4 + 1 = 0x5205, subindex 1. A missing object reads as 0.
    int32_t sample(int channel, int k)
    {
        return int32_t(node->objects()
                           .value(uint16_t(0x5200 + channel * 4 + k / 250), uint8_t(k % 250 + 1))
                           .value_or(0));
    }
    // Maps channel 0 to an object, sets the interval and the mode, and arms.
    void arm(uint32_t mode, uint16_t interval, uint32_t mapping = 0x606C0020)
    {
        // A mapping packs the index, subindex and bit length: 0x606C0020 is object 0x606C,
        // subindex 0, 32 bits. Subindex 1 of 0x51FC belongs to channel 0.
        ASSERT_EQ(write(0x51FC, mapping, 1), 0u);
        ASSERT_EQ(write(0x51FF, interval), 0u);
        ASSERT_EQ(write(0x51FD, mode), 0u);
        // Writing 0 to the counter arms. It comes last because mode 1 takes its first sample at
        // the arming, so the mapping, interval and mode must be in place.
        ASSERT_EQ(write(0x51FE, 0), 0u);
    }
    void enableVelocity(int32_t velocity, unsigned axis = 0)
    {
        // Takes the same 0x800 step between axes as the objects do: axis 1 gets its controlword at
        // 0x6840.
        const uint16_t at = uint16_t(axis * 0x800);
        ASSERT_EQ(write(uint16_t(0x6060 + at), 3), 0u);
        ASSERT_EQ(write(uint16_t(0x6040 + at), 0x06), 0u);
        ASSERT_EQ(write(uint16_t(0x6040 + at), 0x0F), 0u);
        ASSERT_EQ(write(uint16_t(0x60FF + at), uint32_t(velocity)), 0u);
    }
    std::unique_ptr<Node> node;
};

TEST_F(SimCapture, ObjectsOfBothGenerationsAndDictionaries)
{
    struct Case {
        const char* name;
        uint32_t product;
        const char* version;
        DictionaryKind dict;
        // Tells whether the trigger level object 0x51F0 is expected; version 0.20695 does not have
        // it yet, while 0.2071 and 0.20735 do.
        bool level;
    } cases[] = {
        {"gen1 basic", 0x00000101, "0.1088", DictionaryKind::Basic, false},
        {"gen1 tables", 0x00000101, "0.1088", DictionaryKind::Tables, false},
        {"gen2 basic", 0x10000001, "0.2071", DictionaryKind::Basic, true},
        {"gen2 tables", 0x10000001, "0.20735", DictionaryKind::Tables, true},
        {"gen2 at the gate", 0x10000001, "0.20695", DictionaryKind::Tables, false},
        {"gen2 four axes", 0x40000001, "0.2071", DictionaryKind::Basic, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.product, c.version, c.dict);
        EXPECT_EQ(read(0x51FA), 20000);
        for (uint8_t ch = 1; ch <= 6; ++ch)
            EXPECT_TRUE(has(0x51FC, ch));
        EXPECT_TRUE(has(0x51FD) && has(0x51FE) && has(0x51FF));
        EXPECT_EQ(has(0x51F0), c.level);
        // The counter reads 0 on a new node, the same as just after arming.
        EXPECT_EQ(read(0x51FE), 0);
    }
}

TEST_F(SimCapture, NoTriggerCountsAtRateOverIntervalThenTurnsToMinusOne)
{
    make();
    node->capture().setRearmDelayMs(50);
    enableVelocity(30000);
    node->advance(200);
    arm(1, 20); // 20 kHz / 20: one sample a millisecond, the first at the arming
    // After n ms the counter is n + 1, as the first sample falls on the arming itself: 100 ms
    // gives 101.
    node->advance(100);
    EXPECT_EQ(read(0x51FE), 101);
    node->advance(898);
    EXPECT_EQ(read(0x51FE), 999);
    node->advance(1);
    EXPECT_EQ(read(0x51FE), 1000);
    // The buffer was full at 999 ms. The delay of 50 ms counts from there, so 49 ms still shows
    // 1000 and one more turns it.
    node->advance(49);
    EXPECT_EQ(read(0x51FE), 1000);
    node->advance(1);
    EXPECT_EQ(read(0x51FE), -1);
    // Writing 0 arms again.
    ASSERT_EQ(write(0x51FE, 0), 0u);
    EXPECT_EQ(read(0x51FE), 0);
    node->advance(5);
    EXPECT_EQ(read(0x51FE), 6);
}

TEST_F(SimCapture, SamplesAreInterpolatedBetweenModelSteps)
{
    make();
    enableVelocity(100000);
    node->advance(300);
    ASSERT_EQ(write(0x51FC, 0x60640020, 2), 0u); // channel 1: position
    arm(1, 1);                                   // 20 samples a millisecond
    // 999 samples after the first, at 20 a millisecond, take 50 ms, so 60 ms fills the buffer.
    node->advance(60);
    EXPECT_EQ(read(0x51FE), 1000);
    // The position grows by some 30 counts a millisecond, 1.5 a sample: samples between the model's
    // steps lie between their values instead of repeating the last one.
    int rising = 0;
    for (int k = 1; k < 1000; ++k) {
        const int32_t d = sample(1, k) - sample(1, k - 1);
        ASSERT_GE(d, 0) << k;
        ASSERT_LE(d, 4) << k;
        rising += d > 0;
    }
    // Of 999 differences, repeating the last model step's value would give only some 50 rises, one
    // for each millisecond.
    EXPECT_GT(rising, 900);
    // Ties the address arithmetic of sample() to a fixed object and subindex.
    EXPECT_EQ(sample(1, 250), int32_t(node->objects().value(0x5205, 1).value_or(0)));
}

TEST_F(SimCapture, NarrowObjectsAreSignExtended)
{
    make();
    ASSERT_EQ(write(0x6071, 0xFFFE), 0u); // target torque, Int16
    // The length 0x10 in the mapping says 16 bits, so 0xFFFE has to be stored as -2 and not as
    // 65534.
    arm(1, 20, 0x60710010);
    node->advance(3);
    EXPECT_EQ(sample(0, 0), -2);
    EXPECT_EQ(sample(0, 2), -2);
}

TEST_F(SimCapture, NewTargetWaitsForTheSetPointAndNeverTurnsToMinusOne)
{
    make();
    // A short delay, so that a wrong turn to -1 would show well within the wait below.
    node->capture().setRearmDelayMs(10);
    ASSERT_EQ(write(0x6060, 1), 0u);
    ASSERT_EQ(write(0x6040, 0x06), 0u);
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    arm(0, 20);
    node->advance(50);
    EXPECT_EQ(read(0x51FE), 0);
    ASSERT_EQ(write(0x607A, 20000), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u); // new set-point: bit 4 rises
    // The 1000 samples take about a second from the set-point, which leaves some 100 ms, far more
    // than the 10 ms delay.
    node->advance(1100);
    EXPECT_EQ(read(0x51FE), 1000);
    EXPECT_NE(sample(0, 500), 0); // the move's velocity
}

// The current tuning page arms first and sets its interval after: the capture samples at the
// interval in force when it triggers, not at the one of the capture before.
TEST_F(SimCapture, TheIntervalInForceAtTheTriggerSetsTheSamplingPeriod)
{
    make();
    ASSERT_EQ(write(0x6060, 1), 0u);
    ASSERT_EQ(write(0x6040, 0x06), 0u);
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    arm(0, 20); // a capture at one sample a millisecond
    node->advance(5);
    // Changes the interval while the capture is armed but not yet triggered, without arming again.
    ASSERT_EQ(write(0x51FF, 1), 0u); // 20 samples a millisecond from the trigger on
    node->advance(5);
    ASSERT_EQ(write(0x607A, 20000), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    node->advance(10);
    // 181 is 1 + 9 x 20. At the interval in force when arming, the same 10 ms would have given
    // about 10 samples.
    EXPECT_EQ(read(0x51FE), 181) << "ten model steps of 20 samples after the first";
    node->advance(50);
    EXPECT_EQ(read(0x51FE), 1000);
}

TEST_F(SimCapture, ManualTuningTriggersOnAMotionStartInModeMinus128)
{
    // Mode 1 is the counter-check: the same controlword edge starts a motion there too, but must
    // leave the counter at 0.
    for (int8_t mode : {int8_t(1), int8_t(-128)}) {
        SCOPED_TRACE(int(mode));
        make();
        ASSERT_EQ(write(0x6060, uint8_t(mode)), 0u);
        ASSERT_EQ(write(0x6040, 0x06), 0u);
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
        arm(2, 20);
        ASSERT_EQ(write(0x6040, 0x1F), 0u);
        node->advance(10);
        EXPECT_EQ(read(0x51FE) > 0, mode == -128);
    }
}

TEST_F(SimCapture, EdgeTriggersAgainstTheLevel)
{
    // For the voltage the level is a threshold. For the inputs it picks bits: with level 0x4, the
    // change from 0x0 to 0x8 must not fire although 8 is above 4, and 0x6 to 0x2 is a fall of bit
    // 2 alone.
    struct Case {
        const char* name;
        int mode;
        uint16_t source;
        uint32_t before, after;
        int32_t level;
        bool fires;
    } cases[] = {
        {"voltage rising", 4, 0x5011, 40000, 50000, 45000, true},
        {"voltage rising below", 4, 0x5011, 40000, 44000, 45000, false},
        {"voltage falling", 5, 0x5011, 50000, 40000, 45000, true},
        {"voltage falling on a rise", 5, 0x5011, 40000, 50000, 45000, false},
        {"input rising", 12, 0x60FD, 0x0, 0x4, 0x4, true},
        {"input rising elsewhere", 12, 0x60FD, 0x0, 0x8, 0x4, false},
        {"input falling", 13, 0x60FD, 0x6, 0x2, 0x4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        ASSERT_EQ(write(0x51F0, uint32_t(c.level)), 0u);
        // The source holds its first value before the arming, so setting it is not itself seen as
        // an edge.
        node->objects().setValue(c.source, 0, c.before);
        arm(uint32_t(c.mode), 20);
        node->advance(5);
        EXPECT_EQ(read(0x51FE), 0);
        node->objects().setValue(c.source, 0, c.after);
        node->advance(5);
        EXPECT_EQ(read(0x51FE) > 0, c.fires);
    }
}

TEST_F(SimCapture, VelocityEdgeAndErrorTriggersOnTheAxisTheModeNames)
{
    make(0x20000001); // two axes
    // Velocity rising edge at 5000 on axis 1 (mode 8 + axis 1 x 0x40).
    ASSERT_EQ(write(0x51F0, 5000), 0u);
    arm(8 + 0x40, 20);
    enableVelocity(20000, 0);
    // Long enough for axis 0 to pass 5000 counts/s, so a trigger looking at the wrong axis would
    // have fired.
    node->advance(300);
    EXPECT_EQ(read(0x51FE), 0); // axis 0 moving does not trigger
    enableVelocity(20000, 1);
    node->advance(300);
    EXPECT_GT(read(0x51FE), 0);

    // The counter is already above 0 from the first part, so the error trigger needs a new node.
    make(0x20000001);
    // Mode 3 is the error trigger, and adding 0x40 again moves it to axis 1.
    arm(3 + 0x40, 20);
    node->axis(0)->raiseFault(0x2310);
    node->advance(5);
    EXPECT_EQ(read(0x51FE), 0);
    node->axis(1)->raiseFault(0x2310);
    node->advance(5);
    EXPECT_GT(read(0x51FE), 0);
}

TEST_F(SimCapture, SamplesAreDeterministic)
{
    std::vector<int32_t> first;
    for (int run = 0; run < 2; ++run) {
        make();
        enableVelocity(-40000);
        // Interval 5 gives 4 samples a millisecond, so the buffer is full after 250 of the 400 ms.
        arm(1, 5);
        node->advance(400);
        std::vector<int32_t> values;
        for (int k = 0; k < 1000; ++k)
            values.push_back(sample(0, k));
        if (run == 0) {
            first = values;
            // Makes sure the samples hold a real movement; two buffers of zeros would be equal as
            // well.
            EXPECT_LT(*std::min_element(values.begin(), values.end()), 0);
        } else {
            EXPECT_EQ(values, first);
        }
    }
}

} // namespace
} // namespace drivesim
