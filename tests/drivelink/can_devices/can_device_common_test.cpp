// What the Kvaser and the PEAK CAN device do alike, over in-process buses: each adapter kind lists
// bus-a and bus-b as its first two channels.

#include "drivelink/src/devices/kvaser_can.h"
#include "drivelink/src/devices/peak_system_can.h"
#include "tests/drivelink/can_devices/can_device_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace drivelink {
namespace {

// The names and listing calls of a device kind, and where its reads differ.
template <class Dev> struct CanDeviceKind;

// The two names stand in listing order, so an index into kNames is also the index channelName
// takes.
template <> struct CanDeviceKind<KvaserCan> {
    static constexpr const char* kNames[2] = {"0 bus-a (in-process)", "1 bus-b (in-process)"};
    static int enumerate() { return EnumerateKvaserChannels(); }
    static int channelName(uint32_t index, char* name) { return GetKvaserChannelName(index, name); }
    // Lower bound, in milliseconds, on how long a read with no frame must take before it fails.
    static constexpr uint64_t kEmptyReadAtLeastMs = 45;
    static constexpr const char* kEmptyReadText = "There were no messages to read.";
};

template <> struct CanDeviceKind<PeakSystemCan> {
    static constexpr const char* kNames[2] = {"PCAN_USBBUS1", "PCAN_USBBUS2"};
    static int enumerate() { return EnumeratePeakChannels(); }
    static int channelName(uint32_t index, char* name) { return GetPeakChannelName(index, name); }
    static constexpr uint64_t kEmptyReadAtLeastMs = 51; // fails once more than its time-out passed
    // Null makes the empty-read test skip its comparison of the status text.
    static constexpr const char* kEmptyReadText = nullptr; // keeps no status text
};

using DeviceTypes = ::testing::Types<KvaserCan, PeakSystemCan>;

template <class Dev> class CanDeviceCommonTest : public testing::CanDeviceTest<Dev> {
protected:
    using Kind = CanDeviceKind<Dev>;

    // A device on bus-a (0) or bus-b (1), open and on the bus.
    static std::unique_ptr<Dev> onBus(int bus = 0)
    {
        // The index picks both the channel and the peer that hears it: 0 goes with peerA, 1 with
        // peerB.
        return testing::CanDeviceTest<Dev>::started(Kind::kNames[bus]);
    }
};
TYPED_TEST_SUITE(CanDeviceCommonTest, DeviceTypes);

TYPED_TEST(CanDeviceCommonTest, FramesBothWaysWithEightBytesAtMost)
{
    // The test body is a member of a class template, so inherited names are found only through
    // this->.
    auto dev = this->onBus();
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twelve bytes are offered and eight go out: the result is the count sent, and the last byte
    // received is data[7], which is 8.
    EXPECT_EQ(dev->Write(0x601, data, 12), 8);
    const auto out = this->received(this->peerA);
    EXPECT_EQ(out.id, 0x601u);
    EXPECT_EQ(out.dlc, 8);
    EXPECT_EQ(out.data[7], 8);
    // A null pointer is fine with a count of 0 and still sends a frame, an empty one.
    EXPECT_EQ(dev->Write(0x705, nullptr, 0), 0);
    EXPECT_EQ(this->received(this->peerA).dlc, 0);
    for (int count : {-1, -3})
        EXPECT_EQ(dev->Write(0x601, data, count), -1) << count;

    this->send(this->peerA, 0x581, {0x4F, 0x00, 0x10, 0x00, 0x92});
    uint32_t id = 0;
    uint8_t in[8] = {};
    // The result is the frame's own length, 5, not the capacity of 8 passed in.
    EXPECT_EQ(dev->Read(&id, in, 8), 5);
    EXPECT_EQ(id, 0x581u);
    EXPECT_EQ(in[4], 0x92);
}

TYPED_TEST(CanDeviceCommonTest, ReadWaitsForAFrameAndCapsItsLength)
{
    auto dev = this->onBus();
    // The frame is sent 15 ms after the thread starts, well inside the shortest empty-read time of
    // 45 ms, so Read has to wait for it rather than find it queued.
    std::thread late([&] {
        trelm::sys::sleepMs(15);
        can_frame raw{};
        raw.can_id = 0x581;
        // A length beyond the eight data bytes a classic CAN frame holds; Read must report 8, not
        // 12.
        raw.can_dlc = 12;
        std::memset(raw.data, 0x66, 8);
        this->peerA.writeRaw(raw, 50);
    });
    uint32_t id = 0;
    // The ninth byte is a guard: it lies outside the capacity given to Read and must still be 0
    // afterwards.
    uint8_t in[9] = {};
    EXPECT_EQ(dev->Read(&id, in, 8), 8);
    // The checks before this are EXPECT, not ASSERT, so a failed one cannot leave the test with
    // the thread unjoined, which would terminate the program.
    late.join();
    EXPECT_EQ(id, 0x581u);
    EXPECT_EQ(in[7], 0x66);
    EXPECT_EQ(in[8], 0);
}

TYPED_TEST(CanDeviceCommonTest, EmptyReadFailsOnceItsTimeOutHasPassed)
{
    using Kind = typename TestFixture::Kind;
    auto dev = this->onBus();
    uint32_t id = 0;
    uint8_t in[8];
    const uint64_t start = trelm::sys::tickMs();
    EXPECT_EQ(dev->Read(&id, in, 8), -1);
    const uint64_t took = trelm::sys::tickMs() - start;
    // The lower bound differs by device kind; the upper one is loose, there to catch a read that
    // waits far too long without failing on a busy machine.
    EXPECT_GE(took, Kind::kEmptyReadAtLeastMs);
    EXPECT_LT(took, 1000u);
    if (Kind::kEmptyReadText) {
        EXPECT_EQ(dev->statusText(), Kind::kEmptyReadText);
    }
}

TYPED_TEST(CanDeviceCommonTest, FlushDropsWaitingFrames)
{
    auto dev = this->onBus();
    // Two frames, so a Flush that dropped only the first would leave the second for Read to
    // return.
    this->send(this->peerA, 0x581, {1});
    this->send(this->peerA, 0x581, {2});
    // Gives both frames time to arrive; one that came in after Flush would be read below and fail
    // the test.
    trelm::sys::sleepMs(20);
    EXPECT_EQ(dev->Flush(), 0);
    uint32_t id = 0;
    uint8_t in[8];
    EXPECT_EQ(dev->Read(&id, in, 8), -1);
}

TYPED_TEST(CanDeviceCommonTest, ASecondOpenAndTheDestructorReleaseTheChannel)
{
    auto dev = this->onBus();
    EXPECT_EQ(dev->Open(), 0); // opening again gives up the old channel first
    // The reopened device has to be started again before it can write.
    EXPECT_EQ(dev->Start(), 0) << dev->statusText();
    const uint8_t data[1] = {4};
    EXPECT_EQ(dev->Write(0x601, data, 1), 1);
    EXPECT_EQ(this->received(this->peerA).id, 0x601u);
    // The device must be gone before the next one opens the same bus, since it is the release by
    // the destructor that is tested here. The new id 0x602 tells the second device's frame from
    // the first one's.
    dev.reset();
    auto again = this->onBus();
    EXPECT_EQ(again->Write(0x602, data, 1), 1);
    EXPECT_EQ(this->received(this->peerA).id, 0x602u);
}

TYPED_TEST(CanDeviceCommonTest, EnumerationListsTheBusesAndLeavesOpenChannelsAlone)
{
    using Kind = typename TestFixture::Kind;
    // Holds the second channel open while the listing runs, so the write to peerB further down
    // shows whether enumerating disturbed it.
    auto dev = this->onBus(1);
    ASSERT_EQ(Kind::enumerate(), 2);
    char name[128];
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(Kind::channelName(i, name), 0);
        EXPECT_STREQ(name, Kind::kNames[i]);
    }
    // Index 2 is the first past the end, and -1 becomes 4294967295, the largest index; both must
    // be refused.
    EXPECT_EQ(Kind::channelName(2, name), -1);
    EXPECT_EQ(Kind::channelName(static_cast<uint32_t>(-1), name), -1);

    // The open channel still works.
    const uint8_t data[1] = {3};
    EXPECT_EQ(dev->Write(0x601, data, 1), 1);
    EXPECT_EQ(this->received(this->peerB).id, 0x601u);

    // The name read back opens the channel it names.
    ASSERT_EQ(Kind::channelName(0, name), 0);
    // The name was fetched again for index 0 because the loop left that of index 1 in the buffer.
    // This opens bus-a beside the device still open on bus-b, so the frame must reach peerA.
    auto chosen = this->started(name);
    EXPECT_EQ(chosen->Write(0x602, data, 1), 1);
    EXPECT_EQ(this->received(this->peerA).id, 0x602u);
}

// With no interface, no virtual channel and no in-process bus, nothing is listed.
template <class Dev> class CanDeviceNoChannelsTest : public ::testing::Test {};
TYPED_TEST_SUITE(CanDeviceNoChannelsTest, DeviceTypes);

TYPED_TEST(CanDeviceNoChannelsTest, ListNothing)
{
    using Kind = CanDeviceKind<TypeParam>;
    // Both search roots point at this one empty folder, which must outlive the calls below. The
    // test class has a plain base, so it sets up no in-process buses of its own.
    trelm::can::testing::TempDir empty;
    ::setenv("TRELM_SYSFS_ROOT", empty.path().c_str(), 1);
    ::setenv("TRELM_VCAN_DIR", empty.path().c_str(), 1);
    // With a count of 0 even index 0 is out of range, so asking for its name fails.
    EXPECT_EQ(Kind::enumerate(), 0);
    char name[128];
    EXPECT_EQ(Kind::channelName(0, name), -1);
}

} // namespace
} // namespace drivelink
