// The shared library's C API against the simulator over a pseudo-terminal (serial line).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/e2e/exports/sim_link.h"

using e2e::SimPtyLink;

// Each silent node of the scanned range costs a read time-out on the serial line: the ranges
// are kept narrow.
TEST_F(SimPtyLink, ScanReadsWritesAndTexts)
{
    const int h = openSerial(2, 5);
    ASSERT_EQ(h, 0);
    int count = 0;
    EXPECT_EQ(nvkc_GetNumberOfAxes(h, &count), 0);
    EXPECT_EQ(count, 2);

    uint32_t product = 0;
    EXPECT_EQ(nvks_ReadUint32Object(h, 1, 0x1018, 2, &product, &abortCode, 0), 0);
    EXPECT_EQ(product, 0x20000005u);
    EXPECT_EQ(nvks_WriteInt32Object(h, 0, 0x607A, 0, -1000, &abortCode, 0), 0);
    int32_t target = 0;
    EXPECT_EQ(nvks_ReadInt32Object(h, 0, 0x607A, 0, &target, &abortCode, 0), 0);
    EXPECT_EQ(target, -1000);

    char text[64];
    uint16_t length = sizeof text;
    EXPECT_EQ(nvks_ReadStringObject(h, 0, 0x1008, 0, text, &length, &abortCode, 0), 0);
    EXPECT_EQ(std::string(text, length), "Servo drive at node 2");

    abortCode = 0;
    uint16_t v16 = 0;
    EXPECT_EQ(nvks_ReadUint16Object(h, 0, 0x2FFF, 0, &v16, &abortCode, 0), -1000);
    EXPECT_EQ(abortCode, 0x06020000u);
}

TEST_F(SimPtyLink, TcpOnlyCommandsAreRefused)
{
    const int h = openSerial(2, 2);
    ASSERT_GE(h, 0);
    uint32_t values[250];
    abortCode = 0x55;
    EXPECT_EQ(nvks_GetBufData(h, 0, 0, values, &abortCode), -6);
    EXPECT_EQ(abortCode, 0x55u);
    uint16_t a16[2] = {};
    uint8_t a8[2] = {};
    uint32_t a32[2] = {};
    EXPECT_EQ(nvkm_RecvMotionData(h, 0, 1, a16, a8, a16, a32, a32, a32, 2), -6);
    uint32_t product = 0;
    abortCode = 0;
    EXPECT_EQ(nvks_GetProductCode(h, 0, &product, &abortCode), 0) << "the link is still in step";
}

TEST_F(SimPtyLink, PortNamesAreCutToTheBuffer)
{
    // A port whose path is longer than the 128-byte name buffer.
    const std::string longPath = dir + "/" + std::string(150, 'p');
    ASSERT_EQ(symlink(sim.ptyPath().c_str(), longPath.c_str()), 0);
    setenv("TRELM_EXTRA_SERIAL_PORTS", longPath.c_str(), 1);
    const int n = nvkc_GetNumberOfSerialPorts();
    bool found = false;
    for (int i = 0; i < n; ++i) {
        char name[128 + 16];
        std::memset(name, '#', sizeof name);
        ASSERT_EQ(nvkc_GetSerialPortName(i, name), 0);
        EXPECT_EQ(name[128], '#') << "nothing written past the 128 bytes";
        if (std::string(name).rfind(dir, 0) == 0) {
            found = true;
            EXPECT_EQ(std::string(name), longPath.substr(0, 127));
        }
    }
    EXPECT_TRUE(found) << "the long port is listed";
    char name[128];
    EXPECT_EQ(nvkc_GetSerialPortName(n, name), -1);
    unsetenv("TRELM_EXTRA_SERIAL_PORTS");
}

TEST_F(SimPtyLink, OpenFailures)
{
    EXPECT_EQ(nvkc_OpenCommSerial("/nonexistent/port", 115200, 8, 0, 0, 0, 1, 10), -111);
    EXPECT_EQ(nvkc_OpenCommSerial(nullptr, 115200, 8, 0, 0, 0, 1, 10), -110);
    EXPECT_EQ(openSerial(9, 9), 0);
}

// minicom's lock file of another running process (the test's parent) keeps the port closed, as a
// port in use; once it is gone, or when it names this process, the port opens.
TEST_F(SimPtyLink, APortThatAnotherProgramLocksByFileIsNotOpened)
{
    const char* lockDirs = std::getenv("TRELM_LOCK_DIRS");
    ASSERT_NE(lockDirs, nullptr) << "the test's own lock folder";
    const std::string pty = sim.ptyPath();
    const std::string lockFile = std::string(lockDirs) + "/LCK.." + pty.substr(pty.rfind('/') + 1);
    const auto lockBy = [&](pid_t pid) {
        char text[64];
        std::snprintf(text, sizeof text, "%10d minicom someone\n", static_cast<int>(pid));
        std::ofstream(lockFile, std::ios::trunc) << text;
    };
    lockBy(::getppid());
    EXPECT_EQ(openSerial(9, 9), NVK_ERR_SERIAL_START);
    lockBy(::getpid());
    const int h = openSerial(9, 9);
    EXPECT_EQ(h, 0) << "this process's own lock";
    EXPECT_EQ(nvkc_CloseComm(h), 0);
    std::remove(lockFile.c_str());
    EXPECT_EQ(openSerial(9, 9), 0);
}
