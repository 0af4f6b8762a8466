/*
 * Checks the object dictionary tables of two drive generations against fixed expectations. A
 * version text is parsed into a float and a scaled integer, these decide which gated rows are
 * open, and buildEntries turns the open rows into entries with indexes moved to the requested
 * axis. The helpers below search or count in such a list, while the objectOnFirstAxis tests go the
 * other way, from an index on some axis back to its row. The last tests map a product code to a
 * generation and an axis count. Each test builds its own lists, so none depends on another having
 * run.
 */
#include "drivemodel/tables/od_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace {

using namespace odtables;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Lies above the gates of both tables, so a list built with it has as many entries as rows() has
// rows. The axis offset test relies on that to pair entries and rows by position.
constexpr const char* kEveryGateOpen = "9.9";

// With the default axis 0 the indexes come out as the table stores them.
std::vector<Entry> build(Generation g, const char* version, unsigned axis = 0)
{
    return buildEntries(g, FirmwareVersion::fromText(version), axis);
}

// Returns a copy, so the result stays valid after a temporary list passed in is gone. The first
// match wins: at 0x21A0:5 of the second generation, where two rows share the address, this gives
// the I-Gain.
std::optional<Entry> find(const std::vector<Entry>& entries, std::uint16_t index, std::uint8_t sub)
{
    for (const auto& e : entries)
        if (e.index == index && e.subIndex == sub)
            return e;
    return std::nullopt;
}

// Returns the list's size when the address is absent, so check the result before using it as a
// subscript. Tests use this instead of find() when the neighbours of an entry matter.
std::size_t position(const std::vector<Entry>& entries, std::uint16_t index, std::uint8_t sub)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].index == index && entries[i].subIndex == sub)
            return i;
    return entries.size();
}

// An entry can belong to several groups and counts in each of them, so group sizes do not add up
// to the list's size.
std::size_t groupSize(const std::vector<Entry>& entries, unsigned groupId)
{
    return std::count_if(entries.begin(), entries.end(),
                         [&](const Entry& e) { return (e.categoryBits & groupBit(groupId)) != 0; });
}

// ---------------------------------------------------------------- firmware version and gates

TEST(OdTableFirmwareVersion, ScaledVersionIsTheSinglePrecisionProductTruncated)
{
    struct Case {
        const char* text;
        std::uint32_t scaled;
    };
    // The product is cut off, not rounded. "0.2047" times 10000 falls just below 2047 in single
    // precision and gives 2046, and "0.0007" gives 6. Rounding would turn these into 2047 and 7
    // and could open scaled gates one step early.
    const Case cases[] = {
        {"0.2047", 2046}, {"0.1079", 1079}, {"0.0007", 6},    {"0.2017", 2017}, {"0.2024", 2024},
        {"0.1057", 1057}, {"0.1056", 1056}, {"0.2016", 2016}, {"0.2023", 2023},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareVersion::fromText(c.text).x10000, c.scaled) << c.text;
}

TEST(OdTableFirmwareVersion, TextIsReadLikeALeadingDecimalNumber)
{
    EXPECT_FLOAT_EQ(FirmwareVersion::fromText("  0.2061").value, 0.2061f);
    EXPECT_FLOAT_EQ(FirmwareVersion::fromText("0.2061 build 7").value, 0.2061f);
    EXPECT_FLOAT_EQ(FirmwareVersion::fromText("+0.25").value, 0.25f);
    // A text that does not start with a number reads as version 0 instead of failing, which leaves
    // gates with a positive constant closed.
    EXPECT_EQ(FirmwareVersion::fromText("V0.2061").value, 0.0f);
    EXPECT_EQ(FirmwareVersion::fromText("").value, 0.0f);
    EXPECT_EQ(FirmwareVersion::fromText("").x10000, 0u);
}

TEST(OdTableFirmwareVersion, ScaledVersionStaysInRangeForOddValues)
{
    // Converting a negative, huge or NaN float to an unsigned integer is undefined in C++, so the
    // scaled value has to be clamped first. Too small becomes 0 and too large becomes 0xFFFFFFFF.
    EXPECT_EQ(FirmwareVersion::fromText("-0.2").x10000, 0u);
    EXPECT_EQ(FirmwareVersion::fromText("1e30").x10000, 0xFFFFFFFFu);
    // 1e30 fits a float, 1e300 only a double and 1e999 neither, so the three texts cover overflow
    // at different stages of parsing.
    EXPECT_EQ(FirmwareVersion::fromText("1e300").x10000, 0xFFFFFFFFu);
    EXPECT_EQ(FirmwareVersion::fromText("1e999").x10000, 0xFFFFFFFFu);
    EXPECT_EQ(FirmwareVersion::fromText("-1e999").x10000, 0u);
    // At most one sign is accepted; a second one makes the text no number at all, hence 0.
    EXPECT_EQ(FirmwareVersion::fromText("--1").value, 0.0f);
    EXPECT_EQ(FirmwareVersion::fromText("+-1").value, 0.0f);
    EXPECT_FLOAT_EQ(FirmwareVersion::fromText("-0.5").value, -0.5f);
    EXPECT_EQ(FirmwareVersion::fromText("1e-999").x10000, 0u);
    // NaN compares false with both limits, so a clamp built from plain comparisons could let it
    // through to the conversion.
    EXPECT_EQ(FirmwareVersion::fromText("nan").x10000, 0u);
}

TEST(OdTableFirmwareGates, AVersionTextEqualToTheConstantOpensOnlyWhenItsFloatLiesAbove)
{
    struct Case {
        double constant;
        const char* text;
        bool opens;
    };
    // The version is a float and the constant a double, so equal texts rarely give equal values.
    // The float nearest 0.1079 lies above the double and opens the gate; the one nearest 0.2039
    // lies below and does not, so that gate first opens at "0.204". Comparing both sides as floats
    // would close every case with equal texts and shift the entry counts below.
    const Case cases[] = {
        {0.1079, "0.1079", true},    {0.1088, "0.1088", true},    {0.2061, "0.2061", true},
        {0.20735, "0.20735", true},  {0.2039, "0.2039", false},   {0.204, "0.204", false},
        {0.2049, "0.2049", false},   {0.2056, "0.2056", false},   {0.2059, "0.2059", false},
        {0.20695, "0.20695", false}, {0.20705, "0.20705", false}, {0.2039, "0.204", true},
    };
    for (const auto& c : cases) {
        Gate gate{GateKind::VersionAbove, c.constant, 0};
        EXPECT_EQ(gateOpen(gate, FirmwareVersion::fromText(c.text)), c.opens)
            << c.text << " vs " << c.constant;
    }
}

TEST(OdTableFirmwareGates, ScaledGateIsGreaterOrEqual)
{
    // The scaled gate compares integers, so 2017 itself opens it, unlike the strict comparison of
    // VersionAbove.
    Gate gate{GateKind::ScaledAtLeast, 0.0, 2017};
    EXPECT_FALSE(gateOpen(gate, FirmwareVersion::fromText("0.2016")));
    EXPECT_TRUE(gateOpen(gate, FirmwareVersion::fromText("0.2017")));
    // A default-constructed gate is open even for version 0, which is what an empty text parses
    // to.
    EXPECT_TRUE(gateOpen(Gate{}, FirmwareVersion::fromText("")));
}

// ---------------------------------------------------------------- entry counts

struct CountCase {
    Generation generation;
    const char* version;
    // The number of entries whose gate is open, which is the same for each axis.
    std::size_t entries;
};

class OdTableCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(OdTableCount, FollowsTheFirmwareGates)
{
    const auto& c = GetParam();
    // The axis moves indexes but must not drop or add entries. The builder accepts axes 1 to 3 for
    // the first generation too, although its drives have one axis.
    for (unsigned axis = 0; axis < 4; ++axis)
        EXPECT_EQ(build(c.generation, c.version, axis).size(), c.entries) << "axis " << axis;
}

// The versions come mostly in pairs around a gate: the last one where it is closed and the first
// where it is open. For the first generation 847 grows by 13 at 0.1057, by 9 at 0.1079 and by 16
// at 0.1088, reaching 885. A new row changes the count of each version that opens it, and also the
// row totals and perhaps the group sizes tested below.
INSTANTIATE_TEST_SUITE_P(
    Versions, OdTableCount,
    ::testing::Values(
        CountCase{Generation::First, "0.1", 847}, CountCase{Generation::First, "0.1056", 847},
        CountCase{Generation::First, "0.1057", 860}, CountCase{Generation::First, "0.1078", 860},
        CountCase{Generation::First, "0.1079", 869}, CountCase{Generation::First, "0.1087", 869},
        CountCase{Generation::First, "0.1088", 885}, CountCase{Generation::First, "0.2", 885},
        CountCase{Generation::Second, "0.2", 768}, CountCase{Generation::Second, "0.2016", 768},
        CountCase{Generation::Second, "0.2017", 781}, CountCase{Generation::Second, "0.2023", 781},
        CountCase{Generation::Second, "0.2024", 789}, CountCase{Generation::Second, "0.2039", 789},
        CountCase{Generation::Second, "0.204", 799}, CountCase{Generation::Second, "0.2041", 801},
        CountCase{Generation::Second, "0.2049", 801}, CountCase{Generation::Second, "0.205", 802},
        CountCase{Generation::Second, "0.2056", 802}, CountCase{Generation::Second, "0.2057", 811},
        CountCase{Generation::Second, "0.2059", 811}, CountCase{Generation::Second, "0.206", 813},
        CountCase{Generation::Second, "0.2061", 814}, CountCase{Generation::Second, "0.20695", 814},
        CountCase{Generation::Second, "0.207", 818}, CountCase{Generation::Second, "0.20705", 818},
        CountCase{Generation::Second, "0.2071", 823}, CountCase{Generation::Second, "0.20735", 829},
        CountCase{Generation::Second, "1.0", 829}));

TEST(OdTableRows, HoldEveryGatedEntry)
{
    // These totals must equal the counts of the highest versions above; a larger total would mean
    // a row whose gate none of those versions opens.
    EXPECT_EQ(rows(Generation::First).size(), 885u);
    EXPECT_EQ(rows(Generation::Second).size(), 829u);
}

// ---------------------------------------------------------------- first and last entries, order

TEST(OdTableEntryOrder, FirstAndLastEntriesOfBothGenerations)
{
    for (auto g : {Generation::First, Generation::Second}) {
        // The lowest and the highest version must give the same ends, so neither the first nor the
        // last row may carry a version gate.
        for (const char* v : {"0", kEveryGateOpen}) {
            auto entries = build(g, v);
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.front().name, "Device Type");
            EXPECT_EQ(entries.front().index, 0x1000);
            EXPECT_EQ(entries.front().subIndex, 0);
            const bool first = g == Generation::First;
            // The motion number is the offset from the first motion object: M#0 is at 0x4710, and
            // 0x4710 + 31 is 0x472F. In the second generation 0x2710 + 15 is 0x271F.
            EXPECT_EQ(entries.back().name,
                      first ? "M#31 Next Motion-B Index" : "M#15 Next Motion-B Index");
            EXPECT_EQ(entries.back().index, first ? 0x472F : 0x271F);
            EXPECT_EQ(entries.back().subIndex, 0x0C);
        }
    }
}

TEST(OdTableEntryOrder, FirstGenerationMagnetPitchFollowsEncoderReadyTimeOnlyWithItsGate)
{
    auto closed = build(Generation::First, "0.1056");
    auto open = build(Generation::First, "0.1057");
    // Looks at the entry right after 0x400B:3. A gated row has to appear at its place in the
    // table, not at the end of the list, and closing its gate must leave the neighbours adjacent.
    auto next = [](const std::vector<Entry>& e) { return e[position(e, 0x400B, 3) + 1]; };
    EXPECT_EQ(next(closed).name, "Supported Position Sensor Type");
    EXPECT_EQ(next(closed).index, 0x400F);
    EXPECT_EQ(next(open).name, "Magnet Pitch");
    EXPECT_EQ(next(open).index, 0x400C);
}

TEST(OdTableEntryOrder, SecondGenerationGateEdgesAddTheirEntries)
{
    struct Case {
        const char* closed;
        const char* open;
        std::uint16_t index;
        std::uint8_t sub;
    };
    // Each pair brackets one gate from both sides. Subindexes of one object may open at different
    // versions: 0x22E1:1 is there from 0.2071, while 0x22E1:6 is checked at 0.20735.
    const Case cases[] = {
        {"0.2039", "0.204", 0x20F2, 0},   {"0.204", "0.2041", 0x20B0, 1},
        {"0.2061", "0.20735", 0x22E1, 6}, {"0.20705", "0.2071", 0x22E1, 1},
        {"0.206", "0.2061", 0x5003, 0},   {"0.20695", "0.207", 0x51F0, 0},
        {"0.2023", "0.2024", 0x2303, 1},  {"0.2016", "0.2017", 0x2006, 0},
        {"0.2056", "0.2057", 0x20A6, 9},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(find(build(Generation::Second, c.closed), c.index, c.sub)) << c.closed;
        EXPECT_TRUE(find(build(Generation::Second, c.open), c.index, c.sub)) << c.open;
    }
}

TEST(OdTableEntryOrder, LoopRowsAreNamedAndNumberedInOrder)
{
    auto first = build(Generation::First, kEveryGateOpen);
    struct Case {
        std::uint16_t index;
        std::uint8_t sub;
        const char* name;
    };
    // Numbers in names do not follow one scheme. PDO objects count from one, so subindex 0x0A is
    // Object10; user data, homing methods and output functions count from zero, so subindex 0x26
    // (38) is method 37. The spellings must match the table exactly, "Digutal" included.
    const Case cases[] = {
        {0x1600, 0x0A, "RxPDO Mapping1 Object10"},
        {0x1801, 0x01, "COB-ID used by Transmit PDO 2"},
        {0x1801, 0x05, "Event Timer of Transmit PDO 2"},
        {0x1A03, 0x01, "TxPDO Mapping4 Object1"},
        {0x4802, 0x08, "Digutal Output Channel Function7"},
        {0x5100, 0x01, "User Data0"},
        {0x60E3, 0x01, "Supported Homing Methods 0"},
        {0x60E3, 0x26, "Supported Homing Methods 37"},
        {0x4710, 0x01, "M#0 Modes of Operation"},
    };
    for (const auto& c : cases) {
        auto e = find(first, c.index, c.sub);
        // Stops here on a missing entry, because the next line dereferences it. The cast makes the
        // subindex print as a number; a uint8_t would print as a character.
        ASSERT_TRUE(e) << std::hex << c.index << ":" << int(c.sub);
        EXPECT_EQ(e->name, c.name);
    }
    // Subindexes may have gaps. This one lies between entries that exist, so a loop that fills 1
    // to 5 without skipping 4 would be wrong.
    EXPECT_FALSE(find(first, 0x1801, 4));
    EXPECT_EQ(find(first, 0x1801, 1)->readType, kUint32Hex);
    EXPECT_EQ(find(first, 0x1801, 1)->writeType, kNotWritable);

    auto second = build(Generation::Second, kEveryGateOpen);
    EXPECT_EQ(find(second, 0x1609, 0x0A)->name, "RxPDO Mapping10 Object10");
    EXPECT_EQ(find(second, 0x1C33, 0x20)->name, "SM3-Sync Error");
    EXPECT_EQ(find(second, 0x2204, 0x09)->name, "Viscos Friction4");
    EXPECT_EQ(find(second, 0x2282, 0x03)->name, "Position Controller D-Gain2");
    EXPECT_EQ(find(second, 0x2401, 0x0A)->name, "Error#9");
    EXPECT_FALSE(find(second, 0x1C32, 0x07));
}

// ---------------------------------------------------------------- groups

TEST(OdTableGroups, FirstGenerationGroupSizes)
{
    // Groups 19, 21 and 22 keep their sizes at each version, so no gated row of this generation
    // may belong to them.
    for (const char* v : {"0", "0.1057", "0.1079", kEveryGateOpen}) {
        auto entries = build(Generation::First, v);
        EXPECT_EQ(groupSize(entries, 22), 11u) << v;
        EXPECT_EQ(groupSize(entries, 21), 0u) << v;
        EXPECT_EQ(groupSize(entries, 19), 406u) << v;
    }
    // Group 20 does depend on the version: 602 - 581 = 21 of the gated rows belong to it.
    EXPECT_EQ(groupSize(build(Generation::First, kEveryGateOpen), 20), 602u);
    EXPECT_EQ(groupSize(build(Generation::First, "0"), 20), 581u);
}

TEST(OdTableGroups, FirstGenerationDriveInfoEntries)
{
    std::vector<std::pair<int, int>> info;
    for (const auto& e : build(Generation::First, kEveryGateOpen))
        if (e.categoryBits & groupBit(22))
            info.emplace_back(e.index, e.subIndex);
    // ElementsAre compares the order as well as the content. These eleven pairs are the eleven
    // entries counted for group 22 above.
    EXPECT_THAT(info, ElementsAre(std::pair(0x1000, 0), std::pair(0x1008, 0), std::pair(0x1009, 0),
                                  std::pair(0x100A, 0), std::pair(0x1018, 1), std::pair(0x1018, 2),
                                  std::pair(0x1018, 3), std::pair(0x1018, 4), std::pair(0x5000, 0),
                                  std::pair(0x5001, 0), std::pair(0x5002, 0)));
}

TEST(OdTableGroups, FirstGenerationBackupMotorEntriesInMasterOrder)
{
    // Keeps entries that are in both group 20 and group 1, in list order. Only the index is
    // stored, so 0x6091 shows up twice, once for each of its subindexes.
    auto motorBackup = [](const char* version) {
        std::vector<int> out;
        for (const auto& e : build(Generation::First, version))
            if ((e.categoryBits & groupBit(20)) && (e.categoryBits & groupBit(1)))
                out.push_back(e.index);
        return out;
    };
    EXPECT_THAT(motorBackup(kEveryGateOpen),
                ElementsAre(0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x400A, 0x400C, 0x6073, 0x6075,
                            0x6076, 0x6080, 0x6091, 0x6091, 0x6402));
    // Below the gate 0x400C drops out and the other thirteen keep their order.
    EXPECT_THAT(motorBackup("0.1056"),
                ElementsAre(0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x400A, 0x6073, 0x6075, 0x6076,
                            0x6080, 0x6091, 0x6091, 0x6402));
}

TEST(OdTableGroups, GroupBitsFollowTheGroupTable)
{
    // The bit cannot be computed by shifting with the group id: group 4 has a higher bit than
    // group 7. Ids outside 1 to 22 give 0, so a test against that mask matches no entry.
    EXPECT_EQ(groupBit(0), 0u);
    EXPECT_EQ(groupBit(4), 0x40u);
    EXPECT_EQ(groupBit(7), 0x8u);
    EXPECT_EQ(groupBit(22), 0x80000000u);
    EXPECT_EQ(groupBit(23), 0u);
    // The entry "Device Type" is in CIA301 and Drive Info, nowhere else.
    EXPECT_EQ(build(Generation::First, "0").front().categoryBits, 0x81000000u);
}

// ---------------------------------------------------------------- axis offsets

// Where each generation's rows move per axis, by index range.
std::uint16_t expectedStep(Generation g, std::uint16_t index)
{
    // States the steps by index range, separately from the axisStep stored in each row, so that a
    // wrong step in the table shows up as a difference.
    if (g == Generation::Second) {
        if ((index >= 0x2000 && index <= 0x27FF) || (index >= 0x6000 && index <= 0x6FFF))
            return 0x800;
        if ((index >= 0x1600 && index <= 0x1609) || (index >= 0x1A00 && index <= 0x1A09))
            return 0x10;
        return 0;
    }
    // This must come before the check for indexes below 0x2000, which would otherwise return 0 for
    // the mappings.
    if ((index >= 0x1600 && index <= 0x1603) || (index >= 0x1A00 && index <= 0x1A03))
        return 0x10;
    // Exceptions inside ranges that otherwise move by 0x800 per axis; these objects keep one index
    // for the whole device.
    const std::set<std::uint16_t> fixed = {0x4100, 0x4101, 0x4308, 0x4600, 0x4601, 0x60E3};
    if (index < 0x2000 || fixed.count(index) || (index >= 0x5000 && index <= 0x5FFF))
        return 0;
    return 0x800;
}

TEST(OdTableAxisOffset, EveryRowMovesByTheStepOfItsIndexRange)
{
    for (auto g : {Generation::First, Generation::Second}) {
        const auto table = rows(g);
        for (unsigned axis = 0; axis < 4; ++axis) {
            auto entries = build(g, kEveryGateOpen, axis);
            // Rows and entries are matched by position below, which works only if no gate removed
            // a row.
            ASSERT_EQ(entries.size(), table.size());
            for (std::size_t i = 0; i < table.size(); ++i) {
                const auto step = expectedStep(g, table[i].index);
                // For example, row 0x6040 on axis 2 must come out as 0x6040 + 2 * 0x800 = 0x7040.
                // The cast brings the unsigned arithmetic back to the width of an index.
                EXPECT_EQ(entries[i].index, std::uint16_t(table[i].index + step * axis))
                    << "row " << i << " " << table[i].name << " axis " << axis;
                EXPECT_EQ(entries[i].subIndex, table[i].subIndex);
            }
        }
    }
}

TEST(OdTableAxisOffset, SecondGenerationAxesOneToThree)
{
    struct Case {
        std::uint16_t index;
        std::uint8_t sub;
        const char* name;
        std::uint16_t step;
    };
    // Includes the edges of the moving ranges: 0x2000 and 0x27FF move while 0x1FFF stays. On axis
    // 3, 0x27FF becomes 0x3FFF and 0x1A09 becomes 0x1A39. A step of 0 means the object is found at
    // the same index on each axis.
    const Case cases[] = {
        {0x6040, 0, "Control Word", 0x800},
        {0x2000, 0, "Motor Pole Pair", 0x800},
        {0x27FF, 0, "Advanced Control Word", 0x800},
        {0x1600, 1, "RxPDO Mapping1 Object1", 0x10},
        {0x1604, 1, "RxPDO Mapping5 Object1", 0x10},
        {0x1A09, 1, "TxPDO Mapping10 Object1", 0x10},
        {0x1800, 1, "COB-ID used by Transmit PDO 1", 0},
        {0x1C12, 1, "Assigned TxPDO1", 0},
        {0x1FFF, 1, "Download Key", 0},
        {0x5010, 0, "Temperature", 0},
        {0x5011, 0, "DC Link Circuit Voltage", 0},
        {0x51F0, 0, "Buffer Data Trigger Data", 0},
        {0x51FC, 1, "Object Index of Buffer0", 0},
    };
    for (unsigned axis = 1; axis < 4; ++axis) {
        auto entries = build(Generation::Second, kEveryGateOpen, axis);
        for (const auto& c : cases) {
            auto e = find(entries, std::uint16_t(c.index + c.step * axis), c.sub);
            ASSERT_TRUE(e) << c.name << " axis " << axis;
            EXPECT_EQ(e->name, c.name);
        }
        // Mapping words name the objects of axis 0 whatever the axis.
        EXPECT_EQ(find(entries, std::uint16_t(0x1604 + 0x10 * axis), 1)->range, "0x60400010");
    }
}

TEST(OdTableAxisOffset, FirstGenerationBuiltForAnotherAxis)
{
    // The builder applies the offset without checking how many axes the generation has. 0x6040
    // moves to 0x6840 and 0x1600 to 0x1610, while 0x4100 and 0x4600 stay.
    auto entries = build(Generation::First, kEveryGateOpen, 1);
    EXPECT_EQ(find(entries, 0x6840, 0)->name, "Control Word");
    EXPECT_EQ(find(entries, 0x1610, 1)->name, "RxPDO Mapping1 Object1");
    EXPECT_EQ(find(entries, 0x4100, 0)->name, "Motor Phase");
    EXPECT_EQ(find(entries, 0x4600, 0)->name, "Temperature");
}

// ---------------------------------------------------------------- first-axis objects

TEST(OdTableFirstAxisObject, NamesTheRowAndTheAxisOfAnObject)
{
    struct Case {
        Generation g;
        std::uint16_t index;
        std::uint8_t sub;
        std::optional<std::uint16_t> firstAxisIndex; // none: no object of the generation
        unsigned axis;
        // The row's step, which is reported on axis 0 as well. It is 0 for objects shared by the
        // whole device.
        std::uint16_t step;
    };
    const auto S = Generation::Second, F = Generation::First;
    // The lookup undoes the axis offset: 0x3C03 - 3 * 0x800 = 0x2403, hence axis 3. 0x4403 would
    // need a fourth step, and 0x5810 would need a step that the fixed object 0x5010 does not have,
    // so neither is found. The subindex must exist as well: 0x2210:1 fails although 0x2210:0 is a
    // row.
    const Case cases[] = {
        // The second generation's own objects step 0x800 per axis, also below 0x6000.
        {S, 0x2210, 0, 0x2210, 0, 0x800},
        {S, 0x2A10, 0, 0x2210, 1, 0x800},
        {S, 0x2A11, 0, 0x2211, 1, 0x800},
        {S, 0x2A12, 0, 0x2212, 1, 0x800},
        {S, 0x2C03, 0, 0x2403, 1, 0x800},
        {S, 0x3C03, 0, 0x2403, 3, 0x800},
        {S, 0x2F10, 9, 0x2710, 1, 0x800},
        {S, 0x6881, 0, 0x6081, 1, 0x800},
        {S, 0x7881, 0, 0x6081, 3, 0x800},
        {S, 0x21A0, 5, 0x21A0, 0, 0x800},
        // A fifth axis does not exist.
        {S, 0x4403, 0, std::nullopt, 0, 0},
        {S, 0x8081, 0, std::nullopt, 0, 0},
        // The PDO mappings step 0x10.
        {S, 0x1610, 1, 0x1600, 1, 0x10},
        {S, 0x1A39, 1, 0x1A09, 3, 0x10},
        // Objects of the device are on no other axis.
        {S, 0x1017, 0, 0x1017, 0, 0},
        {S, 0x1817, 0, std::nullopt, 0, 0},
        {S, 0x5010, 0, 0x5010, 0, 0},
        {S, 0x5810, 0, std::nullopt, 0, 0},
        // An object the table does not hold, and a subindex it does not hold.
        {S, 0x1002, 0, std::nullopt, 0, 0},
        {S, 0x2210, 1, std::nullopt, 0, 0},
        // A first-generation drive has one axis.
        {F, 0x6081, 0, 0x6081, 0, 0x800},
        {F, 0x4710, 9, 0x4710, 0, 0x800},
        {F, 0x4100, 0, 0x4100, 0, 0},
        {F, 0x6881, 0, std::nullopt, 0, 0},
        {F, 0x4F10, 9, std::nullopt, 0, 0},
        {F, 0x1610, 1, std::nullopt, 0, 0},
        {F, 0x2A10, 0, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        const auto object = objectOnFirstAxis(c.g, c.index, c.sub);
        ASSERT_EQ(object.has_value(), c.firstAxisIndex.has_value())
            << std::hex << c.index << ":" << int(c.sub) << " generation " << int(c.g);
        // For cases without an object the axis and step columns are fillers and are not compared.
        if (!object)
            continue;
        EXPECT_EQ(object->firstAxisIndex, *c.firstAxisIndex) << std::hex << c.index;
        EXPECT_EQ(object->subIndex, c.sub) << std::hex << c.index;
        EXPECT_EQ(object->axis, c.axis) << std::hex << c.index;
        EXPECT_EQ(object->axisStep, c.step) << std::hex << c.index;
        // Going back to the axis that was found must give the index that was asked for.
        EXPECT_EQ(object->indexOnAxis(c.axis), c.index) << std::hex << c.index;
    }
    // A result from one axis can address the same object on any other: 0x2210 + 3 * 0x800 =
    // 0x3A10.
    EXPECT_EQ(objectOnFirstAxis(S, 0x2A10, 0)->indexOnAxis(3), 0x3A10);
    EXPECT_EQ(objectOnFirstAxis(S, 0x1A39, 1)->indexOnAxis(0), 0x1A09);
}

// Every row, on every axis its generation has, names itself and that axis.
TEST(OdTableFirstAxisObject, EveryRowOnEveryAxisFindsItself)
{
    for (auto g : {Generation::First, Generation::Second}) {
        const unsigned axes = g == Generation::First ? 1 : 4;
        EXPECT_EQ(maxAxisCount(g), axes);
        for (const Row& row : rows(g)) {
            for (unsigned axis = 0; axis < axes; ++axis) {
                // Goes from row to index and back. This also shows that no moved index is mistaken
                // for a different row, which a new row or step could cause.
                const auto object = objectOnFirstAxis(g, indexOnAxis(row, axis), row.subIndex);
                ASSERT_TRUE(object) << row.name << " axis " << axis;
                EXPECT_EQ(object->firstAxisIndex, row.index) << row.name << " axis " << axis;
                EXPECT_EQ(object->axisStep, row.axisStep) << row.name;
                // A fixed row has the same index on each axis, so the lookup cannot tell which one
                // was meant and reports 0.
                EXPECT_EQ(object->axis, row.axisStep == 0 ? 0 : axis) << row.name;
            }
        }
    }
}

// ---------------------------------------------------------------- texts

TEST(OdTableTexts, DownloadKeyInBothGenerations)
{
    for (auto g : {Generation::First, Generation::Second}) {
        for (unsigned axis = 0; axis < 2; ++axis) {
            // The index is the same for both axes because 0x1FFF lies just below the range that
            // moves.
            auto e = find(build(g, kEveryGateOpen, axis), 0x1FFF, 1);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->range, "0x706C656B (plek)");
            EXPECT_EQ(e->range.size(), 17u);
            EXPECT_EQ(e->unit, "-");
        }
    }
}

TEST(OdTableTexts, MotionIndexRangeFollowsTheAxis)
{
    // This text is computed when the list is built, unlike the mapping words, which stay with axis
    // 0. Both ends move by 0x800 per axis, so axis 3 gives 0x2710 + 0x1800 = 0x3f10. The digits
    // are lower case.
    const char* expected[] = {"0x2710~0x272f", "0x2f10~0x2f2f", "0x3710~0x372f", "0x3f10~0x3f2f"};
    for (unsigned axis = 0; axis < 4; ++axis) {
        auto entries = build(Generation::Second, kEveryGateOpen, axis);
        for (std::uint16_t base : {0x2700, 0x2701}) {
            auto e = find(entries, std::uint16_t(base + 0x800 * axis), 0);
            ASSERT_TRUE(e) << axis;
            EXPECT_EQ(e->range, expected[axis]);
            EXPECT_EQ(e->unit, "Number");
        }
    }
}

TEST(OdTableTexts, DegreeSignIsUtf8)
{
    // The literal is split because "C" would otherwise be read as a further digit of the hex
    // escape.
    EXPECT_EQ(find(build(Generation::First, "0"), 0x4600, 0)->unit, "\xC2\xB0"
                                                                    "C");
    EXPECT_EQ(find(build(Generation::Second, "0"), 0x5010, 0)->unit, "\xC2\xB0"
                                                                     "C");
}

TEST(OdTableTexts, BlanksAndOddSpellingsStayAsStored)
{
    auto first = build(Generation::First, kEveryGateOpen);
    // Names, units and ranges are compared byte for byte, so trimming blanks or correcting a
    // spelling in the table breaks these checks.
    EXPECT_EQ(find(first, 0x4108, 1)->name, " Phase Searching Current");
    EXPECT_EQ(find(first, 0x6091, 2)->name, "Shaft Revolute ");
    EXPECT_EQ(find(first, 0x4332, 0)->name, "Window Size of  FOAW for Velocity Feedback");
    EXPECT_EQ(find(first, 0x4013, 2)->range, "1 ");
    // A single blank is not an empty text, so it is kept and does not turn into a dash.
    EXPECT_EQ(find(first, 0x4302, 4)->range, " ");
    EXPECT_EQ(find(first, 0x1029, 1)->name, "Communcation Error");
    auto second = build(Generation::Second, kEveryGateOpen);
    EXPECT_EQ(find(second, 0x2247, 4)->unit, "uNm/rad\t or uN/m");
    EXPECT_EQ(find(second, 0x2304, 5)->range, " 0: Active High, 1: Active Low");
    EXPECT_EQ(find(second, 0x1C00, 3)->name, "Comm Type Sync Manager Channe1");
}

TEST(OdTableTexts, EmptyUnitAndRangeAreADash)
{
    auto e = find(build(Generation::First, "0"), 0x1008, 0);
    EXPECT_EQ(e->unit, "-");
    EXPECT_EQ(e->range, "-");
}

// ---------------------------------------------------------------- addresses, types and access

// A first-generation drive has one axis only; on the others its moved rows would meet fixed ones.
TEST(OdTableAddresses, NoTwoEntriesShareAnAddressButTheQAxisDGain)
{
    for (auto g : {Generation::First, Generation::Second}) {
        for (unsigned axis = 0; axis < (g == Generation::First ? 1u : 4u); ++axis) {
            std::map<std::pair<int, int>, std::vector<std::string>> seen;
            for (const auto& e : build(g, kEveryGateOpen, axis))
                seen[{e.index, e.subIndex}].push_back(e.name);
            // One shared address is allowed, and it moves with the axis: 0x21A0:5 on axis 0,
            // 0x29A0:5 on axis 1. The matcher also fixes the order, I-Gain before D-Gain, on which
            // a first-match search depends.
            for (const auto& [addr, names] : seen) {
                if (names.size() == 1)
                    continue;
                EXPECT_EQ(g, Generation::Second);
                EXPECT_EQ(addr, std::pair(0x21A0 + 0x800 * int(axis), 5));
                EXPECT_THAT(names, ElementsAre("Q-Axis Currenr I-Gain", "Q-Axis Currenr D-Gain"));
            }
        }
    }
}

TEST(OdTableAddresses, QAxisDGainIsReadOnlyAndKeepsItsPlace)
{
    auto entries = build(Generation::Second, "0");
    // Searching by address stops at the I-Gain, so the D-Gain can be reached only as the entry
    // that follows it.
    const auto at = position(entries, 0x21A0, 5);
    ASSERT_LT(at + 1, entries.size());
    const auto& iGain = entries[at];
    const auto& dGain = entries[at + 1];
    EXPECT_EQ(iGain.name, "Q-Axis Currenr I-Gain");
    EXPECT_EQ(iGain.writeType, kUint32);
    EXPECT_EQ(iGain.access, kAccessReadWrite);
    EXPECT_EQ(dGain.name, "Q-Axis Currenr D-Gain");
    EXPECT_EQ(dGain.index, 0x21A0);
    EXPECT_EQ(dGain.subIndex, 5);
    EXPECT_EQ(dGain.readType, kUint32);
    EXPECT_EQ(dGain.writeType, kNotWritable);
    EXPECT_EQ(dGain.access, kAccessReadOnly);
    // Sharing the groups keeps the two entries together when the list is filtered by group.
    EXPECT_EQ(dGain.categoryBits, iGain.categoryBits);
    EXPECT_EQ(dGain.unit, iGain.unit);
    EXPECT_EQ(dGain.range, iGain.range);
    EXPECT_EQ(entries[at + 2].name, "Current Controller Bandwidth");
}

TEST(OdTableAddresses, FirstGenerationTransmitPdoParametersWriteBackInDecimal)
{
    auto entries = build(Generation::First, "0");
    for (std::uint16_t index = 0x1800; index <= 0x1803; ++index) {
        // Read and write types are separate columns, so both are checked: an object could be shown
        // in one number format and written in another.
        EXPECT_EQ(find(entries, index, 2)->readType, kUint8);
        EXPECT_EQ(find(entries, index, 2)->writeType, kUint8);
        for (std::uint8_t sub : {3, 5}) {
            EXPECT_EQ(find(entries, index, sub)->readType, kUint16);
            EXPECT_EQ(find(entries, index, sub)->writeType, kUint16);
        }
        EXPECT_EQ(find(entries, index, 1)->writeType, kNotWritable);
    }
    // The second generation shows them in hexadecimal and writes them back so.
    auto second = build(Generation::Second, "0");
    EXPECT_EQ(find(second, 0x1800, 2)->writeType, kUint8Hex);
    EXPECT_EQ(find(second, 0x1800, 3)->writeType, kUint16Hex);
}

TEST(OdTableAddresses, AccessWordFollowsTheWriteType)
{
    for (auto g : {Generation::First, Generation::Second}) {
        for (const auto& e : build(g, kEveryGateOpen)) {
            EXPECT_EQ(e.access, e.writeType == kNotWritable ? kAccessReadOnly : kAccessReadWrite)
                << e.name;
            // These limits rely on the numeric order of the type constants: readable types run
            // from kInt8 to kString and writable ones end at kUint32Hex. Renumbering the constants
            // or adding a type outside that span breaks them.
            EXPECT_GE(e.readType, kInt8) << e.name;
            EXPECT_LE(e.readType, kString) << e.name;
            EXPECT_LE(e.writeType, kUint32Hex) << e.name;
        }
    }
    EXPECT_EQ(find(build(Generation::First, "0"), 0x6041, 0)->access, kAccessReadOnly);
    EXPECT_EQ(find(build(Generation::First, "0"), 0x6040, 0)->access, kAccessReadWrite);
    EXPECT_EQ(find(build(Generation::Second, "0"), 0x6064, 0)->access, kAccessReadOnly);
    EXPECT_EQ(find(build(Generation::Second, "0"), 0x6040, 0)->access, kAccessReadWrite);
}

// ---------------------------------------------------------------- device layout

// The parameter filter keeps the first generation's ranges for 0x10000000, which the layout
// takes as a second-generation drive.
TEST(OdTableDeviceLayout, FilterBoundaryLiesOneCodeAboveTheLayoutsBoundary)
{
    // Traced with codes: 0x0FFFFFFF is the last of the first generation, 0x10000000 is second
    // generation for the layout but not for the filter, and from 0x10000001 both agree. Merging
    // the two checks into one would change the result for exactly that middle code.
    EXPECT_EQ(layoutForProductCode(kLastFirstGenerationCode).generation, Generation::First);
    EXPECT_EQ(layoutForProductCode(kLastFirstGenerationCode + 1).generation, Generation::Second);
    EXPECT_FALSE(filtersAsSecondGeneration(kLastFirstGenerationCode + 1));
    EXPECT_TRUE(filtersAsSecondGeneration(kLastFirstGenerationCode + 2));
}

TEST(OdTableDeviceLayout, ProductCodePicksGenerationAndAxisCount)
{
    struct Case {
        std::uint32_t code;
        Generation generation;
        unsigned axes;
    };
    // The top hex digit decides. 0 means the first generation with one axis, 1 to 4 mean the
    // second generation with that many axes, and the larger digits tested, 5 and F, fall back to
    // one axis. The lower digits do not matter: 0x20000001 has two axes and 0x4FFFFFFF has four.
    const Case cases[] = {
        {0x00000000, Generation::First, 1},  {0x0FFFFFFF, Generation::First, 1},
        {0x10000000, Generation::Second, 1}, {0x20000001, Generation::Second, 2},
        {0x30000000, Generation::Second, 3}, {0x4FFFFFFF, Generation::Second, 4},
        {0x50000000, Generation::Second, 1}, {0xF0000000, Generation::Second, 1},
    };
    for (const auto& c : cases) {
        auto layout = layoutForProductCode(c.code);
        EXPECT_EQ(layout.generation, c.generation) << std::hex << c.code;
        EXPECT_EQ(layout.axisCount, c.axes) << std::hex << c.code;
    }
}

} // namespace
