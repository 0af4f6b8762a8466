/*
 * Turns a motion table into tab-separated text and back, and supplies the ranges, item lists and
 * labels that go with its fields. WriteMotionList and ReadMotionList are a pair: the reader
 * accepts only the shape the writer produces, one line per motion with a fixed number of fields,
 * so a change to one needs the other. Reading splits the bytes into lines, then fields, then
 * checks each number against RangeOfField before storing it. The remaining functions map stored
 * numbers to texts, units and list positions; none of them keeps state between calls.
 */
#include "pages/motion_list.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace pages {

// Both bounds are inclusive. They are 64-bit so that the reader can compare before narrowing;
// since no range exceeds int32, its later cast to int32_t loses nothing.
FieldRange RangeOfField(int k)
{
    switch (k) {
    case kMode: return {-128, 127};
    case kConditionTypeA:
    case kConditionTypeB: return {0, 255};
    case kNextMotionA:
    case kNextMotionB: return {0, 65535};
    default: return {-2147483648LL, 2147483647LL};
    }
}

const char* MotionModeShortCode(int32_t mode)
{
    // Only the low byte counts, taken as signed: 244 (0xF4) becomes -12 and gives "CRM", just as
    // -12 itself does.
    switch (static_cast<int8_t>(mode & 0xFF)) {
    case -128: return "MSM";
    case -22: return "PATM";
    case -21: return "VATM";
    case -20: return "CATM";
    case -12: return "CRM";
    case -11: return "VRM";
    case -10: return "TRM";
    case -8: return "PRM";
    case -3: return "PVAI";
    case 1: return "PPM";
    case 3: return "PVM";
    case 4: return "PTM";
    case 6: return "HM";
    case 7: return "IPM";
    case 8: return "VSP";
    case 9: return "CSV";
    case 10: return "CST";
    default: return "-";
    }
}

std::string WriteMotionList(const MotionTable& table)
{
    std::string text;
    for (const MotionRecordRow& row : table) {
        for (int k = 0; k < kFieldCount; ++k) {
            // The longest int32 text, "-2147483648", takes 11 characters, so the conversion cannot
            // run out of room and ec needs no test. to_chars writes no terminating zero, hence the
            // append up to end.
            char buffer[16];
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, row[k]);
            text.append(buffer, end);
            // The tab only separates: one after the last value would read back as an extra, empty
            // field and the line would be refused.
            text += k + 1 < kFieldCount ? "\t" : "\r\n";
        }
    }
    return text;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A field's text for a message: at most 20 characters.
QString shown(std::string_view s)
{
    const QString text =
        QString::fromUtf8(s.data(), static_cast<qsizetype>(std::min<std::size_t>(s.size(), 20)));
    return s.size() > 20 ? text + "..." : text;
}

// The lines of the file: CR, LF and CR LF end a line, the end of the file ends the last one.
std::vector<std::string_view> splitLines(std::string_view bytes)
{
    // The views point into the caller's bytes, nothing is copied. ReadMotionList relies on this
    // when it compares the last line's end address with the end of the file.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back(bytes.substr(start, i - start));
        // Skips the LF of a CR LF pair, which would otherwise end a second, empty line and double
        // the line count.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    // Blank lines at the end are no lines of the list.
    while (!lines.empty() && std::all_of(lines.back().begin(), lines.back().end(), isBlank))
        lines.pop_back();
    return lines;
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    // An empty line gives no fields rather than one empty field, so the reader reports it as
    // holding 0 values.
    if (line.empty())
        return fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    // What follows the last tab is a field even when empty: "1<TAB>" gives "1" and "".
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace

// Returns a table only when the whole file passes; the first fault ends the read with its message.
// The error pointer may be null, and on success its string is left untouched.
std::optional<MotionTable> ReadMotionList(std::string_view bytes, QString* error)
{
    const auto fail = [error](const QString& message) -> std::optional<MotionTable> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // A UTF-8 byte order mark would stick to the first number and make it unreadable.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // Blank trailing lines are already dropped here, so spaces after the final line end do not
    // count as a line that was cut short.
    const std::vector<std::string_view> lines = splitLines(bytes);
    // The writer ends every line, the last included: a last line that runs to the end of the file
    // was cut short, and its last value may be only the start of a number.
    if (!lines.empty() && lines.back().data() + lines.back().size() == bytes.data() + bytes.size())
        return fail(
            QStringLiteral("Line %1 has no line end: the file was cut short.").arg(lines.size()));
    if (lines.size() != kMotionCount) {
        return fail(QStringLiteral("The file holds %1 lines; a motion list holds %2.")
                        .arg(lines.size())
                        .arg(kMotionCount));
    }
    MotionTable table{};
    for (int r = 0; r < kMotionCount; ++r) {
        const std::vector<std::string_view> fields =
            splitFields(lines[static_cast<std::size_t>(r)]);
        if (fields.size() != kFieldCount) {
            return fail(QStringLiteral("Line %1 holds %2 %3; a motion list line holds %4.")
                            .arg(r + 1)
                            .arg(fields.size())
                            .arg(fields.size() == 1 ? "value" : "values")
                            .arg(kFieldCount));
        }
        for (int k = 0; k < kFieldCount; ++k) {
            const std::string_view text = trimmed(fields[static_cast<std::size_t>(k)]);
            const QString where = QStringLiteral("Line %1, value %2").arg(r + 1).arg(k + 1);
            if (text.empty())
                return fail(where + " is empty.");
            // from_chars takes a leading minus but no plus, so one plus is removed first. A lone
            // "+" leaves digits empty, which the test below catches before it calls front().
            std::string_view digits = text;
            if (digits.front() == '+')
                digits.remove_prefix(1);
            int64_t value = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // The whole text must be consumed: "12.5" stops at the point and fails. A number too
            // large for 64 bits still counts as a number, because from_chars moves end past all
            // its digits; it then gets the range message instead.
            const bool number = !digits.empty() && digits.front() != '+'
                                && (ec == std::errc() || ec == std::errc::result_out_of_range)
                                && end == digits.data() + digits.size();
            if (!number)
                return fail(
                    QStringLiteral("%1: \"%2\" is not a whole number.").arg(where, shown(text)));
            const FieldRange range = RangeOfField(k);
            // The overflow test must stay: on overflow from_chars leaves value at 0, which would
            // pass the range check and be stored.
            if (ec == std::errc::result_out_of_range || value < range.min || value > range.max) {
                return fail(QStringLiteral("%1: %2 lies outside %3 to %4.")
                                .arg(where, shown(text))
                                .arg(range.min)
                                .arg(range.max));
            }
            table[static_cast<std::size_t>(r)][k] = static_cast<int32_t>(value);
        }
    }
    return table;
}

// Not the file format: a tab follows the last value too, so ReadMotionList would count one field
// too many in each line.
QString MotionListSummary(const MotionTable& table)
{
    QString text;
    for (const MotionRecordRow& row : table) {
        for (int k = 0; k < kFieldCount; ++k)
            text += QString::number(row[k]) + '\t';
        text += "\r\n";
    }
    return text;
}

// Gives the list position for a stored next-motion value: the actions come first, then the
// motions. With recordBase 1000, the value 1000 is motion 0 and gives kNextActionCount; a value
// that fits neither gives -1.
int NextMotionItem(int32_t value, uint16_t recordBase)
{
    // Actions are tested first, so with a recordBase of 0 the value 2 is still an action, not
    // motion 2.
    if (value >= 0 && value < kNextActionCount)
        return value;
    // Widened to 64 bits because a very negative value minus the base would overflow an int.
    const int64_t motion = int64_t(value) - recordBase;
    if (value > 4 && motion >= 0 && motion < kMotionCount)
        return kNextActionCount + static_cast<int>(motion);
    return -1;
}

QString NextMotionText(int32_t value, uint16_t recordBase)
{
    const int item = NextMotionItem(value, recordBase);
    if (item >= kNextActionCount)
        return QStringLiteral("Motion %1").arg(item - kNextActionCount);
    // Reached by actions and by unknown values alike; the latter show their raw number instead of
    // being hidden.
    return QString::number(value);
}

// Each mode here except 0 has its own case in LabelsForMode; a mode added here needs one there as
// well.
const std::array<ComboItem, 6> kModeItems = {{{"None", 0},
                                              {"Homing", 6},
                                              {"Profile Velocity", 3},
                                              {"Profile Position", 1},
                                              {"Current Regulation", -12},
                                              {"Profile Velocity Analog Input", -3}}};

// Up to 0x0A an item's index equals its value; after that it does not, so look items up by value.
std::array<ConditionItem, 19> ConditionItems()
{
    std::array<ConditionItem, 19> items = {{{"0x00:None", 0},
                                            {"0x01:Target Reached", 1},
                                            {"0x02.Target Reached and Wait", 2},
                                            {"0x03:Less than position", 3},
                                            {"0x04:More than position", 4},
                                            {"0x05:duration", 5},
                                            {"0x06:Load torque", 6},
                                            {"0x07:Digital input", 7},
                                            {"0x08:Analog input0", 8},
                                            {"0x09:Analog input1", 9},
                                            {"0x0A:Soft Landing Complete", 10}}};
    for (int n = 0; n < 4; ++n) {
        const auto hex = [](int v) {
            return QStringLiteral("%1").arg(v, 2, 16, QChar('0')).toUpper();
        };
        // Two runs of four follow the fixed items: indexes 11 to 14 hold 0x10 to 0x13, and 15 to
        // 18 hold 0x20 to 0x23. For n = 2 this one fills index 13 with "0x12:Less than Pos, Set DO
        // 0x02".
        items[static_cast<std::size_t>(11 + n)] = {
            QStringLiteral("0x%1:Less than Pos, Set DO 0x%2").arg(hex(0x10 + n), hex(n)), 0x10 + n};
        items[static_cast<std::size_t>(15 + n)] = {
            QStringLiteral("0x%1:More than Pos, Set DO 0x%2").arg(hex(0x20 + n), hex(n)), 0x20 + n};
    }
    return items;
}

// The order is fixed: NextMotionItem returns an action's value as its position, so text i must
// describe action i.
const std::array<const char*, kNextActionCount> kNextActionTexts = {
    "0.Motion Complete", "1.Quick Stop", "2.Disable operation", "3.Shutdown",
    "4.Wait other condition"};

// Method m from 1 to 37 sits at index m - 1; -3 and -4 take the last two places and follow no such
// formula.
std::array<int, 39> HomingMethods()
{
    std::array<int, 39> methods{};
    for (int m = 1; m <= 37; ++m)
        methods[static_cast<std::size_t>(m - 1)] = m;
    methods[37] = -3;
    methods[38] = -4;
    return methods;
}

FieldLabels LabelsForMode(int mode, const app::frame::UnitTexts& u)
{
    FieldLabels l;
    // The mode is compared as it stands, not reduced to a byte as in MotionModeShortCode: 244 is
    // not taken for -12 here.
    switch (mode) {
    case 1:
        l.known = true;
        l.target = "Target Position", l.targetUnit = u.position;
        l.parameter = {"Profile Velocity", "Profile Acceleration", "Profile Deceleration",
                       "Profile jerk"};
        l.parameterUnit = {u.velocity, u.acceleration, u.acceleration, u.jerk};
        break;
    case 3:
    case -3:
        l.known = true;
        l.target = "Target Velocity", l.targetUnit = u.velocity;
        l.parameter = {"Profile Acceleration", "Profile Deceleration", "Profile Jerk", ""};
        l.parameterUnit = {u.acceleration, u.acceleration, u.jerk, ""};
        l.parameterEnabled[3] = false;
        break;
    case 6:
        l.known = true;
        l.homing = true;
        // The target is a method number here, not a quantity, so targetUnit is not set.
        l.target = "Homing Method";
        l.parameter = {"Switch Search Vel", "Zero Search Vel", "Homing Acc", "Homing Pos Offset"};
        l.parameterUnit = {u.velocity, u.velocity, u.acceleration, u.position};
        break;
    case -12:
        l.known = true;
        l.zeroParameters = true;
        l.target = "Target Current", l.targetUnit = "mA";
        l.parameterEnabled = {false, false, false, false};
        break;
    default: break;
    }
    return l;
}

QString ConditionUnit(int type, const app::frame::UnitTexts& units)
{
    switch (type) {
    case 2:
    case 5: return "ms";
    case 3:
    case 4: return units.position;
    case 6: return "mNm";
    default: return {};
    }
}

bool HasMotionListExtension(const QString& path)
{
    // Without a slash lastIndexOf gives -1 and the whole path is the name. Cutting off the folders
    // first keeps their dots out: "a.mlf/list" has no extension.
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // Case matters, and only the last extension counts: "x.MLF" and "x.mlf.txt" are both refused.
    return dot >= 0 && name.mid(dot + 1) == QLatin1String("mlf");
}

} // namespace pages
