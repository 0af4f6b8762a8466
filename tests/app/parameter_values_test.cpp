// Value texts, strict parsing, the download order, the motion-index move of the axis copy, the
// firmware fix-up and the group filter of the parameter dialog.
#include "app/parameters/parameter_values.h"

#include <gtest/gtest.h>

#include <optional>

using namespace app::parameters;

TEST(ParameterValues, FormatByType)
{
    // The value is an int64_t so that one field can hold both the lowest Int32 and the highest
    // Uint32.
    struct Case {
        uint8_t type;
        int64_t value;
        const char* text;
    };
    // Types 1, 4 and 7 print signed decimals, 2, 5 and 8 unsigned ones, and 3, 6 and 9 hex padded
    // to the type's full width: 2, 4 or 8 digits, so 0x1A becomes 0x0000001A for type 9. Types 0
    // and 10 lie just outside the range and give an empty text.
    const Case cases[] = {
        {1, -128, "-128"},
        {2, 255, "255"},
        {3, 0x0A, "0x0A"},
        {4, -32768, "-32768"},
        {5, 65535, "65535"},
        {6, 0xBEEF, "0xBEEF"},
        {7, -2147483648LL, "-2147483648"},
        {8, 4294967295LL, "4294967295"},
        {9, 0xFFFFFFFFLL, "0xFFFFFFFF"},
        {9, 0x1A, "0x0000001A"},
        {0, 5, ""},
        {10, 5, ""},
    };
    // The cast to int matters for the message: a uint8_t would be streamed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(FormatValue(c.type, c.value), c.text) << int(c.type);
    // The highest byte comes first: 0x0A becomes the leading 10.
    EXPECT_EQ(FormatDotted(0x0A010203), "10.1.2.3");
    EXPECT_EQ(FormatDotted(0xFFFFFFFF), "255.255.255.255");
}

// Strict means that the whole text has to be a number in range for the type; otherwise the result
// is empty, never a clipped or partial value.
TEST(ParameterValues, ParseByTypeIsStrict)
{
    const std::optional<int64_t> no;
    struct Case {
        uint8_t type;
        const char* text;
        std::optional<int64_t> value;
    };
    // Blanks around a number are ignored, blanks inside it are not. Signed types take either sign,
    // unsigned ones refuse both, even in -0. Hex types take digits of either case with or without
    // a prefix, so 1234 for type 6 means 0x1234. Leading zeros do not switch to octal: 007 is 7.
    // The twenty nines exceed even 64 bits and must be refused rather than wrap into range.
    const Case cases[] = {
        // int8: min, max, one beyond each, the lone sign, junk, blanks
        {1, "-128", -128},
        {1, "127", 127},
        {1, "128", no},
        {1, "-129", no},
        {1, "-", no},
        {1, "12ab", no},
        {1, "  -5\t", -5},
        {1, "+7", 7},
        {1, "", no},
        {1, "0x10", no},
        {1, "1 2", no},
        {2, "0", 0},
        {2, "255", 255},
        {2, "256", no},
        {2, "-1", no},
        {2, "+1", no},
        {3, "0xFF", 0xFF},
        {3, "ff", 0xFF},
        {3, "0x100", no},
        {3, "0x", no},
        {3, "0xG", no},
        {3, " 0x0A ", 0x0A},
        {3, "-1", no},
        {4, "-32768", -32768},
        {4, "32767", 32767},
        {4, "32768", no},
        {4, "-32769", no},
        {5, "65535", 65535},
        {5, "65536", no},
        {5, "-0", no},
        {6, "0xFFFF", 0xFFFF},
        {6, "0X1ffff", no},
        {6, "1234", 0x1234},
        {7, "-2147483648", -2147483648LL},
        {7, "2147483647", 2147483647},
        {7, "2147483648", no},
        {7, "-2147483649", no},
        {7, "99999999999999999999", no},
        {8, "4294967295", 4294967295LL},
        {8, "4294967296", no},
        {8, "-1", no},
        {8, "12ab", no},
        {8, "007", 7},
        {9, "0xFFFFFFFF", 0xFFFFFFFFLL},
        {9, "FFFFFFFF", 0xFFFFFFFFLL},
        {9, "0x100000000", no},
        {0, "1", no},
        {10, "1", no},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseValue(c.type, c.text), c.value) << int(c.type) << " '" << c.text << "'";
}

TEST(ParameterValues, DottedAddress)
{
    const std::optional<uint32_t> no;
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {"10.1.2.3", 0x0A010203},
        {"10.1", 0x0A010000},
        {"192", 0xC0000000},
        {" 255.255.255.255 ", 0xFFFFFFFF},
        {"256.1.1.1", no},
        {"1.2.3.4.5", no},
        {"", no},
        {"   ", no},
        {"10..1", no},
        {"10.1.", no},
        {"a.b.c.d", no},
        {"-1.0.0.0", no},
        {"0001.0.0.0", no},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDotted(c.text), c.value) << c.text;
    // The object list takes the address object as dotted text whatever its write type.
    EXPECT_EQ(ParseForObject(0x5004, 9, "10.1.2.3"), 0x0A010203);
    // The same hex text with the same type is refused for 0x5004 and accepted for 0x5003, so the
    // index alone decides which parser is used.
    EXPECT_EQ(ParseForObject(0x5004, 9, "0x0A010203"), std::nullopt);
    EXPECT_EQ(ParseForObject(0x5003, 9, "0x0A010203"), 0x0A010203);
}

TEST(ParameterValues, DownloadOrderTakesKindsThenTheRest)
{
    // Row 0: kind 2; row 1: none; row 2: kinds 1 and 3; row 3: kind 4; row 4: none.
    const auto kinds = [](std::size_t row, int kind) {
        // Row 2 answers to two kinds, to show that a row is not limited to one place in the order.
        switch (row) {
        case 0: return kind == 2;
        case 2: return kind == 1 || kind == 3;
        case 3: return kind == 4;
        default: return false;
        }
    };
    // Kinds 1 to 4 are taken in turn, and rows without a kind follow in their own order. Kind 1
    // gives row 2, kind 2 row 0, kind 3 row 2 again, kind 4 row 3, then come rows 1 and 4. The
    // result can thus be longer than the number of rows.
    EXPECT_EQ(DownloadOrder(5, kinds), (std::vector<std::size_t>{2, 0, 2, 3, 1, 4}));
    EXPECT_TRUE(DownloadOrder(0, kinds).empty());
}

TEST(ParameterValues, MotionIndexMovesWithTheCopy)
{
    // The target is the object being written on the other axis; the value is what may hold an
    // index, and the offset is the distance between the two axes.
    struct Case {
        uint16_t target;
        uint8_t sub;
        uint8_t type;
        int64_t value;
        int offset;
        int64_t moved;
    };
    // The value moves by the offset only if the target object, subindex, type and value all
    // qualify: 0x2F15 - 0x800 = 0x2715. Subindexes 9 and 12 and the 16-bit types 5 and 6 appear
    // among the moved cases. Each case that stays put breaks one condition and returns its value
    // unchanged.
    const Case cases[] = {
        // Two axes: axis 2 to 1 moves down, axis 1 to 2 moves up (as before).
        {0x2710, 9, 6, 0x2F15, -0x800, 0x2715},
        {0x2F10, 12, 6, 0x2715, 0x800, 0x2F15},
        // Four axes, copying axis 2 to axis 3 and axis 3 to axis 2.
        {0x3710, 9, 6, 0x2F20, 0x800, 0x3720},
        {0x2F10, 9, 5, 0x3720, -0x800, 0x2F20},
        // Values up to 3 are no record, other subindexes and types are not indexes.
        {0x2710, 9, 6, 3, -0x800, 3},
        {0x2710, 8, 6, 0x2F15, -0x800, 0x2F15},
        {0x2710, 9, 8, 0x2F15, -0x800, 0x2F15},
        // Outside the motion list.
        {0x2610, 9, 6, 0x2F15, -0x800, 0x2F15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            MoveMotionIndex(DriveGeneration::Second, c.target, c.sub, c.type, c.value, c.offset),
            c.moved)
            << std::hex << c.target << " " << int(c.sub);
}

// Each axis's object goes to the same object of the target axis by its own step; the device's
// objects (the common objects 0x5000.., the communication objects) are not copied.
TEST(ParameterValues, TheAxisCopyTakesEachObjectToItsCopyOnTheTargetAxis)
{
    struct Case {
        uint16_t index;
        uint8_t sub;
        unsigned targetAxis;
        std::optional<uint16_t> target;
    };
    // Target axes count from 0, and the source axis follows from the index. The step depends on
    // the range: 0x800 for the 0x2000 and 0x6000 objects, 0x10 for the 0x1600 and 0x1A00 ones. So
    // 0x6081 goes to 0x6881, but 0x1600 to 0x1610. An empty result means that the object is not
    // copied.
    const Case cases[] = {
        {0x6081, 0, 1, 0x6881},       {0x6881, 0, 0, 0x6081},       {0x2210, 0, 1, 0x2A10},
        {0x2F10, 9, 2, 0x3710},       {0x1600, 1, 1, 0x1610},       {0x1A19, 1, 0, 0x1A09},
        {0x5000, 0, 1, std::nullopt}, {0x5013, 0, 1, std::nullopt}, {0x1017, 0, 1, std::nullopt},
        {0x1002, 0, 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyTarget(DriveGeneration::Second, c.index, c.sub, c.targetAxis), c.target)
            << std::hex << c.index << ":" << int(c.sub) << " to axis " << c.targetAxis;
}

TEST(ParameterValues, AlphaGainFixUpEdges)
{
    // The limits are compared as doubles and the versions are floats, so a version equal to a
    // limit in print can still lie above it. With float limits a strict comparison would turn this
    // case and the third around, since 0.2f is not above 0.2f.
    EXPECT_TRUE(NeedsAlphaGainFixUp("0.2", 0.2071f));     // 0.2f is above 0.2 widened
    EXPECT_FALSE(NeedsAlphaGainFixUp("0.2046", 0.2071f)); // 0.2046f is not below 0.2046
    EXPECT_TRUE(NeedsAlphaGainFixUp("0.2040", 0.2045f));  // 0.2045f is above 0.2045
    EXPECT_FALSE(NeedsAlphaGainFixUp("0.2040", 0.2044f));
    EXPECT_FALSE(NeedsAlphaGainFixUp("0.1999", 0.2071f));
    // An empty version text asks for no fix-up.
    EXPECT_FALSE(NeedsAlphaGainFixUp("", 0.2071f));
}

TEST(ParameterValues, FilterRangesPerGeneration)
{
    // The same index can belong to different boxes in the two generations, so each case carries a
    // product code.
    const uint32_t gen2 = 0x20000001, gen1 = 0x00010001;
    struct Case {
        uint16_t index;
        uint32_t code;
        FilterBox box;
    };
    // Cases sit on both sides of the range borders. In the second generation an axis spans 0x800
    // indexes, and in the 0x2000 area the last 0x100 of them are motion: 0x2700 to 0x27FF for axis
    // 1. In the first, 0x4000 to 0x4FFF belongs to axis 1, with motion only from 0x4700 to 0x472F.
    // The common objects have the same range in both, and an index in no range gives kBoxAll.
    const Case cases[] = {
        {0x4FFF, gen2, kBoxAll},
        {0x5000, gen2, kBoxCommon},
        {0x5FFF, gen2, kBoxCommon},
        {0x6000, gen2, kBox1Axis},
        {0x67FF, gen2, kBox1Axis},
        {0x6800, gen2, kBox2Axis},
        {0x6FFF, gen2, kBox2Axis},
        {0x7000, gen2, kBoxAll},
        {0x2000, gen2, kBox1Axis},
        {0x26FF, gen2, kBox1Axis},
        {0x2700, gen2, kBox1AxisMotion},
        {0x27FF, gen2, kBox1AxisMotion},
        {0x2800, gen2, kBox2Axis},
        {0x2EFF, gen2, kBox2Axis},
        {0x2F00, gen2, kBox2AxisMotion},
        {0x2FFF, gen2, kBox2AxisMotion},
        {0x3000, gen2, kBoxAll},
        {0x4000, gen2, kBoxAll},
        {0x4000, gen1, kBox1Axis},
        {0x46FF, gen1, kBox1Axis},
        {0x4700, gen1, kBox1AxisMotion},
        {0x472F, gen1, kBox1AxisMotion},
        {0x4730, gen1, kBox1Axis},
        {0x4FFF, gen1, kBox1Axis},
        {0x2700, gen1, kBoxAll},
        {0x6800, gen1, kBoxAll},
        {0x2F00, gen1, kBoxAll},
        {0x5000, gen1, kBoxCommon},
        // The generation changes above 0x10000000.
        {0x4000, 0x10000000, kBox1Axis},
        {0x4000, 0x10000001, kBoxAll},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterBoxOf(c.index, c.code), c.box) << std::hex << c.index << " " << c.code;

    // The braces clear the boxes, so only the ones set below are ticked.
    FilterBoxes boxes{};
    boxes[kBoxCommon] = true;
    EXPECT_TRUE(FilterTicks(0x5000, gen2, boxes));
    EXPECT_FALSE(FilterTicks(0x6000, gen2, boxes));
    EXPECT_TRUE(FilterTicks(0x3000, gen2, boxes)); // in no range: stays ticked
    // kBoxAll overrides the rest: 0x6000 is now ticked although the box of its axis is still off.
    boxes[kBoxAll] = true;
    EXPECT_TRUE(FilterTicks(0x6000, gen2, boxes));
}

TEST(ParameterValues, InitialBoxesByProductCode)
{
    // The second axis starts above 0x20000000, so this code still counts as one axis and the next
    // one up as two.
    const auto two = InitialFilterBoxes(0x20000000);
    EXPECT_FALSE(two.checked[kBox2Axis]);
    EXPECT_FALSE(two.enabled[kBox2AxisMotion]);
    EXPECT_TRUE(two.checked[kBox1Axis] && two.enabled[kBoxAll]);

    const auto twoAxis = InitialFilterBoxes(0x20000001);
    EXPECT_TRUE(twoAxis.checked[kBox2Axis] && twoAxis.enabled[kBox2Axis]);

    const auto three = InitialFilterBoxes(0x30000001);
    // Above 0x30000000 the boxes all start ticked and none can be changed.
    for (std::size_t b = 0; b < kBoxCount; ++b)
        EXPECT_TRUE(three.checked[b] && !three.enabled[b]) << b;
    // The border value itself still leaves kBoxAll enabled.
    const auto below = InitialFilterBoxes(0x30000000);
    EXPECT_TRUE(below.enabled[kBoxAll]);
}
