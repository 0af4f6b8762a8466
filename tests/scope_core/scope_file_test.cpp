/*
 * Checks the scope file reader and writer against exact bytes, broken input and the file system.
 * Most tests build text or a filled display, push it through the writer, the file reader or the
 * stream parser, and compare the content, error text or saved bytes that come out. Tests of pure
 * parsing feed a string stream; those about sizes, modes, links and missing paths use real files
 * in a directory made for the one test. Two layouts are covered: one with five settings lines
 * before the names line, and an older one that starts at the names line. Refused input must also
 * leave the caller's content as it was, which the tests see by planting a name first.
 */
#include "scope/core/scope_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace scope;
namespace fs = std::filesystem;

// Gives each test its own directory under the system's temporary one, made before the body and
// removed after it, so tests can reuse names such as a.ntsf without seeing each other's files.
class ScopeFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps runs side by side apart, and the test name keeps the tests of one
        // run apart. The test name is only known while a test runs, so this belongs in SetUp.
        dir = fs::temp_directory_path()
              / ("scope_file_test_" + std::to_string(::getpid()) + "_"
                 + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Runs after a failed assertion too. Links are removed as links, so what they point to, such
    // as /dev/zero, is not touched.
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) { return (dir / name).string(); }
    // Reads the bytes as they are, so line ends and trailing blanks count in comparisons. A file
    // that cannot be opened gives an empty string, not an error.
    static std::string slurp(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the text is on file before the caller goes on to read it.
    static void spit(const std::string& p, const std::string& text)
    {
        std::ofstream(p, std::ios::binary) << text;
    }

    fs::path dir;
};

// Channels 1 and 4 are on, with gaps before, between and after them, so a column number can't pass
// for a channel number. The channels that are off still have graphs and colors, which would show
// up in the output if the writer took them.
ScopeChannelSettings channels14()
{
    ScopeChannelSettings ch;
    ch.enabled = {0, 1, 0, 0, 1, 0, 0, 0};
    ch.signal = {0, 3, 0, 0, 12, 0, 0, 0};
    ch.subindex = {0, 0, 0, 0, 2, 0, 0, 0};
    ch.graph = {0, 0, 1, 1, 2, 2, 3, 3};
    ch.color = {1, 0xC27700, 3, 4, 0xFF005F, 6, 7, 8};
    return ch;
}

// Appends n records 1 ms apart, starting at time 0 on each call. Only channels 1 and 4 carry
// values: record 2 has time 0.002, 3.0 on channel 1 and -0.5 on channel 4.
void fill(ScopeDisplay& d, int n, const ScopeChannelSettings& ch)
{
    std::vector<ScopeSampleRecord> recs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        recs[i].time = i * 0.001;
        recs[i].values = {0, i * 1.5, 0, 0, -i * 0.25, 0};
    }
    // The display is fed at most 10000 records a call: 20000 records go in as two calls, 1500 as
    // one.
    for (int at = 0; at < n; at += 10000)
        d.Append(recs.data() + at, std::min(10000, n - at), ch);
}

TEST_F(ScopeFile, WritesTheFormatByteForByte)
{
    ScopeDisplay d;
    fill(d, 2, channels14());
    // The writer never follows the user's locale.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The German locale has a decimal comma, so a writer that followed it would give 1,500 here.
    // Where that locale is not installed, setlocale returns null and changes nothing, and there is
    // nothing to set back.
    ASSERT_TRUE(WriteScopeFile(path("a.ntsf"), channels14(), {"", "Vel ", "", "", "Pos", ""}, d));
    if (old)
        std::setlocale(LC_NUMERIC, "C");
    // Each field ends in a blank and a tab, the last one too. The name "Vel " brings its own
    // blank, hence two before the tab. Colors are decimal: 0xC27700 is 12744448. Times have six
    // decimals and values three.
    EXPECT_EQ(slurp(path("a.ntsf")), "ChannelNumber\t1 \t4 \t\n"
                                     "GraphParameter\t3 \t12 \t\n"
                                     "graphParameterSi\t0 \t2 \t\n"
                                     "graphSelect\t0 \t2 \t\n"
                                     "graphColor\t12744448 \t16711775 \t\n"
                                     "Time(sec) \tVel  \tPos \t\n"
                                     "0.000000 \t0.000 \t0.000 \t\n"
                                     "0.001000 \t1.500 \t-0.250 \t\n");
}

// The format has no gap: a sample the drive did not give is written as 0 (the pane asks first).
TEST_F(ScopeFile, AGapIsWrittenAsZero)
{
    // Each of the two columns gets one gap and one real value, in different records, so a zero
    // can't come from dropping a whole row or column.
    ScopeDisplay d;
    std::vector<ScopeSampleRecord> recs(2);
    recs[0].values = {0, kUnreadSample, 0, 0, -0.25, 0};
    recs[1].time = 0.001;
    recs[1].values = {0, 1.5, 0, 0, kUnreadSample, 0};
    d.Append(recs.data(), 2, channels14());
    ASSERT_TRUE(WriteScopeFile(path("a.ntsf"), channels14(), {"", "Vel", "", "", "Pos", ""}, d));
    const std::string text = slurp(path("a.ntsf"));
    EXPECT_NE(text.find("Time(sec) \tVel \tPos \t\n"
                        "0.000000 \t0.000 \t-0.250 \t\n"
                        "0.001000 \t1.500 \t0.000 \t\n"),
              std::string::npos)
        << text;
}

// The writer puts a blank and a tab after a name and the reader takes off only the tab, so "Vel"
// comes back as "Vel ". Code that compares names after loading must expect this.
TEST_F(ScopeFile, RoundTripGainsABlankPerName)
{
    ScopeDisplay d;
    fill(d, 3, channels14());
    ASSERT_TRUE(WriteScopeFile(path("a.ntsf"), channels14(), {"", "Vel", "", "", "Pos", ""}, d));
    ScopeFileContent c;
    std::string error;
    ScopeChannelSettings other; // loading replaces what the file names
    ASSERT_TRUE(ReadScopeFile(path("a.ntsf"), other, c, error)) << error;
    // Maps a file column to its channel: column 0 is channel 1, column 1 is channel 4, and -1
    // marks columns the file does not have.
    EXPECT_EQ(c.map, (std::array<int, 6>{1, 4, -1, -1, -1, -1}));
    EXPECT_EQ(c.channels.enabled, (std::array<int32_t, 8>{0, 1, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(c.channels.signal[4], 12);
    EXPECT_EQ(c.channels.subindex[4], 2);
    EXPECT_EQ(c.channels.graph[4], 2);
    EXPECT_EQ(c.channels.color[1], 0xC27700);
    EXPECT_EQ(c.names[1], "Vel ");
    EXPECT_EQ(c.names[4], "Pos ");
    ASSERT_EQ(c.records.size(), 3u);
    EXPECT_DOUBLE_EQ(c.records[2].values[1], 3.0);
    EXPECT_DOUBLE_EQ(c.records[2].values[4], -0.5);
    EXPECT_DOUBLE_EQ(c.recordDuration, 0.002);
}

// Without settings lines the columns go to channels 0, 1 and so on in order. The input also has CR
// LF ends and a blank line between the data lines, which must neither end the reading nor count as
// a record.
TEST_F(ScopeFile, OlderLayoutLoadsItsColumnsOnGraphZero)
{
    spit(path("old.ntsf"), "Time(sec) \tA \tB \t\r\n0.5 \t1 \t2 \t\r\n\r\n1.0 \t3 \t\r\n");
    ScopeFileContent c;
    std::string error;
    ScopeChannelSettings cur;
    // All channels start switched on, so the result shows that loading switches off those without
    // a column.
    cur.enabled.fill(1);
    ASSERT_TRUE(ReadScopeFile(path("old.ntsf"), cur, c, error)) << error;
    EXPECT_EQ(c.channels.enabled, (std::array<int32_t, 8>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.channels.graph, (std::array<int32_t, 8>{0, 0, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(c.names[0], "A ");
    EXPECT_EQ(c.names[1], "B ");
    ASSERT_EQ(c.records.size(), 2u);
    // A value the line does not give keeps the previous line's.
    EXPECT_DOUBLE_EQ(c.records[1].values[1], 2.0);
    // The duration is the last line's time, not the span between first and last, which would be
    // 0.5 here.
    EXPECT_DOUBLE_EQ(c.recordDuration, 1.0);
}

// Channel 7 is not one of the six that can have a column, so the first column is left out. The
// second keeps its place: channel 2 takes the second value of each settings line, signal 6 and not
// 5.
TEST_F(ScopeFile, UnknownChannelsAndKeysAreSkipped)
{
    spit(path("a.ntsf"), "ChannelNumber\t7 \t2 \t\nGraphParameter\t5 \t6 \t\nSomething\t1 \t\n"
                         "graphSelect\t1 \t1 \t\ngraphColor\t9 \t9 \t\n5.0 \t8 \t9 \t\n");
    ScopeFileContent c;
    std::string error;
    ASSERT_TRUE(ReadScopeFile(path("a.ntsf"), ScopeChannelSettings{}, c, error)) << error;
    EXPECT_EQ(c.channels.enabled, (std::array<int32_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.channels.signal[2], 6);
    EXPECT_EQ(c.channels.subindex[2], 0); // that line was another key
    // The five header lines are taken whatever they hold: the data line went as the names line.
    EXPECT_TRUE(c.records.empty());
    // With no record to take a time from, the duration is 60.
    EXPECT_DOUBLE_EQ(c.recordDuration, 60.0);
}

// Each case has one fault, and all of them must give the same error text. A file that is not there
// gets a different one, so the user can tell a bad file from a failed open.
TEST_F(ScopeFile, BadFilesAreRefusedWithTheirText)
{
    const std::string header = "Time(sec) \tA \t\n";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other key", "Hello\t1 \t\n"},
        {"letters in a value", header + "0.1 \tabc \t\n"},
        {"comma decimal", header + "0,1 \t1 \t\n"},
        {"nan", header + "0.1 \tnan \t\n"},
        {"inf time", header + "inf \t1 \t\n"},
        {"time backwards", header + "0.2 \t1 \t\n0.1 \t1 \t\n"},
        {"text after a number", header + "0.1x \t1 \t\n"},
        {"bad channel number", "ChannelNumber\tone \t\n"},
        {"long line", header + "0.1 \t" + std::string(5000, '1') + " \t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit(path("bad.ntsf"), c.text);
        ScopeFileContent content;
        // Shows that a refusal leaves the caller's content alone: a reader that filled it while
        // parsing would have overwritten this name by the time it met a fault in a later line.
        content.names[0] = "untouched";
        std::string error;
        EXPECT_FALSE(ReadScopeFile(path("bad.ntsf"), ScopeChannelSettings{}, content, error));
        EXPECT_EQ(error, kScopeFileBadContent);
        EXPECT_EQ(content.names[0], "untouched");
    }
    std::string error;
    ScopeFileContent content;
    EXPECT_FALSE(ReadScopeFile(path("missing.ntsf"), ScopeChannelSettings{}, content, error));
    EXPECT_EQ(error, kScopeFileOpenFailed);
}

// The same rule for the layout with settings lines. In the last case channel 9 does not exist and
// its column is skipped, yet the x in it still refuses the file: values are checked whether or not
// they are kept.
TEST_F(ScopeFile, FaultsInTheSixLineLayoutRefuseTheFile)
{
    const std::string numbers = "ChannelNumber\t1 \t9 \t\n";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"bad setting", numbers + "GraphParameter\t3 \tx \t\n"},
        {"header cut short", numbers + "GraphParameter\t3 \t4 \t\ngraphParameterSi\t0 \t0 \t\n"},
        {"long header line", numbers + "GraphParameter\t" + std::string(5000, '1') + " \t\n"},
        {"bad value of a column without channel",
         numbers
             + "GraphParameter\t3 \t4 \t\ngraphParameterSi\t0 \t0 \t\ngraphSelect\t0 \t0 \t\n"
               "graphColor\t1 \t2 \t\nTime(sec) \tA \tB \t\n0.1 \t1 \tx \t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        ScopeFileContent content;
        content.names[1] = "untouched";
        std::string error;
        EXPECT_FALSE(ParseScopeFile(in, ScopeChannelSettings{}, content, error));
        EXPECT_EQ(error, kScopeFileBadContent);
        EXPECT_EQ(content.names[1], "untouched");
    }
}

// The second line gives only A, so B stays 2 from the line before. This is allowed because the
// line has its line end; the next test covers a last line without one.
TEST_F(ScopeFile, AShortDataLineKeepsThePreviousLinesValues)
{
    std::istringstream in("Time(sec) \tA \tB \t\n0.1 \t1 \t2 \t\n0.2 \t3 \t\n");
    ScopeFileContent content;
    std::string error;
    ASSERT_TRUE(ParseScopeFile(in, ScopeChannelSettings{}, content, error)) << error;
    ASSERT_EQ(content.records.size(), 2u);
    EXPECT_DOUBLE_EQ(content.records[1].values[0], 3.0);
    EXPECT_DOUBLE_EQ(content.records[1].values[1], 2.0);
    EXPECT_DOUBLE_EQ(content.recordDuration, 0.2);
}

// Text that stops without a line end may come from a cut file, and -9 could be the start of
// -99.000. Such a last line counts only if every named column is there and closed by its blank and
// tab; otherwise it is dropped and reported, while the load still succeeds.
TEST_F(ScopeFile, ALastLineWithoutLineEndIsReadOnlyWhole)
{
    const std::string names = "Time(sec) \tA \tB \t\n";
    const std::string first = "0.100000 \t1.000 \t2.000 \t\n";
    const std::string sixLines = "ChannelNumber\t0 \t1 \t\nGraphParameter\t3 \t4 \t\n"
                                 "graphParameterSi\t0 \t0 \t\ngraphSelect\t0 \t0 \t\n"
                                 "graphColor\t1 \t2 \t\n";
    // The dropped line's number counts from 1 over the whole text. With five settings lines, the
    // names line, one data line and a blank line before it, the cut line is 9. A dropped line
    // leaves the first record, with values 1 and 2, as the last.
    struct Case {
        const char* name;
        std::string text;
        int64_t droppedLine; // 0: the last line is read
        double a, b;         // the last record's values
    } cases[] = {
        {"a value cut inside its digits", names + first + "0.200000 \t3.000 \t-9", 3, 1, 2},
        {"the last column dropped", names + first + "0.200000 \t3.000 \t", 3, 1, 2},
        {"cut before the last tab", names + first + "0.200000 \t3.000 \t-99.000 ", 3, 1, 2},
        {"cut inside the time", names + first + "0.2", 3, 1, 2},
        {"a field without its blank", names + first + "0.200000 \t3.000\t-99.000 \t", 3, 1, 2},
        {"counted with the header and a blank line",
         sixLines + names + first + "\n0.200000 \t3.000 \t-9", 9, 1, 2},
        {"whole", names + first + "0.200000 \t3.000 \t-99.000 \t", 0, 3, -99},
        {"whole, cut after its CR", names + first + "0.200000 \t3.000 \t-99.000 \t\r", 0, 3, -99},
        {"whole with a column more", names + first + "0.200000 \t3.000 \t-99.000 \t7 \t", 0, 3,
         -99},
        // With its line end a line may give fewer columns; the others keep their values.
        {"short but ended", names + first + "0.200000 \t3.000 \t\n", 0, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        ScopeFileContent content;
        std::string error;
        ASSERT_TRUE(ParseScopeFile(in, ScopeChannelSettings{}, content, error)) << error;
        EXPECT_EQ(content.droppedLine, c.droppedLine);
        // Counts the data lines that were taken, so a dropped one is not in it.
        EXPECT_EQ(content.lines, c.droppedLine ? 1 : 2);
        ASSERT_EQ(content.records.size(), static_cast<std::size_t>(content.lines));
        EXPECT_DOUBLE_EQ(content.records.back().values[0], c.a);
        EXPECT_DOUBLE_EQ(content.records.back().values[1], c.b);
        EXPECT_DOUBLE_EQ(content.recordDuration, c.droppedLine ? 0.1 : 0.2);
    }
    EXPECT_NE(CutLineNotice(1207).find("line 1207"), std::string::npos);
}

// Only the exact lower-case ending of the file name counts, not one in a directory's name. The
// save path gets the extension whenever this check fails, so x.NTSF becomes x.NTSF.ntsf.
TEST_F(ScopeFile, ExtensionIsCaseSensitive)
{
    EXPECT_TRUE(HasScopeExtension("/a/b.c/x.ntsf"));
    EXPECT_FALSE(HasScopeExtension("/a/x.NTSF"));
    EXPECT_FALSE(HasScopeExtension("/a.ntsf/x"));
    EXPECT_EQ(ScopeSavePath("/a/x.NTSF"), "/a/x.NTSF.ntsf");
    EXPECT_EQ(ScopeSavePath("/a/x.ntsf"), "/a/x.ntsf");
    EXPECT_EQ(ScopeSavePath("/a/x"), "/a/x.ntsf");
}

TEST_F(ScopeFile, ValuesAndTimesOfAnyMagnitudeSaveAndLoadBack)
{
    // The largest finite doubles need over 300 digits in the file's fixed notation.
    const double big[] = {1e59, 1e61, -1e120, 1.7976931348623157e308};
    std::string text = "Time(sec) \tA \t\n";
    double time = 0;
    for (double v : big) {
        char line[1024];
        // 17 significant digits bring a double back exactly. The times run 0, 1e100, 1e150, 1e200,
        // rising because a time that goes backwards refuses the file.
        std::snprintf(line, sizeof line, "%.17g \t%.17g \t\n", time, v);
        text += line;
        time = time == 0 ? 1e100 : time * 1e50;
    }
    spit(path("big.ntsf"), text);
    ScopeFileContent first;
    std::string error;
    ASSERT_TRUE(ReadScopeFile(path("big.ntsf"), ScopeChannelSettings{}, first, error)) << error;
    ScopeDisplay d;
    d.Append(first.records.data(), static_cast<int>(first.records.size()), first.channels);
    ASSERT_TRUE(WriteScopeFile(path("again.ntsf"), first.channels, first.names, d));

    ScopeFileContent again;
    ASSERT_TRUE(ReadScopeFile(path("again.ntsf"), ScopeChannelSettings{}, again, error)) << error;
    ASSERT_EQ(again.records.size(), first.records.size());
    for (std::size_t r = 0; r < first.records.size(); ++r) {
        // Compared for exact equality. Doubles of this size are whole numbers, so the fixed count
        // of decimals in the saved file loses nothing.
        EXPECT_EQ(again.records[r].time, first.records[r].time) << r;
        EXPECT_EQ(again.records[r].values[0], first.records[r].values[0]) << r;
    }
}

TEST_F(ScopeFile, LargeFilesLoadAndSaveBackWhole)
{
    // Both counts are above the 1000 records the window shows, so a save that wrote only the
    // window would come out short.
    for (int lines : {1500, 20000}) {
        SCOPED_TRACE(lines);
        ScopeDisplay written;
        fill(written, lines, channels14());
        ASSERT_EQ(written.historyCount(), lines);
        ASSERT_TRUE(
            WriteScopeFile(path("big.ntsf"), channels14(), {"", "V", "", "", "P", ""}, written));

        ScopeFileContent c;
        std::string error;
        ASSERT_TRUE(ReadScopeFile(path("big.ntsf"), ScopeChannelSettings{}, c, error)) << error;
        ASSERT_EQ(c.records.size(), static_cast<std::size_t>(lines));
        // Fed to the display in chunks the sample buffer holds.
        ScopeDisplay loaded;
        for (std::size_t at = 0; at < c.records.size(); at += 10000)
            loaded.Append(c.records.data() + at,
                          static_cast<int>(std::min<std::size_t>(10000, c.records.size() - at)),
                          c.channels);
        EXPECT_EQ(loaded.count(), 1000); // the window shows the newest ones
        EXPECT_DOUBLE_EQ(loaded.newestTime(), (lines - 1) * 0.001);
        EXPECT_EQ(loaded.historyCount(), lines);

        ASSERT_TRUE(
            WriteScopeFile(path("again.ntsf"), c.channels, {"", "V", "", "", "P", ""}, loaded));
        std::string a = slurp(path("big.ntsf")), b = slurp(path("again.ntsf"));
        // Compares from the first data line on, which starts with 0.000000; the header is left
        // out.
        EXPECT_EQ(a.substr(a.find("\n0.0")), b.substr(b.find("\n0.0")));
    }
}

// A long file is not kept whole: the reader keeps the first lines up to the history's size and the
// newest ones up to the window, and drops those between. The line count and the duration still
// tell of the whole file.
TEST_F(ScopeFile, LongFilesKeepOnlyTheHistoryAndTheNewestWindow)
{
    struct Case {
        int lines;
        int window;
    };
    for (const Case& c :
         {Case{25000, 1000}, Case{25000, 500}, Case{20300, 1000}, Case{900, 1000}}) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, window " + std::to_string(c.window));
        std::string text = "Time(sec) \tA \t\n";
        // Time and value both equal the line's index, so each record tells which line it came
        // from.
        for (int i = 0; i < c.lines; ++i)
            text += std::to_string(i) + ".000000 \t" + std::to_string(i) + ".000 \t\n";
        spit(path("long.ntsf"), text);
        ScopeFileContent content;
        std::string error;
        ASSERT_TRUE(
            ReadScopeFile(path("long.ntsf"), ScopeChannelSettings{}, content, error, c.window))
            << error;
        const int history = std::min(c.lines, ScopeDisplay::kHistoryMax);
        // Only lines beyond the history can fill the window part. The file of 900 lines fits the
        // history whole, so this is 0 and no line is kept twice.
        const int newest = std::min(c.lines - history, c.window);
        ASSERT_EQ(content.records.size(), static_cast<std::size_t>(history + newest));
        EXPECT_EQ(content.lines, c.lines);
        EXPECT_DOUBLE_EQ(content.recordDuration, c.lines - 1);
        // The first lines in order, then the newest ones in order.
        for (int r = 0; r < history + newest; ++r) {
            const int line = r < history ? r : c.lines - newest + (r - history);
            ASSERT_DOUBLE_EQ(content.records[static_cast<std::size_t>(r)].time, line) << r;
            ASSERT_DOUBLE_EQ(content.records[static_cast<std::size_t>(r)].values[0], line) << r;
        }
    }
}

TEST_F(ScopeFile, AFileTooLargeForAScopeFileIsRefusedUnread)
{
    {
        // The block closes the stream, so the text is written before the file is resized. The text
        // is a valid start, and the error asked for below is the one for size, not for content.
        std::ofstream out(path("huge.ntsf"), std::ios::binary);
        out << "Time(sec) \tA \t\n0.0 \t1 \t\n";
    }
    fs::resize_file(path("huge.ntsf"), 65ull * 1024 * 1024); // sparse: nothing is written
    ScopeFileContent content;
    content.names[0] = "untouched";
    std::string error;
    EXPECT_FALSE(ReadScopeFile(path("huge.ntsf"), ScopeChannelSettings{}, content, error));
    EXPECT_EQ(error, kScopeFileTooLarge);
    // The wording is fixed here too, so a changed message fails the test.
    EXPECT_EQ(error, "The file is too large for a scope file.");
    EXPECT_EQ(content.names[0], "untouched");
}

TEST_F(ScopeFile, WhatIsNotARegularFileIsRefusedWithoutBlockingOrGrowing)
{
    // A pipe without a writer would block the open; a link to /dev/zero is one endless line.
    ASSERT_EQ(::mkfifo(path("pipe.ntsf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero.ntsf"));
    fs::create_directory(path("folder.ntsf"));
    // The link is judged by what it points to. All three get the same error, distinct from a
    // failed open and from bad content.
    for (const char* name : {"pipe.ntsf", "zero.ntsf", "folder.ntsf"}) {
        ScopeFileContent content;
        content.names[0] = "untouched";
        std::string error;
        EXPECT_FALSE(ReadScopeFile(path(name), ScopeChannelSettings{}, content, error)) << name;
        EXPECT_EQ(error, kScopeFileNotRegular) << name;
        EXPECT_EQ(content.names[0], "untouched") << name;
    }
}

TEST_F(ScopeFile, ALineLongerThanTheCapIsRefusedBeforeItIsReadWhole)
{
    // A stream whose second line never ends: the reading stops at the cap instead of waiting
    // for the line's end.
    struct Endless : std::streambuf {
        std::string head = "Time(sec) \tA \t\n0.0 \t";
        char ones[4096];
        bool headGiven = false;
        // Hands out the names line and the start of a data line once, then the same block of ones
        // on every later call. It has no end-of-file result, so only the parser's own limit can
        // stop the reading.
        int_type underflow() override
        {
            if (!headGiven) {
                headGiven = true;
                setg(head.data(), head.data(), head.data() + head.size());
            } else {
                std::fill(std::begin(ones), std::end(ones), '1');
                setg(ones, ones, ones + sizeof ones);
            }
            return traits_type::to_int_type(*gptr());
        }
    } endless;
    std::istream in(&endless);
    ScopeFileContent content;
    std::string error;
    EXPECT_FALSE(ParseScopeFile(in, ScopeChannelSettings{}, content, error));
    EXPECT_EQ(error, kScopeFileBadContent);

    // A line of exactly the cap, ended by CR LF, is still read.
    const std::string name(kScopeFileMaxLine - std::string("Time(sec) \t \t").size(), 'N');
    // The name fills the line up to the cap: 13 characters are the fixed parts, the rest is the
    // name. The CR LF comes on top, so line ends must not count toward the cap.
    spit(path("edge.ntsf"), "Time(sec) \t" + name + " \t\r\n0.0 \t1 \t\r\n");
    EXPECT_TRUE(ReadScopeFile(path("edge.ntsf"), ScopeChannelSettings{}, content, error)) << error;
}

TEST_F(ScopeFile, SaveErrorsAreReported)
{
    ScopeDisplay d;
    fill(d, 10, channels14());
    // The writer does not make missing directories; the save just fails.
    EXPECT_FALSE(WriteScopeFile(path("no/such/dir/a.ntsf"), channels14(), {}, d));
    // A failed save leaves the file it would have replaced as it was: here a read-only one.
    spit(path("keep.ntsf"), "old");
    ASSERT_EQ(::chmod(path("keep.ntsf").c_str(), 0444), 0);
    EXPECT_FALSE(WriteScopeFile(path("keep.ntsf"), channels14(), {}, d));
    EXPECT_EQ(slurp(path("keep.ntsf")), "old");
    // Only keep.ntsf may be left, so a failed save must clear away whatever it made on the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// The capture is written as every saved file is: a link planted at a name beside it is not
// followed, the replaced file keeps its mode, and a link to the capture stays a link.
TEST_F(ScopeFile, ASaveGoesThroughTheProgramsFileWriter)
{
    ScopeDisplay d;
    fill(d, 10, channels14());
    spit(path("other"), "mine");
    spit(path("cap.ntsf"), "old");
    ASSERT_EQ(::chmod(path("cap.ntsf").c_str(), 0600), 0);
    // Takes a name a writer might use for its temporary file. Writing through this link would
    // destroy the text in the other file.
    fs::create_symlink(path("other"), path("cap.ntsf.saving"));
    ASSERT_TRUE(WriteScopeFile(path("cap.ntsf"), channels14(), {}, d));
    EXPECT_EQ(slurp(path("other")), "mine");
    // symlink_status does not follow links, so this looks at the capture itself and would notice
    // if the planted link had been moved into its place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("cap.ntsf"))));
    EXPECT_EQ(fs::status(path("cap.ntsf")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string saved = slurp(path("cap.ntsf"));
    EXPECT_EQ(saved.rfind("ChannelNumber\t", 0), 0u);

    // The target is relative, so it is resolved from the link's own directory, not from where the
    // test runs.
    fs::create_symlink("cap.ntsf", path("link.ntsf"));
    // More records make the second save differ from the first, which is how the last check sees
    // that the text reached the link's target.
    fill(d, 20, channels14());
    ASSERT_TRUE(WriteScopeFile(path("link.ntsf"), channels14(), {}, d));
    EXPECT_TRUE(fs::is_symlink(path("link.ntsf")));
    EXPECT_NE(slurp(path("cap.ntsf")), saved);
}

} // namespace
