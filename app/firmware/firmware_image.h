#pragma once
// A firmware image: the file's bytes, read once when the user chooses it, and the identity block
// they carry (a marker followed by NAME:, SWV:, HWV:, VID:, PID:, REV: and SRN: records).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace app::firmware {

// The largest image the drive's download area holds.
inline constexpr std::size_t kFirmwareMaxSize = 0x40000;
// Texts of the identity block are cut to this many characters.
inline constexpr std::size_t kFirmwareTextMax = 259;
// At most this many strings after the marker are examined.
inline constexpr int kFirmwareRecordSteps = 11;

// What an identity block says; every field is reset by each parse.
struct FirmwareIdentity {
    std::string deviceName;
    std::string softwareVersion;
    std::string hardwareVersion;
    int32_t vendorId = 0;
    int32_t productId = 0;
    int32_t revision = 0;
    int32_t serialNumber = 0;

    bool operator==(const FirmwareIdentity&) const = default;
};

// Reads the identity block of an image held in memory into *identity, which is reset first.
// False when the marker is not wholly inside the bytes.
bool ParseFirmwareInfo(std::span<const uint8_t> bytes, FirmwareIdentity* identity);

// The 32-bit sum of all bytes, each taken unsigned, wrapping.
uint32_t ComputeChecksum(std::span<const uint8_t> bytes);

class FirmwareImage {
public:
    enum class LoadError { None, Missing, TooLarge, Unreadable };

    // Reads a file of 1 to kFirmwareMaxSize bytes in full and parses its identity block. A larger
    // file is refused before anything is read; a read that returns fewer bytes than the file's
    // size leaves the image empty.
    LoadError Load(const std::string& path);
    // Takes bytes already in memory (tests, and images built by tools).
    void Assign(std::vector<uint8_t> bytes);
    void Clear();

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    // True when the bytes hold an identity block.
    bool hasIdentity() const { return m_hasIdentity; }
    const FirmwareIdentity& identity() const { return m_identity; }

private:
    std::vector<uint8_t> m_bytes;
    FirmwareIdentity m_identity;
    bool m_hasIdentity = false;
};

// The path shown for a chosen image: relative to currentDir when the path lies inside it (whole
// path components, compared case-sensitively), else the path as given.
std::string RelativeImagePath(const std::string& path, const std::string& currentDir);

} // namespace app::firmware
