// Construction of the drive objects of both generations: refused axes, the shape of the lists,
// the master list against the table rows, the version fields, and the second generation's empty
// unit rescaling.

#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/tables/od_tables.h"
#include "drivemodel/testing/recording_drive_bus.h"

#include <gtest/gtest.h>

#include <memory>

using namespace drivemodel;
using namespace drivemodel::testing;

namespace {

class GensDriveObjectTest : public ::testing::Test {
protected:
    ScopedRecordingBus scope{-1};
};

// An axis index must lie below the axis count, so index 3 of 4 axes is built and index 4 is not,
// and a count of 0 refuses even index 0. A refusal shows as a null pointer from create.
TEST_F(GensDriveObjectTest, AnAxisTheDeviceDoesNotHaveIsRefused)
{
    struct Case {
        Uint32 axisCount;
        Uint32 axisIndex;
        bool built;
    };
    // Index 0xFFFFFFFF tests the range check itself: written as index + 1 <= count, it would wrap
    // to 0 and let the axis through.
    const Case cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false},
                          {4, 3, true}, {4, 4, false}, {2, 0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.axisCount << " axes, axis " << c.axisIndex);
        EXPECT_EQ(CServoDriveV1::create(0, 0, 1, 0.1088f, c.axisCount, c.axisIndex, nullptr)
                      != nullptr,
                  c.built);
        EXPECT_EQ(
            CServoDriveV2::create(0, 0, 0x40000000, 0.2071f, c.axisCount, c.axisIndex, nullptr)
                != nullptr,
            c.built);
    }
    EXPECT_TRUE(scope.bus.accesses().empty());
}

TEST_F(GensDriveObjectTest, ListsHaveOneElementPerAxisAndOnlyTheOwnAxisIsFilled)
{
    auto single = CServoDriveV1::create(0, 0, 1, 0.1088f, 1, 0, nullptr);
    EXPECT_EQ(single->m_masterList.size(), 1u);
    for (const auto& group : single->m_groupLists)
        EXPECT_EQ(group.size(), 1u);

    // Axis 2 of 4 has neighbours on both sides, so filling the wrong element, or more than one,
    // would show.
    auto third = CServoDriveV2::create(0, 0, 0x40000000, 0.2071f, 4, 2, nullptr);
    ASSERT_EQ(third->m_masterList.size(), 4u);
    for (Uint32 axis = 0; axis < 4; ++axis)
        EXPECT_EQ(third->m_masterList[axis].empty(), axis != 2) << axis;
    // The pointer must be the address of the own axis's element, so a copy with equal contents
    // would fail here.
    EXPECT_EQ(third->GetObjectList(kGroupAllObjects), &third->m_masterList[2]);
    EXPECT_FALSE(third->GetObjectList(kGroupDriveInfo)->empty());
}

// The master list holds the table's entries for the version and axis, in order, with their texts.
TEST_F(GensDriveObjectTest, MasterListHoldsTheTableEntries)
{
    struct Case {
        odtables::Generation generation;
        float version;
        Uint32 axis;
        std::size_t count;
    };
    // The literal counts pin the number of rows, because comparing the two lists alone cannot show
    // a row that is missing from both.
    const Case cases[] = {{odtables::Generation::First, 0.1056f, 0, 847},
                          {odtables::Generation::First, 0.1088f, 0, 885},
                          {odtables::Generation::Second, 0.2016f, 1, 768},
                          {odtables::Generation::Second, 0.20735f, 3, 829}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " axis " << c.axis);
        std::unique_ptr<CServoDriveCommon> drive;
        if (c.generation == odtables::Generation::First)
            drive = CServoDriveV1::create(0, 0, 1, c.version, 4, c.axis, nullptr);
        else
            drive = CServoDriveV2::create(0, 0, 0x40000000, c.version, 4, c.axis, nullptr);
        const SdoInfoList& master = *drive->GetObjectList(kGroupAllObjects);
        const auto entries = odtables::buildEntries(
            c.generation, odtables::FirmwareVersion::fromFloat(c.version), c.axis);
        // Both sizes must hold before the loop, which uses one index for the two lists.
        ASSERT_EQ(master.size(), c.count);
        ASSERT_EQ(entries.size(), c.count);
        for (std::size_t i = 0; i < master.size(); ++i) {
            const CanOpenSdoInfo& m = master[i];
            const odtables::Entry& e = entries[i];
            // ASSERT ends the test at the first entry that differs, instead of printing hundreds
            // of failures after one shifted row. The subindex is cast because a Uint8 would be
            // streamed as a character.
            ASSERT_TRUE(m.m_index == e.index && m.m_subIndex == e.subIndex
                        && m.m_readType == e.readType && m.m_writeType == e.writeType
                        && m.m_access == e.access && m.m_categoryBits == e.categoryBits
                        && m.m_name == e.name && m.m_unit == e.unit && m.m_range == e.range)
                << "entry " << i << " 0x" << std::hex << e.index << ":" << unsigned(e.subIndex);
        }
    }
}

TEST_F(GensDriveObjectTest, ComputedRangeTextsFollowTheAxis)
{
    auto axis0 = CServoDriveV2::create(0, 0, 0x40000000, 0.2071f, 4, 0, nullptr);
    auto axis1 = CServoDriveV2::create(0, 0, 0x40000000, 0.2071f, 4, 1, nullptr);
    auto rangeOf = [](CServoDriveCommon& drive, Uint16 index, Uint8 sub) -> std::string {
        for (const CanOpenSdoInfo& e : *drive.GetObjectList(kGroupAllObjects))
            if (e.m_index == index && e.m_subIndex == sub)
                return std::string(e.m_range);
        // A text of its own tells an absent object apart from one whose range is empty.
        return "missing";
    };
    // Target motion index.
    EXPECT_EQ(rangeOf(*axis0, 0x2700, 0), "0x2710~0x272f");
    // Axis 1 lies 0x800 above axis 0: object 0x2700 becomes 0x2F00, and the ends 0x2710 and 0x272f
    // become 0x2f10 and 0x2f2f.
    EXPECT_EQ(rangeOf(*axis1, 0x2F00, 0), "0x2f10~0x2f2f");
}

TEST_F(GensDriveObjectTest, VersionFieldsAndGates)
{
    // 0.20695 times 10000 is 2069.5 and the field holds 2069, so this version stays below 0.2070,
    // which gives 2070.
    auto a = CServoDriveV2::create(0, 0, 0x40000000, 0.20695f, 4, 0, nullptr);
    EXPECT_EQ(a->m_firmwareVersionX10000, 2069u);
    auto b = CServoDriveV2::create(0, 0, 0x40000000, 0.2070f, 4, 0, nullptr);
    EXPECT_EQ(b->m_firmwareVersionX10000, 2070u);
    EXPECT_EQ(b->m_axisCount, 4u);
    EXPECT_EQ(b->m_productCode, 0x40000000u);
}

TEST_F(GensDriveObjectTest, ConstructionReadsTheDeviceNameOnlyWithAConnection)
{
    // The handle and the name must be in place before create, because the read happens during
    // construction.
    scope.appHandle = 5;
    scope.bus.setText(0x1008, 0, "Drive_FS0025");
    auto drive = CServoDriveV2::create(5, 1, 0x40000000, 0.2071f, 4, 0, &recordError);
    ASSERT_EQ(scope.bus.accesses().size(), 1u);
    EXPECT_EQ(scope.bus.accesses()[0].kind, AccessKind::ReadString);
    // The digits after FS count as hexadecimal: 0025 gives 0x0025, which is 37 and not 25.
    EXPECT_EQ(drive->m_featureWord, 0x0025u);
    EXPECT_FALSE(drive->m_traceChannels.empty());
}

TEST_F(GensDriveObjectTest, SecondGenerationRescalingDoesNothing)
{
    auto drive = CServoDriveV2::create(0, 0, 0x40000000, 0.2071f, 4, 1, &recordError);
    // With every old unit marked as read, NotApplicable cannot be the result of missing units.
    drive->m_units.oldRead.fill(true);
    EXPECT_EQ(drive->RescaleUnits(), RescaleResult::NotApplicable);
    EXPECT_TRUE(scope.bus.accesses().empty());
    EXPECT_TRUE(recordedErrors().empty());
}

} // namespace
