#pragma once
// The scope file: tab-separated text with six header lines (channel numbers, signals, subindexes,
// graphs, colours, names) and one line per sample; every field is followed by a blank and a tab.
// The reader also takes the older layout whose only header is the names line.
#include "scope/core/display_window.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace scope {

// Texts shown for a refused file.
extern const char* const kScopeFileNotOurs;    // wrong extension
extern const char* const kScopeFileOpenFailed; // cannot open
extern const char* const kScopeFileBadContent; // not our layout, or a bad field
extern const char* const kScopeFileSaveError;
extern const char* const kScopeFileTooLarge;   // above kScopeFileMaxBytes
extern const char* const kScopeFileNotRegular; // a pipe, device or folder

// True when the path's extension is exactly "ntsf" (case-sensitive).
bool HasScopeExtension(const std::string& path);
// The path to save to: ".ntsf" appended unless the extension is exactly "ntsf".
std::string ScopeSavePath(const std::string& chosen);

// Writes the history's samples of the channels enabled now; names are the series names last
// drawn. Every write and the close are checked; on any failure the result is false and a file
// of that path is left as it was.
bool WriteScopeFile(const std::string& path, const ScopeChannelSettings& channels,
                    const std::array<std::string, kChannels>& names, const ScopeDisplay& history);

struct ScopeFileContent {
    std::array<int, kChannels> map{-1, -1, -1, -1, -1, -1};
    ScopeChannelSettings channels; // the settings with the file's columns applied
    std::array<std::string, kChannels> names;
    // The data lines the display keeps, in order: the first ScopeDisplay::kHistoryMax (the
    // history), then the newest ones that fill a display window beyond them.
    std::vector<ScopeSampleRecord> records;
    int64_t lines = 0;            // data lines read
    double recordDuration = 60.0; // the last line's time (60 without data lines)
    // The number of the file's last line when it lacks a line end and is cut short (not every
    // column, each field followed by its blank and tab): it is not read. 0 when none was dropped.
    int64_t droppedLine = 0;
};

// The text that tells of a dropped cut last line.
std::string CutLineNotice(int64_t line);

// Longest line the reader takes; a longer one refuses the file.
constexpr std::size_t kScopeFileMaxLine = 4096;
// Largest file the reader opens: the program writes a few MB at most.
constexpr uint64_t kScopeFileMaxBytes = 64'000'000;

// Reads a scope file over the current channel settings, line by line, keeping only the records a
// display window of that capacity and the history show. Numbers are read without the locale and
// strictly: a field that is not a finite number, or a time before the previous line's, refuses the
// file; blank lines are skipped; lines may end in LF or CR LF. A data line that gives fewer
// columns keeps the previous line's values of the others, except a last line without a line end,
// which is read only when whole (see droppedLine). A file above kScopeFileMaxBytes, or
// anything but a regular file (a pipe would block the reading), is refused unread. On failure
// error holds the text to show and nothing is changed.
bool ReadScopeFile(const std::string& path, const ScopeChannelSettings& current,
                   ScopeFileContent& content, std::string& error,
                   int windowCapacity = ScopeDisplay::kWindowMax);

// The same from a stream.
bool ParseScopeFile(std::istream& in, const ScopeChannelSettings& current,
                    ScopeFileContent& content, std::string& error,
                    int windowCapacity = ScopeDisplay::kWindowMax);

} // namespace scope
