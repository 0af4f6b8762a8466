// Dictionaries served from the object-table rows: counts per firmware gate, absent and read-only
// objects, widths and signs, the simulator's defaults, the axes by product code, and the presets.
#include <gtest/gtest.h>

#include <memory>

#include "sim/cli.h"
#include "sim/dictionary.h"
#include "sim/node.h"
#include "sim/presets.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

using odtables::Generation;

// The product code picks the table layout and the axis count, the version text decides which rows
// are served. The node id is 1, which the requests below rely on.
std::unique_ptr<Node> tableNode(uint32_t productCode, const std::string& version)
{
    NodeConfig c = test::nodeConfig(1);
    c.productCode = productCode;
    c.softwareVersion = version;
    c.dictionary = DictionaryKind::Tables;
    return std::make_unique<Node>(c);
}

// The reply to one SDO request.
SimFrame ask(Node& node, const SimFrame& request)
{
    // A missing reply is only reported here, as ASSERT cannot be used in a function that returns a
    // value; the empty frame avoids reading out[0] of an empty list.
    auto out = test::exchange(node, request);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? SimFrame{} : out[0].frame;
}
// An abort reply has command byte 0x80 and its code low byte first in bytes 4 to 7: 80 01 10 00 30
// 00 09 06 gives 0x06090030. Zero means the reply was no abort.
uint32_t abortOf(const SimFrame& f) { return f.data[0] == 0x80 ? getU32(&f.data[4]) : 0; }

TEST(SimDictionary, TableRowsServedPerFirmwareGate)
{
    struct Case {
        Generation generation;
        // Versions are ordered as decimal fractions, not by the digits after the point: 0.204
        // comes after 0.2024 and serves ten rows more. 0.1056 and 0.1057 stand on either side of a
        // gate that opens 13 rows.
        const char* version;
        size_t entries;
    };
    // The second generation's table holds one address twice (the first row serves it).
    const Case cases[] = {
        {Generation::First, "0.1056", 847},   {Generation::First, "0.1057", 860},
        {Generation::First, "0.1078", 860},   {Generation::First, "0.1079", 869},
        {Generation::First, "0.1087", 869},   {Generation::First, "0.1088", 885},
        {Generation::Second, "0.2016", 768},  {Generation::Second, "0.2017", 781},
        {Generation::Second, "0.2024", 789},  {Generation::Second, "0.204", 799},
        {Generation::Second, "0.2061", 814},  {Generation::Second, "0.20705", 818},
        {Generation::Second, "0.20735", 829},
    };
    for (const Case& c : cases) {
        ObjectStore store;
        // The cases count table rows, but the store holds one object per address, so 768 rows at
        // 0.2016 become 767 objects. installTableRows has to return that same number.
        const size_t duplicates = c.generation == Generation::Second ? 1 : 0;
        EXPECT_EQ(installTableRows(store, {c.generation, 1}, c.version), c.entries - duplicates)
            << int(c.generation) << " " << c.version;
        EXPECT_EQ(store.size(), c.entries - duplicates);
    }
}

TEST(SimDictionary, EveryEntryOfEveryAxisIsServed)
{
    for (uint32_t product : {0x00000101u, 0x10000001u, 0x40000001u}) {
        auto node = tableNode(product, "0.2071");
        const auto layout = driveLayout(product);
        ASSERT_EQ(node->axisCount(), layout.axisCount);
        // buildEntries is given the axis and its index is looked up unchanged, with no 0x800 step
        // added here, so the entries must already carry that axis's addresses.
        for (unsigned axis = 0; axis < layout.axisCount; ++axis)
            for (const auto& e : odtables::buildEntries(
                     layout.generation, odtables::FirmwareVersion::fromText("0.2071"), axis))
                EXPECT_NE(node->objects().find(e.index, e.subIndex), nullptr)
                    << std::hex << e.index << ":" << int(e.subIndex);
    }
}

TEST(SimDictionary, ClosedGatesAreAbsent)
{
    struct Case {
        uint32_t product;
        const char* version;
        uint16_t index;
        uint8_t sub;
        uint32_t abort; // 0: present
    };
    const Case cases[] = {
        {0x00000101, "0.1056", 0x4802, 1, abort_code::NoObject}, // gate at integer version 1057
        {0x00000101, "0.1057", 0x4802, 1, 0},
        {0x00000101, "0.1078", 0x20FE, 1, abort_code::NoObject}, // opens at 0.1079
        {0x00000101, "0.1079", 0x20FE, 1, 0},
        {0x00000101, "0.1088", 0x2700, 0,
         abort_code::NoObject},               // the first generation has no motion table
        {0x10000001, "0.2071", 0x22E1, 1, 0}, // soft landing opens above 0.20705
        {0x10000001, "0.207", 0x22E1, 1, abort_code::NoObject},
        // A closed subindex of an object that is there is a missing subindex.
        {0x10000001, "0.2071", 0x22E1, 6, abort_code::NoSubindex}, // opens above 0.20735
        {0x10000001, "0.20735", 0x22E1, 6, 0},
        {0x10000001, "0.2016", 0x2006, 0, abort_code::NoObject}, // integer version 2017
        {0x10000001, "0.2017", 0x2006, 0, 0},
    };
    for (const Case& c : cases) {
        auto node = tableNode(c.product, c.version);
        const SimFrame reply = ask(*node, test::upload(1, c.index, c.sub));
        const std::string what = std::string(c.version) + " object " + std::to_string(c.index);
        EXPECT_EQ(abortOf(reply), c.abort) << what;
        // A closed address must refuse writes with the same code as reads. Present objects are not
        // written, as a case doesn't say whether its row takes writes.
        if (c.abort) {
            EXPECT_EQ(abortOf(ask(*node, test::download(1, c.index, c.sub, 1))), c.abort) << what;
        }
    }
}

TEST(SimDictionary, WidthSignAndAccessFromTheRow)
{
    auto node = tableNode(0x10000001, "0.20735");
    struct Case {
        uint16_t index;
        uint8_t sub;
        // The command also tells how many data bytes are unused: 0x43 for a four-byte value, plus
        // 2 << 2 = 0x4B for two bytes, plus 3 << 2 = 0x4F for one.
        uint8_t command; // expedited upload reply by width
    };
    for (const Case& c : {Case{0x6060, 0, 0x4F}, Case{0x603F, 0, 0x4B}, Case{0x6064, 0, 0x43},
                          Case{0x2700, 0, 0x4B}})
        EXPECT_EQ(ask(*node, test::upload(1, c.index, c.sub)).data[0], c.command)
            << std::hex << c.index;
    // The reply command shows the width only: a signed and an unsigned byte both answer 0x4F. The
    // sign is therefore checked on the stored type.
    EXPECT_EQ(node->objects().find(0x6060, 0)->type, ValueType::I8);
    EXPECT_EQ(node->objects().find(0x6064, 0)->type, ValueType::I32);
    EXPECT_EQ(node->objects().find(0x2700, 0)->type, ValueType::U16);

    // Rows without a write type refuse writes; the twice-listed gain address is served by its first row.
    for (uint16_t index : {uint16_t(0x6064), uint16_t(0x6041), uint16_t(0x6502)})
        EXPECT_EQ(abortOf(ask(*node, test::download(1, index, 0, 1))), abort_code::ReadOnly)
            << std::hex << index;
    EXPECT_EQ(abortOf(ask(*node, test::download(1, 0x21A0, 5, 77))), 0u);
    EXPECT_EQ(node->objects().value(0x21A0, 5), 77u);
}

TEST(SimDictionary, SimulatorDefaultsKeepTheDrivePlausible)
{
    auto node = tableNode(0x40000001, "0.20735");
    const ObjectStore& o = node->objects();
    for (unsigned axis = 0; axis < 4; ++axis) {
        // Each axis repeats its objects 0x800 higher: the statusword 0x6041 is 0x7841 on axis 3.
        const uint16_t off = uint16_t(axis * 0x800);
        // value_or(0) turns an absent object into 0, so a missing row and a zero default fail the
        // same check.
        EXPECT_GT(o.value(uint16_t(0x608F + off), 1).value_or(0), 0u)
            << "encoder increments, axis " << axis;
        EXPECT_EQ(o.value(uint16_t(0x608A + off), 0), 0xACu) << "position in counts";
        EXPECT_GT(o.value(uint16_t(0x6075 + off), 0).value_or(0), 0u) << "rated current";
        EXPECT_GT(o.value(uint16_t(0x6073 + off), 0).value_or(0), 0u) << "maximum current";
        EXPECT_EQ(o.value(uint16_t(0x6502 + off), 0), 0xA5u) << "supported modes";
        // A mapping entry packs index, subindex and bit length: 0x60410010 is 0x6041, subindex 0,
        // 16 bits. Shifting the offset by 16 moves the index alone, so axis 1 expects 0x68410010,
        // in record 0x1A10.
        EXPECT_EQ(o.value(uint16_t(0x1A00 + 0x10 * axis), 1), 0x60410010u + (off << 16))
            << "statusword mapped";
        EXPECT_GT(o.value(uint16_t(0x6081 + off), 0).value_or(0), 0u) << "profile velocity";
    }
    EXPECT_EQ(o.value(0x5004, 1), 0xC0A80A64u);
    EXPECT_EQ(o.value(0x5004, 2), 0xFFFFFF00u);
    // The defaults are the factory values: the load command brings them back.
    node->objects().setValue(0x608F, 1, 0);
    // The zero set just above gives the restore something to undo; without it the next check would
    // pass even if restoreFactory did nothing.
    node->objects().restoreFactory();
    EXPECT_GT(o.value(0x608F, 1).value_or(0), 0u);
    // The first generation gets its own rows' defaults.
    auto first = tableNode(0x00000101, "0.1088");
    EXPECT_GT(first->objects().value(0x4013, 1).value_or(0), 0u);
    EXPECT_GT(first->objects().value(0x608F, 1).value_or(0), 0u);
}

TEST(SimDictionary, AxesFollowTheProductCode)
{
    struct Case {
        uint32_t product;
        unsigned axes;
    };
    // The top hex digit of the product code gives the axis count from 1 to 4. 0x0FFFFFFF lies just
    // below that range and 0x50000001 above it; both get one axis.
    for (const Case& c :
         {Case{0x00000101, 1}, Case{0x0FFFFFFF, 1}, Case{0x10000001, 1}, Case{0x20000001, 2},
          Case{0x30000001, 3}, Case{0x40000001, 4}, Case{0x50000001, 1}}) {
        for (DictionaryKind kind : {DictionaryKind::Basic, DictionaryKind::Tables}) {
            NodeConfig config = test::nodeConfig(1);
            config.productCode = c.product;
            config.dictionary = kind;
            Node node(config);
            EXPECT_EQ(node.axisCount(), c.axes) << std::hex << c.product;
            // The controlword marks the border: with three axes 0x7040 is there and 0x7840 is not.
            // A case needs at least one axis, or c.axes - 1 would wrap.
            EXPECT_NE(node.objects().find(uint16_t(0x6040 + 0x800 * (c.axes - 1)), 0), nullptr);
            EXPECT_EQ(node.objects().find(uint16_t(0x6040 + 0x800 * c.axes), 0), nullptr);
        }
    }
}

TEST(SimDictionary, AxisModelRunsOnBothGenerationsTables)
{
    for (uint32_t product : {0x00000101u, 0x20000001u}) {
        auto node = tableNode(product, "0.20735");
        // The last axis is the only one of the first drive, at offset 0, and the second one of the
        // two-axis drive, at offset 0x800, so one sequence covers plain and shifted addresses.
        const unsigned axis = node->axisCount() - 1;
        const uint16_t off = uint16_t(axis * 0x800);
        const auto write = [&](uint16_t index, uint32_t value) {
            EXPECT_EQ(abortOf(ask(*node, test::download(1, uint16_t(index + off), 0, value))), 0u)
                << std::hex << index;
        };
        write(0x6060, mode::ProfilePosition);
        EXPECT_EQ(node->objects().value(uint16_t(0x6061 + off), 0), 1u);
        // 0x06 and then 0x0F bring the axis to operation enabled. The target has to be written
        // before 0x1F, because the rise of bit 4 from 0x0F to 0x1F is what starts the move.
        write(0x6040, 0x06);
        write(0x6040, 0x0F);
        write(0x607A, 1234);
        write(0x6040, 0x1F);
        node->advance(2000);
        EXPECT_EQ(node->objects().value(uint16_t(0x6064 + off), 0), 1234u) << std::hex << product;
        // The mask keeps the state bits (0x6F) and target reached (0x400) and drops others, such
        // as the voltage bit 0x10. 0x427 is operation enabled, 0x27, with the target reached.
        EXPECT_EQ(node->objects().value(uint16_t(0x6041 + off), 0).value_or(0) & 0x46F, 0x427u);
        // A standard drive-profile object that no row holds is added for the drive functions.
        EXPECT_NE(node->objects().find(uint16_t(0x607B + off), 2), nullptr);
    }
}

TEST(SimPresets, CommandLineKeys)
{
    const auto parse = [](std::string node) {
        return parseCommandLine({"--tcp", "127.0.0.1:0", "--node", node});
    };
    struct Case {
        const char* node;
        uint32_t product;
        const char* version;
        DictionaryKind dictionary;
        const char* name;
    };
    // A preset sets product, version and dictionary together, but a key of its own wins, whether
    // before the preset (version=0.2016) or after it (dict=basic). The FS feature texts are joined
    // to the device name with an underscore; QR4X replaces the whole name.
    const Case cases[] = {
        {"1,preset=gen1", 0x00000101, "0.1088", DictionaryKind::Tables, "SimServo"},
        {"1,preset=gen2x3", 0x30000001, "0.20735", DictionaryKind::Tables, "SimServo"},
        {"1,version=0.2016,preset=gen2", 0x10000001, "0.2016", DictionaryKind::Tables, "SimServo"},
        {"1,preset=gen2x2,dict=basic", 0x20000001, "0.20735", DictionaryKind::Basic, "SimServo"},
        {"1,dict=tables", 0x10000001, "0.2071", DictionaryKind::Tables, "SimServo"},
        {"1,features=FS00A5,name=Servo", 0x10000001, "0.2071", DictionaryKind::Basic,
         "Servo_FS00A5"},
        {"1,features=FS80A5", 0x10000001, "0.2071", DictionaryKind::Basic, "SimServo_FS80A5"},
        {"1,features=QR4X", 0x10000001, "0.2071", DictionaryKind::Basic, "QR4X_D024_FS00FD"},
    };
    for (const Case& c : cases) {
        const CliResult r = parse(c.node);
        // A failed parse may leave no node, so the test has to stop before nodes.at(0) throws.
        ASSERT_EQ(r.error, "") << c.node;
        const NodeConfig& n = r.options.nodes.at(0);
        EXPECT_EQ(n.productCode, c.product) << c.node;
        EXPECT_EQ(n.softwareVersion, c.version) << c.node;
        EXPECT_EQ(n.dictionary, c.dictionary) << c.node;
        EXPECT_EQ(n.deviceName, c.name) << c.node;
    }
    for (const char* bad : {"1,preset=gen5", "1,dict=full", "1,features=FS"})
        EXPECT_NE(parse(bad).error, "") << bad;
}

TEST(SimPresets, VersionEdgesOpenTheirGates)
{
    // Each edge text serves a dictionary; the count never falls as the firmware grows.
    for (auto edges : {firstGenerationVersionEdges(), secondGenerationVersionEdges()}) {
        // The list doesn't name its generation, so its first text tells. front() needs a list that
        // is not empty.
        const Generation generation =
            edges.front().starts_with("0.1") ? Generation::First : Generation::Second;
        size_t last = 0;
        for (std::string_view edge : edges) {
            ObjectStore store;
            const size_t n = installTableRows(store, {generation, 1}, std::string(edge));
            EXPECT_GE(n, last) << edge;
            last = n;
        }
        // The last edge must reach the highest count of the gate test above: 885 rows, or 829 less
        // the doubled address.
        EXPECT_EQ(last, generation == Generation::First ? 885u : 828u);
    }
    EXPECT_NE(std::string(usageText()).find("0.20735"), std::string::npos);
    EXPECT_NE(std::string(usageText()).find("_FS80A5"), std::string::npos);
}

} // namespace
} // namespace drivesim
