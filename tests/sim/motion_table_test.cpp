// The drive's motion table in drivesim: the objects of both generations, starts in mode -128 by
// object index, chains of records through their next-motion conditions and actions, and the ends
// that halt, quick stop and a mode change bring. Driven through SDO frames on a hand-moved clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sim/motion_table.h"
#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

// One drive and axis the motion table runs on.
struct TableCase {
    // Becomes the suffix of the test names, so it must be unique and made of letters, digits and
    // underscores, as googletest demands.
    const char* name;
    uint32_t productCode;
    DictionaryKind dictionary;
    const char* version;
    // Counts from 0. Each axis shifts the object indexes by 0x800, so record 3 of axis 1 lies at
    // firstRecord + 0x803.
    unsigned axis;
    MotionTableLayout table;
};

// Both generations run with both dictionaries, and the last row puts the table on the second axis,
// where a forgotten 0x800 offset would show.
const TableCase kCases[] = {
    {"gen1", 0x00000101, DictionaryKind::Basic, "0.1088", 0, kFirstGenerationMotionTable},
    {"gen1Tables", 0x00000101, DictionaryKind::Tables, "0.1088", 0, kFirstGenerationMotionTable},
    {"gen2", 0x10000001, DictionaryKind::Basic, "0.20735", 0, kSecondGenerationMotionTable},
    {"gen2Tables", 0x10000001, DictionaryKind::Tables, "0.20735", 0, kSecondGenerationMotionTable},
    {"gen2x2Axis1", 0x20000001, DictionaryKind::Basic, "0.20735", 1, kSecondGenerationMotionTable},
};

// A record's twelve fields in subindex order.
struct Fields {
    // The zeros let a test name just the fields it needs. setRecord still writes all twelve, so
    // nothing of an earlier record is left behind.
    int32_t mode = 0, target = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0;
    // Condition type 0 never fires and next 0 ends the list, so a record with neither condition
    // set runs until something outside stops it.
    int32_t typeA = 0, valueA = 0, nextA = 0, typeB = 0, valueB = 0, nextB = 0;
};

class MotionTable : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override { makeNode(true); }
    // Replaces the node, and with it every record and state set so far. A test that needs the
    // range checks off therefore calls this before its own setup.
    void makeNode(bool checkRanges)
    {
        NodeConfig c = test::nodeConfig(1);
        c.productCode = GetParam().productCode;
        c.dictionary = GetParam().dictionary;
        c.softwareVersion = GetParam().version;
        c.checkRanges = checkRanges;
        node = std::make_unique<Node>(c);
    }
    unsigned axis() const { return GetParam().axis; }
    const MotionTableLayout& table() const { return GetParam().table; }
    // The object index of record r of the axis, as the program writes it.
    uint16_t record(int r) const { return uint16_t(table().firstRecord + axis() * 0x800 + r); }
    // Returns the abort code, 0 for success. The index is the one of axis 0; the helper adds the
    // axis offset.
    uint32_t write(uint16_t index, uint32_t value, uint8_t sub = 0)
    {
        return test::writeAxisObject(*node, index, value, axis(), sub);
    }
    // An object that cannot be read yields 0xDEADBEEF. In 64 bits this stays a large positive
    // number, so a comparison with 0 or a small value fails visibly.
    int64_t read(uint16_t index, uint8_t sub = 0)
    {
        return int64_t(test::readAxisObject(*node, index, axis(), sub).value_or(0xDEADBEEF));
    }
    // The object comes back as 32 raw bits; the cast restores the sign, so 0xFFFFFFFF reads as -1.
    int32_t position() { return int32_t(read(0x6064)); }
    uint16_t actualIndex() { return uint16_t(read(table().actualIndex)); }
    uint16_t status() { return uint16_t(read(0x6041)); }
    void setRecord(int r, const Fields& f)
    {
        // The order has to follow the subindexes, as values[sub - 1] goes to subindex sub: mode is
        // 1, typeA 7 and nextB 12.
        const int32_t values[12] = {f.mode,  f.target, f.p1,    f.p2,    f.p3,     f.p4,
                                    f.typeA, f.valueA, f.nextA, f.typeB, f.valueB, f.nextB};
        for (uint8_t sub = 1; sub <= 12; ++sub)
            ASSERT_EQ(test::writeAxisObject(*node, record(r), uint32_t(values[sub - 1]), 0, sub),
                      0u)
                << "record " << r << " sub " << int(sub);
    }
    // Takes the drive through ready to switch on (0x06) to operation enabled (0x0F). The status
    // under the mask 0x6F must then be 0x27, or the later steps would test a drive that is not
    // enabled.
    void enable(int8_t mode)
    {
        ASSERT_EQ(write(0x6060, uint8_t(mode)), 0u);
        ASSERT_EQ(write(0x6040, 0x06), 0u);
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
        ASSERT_EQ(status() & 0x6F, 0x27);
    }
    // The program's start: target index, mode -128, then 0x0F and 0x3F.
    void start(uint16_t objectIndex)
    {
        ASSERT_EQ(write(table().targetIndex, objectIndex, table().targetSub), 0u);
        ASSERT_EQ(write(0x6060, uint8_t(kMotionTableMode)), 0u);
        // 0x0F leaves bit 4 clear, so that 0x3F raises it. Success here means only that the writes
        // were accepted; whether a list runs is for the caller to ask, as some starts must fail.
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
        ASSERT_EQ(write(0x6040, 0x3F), 0u);
    }
    // The axis model itself, for what the objects do not show, such as a running list, and for
    // setting inputs. The reference is no longer valid once makeNode has replaced the node.
    Axis& model() { return *node->axis(axis()); }
    // Advances until the actual motion index shows the object index; the milliseconds taken.
    int runUntilIndex(uint16_t objectIndex, int limitMs)
    {
        // Looks before it advances, so 0 means the index was already there and -1 that the limit
        // passed. Callers ask for more than 0 to exclude both.
        for (int ms = 0; ms < limitMs; ++ms) {
            if (actualIndex() == objectIndex)
                return ms;
            node->advance(1);
        }
        return -1;
    }
    std::unique_ptr<Node> node;
};

TEST_P(MotionTable, ObjectsOfTheGenerationOnEveryRecord)
{
    const ObjectStore& o = node->objects();
    const uint16_t offset = uint16_t(axis() * 0x800);
    // The target index lies at a subindex that depends on the generation, the actual index at 0.
    EXPECT_NE(o.find(uint16_t(table().targetIndex + offset), table().targetSub), nullptr);
    EXPECT_NE(o.find(uint16_t(table().actualIndex + offset), 0), nullptr);
    for (int r = 0; r < 32; ++r)
        for (uint8_t sub = 1; sub <= 12; ++sub)
            EXPECT_NE(o.find(record(r), sub), nullptr) << std::hex << record(r) << ":" << int(sub);
    // The target object of the other generation, 0x4700 for 0x2700 and the reverse, must be
    // absent.
    const uint16_t otherTarget = table().targetIndex == 0x2700 ? 0x4700 : 0x2700;
    EXPECT_FALSE(o.hasIndex(uint16_t(otherTarget + offset))) << "only the generation's own table";
    EXPECT_EQ(actualIndex(), 0) << "nothing started yet";
}

TEST_P(MotionTable, RecordsChainThroughTheirConditions)
{
    // 0: to 1000, then 1 once reached; 1: velocity 2000 for 100 ms, then 2; 2: back to 0, and
    // 50 ms after arriving the list ends.
    setRecord(0, {.mode = 1,
                  .target = 1000,
                  .p1 = 20000,
                  .p2 = 400000,
                  .p3 = 400000,
                  .typeA = 1,
                  .nextA = record(1)});
    // Velocity has no target to arrive at here; condition 5 leaves the record after 100 ms.
    setRecord(1, {.mode = 3,
                  .target = 2000,
                  .p1 = 100000,
                  .p2 = 100000,
                  .typeA = 5,
                  .valueA = 100,
                  .nextA = record(2)});
    setRecord(2, {.mode = 1,
                  .target = 0,
                  .p1 = 20000,
                  .p2 = 400000,
                  .p3 = 400000,
                  .typeA = 2,
                  .valueA = 50,
                  .nextA = 0});
    // The drive is enabled in profile position first, and start then switches the mode to -128.
    enable(1);
    start(record(0));
    EXPECT_EQ(actualIndex(), record(0));
    EXPECT_TRUE(model().motionListRunning());
    const int toOne = runUntilIndex(record(1), 2000);
    ASSERT_GT(toOne, 0);
    EXPECT_NEAR(position(), 1000, 1) << "record 1 begins where record 0 reached its target";
    // Polling began when record 1 appeared, so the 100 ms of its duration are counted from there,
    // with less than 10 ms of tolerance.
    const int toTwo = runUntilIndex(record(2), 2000);
    EXPECT_GE(toTwo, 100) << "the duration counts from the record's start";
    EXPECT_LT(toTwo, 110);
    // Read when record 2 has only just begun, so the motor still has the speed of record 1
    // although it must now turn back.
    EXPECT_GT(int32_t(read(0x606C)), 1000) << "record 1 ran at its velocity";
    // Long enough for the way back and the 50 ms after arrival.
    node->advance(2000);
    EXPECT_EQ(position(), 0);
    EXPECT_FALSE(model().motionListRunning()) << "action 0 ends the list";
    EXPECT_EQ(actualIndex(), record(2)) << "the last record stays shown";
    // 0x0400 is bit 10 of the statusword.
    EXPECT_NE(status() & 0x0400, 0) << "target reached";
}

TEST_P(MotionTable, StartsOnlyARecordOfTheAxisInModeMinus128)
{
    // The model's own check: a table dictionary that checks ranges refuses these indexes already.
    makeNode(false);
    setRecord(3, {.mode = 1, .target = 500});
    // The candidates are nothing at all, the bare entry number 3, the index just below the first
    // record and the one just past the last. Record 3 itself is valid, so a start by entry number
    // instead of object index would move the axis to 500.
    const uint16_t outside[] = {0, 3, uint16_t(record(0) - 1), record(32),
                                uint16_t(record(3) ^ 0x800)}; // another axis's record 3
    enable(1);
    for (uint16_t index : outside) {
        // With the range checks off the writes are accepted, and the refusal has to come from the
        // axis.
        start(index);
        node->advance(200);
        EXPECT_FALSE(model().motionListRunning()) << std::hex << index;
        EXPECT_EQ(position(), 0) << std::hex << index;
        // Lowers bit 4 again. After the last pass this also lets the 0x1F below raise it.
        ASSERT_EQ(write(0x6040, 0x0F), 0u);
    }
    // In profile position a target index does not take bit 4: the set-point moves.
    ASSERT_EQ(write(table().targetIndex, record(3), table().targetSub), 0u);
    ASSERT_EQ(write(0x6060, 1), 0u);
    ASSERT_EQ(write(0x607A, 77), 0u);
    // 0x1F is 0x0F with bit 4, the new set-point. Record 3 would lead to 500, so 77 shows which of
    // the two was taken.
    ASSERT_EQ(write(0x6040, 0x1F), 0u);
    node->advance(500);
    EXPECT_EQ(position(), 77);
    EXPECT_FALSE(model().motionListRunning());
    // An axis whose switch-on is disabled starts nothing.
    ASSERT_EQ(write(0x6040, 0x00), 0u);
    // From switch-on disabled the drive needs 0x06 first, and start sends only 0x0F and 0x3F. The
    // writes succeed, yet the axis is not enabled.
    start(record(3));
    EXPECT_FALSE(model().motionListRunning());
}

TEST_P(MotionTable, HaltQuickStopAndModeChangeEndTheList)
{
    struct End {
        const char* what;
        uint16_t controlword; // 0: a mode change instead
        uint16_t state;       // statusword & 0x6F afterwards, at rest
    };
    // 0x013F is the start word with the halt bit 8 and leaves the drive enabled. 0x000B clears bit
    // 2, the quick stop, which ends in switch-on disabled once the motor rests. The mode change
    // stops the motor and also leaves it enabled.
    const End ends[] = {
        {"halt", 0x013F, 0x27},
        {"quick stop", 0x000B, 0x40},
        {"mode change", 0, 0x27},
    };
    // No condition is set, so the record would go on turning and the end can come only from the
    // write under test.
    setRecord(5, {.mode = 3, .target = 3000, .p1 = 100000, .p2 = 100000});
    for (const End& e : ends) {
        SCOPED_TRACE(e.what);
        // Needed on every pass, as the pass before ended with the drive switched off.
        enable(1);
        start(record(5));
        node->advance(100);
        ASSERT_TRUE(model().motionListRunning());
        if (e.controlword)
            ASSERT_EQ(write(0x6040, e.controlword), 0u);
        else
            ASSERT_EQ(write(0x6060, 1), 0u);
        // The list is over with the write itself, before any time passes; only the motor needs the
        // 500 ms to come to rest.
        EXPECT_FALSE(model().motionListRunning());
        node->advance(500);
        EXPECT_EQ(read(0x606C), 0) << "the motor stops";
        EXPECT_EQ(status() & 0x6F, e.state);
        // The record that was interrupted stays shown, as the last one does after a regular end.
        EXPECT_EQ(actualIndex(), record(5));
        ASSERT_EQ(write(0x6040, 0x00), 0u);
    }
}

TEST_P(MotionTable, ActionsSwitchTheAxis)
{
    struct Case {
        uint16_t action;
        uint16_t state; // statusword & 0x6F at rest
    };
    // The small numbers stand where an object index would stand otherwise: 1 is quick stop, 2
    // disables operation and 3 shuts down, leaving 0x40, 0x23 and 0x21.
    for (const Case& c : {Case{1, 0x40}, Case{2, 0x23}, Case{3, 0x21}}) {
        SCOPED_TRACE(c.action);
        // The action comes after 20 ms at speed, and the 300 ms below leave time to stop before
        // the state is read.
        setRecord(0, {.mode = 3, .target = 1000, .typeA = 5, .valueA = 20, .nextA = c.action});
        enable(1);
        start(record(0));
        node->advance(300);
        EXPECT_FALSE(model().motionListRunning());
        EXPECT_EQ(status() & 0x6F, c.state);
        ASSERT_EQ(write(0x6040, 0x00), 0u);
    }
}

TEST_P(MotionTable, HomingCurrentAndAnalogVelocityRecords)
{
    // Homing on the present position: the home offset is parameter 4.
    setRecord(7, {.mode = 6, .target = 37, .p4 = 1234, .typeA = 1, .nextA = record(8)});
    // Current regulation holds its target until the duration, then record 9.
    setRecord(8, {.mode = -12, .target = 800, .typeA = 5, .valueA = 30, .nextA = record(9)});
    // Velocity from analog input 1: the target at full scale.
    setRecord(9, {.mode = -3, .target = 4000});
    // Set before the start, since the last record reads its speed from this input: 16384 of 32767
    // is about half scale.
    ASSERT_TRUE(model().setAnalogInput(1, 16384));
    enable(1);
    start(record(7));
    // Homing on the present position needs no travel, so a few milliseconds bring the list to
    // record 8.
    node->advance(5);
    EXPECT_EQ(actualIndex(), record(8));
    EXPECT_EQ(position(), 1234);
    node->advance(10);
    // The held current, as the torque actual value shows it in per mille of the rated current.
    const uint32_t rated = test::readAxisObject(*node, 0x6075, axis()).value_or(0);
    // With a rated current of 0 or none the test reckons with 3000: 800 * 1000 / 3000 = 266.67,
    // rounded to 267.
    EXPECT_EQ(int16_t(read(0x6077)), std::lround(800 * 1000.0 / (rated ? rated : 3000)));
    // Together 45 ms since the start. Record 8 began within the first 5 and lasts 30, so record 9
    // must be active.
    node->advance(30);
    EXPECT_EQ(actualIndex(), record(9));
    node->advance(500);
    // 4000 * 16384 / 32767 is about 2000.06, and the tolerance of 2 absorbs the rounding.
    EXPECT_NEAR(double(int32_t(read(0x606C))), 4000.0 * 16384 / 32767, 2);
}

TEST_P(MotionTable, DigitalInputConditionSeesTheInputs)
{
    setRecord(4, {.mode = 3, .target = 500, .typeA = 7, .valueA = 2, .nextA = record(5)});
    setRecord(5, {.mode = 1, .target = 0});
    enable(1);
    start(record(4));
    node->advance(50);
    EXPECT_EQ(actualIndex(), record(4));
    // Inputs count from 0, so value 2 is bit 2, the mask 0x4. The condition is seen on the very
    // next millisecond.
    model().setRawInputs(0x4);
    node->advance(1);
    EXPECT_EQ(actualIndex(), record(5));
}

TEST_P(MotionTable, ReachesEveryRecordUpToEntry31)
{
    // The tuning pages use entries 26 to 31: a chain through them by conditions A and B.
    for (int r = 26; r < 31; ++r)
        setRecord(r, {.mode = 1,
                      .target = r * 10,
                      .typeA = 0,
                      .typeB = 2,
                      .valueB = 1,
                      .nextB = record(r + 1)});
    // Entry 31 regulates current and does not travel, and its nextA of 0 ends the list after 10
    // ms.
    setRecord(31, {.mode = -12, .target = 100, .typeA = 5, .valueA = 10});
    enable(1);
    start(record(26));
    EXPECT_GT(runUntilIndex(record(31), 3000), 0);
    // The target of entry 30, the last one that positions: 30 * 10.
    EXPECT_EQ(position(), 300);
    node->advance(20);
    EXPECT_FALSE(model().motionListRunning());
}

// Runs every TEST_P above once per row of kCases, with the row's name at the end of the test name.
INSTANTIATE_TEST_SUITE_P(Drives, MotionTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sequencer alone: which conditions fire, and the order of A, B and "wait other".
TEST(MotionSequencer, ConditionsAndActions)
{
    using Kind = MotionDecision::Kind;
    struct Case {
        const char* what;
        MotionRecord record;
        std::vector<MotionObservation> steps; // one per millisecond
        // Decisions before the last step are overwritten, so only this one is compared.
        Kind last;                            // the decision at the last step
        // Counts only when the last decision is Next.
        uint16_t next = 0;
    };
    // An observation holds whether the target is reached, the position and the input bits, in that
    // order.
    const MotionObservation still{false, 0, 0}, reached{true, 0, 0};
    // Condition B may be left out; its type is then 0, which never fires.
    auto rec = [](uint8_t typeA, int32_t valueA, uint16_t nextA, uint8_t typeB = 0,
                  int32_t valueB = 0, uint16_t nextB = 0) {
        MotionRecord r;
        r.typeA = typeA, r.valueA = valueA, r.nextA = nextA;
        r.typeB = typeB, r.valueB = valueB, r.nextB = nextB;
        return r;
    };
    // A duration counts the step it begins in, so 3 fires on the third step. A wait after arrival
    // starts with the step that reports it, so 2 ms need three reached steps. The position limits
    // are strict: 5 is not below 5. Action 4 waits for the other condition: A fires on step 1, B
    // with duration 2 on step 2, and B's 0x2714 is taken.
    const std::vector<Case> cases = {
        {"reached", rec(1, 0, 0x2711), {still, reached}, Kind::Next, 0x2711},
        {"not reached", rec(1, 0, 0x2711), {still, still}, Kind::Continue},
        {"reached then 2 ms", rec(2, 2, 0), {reached, reached, reached}, Kind::End},
        {"reached then 2 ms, too early", rec(2, 2, 0), {still, reached, reached}, Kind::Continue},
        {"position below", rec(3, 5, 1), {{false, 4.5, 0}}, Kind::QuickStop},
        {"position not below", rec(3, 5, 1), {{false, 5, 0}}, Kind::Continue},
        {"position above", rec(4, -5, 2), {{false, -4.5, 0}}, Kind::DisableOperation},
        {"duration 3", rec(5, 3, 3), {still, still, still}, Kind::Shutdown},
        {"duration 3, 2 ms", rec(5, 3, 3), {still, still}, Kind::Continue},
        {"digital input 2", rec(7, 2, 0), {{false, 0, 0x4}}, Kind::End},
        {"other input", rec(7, 2, 0), {{false, 0, 0x3}}, Kind::Continue},
        {"load torque never fires", rec(6, 0, 0), {reached}, Kind::Continue},
        {"analog input never fires", rec(8, 0, 0), {reached}, Kind::Continue},
        {"type none never fires", rec(0, 0, 0), {reached}, Kind::Continue},
        {"A before B", rec(1, 0, 0x2712, 1, 0, 0x2713), {reached}, Kind::Next, 0x2712},
        {"B when A has not fired", rec(5, 5, 0x2712, 1, 0, 0x2713), {reached}, Kind::Next, 0x2713},
        {"A waits for B", rec(1, 0, 4, 5, 2, 0x2714), {reached, still}, Kind::Next, 0x2714},
        {"B holds until A fired", rec(5, 2, 4, 1, 0, 0x2714), {reached}, Kind::Continue},
        {"both wait: the list ends", rec(1, 0, 4, 5, 1, 4), {reached}, Kind::End},
    };
    for (const Case& c : cases) {
        // A sequencer per case, begun once; step then takes one millisecond at a time.
        MotionSequencer s;
        s.begin(c.record);
        MotionDecision d;
        for (const MotionObservation& o : c.steps)
            d = s.step(o);
        EXPECT_EQ(d.kind, c.last) << c.what;
        if (c.last == Kind::Next) {
            EXPECT_EQ(d.next, c.next) << c.what;
        }
        // Next keeps the sequencer running, as the list goes on with another record. End and the
        // three switching actions stop it.
        EXPECT_EQ(s.running(), c.last == Kind::Continue || c.last == Kind::Next) << c.what;
    }
}

} // namespace
} // namespace drivesim
