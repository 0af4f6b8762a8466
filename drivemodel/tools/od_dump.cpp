// od-dump: prints the object list that the program builds for a drive, one entry a line in build
// order, fields separated by a TAB:
//   index subindex read-type write-type access category name unit range
// Usage: od-dump --product-code 0xXXXXXXXX --version TEXT --axis N

#include "drivemodel/firmware_version.h"
#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/tables/od_tables.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

int usage(const char* problem)
{
    std::fprintf(stderr, "od-dump: %s\nusage: od-dump --product-code 0xXXXXXXXX --version TEXT --axis N\n",
                 problem);
    return 2;
}

// A whole unsigned 32-bit number, decimal or with a 0x prefix hexadecimal.
std::optional<Uint32> parseNumber(const char* text)
{
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<Uint32>(value);
}

void writeText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

} // namespace

int main(int argc, char** argv)
{
    std::optional<Uint32> productCode;
    std::optional<Uint32> axis;
    const char* version = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc)
            return usage("missing value after an option");
        const char* value = argv[++i];
        if (option == "--product-code") {
            if (!(productCode = parseNumber(value)))
                return usage("the product code is not a number");
        } else if (option == "--version") {
            version = value;
        } else if (option == "--axis") {
            if (!(axis = parseNumber(value)))
                return usage("the axis is not a number");
        } else {
            return usage("unknown option");
        }
    }
    if (!productCode || !version || !axis)
        return usage("--product-code, --version and --axis are all needed");

    const auto layout = odtables::layoutForProductCode(*productCode);
    const float firmware = drivemodel::parseFirmwareVersion(version);
    // No bus and no connection: the drive objects build their lists without any transfer.
    std::unique_ptr<CServoDriveCommon> drive;
    if (layout.generation == odtables::Generation::First)
        drive = CServoDriveV1::create(-1, 0, *productCode, firmware, layout.axisCount, *axis, nullptr);
    else
        drive = CServoDriveV2::create(-1, 0, *productCode, firmware, layout.axisCount, *axis, nullptr);
    if (!drive) {
        std::fprintf(stderr, "od-dump: the device of product code 0x%08X has %u axis(es); axis %u does not exist\n",
                     static_cast<unsigned>(*productCode), layout.axisCount, static_cast<unsigned>(*axis));
        return 2;
    }

    for (const CanOpenSdoInfo& entry : *drive->GetObjectList(kGroupAllObjects)) {
        std::printf("0x%04X\t0x%02X\t%u\t%u\t0x%X\t0x%08X\t", static_cast<unsigned>(entry.m_index),
                    static_cast<unsigned>(entry.m_subIndex), static_cast<unsigned>(entry.m_readType),
                    static_cast<unsigned>(entry.m_writeType), static_cast<unsigned>(entry.m_access),
                    static_cast<unsigned>(entry.m_categoryBits));
        writeText(entry.m_name);
        writeText("\t");
        writeText(entry.m_unit);
        writeText("\t");
        writeText(entry.m_range);
        writeText("\n");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
