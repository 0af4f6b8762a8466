// The demo scan tool against the simulator.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/can/sim_fixture.h"

namespace drivelink::e2e {
namespace {

// Runs a shell command and collects what it prints, so that the tests judge the scan tool from
// outside, by its exit status and text. The pipe carries standard output alone, which is why the
// callers add 2>&1. Output is read to end of file before pclose, so the tool is not cut off while
// still printing. The status is pclose's wait status, zero only for a normal exit with code 0; if
// popen fails it keeps the caller's value, hence the initial -1.
std::string run(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    *status = pclose(pipe);
    return output;
}

class NvkScanE2e : public SimFixture {};

TEST_F(NvkScanE2e, PrintsEveryDriveFound)
{
    model.reset(); // the tool opens its own connection
    int status = -1;
    const std::string out =
        run(std::string(NVK_SCAN_PATH) + " --vcan sim0 --from 1 --to 10 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(
        out.find("node 2: device type 0x00020192, product code 0x20000002, revision 0x00020002, "
                 "device name \"Servo 2\", hardware version \"1.00\", software version \"0.2071\""),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("node 5:"), std::string::npos) << out;
    EXPECT_NE(out.find("node 9:"), std::string::npos) << out;
    // The range 1 to 10 covers these nodes too, so they must be left out of the output and of the
    // count: 2, 5 and 9 make the three.
    EXPECT_EQ(out.find("node 4:"), std::string::npos) << out;
    EXPECT_EQ(out.find("node 7:"), std::string::npos) << out;
    EXPECT_NE(out.find("3 drives found"), std::string::npos) << out;
}

TEST_F(NvkScanE2e, ReportsBadArgumentsAndMissingChannels)
{
    int status = -1;
    std::string out = run(std::string(NVK_SCAN_PATH) + " --vcan nosuch 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("not found"), std::string::npos) << out;
    out = run(std::string(NVK_SCAN_PATH) + " --vcan sim0 --from x 2>&1", &status);
    EXPECT_NE(status, 0);
    out = run(std::string(NVK_SCAN_PATH) + " 2>&1", &status);
    EXPECT_NE(status, 0);
}

// Adds a CAN interface with its driver to the fake sysfs tree the test process (and the tool it
// runs) lists instead of the machine's.
void addFakeInterface(const std::string& name, const std::string& driver)
{
    namespace fs = std::filesystem;
    // TRELM_SYSFS_ROOT must be set before this runs; the tool inherits it through popen and so
    // reads the same tree.
    const fs::path dir = fs::path(std::getenv("TRELM_SYSFS_ROOT")) / "sys/class/net" / name;
    fs::create_directories(dir / "device");
    std::ofstream(dir / "type") << "280\n";
    fs::create_directories(dir.parent_path() / "drivers" / driver);
    // The driver's name is the last part of the link's target, for example .../drivers/kvaser_usb.
    // Adding the same interface twice to one tree throws here, because the link already exists.
    fs::create_directory_symlink(dir.parent_path() / "drivers" / driver, dir / "device" / "driver");
}

// Any listed channel opens by its name; when the open fails, the device's reason is printed.
// The fake interfaces are listed but have no kernel device behind them.
TEST_F(NvkScanE2e, OpensListedChannelsAndPrintsWhyAnOpenFails)
{
    addFakeInterface("can0", "kvaser_usb");
    addFakeInterface("can1", "peak_usb");
    struct Case {
        const char* args;
        const char* expected;
    } cases[] = {
        {"--channel can0", "cannot open \"0 can0 (kvaser_usb)\": CAN interface can0 not found"},
        {"--channel '0 can0 (kvaser_usb)' --bitrate 250000", "CAN interface can0 not found"},
        {"--channel PCAN_USBBUS1 --kind 2",
         "cannot open \"PCAN_USBBUS1\": CAN interface can1 not found"},
        {"--channel can9",
         "\"can9\" is not listed for adapter kind 1 (listed: 0 can0 (kvaser_usb)"},
        {"--channel can1", "is not listed"},
    };
    // The arguments go through the shell, so a channel name with spaces and parentheses needs its
    // single quotes. The last case asks for can1 without --kind 2, and it is refused although
    // PCAN_USBBUS1 with that kind leads to the same interface.
    for (const auto& c : cases) {
        int status = -1;
        const std::string out =
            run(std::string(NVK_SCAN_PATH) + " " + c.args + " --from 1 --to 3 2>&1", &status);
        EXPECT_NE(status, 0) << c.args;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.args << ": " << out;
    }
    int status = -1;
    const std::string out =
        run(std::string(NVK_SCAN_PATH) + " --channel can0 --bitrate 20000 2>&1", &status);
    EXPECT_NE(status, 0) << "a rate without a setting is refused: " << out;
}

} // namespace
} // namespace drivelink::e2e
