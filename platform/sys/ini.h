#pragma once
// Private-profile (ini) files: sections of "key=value" lines, looked up without regard to case.
// Reads tolerate CRLF, blanks around keys and values, and a value wrapped in one pair of quotes.
// Writes keep every other line of the file as it was and replace the file whole (temporary file,
// then rename), so an interrupted save never leaves half a file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelm::sys {

class IniDocument {
public:
    IniDocument() = default;

    // Parses a file's text; CRLF and LF line ends are both accepted.
    static IniDocument parse(std::string_view text);
    // Loads a file; a missing or unreadable file gives an empty document.
    static IniDocument load(const std::string& path);

    // The value of a key, blanks trimmed and one surrounding pair of quotes removed.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // Sets a key (the first of its name in the section), appending the section or key when missing.
    void set(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;
    // Writes the whole document through a temporary file in the same folder and a rename.
    bool save(const std::string& path) const;

    const std::vector<std::string>& lines() const { return m_lines; }

private:
    struct Entry {
        std::size_t line;
        std::string key;
        std::string value;
    };
    std::optional<std::size_t> findSection(std::string_view section) const;
    std::optional<Entry> findKey(std::size_t sectionLine, std::string_view key) const;

    std::vector<std::string> m_lines;
    bool m_crlf = false;
    bool m_bom = false;
};

// Single-key helpers with the private-profile contract: the file is read at every call, and each
// write updates the file at once.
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
