// Feature word from the device name, and the feedback types it allows.

#include "tests/drivemodel/model/test_drive.h"

#include <gtest/gtest.h>

#include <vector>

using namespace drivemodel;
using namespace drivemodel::testing;

namespace {

// Reduces a list to its codes, so that one comparison checks both membership and order.
std::vector<int> codes(const FeedbackTypeList& list)
{
    std::vector<int> out;
    for (const FeedbackType& type : list)
        out.push_back(type.code);
    return out;
}

struct NameCase {
    const char* deviceName;
    Uint32 axis;
    Uint32 featureWord;
};

TEST(ModelFeatureSet, FeatureWordFromTheDeviceName)
{
    // Up to four characters after "_FS" are read as hexadecimal, stopping at the first that does
    // not fit: FS12345 gives 0x1234, FS0x1F gives 0x1F and FS00G1 gives 0. With the QR4X name,
    // axes 0 and 1 get 0x55 and 0x57 in place of the tag's 0xFD, which axes 2 and 3 keep.
    const NameCase cases[] = {
        {"NV-DRIVE_FS0025", 0, 0x25},  {"NV_FS12345", 0, 0x1234},
        {"NV_FS00FD", 0, 0xFD},        {"A_FS0011_FS0022", 0, 0x11}, // the first tag counts
        {"NV_FS0x1F", 0, 0x1F},        {"NV_FS7", 0, 0x7},
        {"NV_FS00G1", 0, 0},           {"QR4X_D024_FS00FD", 0, 0x55},
        {"QR4X_D024_FS00FD", 1, 0x57}, {"QR4X_D024_FS00FD", 2, 0xFD},
        {"QR4X_D024_FS00FD", 3, 0xFD}, {"QR2X_D024_FS00FD", 0, 0xFD},
    };
    for (const NameCase& c : cases) {
        const auto word = featureWordFromDeviceName(c.deviceName, c.axis);
        // Must stop here on failure, because the next line dereferences the optional.
        ASSERT_TRUE(word.has_value()) << c.deviceName;
        EXPECT_EQ(*word, c.featureWord) << c.deviceName << " axis " << c.axis;
    }
    // No tag, or a tag without a hexadecimal number: no word.
    for (const char* name : {"NV-DRIVE", "QR4X_D024 FS00FD", "NV_FS", "NV_FSzz", ""})
        EXPECT_FALSE(featureWordFromDeviceName(name, 0).has_value()) << name;
}

TEST(ModelFeatureSet, FeedbackListsByFeatureWord)
{
    struct Case {
        Uint32 word;
        std::vector<int> codes;
    };
    // Channel B codes are the channel A codes plus 16: word 0x0006 gives 2 and 18, and bit 1 of
    // 0x57 adds 16 to 20 to what 0x55 gives. They stand after the channel A codes they mirror but
    // before 6, 130 or 240. Code 127 comes first in each list, even for word 0.
    const Case cases[] = {
        {0x0000, {127}},
        {0x0025, {127, 0, 1, 2, 3, 4, 128, 129}},
        {0x0055, {127, 0, 1, 2, 3, 4, 6, 130}},
        {0x0057, {127, 0, 1, 2, 3, 4, 16, 17, 18, 19, 20, 6, 130}},
        {0x0080, {127, 131, 133, 143, 240}},
        {0x0008, {127}}, // shared index needs the incremental encoder
        {0x0002, {127}}, // channel B needs an encoder or hall sensor
        {0x8000, {127}}, // absolute channel B needs an absolute type
        {0x0009, {127, 0, 1, 5}},
        {0x8680, {127, 131, 133, 143, 132, 134, 147, 149, 159, 148, 150, 240}},
        {0x0006, {127, 2, 18}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codes(feedbackTypesFor(c.word)), c.codes) << std::hex << c.word;
    // Names are checked by position: index 0 is code 127 and index 5 is code 4 in this list.
    const FeedbackTypeList list = feedbackTypesFor(0x0025);
    EXPECT_EQ(list[0].name, "None");
    EXPECT_EQ(list[5].name, "Incremental Encoder with Index & Hall Sensor A");
    EXPECT_EQ(feedbackTypesFor(0x0400)[1].name, "Endata2.2 A");
}

class ModelDetectFeatureSetTest : public ::testing::Test {
protected:
    // With application handle 0 the constructor reads the device name; a handle of -1 means that
    // there is no connection.
    ScopedRecordingBus scope{0};
};

TEST_F(ModelDetectFeatureSetTest, ConstructionReadsTheNameAndBuildsTheList)
{
    scope.bus.setText(0x1008, 0, "QR4X_D024_FS00FD");
    // One name gives three different words, because the axis takes part in the choice.
    for (auto [axis, word] : {std::pair{0u, 0x55u}, {1u, 0x57u}, {2u, 0xFDu}}) {
        TestDrive drive({.axisIndex = axis});
        EXPECT_EQ(drive.m_deviceName, "QR4X_D024_FS00FD");
        EXPECT_EQ(drive.m_featureWord, word) << axis;
        EXPECT_EQ(codes(drive.m_feedbackTypes), codes(feedbackTypesFor(word)));
    }
}

TEST_F(ModelDetectFeatureSetTest, NoTagLeavesTheWordAtZero)
{
    scope.bus.setText(0x1008, 0, "PLAIN DRIVE");
    TestDrive drive({});
    EXPECT_EQ(drive.m_deviceName, "PLAIN DRIVE");
    EXPECT_EQ(drive.m_featureWord, 0u);
    // A name without a tag was still read, so the list holds code 127. An unread word leaves the
    // list empty instead.
    EXPECT_EQ(codes(drive.m_feedbackTypes), std::vector<int>{127});
}

TEST_F(ModelDetectFeatureSetTest, WithoutAConnectionNothingIsRead)
{
    // Has to be set before the drive is built. The text on the bus would give 0x25, so an empty
    // name shows that it was not asked for.
    scope.appHandle = -1;
    scope.bus.setText(0x1008, 0, "NV_FS0025");
    TestDrive drive({});
    EXPECT_TRUE(scope.bus.accesses().empty());
    EXPECT_TRUE(drive.m_deviceName.empty());
    EXPECT_FALSE(drive.m_featureWord.has_value());
    EXPECT_TRUE(drive.m_feedbackTypes.empty());
}

// A name the drive did not give leaves the word unread, never 0 (a read name without a tag);
// the next use reads it again, and once known it is not read any more.
TEST_F(ModelDetectFeatureSetTest, AFailedNameReadLeavesTheWordUnreadUntilReadAgain)
{
    scope.bus.setText(0x1008, 0, "NV_FS0025");
    // One failure comes with an abort code and one without; both must leave the word unread.
    for (int result : {-5, -1}) {
        SCOPED_TRACE(result);
        scope.bus.clearFailures();
        // Set before the drive is built, so that the read made by the constructor fails.
        scope.bus.fail(AccessKind::ReadString, 0x1008, 0, result, result == -5 ? 0x06010000 : 0);
        TestDrive drive({});
        ASSERT_FALSE(recordedErrors().empty());
        EXPECT_EQ(recordedErrors().back().name, "Device Name");
        EXPECT_FALSE(drive.m_featureWord.has_value());
        EXPECT_TRUE(drive.m_feedbackTypes.empty());
        // The failure is still active, so this second try fails as well.
        EXPECT_FALSE(drive.DetectFeatureSetIfUnread());

        scope.bus.clearFailures();
        EXPECT_TRUE(drive.DetectFeatureSetIfUnread());
        EXPECT_EQ(drive.m_featureWord, 0x25u);
        EXPECT_EQ(drive.m_deviceName, "NV_FS0025");
        EXPECT_EQ(codes(drive.m_feedbackTypes), codes(feedbackTypesFor(0x25)));
        // With the log emptied here, the next call must succeed from the stored word alone.
        scope.bus.clearAccesses();
        EXPECT_TRUE(drive.DetectFeatureSetIfUnread());
        EXPECT_TRUE(scope.bus.accesses().empty());
    }
    // A name read without a tag is a word of 0, known: it is not read again.
    scope.bus.setText(0x1008, 0, "PLAIN DRIVE");
    TestDrive plain({});
    scope.bus.clearAccesses();
    EXPECT_TRUE(plain.DetectFeatureSetIfUnread());
    EXPECT_EQ(plain.m_featureWord, 0u);
    EXPECT_TRUE(scope.bus.accesses().empty());
}

TEST_F(ModelDetectFeatureSetTest, BuildingTheListTwiceGivesTheSameList)
{
    scope.bus.setText(0x1008, 0, "NV_FS0025");
    TestDrive drive({});
    const auto before = codes(drive.m_feedbackTypes);
    // The constructor has built the list once already, so a build must replace the old content and
    // not append to it.
    drive.BuildFeedbackList();
    EXPECT_EQ(codes(drive.m_feedbackTypes), before);
}

} // namespace
