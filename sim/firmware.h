#pragma once
// Firmware download on object 0x1FFF of a simulated node: key, size, erase, start, the data words,
// the byte sum, and the restart into the new image (or the old one), with knobs for the erase and
// reboot times and for failures a test wants to see.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/object_store.h"

namespace drivesim {

constexpr uint16_t kFirmwareIndex = 0x1FFF;
constexpr uint32_t kFirmwareDownloadKey = 0x706C656B;
constexpr uint32_t kFirmwareMaxBytes = 0x40000;

struct FirmwareOptions {
    uint32_t eraseMs = 1000;                 // the erase command's reply comes this late
    std::optional<uint32_t> rebootMs = 3000; // silence before the boot-up; nullopt: never back
    bool wrongSum = false;                   // 0x1FFF:6 reports one more than the sum
    unsigned failBlock = 0;                  // this data block (1-based) fails; 0: none does
    bool failBlockSilently = false;          // it goes unanswered instead of aborted
    bool closeTcpAtReboot = false;           // the TCP client is closed when the node goes down
};

// The identity records of an image, where it gives them.
struct ImageIdentity {
    std::optional<std::string> name;
    std::optional<std::string> softwareVersion;
    std::optional<std::string> hardwareVersion;
    std::optional<uint32_t> revision;
    std::optional<uint32_t> serialNumber;
};

// Reads the block after the "!$MAGIC$!" marker: up to 11 zero-terminated strings of KEY:VALUE.
ImageIdentity readImageIdentity(const std::vector<uint8_t>& image);

// A restart the node asks for: into the downloaded image, or with the identity it has.
struct RebootRequest {
    bool newImage = false;
    ImageIdentity identity;
};

class FirmwareLoader {
public:
    // dropNextReply makes the node swallow the reply to the access being served.
    void install(ObjectStore& store, std::function<void()> dropNextReply);
    void setOptions(const FirmwareOptions& options) { options_ = options; }
    const FirmwareOptions& options() const { return options_; }

    std::optional<RebootRequest> takeReboot();
    // The image bytes received so far (up to the announced size).
    const std::vector<uint8_t>& received() const { return image_; }
    uint32_t sum() const;

private:
    enum class Step : uint8_t { Locked, Keyed, Sized, Erased, Receiving };

    uint32_t onKey(uint32_t value);
    uint32_t onSize(uint32_t value);
    uint32_t onCommand(ObjectEntry& entry, uint32_t value);
    uint32_t onData(uint32_t value);

    FirmwareOptions options_;
    std::function<void()> dropNextReply_;
    Step step_ = Step::Locked;
    uint32_t size_ = 0;
    std::vector<uint8_t> image_;
    unsigned blocks_ = 0;
    std::optional<RebootRequest> reboot_;
};

} // namespace drivesim
