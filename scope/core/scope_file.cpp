#include "scope/core/scope_file.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string_view>

namespace scope {

const char* const kScopeFileNotOurs = "It is Not Norvaksystems Scope File";
const char* const kScopeFileOpenFailed = "FAIL: Scope File Open Failed.";
const char* const kScopeFileBadContent =
    "FAIL: Scope File Open Failed. \nFile is Not Norvaksystems Scope File";
const char* const kScopeFileSaveError = "Save Error";
const char* const kScopeFileTooLarge = "The file is too large for a scope file.";

namespace {

std::string extensionOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void appendFixed(std::string& out, double value, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec == std::errc())
        out.append(buf, r.ptr);
    else
        out += "0";
}

void appendInt(std::string& out, int value)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool parseInt(std::string_view field, int& out)
{
    field = trim(field);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return false;
    long long v = 0;
    const auto r = std::from_chars(field.data(), field.data() + field.size(), v);
    if (r.ec != std::errc() || r.ptr != field.data() + field.size())
        return false;
    if (v < INT32_MIN || v > UINT32_MAX)
        return false;
    // Colours may be written unsigned; they keep their bits.
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    return true;
}

bool parseDouble(std::string_view field, double& out)
{
    field = trim(field);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return false;
    const auto r = std::from_chars(field.data(), field.data() + field.size(), out);
    return r.ec == std::errc() && r.ptr == field.data() + field.size() && std::isfinite(out);
}

// The tab-terminated fields after the key; text after the last tab counts as a further field only
// when it is not blank.
std::vector<std::string_view> fieldsOf(std::string_view rest)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = rest.find('\t');
        if (tab == std::string_view::npos)
            break;
        fields.push_back(rest.substr(0, tab));
        rest.remove_prefix(tab + 1);
    }
    if (!trim(rest).empty())
        fields.push_back(rest);
    return fields;
}

struct Line {
    std::string_view key;
    std::string_view rest;
};

Line splitKey(std::string_view line)
{
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos)
        return {line, {}};
    return {line.substr(0, tab), line.substr(tab + 1)};
}

} // namespace

bool HasScopeExtension(const std::string& path) { return extensionOf(path) == "ntsf"; }

std::string ScopeSavePath(const std::string& chosen)
{
    return HasScopeExtension(chosen) ? chosen : chosen + ".ntsf";
}

bool WriteScopeFile(const std::string& path, const ScopeChannelSettings& channels,
                    const std::array<std::string, kChannels>& names, const ScopeDisplay& history)
{
    std::vector<int> columns;
    for (int ch = 0; ch < kChannels; ++ch)
        if (channels.isEnabled(ch))
            columns.push_back(ch);

    std::string text;
    auto header = [&](const char* key, auto value) {
        text += key;
        text += '\t';
        for (int ch : columns) {
            value(ch);
            text += " \t";
        }
        text += '\n';
    };
    header("ChannelNumber", [&](int ch) { appendInt(text, ch); });
    header("GraphParameter",
           [&](int ch) { appendInt(text, channels.signal[static_cast<std::size_t>(ch)]); });
    header("graphParameterSi",
           [&](int ch) { appendInt(text, channels.subindex[static_cast<std::size_t>(ch)]); });
    header("graphSelect",
           [&](int ch) { appendInt(text, channels.graph[static_cast<std::size_t>(ch)]); });
    header("graphColor",
           [&](int ch) { appendInt(text, channels.color[static_cast<std::size_t>(ch)]); });
    header("Time(sec) ", [&](int ch) { text += names[static_cast<std::size_t>(ch)]; });

    // Written beside the target and renamed over it at the end, so a failed save never leaves a
    // half-written file in place of the one it would replace.
    const std::string temp = path + ".saving";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file)
        return false;
    bool ok = true;
    auto flush = [&] {
        if (ok && !text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size())
            ok = false;
        text.clear();
    };
    flush();
    for (int r = 0; r < history.historyCount() && ok; ++r) {
        appendFixed(text, history.historyTime(r), 6);
        text += " \t";
        for (int ch : columns) {
            appendFixed(text, history.historyValue(ch, r), 3);
            text += " \t";
        }
        text += '\n';
        if (text.size() > 64 * 1024)
            flush();
    }
    flush();
    if (std::fclose(file) != 0)
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

bool ParseScopeFile(std::istream& in, const ScopeChannelSettings& current,
                    ScopeFileContent& content, std::string& error, int windowCapacity)
{
    ScopeFileContent out;
    out.channels = current;
    error = kScopeFileBadContent;

    // The next non-blank line; false at the end. A line longer than the cap fails the read.
    std::string text;
    bool tooLong = false;
    auto nextLine = [&](std::string_view& line) {
        while (std::getline(in, text)) {
            std::string_view l(text);
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            if (l.size() > kScopeFileMaxLine) {
                tooLong = true;
                return false;
            }
            if (trim(l).empty())
                continue;
            line = l;
            return true;
        }
        return false;
    };

    std::string_view line;
    if (!nextLine(line))
        return false;
    Line first = splitKey(line);
    auto takeNames = [&](std::string_view rest) {
        const auto fields = fieldsOf(rest);
        for (std::size_t c = 0; c < fields.size() && c < kChannels; ++c) {
            const int ch = out.map[c];
            if (ch >= 0 && ch < kChannels)
                out.names[static_cast<std::size_t>(ch)] = std::string(fields[c]);
        }
    };

    if (first.key == "Time(sec) ") {
        const auto fields = fieldsOf(first.rest);
        const std::size_t n = std::min<std::size_t>(fields.size(), kChannels);
        out.channels.enabled.fill(0);
        out.channels.graph.fill(kGraphNone);
        for (std::size_t c = 0; c < n; ++c) {
            out.map[c] = static_cast<int>(c);
            out.channels.enabled[c] = 1;
            out.channels.graph[c] = 0;
        }
        takeNames(first.rest);
    } else if (first.key == "ChannelNumber") {
        const auto fields = fieldsOf(first.rest);
        for (std::size_t c = 0; c < fields.size() && c < kChannels; ++c)
            if (!parseInt(fields[c], out.map[c]))
                return false;
        out.channels.enabled.fill(0);
        for (int ch : out.map)
            if (ch >= 0 && ch < kChannels)
                out.channels.enabled[static_cast<std::size_t>(ch)] = 1;
        struct Header {
            const char* key;
            std::array<int32_t, kSlots>* target;
        };
        const Header headers[] = {{"GraphParameter", &out.channels.signal},
                                  {"graphParameterSi", &out.channels.subindex},
                                  {"graphSelect", &out.channels.graph},
                                  {"graphColor", &out.channels.color},
                                  {"Time(sec) ", nullptr}};
        for (const Header& h : headers) {
            if (!nextLine(line))
                return false;
            const Line l = splitKey(line);
            if (l.key != h.key)
                continue; // another key: the line is skipped
            if (!h.target) {
                takeNames(l.rest);
                continue;
            }
            const auto fields = fieldsOf(l.rest);
            for (std::size_t c = 0; c < fields.size() && c < kChannels; ++c) {
                int v = 0;
                if (!parseInt(fields[c], v))
                    return false;
                const int ch = out.map[c];
                if (ch >= 0 && ch < kChannels)
                    (*h.target)[static_cast<std::size_t>(ch)] = v;
            }
        }
    } else {
        return false;
    }

    // The history's lines, then the newest lines beyond them in a ring the size of the window.
    const auto window = static_cast<std::size_t>(std::max(windowCapacity, 1));
    std::vector<ScopeSampleRecord> tail;
    std::size_t tailNext = 0;
    ScopeSampleRecord record;
    bool any = false;
    while (nextLine(line)) {
        const Line l = splitKey(line);
        double t = 0.0;
        if (!parseDouble(l.key, t))
            return false;
        if (any && t < record.time)
            return false;
        record.time = t;
        const auto fields = fieldsOf(l.rest);
        for (std::size_t c = 0; c < fields.size() && c < kChannels; ++c) {
            double v = 0.0;
            if (!parseDouble(fields[c], v))
                return false;
            const int ch = out.map[c];
            if (ch >= 0 && ch < kChannels)
                record.values[static_cast<std::size_t>(ch)] = v;
        }
        if (out.records.size() < static_cast<std::size_t>(ScopeDisplay::kHistoryMax)) {
            out.records.push_back(record);
        } else if (tail.size() < window) {
            tail.push_back(record);
        } else {
            tail[tailNext] = record;
            tailNext = (tailNext + 1) % window;
        }
        ++out.lines;
        any = true;
    }
    if (tooLong || in.bad())
        return false;
    out.records.insert(out.records.end(), tail.begin() + static_cast<std::ptrdiff_t>(tailNext),
                       tail.end());
    out.records.insert(out.records.end(), tail.begin(),
                       tail.begin() + static_cast<std::ptrdiff_t>(tailNext));
    if (any)
        out.recordDuration = record.time;
    content = std::move(out);
    error.clear();
    return true;
}

bool ReadScopeFile(const std::string& path, const ScopeChannelSettings& current,
                   ScopeFileContent& content, std::string& error, int windowCapacity)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kScopeFileMaxBytes) {
        error = kScopeFileTooLarge;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = kScopeFileOpenFailed;
        return false;
    }
    return ParseScopeFile(in, current, content, error, windowCapacity);
}

} // namespace scope
