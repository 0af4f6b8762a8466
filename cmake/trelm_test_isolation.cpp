// Linked into every test executable by trelm_add_gtest. Before any test runs, the process gets a
// folder of its own for the virtual CAN channels, the sysfs root, the serial device folder and the
// serial lock folder, so no test lists or opens the machine's adapters, its serial ports, its lock
// files or a simulator that the demo (or another test run) serves in the default folder. Tests that need a channel set their own on top.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TestIsolation {
public:
    TestIsolation()
    {
        char pattern[] = "/tmp/trelm-test-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("trelm test isolation: mkdtemp");
            std::abort();
        }
        m_dir = pattern;
        m_owner = ::getpid();
        const std::string vcan = m_dir + "/vcan";
        const std::string sysfs = m_dir + "/sysfs";
        const std::string dev = m_dir + "/dev";
        const std::string lock = m_dir + "/lock";
        for (const std::string& d : {vcan, sysfs, dev, lock})
            ::mkdir(d.c_str(), 0700);
        ::setenv("TRELM_VCAN_DIR", vcan.c_str(), 1);
        ::setenv("TRELM_SYSFS_ROOT", sysfs.c_str(), 1);
        ::setenv("TRELM_DEV_DIR", dev.c_str(), 1);
        ::setenv("TRELM_LOCK_DIRS", lock.c_str(), 1);
        ::setenv("TRELM_EXTRA_SERIAL_PORTS", "", 1);
    }

    ~TestIsolation()
    {
        // A forked child that exits normally must not take the parent's folder with it.
        if (::getpid() != m_owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::string m_dir;
    pid_t m_owner = 0;
};

// Before the tests' own static objects, which may read the environment.
__attribute__((init_priority(101))) TestIsolation g_testIsolation;

} // namespace
