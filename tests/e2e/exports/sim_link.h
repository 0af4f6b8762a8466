#pragma once
// The simulator in process with drives at nodes 2, 5 and 9, served on a virtual channel in a
// directory of the test's own, and the library's C API connected to it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "drivelink/include/NvkMotionSdk.h"
#include "sim/simulator.h"

namespace e2e {

class SimLink : public ::testing::Test {
protected:
    static constexpr const char* kChannel = "sim0";

    void SetUp() override
    {
        char pattern[] = "/tmp/trelm-e2e-exports-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("TRELM_VCAN_DIR", dir.c_str(), 1);
        for (uint8_t id : {2, 5, 9}) {
            drivesim::NodeConfig config;
            config.id = id;
            config.productCode = 0x20000000u + id;
            config.deviceName = "Servo drive at node " + std::to_string(id);
            sim.addNode(config);
        }
        serve();
        sim.start();
        if (!listsChannels())
            return;
        // Kind-1 channels are listed while no kind-1 connection is open.
        const int n = nvkc_GetNumberOfCanChannels(1);
        for (int i = 0; i < n; ++i) {
            char name[128];
            if (nvkc_GetCanChannelName(1, i, name) == 0
                && std::string(name).find(kChannel) != std::string::npos)
                channelName = name;
        }
        ASSERT_FALSE(channelName.empty()) << "the virtual channel is not listed";
    }

    void TearDown() override
    {
        for (int h = 0; h < 32; ++h)
            nvkc_CloseComm(h);
        sim.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // The simulator's endpoint: a virtual channel here.
    virtual void serve() { sim.serveVcan(kChannel, dir); }
    virtual bool listsChannels() const { return true; }

    // Opens the virtual channel as adapter kind 1 and scans first..last.
    int openKvaser(int first = 1, int last = 10)
    {
        return nvkc_OpenCommCan(1, channelName.c_str(), 1, 0, 0, 0, first, last);
    }

    drivesim::Simulator sim;
    std::string dir;
    std::string channelName;
    uint32_t abortCode = 0;
};

// A four-axis drive at node 2 beside the others, on a clock the test moves by hand, opened as
// adapter kind 1 with a scan of node 2 alone.
class FourAxisDriveLink : public SimLink {
protected:
    void SetUp() override
    {
        SimLink::SetUp();
        drivesim::NodeConfig fourAxes;
        fourAxes.id = 2;
        fourAxes.productCode = 0x40000002;
        sim.addNode(fourAxes);
        sim.setManualClock(true);
        h = openKvaser(2, 2);
        ASSERT_EQ(h, 0);
    }

    int h = -1;
};

// The same drives behind a pseudo-terminal, opened as a serial line with the device prefix the
// program puts in front of port names.
class SimPtyLink : public SimLink {
protected:
    void serve() override { sim.servePty(); }
    bool listsChannels() const override { return false; }

    int openSerial(int first = 1, int last = 10)
    {
        const std::string port = "\\\\.\\" + sim.ptyPath();
        return nvkc_OpenCommSerial(port.c_str(), 115200, 8, 0, 0, 0, first, last);
    }
};

// The same drives behind the simulator's TCP tunnel port.
class SimTcpLink : public SimLink {
protected:
    void serve() override { sim.serveTcp("127.0.0.1", 0); }
    bool listsChannels() const override { return false; }

    int openTcp(int first, int last)
    {
        return nvkc_OpenCommTcpSock("127.0.0.1", sim.tcpPort(), first, last);
    }
};

} // namespace e2e
