#pragma once
// The simulator in process, serving a virtual channel in a directory of the test's own, and a
// connection of the library to it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivelink/src/canopen_cia301.h"
#include "sim/simulator.h"
#include "tests/e2e/can/can_link.h"

namespace drivelink::e2e {

inline drivesim::NodeConfig driveNode(uint8_t id)
{
    drivesim::NodeConfig config;
    config.id = id;
    config.productCode = 0x20000000u + id;
    config.revision = 0x00020000u + id;
    config.deviceName = "Servo " + std::to_string(id);
    return config;
}

// A node that stays silent, and one that answers as a device of another type.
inline drivesim::NodeConfig silentNode(uint8_t id)
{
    drivesim::NodeConfig config = driveNode(id);
    config.silent = true;
    return config;
}
inline drivesim::NodeConfig foreignNode(uint8_t id)
{
    drivesim::NodeConfig config = driveNode(id);
    config.deviceType = 0x00000191;
    return config;
}

class SimFixture : public ::testing::Test {
protected:
    static constexpr const char* kChannel = "sim0";

    // Drives at nodes 2, 5 and 9; node 4 silent; node 7 of another device type.
    void SetUp() override
    {
        ASSERT_FALSE(vcan.path().empty());
        for (uint8_t id : {2, 5, 9})
            sim.addNode(driveNode(id));
        sim.addNode(silentNode(4));
        sim.addNode(foreignNode(7));
        sim.serveVcan(kChannel, vcan.path());
        sim.start();
        std::string error;
        model = tools::openVcanConnection(kChannel, &error);
        ASSERT_TRUE(model) << error;
    }

    void TearDown() override
    {
        model.reset();
        sim.stop();
    }

    VcanDir vcan;
    drivesim::Simulator sim;
    std::unique_ptr<CanOpenCia301> model;
};

} // namespace drivelink::e2e
