// Recordable signal lists of both generations and the lookup of the standard signals.

#include "tests/drivemodel/model/test_drive.h"

#include <gtest/gtest.h>

using namespace drivemodel;
using namespace drivemodel::testing;

namespace {

constexpr auto V1 = DriveGeneration::First;
constexpr auto V2 = DriveGeneration::Second;

// Starts from an empty list each time, because the signals are appended to whatever the list
// already holds.
TraceChannelList build(DriveGeneration generation, Uint32 axis, float version)
{
    TraceChannelList list;
    appendTraceChannels(generation, axis, version, list);
    return list;
}

TEST(ModelTraceChannels, VersionGateAddsAnalogInput1)
{
    struct Case {
        DriveGeneration generation;
        float version;
        std::size_t count;
        std::size_t maximumCurrentAt;
    };
    // The rows come in pairs around each generation's gate. Crossing it adds one signal, so the
    // first generation grows from 33 to 34 entries and Maximum Current moves from 31 to 32.
    const Case cases[] = {
        {V1, 0.1078f, 33, 31},
        {V1, 0.1079f, 34, 32},
        {V2, 0.2039f, 34, 31},
        {V2, 0.204f, 35, 32},
    };
    for (const Case& c : cases) {
        const TraceChannelList list = build(c.generation, 0, c.version);
        // Must stop the test on a mismatch, since the fixed positions below could lie outside a
        // shorter list.
        ASSERT_EQ(list.size(), c.count) << c.version;
        EXPECT_EQ(list[c.maximumCurrentAt].name, "Maximum Current") << c.version;
        EXPECT_EQ(list[c.maximumCurrentAt + 1].name, "StatusWord") << c.version;
        // True only above the gate: the sum is 34 for the first generation and 35 for the second,
        // whose list below the gate also has 34 entries. The added signal takes position 31, where
        // Maximum Current was.
        if (c.count == 34u + (c.generation == V2)) {
            EXPECT_EQ(list[31].name, "Analog Input1 ");
        }
        if (c.generation == V2) {
            EXPECT_EQ(list.back().name, "Actual Electrical Angle");
        }
    }
}

TEST(ModelTraceChannels, RecordsOfBothGenerations)
{
    const TraceChannelList first = build(V1, 0, 0.11f);
    // Built for axis 1, so most of the indices checked include 0x800: 0x687A is 0x607A + 0x800.
    const TraceChannelList second = build(V2, 1, 0.21f);
    EXPECT_EQ(first[7].index, 0x4207);
    EXPECT_EQ(second[7].index, 0x2980);
    EXPECT_EQ(second[0].index, 0x687A);
    EXPECT_EQ(second[0].unit, "counts or mm");
    EXPECT_EQ(first[18].name, "Hall Sensor pattern");
    EXPECT_EQ(second[18].name, "Hall Sensor1 pattern");
    EXPECT_EQ(second[18].bitLength, 8);
    EXPECT_EQ(second[18].dataType, 2);
    EXPECT_EQ(first[21].index, 0x6079); // DC link: no axis offset
    EXPECT_EQ(second[21].index, 0x5011);
    EXPECT_EQ(build(V1, 2, 0.11f)[21].index, 0x6079);
    EXPECT_EQ(second[28].index, 0x2B10);
    EXPECT_EQ(second[28].subIndex, 3);
    // Names and units are compared exactly, including the trailing blank.
    EXPECT_EQ(first[29].name, "Analog Channel 3 ");
    EXPECT_EQ(first[10].unit, "0.1 of rated toruqe%");
    EXPECT_EQ(first[10].dataType, 4);
    EXPECT_EQ(first[10].bitLength, 16);
    for (std::size_t empty : {1u, 12u, 18u})
        EXPECT_TRUE(first[empty].unit.empty()) << empty;
    EXPECT_EQ(second.back().unit, "degree*10^-1");
}

TEST(ModelTraceChannels, StandardSignalsFoundWithTheirMappingWords)
{
    struct Case {
        DriveGeneration generation;
        Uint32 axis;
        unsigned signal;
        Uint32 position;
        // Index in the upper 16 bits, then subindex, then length in bits: 0x42080020 is 0x4208,
        // subindex 0, 32 bits.
        Uint32 mapping;
    };
    // Signal numbers are not list positions: signal 1 is at position 8 and signal 2 at 0. The
    // index includes the axis, so signal 8 on axis 3 is 0x60F4 + 0x1800 = 0x78F4.
    const Case cases[] = {
        {V1, 0, 1, 8, 0x42080020}, {V2, 0, 1, 8, 0x21810020}, {V2, 1, 2, 0, 0x687A0020},
        {V1, 0, 0, 7, 0x42070020}, {V2, 3, 8, 3, 0x78F40020}, {V2, 2, 7, 5, 0x706B0020},
        {V1, 0, 4, 1, 0x60620020}, {V1, 0, 6, 6, 0x606C0020},
    };
    for (const Case& c : cases) {
        const TraceChannelList list = build(c.generation, c.axis, 0.3f);
        Uint32 mapping = 0, position = 0;
        // The axis must be the one the list was built for, because the search looks for that
        // axis's indices.
        ASSERT_TRUE(findTraceChannel(c.generation, c.axis, list, c.signal, &mapping, &position))
            << c.signal;
        EXPECT_EQ(position, c.position) << c.signal;
        EXPECT_EQ(mapping, c.mapping) << c.signal;
    }
}

TEST(ModelTraceChannels, UnknownSignalsLeaveTheOutputsAlone)
{
    const TraceChannelList list = build(V2, 0, 0.3f);
    const TraceChannelList empty;
    // Arbitrary start values shared by the searches below, so a write by any of them shows in the
    // final checks.
    Uint32 mapping = 11, position = 22;
    // 8 is the highest signal found in the test above, so 9 tries the number just after it.
    EXPECT_FALSE(findTraceChannel(V2, 0, list, 9, &mapping, &position));
    EXPECT_FALSE(findTraceChannel(V2, 0, list, 0xFFFFFFFF, &mapping, &position));
    EXPECT_FALSE(findTraceChannel(V2, 0, empty, 1, &mapping, &position));
    // A list of another axis holds none of this axis's objects.
    EXPECT_FALSE(findTraceChannel(V2, 1, list, 1, &mapping, &position));
    EXPECT_EQ(mapping, 11u);
    EXPECT_EQ(position, 22u);
}

TEST(ModelTraceChannels, DriveObjectBuildsAndSearchesItsOwnList)
{
    ScopedRecordingBus scope{-1};
    TestDrive drive({.generation = V1, .firmwareVersion = 0.11f, .axisCount = 1});
    EXPECT_EQ(drive.m_traceChannels.size(), 34u);
    Uint32 mapping = 0, position = 0;
    ASSERT_TRUE(drive.FindTraceChannel(1, &mapping, &position));
    EXPECT_EQ(position, 8u);
    EXPECT_EQ(mapping, 0x42080020u);
    // The record is not cleared after construction, so this covers building the list as well as
    // searching it.
    EXPECT_TRUE(scope.bus.accesses().empty());
}

} // namespace
