// The identity block of a firmware image: a refused image gives an empty identity; what a parse
// finds, written back as a block of its own, parses to the same identity.
#include "app/firmware/firmware_image.h"

#include "fuzz/fuzz_support.h"

#include <string>
#include <vector>

using app::firmware::FirmwareIdentity;
using app::firmware::FirmwareImage;

namespace {

void append(std::vector<uint8_t>& out, const std::string& record)
{
    out.insert(out.end(), record.begin(), record.end());
    out.push_back(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    FirmwareIdentity identity;
    identity.deviceName = "left from before";
    identity.vendorId = 7;
    const bool found = app::firmware::ParseFirmwareInfo(bytes, &identity);
    if (!found) {
        FUZZ_CHECK(identity == FirmwareIdentity{});
        return 0;
    }
    for (const std::string* text :
         {&identity.deviceName, &identity.softwareVersion, &identity.hardwareVersion}) {
        FUZZ_CHECK(text->size() <= app::firmware::kFirmwareTextMax);
        FUZZ_CHECK(text->find('\0') == std::string::npos);
    }

    // The image object reports what the parse found.
    FirmwareImage image;
    image.Assign(std::vector<uint8_t>(data, data + size));
    FUZZ_CHECK(image.hasIdentity());
    FUZZ_CHECK(image.identity() == identity);
    FUZZ_CHECK(image.size() == size);

    // Written back as a block and read again: the same identity.
    std::vector<uint8_t> block = {0x21, 0x24, 0x4D, 0x41, 0x47, 0x49, 0x43, 0x24, 0x21, 0x00};
    append(block, "NAME:" + identity.deviceName);
    append(block, "SWV:" + identity.softwareVersion);
    append(block, "HWV:" + identity.hardwareVersion);
    append(block, "VID:" + std::to_string(identity.vendorId));
    append(block, "PID:" + std::to_string(identity.productId));
    append(block, "REV:" + std::to_string(identity.revision));
    append(block, "SRN:" + std::to_string(identity.serialNumber));
    FirmwareIdentity again;
    FUZZ_CHECK(app::firmware::ParseFirmwareInfo(block, &again));
    FUZZ_CHECK(again == identity);
    return 0;
}
