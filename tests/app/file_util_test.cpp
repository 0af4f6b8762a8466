/*
 * Checks the hex parsing, path splitting and file reading of app::settings against tables and
 * small files. The two table tests print the input of a row that differs. The other two make their
 * files in a temporary folder first, and each file must be closed before its length or bytes are
 * asked for.
 */
#include "app/settings/file_util.h"

#include "tests/platform/sys/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace app::settings;

namespace fs = std::filesystem;

TEST(FileUtil, HexToUInt)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Parsing stops at the first character that is no hex digit: "12zz" gives 0x12, "G1" gives 0.
    // A minus negates modulo 2^32, so "-FFFFFFFF" gives 0x100000000 - 0xFFFFFFFF = 1, but a number
    // too large gives 0xFFFFFFFF with or without the minus.
    const Case cases[] = {
        {"1A", 26},
        {"0x1a", 26},
        {"0X1A", 26},
        {"  \t1a", 26},
        {"G1", 0},
        {"", 0},
        {"0x", 0},
        {"0xG", 0},
        {"12zz", 0x12},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"FFFFFFFFF", 0xFFFFFFFF},
        {"123456789ABCDEF0", 0xFFFFFFFF},
        {"00000000000000001", 1},
        {"-1", 0xFFFFFFFF},
        {"-2", 0xFFFFFFFE},
        {"+10", 16},
        {"-FFFFFFFF", 1},
        {"-100000000", 0xFFFFFFFF}, // saturates before the sign
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToUInt(c.text), c.value) << c.text;
}

TEST(FileUtil, GetPathPart)
{
    struct Case {
        const char* path;
        int part;
        const char* result;
    };
    // Only a dot in the file name starts an extension, so "/dir.d/file" has none, and the last one
    // counts: "a.b.mlf" splits into "a.b" and ".mlf". A part outside 0 to 4 gives an empty string.
    const Case cases[] = {
        {"/data/set.ntpf", 0, "/data"},
        {"/data/set.ntpf", 1, "set.ntpf"},
        {"/data/set.ntpf", 2, ".ntpf"},
        {"/data/set.ntpf", 3, "set"},
        {"/data/set.ntpf", 4, "ntpf"},
        {"/data/set.ntpf", 5, ""},
        {"/data/set.ntpf", -1, ""},
        {"/data/noext", 2, ""},
        {"/data/noext", 4, ""},
        {"/data/noext", 3, "noext"},
        {"/home/u/a.b.mlf", 0, "/home/u"},
        {"/home/u/a.b.mlf", 2, ".mlf"},
        {"/home/u/a.b.mlf", 3, "a.b"},
        {"/set.bin", 0, "/"},
        {"set.bin", 0, ""},
        {"set.bin", 1, "set.bin"},
        {"/dir.d/file", 2, ""},
        {"rel/dir/set.bin", 0, "rel/dir"},
        // ':' and '\' are characters of a Linux file name, not separators.
        {"/tmp/a:b.ntpf", 1, "a:b.ntpf"},
        {"/tmp/a:b.ntpf", 0, "/tmp"},
        {"/tmp/a:b.ntpf", 3, "a:b"},
        {"C:set.bin", 0, ""},
        {"/tmp/x\\y.bin", 1, "x\\y.bin"},
        {"C:\\data\\set.ntpf", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPathPart(c.path, c.part), c.result) << c.path << " part " << c.part;
}

TEST(FileUtil, FileLengthAndBytes)
{
    testfiles::TempDir temp;
    const fs::path& dir = temp.path;
    const std::string empty = (dir / "empty").string();
    const std::string data = (dir / "data").string();
    std::ofstream(empty).close();
    std::ofstream(data, std::ios::binary) << "0123456789";

    EXPECT_EQ(GetFileLength((dir / "missing").string()), -1);
    EXPECT_EQ(GetFileLength(empty), 0);
    EXPECT_EQ(GetFileLength(data), 10);

    // The buffer is larger than the file, so the first read asks for 32 bytes and must report the
    // 10 it got, not an error.
    std::vector<unsigned char> buf(32, 0xEE);
    EXPECT_EQ(ReadFileBytes(buf.data(), 32, data), 10);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 10), "0123456789");
    EXPECT_EQ(ReadFileBytes(buf.data(), 4, data), 4);
    EXPECT_EQ(ReadFileBytes(buf.data(), 0, data), 0);
    EXPECT_EQ(ReadFileBytes(buf.data(), 4, (dir / "missing").string()), -1);
    // A folder opens but cannot be read.
    EXPECT_EQ(ReadFileBytes(buf.data(), 4, dir.string()), -1);
}

TEST(FileUtil, FileLengthAboveTwoGigabytes)
{
    testfiles::TempDir temp;
    const fs::path big = temp.path / "big";
    std::ofstream(big).close();
    std::error_code ec;
    // 0x90000000 is 2415919104, above the signed 32-bit limit of 2147483647, so a length kept in
    // 32 bits would come out negative.
    fs::resize_file(big, 0x90000000ull, ec); // sparse: takes no space
    if (ec)
        GTEST_SKIP() << "no sparse file here: " << ec.message();
    EXPECT_EQ(GetFileLength(big.string()), 0x90000000ll);
}
