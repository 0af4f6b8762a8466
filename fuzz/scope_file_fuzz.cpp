// The scope file reader: a refusal says why and leaves the caller's content alone; an accepted
// file keeps its times in order, a cut inside its last line never gives a sample other than the
// whole line's, and saved and read back it gives the same settings and samples (to the precision
// the file writes).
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

// The file cut at places inside its last line (every place of a line up to 128 bytes) reads as
// the whole file: the lines before it alike, the cut line either as the whole file reads it or
// not at all, in which case the reader names it. Where the whole file dropped its last line as
// cut, a cut of it may read as whole and is then checked as any line.
void checkCutsOfTheLastLine(const std::string& text, const ScopeChannelSettings& current,
                            const ScopeFileContent& whole)
{
    // Every line is kept when there are no more than the history holds.
    if (whole.lines > ScopeDisplay::kHistoryMax)
        return;
    const bool lastRead = whole.droppedLine == 0;
    const int64_t linesBefore = lastRead ? whole.lines - 1 : whole.lines;
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        --end;
    const std::size_t lineEnd = end > 0 ? text.rfind('\n', end - 1) : std::string::npos;
    const std::size_t start = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    const std::size_t step = std::max<std::size_t>(1, (text.size() - start) / 128);
    for (std::size_t cut = start; cut < text.size(); cut += step) {
        std::istringstream in(text.substr(0, cut));
        ScopeFileContent part;
        std::string error;
        const bool read = ParseScopeFile(in, current, part, error);
        // With a data line read, the header lies before the last line and stays whole.
        FUZZ_CHECK(read || whole.lines == 0 || !lastRead);
        if (!read)
            continue;
        FUZZ_CHECK(part.lines >= linesBefore && part.lines <= linesBefore + 1);
        FUZZ_CHECK(part.records.size() == static_cast<std::size_t>(part.lines));
        for (std::size_t r = 0; r < std::min(part.records.size(), whole.records.size()); ++r) {
            FUZZ_CHECK(part.records[r].time == whole.records[r].time);
            FUZZ_CHECK(part.records[r].values == whole.records[r].values);
        }
        FUZZ_CHECK(part.droppedLine == 0 || part.lines == linesBefore);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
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
    checkCutsOfTheLastLine(text, current, content);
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
