#pragma once
// Named drive presets of the command line: generation and axis count by product code, the version
// texts at every firmware gate edge, and device names that carry feature tags.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drivesim {

struct DrivePreset {
    std::string_view name;
    uint32_t productCode;
    std::string_view version; // the newest firmware of the generation: every gate open
};

std::span<const DrivePreset> drivePresets();
std::optional<DrivePreset> findDrivePreset(std::string_view name);

struct NodeConfig;
// Gives a node the preset's product code, version and generated dictionary; false for an unknown
// name, which leaves the node as it was.
bool applyDrivePreset(std::string_view name, NodeConfig& node);

// Version texts at the edges of each generation's firmware gates.
std::span<const std::string_view> firstGenerationVersionEdges();
std::span<const std::string_view> secondGenerationVersionEdges();

// Device name for a feature preset: "FS00A5" and "FS80A5" append that tag to the base name, "QR4X"
// gives the name whose feature word is overridden per axis; nullopt for an unknown preset.
std::optional<std::string> featureName(std::string_view preset, const std::string& baseName);

} // namespace drivesim
