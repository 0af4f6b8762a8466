// The order of each generation's recordable signals, against golden lists. A signal is stored in
// Workspace.ini and in scope files by its position in this list, so a signal inserted anywhere
// but at the end (or one removed) would silently give saved settings and files other signals.
// TRELM_REGENERATE_TRACE_LISTS=1 rewrites the golden files after an intended change.

#include "drivemodel/trace_channels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace drivemodel;

namespace {

std::string listText(DriveGeneration generation, float version)
{
    TraceChannelList list;
    appendTraceChannels(generation, 0, version, list);
    std::ostringstream out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%04X:%u", unsigned(list[i].index),
                      unsigned(list[i].subIndex));
        out << i << '\t' << address << '\t' << unsigned(list[i].bitLength) << "\t[" << list[i].name
            << "]\n";
    }
    return out.str();
}

TEST(ModelTraceListOrder, PositionsMatchTheGoldenListsBelowAndAboveTheVersionGate)
{
    const struct {
        DriveGeneration generation;
        float version;
        const char* golden;
    } cases[] = {
        {DriveGeneration::First, 0.1078f, "trace_first_below_gate.txt"},
        {DriveGeneration::First, 0.1079f, "trace_first_above_gate.txt"},
        {DriveGeneration::Second, 0.2039f, "trace_second_below_gate.txt"},
        {DriveGeneration::Second, 0.204f, "trace_second_above_gate.txt"},
    };
    const bool regenerate = std::getenv("TRELM_REGENERATE_TRACE_LISTS") != nullptr;
    for (const auto& c : cases) {
        const std::string path = std::string(TRACE_LIST_GOLDEN_DIR) + "/" + c.golden;
        const std::string actual = listText(c.generation, c.version);
        if (regenerate) {
            std::ofstream(path, std::ios::binary) << actual;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::ostringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(actual, golden.str()) << c.golden;
    }
}

} // namespace
