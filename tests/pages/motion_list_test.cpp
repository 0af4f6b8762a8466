// The motion list: the file writer and its strict reader, short codes and next-motion mapping,
// then the view over a recording drive bus (upload and download orders, combos without a match,
// refused entries, the start sequence, grid clicks and header states, the monitor timer, a drive
// that stops answering) and its files through the scripted prompter.
#include "app/session/session_messages.h"
#include "app/session/drive_session.h"
#include "controls/grid_ctrl.h"
#include "drivemodel/servo_drive_v1.h"
#include "pages/motion_list.h"
#include "pages/motion_list_dlg.h"
#include "tests/pages/pages_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/stat.h>

using namespace app::session;
using namespace app::frame;

using namespace pages;

namespace {

// ---- The headless core ----

TEST(MotionListFile, AFreshTableIsSixteenLinesOfThirteenZeros)
{
    const std::string text = WriteMotionList(MotionTable{});
    std::string line = "0";
    for (int k = 1; k < kFieldCount; ++k)
        line += "\t0";
    line += "\r\n";
    // Thirteen one-digit values, twelve TABs and the CR LF make 27 characters, so a changed field
    // count shows here before the texts are compared.
    ASSERT_EQ(line.size(), 27u);
    std::string expected;
    for (int m = 0; m < kMotionCount; ++m)
        expected += line;
    EXPECT_EQ(text, expected);
}

// Fills motions 0, 3, 6 and so on with the lowest value of each field, the next ones with the
// highest, and the rest with m * 7 - k. That last value runs from 2 (m = 2, k = 12) to 98 (m = 14,
// k = 0), so it fits the signed and unsigned one-byte fields too.
MotionTable extremes()
{
    MotionTable t{};
    for (int m = 0; m < kMotionCount; ++m) {
        for (int k = 0; k < kFieldCount; ++k) {
            const FieldRange r = RangeOfField(k);
            t[static_cast<std::size_t>(m)][k] = static_cast<int32_t>(m % 3 == 0   ? r.min
                                                                     : m % 3 == 1 ? r.max
                                                                                  : m * 7 - k);
        }
    }
    return t;
}

TEST(MotionListFile, RoundTripIsByteExact)
{
    const MotionTable t = extremes();
    const std::string text = WriteMotionList(t);
    QString error;
    const auto back = ReadMotionList(text, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(*back, t);
    EXPECT_EQ(WriteMotionList(*back), text);
}

// A file's bytes, and the message part a refusal of it holds (nullptr: read as `expected`).
struct ReadCase {
    const char* what;
    std::string text;
    const char* error;
};

void ExpectReads(const std::vector<ReadCase>& cases, const MotionTable& expected)
{
    for (const ReadCase& c : cases) {
        QString error;
        const auto table = ReadMotionList(c.text, &error);
        if (!c.error) {
            ASSERT_TRUE(table) << c.what << ": " << error.toStdString();
            EXPECT_EQ(*table, expected) << c.what;
        } else {
            EXPECT_FALSE(table) << c.what;
            EXPECT_TRUE(error.contains(c.error)) << c.what << ": " << error.toStdString();
        }
    }
}

TEST(MotionListFile, ReaderAcceptsOnlyWholeLists)
{
    const std::string good = WriteMotionList(extremes());
    const auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = s.find(from); at != std::string::npos;
             at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
        return s;
    };
    const auto firstLine = good.substr(0, good.find("\r\n"));
    // Starts with the TAB in front of value 3. Putting a first value and one TAB before it
    // therefore yields an empty value 2, and adding 128 after that TAB makes value 2 a mode one
    // above the signed byte's limit.
    const auto afterTwo = good.substr(good.find('\t', good.find('\t') + 1)); // from field 3
    const auto rest = good.substr(good.find("\r\n"));
    // The three kinds of line end are accepted as equals, and blank lines are accepted behind a
    // complete list but not inside it. The 15-line text is cut behind the line end found before
    // the final one. A run of 10000 digits has to be refused as out of range without overflowing
    // on the way.
    const std::vector<ReadCase> cases = {
        {"CR LF", good, nullptr},
        {"LF", replaceAll(good, "\r\n", "\n"), nullptr},
        {"CR", replaceAll(good, "\r\n", "\r"), nullptr},
        {"byte-order mark", "\xEF\xBB\xBF" + good, nullptr},
        {"no final line end", good.substr(0, good.size() - 2), "Line 16 has no line end"},
        {"trailing blank lines", good + "\r\n\r\n  \n", nullptr},
        {"15 lines", good.substr(0, good.rfind("\r\n", good.size() - 3) + 2), "holds 15 lines"},
        {"17 lines", good + "1\t2\r\n", "holds 17 lines"},
        {"12 values", firstLine.substr(0, firstLine.rfind('\t')) + rest, "Line 1 holds 12 values"},
        {"14 values", firstLine + "\t5" + rest, "Line 1 holds 14 values"},
        {"a blank line inside", "\r\n" + good.substr(good.find("\r\n") + 2), "Line 1 holds 0"},
        {"empty field", "0\t" + afterTwo, "Line 1, value 2 is empty"},
        {"junk", "12a" + good.substr(good.find('\t')), "\"12a\" is not a whole number"},
        {"mode 128", "0\t128" + afterTwo, "value 2: 128 lies outside -128"},
        {"int32 overflow", "2147483648" + good.substr(good.find('\t')), "lies outside"},
        {"10000-character field", std::string(10000, '7') + good.substr(good.find('\t')),
         "lies outside"},
    };
    ExpectReads(cases, extremes());
}

// A file cut short anywhere in its last line is refused whole: a last value "217" cut to "2" is
// never read as 2, and a line cut between fields is not taken for a short line.
TEST(MotionListFile, ACutFileIsRefusedWhole)
{
    MotionTable t = extremes();
    t[kMotionCount - 1][kFieldCount - 1] = 217;
    const std::string good = WriteMotionList(t);
    const auto lineStart = [&](int line) {
        std::size_t at = 0;
        for (int n = 1; n < line; ++n)
            at = good.find("\r\n", at) + 2;
        return at;
    };
    const std::size_t lastTab = good.rfind('\t');
    const char* const cut = "Line 16 has no line end: the file was cut short.";
    // 217 fits the last field, and so would 2, which leaves the missing line end as the sole sign
    // of the cut. A cut between CR and LF is accepted, since a lone CR ends a line too.
    const std::vector<ReadCase> cases = {
        {"whole", good, nullptr},
        {"cut after the CR", good.substr(0, good.size() - 1), nullptr},
        {"cut before the CR", good.substr(0, good.size() - 2), cut},
        {"cut inside the last value", good.substr(0, lastTab + 2), cut},
        {"cut after a TAB", good.substr(0, lastTab + 1), cut},
        {"cut before a TAB", good.substr(0, lastTab), cut},
        {"cut between fields of line 16", good.substr(0, good.find('\t', lineStart(16)) + 1), cut},
        {"cut, then blanks", good.substr(0, lastTab + 2) + "  ", cut},
        {"cut inside line 10", good.substr(0, good.find('\t', lineStart(10)) + 2),
         "Line 10 has no line end: the file was cut short."},
    };
    ExpectReads(cases, t);
}

TEST(MotionListFile, EachFieldKeepsToItsType)
{
    struct Case {
        int field;
        int64_t value;
        bool ok;
    };
    // The limits tried are those of a signed byte for field 1, an unsigned byte for 7 and 10, an
    // unsigned 16-bit value for 9 and 12, and int32 for the others listed. The case value is
    // int64, so that numbers outside int32 can be put into the text.
    const Case cases[] = {
        {1, -128, true},
        {1, 127, true},
        {1, -129, false},
        {1, 128, false},
        {7, 0, true},
        {7, 255, true},
        {7, -1, false},
        {7, 256, false},
        {10, 256, false},
        {9, 65535, true},
        {9, 65536, false},
        {12, -1, false},
        {0, INT32_MIN, true},
        {8, INT32_MAX, true},
        {2, 2147483648LL, false},
        {11, -2147483649LL, false},
    };
    for (const Case& c : cases) {
        std::string text;
        for (int m = 0; m < kMotionCount; ++m) {
            for (int k = 0; k < kFieldCount; ++k) {
                text += m == 5 && k == c.field ? std::to_string(c.value) : "0";
                text += k + 1 < kFieldCount ? "\t" : "\r\n";
            }
        }
        QString error;
        const auto table = ReadMotionList(text, &error);
        EXPECT_EQ(table.has_value(), c.ok) << c.field << " " << c.value;
        if (!c.ok) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Line 6, value %1").arg(c.field + 1)))
                << error.toStdString();
        }
    }
}

TEST(MotionListCore, NextMotionMappingAndShortCodes)
{
    struct Case {
        int32_t value;
        uint16_t base;
        int item;
        const char* text;
    };
    // Values 0 to 4 stand for themselves, and base to base + 15 are records, shown as items 5 to
    // 20: 0x2713 with base 0x2710 is 5 + 3 = 8. Other values have no item and appear in decimal,
    // so the value 5 gets -1 although item 5 exists. A record of another axis or generation is
    // treated as such a number.
    const Case cases[] = {
        {0, 0x2710, 0, "0"},
        {4, 0x2710, 4, "4"},
        {0x2710, 0x2710, 5, "Motion 0"},
        {0x271F, 0x2710, 20, "Motion 15"},
        {0x2720, 0x2710, -1, "10016"},
        {0x2F13, 0x2710, -1, "12051"},   // another axis's record
        {0x2F13, 0x2F10, 8, "Motion 3"}, // axis 1's own
        {0x4712, 0x4710, 7, "Motion 2"}, // first generation
        {0x4712, kDefaultRecordBase, -1, "18194"},
        {10003, kDefaultRecordBase, 8, "Motion 3"},
        {5, 0x2710, -1, "5"},
        {-1, 0x2710, -1, "-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextMotionItem(c.value, c.base), c.item) << c.value;
        EXPECT_EQ(NextMotionText(c.value, c.base), c.text) << c.value;
    }
    EXPECT_STREQ(MotionModeShortCode(-128), "MSM");
    // The low byte counts, read as signed, so a mode read from the drive as 0x80 and one taken
    // from a file as -128 give the same code.
    EXPECT_STREQ(MotionModeShortCode(0x80), "MSM");
    EXPECT_STREQ(MotionModeShortCode(-12), "CRM");
    EXPECT_STREQ(MotionModeShortCode(6), "HM");
    EXPECT_STREQ(MotionModeShortCode(2), "-");
    EXPECT_TRUE(HasMotionListExtension("/a.b/list.mlf"));
    // The comparison respects upper and lower case, which is why an export to such a name gets a
    // second extension, and a dot in a folder name does not count.
    EXPECT_FALSE(HasMotionListExtension("/a/list.MLF"));
    EXPECT_FALSE(HasMotionListExtension("/a.mlf/list"));
}

TEST(MotionListCore, LabelsAndUnitsByMode)
{
    // The units are four different letters, so a label that takes the wrong one shows at once.
    const UnitTexts u{"P", "V", "A", "J"};
    struct Case {
        int mode;
        const char* target;
        const char* targetUnit;
        std::array<const char*, 4> units;
        std::array<bool, 4> enabled;
    };
    // The same parameter slot changes its meaning with the mode: the third is an acceleration in
    // mode 1 but a jerk in mode 3, whose fourth slot is off. Mode -12 uses no parameter and has
    // them written as zeros.
    const Case cases[] = {
        {1, "Target Position", "P", {"V", "A", "A", "J"}, {true, true, true, true}},
        {3, "Target Velocity", "V", {"A", "A", "J", ""}, {true, true, true, false}},
        {-3, "Target Velocity", "V", {"A", "A", "J", ""}, {true, true, true, false}},
        {6, "Homing Method", "", {"V", "V", "A", "P"}, {true, true, true, true}},
        {-12, "Target Current", "mA", {"", "", "", ""}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const FieldLabels l = LabelsForMode(c.mode, u);
        EXPECT_TRUE(l.known) << c.mode;
        EXPECT_EQ(l.target, c.target) << c.mode;
        EXPECT_EQ(l.targetUnit, c.targetUnit) << c.mode;
        EXPECT_EQ(l.homing, c.mode == 6);
        EXPECT_EQ(l.zeroParameters, c.mode == -12);
        for (std::size_t p = 0; p < 4; ++p) {
            EXPECT_EQ(l.parameterUnit[p], c.units[p]) << c.mode << " " << p;
            EXPECT_EQ(l.parameterEnabled[p], c.enabled[p]) << c.mode << " " << p;
        }
    }
    EXPECT_FALSE(LabelsForMode(0, u).known) << "None leaves the labels";
    EXPECT_FALSE(LabelsForMode(-128, u).known);
    const std::pair<int, const char*> units[] = {{0, ""},    {1, ""},  {2, "ms"},
                                                 {3, "P"},   {4, "P"}, {5, "ms"},
                                                 {6, "mNm"}, {7, ""},  {0x21, ""}};
    for (const auto& [type, unit] : units)
        EXPECT_EQ(ConditionUnit(type, u), unit) << type;
}

// ---- The view over a recording bus ----

class MotionListTest : public pagetest::PagesTest {
public:
    void SetUp() override
    {
        PagesTest::SetUp();
        page = std::make_unique<CMotionListDlg>(host);
        page->OnInitialUpdate();
    }
    void TearDown() override
    {
        page.reset();
        PagesTest::TearDown();
    }
    template <class T> T* ctl(int id) { return page->control<T>(id); }
    // The user picks the item carrying this value.
    void choose(int id, int value)
    {
        auto* c = ctl<QComboBox>(id);
        const int index = c->findData(value);
        ASSERT_GE(index, 0) << id << " " << value;
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    void setRecord(Uint16 index, const std::array<Uint32, 12>& values)
    {
        // Subindex 1 takes values[0]. In the page's table the subindex is also the field index, so
        // field 1 comes from subindex 1; field 0 has a place in the file but is neither read from
        // nor written to a record.
        for (Uint8 sub = 1; sub <= 12; ++sub)
            rec.bus.setValue(index, sub, values[sub - 1u]);
    }
    // The writes of record objects [first, first + 0x20).
    std::vector<pagetest::Write> recordWrites(Uint16 first) const
    {
        // The window of 0x20 indexes starting at first covers the sixteen records and leaves out
        // the start object at 0x2700 and the mode and controlword objects.
        std::vector<pagetest::Write> out;
        for (const pagetest::Write& w : writes()) {
            if (w.index >= first && w.index < first + 0x20)
                out.push_back(w);
        }
        return out;
    }
    // Reads of the records of axis 0 of the second generation.
    std::size_t reads() const { return recordAccesses(pagetest::AccessKind::Read); }
    // Attempts count, also those the bus refuses, which the tests on failing drives rely on. A
    // full upload is 16 records of 12 subindexes, 192 accesses.
    std::size_t recordAccesses(pagetest::AccessKind kind) const
    {
        std::size_t n = 0;
        for (const auto& a : rec.bus.accesses())
            n += a.kind == kind && a.index >= 0x2710 && a.index < 0x2720;
        return n;
    }
    // The user's choice in a combo with the arrow keys.
    void pick(int id, int index)
    {
        auto* c = ctl<QComboBox>(id);
        // Real key events give the page the signals of a user's choice. With nothing selected,
        // Home first picks item 0, so that the loops below step from a valid index. The page also
        // sees the items passed on the way.
        if (c->currentIndex() < 0)
            QTest::keyClick(c, Qt::Key_Home);
        while (c->currentIndex() < index)
            QTest::keyClick(c, Qt::Key_Down);
        while (c->currentIndex() > index)
            QTest::keyClick(c, Qt::Key_Up);
        ASSERT_EQ(c->currentIndex(), index);
    }
    void click(int id) { QTest::mouseClick(ctl<QPushButton>(id), Qt::LeftButton); }
    void type(int id, const QString& text)
    {
        ctl<QLineEdit>(id)->selectAll();
        QTest::keyClicks(ctl<QLineEdit>(id), text);
    }
    std::unique_ptr<CMotionListDlg> page;
};

TEST_F(MotionListTest, UploadReadsEveryRecordInOrder)
{
    connect();
    setRecord(0x2712, {0x80, 1234, 1, 2, 3, 4, 5, 0xFFFFFFFF, 0x2713, 0x21, 7, 3});
    page->OnUpload();
    std::vector<std::pair<Uint16, Uint8>> expected, seen;
    for (Uint16 m = 0; m < 16; ++m)
        for (Uint8 sub = 1; sub <= 12; ++sub)
            expected.emplace_back(0x2710 + m, sub);
    for (const auto& a : rec.bus.accesses()) {
        if (a.index >= 0x2710 && a.index < 0x2720)
            seen.emplace_back(a.index, a.subIndex);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(page->recordBase(), 0x2710);
    // Values are widened by the type of their field: 0x80 is the signed byte -128 and 0xFFFFFFFF
    // is -1.
    const MotionRecordRow& r = page->table()[2];
    EXPECT_EQ(r[1], -128);
    EXPECT_EQ(r[8], -1);
    CGridCtrl* g = page->grid();
    // Row k is field k and column m + 1 is motion m, as column 0 holds the headings: cell (9, 3)
    // is a link of motion 2, where 0x2713 reads Motion 3. Row 12 is a link too, but its value 3 is
    // below 5 and stays a number.
    EXPECT_EQ(g->GetItemText(1, 3), "MSM");
    EXPECT_EQ(g->GetItemText(2, 3), "1234");
    EXPECT_EQ(g->GetItemText(9, 3), "Motion 3");
    EXPECT_EQ(g->GetItemText(12, 3), "3");
    EXPECT_EQ(g->GetItemText(1, 1), "-");
}

TEST_F(MotionListTest, DownloadWritesTheShownRecordInOrderThenUploads)
{
    connect();
    page->OnUpload();
    page->OnGridClick(1, 3); // motion 2
    choose(1736, 1);
    ctl<QLineEdit>(1709)->setText("-5");
    // Each of the four edits gets its own id as text, so swapped parameters would show in the
    // transcript. The order, 1717 before 1715, is that of subindexes 5 and 6.
    for (int id : {1711, 1713, 1717, 1715})
        ctl<QLineEdit>(id)->setText(QString::number(id));
    choose(1733, 0x21);
    ctl<QLineEdit>(1737)->setText(" -70 ");
    choose(1731, 0x2713);
    choose(1734, 5);
    ctl<QLineEdit>(1738)->setText("+250");
    choose(1732, 2);
    clear();
    page->OnDownload();
    // Negative entries appear as 32-bit patterns: -5 is 0xFFFFFFFB and -70 is 0xFFFFFFBA. The
    // subindexes rise from 1 to 12, whatever the order in which the controls were filled.
    const std::vector<pagetest::Write> expected = {
        {0x2712, 1, 1},      {0x2712, 2, 0xFFFFFFFB}, {0x2712, 3, 1711}, {0x2712, 4, 1713},
        {0x2712, 5, 1717},   {0x2712, 6, 1715},       {0x2712, 7, 0x21}, {0x2712, 8, 0xFFFFFFBA},
        {0x2712, 9, 0x2713}, {0x2712, 10, 5},         {0x2712, 11, 250}, {0x2712, 12, 2}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(reads(), 192u) << "the upload follows";
    EXPECT_EQ(rec.bus.accesses().front().kind, pagetest::AccessKind::Write);
    EXPECT_EQ(page->table()[2][2], -5);
}

TEST_F(MotionListTest, CombosWithoutAMatchKeepTheRecordsValues)
{
    connect();
    // None of these has an item: mode 0x80, condition type 0x30, 0x2720, which is one past the
    // last record 0x271F, and 0x2F11, a record of axis 1. A download that took the empty selection
    // for a value would overwrite them, so it has to fall back on what was uploaded.
    setRecord(0x2710, {0x80, 10, 0, 0, 0, 0, 0x30, 0, 0x2720, 0, 0, 0x2F11});
    setRecord(0x2711, {6, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    page->OnUpload();
    EXPECT_EQ(ctl<QComboBox>(1736)->currentIndex(), -1) << "MSM is no item";
    EXPECT_EQ(ctl<QComboBox>(1733)->currentIndex(), -1);
    EXPECT_EQ(ctl<QComboBox>(1731)->currentIndex(), -1);
    EXPECT_EQ(ctl<QComboBox>(1732)->currentIndex(), -1);
    EXPECT_EQ(page->grid()->GetItemText(9, 1), "10016");
    clear();
    page->OnDownload();
    std::vector<pagetest::Write> w = recordWrites(0x2710);
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[0].value & 0xFF, 0x80u);
    EXPECT_EQ(w[6].value, 0x30u);
    EXPECT_EQ(w[8].value, 0x2720u);
    EXPECT_EQ(w[11].value, 0x2F11u);

    // A click on the heading selects as well: row 0, column 2 is motion 1. In homing mode the
    // target comes from combo 1724, and method 99 is kept in the same way.
    page->OnGridClick(0, 2); // motion 1: homing with a method the list lacks
    EXPECT_EQ(ctl<QComboBox>(1736)->currentData().toInt(), 6);
    EXPECT_EQ(ctl<QComboBox>(1724)->currentIndex(), -1);
    clear();
    page->OnDownload();
    w = recordWrites(0x2710);
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[1], (pagetest::Write{0x2711, 2, 99}));
}

TEST_F(MotionListTest, RefusedEntriesWriteNothing)
{
    connect();
    page->OnUpload();
    // Text that a lenient parser would take for 12, 0, 1000 or 16 must be refused, as must
    // 2147483648, one above the int32 maximum. The lowest value, -2147483648, is accepted with
    // blanks around it and written as 0x80000000.
    const char* refused[] = {"12a", "", "1e3", "2147483648", "0x10", "1 2"};
    for (const char* text : refused) {
        ctl<QLineEdit>(1713)->setText(text);
        clear();
        prompter.expectMessage("Parameter1", fw::IDOK);
        page->OnDownload();
        EXPECT_TRUE(writes().empty()) << text;
        EXPECT_EQ(reads(), 0u) << text;
    }
    ctl<QLineEdit>(1713)->setText(" -2147483648 ");
    clear();
    page->OnDownload();
    EXPECT_EQ(recordWrites(0x2710).at(3), (pagetest::Write{0x2710, 4, 0x80000000u}));
}

TEST_F(MotionListTest, CurrentRegulationWritesZeroParameters)
{
    connect();
    // The record starts with nonzero parameters 11 to 14, so zeros in the transcript show that
    // choosing -12 cleared them and that they did not come from the drive.
    setRecord(0x2710, {1, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0});
    page->OnUpload();
    EXPECT_EQ(ctl<QLabel>(1712)->text(), "Profile Velocity");
    EXPECT_EQ(ctl<QLabel>(1712 + 2)->text(), "Profile Acceleration");
    choose(1736, -12);
    EXPECT_EQ(ctl<QLabel>(1710)->text(), "Target Current");
    EXPECT_EQ(ctl<QLabel>(1719)->text(), "mA");
    for (int id : {1711, 1713, 1717, 1715}) {
        EXPECT_EQ(ctl<QLineEdit>(id)->text(), "0");
        EXPECT_FALSE(ctl<QLineEdit>(id)->isEnabled());
    }
    clear();
    page->OnDownload();
    const auto w = recordWrites(0x2710);
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[0].value & 0xFF, 0xF4u);
    for (int k = 2; k < 6; ++k)
        EXPECT_EQ(w[static_cast<std::size_t>(k)].value, 0u) << k;
}

TEST_F(MotionListTest, StartSequenceOnEachGenerationAndAxis)
{
    struct Case {
        const char* what;
        bool firstGeneration;
        Uint32 axisCount, axis;
        std::vector<pagetest::Write> writes;
    };
    // Axis 1 shifts the indexes by 0x800: 0x2700 becomes 0x2F00 and 0x6060 becomes 0x6860. The
    // first generation takes the record at 0x4700, subindex 2, in place of 0x2700, subindex 0.
    // Mode 0x80, that is -128, and controlword 0x0F come before 0x3F, so that bit 4 rises once the
    // record and the mode are set.
    const std::vector<Case> cases = {
        {"second generation",
         false,
         1,
         0,
         {{0x2700, 0, 0x2712}, {0x6060, 0, 0x80}, {0x6040, 0, 0x0F}, {0x6040, 0, 0x3F}}},
        {"first generation",
         true,
         1,
         0,
         {{0x4700, 2, 0x4712}, {0x6060, 0, 0x80}, {0x6040, 0, 0x0F}, {0x6040, 0, 0x3F}}},
        {"second generation, axis 1",
         false,
         2,
         1,
         {{0x2F00, 0, 0x2F12}, {0x6860, 0, 0x80}, {0x6840, 0, 0x0F}, {0x6840, 0, 0x3F}}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CDeviceManager>> drives;
        if (c.firstGeneration)
            drives.push_back(CServoDriveV1::create(0, 0, 0x00000101u, 0.1088f, 1u, 0u,
                                                   drivemodel::testing::recordError));
        else
            drives.push_back(CServoDriveV2::create(0, 0, 0x20000001u, 0.2071f, c.axisCount, c.axis,
                                                   drivemodel::testing::recordError));
        connectDrives(std::move(drives));
        page->OnUpload();
        page->OnGridClick(0, 3);
        clear();
        page->OnStart();
        std::vector<pagetest::Write> w = writes();
        for (pagetest::Write& x : w)
            x.value &= x.index % 0x800 == 0x60 ? 0xFF : 0xFFFF;
        EXPECT_EQ(w, c.writes) << c.what;
        EXPECT_EQ(page->TimerInterval(IDT_MOTIONLIST_MONITOR), 50) << c.what;
        page->OnHalt();
        EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR)) << c.what;
    }
}

// While a window's job writes to the device, neither Start nor Servo On enables the axis: Start
// writes nothing at all, Servo On no controlword. Once the job let the device go, both do.
TEST_F(MotionListTest, StartAndServoOnEnableNothingWhileAJobWritesToTheDevice)
{
    connect();
    page->OnUpload();
    page->OnGridClick(0, 3);
    rec.bus.setValue(0x6041, 0, 0x0250); // switch on disabled: the enable walk would write
    const uint64_t hold = session().HoldDeviceForJob(0, {});
    clear();
    click(1705);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(writes().empty()) << writes().front();
    click(1706);
    EXPECT_TRUE(writesOf(0x6040).empty());

    session().ReleaseDevice(hold);
    // Button 1706 keeps a pressed state. If the blocked click left it down, the next one would
    // mean off, so it is brought up first and the resulting writes are cleared.
    if (ctl<QPushButton>(1706)->isChecked())
        click(1706);
    clear();
    click(1706);
    EXPECT_FALSE(writesOf(0x6040).empty()) << "Servo On after the job";
    clear();
    click(1705);
    EXPECT_EQ(writesOf(0x6040), (std::vector<Uint32>{0x0F, 0x3F})) << "Start after the job";
}

TEST_F(MotionListTest, GridClicksSelectAMotionAndTheComboMarksItsHeading)
{
    // The grid's own click notification reaches the page.
    NM_GRIDVIEW nm;
    // Sent as a notification from control 1708, this tests the page's routing as well as the
    // handler. Column 5 is motion 4, and the selection works before a connection exists.
    nm.hdr.idFrom = 1708;
    nm.hdr.code = NM_CLICK;
    nm.iRow = 4;
    nm.iColumn = 5;
    fw::SendMessage(page.get(), WM_NOTIFY, 1708, reinterpret_cast<fw::LPARAM>(&nm));
    EXPECT_EQ(page->selectedMotion(), 4);
    EXPECT_EQ(ctl<QComboBox>(1742)->currentIndex(), 4);
    page->OnGridClick(3, 0);
    EXPECT_EQ(page->selectedMotion(), 4) << "column 0 changes nothing";

    connect();
    auto* motion = ctl<QComboBox>(1742);
    motion->setCurrentIndex(7);
    emit motion->activated(7);
    EXPECT_EQ(page->selectedMotion(), 7);
    CGridCtrl* g = page->grid();
    // The heading of motion 7, column 8, carries 0x02 on top of the 0x30 of the heading in column
    // 1; the cell checked below it stays unmarked.
    EXPECT_EQ(g->GetItemState(0, 0), 0x70u);
    EXPECT_EQ(g->GetItemState(0, 1), 0x30u);
    EXPECT_EQ(g->GetItemState(5, 0), 0x50u);
    EXPECT_EQ(g->GetItemState(0, 8), 0x32u);
    EXPECT_EQ(g->GetItemState(5, 8), 0u);
}

TEST_F(MotionListTest, MonitorTimerFollowsShowHideRefreshStopStartAndHalt)
{
    page->ShowView(true);
    EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR)) << "not connected";
    page->ShowView(false);
    connect();
    page->ShowView(true);
    EXPECT_EQ(page->TimerInterval(IDT_MOTIONLIST_MONITOR), 50);
    EXPECT_EQ(reads(), 192u) << "showing uploads";
    fw::SendMessage(page.get(), WM_VIEW_STOP);
    EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR));
    fw::SendMessage(page.get(), WM_VIEW_REFRESH);
    EXPECT_TRUE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR));
    page->ShowView(false);
    EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR));
    // A refresh can reach a hidden page too, and must not start polling for a page nobody sees.
    // Start is different: it sets the timer even while the page is hidden.
    fw::SendMessage(page.get(), WM_VIEW_REFRESH);
    EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR)) << "hidden";
    page->OnStart();
    EXPECT_TRUE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR));

    // Edit 1028 changes only with the difference to record 0.
    auto* actual = ctl<QLineEdit>(1028);
    // Record 0 gives a difference of 0, the value the page begins with, so nothing counts as
    // changed and the edit stays empty. 0x2712 then gives 2.
    rec.bus.setValue(0x2701, 0, 0x2710);
    ASSERT_TRUE(page->FireTimer(IDT_MOTIONLIST_MONITOR));
    EXPECT_EQ(actual->text(), "");
    rec.bus.setValue(0x2701, 0, 0x2712);
    page->FireTimer(IDT_MOTIONLIST_MONITOR);
    EXPECT_EQ(actual->text(), "Motion 2");
    rec.bus.fail(pagetest::AccessKind::Read, 0x2701, 0, drivemodel::kResultAborted, 0x08000000);
    page->FireTimer(IDT_MOTIONLIST_MONITOR);
    EXPECT_EQ(actual->text(), "Motion 2") << "a refused read leaves it";
    // A result of 0 lifts the failure set above. The value 0 then lies 0x2710, that is 10000,
    // below record 0, and the text shows that plain difference.
    rec.bus.fail(pagetest::AccessKind::Read, 0x2701, 0, 0);
    rec.bus.setValue(0x2701, 0, 0);
    page->FireTimer(IDT_MOTIONLIST_MONITOR);
    EXPECT_EQ(actual->text(), "Motion -10000");
    page->OnHalt();
    EXPECT_FALSE(page->IsTimerSet(IDT_MOTIONLIST_MONITOR));
}

// An upload that ends early has failed: it says so and the table keeps the drive's values read
// before. A drive that refuses is asked three times; one that does not answer only once, and the
// link counts as lost.
TEST_F(MotionListTest, AnUploadStopsAfterThreeRefusalsOrOneTimeOutAndTheTableStays)
{
    const struct {
        int result;
        Uint32 abortCode;
        std::size_t reads;
        bool linkLost;
    } cases[] = {{drivemodel::kResultAborted, 0x08000000, 3, false},
                 {drivemodel::kResultNoAnswer, 0, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        connect();
        setRecord(0x2710, {1, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        page->OnUpload();
        rec.bus.failAll(c.result, c.abortCode);
        clear();
        prompter.expectMessage("could not be read", fw::IDOK);
        click(1703);
        EXPECT_EQ(reads(), c.reads);
        EXPECT_EQ(session().linkLost(), c.linkLost);
        EXPECT_EQ(page->table()[0][kTarget], 1000);
        EXPECT_EQ(page->grid()->GetItemText(2, 1), "1000");
        EXPECT_EQ(ctl<QLineEdit>(1709)->text(), "1000");
        rec.bus.clearFailures();
    }
}

// A single refused read in an upload that goes on leaves its field unread: "-" in the grid and
// its edit, no selection in its combo; Download refuses until the user has set each one, naming
// the first, and Export refuses while any is unread.
TEST_F(MotionListTest, FieldsNotReadAreShownAsSuchAndNeverWrittenUnset)
{
    connect();
    setRecord(0x2712, {1, 500, 10, 20, 30, 40, 3, 7, 0x2713, 0, 0, 0});
    // Three reads fail here too, yet the upload goes on: subindexes 3 to 6 and 8 succeed in
    // between, so there are not three refusals in a row.
    for (Uint8 sub : {2, 7, 9})
        rec.bus.fail(pagetest::AccessKind::Read, 0x2712, sub, drivemodel::kResultAborted,
                     0x08000000);
    page->OnUpload();
    for (int row : {2, 7, 9})
        EXPECT_EQ(page->grid()->GetItemText(row, 3), "-") << row;
    EXPECT_EQ(page->grid()->GetItemText(3, 3), "10");
    pick(1742, 2);
    EXPECT_EQ(ctl<QLineEdit>(1709)->text(), "-");
    EXPECT_EQ(ctl<QComboBox>(1733)->currentIndex(), -1);
    EXPECT_EQ(ctl<QComboBox>(1731)->currentIndex(), -1);
    EXPECT_EQ(ctl<QLineEdit>(1711)->text(), "10");

    const QString path = QDir::temp().filePath("never-written.mlf");
    prompter.expectMessage("Motion 2 Target was not read", fw::IDOK);
    page->OnExportMotionList();
    EXPECT_FALSE(QFile::exists(path));

    clear();
    // Each message names the first field still unset, in subindex order: 2, then 7, then 9.
    // Setting one moves the refusal on to the next, and the twelve writes go out when none is
    // left.
    prompter.expectMessage("Motion 2 Target was not read", fw::IDOK);
    click(1702);
    type(1709, "750");
    prompter.expectMessage("Motion 2 Type0 was not read", fw::IDOK);
    click(1702);
    pick(1733, 3);
    prompter.expectMessage("Motion 2 Next 0 was not read", fw::IDOK);
    click(1702);
    EXPECT_TRUE(writes().empty());
    // Index 5 is record 0, so 5 + 4 selects motion 4, written as 0x2710 + 4 = 0x2714.
    pick(1731, 5 + 4);
    click(1702);
    const auto w = recordWrites(0x2710);
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[1], (pagetest::Write{0x2712, 2, 750}));
    EXPECT_EQ(w[6], (pagetest::Write{0x2712, 7, 3}));
    EXPECT_EQ(w[8], (pagetest::Write{0x2712, 9, 0x2714}));
}

// A motion chosen in the combo while disconnected is the motion the page acts on.
TEST_F(MotionListTest, AMotionChosenWhileDisconnectedIsTheOneStarted)
{
    page->ShowView(true);
    pick(1742, 5);
    EXPECT_EQ(page->selectedMotion(), 5);
    connect();
    // The refresh uploads the new drive's records but must keep motion 5 selected; 0x2710 + 5 is
    // the 0x2715 that Start writes.
    fw::SendMessage(page.get(), WM_VIEW_REFRESH); // as the frame does after connecting
    EXPECT_EQ(reads(), 192u);
    EXPECT_EQ(ctl<QComboBox>(1742)->currentText(), "Motion 5");
    clear();
    click(1705);
    EXPECT_EQ(writesOf(0x2700), std::vector<Uint32>{0x2715});
}

// ---- Files ----

class MotionListFiles : public MotionListTest {
public:
    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray contents(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& file, const std::string& text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    QTemporaryDir dir;
};

TEST_F(MotionListFiles, ExportCancelUpperCaseNameAndOverwrite)
{
    // An empty path is how the script cancels a file dialog, for saving here and for opening
    // further down.
    prompter.expectSaveFile("");
    page->OnExportMotionList();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    const QByteArray fresh = QByteArray::fromStdString(WriteMotionList(MotionTable{}));
    prompter.expectSaveFile(path("list.MLF"));
    page->OnExportMotionList();
    // The capital extension does not count as one, so .mlf is appended to it.
    EXPECT_EQ(contents(path("list.MLF.mlf")), fresh);
    EXPECT_FALSE(QFile::exists(path("list.MLF")));

    // The appended name is asked about; "No" keeps the old file.
    write(path("old.mlf"), "keep");
    // The dialog knew the name old, not old.mlf, so the page itself has to ask before it replaces
    // the latter.
    prompter.expectSaveFile(path("old")).expectMessage("already exists", fw::IDNO);
    page->OnExportMotionList();
    EXPECT_EQ(contents(path("old.mlf")), "keep");
    prompter.expectSaveFile(path("old")).expectMessage("already exists", fw::IDYES);
    page->OnExportMotionList();
    EXPECT_EQ(contents(path("old.mlf")), fresh);
    EXPECT_EQ(prompter.seen().front().flags, 0u) << "the dialog asks about the chosen name";
}

TEST_F(MotionListFiles, AnUnwritableExportSaysWhereAndWhy)
{
    write(path("plain"), "x");
    // One export fails because a plain file stands where a folder is needed, the other because a
    // folder has the name of the list. The first message has to hold the full path.
    prompter.expectSaveFile(path("plain/list.mlf")).expectMessage(path("plain/list.mlf"), fw::IDOK);
    page->OnExportMotionList();
    ASSERT_TRUE(QDir().mkdir(path("taken.mlf")));
    prompter.expectSaveFile(path("taken.mlf")).expectMessage("could not be written", fw::IDOK);
    page->OnExportMotionList();
    EXPECT_TRUE(QFileInfo(path("taken.mlf")).isDir()) << "what stood there stays";
}

// Export writes as every saved file is written: a read-only list stays as it was (also for root)
// and the message says why, and a list kept as a link is written into its target.
TEST_F(MotionListFiles, ExportKeepsAReadOnlyFileAndALink)
{
    write(path("frozen.mlf"), "keep");
    // The mode bits do not stop root from opening the file for writing, so the page must look at
    // the permissions instead of waiting for the open to fail.
    ASSERT_EQ(::chmod(QFile::encodeName(path("frozen.mlf")).constData(), 0444), 0);
    prompter.expectSaveFile(path("frozen.mlf"))
        .expectMessage(path("frozen.mlf") + ":\nThe file is read-only.", fw::IDOK);
    click(1701);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_EQ(contents(path("frozen.mlf")), "keep");
    EXPECT_FALSE(QFileInfo(path("frozen.mlf")).permissions().testFlag(QFileDevice::WriteOwner));

    write(path("shared.mlf"), "keep");
    // Saving by renaming a new file over the name would replace the link and leave its target old,
    // so both the link and the target's contents are checked.
    ASSERT_TRUE(QFile::link(path("shared.mlf"), path("linked.mlf")));
    prompter.expectSaveFile(path("linked.mlf"));
    click(1701);
    EXPECT_TRUE(prompter.allAnswered());
    EXPECT_TRUE(QFileInfo(path("linked.mlf")).isSymLink());
    EXPECT_EQ(contents(path("shared.mlf")),
              QByteArray::fromStdString(WriteMotionList(MotionTable{})));
}

TEST_F(MotionListFiles, ImportsRefusedAndCancelledLeaveTheTable)
{
    // The contents are a good list, so the refusal rests on the extension alone.
    write(path("list.MLF"), WriteMotionList(extremes()));
    prompter.expectOpenFile(path("list.MLF"))
        .expectMessage("Motor Paramter 파일이 아닙니다.", fw::IDOK);
    page->OnImportMotionList();
    prompter.expectOpenFile("");
    page->OnImportMotionList();
    prompter.expectOpenFile(path("missing.mlf")).expectMessage("could not be opened", fw::IDOK);
    page->OnImportMotionList();
    std::string bad = WriteMotionList(extremes());
    // The doubled TAB adds an empty value, and the message counts 14 values: the count is checked
    // before the single fields.
    bad.replace(bad.find('\t'), 1, "\t\t");
    write(path("bad.mlf"), bad);
    prompter.expectOpenFile(path("bad.mlf")).expectMessage("Line 1 holds 14 values", fw::IDOK);
    page->OnImportMotionList();
    EXPECT_EQ(page->table(), MotionTable{});
    EXPECT_FALSE(page->holdsUnwrittenImport());
    // Four file dialogs and three refusals make seven; an eighth entry would be the summary of an
    // import.
    EXPECT_EQ(prompter.seen().size(), 7u) << "no summary after a refusal or a cancel";
}

// A cut file read after a good import leaves the good one in the table and the grid.
TEST_F(MotionListFiles, ACutImportKeepsTheTableBeforeIt)
{
    MotionTable t{};
    t[15][kNextMotionB] = 217;
    const std::string text = WriteMotionList(t);
    write(path("good.mlf"), text);
    // The message after a good import shows the values with TABs, one of them even behind the last
    // value, which is how 217 is found between two.
    prompter.expectOpenFile(path("good.mlf")).expectMessage("\t217\t", fw::IDOK);
    page->OnImportMotionList();
    ASSERT_EQ(page->table(), t);

    MotionTable other = t;
    other[0][kTarget] = 5;
    other[15][kNextMotionB] = 2;
    const std::string otherText = WriteMotionList(other);
    // Just the final CR LF is missing, and the last value 2 is complete, so a tolerant reader
    // would accept the list. Target 5 of motion 0 would then show in the grid, where 0 has to
    // stay.
    write(path("cut.mlf"), otherText.substr(0, otherText.size() - 2));
    prompter.expectOpenFile(path("cut.mlf"))
        .expectMessage("Line 16 has no line end: the file was cut short.", fw::IDOK);
    page->OnImportMotionList();
    EXPECT_EQ(page->table(), t);
    EXPECT_EQ(page->grid()->GetItemText(2, 1), "0") << "the grid keeps the good import";
    EXPECT_TRUE(prompter.allAnswered());
}

TEST_F(MotionListFiles, WhatIsNotARegularFileIsRefusedWithoutBlocking)
{
    // A pipe without a writer would block the open; a link to /dev/zero never ends.
    ASSERT_EQ(::mkfifo(path("pipe.mlf").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.mlf")));
    for (const char* name : {"pipe.mlf", "zero.mlf"}) {
        SCOPED_TRACE(name);
        prompter.expectOpenFile(path(name)).expectMessage("not a regular file", fw::IDOK);
        page->OnImportMotionList();
    }
    EXPECT_EQ(page->table(), MotionTable{});
    EXPECT_FALSE(page->holdsUnwrittenImport());
}

TEST_F(MotionListFiles, AGoodImportRefreshesTheGridAndTheControls)
{
    MotionTable t{};
    // The thirteen values follow the field order: 3 is the mode, 500 the target, 5 the first
    // condition type, whose unit is ms, and 10003 its link, item 5 + 3 = 8 with the default base
    // 10000. Nothing is connected, so the display must come from the table alone.
    t[0] = {{9, 3, 500, 1, 2, 3, 4, 5, 600, 10003, 1, 7, 2}};
    t[3] = {{0, 6, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    write(path("good.mlf"), WriteMotionList(t));
    prompter.expectOpenFile(path("good.mlf")).expectMessage("3\t500\t1\t", fw::IDOK);
    page->OnImportMotionList();
    EXPECT_EQ(page->table(), t);
    EXPECT_TRUE(page->holdsUnwrittenImport());
    EXPECT_EQ(page->grid()->GetItemText(1, 1), "PVM");
    EXPECT_EQ(page->grid()->GetItemText(9, 1), "Motion 3") << "the base before any upload";
    EXPECT_EQ(page->grid()->GetItemText(1, 4), "HM");
    EXPECT_EQ(ctl<QComboBox>(1736)->currentData().toInt(), 3);
    EXPECT_EQ(ctl<QLineEdit>(1709)->text(), "500");
    EXPECT_EQ(ctl<QComboBox>(1731)->currentIndex(), 8);
    EXPECT_EQ(ctl<QLabel>(1739)->text(), "ms");
}

TEST_F(MotionListFiles, DownloadAsksToWriteAllOfAnImport)
{
    MotionTable t = extremes();
    // Modes, condition types and links are set to plain values; targets and parameters keep the
    // extremes, so the writes also cover both ends of int32.
    for (MotionRecordRow& r : t)
        r[kMode] = 1, r[kConditionTypeA] = 0, r[kConditionTypeB] = 0, r[kNextMotionA] = 0,
        r[kNextMotionB] = 0;
    write(path("all.mlf"), WriteMotionList(t));
    const auto import = [&] {
        prompter.expectOpenFile(path("all.mlf")).expectMessage("\t", fw::IDOK);
        page->OnImportMotionList();
    };
    connect();
    import();
    // Cancel touches neither the bus nor the import, Yes writes the 16 records and then uploads,
    // No writes just the 12 values of the motion shown.
    prompter.expectMessage("Write all 16 motions", fw::IDCANCEL);
    clear();
    page->OnDownload();
    EXPECT_TRUE(rec.bus.accesses().empty());
    EXPECT_TRUE(page->holdsUnwrittenImport());

    prompter.expectMessage("Write all 16 motions", fw::IDYES);
    page->OnDownload();
    const auto w = recordWrites(0x2710);
    ASSERT_EQ(w.size(), 192u);
    // Twelve writes per motion, with the target at subindex 2, put motion m's target at m * 12 +
    // 1: 37 for motion 3.
    for (int m = 0; m < 16; ++m)
        EXPECT_EQ(static_cast<int32_t>(w[static_cast<std::size_t>(m * 12 + 1)].value),
                  t[static_cast<std::size_t>(m)][kTarget])
            << m;
    EXPECT_EQ(reads(), 192u);
    EXPECT_FALSE(page->holdsUnwrittenImport());

    import();
    prompter.expectMessage("Write all 16 motions", fw::IDNO);
    clear();
    page->OnDownload();
    EXPECT_EQ(recordWrites(0x2710).size(), 12u);
}

// An unwritten import survives show and refresh (the record base still follows the selected
// axis) and a failed upload; the Upload button asks before replacing it.
TEST_F(MotionListFiles, AnUnwrittenImportIsKeptUntilWrittenOrDiscarded)
{
    MotionTable t{};
    t[1][kTarget] = 1000;
    write(path("held.mlf"), WriteMotionList(t));
    std::vector<std::unique_ptr<CDeviceManager>> drives;
    for (Uint32 axis : {0u, 1u})
        drives.push_back(CServoDriveV2::create(0, 0, 0x20000001u, 0.2071f, 2u, axis,
                                               drivemodel::testing::recordError));
    connectDrives(std::move(drives));
    page->ShowView(true);
    prompter.expectOpenFile(path("held.mlf")).expectMessage("\t", fw::IDOK);
    page->OnImportMotionList();
    QLabel* state = ctl<QLabel>(1743);
    EXPECT_TRUE(state->isVisibleTo(page.get()));

    clear();
    page->ShowView(false);
    page->ShowView(true);
    fw::SendMessage(page.get(), WM_VIEW_REFRESH);
    // Without an import, showing the page uploads 192 values; here not one record is read, because
    // that would overwrite the list.
    EXPECT_EQ(reads(), 0u);
    EXPECT_EQ(page->table(), t);

    // Another axis: Start writes that axis's record index.
    ASSERT_TRUE(session().Select(1));
    fw::SendMessage(page.get(), WM_VIEW_REFRESH);
    EXPECT_EQ(page->recordBase(), 0x2F10);
    EXPECT_EQ(page->table(), t);
    page->OnGridClick(0, 2);
    clear();
    QTest::mouseClick(ctl<QPushButton>(1705), Qt::LeftButton);
    EXPECT_EQ(writesOf(0x2F00), std::vector<Uint32>{0x2F11});

    prompter.expectMessage("Discard the imported list", fw::IDNO);
    clear();
    QTest::mouseClick(ctl<QPushButton>(1703), Qt::LeftButton);
    EXPECT_TRUE(rec.bus.accesses().empty());
    // Agreeing to discard is not enough: a successful upload is what replaces the table, so after
    // a failed one the list, its flag and the visible label 1743 are still there.
    rec.bus.failAll(-5);
    prompter.expectMessage("Discard the imported list", fw::IDYES)
        .expectMessage("could not be read", fw::IDOK);
    QTest::mouseClick(ctl<QPushButton>(1703), Qt::LeftButton);
    EXPECT_EQ(page->table(), t);
    EXPECT_TRUE(page->holdsUnwrittenImport());
    EXPECT_TRUE(state->isVisibleTo(page.get()));
}

TEST_F(MotionListFiles, AWriteThatStopsKeepsTheTable)
{
    MotionTable t{};
    t[4][kTarget] = 44;
    write(path("x.mlf"), WriteMotionList(t));
    prompter.expectOpenFile(path("x.mlf")).expectMessage("\t", fw::IDOK);
    page->OnImportMotionList();
    connect();
    // Three refused writes end the download, far short of 192. The upload that follows a full
    // write must not run, or it would replace the list; the flag stays set, so the import still
    // counts as unwritten.
    rec.bus.failAll(drivemodel::kResultAborted, 0x08000000);
    prompter.expectMessage("Write all 16 motions", fw::IDYES)
        .expectMessage("stopped answering", fw::IDOK);
    page->OnDownload();
    EXPECT_EQ(recordAccesses(pagetest::AccessKind::Write), 3u);
    EXPECT_EQ(reads(), 0u) << "no upload over the table";
    EXPECT_EQ(page->table()[4][kTarget], 44);
    EXPECT_TRUE(page->holdsUnwrittenImport());
}

} // namespace
