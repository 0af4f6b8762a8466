// Turns an object-table data file (TSV) into a header with a constexpr array of rows.
// Usage: odtables_gen INPUT.tsv OUTPUT.h ARRAY_NAME
// A malformed line stops the build with its file and line number.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "drivemodel/tables/od_types.h"

namespace {

using namespace odtables;

// The parsers below throw this with the reason only; the row loop in main catches it and puts the
// file name and line number in front.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string> splitTabs(const std::string& line)
{
    // Empty cells are kept, since the column count matters: "a", TAB, TAB, "b" gives three cells
    // with the middle one empty, and a trailing TAB gives a last empty cell.
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        out.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

// "\t" is a TAB, "\\" a backslash, "\=" an equals sign; nothing else may follow a backslash.
std::string unescape(const std::string& cell)
{
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') {
            out += cell[i];
            continue;
        }
        // This increment steps onto the character after the backslash, and the loop's own
        // increment then moves past it.
        if (++i == cell.size())
            throw Failure("text ends in a backslash");
        switch (cell[i]) {
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '=': out += '='; break;
        default: throw Failure(std::string("unknown escape \\") + cell[i]);
        }
    }
    return out;
}

// Takes a lower-case 0x prefix and at least one digit; max is inclusive, and what names the column
// in the error text.
unsigned long parseHex(const std::string& cell, unsigned long max, const char* what)
{
    if (cell.size() < 3 || cell.compare(0, 2, "0x") != 0)
        throw Failure(std::string(what) + " is not 0x-hex: " + cell);
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(cell.data() + 2, cell.data() + cell.size(), value, 16);
    // The end check refuses a cell with anything after the digits. A number too large for unsigned
    // long is reported through ec, so the comparison with max sees only values that fit.
    if (ec != std::errc() || end != cell.data() + cell.size() || value > max)
        throw Failure(std::string("bad ") + what + ": " + cell);
    return value;
}

// The code is the position of the name in kDataTypeNames, so reordering that array changes the
// numbers written to the header. The kNotWritable code passes only with allowNone, which rowSource
// sets for the write column alone.
unsigned typeCode(const std::string& cell, bool allowNone)
{
    for (unsigned code = 0; code < kDataTypeNames.size(); ++code) {
        if (kDataTypeNames[code] == cell) {
            if (code == kNotWritable && !allowNone)
                throw Failure("read type may not be \"-\"");
            return code;
        }
    }
    throw Failure("unknown type: " + cell);
}

std::uint32_t categoryBits(const std::string& cell)
{
    std::uint32_t bits = 0;
    std::set<unsigned> seen;
    std::stringstream in(cell);
    std::string item;
    // Each comma-separated id sets one bit, so "1,3" gives groupBit(1) | groupBit(3). An empty
    // item between two commas has no digits and fails as a bad group.
    while (std::getline(in, item, ',')) {
        unsigned id = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), id);
        if (ec != std::errc() || end != item.data() + item.size() || id < 1 || id > kGroupCount)
            throw Failure("bad group: " + item);
        if (!seen.insert(id).second)
            throw Failure("group listed twice: " + item);
        bits |= groupBit(id);
    }
    // An empty cell gives the loop no item at all, so it is caught here.
    if (seen.empty())
        throw Failure("no group");
    return bits;
}

// Returns C++ source for a Gate, not a value: "version>0.1079" becomes
// Gate{GateKind::VersionAbove, 0.1079, 0u}, and "version_x10000>=2039" becomes
// Gate{GateKind::ScaledAtLeast, 0.0, 2039u}.
std::string gateSource(const std::string& cell)
{
    if (cell == "-")
        return "Gate{GateKind::Always, 0.0, 0u}";
    static constexpr std::string_view kAbove = "version>";
    static constexpr std::string_view kAtLeast = "version_x10000>=";
    // The two prefixes differ at their eighth character, '_' against '>', so a cell can match only
    // one of them and the order of the tests does not matter.
    if (cell.starts_with(kAtLeast)) {
        std::string number = cell.substr(kAtLeast.size());
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The parsed value is used only to prove that the text is a whole number that fits 32
        // bits; the text itself goes into the result.
        if (number.empty() || ec != std::errc() || end != number.data() + number.size())
            throw Failure("bad gate: " + cell);
        return "Gate{GateKind::ScaledAtLeast, 0.0, " + number + "u}";
    }
    if (cell.starts_with(kAbove)) {
        std::string number = cell.substr(kAbove.size());
        double value = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::fixed);
        // The fixed format leaves an exponent unread, which the end check then refuses. Requiring
        // a point refuses "version>1" and also the words inf and nan, which from_chars would
        // accept.
        if (number.empty() || ec != std::errc() || end != number.data() + number.size()
            || number.find('.') == std::string::npos)
            throw Failure("bad gate: " + cell);
        // The constant goes into the source as written, so the compiler rounds it as the data says.
        return "Gate{GateKind::VersionAbove, " + number + ", 0u}";
    }
    throw Failure("bad gate: " + cell);
}

// A cell starting with '=' names a text computed at build time; otherwise it is a literal text.
std::pair<std::string, std::string> textSource(const std::string& cell)
{
    // This looks at the raw cell, before unescape. A text that really begins with an equals sign
    // is therefore written with the \= escape and reaches the literal case below.
    if (!cell.empty() && cell[0] == '=') {
        if (cell == "=download-key")
            return {"TextRule::DownloadKey", ""};
        if (cell == "=motion-index-range")
            return {"TextRule::MotionIndexRange", ""};
        // A misspelt rule stops the build instead of ending up as visible text.
        throw Failure("unknown text rule: " + cell);
    }
    return {"TextRule::Literal", unescape(cell)};
}

// C++ string literal; bytes outside printable ASCII as three-digit octal escapes, which cannot run
// into a following digit the way hexadecimal escapes can.
std::string literal(const std::string& text)
{
    std::string out = "\"";
    // Reading the bytes as unsigned keeps those above 0x7F positive, so %03o prints three digits:
    // the UTF-8 bytes 0xC2 0xB5 become \302\265.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Turns one data line into the braced initializer of one Row. The columns are index, subindex,
// name, read type, write type, groups, unit, range, gate and axis step; the first bad one found
// throws.
std::string rowSource(const std::string& line)
{
    auto cells = splitTabs(line);
    if (cells.size() != 10)
        throw Failure("expected 10 TAB-separated columns, found " + std::to_string(cells.size()));
    auto index = parseHex(cells[0], 0xFFFF, "index");
    auto sub = parseHex(cells[1], 0xFF, "subindex");
    auto read = typeCode(cells[3], false);
    auto write = typeCode(cells[4], true);
    auto bits = categoryBits(cells[5]);
    auto [unitRule, unit] = textSource(cells[6]);
    auto [rangeRule, range] = textSource(cells[7]);
    auto gate = gateSource(cells[8]);
    // A plain 0 is allowed in this column, but parseHex insists on the prefix, so it is rewritten
    // first.
    auto step = parseHex(cells[9] == "0" ? std::string("0x0") : cells[9], 0xFFFF, "axis step");
    if (step != 0 && step != 0x10 && step != 0x800)
        throw Failure("axis step must be 0, 0x10 or 0x800");
    // A row carries rules for unit and range but none for the name, so a computed text cannot be
    // expressed here.
    if (cells[2].empty() || cells[2][0] == '=')
        throw Failure("name must be a plain text");

    char head[96];
    // The limits given to parseHex keep the index to four digits and the subindex to two, so this
    // part stays well inside the buffer.
    std::snprintf(head, sizeof head, "{0x%04lX, 0x%02lX, %u, %u, 0x%08Xu, ", index, sub, read,
                  write, static_cast<unsigned>(bits));
    char tail[32];
    std::snprintf(tail, sizeof tail, ", 0x%lX}", step);
    // Row is initialized by position, so this order must follow its fields; it differs from the
    // column order, with the name after the group bits.
    return std::string(head) + literal(unescape(cells[2])) + ", " + literal(unit) + ", "
           + literal(range) + ", " + unitRule + ", " + rangeRule + ", " + gate + tail;
}

} // namespace

// Returns 2 for wrong usage and 1 for failed input or output. All rows are parsed before the
// output is opened, so a bad line leaves an existing header as it was.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: odtables_gen INPUT.tsv OUTPUT.h ARRAY_NAME\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::vector<std::string> rows;
    std::string line;
    unsigned lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // The file is read in binary, so a CRLF line keeps its carriage return; left in place it
        // would join the last cell and make the axis step fail to parse.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        try {
            rows.push_back(rowSource(line));
        } catch (const Failure& e) {
            std::cerr << argv[1] << ":" << lineNo << ": " << e.what() << "\n";
            return 1;
        }
    }
    // C++ does not allow an array of unknown bound with an empty initializer, so an empty table is
    // reported here rather than by the compiler.
    if (rows.empty()) {
        std::cerr << argv[1] << ": no rows\n";
        return 1;
    }

    std::string out = "// Generated by odtables_gen from " + std::string(argv[1])
                      + "; edit the data file instead.\n";
    out += "#pragma once\n#include \"drivemodel/tables/od_types.h\"\n\nnamespace "
           "odtables::generated {\n\n";
    out += "inline constexpr Row " + std::string(argv[3]) + "[] = {\n";
    for (const auto& row : rows)
        out += "    " + row + ",\n";
    out += "};\n\n}  // namespace odtables::generated\n";

    // Write to a temporary file and rename it, so an interrupted build never leaves half a header.
    std::string temp = std::string(argv[2]) + ".tmp";
    {
        // The enclosing block closes the stream before the rename. A failed open also shows at the
        // flush, because the stream stays in its failed state.
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out;
        if (!file.flush()) {
            std::cerr << temp << ": cannot write\n";
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
