// A drive that shows its values in the user units of its notation and dimension objects: moves,
// actual values, motion records, captures and trigger levels in those units, what each
// generation does with its stored values at a unit change, and ranges compared in the table's
// units. A node without the option keeps counts, counts/s and counts/s^2.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

constexpr uint32_t kGen1 = 0x00000101, kGen2 = 0x10000001;
constexpr uint8_t kDegree = 0x41, kCounts = 0xAC, kRpm = 0xA4, kDegreePerSecond = 0xF1;

class SimUnits : public ::testing::TestWithParam<uint32_t> {
protected:
    void make(bool userUnits = true)
    {
        NodeConfig c = test::nodeConfig(1);
        c.productCode = GetParam();
        c.softwareVersion = GetParam() == kGen1 ? "0.1088" : "0.20735";
        c.dictionary = DictionaryKind::Tables;
        c.userUnits = userUnits;
        node = std::make_unique<Node>(c);
    }
    bool secondGeneration() const { return GetParam() == kGen2; }
    uint32_t write(uint16_t index, uint32_t value, uint8_t sub = 0)
    {
        return test::writeAxisObject(*node, index, value, 0, sub);
    }
    int32_t read(uint16_t index, uint8_t sub = 0)
    {
        return int32_t(test::readAxisObject(*node, index, 0, sub).value_or(0xDEADBEEF));
    }
    void units(uint8_t position, int8_t positionNotation, uint8_t velocity = kRpm)
    {
        ASSERT_EQ(write(0x608A, position), 0u);
        ASSERT_EQ(write(0x6089, uint8_t(positionNotation)), 0u);
        ASSERT_EQ(write(0x608C, velocity), 0u);
    }
    void enable(int8_t mode)
    {
        ASSERT_EQ(write(0x6060, uint8_t(mode)), 0u);
        ASSERT_EQ(write(0x6040, 0x06), 0u);
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
    }
    void moveTo(int32_t target)
    {
        ASSERT_EQ(write(0x607A, uint32_t(target)), 0u);
        ASSERT_EQ(write(0x6040, 0x1F), 0u);
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
        node->advance(3000);
    }
    std::unique_ptr<Node> node;
};

// 10000 increments a revolution: 90 degrees are 2500 counts, shown as 90000 deg*10^-3.
TEST_P(SimUnits, AMoveToNinetyDegreesTurnsAQuarterTurn)
{
    make();
    units(kDegree, -3);
    enable(1);
    moveTo(90000);
    EXPECT_NEAR(node->axis(0)->position(), 2500.0, 0.5);
    EXPECT_EQ(read(0x6064), 90000);
    EXPECT_EQ(read(0x6063), 2500) << "the internal position stays in counts";
    // Without the option the same number is counts.
    make(false);
    units(kDegree, -3);
    enable(1);
    moveTo(9000);
    EXPECT_NEAR(node->axis(0)->position(), 9000.0, 0.5);
    EXPECT_EQ(read(0x6064), 9000);
}

TEST_P(SimUnits, VelocitiesAreInTheVelocityUnit)
{
    struct Case {
        bool userUnits;
        uint8_t unit;
        int32_t target;
        double countsPerSecond;
    };
    for (const Case& c : {Case{true, kRpm, 60, 10000.0}, Case{true, kDegreePerSecond, 360, 10000.0},
                          Case{false, kRpm, 500, 500.0}}) {
        SCOPED_TRACE(testing::Message() << c.userUnits << " unit " << int(c.unit));
        make(c.userUnits);
        units(kCounts, 0, c.unit);
        enable(3);
        ASSERT_EQ(write(0x60FF, uint32_t(c.target)), 0u);
        node->advance(1000);
        EXPECT_NEAR(node->axis(0)->velocity(), c.countsPerSecond, 1.0);
        EXPECT_EQ(read(0x606C), c.target);
    }
}

// The second generation converts what it stores, so a value keeps its meaning (and comes back
// exactly); the first keeps the numbers, which the program then converts.
TEST_P(SimUnits, AUnitChangeKeepsWhatTheStoredValuesMean)
{
    make();
    ASSERT_EQ(write(0x6067, 1000), 0u); // position window, counts
    ASSERT_EQ(write(0x6081, 100), 0u);  // profile velocity, RPM
    const uint16_t record = secondGeneration() ? 0x2710 : 0x4710;
    ASSERT_EQ(write(record, 1, 1), 0u); // a profile position record
    ASSERT_EQ(write(record, 2500, 2), 0u);
    units(kDegree, -3, kDegreePerSecond);
    if (secondGeneration()) {
        EXPECT_EQ(read(0x6067), 36000);
        EXPECT_EQ(read(0x6081), 600);
        EXPECT_EQ(read(record, 2), 90000);
    } else {
        EXPECT_EQ(read(0x6067), 1000);
        EXPECT_EQ(read(0x6081), 100);
        EXPECT_EQ(read(record, 2), 2500);
    }
    units(kCounts, 0, kRpm);
    EXPECT_EQ(read(0x6067), 1000);
    EXPECT_EQ(read(0x6081), 100);
    EXPECT_EQ(read(record, 2), 2500);
}

// A motion record's target and a capture of the actual position are in the position unit, and
// so is the level of a position edge trigger (the second generation keeps it at a unit change).
TEST_P(SimUnits, RecordsCapturesAndTriggerLevelsUseTheUnits)
{
    make();
    units(kDegree, -3);
    const uint16_t record = secondGeneration() ? 0x2710 : 0x4710;
    const uint16_t targetIndex = secondGeneration() ? 0x2700 : 0x4700;
    const uint8_t targetSub = secondGeneration() ? 0 : 2;
    ASSERT_EQ(write(record, 1, 1), 0u);
    ASSERT_EQ(write(record, 90000, 2), 0u);
    ASSERT_EQ(write(record, 100, 3), 0u); // 100 RPM
    ASSERT_EQ(write(record, 1000, 4), 0u);
    ASSERT_EQ(write(record, 1000, 5), 0u);
    ASSERT_EQ(write(0x51FC, 0x60640020, 1), 0u);
    ASSERT_EQ(write(0x51FF, 20), 0u); // one sample a millisecond
    if (secondGeneration()) {
        ASSERT_EQ(write(0x51F0, 45000), 0u); // 45 degrees
        ASSERT_EQ(write(0x51FD, 10), 0u);    // position rising edge
    } else {
        ASSERT_EQ(write(0x51FD, 1), 0u); // no trigger
    }
    ASSERT_EQ(write(targetIndex, record, targetSub), 0u);
    ASSERT_EQ(write(0x6060, uint8_t(-128)), 0u);
    ASSERT_EQ(write(0x6040, 0x06), 0u);
    ASSERT_EQ(write(0x6040, 0x0F), 0u);
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    node->advance(2000);
    EXPECT_NEAR(node->axis(0)->position(), 2500.0, 0.5);
    const int32_t last = read(0x5203, 250);
    EXPECT_EQ(last, 90000) << "the capture's last sample, in deg*10^-3";
    if (secondGeneration()) {
        const int32_t first = read(0x5200, 1);
        EXPECT_GE(first, 45000);
        EXPECT_LT(first, 50000) << "the trigger fired at 45 degrees";
        units(kCounts, 0);
        EXPECT_EQ(read(0x51F0), 1250) << "the level keeps its meaning";
    }
}

// Ranges compare in the table's units whatever the drive's: 25000 RPM are 150000 deg/s.
TEST_P(SimUnits, RangesCompareInTheTablesUnits)
{
    make();
    units(kCounts, 0, kDegreePerSecond);
    EXPECT_EQ(write(0x6081, 150000), 0u);
    EXPECT_EQ(write(0x6081, 150006), abort_code::ValueRange);
    units(kCounts, 0, kRpm);
    EXPECT_EQ(write(0x6081, 150001), abort_code::ValueRange);
}

INSTANTIATE_TEST_SUITE_P(Generations, SimUnits, ::testing::Values(kGen1, kGen2),
                         [](const auto& info) {
                             return std::string(info.param == kGen1 ? "First" : "Second");
                         });

} // namespace
} // namespace drivesim
