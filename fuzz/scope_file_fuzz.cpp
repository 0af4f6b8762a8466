// The scope file reader: a refusal says why and leaves the caller's content alone; an accepted
// file keeps its times in order, and saved and read back it gives the same settings and samples
// (to the precision the file writes).
#include "scope/core/scope_file.h"

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace scope;

namespace {

// Written with three decimals (six for times): read back within half a unit of the last one, or
// the double's own precision for large values.
bool near(double written, double read, double unit)
{
    const double tolerance = std::max(unit / 2, std::abs(written) * 1e-15) * 1.01;
    return std::abs(written - read) <= tolerance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    ScopeChannelSettings current;
    current.enabled = {1, 0, 1, 0, 0, 0, 0, 0};
    ScopeFileContent content;
    content.lines = 12345;
    content.names[0] = "kept";
    std::string error = "stale";
    if (!ParseScopeFile(in, current, content, error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(content.lines == 12345 && content.names[0] == "kept" && content.records.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(content.lines >= static_cast<int64_t>(content.records.size()));
    for (std::size_t r = 1; r < content.records.size(); ++r)
        FUZZ_CHECK(content.records[r].time >= content.records[r - 1].time);
    if (content.records.empty())
        return 0;

    // Saved the way the scope saves it, then read again.
    ScopeDisplay display;
    display.Append(content.records.data(), static_cast<int>(content.records.size()),
                   content.channels);
    const std::string path = std::string(fuzz::scratchDir()) + "/again.ntsf";
    FUZZ_CHECK(WriteScopeFile(path, content.channels, content.names, display));
    ScopeFileContent again;
    FUZZ_CHECK(ReadScopeFile(path, current, again, error));
    FUZZ_CHECK(again.records.size() == content.records.size());
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        FUZZ_CHECK(again.channels.isEnabled(ch) == content.channels.isEnabled(ch));
        if (!content.channels.isEnabled(ch))
            continue;
        FUZZ_CHECK(again.channels.signal[c] == content.channels.signal[c]);
        FUZZ_CHECK(again.channels.subindex[c] == content.channels.subindex[c]);
        FUZZ_CHECK(again.channels.graph[c] == content.channels.graph[c]);
        FUZZ_CHECK(again.channels.color[c] == content.channels.color[c]);
    }
    for (std::size_t r = 0; r < content.records.size(); ++r) {
        FUZZ_CHECK(near(content.records[r].time, again.records[r].time, 1e-6));
        for (int ch = 0; ch < kChannels; ++ch) {
            if (content.channels.isEnabled(ch))
                FUZZ_CHECK(near(content.records[r].values[static_cast<std::size_t>(ch)],
                                again.records[r].values[static_cast<std::size_t>(ch)], 1e-3));
        }
    }
    return 0;
}
