// nvk-scan: scans a range of node IDs on a CAN channel (a virtual one, or any channel the adapter
// kinds list) and prints the identity of every servo drive found.

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <string>

#include "drivelink/tools/vcan_link.h"
#include "platform/sys/numbers.h"

namespace {

// The ok flag keeps a failed read apart from a real value of 0, which prints as 0x00000000. The
// longest result is 10 characters and a terminator, so 16 bytes are enough.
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
            // CLI11 takes an empty string as acceptance and anything else as the error text. The
            // bounds are those of a 32-bit int, so the casts in main lose nothing.
            return trelm::sys::parseSigned(text, INT32_MIN, INT32_MAX)
                       ? std::string()
                       : "wants a number, not \"" + text + "\"";
        },
        "NUMBER");
}

} // namespace

// Parses the options, opens one connection, scans the range and prints a line per drive. Exit
// status is 0 after a scan, even if it found nothing, 1 when no connection could be opened and 2
// for a bad command line.
int main(int argc, char** argv)
{
    std::string vcan;
    std::string channel;
    int kind = 1;
    int bitRate = 500000;
    // The range stays text until parsing is over, so that nodeNumber and the conversion below use
    // the same parser. These defaults are converted like typed values and must remain valid
    // numbers.
    std::string firstText = "1";
    std::string lastText = "127";
    CLI::App app{
        "Scans node IDs A..B (default 1..127) on a CAN channel for servo drives and prints, per\n"
        "drive found, its node ID, device type, product code, revision, device name, hardware\n"
        "version and software version. When the channel cannot be opened, it prints why (a bit\n"
        "rate the interface does not run at names both rates).",
        "nvk-scan"};
    app.footer("Virtual channels are looked up in $TRELM_VCAN_DIR (default /tmp/trelm-vcan).");
    // Exactly one of the two channel options.
    auto* channels = app.add_option_group("channel");
    channels->add_option("--vcan", vcan, "the virtual CAN channel NAME, at 1000000 bit/s")
        ->option_text("NAME");
    channels
        ->add_option("--channel", channel,
                     "a channel of the adapter kind's list: its listed text, a SocketCAN\n"
                     "interface name (can0) for kind 1, PCAN_USBBUS1 ... for kind 2")
        ->option_text("NAME");
    channels->require_option(1);
    // Kind and bit rate matter only with --channel; the --vcan path uses its own fixed kind and
    // rate.
    app.add_option("--kind", kind, "adapter kind of --channel: 1 Kvaser-style, 2 PEAK-style")
        ->option_text("1|2")
        ->check(CLI::IsMember({1, 2}));
    app.add_option("--bitrate", bitRate, "bit rate of --channel in bit/s (default 500000)")
        ->option_text("RATE")
        ->check(CLI::IsMember({1000000, 500000, 250000, 125000, 100000, 50000, 10000}));

    app.add_option("--from", firstText, "first node ID A (default 1)")
        ->option_text("A")
        ->check(nodeNumber());
    app.add_option("--to", lastText, "last node ID B (default 127)")
        ->option_text("B")
        ->check(nodeNumber());
    try {
        // app.exit prints the help or the error message. Its various nonzero codes are folded into
        // 2, which leaves 1 to mean that the channel could not be opened.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help exits 0; a bad command line 2, as before.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // Dereferenced without a test because nodeNumber has already accepted the same text with the
    // same bounds.
    const int first = static_cast<int>(*trelm::sys::parseSigned(firstText, INT32_MIN, INT32_MAX));
    const int last = static_cast<int>(*trelm::sys::parseSigned(lastText, INT32_MIN, INT32_MAX));

    std::string error;
    std::unique_ptr<drivelink::CanOpenCia301> model;
    if (!vcan.empty()) {
        model = drivelink::tools::openVcanConnection(vcan, &error);
    } else {
        std::string listed;
        // The list text is filled in only when nothing matched, which is the one case that uses
        // it.
        const std::string entry = drivelink::tools::listedChannelFor(kind, channel, &listed);
        if (entry.empty())
            error = "channel \"" + channel + "\" is not listed for adapter kind "
                    + std::to_string(kind) + " (listed: " + listed + ")";
        else
            model = drivelink::tools::openCanConnection(kind, entry, bitRate, &error);
    }
    // Every failing path above ends here with a null model and its reason in error.
    if (!model) {
        std::fprintf(stderr, "nvk-scan: %s\n", error.c_str());
        return 1;
    }
    std::printf("Scanning nodes %d..%d on %s\n", first, last,
                (vcan.empty() ? channel : vcan).c_str());
    // Piped output is normally buffered; the flush makes this line appear before the scan starts
    // rather than after it.
    std::fflush(stdout);
    const int count = model->ScanNodes(first, last);
    // Drives are addressed by their index in the scan result, from 0; GetNodeId turns the index
    // back into the node ID for printing.
    for (int drive = 0; drive < count; ++drive) {
        // A failed read does not stop the report: numbers then print as "(not readable)" and texts
        // as an empty string. The abort code is required by the calls but not shown.
        uint32_t abortCode = 0;
        uint32_t deviceType = 0, productCode = 0, revision = 0;
        const bool typeOk = model->GetDeviceType(drive, &deviceType, &abortCode) == 0;
        const bool productOk = model->GetProductCode(drive, &productCode, &abortCode) == 0;
        // Object 0x1018 is the CiA 301 identity object, whose sub-index 3 holds the revision
        // number. Objects 0x1008, 0x1009 and 0x100A below are the device name, hardware version
        // and software version.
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
