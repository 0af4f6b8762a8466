// nvk-scan: scans a range of node IDs on a virtual CAN channel and prints the identity of every
// servo drive found.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "drivelink/tools/vcan_link.h"

namespace {

void printUsage(FILE* out)
{
    std::fputs("Usage: nvk-scan --vcan NAME [--from A] [--to B]\n"
               "Scans node IDs A..B (default 1..127) on the virtual CAN channel NAME for servo drives\n"
               "and prints, per drive found, its node ID, device type, product code, revision,\n"
               "device name, hardware version and software version.\n"
               "The channel is looked up in $TRELM_VCAN_DIR (default /tmp/trelm-vcan).\n",
               out);
}

bool parseInt(std::string_view text, int* value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return ec == std::errc() && ptr == end;
}

std::string hex32(uint32_t value, bool ok)
{
    if (!ok)
        return "(not readable)";
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vcan;
    int first = 1;
    int last = 127;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "nvk-scan: %s needs a value\n", argv[i]);
            printUsage(stderr);
            return 2;
        }
        const std::string_view value = argv[++i];
        if (arg == "--vcan") {
            vcan = value;
        } else if (arg == "--from" || arg == "--to") {
            int* target = arg == "--from" ? &first : &last;
            if (!parseInt(value, target)) {
                std::fprintf(stderr, "nvk-scan: %s wants a number, not \"%s\"\n", argv[i - 1], argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "nvk-scan: unknown option %s\n", argv[i - 1]);
            printUsage(stderr);
            return 2;
        }
    }
    if (vcan.empty()) {
        std::fputs("nvk-scan: --vcan NAME is required\n", stderr);
        printUsage(stderr);
        return 2;
    }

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
                    hex32(productCode, productOk).c_str(), hex32(revision, revisionOk).c_str(), name.c_str(),
                    hardware.c_str(), software.c_str());
    }
    std::printf("%d drive%s found\n", count, count == 1 ? "" : "s");
    return 0;
}
