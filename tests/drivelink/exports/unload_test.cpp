// Unloading the library closes every connection still open: load it, open two connections to a
// simulated drive, unload it, and no socket of theirs is left.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/simulator.h"

namespace {

// Sockets the process holds.
int openSockets()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0)
            ++count;
    }
    return count;
}

using OpenCan = int (*)(uint8_t, const char*, uint32_t, uint8_t, uint32_t, uint32_t, int, int);
using CountChannels = int (*)(uint8_t);
using ChannelName = int (*)(uint8_t, int, char*);
using AxisCount = int (*)(int, int*);

TEST(LibraryUnload, ClosesEveryConnectionStillOpen)
{
    const char* vcanDir = std::getenv("TRELM_VCAN_DIR");
    ASSERT_NE(vcanDir, nullptr);
    drivesim::Simulator sim;
    drivesim::NodeConfig node;
    node.id = 2;
    sim.addNode(node);
    sim.serveVcan("unload", vcanDir);
    sim.start();
    const int before = openSockets();

    void* lib = ::dlopen(NVK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto open = reinterpret_cast<OpenCan>(::dlsym(lib, "nvkc_OpenCommCan"));
    auto count = reinterpret_cast<CountChannels>(::dlsym(lib, "nvkc_GetNumberOfCanChannels"));
    auto name = reinterpret_cast<ChannelName>(::dlsym(lib, "nvkc_GetCanChannelName"));
    auto axes = reinterpret_cast<AxisCount>(::dlsym(lib, "nvkc_GetNumberOfAxes"));
    ASSERT_TRUE(open && count && name && axes);
    ASSERT_EQ(count(1), 1);
    char channel[128] = {};
    ASSERT_EQ(name(1, 0, channel), 0);
    // The same channel through both adapter kinds: two connections, two sockets.
    EXPECT_EQ(open(1, channel, 1, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(open(2, "PCAN_USBBUS1", 1, 0, 0, 0, 2, 2), 1);
    int drives = 0;
    EXPECT_EQ(axes(1, &drives), 0);
    EXPECT_EQ(drives, 1);
    // Each connection holds a socket, and the simulator one for each client it serves.
    EXPECT_EQ(openSockets(), before + 4);

    ASSERT_EQ(::dlclose(lib), 0);
    // The simulator lets go of a client once it sees the close.
    for (int i = 0; i < 100 && openSockets() != before; ++i)
        ::usleep(10000);
    EXPECT_EQ(openSockets(), before) << "a connection outlived the library";
    sim.stop();
}

} // namespace
