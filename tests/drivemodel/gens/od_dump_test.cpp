// od-dump against committed dumps of a few generation, version and axis combinations, so that any
// change to the table rows shows in review; and its refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

// The exit code is -1 when the command could not be started or did not exit normally, which
// matches neither the 0 nor the 2 the tests expect.
struct DumpRun {
    int exitCode;
    std::string out;
};

DumpRun runDump(const std::string& arguments)
{
    // The shell splits the arguments into words, and stderr is dropped, so the captured text is
    // stdout alone.
    const std::string command = std::string(OD_DUMP_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {-1, {}};
    std::string out;
    char buffer[4096];
    std::size_t n;
    // The pipe is read to its end before pclose, since closing it early could cut the child's
    // output off.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which the caller has to check for.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line where two dumps differ, for the failure message.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(sa, la));
        const bool hb = static_cast<bool>(std::getline(sb, lb));
        if (!ha && !hb)
            return "no line differs";
        // The flags are compared as well as the texts, because a stream that has just ended leaves
        // an empty string, equal to an extra blank line in the other dump.
        if (la != lb || ha != hb)
            return "line " + std::to_string(line) + ":\n  dump:   " + (ha ? la : "<end>")
                   + "\n  golden: " + (hb ? lb : "<end>");
    }
}

TEST(GensOdDumpTest, DumpsMatchTheGoldenFiles)
{
    struct Case {
        const char* arguments;
        const char* golden;
        std::size_t lines;
    };
    const Case cases[] = {
        {"--product-code 0x00000001 --version 0.1079 --axis 0", "first_0.1079_axis0.tsv", 869},
        {"--product-code 0x40000001 --version 0.2039 --axis 3", "second_0.2039_axis3.tsv", 789},
        {"--product-code 0x20000000 --version 0.20735 --axis 1", "second_0.20735_axis1.tsv", 829},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const DumpRun run = runDump(c.arguments);
        ASSERT_EQ(run.exitCode, 0);
        const std::string golden = readFile(std::string(OD_DUMP_GOLDEN_DIR) + "/" + c.golden);
        ASSERT_FALSE(golden.empty()) << c.golden;
        // Comparing inside EXPECT_TRUE keeps the failure message to the first differing line
        // instead of two dumps of some 800 lines.
        EXPECT_TRUE(run.out == golden) << firstDifference(run.out, golden);
        // The count does not depend on the golden file, so a lost row still fails after that file
        // is regenerated.
        EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')),
                  c.lines);
    }
}

TEST(GensOdDumpTest, BadArgumentsPrintNothing)
{
    // Numbers are tried at their edges: 0x1FFFFFFFF needs 33 bits, -1 could wrap to a large
    // unsigned value, and 12ab starts with valid digits. A missing axis gets no default.
    const char* cases[] = {
        "--product-code 0x00000001 --version 0.1079 --axis 1", // one-axis drive
        "--product-code 0x30000000 --version 0.2071 --axis 3", // three axes
        "--product-code 0x1FFFFFFFF --version 0.2071 --axis 0",
        "--product-code -1 --version 0.2071 --axis 0",
        "--product-code 0x00000001 --version 0.1079",
        "--product-code 0x00000001 --version 0.1079 --axis 0 --colour red",
        "--product-code 12ab --version 0.1079 --axis 0",
    };
    for (const char* arguments : cases) {
        const DumpRun run = runDump(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_TRUE(run.out.empty()) << arguments;
    }
}

} // namespace
