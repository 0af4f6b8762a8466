#pragma once
// A test world for the CAN devices: no SocketCAN interfaces, no virtual channels, and in-process
// buses "bus-a" and "bus-b" (channels 0 and 1 of both adapter kinds), each with a peer channel.

#include "platform/can/inprocess_bus.h"
#include "platform/sys/clock.h"
#include "tests/platform/can/can_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace drivelink::testing {

// The world for CAN devices of type Dev.
template <class Dev> class CanDeviceTest : public ::testing::Test {
protected:
    // A device on channel `name`, opened and started; failures show its status text.
    static std::unique_ptr<Dev> started(const std::string& name, int bitRate = 500000)
    {
        auto dev = std::make_unique<Dev>(name, bitRate, 0, 0, 0);
        EXPECT_EQ(dev->Open(), 0) << dev->statusText();
        EXPECT_EQ(dev->Start(), 0) << dev->statusText();
        return dev;
    }

    void SetUp() override
    {
        ::setenv("TRELM_SYSFS_ROOT", empty.path().c_str(), 1);
        ::setenv("TRELM_VCAN_DIR", empty.path().c_str(), 1);
        for (auto* peer : {&peerA, &peerB})
            ASSERT_TRUE(peer->open() && peer->busOn());
    }

    // The frame that a peer received next, or a frame with id 0xFFFF when none came.
    static trelm::can::CanFrame received(trelm::can::CanChannel& peer, int timeoutMs = 1000)
    {
        trelm::can::CanFrame frame;
        if (peer.read(frame, timeoutMs) != trelm::can::CanResult::Ok)
            frame.id = 0xFFFF;
        return frame;
    }

    static void send(trelm::can::CanChannel& peer, uint32_t id,
                     std::initializer_list<uint8_t> bytes)
    {
        trelm::can::CanFrame frame;
        frame.id = id;
        frame.dlc = static_cast<uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), frame.data);
        ASSERT_EQ(peer.write(frame, 50), trelm::can::CanResult::Ok);
    }

    trelm::can::testing::TempDir empty;
    trelm::can::InProcessCanBus busA{"bus-a"};
    trelm::can::InProcessCanBus busB{"bus-b"};
    trelm::can::InProcessCanChannel peerA{"bus-a"};
    trelm::can::InProcessCanChannel peerB{"bus-b"};
};

} // namespace drivelink::testing
