// Group lists built from a master list: membership, order, access words, the group ids that
// share a list, and copies that keep their own unit text.

#include "tests/drivemodel/model/test_drive.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using namespace drivemodel;
using namespace drivemodel::testing;

namespace {

// Builds one master list row. Tests vary the group bits and the write type; address, read type and
// unit are the same for each row.
CanOpenSdoInfo entry(std::string_view name, Uint32 bits, Uint8 writeType = odtables::kUint16)
{
    return CanOpenSdoInfo(bits, odtables::kUint16, writeType, 0x2000, 0, name, "mA", "-");
}

// The views do not own their characters, so a result is good only as long as the text behind
// m_name exists.
std::vector<std::string_view> names(const SdoInfoList* list)
{
    std::vector<std::string_view> out;
    for (const CanOpenSdoInfo& e : *list)
        out.push_back(e.m_name);
    return out;
}

class ModelGroupListTest : public ::testing::Test {
protected:
    // With handle -1 the constructor reads nothing from the bus, and the lists come from the
    // entries handed to it.
    ScopedRecordingBus scope{-1};
};

TEST_F(ModelGroupListTest, BackupListPutsTheMotorEntriesFirst)
{
    // B and D carry both bits and move ahead of A and C, each pair keeping its master order. X
    // lacks the backup bit and stays out. The motor list keeps plain master order.
    TestDrive drive({}, {entry("A", kCatBackup), entry("B", kCatBackup | kCatMotorInfo),
                         entry("X", kCatMotorInfo), entry("C", kCatBackup | kCatCia402),
                         entry("D", kCatBackup | kCatMotorInfo)});
    using V = std::vector<std::string_view>;
    EXPECT_EQ(names(drive.GetParameterList()), (V{"B", "D", "A", "C"}));
    // Compares pointers: both calls return one and the same list, not equal copies.
    EXPECT_EQ(drive.GetParameterList(), drive.GetObjectList(kGroupBackupParameter));
    EXPECT_EQ(names(drive.GetObjectList(kGroupMotorInfo)), (V{"B", "X", "D"}));
}

TEST_F(ModelGroupListTest, EntriesAreCopiedIntoEachOfTheirGroups)
{
    // 0x24000011 has four bits set and lands in ids 1, 6, 18 and 20; 0x81000000 has two and lands
    // in 16 and 22. The bit 0x00004000 belongs to no group.
    TestDrive drive({}, {entry("motor", 0x24000011), entry("info", 0x81000000),
                         entry("none", 0x00004000), entry("pos", kCatPositionControl),
                         entry("volt", kCatVoltageControl)});
    using V = std::vector<std::string_view>;
    EXPECT_EQ(names(drive.GetObjectList(0)), (V{"motor", "info", "none", "pos", "volt"}));
    for (unsigned id : {1u, 6u, 18u, 20u})
        EXPECT_EQ(names(drive.GetObjectList(id)), V{"motor"}) << id;
    EXPECT_EQ(names(drive.GetObjectList(16)), V{"info"});
    EXPECT_EQ(names(drive.GetObjectList(22)), V{"info"});
    EXPECT_EQ(names(drive.GetObjectList(7)), V{"volt"});
    // Ids 4, 23 and beyond give the one "Position Control" list.
    for (unsigned id : {4u, 23u, 1000u}) {
        EXPECT_EQ(drive.GetObjectList(id), drive.GetObjectList(4)) << id;
        EXPECT_EQ(names(drive.GetObjectList(id)), V{"pos"}) << id;
    }
    // An entry with no group bit is only in the master list.
    for (unsigned id = 1; id <= odtables::kGroupCount; ++id)
        for (const CanOpenSdoInfo& e : *drive.GetObjectList(id))
            EXPECT_NE(e.m_name, "none") << id;
}

TEST_F(ModelGroupListTest, AccessWordIsTheSameInEveryCopy)
{
    // The write type decides the access word: kNotWritable makes the entry read-only, kUint32Hex
    // makes it read-write.
    TestDrive drive({}, {entry("ro", 0x24000011, odtables::kNotWritable),
                         entry("rw", 0x24000011, odtables::kUint32Hex)});
    for (unsigned id : {0u, 1u, 6u, 18u, 20u}) {
        const SdoInfoList& list = *drive.GetObjectList(id);
        // Stops on a wrong size, since the indexing below would run past the end.
        ASSERT_EQ(list.size(), 2u) << id;
        EXPECT_EQ(list[0].m_access, odtables::kAccessReadOnly) << id;
        EXPECT_EQ(list[1].m_access, odtables::kAccessReadWrite) << id;
    }
}

TEST_F(ModelGroupListTest, UnitRewritesOfTheMasterListLeaveTheCopies)
{
    // Two group bits give three separate entries: one in the master list and one in each group.
    TestDrive drive({}, {entry("pos", kCatPositionControl | kCatBackup)});
    (*drive.GetObjectList(0))[0].m_unit = "mm";
    EXPECT_EQ((*drive.GetObjectList(0))[0].m_unit, "mm");
    EXPECT_EQ((*drive.GetObjectList(4))[0].m_unit, "mA");
    EXPECT_EQ((*drive.GetParameterList())[0].m_unit, "mA");
}

TEST_F(ModelGroupListTest, RebuildingGivesTheSameLists)
{
    TestDrive drive({}, {entry("A", kCatBackup), entry("B", kCatBackup | kCatMotorInfo)});
    const auto before = names(drive.GetParameterList());
    // Must start from empty lists; appending would show B and A twice.
    drive.BuildGroupLists();
    EXPECT_EQ(names(drive.GetParameterList()), before);
}

TEST_F(ModelGroupListTest, ListsBelongToTheObjectsAxis)
{
    TestDrive drive({.axisCount = 3, .axisIndex = 1}, {entry("A", kCatMotorInfo)});
    // Group ids start at 1, so id 1 is row 0, and the second index is the axis. The lists checked
    // for the other axes stay empty.
    EXPECT_EQ(drive.GetObjectList(1), &drive.m_groupLists[0][1]);
    EXPECT_TRUE(drive.m_masterList[0].empty());
    EXPECT_TRUE(drive.m_masterList[2].empty());
    EXPECT_TRUE(drive.m_groupLists[0][0].empty());
}

TEST(ModelObjectGroupNames, TextsAndBitsById)
{
    // The bits do not rise with the id: id 4 has 0x40 but id 7 has 0x8. The bit must therefore be
    // looked up here and cannot be shifted out of the id.
    EXPECT_EQ(ObjectGroupNames[0].name, "All Objects");
    EXPECT_EQ(ObjectGroupNames[4].bit, 0x40u);
    EXPECT_EQ(ObjectGroupNames[4].name, "Position Control");
    EXPECT_EQ(ObjectGroupNames[7].bit, 0x8u);
    EXPECT_EQ(ObjectGroupNames[21].name, "Config");
    EXPECT_EQ(ObjectGroupNames[22].name, "Drive Info");
    EXPECT_EQ(ObjectGroupNames[22].bit, 0x80000000u);
}

} // namespace
