// The demo scan tool against the simulator.

#include <cstdio>
#include <string>

#include "tests/e2e/can/sim_fixture.h"

namespace drivelink::e2e {
namespace {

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

} // namespace
} // namespace drivelink::e2e
