/*
 * Keeps ini text as a list of lines plus an index from lower-case section and key names to line
 * numbers, so a value is cut out of its line at lookup. parse() builds both, set() rewrites or
 * adds lines, and text() puts the added lines back in their places. Lines are never removed or
 * moved, which keeps the stored numbers valid. iniWriteString() runs load, set and save in that
 * order.
 */
#include "platform/sys/ini.h"
#include "platform/sys/file_saver.h"
#include "platform/sys/numbers.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace trelm::sys {
namespace {

// The result is a view into the caller's text, so it is valid only as long as that text.
std::string_view trim(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    // Text after the first ']' is ignored: "[ Video ] x" names the section "Video", and "[]" names
    // one with an empty name.
    auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// Removes one pair at most, and only when both ends match; a lone quote has size 1 and stays.
std::string_view unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string lowerCase(std::string_view s)
{
    std::string out(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 may have as char.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The key of a "key=value" line, blanks trimmed; nothing for a line without '='.
std::optional<std::string_view> keyOf(std::string_view line)
{
    // The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(0, eq));
}

} // namespace

IniDocument IniDocument::parse(std::string_view text)
{
    IniDocument doc;
    // A byte-order mark, as some editors write one, is kept but not read as part of a line.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // Left in place, the mark would stand before the '[' of a first header and that section would
    // not be recognised.
    if (text.substr(0, bom.size()) == bom) {
        doc.m_bom = true;
        text.remove_prefix(bom.size());
    }
    // A pointer into an unordered_map stays valid when later sections make it rehash.
    Section* current = nullptr; // the section being read, unless an earlier one has its name
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            // One such line is enough for text() to end all lines with CRLF.
            doc.m_crlf = true;
        }
        const std::size_t at = doc.m_lines.size();
        doc.m_lines.emplace_back(line);
        if (auto name = sectionName(line)) {
            // A repeated section name leaves current null, so its lines are kept for writing but
            // its keys are not indexed.
            const auto [s, first] = doc.m_sections.try_emplace(lowerCase(*name), Section{at, {}});
            current = first ? &s->second : nullptr;
        } else if (current) {
            if (!trim(line).empty())
                current->anchor = at;
            // try_emplace keeps the first line of a repeated key.
            if (auto key = keyOf(line))
                current->keys.try_emplace(lowerCase(*key), at);
        }
        if (end == std::string_view::npos)
            break;
        // After a final newline pos equals the size and the loop ends, so no empty extra line is
        // stored; text() writes that newline back.
        pos = end + 1;
    }
    doc.m_parsedLines = doc.m_lines.size();
    return doc;
}

IniDocument IniDocument::load(const std::string& path, FileRefusal* refusal)
{
    std::string text;
    const FileRefusal r = readRegularFile(path, kMaxFileBytes, text);
    if (refusal)
        *refusal = r;
    return r == FileRefusal::None ? parse(text) : IniDocument{};
}

std::size_t IniDocument::addLine(std::string line)
{
    m_lines.push_back(std::move(line));
    return m_lines.size() - 1;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const
{
    const auto s = m_sections.find(lowerCase(section));
    if (s == m_sections.end())
        return std::nullopt;
    const auto k = s->second.keys.find(lowerCase(key));
    if (k == s->second.keys.end())
        return std::nullopt;
    // Indexed lines contain a '=', so find() succeeds here.
    const std::string_view line = m_lines[k->second];
    return std::string(unquote(trim(line.substr(line.find('=') + 1))));
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    std::string line = std::string(key) + "=" + std::string(value);
    auto s = m_sections.find(lowerCase(section));
    if (s == m_sections.end()) {
        // A new section's header goes to m_tail and is its own anchor, so keys added later are
        // written right below it.
        const std::size_t header = addLine("[" + std::string(section) + "]");
        m_tail.push_back(header);
        s = m_sections.emplace(lowerCase(section), Section{header, {}}).first;
    }
    Section& sec = s->second;
    const auto [k, added] = sec.keys.try_emplace(lowerCase(key), 0);
    if (!added) {
        // The whole line is replaced, so the old spacing, quotes and spelling of the key go with
        // it.
        m_lines[k->second] = std::move(line);
        return;
    }
    k->second = addLine(std::move(line));
    // The anchor stays put, so several new keys come out in the order they were set.
    m_after[sec.anchor].push_back(k->second);
}

void IniDocument::writeLine(std::string& out, std::size_t line, const char* eol) const
{
    out += m_lines[line];
    out += eol;
    if (const auto a = m_after.find(line); a != m_after.end()) {
        // The recursion is shallow: anchors are parsed lines or added headers, and an added key
        // line has no followers of its own.
        for (const std::size_t added : a->second)
            writeLine(out, added, eol);
    }
}

std::string IniDocument::text() const
{
    const char* eol = m_crlf ? "\r\n" : "\n";
    std::string out = m_bom ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < m_parsedLines; ++i)
        writeLine(out, i, eol);
    for (const std::size_t line : m_tail)
        writeLine(out, line, eol);
    return out;
}

bool IniDocument::save(const std::string& path) const { return saveFile(path, text()); }

std::optional<int> iniParseInt(std::string_view value)
{
    // "12px" gives 12 and "3000000000" gives INT_MAX.
    const auto v = leadingSignedDecimal(value, INT_MIN, INT_MAX);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

std::string iniGetString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultValue, std::size_t maxChars)
{
    auto v = IniDocument::load(path).get(section, key);
    std::string out = v ? *v : std::string(defaultValue);
    // maxChars counts bytes and limits the default value too.
    if (out.size() > maxChars)
        out.resize(maxChars);
    return out;
}

int iniGetInt(const std::string& path, std::string_view section, std::string_view key,
              int defaultValue)
{
    auto v = IniDocument::load(path).get(section, key);
    if (!v)
        return defaultValue;
    return iniParseInt(*v).value_or(defaultValue);
}

bool iniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value)
{
    FileRefusal refusal = FileRefusal::None;
    auto doc = IniDocument::load(path, &refusal);
    // A missing file is fine, as the save creates it. Any other refusal stops here, since load()
    // returned an empty document that would otherwise replace the real content.
    if (refusal != FileRefusal::None && refusal != FileRefusal::Missing)
        return false;
    doc.set(section, key, value);
    return doc.save(path);
}

} // namespace trelm::sys
