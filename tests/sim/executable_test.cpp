// The drivesim executable: its printed lines, its signals and its exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/sim/sim_test_util.h"

// POSIX leaves this declaration to the program. The child gets the environment as it is at spawn
// time, so a variable can be set before start and unset right after it.
extern char** environ;

namespace drivesim {
namespace {

// Owns one running drivesim and the read end of its output pipe. A pid above zero means not yet
// reaped, so the destructor still has to kill it; a copy would do so twice.
struct Child {
    pid_t pid = -1;
    int out = -1; // stdout and stderr of the child
    std::string text;

    // Reads until a line equal to `line` arrives, the stream ends or the time runs out.
    bool readUntil(const std::string& line, int timeoutMs = 5000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // All output so far is searched again after each read, so a line split over two reads is
        // still found.
        while (text.find(line + "\n") == std::string::npos) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count());
            pollfd p{out, POLLIN, 0};
            // The check of left comes first because a negative timeout would make poll wait
            // without limit.
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return false;
            char buf[512];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0)
                return false;
            text.append(buf, size_t(n));
        }
        return true;
    }
    // Waits (bounded) for the exit; returns the exit status or -1.
    int wait(int timeoutMs = 5000)
    {
        for (int i = 0; i < timeoutMs / 10; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Once reaped, the number may go to another process, so the destructor must not
                // signal it.
                pid = -1;
                // Death by an unhandled signal gives 128 plus its number, 143 for SIGTERM, and so
                // cannot pass for exit code 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
};

void start(Child& child, const std::vector<std::string>& args)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{DRIVESIM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings in all, so they are taken only once that vector has
    // stopped growing.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&child.pid, DRIVESIM_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With the parent's write end closed just above, only the child's side keeps the pipe open, so
    // read reports the end of the stream after the child exits.
    child.out = fds[0];
}

TEST(SimExecutable, ServesPrintsReadyAndCleansUpOnSignals)
{
    for (int sig : {SIGTERM, SIGINT}) {
        test::TempDir dir;
        ::setenv("TRELM_VCAN_DIR", dir.path().c_str(), 1);
        Child child;
        start(child, {"--vcan", "exe0", "--tcp", "127.0.0.1:0", "--node",
                      "2,name=LongerDriveName,product=0x00000001", "--node", "9,silent", "--object",
                      "2,0x2100,0,u8,rw,7", "--fault", "2:0x1001,abort=0x06090030"});
        ::unsetenv("TRELM_VCAN_DIR");
        ASSERT_TRUE(child.readUntil("ready")) << child.text;
        // Only the beginning is compared, since port 0 lets the system choose the port number.
        EXPECT_EQ(child.text.rfind("vcan exe0\ntcp 127.0.0.1:", 0), 0u) << child.text;
        const std::string path = dir.path() + "/exe0";
        ASSERT_TRUE(std::filesystem::exists(path));

        test::RawVcanClient client(path);
        client.send(test::upload(2, 0x1018, 2));
        auto reply = client.receiveId(0x582);
        ASSERT_TRUE(reply);
        // Command 43 announces four bytes, then come index 0x1018 low byte first, subindex 2 and
        // the product code 1 given to node 2.
        EXPECT_EQ(test::bytesOf(*reply), "43 18 10 02 01 00 00 00");
        client.send(test::upload(2, 0x2100, 0));
        reply = client.receiveId(0x582);
        ASSERT_TRUE(reply);
        EXPECT_EQ(test::bytesOf(*reply), "4F 00 21 00 07");
        client.send(test::upload(2, 0x1001, 0));
        reply = client.receiveId(0x582);
        ASSERT_TRUE(reply);
        EXPECT_EQ(test::bytesOf(*reply), "80 01 10 00 30 00 09 06");
        client.send(test::upload(9, 0x1000, 0));
        EXPECT_FALSE(client.receiveId(0x589, 200));

        ::kill(child.pid, sig);
        EXPECT_EQ(child.wait(), 0);
        // The temporary directory is still in scope here, so the socket file must have been
        // removed by the child itself.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(SimExecutable, PresetNodesServeTheirTablesAndMoveOnTheirOwnClock)
{
    test::TempDir dir;
    ::setenv("TRELM_VCAN_DIR", dir.path().c_str(), 1);
    Child child;
    start(child, {"--vcan", "exe1", "--node", "4,preset=gen2x4,version=0.2016,features=FS80A5"});
    ::unsetenv("TRELM_VCAN_DIR");
    ASSERT_TRUE(child.readUntil("ready")) << child.text;
    test::RawVcanClient client(dir.path() + "/exe1");
    const auto ask = [&](const SimFrame& request) {
        client.send(request);
        auto reply = client.receiveId(0x584);
        return reply ? test::bytesOf(*reply) : std::string("none");
    };
    // 0x7841 is 0x6041 plus 3 * 0x800, and the value 0x0250 means switch-on disabled: nothing has
    // enabled this axis yet.
    EXPECT_EQ(ask(test::upload(4, 0x7841, 0)), "4B 41 78 00 50 02") << "axis 3 statusword";
    EXPECT_EQ(ask(test::upload(4, 0x22E1, 1)), "80 E1 22 01 00 00 02 06") << "a closed gate";
    EXPECT_EQ(ask(test::download(4, 0x6064, 0, 1)), "80 64 60 00 02 00 01 06") << "a read-only row";
    EXPECT_EQ(ask(test::upload(4, 0x1008, 0)).substr(0, 2), "41")
        << "the name is longer than four bytes";

    // Profile velocity on axis 1: the position moves without anyone driving the clock.
    for (auto [index, value] :
         {std::pair<uint16_t, uint32_t>{0x6860, 3}, {0x68FF, 5000}, {0x6840, 6}, {0x6840, 15}})
        EXPECT_EQ(ask(test::download(4, index, 0, value)).substr(0, 2), "60");
    // Up to 100 polls, each after a 10 ms pause, give the axis at least a second. The compared
    // text is the reply for position 0.
    bool moving = false;
    for (int i = 0; i < 100 && !moving; ++i) {
        ::usleep(10000);
        moving = ask(test::upload(4, 0x6864, 0)) != "43 64 68 00 00 00 00 00";
    }
    EXPECT_TRUE(moving);
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait(), 0);
}

TEST(SimExecutable, HelpAndBadArguments)
{
    {
        Child child;
        start(child, {"--help"});
        EXPECT_EQ(child.wait(), 0);
        // The output is not expected to hold this text, so the call collects what is left until
        // the stream ends, and its result is ignored. It can follow wait because printed output
        // stays in the pipe.
        child.readUntil("__end__", 200);
        EXPECT_NE(child.text.find("--vcan NAME"), std::string::npos);
        EXPECT_NE(child.text.find("--tcp HOST:PORT"), std::string::npos);
    }
    {
        Child child;
        start(child, {"--vcan", "x", "--node", "200"});
        // Bad arguments exit with 2, an endpoint that cannot be served with 1. CANopen node ids
        // end at 127.
        EXPECT_EQ(child.wait(), 2);
        child.readUntil("__end__", 200);
        EXPECT_NE(child.text.find("invalid node id"), std::string::npos) << child.text;
    }
}

TEST(SimExecutable, FailsClearlyWhenAnEndpointCannotBeServed)
{
    test::TempDir dir;
    const std::string file = dir.path() + "/taken";
    {
        // An empty regular file takes the place where the socket for the name taken would be.
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fclose(f);
    }
    ::setenv("TRELM_VCAN_DIR", dir.path().c_str(), 1);
    Child child;
    start(child, {"--vcan", "taken", "--node", "1"});
    ::unsetenv("TRELM_VCAN_DIR");
    EXPECT_EQ(child.wait(), 1);
    child.readUntil("__end__", 200);
    EXPECT_NE(child.text.find("not a socket"), std::string::npos) << child.text;
}

} // namespace
} // namespace drivesim
