#pragma once
// Private-profile (ini) files: sections of "key=value" lines, looked up without regard to case.
// Reads tolerate CRLF, blanks around keys and values, and a value wrapped in one pair of quotes.
// Writes keep every other line of the file as it was and replace the file whole through the
// program's one file writer (file_saver.h), so an interrupted save never leaves half a file and a
// read-only file or a link's target is kept.
#include "platform/sys/regular_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelm::sys {

class IniDocument {
public:
    // The largest file load reads: a settings file is a few KB.
    static constexpr std::uint64_t kMaxFileBytes = 1 << 20;

    IniDocument() = default;

    // Parses a file's text; CRLF and LF line ends are both accepted.
    static IniDocument parse(std::string_view text);
    // Loads a file; a missing file, or one that is refused (not a regular file, larger than
    // kMaxFileBytes, unreadable), gives an empty document, and refusal says which.
    static IniDocument load(const std::string& path, FileRefusal* refusal = nullptr);

    // The value of a key, blanks trimmed and one surrounding pair of quotes removed. The first
    // section of the name counts, and in it the first key of the name, both without regard to
    // case.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // Sets that key, rewriting its line; a missing key goes after the section's last non-blank
    // line, a missing section at the end.
    void set(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;
    // Writes the whole document through saveFile(): false, the file unchanged, when it fails or
    // the file is refused (read-only, not regular).
    bool save(const std::string& path) const;

private:
    // The first section of a name: its header line, the line new keys go after, and the line of
    // each key (the first of its name), by lower-case name. Lookups are one hash each, so a file
    // is read and written in time linear in its size.
    struct Section {
        std::size_t anchor;
        std::unordered_map<std::string, std::size_t> keys;
    };
    std::size_t addLine(std::string line);
    void writeLine(std::string& out, std::size_t line, const char* eol) const;

    // Every line: those of the parsed text in order, then the ones set() added.
    std::vector<std::string> m_lines;
    std::size_t m_parsedLines = 0;
    // Lines set() added, by the line they follow; lines added at the end.
    std::unordered_map<std::size_t, std::vector<std::size_t>> m_after;
    std::vector<std::size_t> m_tail;
    std::unordered_map<std::string, Section> m_sections;
    bool m_crlf = false;
    bool m_bom = false;
};

// Single-key helpers with the private-profile contract: the file is read at every call, and each
// write updates the file at once. A write leaves a refused file alone and answers false.
std::string iniGetString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultValue, std::size_t maxChars);
int iniGetInt(const std::string& path, std::string_view section, std::string_view key,
              int defaultValue);
bool iniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

// The integer of a profile value: optional blanks and sign, then decimal digits (trailing text is
// ignored); nothing when no digit follows. Values beyond 32 bits are clamped.
std::optional<int> iniParseInt(std::string_view value);

} // namespace trelm::sys
