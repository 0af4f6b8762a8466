/*
 * Turns a parameter set into tab-separated text and reads such text back. FormatParameterFile
 * writes the identity lines first and then one line per row. Both readers cut the bytes up with
 * forEachLine and splitLine, but ReadParameterRecords recognises identity lines by their object
 * index, while ReadParameterHeader takes the first two lines by position. A malformed line does
 * not stop either reader: it is counted, passed over, or kept as a record marked as not fitting.
 */
#include "app/parameters/parameter_file.h"

#include "app/parameters/parameter_values.h"
#include "drivemodel/firmware_version.h"

#include <cstdio>

namespace app::parameters {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One line split into its first three whitespace-separated tokens and the rest.
struct Line {
    // Both members are views into the caller's bytes, so whatever outlives the read has to be
    // copied into a std::string.
    std::vector<std::string_view> tokens;
    std::string_view rest;
};

Line splitLine(std::string_view line)
{
    Line out;
    std::size_t i = 0;
    // Runs of whitespace count as one separator, so an empty field disappears and the next text
    // takes its place.
    while (out.tokens.size() < 3) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        if (i == line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        out.tokens.push_back(line.substr(start, i - start));
    }
    // The rest keeps its leading separators: "0x2000, tab, 0x01, tab, 5, two tabs, Gain" leaves
    // two tabs and "Gain". With fewer than three tokens the scan has reached the end, so the rest
    // is empty.
    out.rest = line.substr(i);
    return out;
}

// Calls f (line, open) for every line without its line end (CR LF, LF or a lone CR); open is true
// for a last line that has no line end at all, so that its last character is the last byte of
// the file.
template <class F> void forEachLine(std::string_view bytes, F f)
{
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            f(bytes, true);
            break;
        }
        f(bytes.substr(0, end), false);
        // CR LF has to be consumed as one line end; otherwise each would yield an extra blank line
        // and upset the line numbers ReadParameterHeader counts.
        const bool crLf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
        bytes.remove_prefix(end + (crLf ? 2 : 1));
    }
}

const CanOpenSdoInfo* find(const std::vector<const SdoInfoList*>& lookup, uint16_t index,
                           uint8_t subIndex)
{
    // The first match wins, so the order of the lists decides which description an object gets
    // when several contain it. The returned pointer refers into the caller's list.
    for (const SdoInfoList* list : lookup) {
        if (!list)
            continue;
        for (const CanOpenSdoInfo& e : *list) {
            if (e.m_index == index && e.m_subIndex == subIndex)
                return &e;
        }
    }
    return nullptr;
}

// A value of an object without a numeric type: any 32-bit decimal number.
std::optional<int64_t> parseUntyped(std::string_view text)
{
    // The signed try covers negative numbers; the unsigned one adds those above 2147483647, such
    // as 4000000000.
    if (auto v = ParseValue(odtables::kInt32, text))
        return v;
    return ParseValue(odtables::kUint32, text);
}

} // namespace

std::string FormatParameterFile(const ParameterHeader& header,
                                const std::vector<ParameterFileRow>& rows)
{
    std::string out;
    const auto headerLine = [&out](const char* index, const char* sub, const std::string& value,
                                   const char* name) {
        out.append(index).append("\t").append(sub).append("\t").append(value).append("\t");
        out.append(name).append(kLineEnd);
    };
    // Product code and revision must stay the first and second lines, because ReadParameterHeader
    // finds them by line number.
    headerLine("0X1018", "0X02", header.productCode, "Product Code");
    headerLine("0X1018", "0X03", header.revision, "Revision Number");
    headerLine("0X100A", "0X00", header.softwareVersion, "Software Version");
    // Without a name the line is left out, since splitLine would otherwise read the word "Device"
    // of the label as the value.
    if (!header.deviceName.empty())
        headerLine("0X1008", "0X00", header.deviceName, "Device Name");
    for (const ParameterFileRow& row : rows) {
        // A key such as 0x2000 with subindex 0x01 takes 12 characters including its two tabs, plus
        // the terminator.
        char key[16] = {};
        std::snprintf(key, sizeof key, "0x%04X\t0x%02X\t", row.index, row.subIndex);
        out.append(key).append(row.value).append("\t\t").append(row.name).append(kLineEnd);
    }
    return out;
}

ParameterFileContents ReadParameterRecords(std::string_view bytes,
                                           const std::vector<const SdoInfoList*>& lookup,
                                           ParameterHeader start)
{
    ParameterFileContents out;
    out.header = std::move(start);
    // The other fields of the starting header survive when the file lacks their line, but the
    // device name comes from this file or stays empty.
    out.header.deviceName.clear();
    forEachLine(bytes, [&](std::string_view text, bool open) {
        const Line line = splitLine(text);
        if (line.tokens.empty())
            return;
        // Blank lines have already returned uncounted. A line with too few tokens, or a key that
        // is not hex within 16 and 8 bits, adds to skippedLines.
        const bool complete = line.tokens.size() == 3;
        const auto index = complete ? ParseHex(line.tokens[0], 0xFFFF) : std::nullopt;
        const auto sub = complete ? ParseHex(line.tokens[1], 0xFF) : std::nullopt;
        if (!index || !sub) {
            ++out.skippedLines;
            return;
        }
        const std::string value(line.tokens[2]);
        if (*index == 0x1018 && *sub == 2)
            out.header.productCode = value;
        else if (*index == 0x1018 && *sub == 3)
            out.header.revision = value;
        else if (*index == 0x100A)
            out.header.softwareVersion = value;
        else if (*index == 0x1008)
            out.header.deviceName = value;
        // Objects below 0x2000 never become records; at most they have updated the header above.
        if (*index < 0x2000)
            return;

        ParameterRecord r;
        r.index = static_cast<uint16_t>(*index);
        r.subIndex = static_cast<uint8_t>(*sub);
        r.valueText = value;
        std::optional<int64_t> parsed;
        // A known object with a numeric read type is parsed by that type, which relies on the type
        // constants from kInt8 to kUint32Hex being contiguous. Other objects accept a 32-bit
        // decimal.
        if (const CanOpenSdoInfo* e = find(lookup, r.index, r.subIndex)) {
            r.readType = e->m_readType;
            r.writeType = e->m_writeType;
            r.unit = e->m_unit;
            r.range = std::string(e->m_range);
            parsed = r.readType >= odtables::kInt8 && r.readType <= odtables::kUint32Hex
                         ? ParseValue(r.readType, value)
                         : parseUntyped(value);
        } else {
            r.unit = "-";
            r.range = "-";
            parsed = parseUntyped(value);
        }
        // A value that ends at the very end of the file may have been cut short (the writer ends
        // every record with its name and a line end): it is listed but never downloaded.
        r.cut = open && line.rest.empty();
        // A cut record keeps its parsed number but does not fit: a last line ending in "12" might
        // have been "1234".
        r.fits = parsed.has_value() && !r.cut;
        // The value is stored as its 32-bit pattern, so -1 becomes 0xFFFFFFFF. Zero also stands
        // for unparsable text, so fits has to be checked first.
        r.value = parsed ? static_cast<uint32_t>(*parsed) : 0;
        std::string_view name = line.rest;
        while (!name.empty() && name.front() == '\t')
            name.remove_prefix(1);
        r.name = std::string(name);
        out.records.push_back(std::move(r));
    });
    return out;
}

OfflineHeader ReadParameterHeader(std::string_view bytes)
{
    OfflineHeader out;
    int lineNo = 0;
    forEachLine(bytes, [&](std::string_view text, bool) {
        const Line line = splitLine(text);
        // Blank and short lines count as well, so a blank first line leaves the result not valid.
        ++lineNo;
        if (lineNo == 1) {
            if (line.tokens.size() == 3) {
                // Only the third token is examined, not the key. If it is not hex within 32 bits,
                // valid stays false, though later lines are still read.
                if (auto code = ParseHex(line.tokens[2], 0xFFFFFFFF)) {
                    out.valid = true;
                    out.productCode = *code;
                    out.header.productCode = std::string(line.tokens[2]);
                }
            }
            return;
        }
        if (line.tokens.size() < 3)
            return;
        if (lineNo == 2) {
            out.header.revision = std::string(line.tokens[2]);
            return;
        }
        const auto index = ParseHex(line.tokens[0], 0xFFFF);
        // A key that fails to parse gives an empty optional, which equals neither index, so the
        // line is ignored.
        if (index == 0x100Au) {
            out.header.softwareVersion = std::string(line.tokens[2]);
            out.firmwareVersion = drivemodel::parseFirmwareVersion(line.tokens[2]);
        } else if (index == 0x1008u) {
            out.header.deviceName = std::string(line.tokens[2]);
        }
    });
    return out;
}

} // namespace app::parameters
