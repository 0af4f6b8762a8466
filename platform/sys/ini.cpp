#include "platform/sys/ini.h"
#include "platform/sys/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::sys {
namespace {

std::string_view trim(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x))
                      == std::tolower(static_cast<unsigned char>(y));
           });
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line)
{
    line = trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(1, close - 1));
}

std::string_view unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

IniDocument IniDocument::parse(std::string_view text)
{
    IniDocument doc;
    // A byte-order mark, as some editors write one, is kept but not read as part of a line.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) {
        doc.m_bom = true;
        text.remove_prefix(bom.size());
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            doc.m_crlf = true;
        }
        doc.m_lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return doc;
}

IniDocument IniDocument::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream buf;
    buf << in.rdbuf();
    return parse(buf.str());
}

std::optional<std::size_t> IniDocument::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        auto name = sectionName(m_lines[i]);
        if (name && equalNoCase(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<IniDocument::Entry> IniDocument::findKey(std::size_t sectionLine,
                                                       std::string_view key) const
{
    for (std::size_t i = sectionLine + 1; i < m_lines.size(); ++i) {
        std::string_view line = m_lines[i];
        if (sectionName(line))
            break;
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (equalNoCase(trim(line.substr(0, eq)), key))
            return Entry{i, std::string(trim(line.substr(0, eq))),
                         std::string(trim(line.substr(eq + 1)))};
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const
{
    auto s = findSection(section);
    if (!s)
        return std::nullopt;
    auto e = findKey(*s, key);
    if (!e)
        return std::nullopt;
    return std::string(unquote(e->value));
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    std::string line = std::string(key) + "=" + std::string(value);
    auto s = findSection(section);
    if (!s) {
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(line);
        return;
    }
    if (auto e = findKey(*s, key)) {
        m_lines[e->line] = line;
        return;
    }
    // A new key goes after the section's last non-blank line.
    std::size_t last = *s;
    for (std::size_t i = *s + 1; i < m_lines.size() && !sectionName(m_lines[i]); ++i) {
        if (!trim(m_lines[i]).empty())
            last = i;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(last + 1), line);
}

std::string IniDocument::text() const
{
    const char* eol = m_crlf ? "\r\n" : "\n";
    std::string out = m_bom ? "\xEF\xBB\xBF" : "";
    for (const auto& line : m_lines) {
        out += line;
        out += eol;
    }
    return out;
}

bool IniDocument::save(const std::string& path) const
{
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    const std::string data = text();
    std::size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // mkstemp creates the file for the owner only: keep the mode of the file being replaced.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    ok = ::fchmod(fd, mode) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

std::optional<int> iniParseInt(std::string_view value)
{
    value = trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    std::size_t digits = 0;
    long long v = static_cast<long long>(
        leadingDecimal(value, static_cast<unsigned long long>(INT_MAX) + 1, &digits));
    if (digits == 0)
        return std::nullopt;
    if (negative)
        v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

std::string iniGetString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view defaultValue, std::size_t maxChars)
{
    auto v = IniDocument::load(path).get(section, key);
    std::string out = v ? *v : std::string(defaultValue);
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
    auto doc = IniDocument::load(path);
    doc.set(section, key, value);
    return doc.save(path);
}

} // namespace trelm::sys
