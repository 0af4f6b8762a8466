#pragma once
// The simulator in process, serving a virtual channel in a directory of the test's own, and a
// connection of the library to it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "drivelink/src/canopen_cia301.h"
#include "drivelink/tools/vcan_link.h"
#include "sim/simulator.h"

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

class SimFixture : public ::testing::Test {
protected:
    static constexpr const char* kChannel = "sim0";

    // Drives at nodes 2, 5 and 9; node 4 silent; node 7 of another device type.
    void addDefaultNodes()
    {
        for (uint8_t id : {2, 5, 9})
            sim.addNode(driveNode(id));
        drivesim::NodeConfig silent = driveNode(4);
        silent.silent = true;
        sim.addNode(silent);
        drivesim::NodeConfig foreign = driveNode(7);
        foreign.deviceType = 0x00000191;
        sim.addNode(foreign);
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/trelm-e2e-can-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("TRELM_VCAN_DIR", dir.c_str(), 1);
        addDefaultNodes();
        sim.serveVcan(kChannel, dir);
        sim.start();
        std::string error;
        model = tools::openVcanConnection(kChannel, &error);
        ASSERT_TRUE(model) << error;
    }

    void TearDown() override
    {
        model.reset();
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Scans 1..10 and expects the three drives.
    void scan()
    {
        ASSERT_EQ(model->ScanNodes(1, 10), 3);
    }

    drivesim::Simulator sim;
    std::string dir;
    std::unique_ptr<CanOpenCia301> model;
};

}  // namespace drivelink::e2e
