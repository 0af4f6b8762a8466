/*
 * Holds a fixed table of drive models and copies a chosen one into a node's configuration. Lookup
 * is by exact, case-sensitive name, and an unknown name leaves the configuration untouched. The
 * spans handed out view constant arrays that live as long as the program.
 */
#include "sim/presets.h"

#include "sim/node.h"

#include <array>

namespace drivesim {

namespace {
constexpr std::array<DrivePreset, 5> kPresets{{
    {"gen1", 0x00000101, "0.1088"},
    {"gen2", 0x10000001, "0.20735"},
    {"gen2x2", 0x20000001, "0.20735"},
    {"gen2x3", 0x30000001, "0.20735"},
    {"gen2x4", 0x40000001, "0.20735"},
}};
constexpr std::array<std::string_view, 4> kFirstEdges{"0.1056", "0.1057", "0.1079", "0.1088"};
// Ascending as decimal fractions, not by the digits after the point as an integer: 0.2039 comes
// before 0.204. The last edge equals the version of the gen2 presets.
constexpr std::array<std::string_view, 12> kSecondEdges{"0.2016", "0.2017", "0.2024", "0.2039",
                                                        "0.204",  "0.205",  "0.2057", "0.206",
                                                        "0.2061", "0.207",  "0.2071", "0.20735"};
} // namespace

std::span<const DrivePreset> drivePresets() { return kPresets; }

std::optional<DrivePreset> findDrivePreset(std::string_view name)
{
    for (const DrivePreset& p : kPresets)
        if (p.name == name)
            return p;
    return std::nullopt;
}

bool applyDrivePreset(std::string_view name, NodeConfig& node)
{
    const auto preset = findDrivePreset(name);
    if (!preset)
        return false;
    // Only these three fields change; the node id, serial number and other settings stay as the
    // caller set them.
    node.productCode = preset->productCode;
    node.softwareVersion = std::string(preset->version);
    node.dictionary = DictionaryKind::Tables;
    return true;
}

std::span<const std::string_view> firstGenerationVersionEdges() { return kFirstEdges; }
std::span<const std::string_view> secondGenerationVersionEdges() { return kSecondEdges; }

std::optional<std::string> featureName(std::string_view preset, const std::string& baseName)
{
    if (preset == "FS00A5" || preset == "FS80A5")
        return baseName + "_" + std::string(preset);
    // This name is fixed, so baseName plays no part; the two presets above append theirs, "X" with
    // FS00A5 giving "X_FS00A5".
    if (preset == "QR4X")
        return "QR4X_D024_FS00FD";
    return std::nullopt;
}

} // namespace drivesim
