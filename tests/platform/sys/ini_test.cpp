/*
 * Checks INI handling at two levels: text held in an IniDocument, which is parsed, queried, edited
 * and turned back into text, and files on disk, reached by loading and saving whole documents or
 * by calls that read or write one key. Results of edits are compared as complete texts, so line
 * ends, blank lines and lines that are not keys count as much as the values. File tests each work
 * in a TempDir of their own and share no state.
 */
#include "platform/sys/ini.h"

#include "tests/platform/sys/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;
using trelm::sys::IniDocument;

using testfiles::readAll;
using testfiles::TempDir;
using testfiles::writeAll;

TEST(IniDocument, ReadsValuesTrimmedUnquotedAndCaseInsensitive)
{
    // The same key stands in [Other] and twice in [ property ], so a lookup that ignored the
    // section would give "wrong" and one that took the last match would give "second".
    auto doc = IniDocument::parse("; comment\r\n[Other]\r\nname=wrong\r\n[ property ]\r\n"
                                  "  Name  =  plain value  \r\nquoted=\" two blanks \"\r\n"
                                  "single='x'\r\nodd=\"open\r\nname=second\r\n");
    EXPECT_EQ(doc.get("Property", "name"), "plain value");
    EXPECT_EQ(doc.get("PROPERTY", "QUOTED"), " two blanks ");
    EXPECT_EQ(doc.get("Property", "single"), "x");
    // Quotes come off only as a pair: this value opens one and never closes it, so the quote
    // stays.
    EXPECT_EQ(doc.get("Property", "odd"), "\"open");
    EXPECT_EQ(doc.get("Property", "missing"), std::nullopt);
    EXPECT_EQ(doc.get("Missing", "name"), std::nullopt);
    // CR of CRLF lines never reaches a value.
    EXPECT_EQ(doc.get("Other", "name"), "wrong");
}

TEST(IniDocument, SetKeepsOtherLinesAndLineEnds)
{
    auto doc = IniDocument::parse("; keep me\r\n[Property]\r\nA=1\r\nnot a key line\r\n\r\n"
                                  "[Next]\r\nB=2\r\n");
    // The rewritten line takes the caller's spelling of the key, so A=1 becomes a=10. A new key
    // goes after the section's last non-blank line, which keeps the blank line in front of [Next],
    // and a missing section is added at the end with the document's CRLF.
    doc.set("Property", "a", "10");
    doc.set("Property", "New", "\"v\"");
    doc.set("Third", "C", "3");
    EXPECT_EQ(doc.text(), "; keep me\r\n[Property]\r\na=10\r\nnot a key line\r\nNew=\"v\"\r\n\r\n"
                          "[Next]\r\nB=2\r\n[Third]\r\nC=3\r\n");
}

TEST(IniDocument, ByteOrderMarkIsKeptAndNotPartOfTheSection)
{
    // If the three mark bytes counted as part of the first line, that line would not start with a
    // bracket and the section would not be found.
    auto doc = IniDocument::parse("\xEF\xBB\xBF[Property]\r\nA=1\r\n");
    EXPECT_EQ(doc.get("Property", "A"), "1");
    doc.set("Property", "B", "2");
    EXPECT_EQ(doc.text(), "\xEF\xBB\xBF[Property]\r\nA=1\r\nB=2\r\n");
}

TEST(IniDocument, ParseInt)
{
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // Digits are read up to the first other character, and text without any gives nullopt rather
    // than 0, so callers can tell it from a real zero. Numbers beyond the range of int stop at its
    // nearest limit.
    const Case cases[] = {
        {"42", 42},
        {"  -7 ", -7},
        {"+5", 5},
        {"12abc", 12},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trelm::sys::iniParseInt(c.text), c.value) << c.text;
}

TEST(IniFile, SingleKeyCallsReadAndWriteTheFile)
{
    TempDir dir;
    const auto path = dir.file("a.ini");
    // The file does not exist yet, so both reads fall back to their defaults; the first write
    // below creates it.
    EXPECT_EQ(trelm::sys::iniGetInt(path, "Property", "x", 5), 5);
    EXPECT_EQ(trelm::sys::iniGetString(path, "Property", "s", "def", 260), "def");
    ASSERT_TRUE(trelm::sys::iniWriteString(path, "Property", "x", "12"));
    ASSERT_TRUE(trelm::sys::iniWriteString(path, "Property", "s", "\"abcdef\""));
    ASSERT_TRUE(trelm::sys::iniWriteString(path, "Property", "bad", "zz"));
    EXPECT_EQ(readAll(path), "[Property]\nx=12\ns=\"abcdef\"\nbad=zz\n");
    EXPECT_EQ(trelm::sys::iniGetInt(path, "Property", "x", 5), 12);
    EXPECT_EQ(trelm::sys::iniGetInt(path, "Property", "bad", 5), 5);
    // The length limit counts characters after the quotes are removed: 3 of abcdef gives abc,
    // where cutting first would leave a quote in the result.
    EXPECT_EQ(trelm::sys::iniGetString(path, "Property", "s", "", 3), "abc");
}

TEST(IniFile, SaveReplacesTheFileWholeAndLeavesNoTemporary)
{
    TempDir dir;
    const auto path = dir.file("w.ini");
    writeAll(path, "[Property]\r\nkeep=1\r\n");
    auto doc = IniDocument::load(path);
    doc.set("Property", "k", "v");
    ASSERT_TRUE(doc.save(path));
    EXPECT_EQ(readAll(path), "[Property]\r\nkeep=1\r\nk=v\r\n");
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path))
        ++files;
    EXPECT_EQ(files, 1);
    // A folder that does not exist is reported, not half-written.
    EXPECT_FALSE(doc.save(dir.file("missing/w.ini")));
}

// The first section of a name counts and in it the first key of a name, both without regard to
// case; a set rewrites that line, and keys added to two sections land in their own sections.
TEST(IniDocument, FirstSectionAndFirstKeyRule)
{
    auto doc = IniDocument::parse("[Property]\na=1\nA=2\n\n[Other]\nb=1\n[PROPERTY]\na=3\nc=4\n");
    EXPECT_EQ(doc.get("property", "A"), "1");
    // The key c exists only in the second section of that name, which lookups do not reach.
    EXPECT_EQ(doc.get("Property", "c"), std::nullopt);
    doc.set("Property", "A", "5");
    doc.set("Property", "new", "6");
    doc.set("Other", "new", "7");
    doc.set("Property", "new2", "8");
    doc.set("Third", "x", "9");
    doc.set("Fourth", "y", "10");
    // This finds the [Third] created two calls earlier despite the case, so z=11 lands before
    // [Fourth] instead of at the end of the text.
    doc.set("third", "z", "11");
    EXPECT_EQ(doc.get("PROPERTY", "NEW"), "6");
    EXPECT_EQ(doc.text(), "[Property]\nA=5\nA=2\nnew=6\nnew2=8\n\n[Other]\nb=1\nnew=7\n"
                          "[PROPERTY]\na=3\nc=4\n[Third]\nx=9\nz=11\n[Fourth]\ny=10\n");
}

// Only regular files of at most 1 MB are read, and nothing blocks: a FIFO without a writer, a
// link to /dev/zero and a 2 MB (sparse) file give an empty document, and a write leaves them be.
TEST(IniFile, FilesThatAreNotSettingsAreRefusedWithoutBlocking)
{
    using trelm::sys::FileRefusal;
    TempDir dir;
    const auto fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = dir.file("zero.ini");
    fs::create_symlink("/dev/zero", zero);
    const auto large = dir.file("large.ini");
    writeAll(large, "[Property]\nx=1\n");
    // Growing the file keeps its first bytes, so x=1 is still there to be found; getting no value
    // shows that the file was refused, not read in part.
    fs::resize_file(large, 2 << 20);
    const auto normal = dir.file("normal.ini");
    writeAll(normal, "[Property]\nx=1\n");
    struct Case {
        std::string path;
        FileRefusal refusal;
    };
    const Case cases[] = {{fifo, FileRefusal::NotRegular},
                          {zero, FileRefusal::NotRegular},
                          {large, FileRefusal::TooLarge},
                          {dir.file("missing.ini"), FileRefusal::Missing},
                          {normal, FileRefusal::None}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Loading runs on another thread because a plain open of a FIFO for reading waits for a
        // writer; the timed wait turns such a block into a failed assertion.
        auto loaded = std::async(std::launch::async, [&] {
            // Starts at a value that no case expects, so load has to set the result itself, on
            // success too.
            FileRefusal r = FileRefusal::Unreadable;
            const auto doc = IniDocument::load(c.path, &r);
            return std::make_pair(r, doc.get("Property", "x"));
        });
        ASSERT_EQ(loaded.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto [refusal, x] = loaded.get();
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(x,
                  c.refusal == FileRefusal::None ? std::optional<std::string>("1") : std::nullopt);
    }
    EXPECT_FALSE(trelm::sys::iniWriteString(large, "Property", "x", "2"));
    EXPECT_EQ(fs::file_size(large), 2u << 20);
    EXPECT_FALSE(trelm::sys::iniWriteString(fifo, "Property", "x", "2"));
    // A save that renamed a new file over this name would have left a regular file here.
    EXPECT_TRUE(fs::is_fifo(fifo));
}
