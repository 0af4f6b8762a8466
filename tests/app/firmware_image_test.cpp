// Identity block of firmware images, loading an image file, and the path shown for it.
#include "app/firmware/firmware_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace app::firmware;

namespace {

// The length is given because the marker includes its zero byte: 9 characters and the zero make
// 10. Without it the string would end before the zero.
const std::string kMarker("!$MAGIC$!\0", 10);

// Bytes: some code, the marker, then the strings each with its zero byte.
std::vector<uint8_t> image(const std::vector<std::string>& strings, std::size_t lead = 16)
{
    std::string s(lead, '\x5A');
    s += kMarker;
    for (const std::string& r : strings)
        s += r + '\0';
    return {s.begin(), s.end()};
}

// Parses into a fresh identity, so fields the block does not name show their defaults. Tests that
// care whether the marker was there pass found.
FirmwareIdentity parse(const std::vector<uint8_t>& bytes, bool* found = nullptr)
{
    FirmwareIdentity id;
    const bool ok = ParseFirmwareInfo(bytes, &id);
    if (found)
        *found = ok;
    return id;
}

} // namespace

TEST(FirmwareIdentity, SevenRecordsInOrderGiveAllValues)
{
    // The last record shows how numbers are read: leading spaces are skipped and reading stops at
    // the first character that is no digit, so "  -42xyz" gives -42.
    const FirmwareIdentity id = parse(image({"NAME:NS-200", "SWV:0.2075", "HWV:2.10", "VID:165",
                                             "PID:268435457", "REV:20200101", "SRN:  -42xyz"}));
    EXPECT_EQ(id.deviceName, "NS-200");
    EXPECT_EQ(id.softwareVersion, "0.2075");
    EXPECT_EQ(id.hardwareVersion, "2.10");
    EXPECT_EQ(id.vendorId, 165);
    EXPECT_EQ(id.productId, 268435457);
    EXPECT_EQ(id.revision, 20200101);
    EXPECT_EQ(id.serialNumber, -42);
}

TEST(FirmwareIdentity, TableOfBlocks)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool found;
        FirmwareIdentity expected;
    };
    // Ten strings without a key put PID in eleventh place, the last one read. With eleven of them
    // it comes twelfth and is ignored, though the marker still counts as found.
    std::vector<std::string> eleven(10, "junk");
    eleven.push_back("PID:7");
    std::vector<std::string> twelve(11, "junk");
    twelve.push_back("PID:7");
    std::string unterminated = std::string(4, 'x') + kMarker + "NAME:tail";
    // 6 + 10 = 16 bytes, so the marker starts at 6, the last offset where it fits whole. The next
    // image is one byte shorter and lacks only the marker's zero, which is enough for it not to be
    // found.
    std::string atSizeMinus10 = std::string(6, 'x') + kMarker;
    std::string atSizeMinus9 = std::string(6, 'x') + kMarker.substr(0, 9);
    const std::string longName(300, 'N');

    // The expected values stand in the order name, software version, hardware version, vendor,
    // product, revision, serial number. In the row of limits, 2147483648 is one too large and
    // becomes INT32_MAX, while -2147483648 just fits. Two empty strings in a row do not end the
    // block, so SWV after them is still read.
    std::vector<Case> cases = {
        {"lower-case keys are no keys", image({"name:x", "pid:5", "Pid:6"}), true, {}},
        {"the eleventh string is read", image(eleven), true, {"", "", "", 0, 7, 0, 0}},
        {"the twelfth string is not", image(twelve), true, {}},
        {"marker in the last ten bytes is found",
         {atSizeMinus10.begin(), atSizeMinus10.end()},
         true,
         {}},
        {"marker cut by the end is not found",
         {atSizeMinus9.begin(), atSizeMinus9.end()},
         false,
         {}},
        {"an unterminated last string ends at the end",
         {unterminated.begin(), unterminated.end()},
         true,
         {"tail", "", "", 0, 0, 0, 0}},
        {"a 300-character name is cut to 259",
         image({"NAME:" + longName}),
         true,
         {longName.substr(0, 259), "", "", 0, 0, 0, 0}},
        {"numbers beyond 32 bits give the nearest limit",
         image({"PID:99999999999", "VID:-99999999999", "REV:2147483648", "SRN:-2147483648"}),
         true,
         {"", "", "", INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}},
        {"empty strings take a step each",
         image({"", "", "SWV:1"}),
         true,
         {"", "1", "", 0, 0, 0, 0}},
        {"no marker", std::vector<uint8_t>(64, 0x21), false, {}},
        {"empty image", {}, false, {}},
    };
    for (const Case& c : cases) {
        bool found = false;
        const FirmwareIdentity id = parse(c.bytes, &found);
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(id, c.expected) << c.what;
    }
}

TEST(FirmwareIdentity, EveryParseResetsEveryField)
{
    FirmwareImage img;
    img.Assign(image({"NAME:Drive A", "SWV:1", "HWV:2", "VID:1", "PID:5", "REV:3", "SRN:4"}));
    ASSERT_EQ(img.identity().deviceName, "Drive A");
    // A second image without NAME must not keep the first one's.
    img.Assign(image({"PID:5"}));
    EXPECT_TRUE(img.hasIdentity());
    EXPECT_EQ(img.identity(), (FirmwareIdentity{"", "", "", 0, 5, 0, 0}));
    // Eight bytes cannot hold the ten-byte marker. The identity must then be cleared as well, not
    // left from the image before.
    img.Assign(std::vector<uint8_t>(8, 1));
    EXPECT_FALSE(img.hasIdentity());
    EXPECT_EQ(img.identity(), FirmwareIdentity{});
}

TEST(FirmwareIdentity, ChecksumIsTheWrappingByteSum)
{
    EXPECT_EQ(ComputeChecksum(std::vector<uint8_t>{}), 0u);
    EXPECT_EQ(ComputeChecksum(std::vector<uint8_t>{0xFF, 0x01, 0x80}), 0x180u);
    // 262144 * 255 = 66846720, far above 16 bits, so a sum kept in a narrower type would fail
    // here.
    EXPECT_EQ(ComputeChecksum(std::vector<uint8_t>(0x40000, 0xFF)), 0x40000u * 0xFFu);
}

// Gives each test its own new folder and deletes it afterwards with all files in it.
class FirmwareImageFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/trelm-fwimage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, std::size_t size)
    {
        std::vector<uint8_t> bytes = image({"NAME:file", "PID:9"});
        // Grows the image with 0xEE up to the wanted size; the second resize then only cuts. A
        // size of 0 therefore gives an empty file, and a size below that of the identity block
        // cuts the block short.
        bytes.resize(std::max(size, bytes.size()), 0xEE);
        bytes.resize(size);
        const std::string path = dir + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string dir;
};

TEST_F(FirmwareImageFile, SizesAroundTheFlashSize)
{
    FirmwareImage img;
    EXPECT_EQ(img.Load(write("max.bin", kFirmwareMaxSize)), FirmwareImage::LoadError::None);
    EXPECT_EQ(img.size(), kFirmwareMaxSize);
    EXPECT_EQ(img.identity().productId, 9);

    // Loaded into the object that still holds max.bin: a refused file must also drop the image and
    // identity loaded before it.
    EXPECT_EQ(img.Load(write("big.bin", kFirmwareMaxSize + 1)), FirmwareImage::LoadError::TooLarge);
    EXPECT_TRUE(img.empty());
    EXPECT_FALSE(img.hasIdentity());

    // An empty file, a path that does not exist and a folder all give the same error.
    EXPECT_EQ(img.Load(write("empty.bin", 0)), FirmwareImage::LoadError::Missing);
    EXPECT_EQ(img.Load(dir + "/none.bin"), FirmwareImage::LoadError::Missing);
    EXPECT_EQ(img.Load(dir), FirmwareImage::LoadError::Missing);
    EXPECT_EQ(img.identity().productId, 0);
}

TEST(FirmwareImagePath, RelativeOnlyInsideTheCurrentDirectory)
{
    struct Case {
        const char* path;
        const char* dir;
        const char* shown;
    };
    // The folder may end in a slash or not. A path outside it comes back unchanged and is never
    // written with "..": "/a/x.bin" seen from "/a/fw" stays as it is.
    const Case cases[] = {
        {"/a/fw/x.bin", "/a/fw", "x.bin"},
        {"/a/fw/sub/x.bin", "/a/fw/", "sub/x.bin"},
        {"/b/x.bin", "/a/fw", "/b/x.bin"},
        {"/a/fw2/x.bin", "/a/fw", "/a/fw2/x.bin"}, // a prefix that is no whole component
        {"/a/FW/x.bin", "/a/fw", "/a/FW/x.bin"},   // another case is another folder
        {"/a/x.bin", "/a/fw", "/a/x.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelativeImagePath(c.path, c.dir), c.shown) << c.path << " in " << c.dir;
}
