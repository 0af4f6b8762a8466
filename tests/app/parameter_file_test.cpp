// The parameter file: the writer byte for byte, the record reader over odd lines, and the header
// reader of the offline import.
#include "app/parameters/parameter_file.h"

#include <gtest/gtest.h>

using namespace app::parameters;

namespace {

// One entry per value type, as a drive object's parameter list holds them.
SdoInfoList parameterList()
{
    // Records in the file carry only index, subindex, value and name, so the reader tests get
    // types, unit and range from this list.
    SdoInfoList list;
    // The lambda takes the read type before the write type and puts them behind index and
    // subindex; emplace_back wants both types first. Every entry gets the same "unit" and "range"
    // text, so a test can tell a found object from an unknown one.
    const auto add = [&list](uint16_t index, uint8_t sub, uint8_t read, uint8_t write,
                             const char* name) {
        list.emplace_back(0, read, write, index, sub, name, "unit", "range");
    };
    add(0x2001, 0, 1, 1, "Int8");
    add(0x2002, 0, 2, 2, "Uint8");
    add(0x2003, 0, 3, 3, "Uint8 hex");
    add(0x2004, 0, 4, 4, "Int16");
    add(0x2005, 0, 5, 5, "Uint16");
    add(0x2006, 0, 6, 6, "Uint16 hex");
    add(0x2007, 0, 7, 7, "Int32");
    add(0x2008, 0, 8, 8, "Uint32");
    add(0x2009, 0, 9, 9, "Uint32 hex");
    // Read type 8 with write type 0 is the one entry whose two types differ.
    add(0x200A, 1, 8, 0, "Read only");
    // The mapping object is listed on purpose: when the reader drops 0x1A00, the cause is its
    // index and not an object missing from the list.
    add(0x1A00, 0, 8, 8, "Mapping");
    return list;
}

} // namespace

TEST(ParameterFile, WriterByteForByte)
{
    // The device name stays unset here, and the expected text has no 0X1008 line: the writer
    // leaves that line out for an empty name.
    ParameterHeader h;
    h.productCode = "0x20000001";
    h.revision = "0x00010002";
    h.softwareVersion = "0.2071";
    // Rows hold finished value texts, which the writer copies without looking at a type. The last
    // row has an empty value and still gets its line.
    const std::vector<ParameterFileRow> rows = {
        {0x2001, 0x00, "-5", "Int8"},
        {0x2002, 0x00, "200", "Uint8"},
        {0x2003, 0x00, "0x0A", "Uint8 hex"},
        {0x2004, 0x00, "-300", "Int16"},
        {0x2005, 0x00, "60000", "Uint16"},
        {0x2006, 0x00, "0xBEEF", "Uint16 hex"},
        {0x2007, 0x00, "-70000", "Int32"},
        {0x2008, 0x00, "4294967295", "Uint32"},
        {0x2009, 0x00, "0xFFFFFFFF", "Uint32 hex"},
        {0x200A, 0x01, "", "Read only"},
    };
    // The two kinds of line differ in small ways that a byte comparison catches. Header lines
    // write 0X and put one tab before the name; records write 0x and put two, which leaves an
    // empty fourth field. An empty value therefore gives three tabs in a row, as in the 0x200A
    // line. The last line ends in CR LF like the others.
    const std::string expected = "0X1018\t0X02\t0x20000001\tProduct Code\r\n"
                                 "0X1018\t0X03\t0x00010002\tRevision Number\r\n"
                                 "0X100A\t0X00\t0.2071\tSoftware Version\r\n"
                                 "0x2001\t0x00\t-5\t\tInt8\r\n"
                                 "0x2002\t0x00\t200\t\tUint8\r\n"
                                 "0x2003\t0x00\t0x0A\t\tUint8 hex\r\n"
                                 "0x2004\t0x00\t-300\t\tInt16\r\n"
                                 "0x2005\t0x00\t60000\t\tUint16\r\n"
                                 "0x2006\t0x00\t0xBEEF\t\tUint16 hex\r\n"
                                 "0x2007\t0x00\t-70000\t\tInt32\r\n"
                                 "0x2008\t0x00\t4294967295\t\tUint32\r\n"
                                 "0x2009\t0x00\t0xFFFFFFFF\t\tUint32 hex\r\n"
                                 "0x200A\t0x01\t\t\tRead only\r\n";
    EXPECT_EQ(FormatParameterFile(h, rows), expected);

    // With a name set, its line has to follow the software version directly, so the search text
    // spans both lines. Passing no rows shows that a header alone can be written.
    h.deviceName = "NDS-2";
    EXPECT_NE(FormatParameterFile(h, {}).find("0X100A\t0X00\t0.2071\tSoftware Version\r\n"
                                              "0X1008\t0X00\tNDS-2\tDevice Name\r\n"),
              std::string::npos);
}

// Read back as written, also when its line ends became LF or a lone CR (an editor of another
// system): the same header, records and names, and the same offline header.
TEST(ParameterFile, WrittenFileReadsBackTheSameRecords)
{
    const SdoInfoList list = parameterList();
    // The revision is left unset and is expected back as 0x00000000.
    ParameterHeader h;
    h.productCode = "0x20000001";
    h.softwareVersion = "0.2071";
    h.deviceName = "NDS";
    // The values sit at the limits of their types, where a wrong width or a lost sign would show.
    const std::vector<ParameterFileRow> rows = {
        {0x2001, 0, "-128", "Int8"},
        {0x2003, 0, "0xFF", "Uint8 hex"},
        {0x2007, 0, "-2147483648", "Int32"},
        {0x2008, 0, "4294967295", "Uint32"},
        {0x2009, 0, "0xFFFFFFFF", "Uint32 hex"},
    };
    const std::string written = FormatParameterFile(h, rows);
    // Cuts the text at each CR LF and joins the pieces with another line end. It relies on the
    // writer ending the last line too: otherwise find would return npos, next + 2 would wrap round
    // to 1 and the loop would start over.
    const auto withLineEnd = [&written](const std::string& end) {
        std::string out;
        for (std::size_t at = 0, next; at < written.size(); at = next + 2) {
            next = written.find("\r\n", at);
            out += written.substr(at, next - at) + end;
        }
        return out;
    };
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        // PrintToString escapes control characters, so a failure names the line end visibly
        // instead of printing a raw CR.
        SCOPED_TRACE(testing::PrintToString(end));
        const std::string bytes = withLineEnd(end);
        const auto read = ReadParameterRecords(bytes, {&list});
        EXPECT_EQ(read.header.productCode, "0x20000001");
        EXPECT_EQ(read.header.revision, "0x00000000");
        EXPECT_EQ(read.header.softwareVersion, "0.2071");
        EXPECT_EQ(read.header.deviceName, "NDS");
        EXPECT_EQ(read.skippedLines, 0);
        // An ASSERT, because the loop below indexes the records by row number.
        ASSERT_EQ(read.records.size(), rows.size());
        // The value is the number as 32 raw bits, with the sign extended whatever the type's
        // width: -128 as Int8 gives 0xFFFFFF80, not 0x80.
        const uint32_t values[] = {0xFFFFFF80u, 0xFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ParameterRecord& r = read.records[i];
            EXPECT_EQ(r.index, rows[i].index);
            EXPECT_EQ(r.name, rows[i].name);
            EXPECT_EQ(r.valueText, rows[i].value);
            EXPECT_EQ(r.value, values[i]) << i;
            EXPECT_TRUE(r.fits);
            EXPECT_EQ(r.unit, "unit");
            EXPECT_EQ(r.range, "range");
            // Holds because the rows used here have equal read and write types in the list.
            EXPECT_EQ(r.readType, r.writeType);
        }
        // The offline reader gets the same bytes but no object list, and returns the product code
        // both as a number and as text.
        const OfflineHeader offline = ReadParameterHeader(bytes);
        EXPECT_TRUE(offline.valid);
        EXPECT_EQ(offline.productCode, 0x20000001u);
        EXPECT_EQ(offline.header.softwareVersion, "0.2071");
        EXPECT_EQ(offline.header.deviceName, "NDS");
    }
}

// A lone CR ends a line in the middle of a file too, and a value cut after it is a new line's.
TEST(ParameterFile, LineEndsMixInOneFile)
{
    const SdoInfoList list = parameterList();
    // One line end of each kind, then none. If a lone CR did not end a line, the first two records
    // would run together and only three would come back.
    const auto read = ReadParameterRecords("0x2005\t0x00\t7\t\tUint16\r0x2002\t0x00\t8\t\tUint8\n"
                                           "0x2001\t0x00\t1\t\tInt8\r\n0x2008\t0x00\t12",
                                           {&list});
    ASSERT_EQ(read.records.size(), 4u);
    EXPECT_EQ(read.records[0].name, "Uint16");
    EXPECT_EQ(read.records[1].value, 8u);
    EXPECT_FALSE(read.records[2].cut);
    // The text stops right behind 12, so more digits may have followed; the record is kept but
    // marked.
    EXPECT_TRUE(read.records[3].cut);
}

// Checks which lines become records and which count as skipped. Malformed lines count; blank lines
// and the dropped mapping object do not.
TEST(ParameterFile, ReaderTable)
{
    const SdoInfoList list = parameterList();
    struct Case {
        const char* what;
        const char* bytes;
        std::size_t records;
        int skipped;
    };
    // The short line has no value field, and the line after it must still be read on its own. The
    // two range cases guard against narrowing before checking: 0x12081 cut to 16 bits would pass
    // as 0x2081, and 0x100 cut to 8 bits as subindex 0. The 0x2000 case shows that an index absent
    // from the list still makes a record.
    const Case cases[] = {
        {"short line is skipped, not joined", "0x2008\t0x00\n0x2005\t0x00\t7\t\tUint16\n", 1, 1},
        {"index above 0xFFFF", "0x12081\t0x00\t7\t\tX\n", 0, 1},
        {"subindex above 0xFF", "0x2081\t0x100\t7\t\tX\n", 0, 1},
        {"index not a number", "zz\t0x00\t7\t\tX\n", 0, 1},
        {"blank lines", "\n   \n\r\n0x2005\t0x00\t7\t\tUint16\n\n", 1, 0},
        {"CR LF", "0x2005\t0x00\t7\t\tUint16\r\n0x2002\t0x00\t8\t\tUint8\r\n", 2, 0},
        {"no line end after a whole last line", "0x2005\t0x00\t7\t\tUint16", 1, 0},
        {"0x1A00 dropped", "0x1A00\t0x00\t7\t\tMapping\n", 0, 0},
        {"0x2000 kept", "0x2000\t0x00\t7\t\tUnknown\n", 1, 0},
    };
    for (const Case& c : cases) {
        const auto read = ReadParameterRecords(c.bytes, {&list});
        EXPECT_EQ(read.records.size(), c.records) << c.what;
        EXPECT_EQ(read.skippedLines, c.skipped) << c.what;
    }

    // CR LF leaves no CR in the name.
    auto read = ReadParameterRecords("0x2005\t0x00\t7\t\tUint16\r\n", {&list});
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].name, "Uint16");
    EXPECT_EQ(read.records[0].value, 7u);

    // An object the drive lacks keeps its decimal value, without types.
    read = ReadParameterRecords("0x2000\t0x00\t7\t\tUnknown\n", {&list});
    ASSERT_EQ(read.records.size(), 1u);
    // Write type 0 marks the missing type, the same value the read-only entry has in the list.
    EXPECT_EQ(read.records[0].writeType, 0);
    EXPECT_EQ(read.records[0].unit, "-");
    EXPECT_EQ(read.records[0].range, "-");
    EXPECT_EQ(read.records[0].value, 7u);
}

// A value that does not suit the write type is no reason to drop the line: the record stays, with
// fits false and value 0.
TEST(ParameterFile, ValuesThatDoNotFitAreMarked)
{
    const SdoInfoList list = parameterList();
    struct Case {
        const char* line;
        bool fits;
        uint32_t value;
    };
    // The limits are tried from both sides: 4294967295 is the largest Uint32 and fits, 4294967296
    // is one more and does not. A lone sign and digits followed by letters fail as a whole; 12ab
    // is not read as 12.
    const Case cases[] = {
        {"0x2008\t0x00\t4294967295\t\tUint32\n", true, 0xFFFFFFFF},
        {"0x2009\t0x00\t0xFFFFFFFF\t\tUint32 hex\n", true, 0xFFFFFFFF},
        {"0x2008\t0x00\t4294967296\t\tUint32\n", false, 0},
        {"0x2002\t0x00\t256\t\tUint8\n", false, 0},
        {"0x2003\t0x00\t0x1FF\t\tUint8 hex\n", false, 0},
        {"0x2001\t0x00\t-129\t\tInt8\n", false, 0},
        {"0x2005\t0x00\t-\t\tUint16\n", false, 0},
        {"0x2005\t0x00\t12ab\t\tUint16\n", false, 0},
    };
    for (const Case& c : cases) {
        const auto read = ReadParameterRecords(c.line, {&list});
        ASSERT_EQ(read.records.size(), 1u) << c.line;
        EXPECT_EQ(read.records[0].fits, c.fits) << c.line;
        EXPECT_EQ(read.records[0].value, c.value) << c.line;
    }
    // The text survives although the number became 0, so 256 can still be shown for a Uint8.
    const auto read = ReadParameterRecords("0x2002\t0x00\t256\t\tUint8\n", {&list});
    EXPECT_EQ(read.records[0].valueText, "256");
}

TEST(ParameterFile, AValueThatEndsAtTheEndOfTheFileWasCutOff)
{
    const SdoInfoList list = parameterList();
    struct Case {
        const char* what;
        const char* bytes;
        bool cut; // the last record
    };
    // What counts is the character behind the value. A tab, CR or LF proves that the value was
    // complete; the end of the file does not, since 12 could be the start of 12000. A missing name
    // alone does not mark a record as cut.
    const Case cases[] = {
        {"whole line without its line end", "0x2005\t0x00\t7\t\tUint16", false},
        {"cut inside the value", "0x2005\t0x00\t7\t\tUint16\r\n0x2005\t0x00\t12", true},
        {"cut inside the value, LF file", "0x2005\t0x00\t12", true},
        {"cut after the value", "0x2005\t0x00\t12\t", false},
        {"cut after the CR", "0x2005\t0x00\t12\r", false},
        {"no name but a line end", "0x2005\t0x00\t12\r\n", false},
        {"object the drive lacks", "0x2100\t0x00\t12", true},
    };
    for (const Case& c : cases) {
        const auto read = ReadParameterRecords(c.bytes, {&list});
        ASSERT_FALSE(read.records.empty()) << c.what;
        // Only the last record can touch the end of the file; in the second case a whole record
        // comes before it.
        const ParameterRecord& r = read.records.back();
        EXPECT_EQ(r.cut, c.cut) << c.what;
        // The values here are all in range for their objects, so being cut is the only reason for
        // fits to be false.
        EXPECT_EQ(r.fits, !c.cut) << c.what;
        EXPECT_EQ(read.skippedLines, 0) << c.what;
    }
    // The text stays as the file has it, for the list to show.
    EXPECT_EQ(ReadParameterRecords("0x2005\t0x00\t12", {&list}).records[0].valueText, "12");
}

TEST(ParameterFile, HeaderLines)
{
    // A device name with a blank keeps its first word; the rest goes to the name.
    ParameterHeader start;
    // The start header supplies values for lines the file lacks.
    start.revision = "0x00000007";
    start.deviceName = "old";
    // The device name comes before the product code here, the reverse of the writer's order, and
    // both are still found.
    const auto read = ReadParameterRecords("0X1008\t0X00\tMy drive\tDevice Name\r\n"
                                           "0X1018\t0X02\t0x10000001\tProduct Code\r\n",
                                           {}, start);
    EXPECT_EQ(read.header.deviceName, "My");
    EXPECT_EQ(read.header.productCode, "0x10000001");
    EXPECT_EQ(read.header.revision, "0x00000007"); // missing line: kept
    // Header lines make no records.
    EXPECT_TRUE(read.records.empty());

    // Unlike the revision, the device name is not kept when its line is missing. The writer omits
    // that line for an empty name, so a missing line has to read back as empty.
    const auto cleared = ReadParameterRecords("", {}, start);
    EXPECT_EQ(cleared.header.deviceName, "");
}

TEST(ParameterFile, OfflineHeader)
{
    // No line here has index 0X1018 with subindex 0X02, so the product code can only come from the
    // line's position.
    auto h = ReadParameterHeader("0X6000\t0X02\t0x30000001\tWhatever\r\n"
                                 "0X1018\t0X03\t0x00000002\tRevision Number\r\n"
                                 "0X100A\t0X00\t0.2046\tSoftware Version\r\n"
                                 "0X1008\t0X00\tNDS\tDevice Name\r\n");
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.productCode, 0x30000001u); // from the first line, whatever its index
    EXPECT_EQ(h.header.productCode, "0x30000001");
    EXPECT_EQ(h.header.revision, "0x00000002");
    EXPECT_EQ(h.header.softwareVersion, "0.2046");
    // The software version text is also returned as a float; EXPECT_FLOAT_EQ allows for rounding
    // in the conversion.
    EXPECT_FLOAT_EQ(h.firmwareVersion, 0.2046f);
    EXPECT_EQ(h.header.deviceName, "NDS");

    // Three ways to be invalid: no line at all, a first line without a value, and a value that is
    // not a number.
    EXPECT_FALSE(ReadParameterHeader("").valid);
    EXPECT_FALSE(ReadParameterHeader("0X1018\t0X02\n").valid);
    EXPECT_FALSE(ReadParameterHeader("0X1018\t0X02\tcode\tProduct Code\n").valid);
}
