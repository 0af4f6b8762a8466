// nvk-scan: scans a range of node IDs on a virtual CAN channel and prints the identity of every
// servo drive found.

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <string>

#include "drivelink/tools/vcan_link.h"
#include "platform/sys/numbers.h"

namespace {

std::string hex32(uint32_t value, bool ok)
{
    if (!ok)
        return "(not readable)";
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A node id as the option's value: decimal or 0x-hexadecimal, without the user's locale.
CLI::Validator nodeNumber()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return trelm::sys::parseSigned(text, INT32_MIN, INT32_MAX)
                       ? std::string()
                       : "wants a number, not \"" + text + "\"";
        },
        "NUMBER");
}

} // namespace

int main(int argc, char** argv)
{
    std::string vcan;
    std::string firstText = "1";
    std::string lastText = "127";
    CLI::App app{
        "Scans node IDs A..B (default 1..127) on the virtual CAN channel NAME for servo drives\n"
        "and prints, per drive found, its node ID, device type, product code, revision,\n"
        "device name, hardware version and software version.",
        "nvk-scan"};
    app.footer("The channel is looked up in $TRELM_VCAN_DIR (default /tmp/trelm-vcan).");
    app.add_option("--vcan", vcan, "the virtual CAN channel NAME")->option_text("NAME")->required();
    app.add_option("--from", firstText, "first node ID A (default 1)")
        ->option_text("A")
        ->check(nodeNumber());
    app.add_option("--to", lastText, "last node ID B (default 127)")
        ->option_text("B")
        ->check(nodeNumber());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help exits 0; a bad command line 2, as before.
        return app.exit(e) == 0 ? 0 : 2;
    }
    const int first = static_cast<int>(*trelm::sys::parseSigned(firstText, INT32_MIN, INT32_MAX));
    const int last = static_cast<int>(*trelm::sys::parseSigned(lastText, INT32_MIN, INT32_MAX));

    std::string error;
    auto model = drivelink::tools::openVcanConnection(vcan, &error);
    if (!model) {
        std::fprintf(stderr, "nvk-scan: %s\n", error.c_str());
        return 1;
    }
    std::printf("Scanning nodes %d..%d on %s\n", first, last, vcan.c_str());
    std::fflush(stdout);
    const int count = model->ScanNodes(first, last);
    for (int drive = 0; drive < count; ++drive) {
        uint32_t abortCode = 0;
        uint32_t deviceType = 0, productCode = 0, revision = 0;
        const bool typeOk = model->GetDeviceType(drive, &deviceType, &abortCode) == 0;
        const bool productOk = model->GetProductCode(drive, &productCode, &abortCode) == 0;
        const bool revisionOk = model->ReadU32(drive, 0x1018, 3, &revision, &abortCode, 0) == 0;
        const std::string name = drivelink::tools::readText(*model, drive, 0x1008, 0);
        const std::string hardware = drivelink::tools::readText(*model, drive, 0x1009, 0);
        const std::string software = drivelink::tools::readText(*model, drive, 0x100A, 0);
        std::printf("node %d: device type %s, product code %s, revision %s, device name \"%s\", "
                    "hardware version \"%s\", software version \"%s\"\n",
                    model->GetNodeId(drive), hex32(deviceType, typeOk).c_str(),
                    hex32(productCode, productOk).c_str(), hex32(revision, revisionOk).c_str(),
                    name.c_str(), hardware.c_str(), software.c_str());
    }
    std::printf("%d drive%s found\n", count, count == 1 ? "" : "s");
    return 0;
}
