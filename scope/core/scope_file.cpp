#include "scope/core/scope_file.h"

#include "platform/sys/file_saver.h"
#include "platform/sys/regular_file.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <string>
#include <string_view>

namespace scope {

const char* const kScopeFileNotOurs = "It is Not Norvaksystems Scope File";
const char* const kScopeFileOpenFailed = "FAIL: Scope File Open Failed.";
const char* const kScopeFileBadContent =
    "FAIL: Scope File Open Failed. \nFile is Not Norvaksystems Scope File";
const char* const kScopeFileSaveError = "Save Error";
const char* const kScopeFileTooLarge = "The file is too large for a scope file.";
const char* const kScopeFileNotRegular =
    "The file is not a regular file (a pipe, device or folder) and is not read.";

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
    // Room for the largest finite double in fixed notation (309 digits), its sign and decimals.
    char buf[std::numeric_limits<double>::max_exponent10 + 40];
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

// The file's lines without their CR, blank ones skipped; a line longer than the cap ends the
// reading as failed as soon as the cap is passed, so an endless line is never held whole. It
// counts the lines it reads and tells whether the last one ended with a line end.
class LineReader {
public:
    explicit LineReader(std::istream& in) : m_in(in) {}

    // The next non-blank line, valid until the next call; false at the end or on failure.
    bool next(std::string_view& line)
    {
        while (readLine()) {
            std::string_view l(m_text);
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            if (l.size() > kScopeFileMaxLine) {
                m_tooLong = true;
                return false;
            }
            if (trim(l).empty())
                continue;
            line = l;
            return true;
        }
        return false;
    }
    // True when the reading stopped on an over-long line or a read error rather than at the end.
    bool failed() const { return m_tooLong || m_bad || m_in.bad(); }
    // The number of the line next() gave last, counting from 1 with blank lines.
    int64_t number() const { return m_number; }
    // False when that line is the file's last and no line end follows it: the file may have been
    // cut inside it.
    bool ended() const { return m_ended; }

private:
    // One line into m_text, at most the cap, its CR and one character more; false at the end.
    bool readLine()
    {
        m_text.clear();
        std::streambuf* buf = m_in.rdbuf();
        if (m_tooLong || m_bad || !buf)
            return false;
        ++m_number;
        try {
            for (;;) {
                const auto c = buf->sbumpc();
                if (c == std::char_traits<char>::eof()) {
                    m_ended = false;
                    return !m_text.empty();
                }
                if (c == '\n')
                    return true;
                m_text.push_back(static_cast<char>(c));
                if (m_text.size() > kScopeFileMaxLine + 1) {
                    m_tooLong = true;
                    return false;
                }
            }
        } catch (...) {
            // The file's stream gives up on a read error or a file grown past its bound.
            m_bad = true;
            return false;
        }
    }

    std::istream& m_in;
    std::string m_text;
    bool m_tooLong = false;
    bool m_bad = false;
    int64_t m_number = 0;
    bool m_ended = true;
};

// Calls f(field, channel) for each of the line's columns in turn, channel -1 for a column the map
// gives no channel; false as soon as f answers false.
template <class F>
bool forEachColumn(const std::array<int, kChannels>& map, std::string_view rest, F f)
{
    const auto fields = fieldsOf(rest);
    for (std::size_t c = 0; c < fields.size() && c < kChannels; ++c) {
        const int ch = map[c];
        if (!f(fields[c], ch >= 0 && ch < kChannels ? ch : -1))
            return false;
    }
    return true;
}

void takeNames(ScopeFileContent& out, std::string_view rest)
{
    forEachColumn(out.map, rest, [&out](std::string_view field, int ch) {
        if (ch >= 0)
            out.names[static_cast<std::size_t>(ch)] = std::string(field);
        return true;
    });
}

// A header line of whole numbers into the channel setting it holds; false on a bad number.
bool takeSetting(ScopeFileContent& out, std::string_view rest, std::array<int32_t, kSlots>& target)
{
    return forEachColumn(out.map, rest, [&target](std::string_view field, int ch) {
        int v = 0;
        if (!parseInt(field, v))
            return false;
        if (ch >= 0)
            target[static_cast<std::size_t>(ch)] = v;
        return true;
    });
}

// The older layout, whose only header is the names line: its columns are channels 0 on, each
// enabled and drawn on the first graph.
void readNamesOnlyHeader(ScopeFileContent& out, std::string_view rest)
{
    const auto fields = fieldsOf(rest);
    const std::size_t n = std::min<std::size_t>(fields.size(), kChannels);
    out.channels.enabled.fill(0);
    out.channels.graph.fill(kGraphNone);
    for (std::size_t c = 0; c < n; ++c) {
        out.map[c] = static_cast<int>(c);
        out.channels.enabled[c] = 1;
        out.channels.graph[c] = 0;
    }
    takeNames(out, rest);
}

// The six-line header from the channel numbers on; a line with another key in place of one of the
// others is skipped. False on a bad number or a file that ends within the header.
bool readFullHeader(LineReader& lines, ScopeFileContent& out, std::string_view channelNumbers)
{
    const auto fields = fieldsOf(channelNumbers);
    for (std::size_t c = 0; c < fields.size() && c < kChannels; ++c)
        if (!parseInt(fields[c], out.map[c]))
            return false;
    out.channels.enabled.fill(0);
    for (int ch : out.map)
        if (ch >= 0 && ch < kChannels)
            out.channels.enabled[static_cast<std::size_t>(ch)] = 1;
    struct Header {
        const char* key;
        std::array<int32_t, kSlots>* target; // null: the names line
    };
    const Header headers[] = {{"GraphParameter", &out.channels.signal},
                              {"graphParameterSi", &out.channels.subindex},
                              {"graphSelect", &out.channels.graph},
                              {"graphColor", &out.channels.color},
                              {"Time(sec) ", nullptr}};
    std::string_view line;
    for (const Header& h : headers) {
        if (!lines.next(line))
            return false;
        const Line l = splitKey(line);
        if (l.key != h.key)
            continue;
        if (!h.target)
            takeNames(out, l.rest);
        else if (!takeSetting(out, l.rest, *h.target))
            return false;
    }
    return true;
}

// One data line into the record; channels the line has no column for keep the previous line's
// values. False on a bad number or, after the first line, a time before the previous line's.
bool readSample(std::string_view line, const std::array<int, kChannels>& map, bool first,
                ScopeSampleRecord& record)
{
    const Line l = splitKey(line);
    double t = 0.0;
    if (!parseDouble(l.key, t))
        return false;
    if (!first && t < record.time)
        return false;
    record.time = t;
    return forEachColumn(map, l.rest, [&record](std::string_view field, int ch) {
        double v = 0.0;
        if (!parseDouble(field, v))
            return false;
        if (ch >= 0)
            record.values[static_cast<std::size_t>(ch)] = v;
        return true;
    });
}

// True when a data line holds every one of the file's columns with each field, the time first,
// followed by a blank and a tab as the writer ends it. A last line without a line end may have
// been cut; only such a line is whole.
bool isWholeLine(std::string_view line, std::size_t columns)
{
    std::size_t fields = 0;
    for (auto tab = line.find('\t'); tab != std::string_view::npos;
         tab = line.find('\t', tab + 1)) {
        if (tab == 0 || line[tab - 1] != ' ')
            return false;
        ++fields;
    }
    return !line.empty() && line.back() == '\t' && fields > columns;
}

// Keeps the records the display shows: the history's first ones, then the newest beyond them in
// a ring the size of the window.
class KeptRecords {
public:
    KeptRecords(std::vector<ScopeSampleRecord>& records, int windowCapacity)
        : m_records(records), m_window(static_cast<std::size_t>(std::max(windowCapacity, 1)))
    {}

    void add(const ScopeSampleRecord& record)
    {
        if (m_records.size() < static_cast<std::size_t>(ScopeDisplay::kHistoryMax)) {
            m_records.push_back(record);
        } else if (m_tail.size() < m_window) {
            m_tail.push_back(record);
        } else {
            m_tail[m_tailNext] = record;
            m_tailNext = (m_tailNext + 1) % m_window;
        }
    }
    // Appends the ring's records, oldest first.
    void finish()
    {
        const auto next = m_tail.begin() + static_cast<std::ptrdiff_t>(m_tailNext);
        m_records.insert(m_records.end(), next, m_tail.end());
        m_records.insert(m_records.end(), m_tail.begin(), next);
    }

private:
    std::vector<ScopeSampleRecord>& m_records;
    const std::size_t m_window;
    std::vector<ScopeSampleRecord> m_tail;
    std::size_t m_tailNext = 0;
};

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

    // The program's one file writer: a failed save leaves the file it would replace as it was.
    trelm::sys::FileSaver file(path);
    auto flush = [&] {
        file.write(text);
        text.clear();
    };
    flush();
    for (int r = 0; r < history.historyCount() && file.failure() == trelm::sys::SaveFailure::None;
         ++r) {
        appendFixed(text, history.historyTime(r), 6);
        text += " \t";
        for (int ch : columns) {
            // The format has no gap: a sample the drive did not give is saved as 0 (the user
            // agreed to that before the save).
            const double value = history.historyValue(ch, r);
            appendFixed(text, IsUnreadSample(value) ? 0.0 : value, 3);
            text += " \t";
        }
        text += '\n';
        if (text.size() > 64 * 1024)
            flush();
    }
    flush();
    return file.commit();
}

bool ParseScopeFile(std::istream& in, const ScopeChannelSettings& current,
                    ScopeFileContent& content, std::string& error, int windowCapacity)
{
    ScopeFileContent out;
    out.channels = current;
    error = kScopeFileBadContent;

    LineReader lines(in);
    std::string_view line;
    if (!lines.next(line))
        return false;
    const Line first = splitKey(line);
    // Both layouts begin with a line of one field per column.
    const std::size_t columns = std::min<std::size_t>(fieldsOf(first.rest).size(), kChannels);
    if (first.key == "Time(sec) ")
        readNamesOnlyHeader(out, first.rest);
    else if (first.key != "ChannelNumber" || !readFullHeader(lines, out, first.rest))
        return false;

    KeptRecords kept(out.records, windowCapacity);
    ScopeSampleRecord record;
    bool any = false;
    while (lines.next(line)) {
        // The writer ends every line, so a last line without its end may be cut inside a number
        // or before a column: it is read only when whole.
        if (!lines.ended() && !isWholeLine(line, columns)) {
            out.droppedLine = lines.number();
            break;
        }
        if (!readSample(line, out.map, !any, record))
            return false;
        kept.add(record);
        ++out.lines;
        any = true;
    }
    if (lines.failed())
        return false;
    kept.finish();
    if (any)
        out.recordDuration = record.time;
    content = std::move(out);
    error.clear();
    return true;
}

std::string CutLineNotice(int64_t line)
{
    return "The file ends inside line " + std::to_string(line)
           + ", which is cut short and was not read.";
}

bool ReadScopeFile(const std::string& path, const ScopeChannelSettings& current,
                   ScopeFileContent& content, std::string& error, int windowCapacity)
{
    trelm::sys::RegularFile file;
    switch (file.open(path, kScopeFileMaxBytes)) {
    case trelm::sys::FileRefusal::None: break;
    case trelm::sys::FileRefusal::TooLarge: error = kScopeFileTooLarge; return false;
    case trelm::sys::FileRefusal::NotRegular: error = kScopeFileNotRegular; return false;
    case trelm::sys::FileRefusal::Missing:
    case trelm::sys::FileRefusal::Unreadable: error = kScopeFileOpenFailed; return false;
    }
    trelm::sys::RegularFileBuf buf(file);
    std::istream in(&buf);
    return ParseScopeFile(in, current, content, error, windowCapacity);
}

} // namespace scope
