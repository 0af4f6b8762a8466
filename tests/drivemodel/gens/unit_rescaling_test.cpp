// The first generation's unit rescaling against the recording bus: factors, rounding and bounds,
// the fields each motion mode converts, the refusals of unusable units, and failed transfers.

#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/testing/recording_drive_bus.h"
#include "drivemodel/unit_rescaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace drivemodel;
using namespace drivemodel::testing;
namespace u = drivemodel::units;

namespace {

// The notation is a power of ten: with -3 the same quantity is written as a number 1000 times
// larger than with 0.
struct Unit {
    Int8 notation;
    Uint8 dimension;
};
constexpr Unit kCount{0, u::kCount};
constexpr Unit kDegree{0, u::kDegree};
constexpr Unit kMetre{0, u::kMetre};
constexpr Unit kRpm{0, u::kRpm};
constexpr Unit kMetrePerSecond{0, u::kMetrePerSecond};
constexpr Unit kDegreePerSecond{0, u::kDegreePerSecond};
constexpr Unit kCountPerSecond{0, u::kCountPerSecond};
// Only the exponent changes, so going from a plain unit to its milli form gives a factor of 1000
// whatever the dimension, and no increment count is needed.
constexpr Unit milli(Unit unit) { return {-3, unit.dimension}; }

constexpr Uint16 kSensorConfig = 0x4010;
constexpr Uint16 kSensor2Increments = 0x4013;
constexpr Uint16 kEncoderIncrement = 0x608F;
// Entry e of the motion table is the object 0x4710 + e, and the tests use entries 0 to 31, up to
// 0x472F. Subindex 1 holds the mode, which decides what the other subindexes mean.
constexpr Uint16 kMotionBase = 0x4710;

using Address = std::pair<Uint16, Uint8>;

// The members are public because the case tables hold lambdas that work on the fixture through a
// reference to this class. Protected members could not be reached that way from the classes TEST_F
// derives.
class GensUnitRescalingTest : public ::testing::Test {
public:
    // The default is a pass with factor 1 for each quantity, so a test changes only what it is
    // about. The bus and the drive already exist here, as members are initialised before the
    // constructor body.
    GensUnitRescalingTest()
    {
        setUnits({kCount, kRpm, kRpm}, {kCount, kRpm, kRpm});
        setIncrements(0, 10000, 10000);
    }

    // Old and new units of position, velocity and acceleration, as the six unit writes record them.
    void setUnits(std::array<Unit, 3> before, std::array<Unit, 3> after)
    {
        // Each quantity takes two neighbouring slots, notation first and dimension second.
        // Velocity is q = 1 and uses slots 2 and 3, so oldRead[3] belongs to its dimension.
        for (unsigned q = 0; q < 3; ++q) {
            // The signed exponent is kept as a raw byte: -3 is stored as 0xFD.
            drive->m_units.oldValue[2 * q] = static_cast<Uint8>(before[q].notation);
            drive->m_units.oldValue[2 * q + 1] = before[q].dimension;
            drive->m_units.newValue[2 * q] = static_cast<Uint8>(after[q].notation);
            drive->m_units.newValue[2 * q + 1] = after[q].dimension;
        }
        // Calling this marks all six old values as read, so a test that wants one unread must
        // clear its flag afterwards.
        drive->m_units.oldRead.fill(true);
    }
    void setIncrements(Uint8 config, Uint32 encoder, Uint32 sensor2)
    {
        bus().setValue(kSensorConfig, 0, config);
        bus().setValue(kEncoderIncrement, 1, encoder);
        bus().setValue(kSensor2Increments, 1, sensor2);
    }

    // Both logs are emptied first, so writes() and recordedErrors() describe the last pass alone.
    // Object values and arranged failures stay in force, which lets tests set them up before the
    // call.
    RescaleResult rescale()
    {
        bus().clearAccesses();
        recordedErrors().clear();
        return drive->RescaleUnits();
    }

    // Addresses come in bus order, and a write that the bus refuses is listed too.
    std::vector<Address> writes() const
    {
        std::vector<Address> out;
        for (const BusAccess& a : scope.bus.accesses())
            if (a.kind == AccessKind::Write)
                out.emplace_back(a.index, a.subIndex);
        return out;
    }
    Uint32 stored(Uint16 index, Uint8 sub) const
    {
        // An object without a value gives a conspicuous number, so a forgotten or misaddressed
        // object fails the comparison instead of passing as 0.
        return scope.bus.value(index, sub).value_or(0xDEADBEEF);
    }
    RecordingDriveBus& bus() { return scope.bus; }

    // The parameter objects (not the motion table) written in the last pass, by quantity.
    std::set<Uint16> writtenOf(u::Quantity quantity) const
    {
        // The sets stand in the order position, velocity, acceleration, because the quantity's
        // number is the array index. Their 21 objects cover 24 parameters, as 0x4621, 0x607D and
        // 0x6099 have two converted subindexes each.
        static const std::set<Uint16> kObjects[3] = {
            {0x4323, 0x4621, 0x4501, 0x6065, 0x6067, 0x607C, 0x607D},
            {0x4322, 0x4610, 0x606D, 0x607F, 0x6081, 0x6099},
            {0x60C5, 0x60C6, 0x4321, 0x6083, 0x6084, 0x6085, 0x609A, 0x60A4}};
        std::set<Uint16> out;
        for (const Address& w : writes())
            if (kObjects[static_cast<unsigned>(quantity)].count(w.first))
                out.insert(w.first);
        return out;
    }

    // The order of these two members matters: the bus is set up before the drive is created and is
    // destroyed after it.
    ScopedRecordingBus scope{-1};
    std::unique_ptr<CServoDriveV1> drive =
        CServoDriveV1::create(3, 0, 1, 0.1088f, 1, 0, &recordError);
};

// A factor is what a stored number is multiplied by to express it in the new unit. With 10000
// increments per revolution, counts to degrees is 360 / 10000 = 0.036, and RPM to degrees per
// second is 360 / 60 = 6.
TEST_F(GensUnitRescalingTest, FactorsOfUnitChanges)
{
    struct Case {
        const char* what;
        std::array<Unit, 3> before, after;
        double position, velocity, acceleration;
    };
    // Metres to counts uses the bare increment count, 10000, and RPM to metres per second leaves
    // the number as it is. In the last case only velocity changes its unit, which shows that
    // acceleration has a factor of its own.
    const Case cases[] = {
        {"unchanged", {kCount, kRpm, kRpm}, {kCount, kRpm, kRpm}, 1, 1, 1},
        {"counts to degrees", {kCount, kRpm, kRpm}, {kDegree, kRpm, kRpm}, 0.036, 1, 1},
        {"degrees to counts", {kDegree, kRpm, kRpm}, {kCount, kRpm, kRpm}, 10000.0 / 360.0, 1, 1},
        {"metres to counts", {kMetre, kRpm, kRpm}, {kCount, kRpm, kRpm}, 10000, 1, 1},
        {"RPM to counts per second",
         {kCount, kRpm, kRpm},
         {kCount, kCountPerSecond, kCountPerSecond},
         1,
         10000.0 / 60.0,
         10000.0 / 60.0},
        {"RPM to degrees per second",
         {kCount, kRpm, kRpm},
         {kCount, kDegreePerSecond, kDegreePerSecond},
         1,
         6,
         6},
        {"RPM to milli-RPM",
         {kCount, kRpm, kRpm},
         {milli(kCount), milli(kRpm), milli(kRpm)},
         1000,
         1000,
         1000},
        {"RPM to metres per second",
         {kCount, kRpm, kRpm},
         {kCount, kMetrePerSecond, kMetrePerSecond},
         1,
         1,
         1},
        {"degrees per second to RPM",
         {kCount, kDegreePerSecond, kRpm},
         {kCount, kRpm, kRpm},
         1,
         1.0 / 6.0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setUnits(c.before, c.after);
        EXPECT_EQ(rescale(), RescaleResult::Done);
        // The factors are quotients, so the comparison allows a few units in the last place.
        EXPECT_DOUBLE_EQ(drive->m_positionFactor, c.position);
        EXPECT_DOUBLE_EQ(drive->m_velocityFactor, c.velocity);
        EXPECT_DOUBLE_EQ(drive->m_accelerationFactor, c.acceleration);
    }
}

// Two bits of the configuration choose independently. Bit 0x08 makes position use the encoder
// increments instead of those of sensor 2, and bit 0x40 makes velocity and acceleration use sensor
// 2 instead of the encoder.
TEST_F(GensUnitRescalingTest, SensorConfigurationChoosesTheIncrementCounts)
{
    // Both conversions depend on increments, degrees through 360 / n and counts per second through
    // n / 60. The two counts differ, so taking the wrong one changes the factor.
    setUnits({kCount, kRpm, kRpm}, {kDegree, kCountPerSecond, kCountPerSecond});
    struct Case {
        Uint8 config;
        double position, velocity;
    };
    // Encoder increments 10000, position sensor 2 increments 20000.
    const Case cases[] = {{0x00, 360.0 / 20000, 10000.0 / 60},
                          {0x48, 360.0 / 10000, 20000.0 / 60},
                          {0x40, 360.0 / 20000, 20000.0 / 60},
                          {0x08, 360.0 / 10000, 10000.0 / 60}};
    for (const Case& c : cases) {
        setIncrements(c.config, 10000, 20000);
        EXPECT_EQ(rescale(), RescaleResult::Done);
        EXPECT_DOUBLE_EQ(drive->m_positionFactor, c.position) << int(c.config);
        EXPECT_DOUBLE_EQ(drive->m_velocityFactor, c.velocity) << int(c.config);
        EXPECT_DOUBLE_EQ(drive->m_accelerationFactor, c.velocity) << int(c.config);
    }
}

// Rounding comes before the bounds are judged by the caller's limits, so the result is a whole
// number inside them. 5 x 0.5 = 2.5 gives 3 and -2.5 gives -3, where rounding halves to even would
// give 2 and -2.
TEST(GensUnitConversionTest, RoundsHalvesAwayFromZeroAndHoldsTheBounds)
{
    struct Case {
        std::int64_t value;
        double factor;
        std::int64_t lower, upper, expected;
    };
    // The large cases sit on either side of a limit: 4294967 x 1000 = 4294967000 still fits below
    // UINT32_MAX, 4294967295, while 4294968 x 1000 does not and is held at it. A value of 0 is
    // raised when the lower bound is 1.
    const Case cases[] = {
        {5, 0.5, -100, 100, 3},
        {-5, 0.5, -100, 100, -3},
        {3, 0.5, -100, 100, 2},
        {-3, 0.5, -100, 100, -2},
        {1000, 0.036, 1, 100, 36},
        {100, 10000.0 / 60, 1, 1000000000, 16667},
        {0, 1, 1, 65535, 1},
        {70, 1000, 1, 65535, 65535},
        {-2147484, 1000, INT32_MIN, INT32_MAX, INT32_MIN},
        {-2147484, 1000, -INT32_MAX, INT32_MAX, -INT32_MAX},
        {3000000, 1000, 1, UINT32_MAX, 3000000000},
        {4294967, 1000, 1, UINT32_MAX, 4294967000},
        {4294968, 1000, 1, UINT32_MAX, UINT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(u::convert(c.value, c.factor, c.lower, c.upper), c.expected)
            << c.value << " x " << c.factor;
}

TEST_F(GensUnitRescalingTest, ConvertsTheExamplesOfAUnitChange)
{
    // Position gets the factor 0.036 and velocity 10000 / 60, so 1000 counts become 36 degrees,
    // and 100 RPM become 16666.67, rounded to 16667.
    setUnits({kCount, kRpm, kRpm}, {kDegree, kCountPerSecond, kRpm});
    bus().setValue(0x6067, 0, 1000);                       // position window
    // The bus holds raw 32-bit words, so a negative number goes in as two's complement and is cast
    // back to Int32 when checked.
    bus().setValue(0x607C, 0, static_cast<Uint32>(-1000)); // home offset
    bus().setValue(0x6081, 0, 100);                        // profile velocity
    EXPECT_EQ(rescale(), RescaleResult::Done);
    EXPECT_EQ(stored(0x6067, 0), 36u);
    EXPECT_EQ(static_cast<Int32>(stored(0x607C, 0)), -36);
    EXPECT_EQ(stored(0x6081, 0), 16667u);
}

// Every field with its bounds, at a factor of 1000 for all three quantities.
TEST_F(GensUnitRescalingTest, EachFieldIsHeldWithinItsRange)
{
    setUnits({kCount, kRpm, kRpm}, {milli(kCount), milli(kRpm), milli(kRpm)});
    // Without a mode that converts them, the fields of entry 0 would stay as they are and the
    // motion cases below would fail.
    bus().setValue(kMotionBase, 1, 1); // entry 0: profile position
    struct Case {
        Uint16 index;
        Uint8 sub;
        // 64 bits hold both the negative values and those above INT32_MAX, so one table serves
        // signed and unsigned fields.
        std::int64_t before, after;
    };
    // The values are chosen to pass a limit once multiplied by 1000: 70 becomes 70000 and is held
    // at 65535 in 0x606D, and 1000001 is held at 1000000000 in 0x607F. The motion target stops at
    // -INT32_MAX, one above the INT32_MIN that 0x607C may reach.
    const Case cases[] = {
        {0x4323, 0, 2147484, INT32_MAX},
        {0x4621, 2, -2147484, INT32_MIN},
        {0x4621, 4, 5, 5000},
        {0x4501, 0, -3, -3000},
        {0x6065, 0, 2147484, INT32_MAX},
        {0x6067, 0, 3000000, 3000000000},
        {0x607C, 0, -2147484, INT32_MIN},
        {0x607D, 1, -7, -7000},
        {0x607D, 2, 4294968, INT32_MAX},
        {0x607F, 0, 1000001, 1000000000},
        {0x4322, 0, 0, 1},
        {0x606D, 0, 70, 65535},
        {0x6081, 0, 999999, 999999000},
        {0x4610, 5, 70, 65535},
        {0x6099, 1, 2, 2000},
        {0x6099, 2, 2000000, 1000000000},
        {0x60C5, 0, 3000000, 3000000000},
        {0x60C6, 0, 4294968, UINT32_MAX},
        {0x4321, 0, 0, 1},
        {0x6083, 0, 4294967, 4294967000},
        {0x6084, 0, 1, 1000},
        {0x6085, 0, 2, 2000},
        {0x609A, 0, 3, 3000},
        {0x60A4, 1, 4, 4000},
        {kMotionBase, 2, -2147484, -INT32_MAX},
        {kMotionBase, 3, 3000000, INT32_MAX},
        {kMotionBase, 4, -5, 1},
        {kMotionBase, 5, 6, 6000},
        {kMotionBase, 6, 2147484, INT32_MAX},
    };
    // Everything is set before a single pass, so the check also shows that converting one field
    // does not disturb another.
    for (const Case& c : cases)
        bus().setValue(c.index, c.sub, static_cast<Uint32>(c.before));
    ASSERT_EQ(rescale(), RescaleResult::Done);
    for (const Case& c : cases)
        EXPECT_EQ(stored(c.index, c.sub), static_cast<Uint32>(c.after))
            << std::hex << c.index << ":" << int(c.sub);
}

TEST_F(GensUnitRescalingTest, UnchangedUnitsRewriteEveryParameterInOrder)
{
    // With a factor of 1 the bounds still apply, so this 0 must come back as 1.
    bus().setValue(0x6083, 0, 0);
    ASSERT_EQ(rescale(), RescaleResult::Done);
    // The order is part of the contract: position parameters first, then velocity from 0x607F,
    // then acceleration from 0x60C5. No motion object appears, since no entry was given a mode.
    const std::vector<Address> expected = {
        {0x4323, 0}, {0x4621, 2}, {0x4621, 4}, {0x4501, 0}, {0x6065, 0}, {0x6067, 0},
        {0x607C, 0}, {0x607D, 1}, {0x607D, 2}, {0x607F, 0}, {0x4322, 0}, {0x606D, 0},
        {0x6081, 0}, {0x4610, 5}, {0x6099, 1}, {0x6099, 2}, {0x60C5, 0}, {0x60C6, 0},
        {0x4321, 0}, {0x6083, 0}, {0x6084, 0}, {0x6085, 0}, {0x609A, 0}, {0x60A4, 1}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(stored(0x6083, 0), 1u);
    // Every access of the pass has delay 0.
    for (const BusAccess& a : scope.bus.accesses())
        EXPECT_EQ(a.delayMs, 0);
    EXPECT_TRUE(recordedErrors().empty());
}

TEST_F(GensUnitRescalingTest, EachModeConvertsItsOwnFields)
{
    setUnits({kCount, kRpm, kRpm}, {milli(kCount), milli(kRpm), milli(kRpm)});
    auto entry = [](Uint16 e) { return static_cast<Uint16>(kMotionBase + e); };
    // Each convertible field starts at 1, so a converted one reads 1000 and an untouched one still
    // 1. The mode in subindex 1 and the conditions in 7 and 10 are set separately below.
    for (Uint16 e = 0; e < 32; ++e)
        for (Uint8 sub : {2, 3, 4, 5, 6, 8, 11})
            bus().setValue(entry(e), sub, 1);
    bus().setValue(entry(0), 1, 1); // profile position; position condition A, B with extra bits
    bus().setValue(entry(0), 7, 3);
    // 0x13 is 3 with the bit 0x10 added. The whole value has to match, so subindex 11, which
    // belongs to this condition, is not converted.
    bus().setValue(entry(0), 10, 0x13);
    bus().setValue(entry(1), 1, 3); // profile velocity: conditions are not looked at
    bus().setValue(entry(1), 7, 4);
    bus().setValue(entry(2), 1, 6); // homing: only condition B is a position condition
    bus().setValue(entry(2), 10, 4);
    bus().setValue(entry(3), 1, 2); // another mode stays
    bus().setValue(entry(3), 7, 3);
    // The last entry shows that the pass runs to the end of the table.
    bus().setValue(entry(31), 1, 1);
    ASSERT_EQ(rescale(), RescaleResult::Done);

    std::vector<Address> motion;
    // The filter leaves out the 24 parameter writes, which happen in each pass with usable units.
    for (const Address& w : writes())
        if (w.first >= kMotionBase && w.first < kMotionBase + 32)
            motion.push_back(w);
    // Subindex 2 is converted in modes 1 and 3 but not in homing. Homing does convert subindex 6,
    // which profile velocity leaves alone, and entry 3 with mode 2 is missing altogether.
    const std::vector<Address> expected = {
        {entry(0), 2},  {entry(0), 3},  {entry(0), 4},  {entry(0), 5},  {entry(0), 6},
        {entry(0), 8},  {entry(1), 2},  {entry(1), 3},  {entry(1), 4},  {entry(1), 5},
        {entry(2), 3},  {entry(2), 4},  {entry(2), 5},  {entry(2), 6},  {entry(2), 11},
        {entry(31), 2}, {entry(31), 3}, {entry(31), 4}, {entry(31), 5}, {entry(31), 6}};
    EXPECT_EQ(motion, expected);
    EXPECT_EQ(stored(entry(0), 8), 1000u);
    EXPECT_EQ(stored(entry(0), 11), 1u);
    EXPECT_EQ(stored(entry(3), 2), 1u);
}

TEST_F(GensUnitRescalingTest, VelocityTargetKeepsItsSign)
{
    // Only velocity changes, by a factor of 6. In mode 3 the target in subindex 2 is a velocity,
    // so -100 becomes -600; using the position factor, 1, would leave it at -100.
    setUnits({kCount, kRpm, kRpm}, {kCount, kDegreePerSecond, kRpm});
    bus().setValue(kMotionBase + 4, 1, 3);
    bus().setValue(kMotionBase + 4, 2, static_cast<Uint32>(-100));
    bus().setValue(kMotionBase + 5, 1, 3);
    bus().setValue(kMotionBase + 5, 2, 100);
    ASSERT_EQ(rescale(), RescaleResult::Done);
    EXPECT_EQ(static_cast<Int32>(stored(kMotionBase + 4, 2)), -600);
    EXPECT_EQ(static_cast<Int32>(stored(kMotionBase + 5, 2)), 600);
}

// Units are unchanged, so only the reading of the raw word is tested. Taken as signed, 3000000000
// would be -1294967296 and could not survive the bounds.
TEST_F(GensUnitRescalingTest, UnsignedFieldsAreNotTakenAsSigned)
{
    struct Case {
        Uint16 index;
        Uint32 before, after;
    };
    // 0x6065 has one special value: 0xFFFFFFFF passes through untouched, while 0x80000000 is an
    // ordinary number above the limit and is held at 0x7FFFFFFF.
    const Case cases[] = {
        {0x6065, 0xFFFFFFFF, 0xFFFFFFFF}, // following error supervision off stays off
        {0x6065, 0x80000000, 0x7FFFFFFF},
        {0x6067, 3000000000, 3000000000},
        {0x6083, 0xFFFFFFFE, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        bus().setValue(c.index, 0, c.before);
        ASSERT_EQ(rescale(), RescaleResult::Done);
        EXPECT_EQ(stored(c.index, 0), c.after) << std::hex << c.before;
    }
}

// All reads come before the first write. Even a failure in motion entry 9, long after the
// parameters have been read, leaves the device as it was and never half converted.
TEST_F(GensUnitRescalingTest, AFailedReadWritesNothing)
{
    struct Case {
        const char* what;
        std::function<void(GensUnitRescalingTest&)> arrange;
    };
    const Case cases[] = {
        {"configuration unreadable",
         [](GensUnitRescalingTest& t) { t.bus().fail(AccessKind::Read, kSensorConfig, 0, -5); }},
        {"increments unreadable",
         [](GensUnitRescalingTest& t) {
             t.bus().fail(AccessKind::Read, kEncoderIncrement, 1, kResultAborted, 0x06020000);
         }},
        {"a velocity unreadable",
         [](GensUnitRescalingTest& t) {
             t.bus().fail(AccessKind::Read, 0x6081, 0, kResultAborted, 0x08000020);
         }},
        {"a motion mode unreadable",
         [](GensUnitRescalingTest& t) { t.bus().fail(AccessKind::Read, kMotionBase + 7, 1, -5); }},
        {"a motion field unreadable",
         [](GensUnitRescalingTest& t) {
             // Mode 6 makes subindex 6 one of the entry's converted fields, so the pass has to
             // read it and meets the failure.
             t.bus().setValue(kMotionBase + 9, 1, 6);
             t.bus().fail(AccessKind::Read, kMotionBase + 9, 6, -5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bus drops the values and failures of the previous case. The increments live on the
        // bus, so they must be set again, and the case's own changes come last to override the
        // defaults.
        scope.bus = RecordingDriveBus{};
        setUnits({kCount, kRpm, kRpm}, {kCount, kRpm, kRpm});
        setIncrements(0, 10000, 10000);
        c.arrange(*this);
        EXPECT_EQ(rescale(), RescaleResult::ReadFailed);
        EXPECT_TRUE(writes().empty());
        // Reported once, by the read itself.
        EXPECT_EQ(recordedErrors().size(), 1u);
    }
}

// An unusable unit leaves its own quantity alone; the other two are converted, and nothing is
// reported beside the result.
TEST_F(GensUnitRescalingTest, AnUnusableUnitLeavesOnlyItsOwnQuantity)
{
    struct Case {
        const char* what;
        std::function<void(GensUnitRescalingTest&)> arrange;
        RescaleResult result;
        u::Quantity refused;
    };
    // Each case spoils one quantity and leaves the other two usable, so the single refusal also
    // decides the result of the whole pass.
    const Case cases[] = {
        {"old velocity dimension never read",
         [](GensUnitRescalingTest& t) { t.drive->m_units.oldRead[3] = false; },
         RescaleResult::UnitsNotRead, u::Quantity::Velocity},
        {"unknown old position dimension",
         [](GensUnitRescalingTest& t) {
             t.setUnits({Unit{0, 0}, kRpm, kRpm}, {kCount, kRpm, kRpm});
         },
         RescaleResult::UnknownDimension, u::Quantity::Position},
        {"unknown new acceleration dimension",
         [](GensUnitRescalingTest& t) {
             t.setUnits({kCount, kRpm, kRpm}, {kCount, kRpm, Unit{0, 0x41}});
         },
         RescaleResult::UnknownDimension, u::Quantity::Acceleration},
        {"no position increments for degrees",
         [](GensUnitRescalingTest& t) {
             t.setUnits({kCount, kRpm, kRpm}, {kDegree, kRpm, kRpm});
             // Configuration 0 takes the position count from sensor 2, here 0, and the velocity
             // count from the encoder. Degrees need the position count; RPM to RPM needs none.
             t.setIncrements(0, 10000, 0);
         },
         RescaleResult::ZeroIncrement, u::Quantity::Position},
        {"no velocity increments for counts per second",
         [](GensUnitRescalingTest& t) {
             t.setUnits({kCount, kCountPerSecond, kRpm}, {kCount, kRpm, kRpm});
             // Configuration 0x08 points both quantities at the encoder, whose count is 0.
             // Position still converts, because counts to counts does not use it.
             t.setIncrements(0x08, 0, 10000);
         },
         RescaleResult::ZeroIncrement, u::Quantity::Velocity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scope.bus = RecordingDriveBus{};
        setUnits({kCount, kRpm, kRpm}, {kCount, kRpm, kRpm});
        setIncrements(0, 10000, 10000);
        // Entry 0 holds fields of all three quantities.
        bus().setValue(kMotionBase, 1, 1);
        // Condition 3 makes subindex 8 a position value, so it has to follow the position result.
        bus().setValue(kMotionBase, 7, 3);
        c.arrange(*this);
        EXPECT_EQ(rescale(), c.result);
        EXPECT_TRUE(recordedErrors().empty());
        EXPECT_EQ(drive->m_quantityResults[static_cast<unsigned>(c.refused)], c.result);
        for (unsigned q = 0; q < 3; ++q) {
            const auto quantity = static_cast<u::Quantity>(q);
            if (quantity == c.refused) {
                EXPECT_TRUE(writtenOf(quantity).empty()) << q;
            } else {
                EXPECT_FALSE(writtenOf(quantity).empty()) << q;
                EXPECT_EQ(drive->m_quantityResults[q], RescaleResult::Done) << q;
            }
        }
        // The motion entry's fields follow their own quantity.
        const std::vector<Address> w = writes();
        // A count of exactly 1 also catches a field written twice, which would scale it again or
        // waste a transfer.
        auto wrote = [&](Uint8 sub) {
            return std::count(w.begin(), w.end(), Address(kMotionBase, sub)) == 1;
        };
        EXPECT_EQ(wrote(2), c.refused != u::Quantity::Position);     // target position
        EXPECT_EQ(wrote(3), c.refused != u::Quantity::Velocity);     // profile velocity
        EXPECT_EQ(wrote(4), c.refused != u::Quantity::Acceleration); // acceleration
        EXPECT_EQ(wrote(8), c.refused != u::Quantity::Position);     // position condition
    }
}

TEST_F(GensUnitRescalingTest, OldUnitsNeverReadCauseNoTraffic)
{
    // With all three quantities refused there is nothing to convert, so the pass ends before it
    // reads even the sensor configuration.
    drive->m_units.oldRead.fill(false);
    EXPECT_EQ(rescale(), RescaleResult::UnitsNotRead);
    EXPECT_TRUE(scope.bus.accesses().empty());
}

TEST_F(GensUnitRescalingTest, UnusedIncrementsMayBeZero)
{
    // Both counts are 0, yet counts to counts and RPM to RPM do not use them. A zero is refused
    // only where a factor depends on it.
    setIncrements(0, 0, 0);
    EXPECT_EQ(rescale(), RescaleResult::Done);
    EXPECT_TRUE(recordedErrors().empty());
}

// A refused write differs from a failed read: values already written stay converted, so the pass
// carries on instead of leaving more of them in the old unit.
TEST_F(GensUnitRescalingTest, AFailedWriteIsReportedOnceAndThePassGoesOn)
{
    setUnits({kCount, kRpm, kRpm}, {milli(kCount), milli(kRpm), milli(kRpm)});
    bus().setValue(0x6083, 0, 5);
    bus().setValue(0x6084, 0, 7);
    bus().setValue(0x609A, 0, 9);
    bus().fail(AccessKind::Write, 0x6083, 0, kResultAborted, 0x06090030);
    EXPECT_EQ(rescale(), RescaleResult::WriteFailed);
    EXPECT_EQ(writes().size(), 24u); // every parameter was tried
    // The refused object keeps its 5, while 0x6084 and 0x609A, written after it, become 7000 and
    // 9000.
    EXPECT_EQ(stored(0x6083, 0), 5u);
    EXPECT_EQ(stored(0x6084, 0), 7000u);
    EXPECT_EQ(stored(0x609A, 0), 9000u);
    ASSERT_EQ(recordedErrors().size(), 1u);
    EXPECT_EQ(recordedErrors()[0].index, 0x6083);
    EXPECT_EQ(recordedErrors()[0].abortCode, 0x06090030u);
    // The failure is charged to the quantity that owns the object, acceleration at index 2, and
    // position stays Done.
    EXPECT_EQ(drive->m_quantityResults[0], RescaleResult::Done);
    EXPECT_EQ(drive->m_quantityResults[2], RescaleResult::WriteFailed);
}

TEST_F(GensUnitRescalingTest, TheReportNamesEachQuantityAndEveryValueNotWritten)
{
    setUnits({kCount, kRpm, kRpm}, {milli(kCount), milli(kRpm), Unit{0, 0x77}});
    bus().setValue(kMotionBase + 3, 1, 1); // entry 3: profile position
    bus().fail(AccessKind::Write, 0x6065, 0, kResultAborted, 0x06090030);
    bus().fail(AccessKind::Write, kMotionBase + 3, 2, kResultAborted, 0x06090030);
    // The report is read through the const base class, so a caller needs neither the concrete
    // drive type nor write access to it.
    const CDeviceManager& model = *drive;
    // Position has failed writes and acceleration an unknown unit; the single result names the
    // unknown unit, and only the report shows both.
    EXPECT_EQ(rescale(), RescaleResult::UnknownDimension);
    const RescaleReport report = model.LastRescaleReport();
    EXPECT_EQ(report.quantities, (std::array{RescaleResult::WriteFailed, RescaleResult::Done,
                                             RescaleResult::UnknownDimension}));
    // Texts give the index in hexadecimal, the subindex and the object's name, in the order of the
    // writes. Motion entry 3 is 0x4710 + 3 = 0x4713.
    EXPECT_EQ(report.unwritten, (std::vector<std::string>{"0x6065:0 Following Error Window",
                                                          "0x4713:2 Motion Target"}));

    // The next pass reports only its own outcome: its position values are left alone.
    setUnits({kCount, kRpm, kRpm}, {Unit{0, 0x77}, kRpm, kRpm});
    EXPECT_EQ(rescale(), RescaleResult::UnknownDimension);
    // Values of a refused quantity are not attempted, so they do not count as unwritten; the list
    // is for writes that failed.
    EXPECT_TRUE(model.LastRescaleReport().unwritten.empty());
    EXPECT_EQ(
        model.LastRescaleReport().quantities,
        (std::array{RescaleResult::UnknownDimension, RescaleResult::Done, RescaleResult::Done}));
}

TEST_F(GensUnitRescalingTest, FactorsOfUsableUnitsAreRecomputedOnEveryCall)
{
    // The first pass leaves 0.036, 6 and 6, all different from 1, so a factor that the second pass
    // fails to recompute stands out.
    setUnits({kCount, kRpm, kRpm}, {kDegree, kDegreePerSecond, kDegreePerSecond});
    ASSERT_EQ(rescale(), RescaleResult::Done);
    EXPECT_DOUBLE_EQ(drive->m_positionFactor, 0.036);
    setUnits({kCount, kRpm, kRpm}, {kCount, kRpm, Unit{0, 0x77}});
    EXPECT_EQ(rescale(), RescaleResult::UnknownDimension);
    // Unchanged units must give exactly 1.0, so no tolerance is allowed here.
    EXPECT_EQ(drive->m_positionFactor, 1.0);
    EXPECT_EQ(drive->m_velocityFactor, 1.0);
    EXPECT_EQ(drive->m_accelerationFactor, 6.0); // the unusable unit's factor stays as it was
}

} // namespace
