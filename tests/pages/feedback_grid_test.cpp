// The feedback grids as pure rules: the list filter over every class, the role choices of the
// configuration byte, the layout and defaults per sensor kind, and each edited item with its
// clamps and refused texts.
#include "pages/feedback_grid.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace pages;

// The codes one feedback may still choose when the other feedback has the type given here, in the
// order of the sensor table.
std::vector<int> Allowed(uint8_t other)
{
    std::vector<int> out;
    for (const SensorType& t : SensorTypeTable())
        if (SensorTypeAllowed(t.code, other))
            out.push_back(t.code);
    return out;
}

bool Has(const std::vector<int>& v, int code)
{
    return std::find(v.begin(), v.end(), code) != v.end();
}

TEST(FeedbackListFilter, EveryClassRowLeavesOutItsOwnKind)
{
    struct Case {
        uint8_t other;
        std::vector<int> leftOut;
    };
    // A type blocks its whole class for the other feedback, but the classes are not plain ranges.
    // 130 and 132 each block only themselves, so the row of 128 leaves them out although it runs
    // from 128 to 143 and includes 240; 146 and 148 stand apart from the row of 145 in the same
    // way. 127 and 99 block nothing.
    const Case cases[] = {
        {2, {0, 1, 2, 3, 4, 5}},
        {16, {16, 17, 18, 19, 20}},
        {6, {6}},
        {130, {130}},
        {146, {146}},
        {132, {132}},
        {148, {148}},
        {128, {128, 129, 131, 133, 134, 143, 240}},
        {240, {128, 129, 131, 133, 134, 143, 240}},
        {145, {144, 145, 147, 149, 150, 159}},
        {127, {}},
        {99, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        const std::vector<int> allowed = Allowed(c.other);
        for (const SensorType& t : SensorTypeTable()) {
            // Every code of the table is checked in both directions, so a code that is blocked too
            // much fails just like one that is missed.
            const bool out =
                std::find(c.leftOut.begin(), c.leftOut.end(), t.code) != c.leftOut.end();
            EXPECT_EQ(Has(allowed, t.code), !out) << int(t.code);
        }
        // No sensor can be chosen whatever the other feedback is.
        EXPECT_TRUE(Has(allowed, kSensorNone));
    }
}

TEST(FeedbackConfiguration, RoleChoicesAndComposition)
{
    // With the first argument false the result is 0x0F, although the old byte is 0xFF and every
    // role asks for choice 1: neither of them comes through.
    EXPECT_EQ(ComposeConfiguration(false, 0xFF, 1, 1, 1), 0x0F);
    // Commutation and velocity from feedback 2, position from feedback 2.
    EXPECT_EQ(ComposeConfiguration(true, 0x0F, 1, 1, 1), 0xF0);
    EXPECT_EQ(ComposeConfiguration(true, 0x0F, 0, 0, 0), 0x8F);
    EXPECT_EQ(ComposeConfiguration(true, 0x0F, -1, -1, -1), 0x0F); // no selection: nothing
    // RoleIndex is the way back: it reads from the bytes composed above the choices that went into
    // them.
    EXPECT_EQ(RoleIndex(0xF0, FeedbackRole::Commutation), 1);
    EXPECT_EQ(RoleIndex(0xF0, FeedbackRole::Velocity), 1);
    EXPECT_EQ(RoleIndex(0xF0, FeedbackRole::Position), 1);
    EXPECT_EQ(RoleIndex(0x8F, FeedbackRole::Position), 0);
}

// Returns a pointer into the plan, or null when no group has the item. It is valid only while that
// plan lives and is not assigned anew, so the tests look an item up again after each layout.
const GridItemPlan* Find(const GridPlan& g, uint32_t data)
{
    for (const GridGroupPlan& group : g)
        for (const GridItemPlan& item : group.items)
            if (item.data == data)
                return &item;
    return nullptr;
}

// The names keep the order of the plan, so comparing them checks the sequence of the groups too.
std::vector<QString> Groups(const GridPlan& g)
{
    std::vector<QString> out;
    for (const GridGroupPlan& group : g)
        out.push_back(group.name);
    return out;
}

// Fills only the first feedback. The pitch is set to the number of pole pairs, and the motor stays
// rotary because its type is not touched.
FeedbackSettings Rotary(uint8_t type, uint8_t polePairs = 4)
{
    FeedbackSettings s;
    s.polePairs = polePairs;
    s.pitch = polePairs;
    s.sensor[0].type = type;
    return s;
}

FeedbackSettings Linear(uint8_t type, double pitch)
{
    FeedbackSettings s = Rotary(type);
    // This motor type is what makes linear() true, and with it the grid counts per metre instead
    // of per revolution.
    s.motorType = 0x8000;
    s.pitch = pitch;
    return s;
}

TEST(FeedbackGridLayout, DefaultsOfANewlyChosenType)
{
    struct Case {
        const char* name;
        FeedbackSettings s;
        uint32_t increments;
    };
    // Digital halls give 6 counts per pole pair, so 4 pairs make 24. On a linear motor the count
    // is 6000 divided by the pitch: 6000 / 30 is 200. Analog halls give 16384 per pole pair, so 4
    // pairs make 65536. A pitch of 0 must not be divided by; the results 6000 and 16384 are those
    // of a pitch of 1.
    const Case cases[] = {
        {"hall rotary", Rotary(2, 4), 24},
        {"hall linear", Linear(18, 30), 200},
        {"hall linear without pitch", Linear(2, 0), 6000},
        {"analog hall rotary", Rotary(130, 4), 65536},
        {"analog hall linear without pitch", Linear(146, 0), 16384},
    };
    // Taken by value because LayoutSensorGrid also writes the defaults into the settings it is
    // given.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const GridPlan g = LayoutSensorGrid(c.s, 0, true, {});
        EXPECT_EQ(c.s.sensor[0].increments, c.increments);
        ASSERT_NE(Find(g, kItemResolution), nullptr);
        EXPECT_EQ(Find(g, kItemResolution)->value.toUInt(), c.increments);
        EXPECT_EQ(Find(g, kItemResolution)->name, c.s.linear() ? "counts/m" : "counts/revolution");
    }
    // Without "changed" the loaded increments stay.
    FeedbackSettings s = Rotary(2, 4);
    // 777 is a number no default would give, so it shows that a loaded value was kept and not
    // calculated again.
    s.sensor[0].increments = 777;
    LayoutSensorGrid(s, 0, false, {});
    EXPECT_EQ(s.sensor[0].increments, 777u);
}

TEST(FeedbackGridLayout, SinCosNumberRule)
{
    struct Case {
        bool linear;
        uint32_t increments;
        uint32_t number;
        uint32_t after;
    };
    // One cycle counts 16384. Rotary: 2048000 / 16384 is 125 cycles, while 8000 gives 0, is raised
    // to 1 and becomes 16384 increments. Linear: 16384000000 / 819200000 is a pitch of 20 um,
    // while 3276800000 would give 5, is raised to 10 and becomes 1638400000. Increments of 0 take
    // the smallest number too and are not divided by.
    const Case cases[] = {
        {false, 2048000, 125, 2048000},
        {false, 8000, 1, 16384},
        {false, 0, 1, 16384},
        {true, 819200000, 20, 819200000},
        {true, 3276800000u, 10, 1638400000},
        {true, 0, 10, 1638400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.increments);
        FeedbackSettings s = c.linear ? Linear(6, 20) : Rotary(6);
        s.sensor[0].increments = c.increments;
        const GridPlan g = LayoutSensorGrid(s, 0, false, {});
        const GridItemPlan* n = Find(g, kItemSinCosNumber);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->name, c.linear ? "pitch(um)/cycle" : "Cycle/Revolution");
        EXPECT_EQ(n->value.toUInt(), c.number);
        // The increments are corrected even though the type did not change, so the number of
        // cycles and the resolution in the grid always agree.
        EXPECT_EQ(Find(g, kItemResolution)->value.toUInt(), c.after);
        EXPECT_EQ(Groups(g), (std::vector<QString>{"Direction", "SinCos Info", "Resolution"}));
    }
}

TEST(FeedbackGridLayout, GroupsPerKind)
{
    FeedbackSettings none = Rotary(kSensorNone);
    EXPECT_TRUE(LayoutSensorGrid(none, 0, true, {}).empty());
    // A type the layout has no rules for still gets its direction, but nothing that would need to
    // know the sensor.
    FeedbackSettings other = Rotary(99);
    EXPECT_EQ(Groups(LayoutSensorGrid(other, 0, true, {})), (std::vector<QString>{"Direction"}));
    FeedbackSettings shared = Rotary(5);
    shared.hallReadyTime = 7;
    const GridPlan g = LayoutSensorGrid(shared, 0, true, {});
    EXPECT_EQ(Groups(g),
              (std::vector<QString>{"Direction", "Shared Hall Parameter", "Resolution"}));
    EXPECT_EQ(Find(g, kItemHallReadyTime)->value.toUInt(), 7u);
}

TEST(FeedbackGridLayout, SerialSensors)
{
    // SSI chosen with feature bit 10: divider 19, 17 single-turn bits, data end from the bits.
    FeedbackSettings s = Rotary(129);
    s.channel[0].multiTurnBits = 12;
    GridPlan g = LayoutSensorGrid(s, 0, true, {true, 0x400});
    EXPECT_EQ(Find(g, kItemBitrate)->value.toString(), "500 KHz");
    EXPECT_EQ(s.channel[0].divider, 19);
    EXPECT_EQ(s.channel[0].singleTurnBits, 17);
    EXPECT_EQ(s.channel[0].dataStartBit, 0);
    // The data covers multi-turn and single-turn bits together, counted from 0: 12 + 17 - 1 is 28.
    // The resolution depends on the single-turn bits alone, 2^17 = 131072.
    EXPECT_EQ(s.channel[0].dataEndBit, 28);
    EXPECT_EQ(s.sensor[0].increments, 131072u);
    EXPECT_EQ(Find(g, kItemSingleTurn)->value.toString(), "17");
    EXPECT_EQ(Find(g, kItemDataEndBit)->options.size(), 64);
    EXPECT_EQ(Groups(g), (std::vector<QString>{"Direction", "Sensor Parameter", "Resolution"}));

    // A loaded divider no row has shows "1 MHz" and becomes 9; a channel B type uses channel 1.
    FeedbackSettings b = Rotary(147);
    b.channel[1].divider = 7;
    b.channel[1].singleTurnBits = 20;
    g = LayoutSensorGrid(b, 0, false, {true, 0x400});
    EXPECT_EQ(b.serialChannel, 1);
    EXPECT_EQ(Find(g, kItemBitrate)->value.toString(), "1 MHz");
    // The divider is changed in the settings as well as in the display, so what is written later
    // matches what the user saw.
    EXPECT_EQ(b.channel[1].divider, 9);

    // Without a connection the divider is 3 and no manufacturer or bit layout shows.
    FeedbackSettings off = Rotary(129);
    g = LayoutSensorGrid(off, 0, false, {});
    // The dividers in these tests fit a clock of 10 MHz / (divider + 1): 3 gives 2.5 MHz, 9 gives
    // 1 MHz and 19 gives 500 KHz.
    EXPECT_EQ(Find(g, kItemBitrate)->value.toString(), "2.5 MHz");
    EXPECT_EQ(Find(g, kItemStatusBit), nullptr);
    EXPECT_EQ(Find(g, kItemManufacturer), nullptr);
}

TEST(FeedbackGridLayout, ManufacturerGroupFindsTheModelOfTheEncoderType)
{
    struct Case {
        uint32_t type;
        const char* maker;
        const char* model;
        uint32_t after;
    };
    // The first type is in the model table and is kept. The second is not, so the grid falls back
    // to the general entry and the stored type becomes 0, in line with what is shown.
    const Case cases[] = {
        {0x00020000, "Renishaw", "Orbis", 0x00020000},
        {0x12345678, "General SSI", "General model", 0},
    };
    for (const Case& c : cases) {
        FeedbackSettings s = Rotary(129);
        s.serialEncoderType = c.type;
        s.channel[0].singleTurnBits = 14;
        // Connected but without feature bit 10: this is the combination that shows the
        // manufacturer group. With the bit set, as in SerialSensors, the group is absent.
        const GridPlan g = LayoutSensorGrid(s, 0, false, {true, 0});
        EXPECT_EQ(Groups(g), (std::vector<QString>{"Direction", "Manufaurer Parameter",
                                                   "Sensor Parameter", "Resolution"}));
        EXPECT_EQ(Find(g, kItemManufacturer)->name, "SSI Manufaurer");
        EXPECT_EQ(Find(g, kItemManufacturer)->value.toString(), c.maker);
        EXPECT_EQ(Find(g, kItemModel)->value.toString(), c.model);
        EXPECT_EQ(s.serialEncoderType, c.after);
    }
}

// One edit and the state it must leave behind. The three bit fields are compared only for serial
// absolute types, so the sin/cos cases fill them with 0. The list at the end names updates that
// must be among those returned; others may come with them.
struct EditCase {
    const char* name;
    FeedbackSettings s;
    uint32_t data;
    QVariant value;
    bool accepted;
    // Expected afterwards.
    uint32_t increments;
    int start, end, single;
    std::vector<std::pair<uint32_t, QVariant>> shown;
};

// Uses channel 0. The default increments are 2^16, which suits the 16 single-turn bits most cases
// start from.
FeedbackSettings Serial(int single, int multi, int start, int end, uint32_t inc = 65536)
{
    FeedbackSettings s = Rotary(128);
    s.sensor[0].increments = inc;
    s.channel[0].singleTurnBits = static_cast<uint8_t>(single);
    s.channel[0].multiTurnBits = static_cast<uint8_t>(multi);
    s.channel[0].dataStartBit = static_cast<uint8_t>(start);
    s.channel[0].dataEndBit = static_cast<uint8_t>(end);
    return s;
}

TEST(FeedbackGridEdit, EachItemWithItsClampsAndRefusals)
{
    // These increments stand for a pitch of 20 um. The edit to 5 is raised to the minimum of 10,
    // so it is accepted but the grid has to show 10.
    FeedbackSettings linearSinCos = Linear(6, 20);
    linearSinCos.sensor[0].increments = 819200000;
    // With 16 single-turn bits the start stops at 14, leaving 2 bits and so 4 increments; with a
    // single bit it stays 0. The end stops at the last bit, 16 + 16 - 1 = 31, and stays at least
    // one above the start, so 3 becomes 6 when the start is 5. New single-turn bits reset the
    // range: 20 + 4 bits run from 0 to 23. A rotary 300000 * 16384 is 4915200000, beyond 32 bits,
    // so it is refused.
    const EditCase cases[] = {
        {"start above the limit",
         Serial(16, 16, 0, 31),
         kItemDataStartBit,
         "20",
         true,
         4,
         14,
         31,
         16,
         {{kItemDataStartBit, "14"}, {kItemResolution, 4u}}},
        {"start with one single-turn bit stays 0",
         Serial(1, 0, 0, 0),
         kItemDataStartBit,
         "5",
         true,
         2,
         0,
         0,
         1,
         {{kItemDataStartBit, "0"}}},
        {"end beyond the bits",
         Serial(16, 16, 2, 20),
         kItemDataEndBit,
         "40",
         true,
         65536,
         2,
         31,
         16,
         {{kItemDataEndBit, "31"}}},
        {"end not above start",
         Serial(16, 16, 5, 20),
         kItemDataEndBit,
         "3",
         true,
         65536,
         5,
         6,
         16,
         {{kItemDataEndBit, "6"}}},
        {"single turn",
         Serial(16, 4, 3, 9),
         kItemSingleTurn,
         "20",
         true,
         1u << 20,
         0,
         23,
         20,
         {{kItemResolution, 1u << 20}, {kItemDataStartBit, "0"}, {kItemDataEndBit, "23"}}},
        {"single turn no number",
         Serial(16, 4, 3, 9),
         kItemSingleTurn,
         "abc",
         false,
         65536,
         3,
         9,
         16,
         {{kItemSingleTurn, "16"}}},
        {"single turn out of range",
         Serial(16, 4, 3, 9),
         kItemSingleTurn,
         "32",
         false,
         65536,
         3,
         9,
         16,
         {{kItemSingleTurn, "16"}}},
        {"status bit out of range",
         Serial(16, 4, 3, 9),
         kItemStatusBit,
         "300",
         false,
         65536,
         3,
         9,
         16,
         {{kItemStatusBit, "0"}}},
        {"conversion code beyond 9",
         Serial(16, 4, 3, 9),
         kItemConversionCode,
         "10",
         false,
         65536,
         3,
         9,
         16,
         {{kItemConversionCode, "0"}}},
        {"start no number",
         Serial(16, 4, 3, 9),
         kItemDataStartBit,
         "1.5",
         false,
         65536,
         3,
         9,
         16,
         {{kItemDataStartBit, "3"}}},
        {"resolution 0 refused",
         Serial(16, 4, 3, 9),
         kItemResolution,
         0u,
         false,
         65536,
         3,
         9,
         16,
         {{kItemResolution, 65536u}}},
        {"resolution", Serial(16, 4, 3, 9), kItemResolution, 5000u, true, 5000, 3, 9, 16, {}},
        {"linear sin/cos 5 shows 10",
         linearSinCos,
         kItemSinCosNumber,
         5u,
         true,
         1638400000,
         0,
         0,
         0,
         {{kItemSinCosNumber, 10u}, {kItemResolution, 1638400000u}}},
        {"rotary sin/cos 0 shows 1",
         Rotary(6),
         kItemSinCosNumber,
         0u,
         true,
         16384,
         0,
         0,
         0,
         {{kItemSinCosNumber, 1u}, {kItemResolution, 16384u}}},
        {"rotary sin/cos beyond 32 bits",
         Rotary(6),
         kItemSinCosNumber,
         300000u,
         false,
         0,
         0,
         0,
         0,
         {{kItemSinCosNumber, 0u}}},
    };
    for (EditCase c : cases) {
        SCOPED_TRACE(c.name);
        // A refused edit still returns an update, carrying the old value. The grid already shows
        // what the user typed and needs it to go back.
        const GridChange change = ApplyGridEdit(c.s, 0, c.data, c.value);
        EXPECT_EQ(change.accepted, c.accepted);
        EXPECT_EQ(c.s.sensor[0].increments, c.increments);
        if (IsSerialAbsoluteType(c.s.sensor[0].type)) {
            EXPECT_EQ(c.s.channel[0].dataStartBit, c.start);
            EXPECT_EQ(c.s.channel[0].dataEndBit, c.end);
            EXPECT_EQ(c.s.channel[0].singleTurnBits, c.single);
        }
        for (const auto& [data, value] : c.shown) {
            const auto it = std::find_if(change.updates.begin(), change.updates.end(),
                                         [&](const GridUpdate& u) { return u.data == data; });
            // Has to be fatal, because the next line reads through the iterator.
            ASSERT_NE(it, change.updates.end()) << data;
            EXPECT_EQ(it->value, value) << data;
        }
    }
}

TEST(FeedbackGridEdit, TimesDirectionAndBitrate)
{
    FeedbackSettings s = Rotary(5);
    EXPECT_TRUE(ApplyGridEdit(s, 0, kItemHallValidTime, 65535u).accepted);
    EXPECT_EQ(s.hallValidTime, 65535);
    // The hall times are 16-bit: 65535 is the last one accepted, and 65536 would wrap to 0 if it
    // were stored.
    EXPECT_FALSE(ApplyGridEdit(s, 0, kItemHallReadyTime, 65536u).accepted);
    EXPECT_EQ(s.hallReadyTime, 0);
    s.sensor[0].polarity = 0x21;
    ApplyGridEdit(s, 0, kItemDirectionInvert, true);
    // The direction is bit 4 (0x10) of the polarity alone. The other bits of 0x21 must survive
    // being inverted and put back.
    EXPECT_EQ(s.sensor[0].polarity, 0x31);
    ApplyGridEdit(s, 0, kItemDirectionInvert, false);
    EXPECT_EQ(s.sensor[0].polarity, 0x21);

    FeedbackSettings b = Rotary(144);
    EXPECT_TRUE(ApplyGridEdit(b, 0, kItemBitrate, "714 KHz").accepted);
    // This type belongs to channel B, so the divider goes to channel 1 although the edit is made
    // on the first feedback.
    EXPECT_EQ(b.channel[1].divider, 13);
    const GridChange bad = ApplyGridEdit(b, 0, kItemBitrate, "3 MHz");
    EXPECT_FALSE(bad.accepted);
    // The rate asked for is not in the list, so the update brings back the one chosen before.
    EXPECT_EQ(bad.updates.at(0).value, "714 KHz");
}

TEST(FeedbackGridEdit, ManufacturerAndModelChoices)
{
    FeedbackSettings spi = Rotary(132);
    GridChange change = ApplyGridEdit(spi, 0, kItemManufacturer, "Renishaw");
    // Both conditions are fatal because the checks below index the first update.
    ASSERT_TRUE(change.accepted);
    ASSERT_FALSE(change.updates.empty());
    EXPECT_EQ(change.updates[0].data, kItemModel);
    // A new manufacturer replaces the list of models, or the grid would go on offering those of
    // the previous one. A model is chosen along with it and sets the encoder type, the single-turn
    // bits and, from 17 bits, the 131072 increments.
    EXPECT_TRUE(change.updates[0].replaceOptions);
    EXPECT_EQ(change.updates[0].options, (QStringList{"AksIM_S", "AksIM_A", "AksIM_T", "AksIM_2"}));
    EXPECT_EQ(change.updates[0].value, "AksIM_2");
    EXPECT_EQ(spi.serialEncoderType, 0x10020003u);
    EXPECT_EQ(spi.channel[0].singleTurnBits, 17);
    EXPECT_EQ(spi.sensor[0].increments, 131072u);

    change = ApplyGridEdit(spi, 0, kItemModel, "AksIM_A");
    EXPECT_TRUE(change.accepted);
    EXPECT_EQ(spi.serialEncoderType, 0x10020001u);
    EXPECT_EQ(spi.channel[0].singleTurnBits, 16);
    // A model of another maker, or an unknown maker, is refused and changes nothing.
    EXPECT_FALSE(ApplyGridEdit(spi, 0, kItemModel, "AS5047").accepted);
    EXPECT_FALSE(ApplyGridEdit(spi, 0, kItemManufacturer, "Nobody").accepted);
    // Still the type of the last accepted model, after two refused edits in a row.
    EXPECT_EQ(spi.serialEncoderType, 0x10020001u);

    FeedbackSettings ssi = Rotary(145);
    change = ApplyGridEdit(ssi, 0, kItemManufacturer, "SIKO");
    EXPECT_EQ(change.updates[0].options, QStringList{"NSA111C"});
    EXPECT_EQ(ssi.serialEncoderType, 0x00010000u);
    // The bits go to channel 1, the channel of this type, as with the bit rate.
    EXPECT_EQ(ssi.channel[1].singleTurnBits, 24);
    EXPECT_EQ(ssi.spiModel.modelCode, SpiModels()[0].modelCode); // the SPI choice untouched

    FeedbackSettings biss = Rotary(128);
    // This type offers no choice of manufacturer: the edit is accepted but has nothing to update.
    EXPECT_TRUE(ApplyGridEdit(biss, 0, kItemManufacturer, "SIKO").updates.empty());
}

} // namespace
