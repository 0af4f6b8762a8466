// od-dump: prints the object list that the program builds for a drive, one entry a line in build
// order, fields separated by a TAB:
//   index subindex read-type write-type access category name unit range
// Usage: od-dump --product-code 0xXXXXXXXX --version TEXT --axis N

#include "drivemodel/firmware_version.h"
#include "drivemodel/servo_drive_v1.h"
#include "drivemodel/servo_drive_v2.h"
#include "drivemodel/tables/od_tables.h"

#include "platform/sys/numbers.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

void writeText(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A whole unsigned 32-bit number, decimal or with a 0x prefix hexadecimal, without the locale.
CLI::Validator number(const char* what)
{
    return CLI::Validator(
        [what](std::string& text) -> std::string {
            return trelm::sys::parseUnsigned(text) ? std::string()
                                                   : std::string(what) + " is not a number";
        },
        "NUMBER");
}

} // namespace

int main(int argc, char** argv)
{
    std::string productText;
    std::string axisText;
    std::string version;
    CLI::App app{
        "Prints the object list that the program builds for a drive, one entry a line in build\n"
        "order, fields separated by a TAB:\n"
        "  index subindex read-type write-type access category name unit range",
        "od-dump"};
    app.add_option("--product-code", productText, "the drive's product code")
        ->option_text("0xXXXXXXXX")
        ->required()
        ->check(number("the product code"));
    app.add_option("--version", version, "the drive's software version text")
        ->option_text("TEXT")
        ->required();
    app.add_option("--axis", axisText, "the axis")
        ->option_text("N")
        ->required()
        ->check(number("the axis"));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    const std::optional<Uint32> productCode = trelm::sys::parseUnsigned(productText);
    const std::optional<Uint32> axis = trelm::sys::parseUnsigned(axisText);

    const auto layout = odtables::layoutForProductCode(*productCode);
    const float firmware = drivemodel::parseFirmwareVersion(version);
    // No bus and no connection: the drive objects build their lists without any transfer.
    std::unique_ptr<CServoDriveCommon> drive;
    if (layout.generation == odtables::Generation::First)
        drive =
            CServoDriveV1::create(-1, 0, *productCode, firmware, layout.axisCount, *axis, nullptr);
    else
        drive =
            CServoDriveV2::create(-1, 0, *productCode, firmware, layout.axisCount, *axis, nullptr);
    if (!drive) {
        std::fprintf(
            stderr,
            "od-dump: the device of product code 0x%08X has %u axis(es); axis %u does not exist\n",
            static_cast<unsigned>(*productCode), layout.axisCount, static_cast<unsigned>(*axis));
        return 2;
    }

    for (const CanOpenSdoInfo& entry : *drive->GetObjectList(kGroupAllObjects)) {
        std::printf("0x%04X\t0x%02X\t%u\t%u\t0x%X\t0x%08X\t", static_cast<unsigned>(entry.m_index),
                    static_cast<unsigned>(entry.m_subIndex),
                    static_cast<unsigned>(entry.m_readType),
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
