// What a table dictionary takes and shows: a write outside an object's numeric table range is
// refused and changes nothing, every start value can be written back, and both generations show
// a temperature and a DC-link voltage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sim/dictionary.h"
#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

// Builds a fresh simulated node for each case and reaches its object dictionary through the test
// helpers' reads and writes, with no bus between them. A range test reads the object, writes it,
// then reads it again, so the abort code and the stored value are judged together. Range texts are
// parsed on their own first. The later tests walk a node's dictionary for ranged objects, or read
// single measurements at the index its generation uses.
constexpr uint32_t kGen1 = 0x00000101, kGen2 = 0x10000001, kGen2x2 = 0x20000001;

// Only the product code, version and dictionary kind are set here. Motor data and range checking
// keep what the shared config gives, so a test that depends on either sets it on the returned
// copy.
NodeConfig tableNode(uint32_t product, const char* version)
{
    NodeConfig c = test::nodeConfig(1);
    c.productCode = product;
    c.softwareVersion = version;
    c.dictionary = DictionaryKind::Tables;
    return c;
}

TEST(SimValueRange, TableRangeTexts)
{
    struct Case {
        const char* text;
        bool numeric;
        int64_t low, high;
    };
    // Decimal and hexadecimal bounds count, with or without blanks around the tilde. One word or
    // unit anywhere makes the whole text non-numeric, as in "1~100 msec", and so do reversed
    // bounds such as "5 ~ 1". The low and high of such rows are never compared.
    const Case cases[] = {
        {"1 ~ 25000", true, 1, 25000},
        {"-2147483648 ~ 2147483647", true, -2147483648LL, 2147483647},
        {"0x2710~0x272f", true, 0x2710, 0x272F},
        {"0x00000000 ~ 0xFFFFFFFF", true, 0, 0xFFFFFFFFLL},
        {"-3 ~ 0", true, -3, 0},
        {"1~100 msec", false, 0, 0},
        {"-DC link volt ~ DC link volt", false, 0, 0},
        {"1 ~ max profile vel", false, 0, 0},
        {"0, 1", false, 0, 0},
        {"Mode", false, 0, 0},
        {"5 ~ 1", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto range = parseTableRange(c.text);
        ASSERT_EQ(range.has_value(), c.numeric) << c.text;
        // The assertion above has already matched presence with the expectation, so this test only
        // keeps the non-numeric rows from dereferencing an empty result.
        if (range) {
            EXPECT_EQ(range->low, c.low) << c.text;
            EXPECT_EQ(range->high, c.high) << c.text;
        }
    }
}

TEST(SimValueRange, AWriteOutsideTheRangeIsRefusedAndChangesNothing)
{
    struct Case {
        const char* what;
        uint32_t product;
        DictionaryKind dictionary;
        bool checkRanges;
        unsigned axis;
        uint16_t index;
        uint8_t sub;
        int64_t value;
        bool refused;
    };
    constexpr auto T = DictionaryKind::Tables, B = DictionaryKind::Basic;
    // Most ranges are tried on both sides of a bound, since both ends belong to the range: -3600
    // and 3600 pass, -3601 and 3601 do not. For axis 1 the accepted record 0x2F2F lies 0x800 above
    // the refused 0x272F, so the limits must move with the axis. 32 records ending at 0x472F start
    // at 0x4710, which makes 0x4730 the first one beyond. 4166750 counts/s are 25000.5 RPM, just
    // past the limit even after rounding.
    const Case cases[] = {
        {"7 into 0 ~ 3", kGen2, T, true, 0, 0x2200, 2, 7, true},
        {"3 into 0 ~ 3", kGen2, T, true, 0, 0x2200, 2, 3, false},
        {"7 into 0 ~ 3, first generation", kGen1, T, true, 0, 0x4308, 2, 7, true},
        {"7 into 0 ~ 3 without range checks", kGen2, T, false, 0, 0x2200, 2, 7, false},
        {"below a signed range", kGen2, T, true, 0, 0x2101, 0, -3601, true},
        {"the signed range's bounds", kGen2, T, true, 0, 0x2101, 0, -3600, false},
        {"the upper bound", kGen2, T, true, 0, 0x2101, 0, 3600, false},
        {"above the upper bound", kGen2, T, true, 0, 0x2101, 0, 3601, true},
        {"a record of the axis", kGen2x2, T, true, 1, 0x2700, 0, 0x2F2F, false},
        {"another axis's record", kGen2x2, T, true, 1, 0x2700, 0, 0x272F, true},
        {"motion record 31, first generation", kGen1, T, true, 0, 0x4700, 2, 0x472F, false},
        {"beyond the 32 records", kGen1, T, true, 0, 0x4700, 2, 0x4730, true},
        {"a target velocity that reverses", kGen2, T, true, 0, 0x60FF, 0, -500, false},
        {"a target velocity that stops", kGen2, T, true, 0, 0x60FF, 0, 0, false},
        // Counts a second compare as RPM of 10000 increments: 25000 RPM are 4166667 counts/s.
        {"a profile velocity below 25000 RPM", kGen2, T, true, 0, 0x6081, 0, 4166666, false},
        {"a profile velocity above 25000 RPM", kGen2, T, true, 0, 0x6081, 0, 4166750, true},
        {"no acceleration", kGen2, T, true, 0, 0x6083, 0, 0, true},
        {"a basic dictionary has no ranges", kGen2, B, true, 0, 0x6083, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeConfig config = tableNode(c.product, "0.20735");
        if (c.product == kGen1)
            config.softwareVersion = "0.1088";
        config.dictionary = c.dictionary;
        config.checkRanges = c.checkRanges;
        Node node(config);
        // Taken before the write, because a refused write is checked against whatever the node
        // started with and not against a fixed default.
        const auto before = test::readAxisObject(node, c.index, c.axis, c.sub);
        ASSERT_TRUE(before);
        // Negative values travel as their 32-bit two's complement, so -3601 is sent as 0xFFFFF1EF
        // and the node has to read it as signed to refuse it correctly.
        const uint32_t code =
            test::writeAxisObject(node, c.index, uint32_t(c.value), c.axis, c.sub);
        const auto after = test::readAxisObject(node, c.index, c.axis, c.sub);
        ASSERT_TRUE(after);
        if (c.refused) {
            EXPECT_EQ(code, abort_code::ValueRange);
            EXPECT_EQ(*after, *before);
        } else {
            EXPECT_EQ(code, 0u);
            // The entry is looked up at the axis's own index to get its width. The mask cuts the
            // expected value to that width: in a 16-bit object -3600 reads back as 0xF1F0, not
            // 0xFFFFF1F0.
            const ObjectEntry* e =
                node.objects().find(uint16_t(c.index + c.axis * kAxisStride), c.sub);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(*after, uint32_t(c.value) & e->mask());
        }
    }
}

// What a drive holds it takes back: a parameter download of what was read never runs into a
// range, on every axis. Without motor data the motor model stays empty (0, "no motor model"),
// as the tunings expect, and a download takes those zeros back.
TEST(SimValueRange, EveryStartValueCanBeWrittenBack)
{
    // Each tuple holds a product, a matching software version and whether motor data is present.
    // The last two rows repeat earlier nodes without motor data, where zeros have to be accepted
    // as well.
    for (const auto& [product, version, motorData] :
         {std::tuple{kGen1, "0.1088", true}, std::tuple{kGen2x2, "0.20735", true},
          std::tuple{kGen2, "0.2016", true}, std::tuple{kGen1, "0.1088", false},
          std::tuple{kGen2x2, "0.20735", false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << product << " motor data " << motorData);
        NodeConfig config = tableNode(product, version);
        config.motorData = motorData;
        Node node(config);
        std::vector<std::pair<uint16_t, uint8_t>> ranged;
        // Candidates are collected first and written later, so no write happens during the walk.
        // Read-only objects, texts and objects with a write handler are left out, which leaves
        // plain numeric storage to the range check.
        node.objects().forEach([&](ObjectEntry& e) {
            if (e.range && e.writable() && !e.isText() && !e.onWrite)
                ranged.emplace_back(e.index, e.sub);
        });
        // Without this floor a dictionary that lost its ranges would leave the loop below nothing
        // to do, and the test would pass.
        ASSERT_GT(ranged.size(), 100u);
        std::string refused;
        // The walk gives each object's full index, so axis 0 is passed and no axis offset is
        // added. Refusals are gathered as decimal index:sub pairs, for example 24707:0 for 0x6083,
        // so one failure names all of them for that node.
        for (const auto& [index, sub] : ranged) {
            const auto value = test::readAxisObject(node, index, 0, sub);
            if (value && test::writeAxisObject(node, index, *value, 0, sub) != 0)
                refused += std::to_string(index) + ":" + std::to_string(sub) + " ";
        }
        EXPECT_EQ(refused, "");
    }
    // This node keeps the shared config's motor data setting, and both axes are read because each
    // has its own motor model.
    Node bare(tableNode(kGen2x2, "0.20735"));
    for (unsigned axis : {0u, 1u}) {
        EXPECT_EQ(test::readAxisObject(bare, 0x2001, axis), 0u) << "no motor data: no resistance";
        EXPECT_EQ(test::readAxisObject(bare, 0x2203, axis, 7), 0u) << "nor an inertia";
    }
}

TEST(SimValueRange, BothGenerationsShowATemperatureAndABusVoltage)
{
    struct Case {
        uint32_t product;
        const char* version;
        uint16_t temperature, voltage;
    };
    for (const Case& c :
         {Case{kGen1, "0.1088", 0x4600, 0x6079}, Case{kGen2, "0.20735", 0x5010, 0x5011}}) {
        Node node(tableNode(c.product, c.version));
        const auto degrees = test::readAxisObject(node, c.temperature);
        const auto millivolts = test::readAxisObject(node, c.voltage);
        // Both readings must exist before they are dereferenced below. The voltage is in
        // millivolts, so the accepted band is 12 V to 68 V.
        ASSERT_TRUE(degrees && millivolts) << std::hex << c.product;
        EXPECT_GE(*degrees, 20u);
        EXPECT_LE(*degrees, 80u);
        EXPECT_GE(*millivolts, 12000u);
        EXPECT_LE(*millivolts, 68000u);
    }
    // The first generation's 0x5011 is an analog filter frequency, not a voltage.
    Node first(tableNode(kGen1, "0.1088"));
    // A missing object becomes 99999 and fails the limit, so the check cannot pass on a failed
    // read. A voltage from the band above would fail it too.
    EXPECT_LE(test::readAxisObject(first, 0x5011).value_or(99999), 4000u);
}

} // namespace
} // namespace drivesim
