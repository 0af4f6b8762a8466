// A drive in user units holds no value it would refuse: after every unit choice the unit page
// offers, on every preset and axis, each writable ranged object takes back what it shows, so a
// parameter export downloads again without a refused row.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "sim/node.h"
#include "sim/presets.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {

constexpr uint8_t kCount = 0xAC, kDegree = 0x41, kMetre = 0x42;
constexpr uint8_t kRpm = 0xA4, kDegreePerSecond = 0xF1, kMetrePerSecond = 0xA6,
                  kCountPerSecond = 0xFC;

struct UnitChoice {
    int quantity; // 0 position, 1 velocity, 2 acceleration
    uint8_t dimension;
    int8_t notation;
};

struct Offer {
    uint8_t dimension;
    int8_t lowest, highest;
};

// The units and notations the unit page offers for rotary and linear motors (velocity and
// acceleration share their lists); the first of each is the start choice.
std::vector<UnitChoice> offeredChoices()
{
    const Offer position[] = {{kCount, 0, 0}, {kDegree, -3, 0}, {kMetre, -9, -1}};
    const Offer velocity[] = {{kRpm, -3, 0},
                              {kDegreePerSecond, -3, 0},
                              {kCountPerSecond, 0, 0},
                              {kMetrePerSecond, -6, -1}};
    std::vector<UnitChoice> choices;
    for (int q = 0; q < 3; ++q)
        for (const Offer& o : q == 0 ? std::span<const Offer>(position) : velocity)
            for (int n = o.highest; n >= o.lowest; --n)
                choices.push_back({q, o.dimension, int8_t(n)});
    // Back to the start units at the end, from the finest of each.
    choices.push_back({0, kCount, 0});
    choices.push_back({1, kRpm, 0});
    choices.push_back({2, kRpm, 0});
    return choices;
}

// Every writable number object with a table range on any axis: a read, then a write of the same
// value; the refused ones by address. The controlword acts on the axis and is left alone.
std::string refusedRoundTrips(Node& node)
{
    std::vector<std::pair<uint16_t, uint8_t>> ranged;
    node.objects().forEach([&](ObjectEntry& e) {
        if (e.range && e.writable() && !e.isText() && (e.index & 0x7FF) != 0x040)
            ranged.emplace_back(e.index, e.sub);
    });
    std::ostringstream refused;
    for (const auto& [index, sub] : ranged) {
        const auto value = test::readAxisObject(node, index, 0, sub);
        if (!value) {
            refused << std::hex << index << ":" << int(sub) << " unread ";
            continue;
        }
        if (const uint32_t code = test::writeAxisObject(node, index, *value, 0, sub))
            refused << std::hex << index << ":" << int(sub) << "=" << int32_t(*value) << " ("
                    << code << ") ";
    }
    return refused.str();
}

class SimUnitChoices : public ::testing::TestWithParam<DrivePreset> {};

TEST_P(SimUnitChoices, EveryObjectTakesBackWhatItShowsAfterEveryUnitChoice)
{
    const DrivePreset& preset = GetParam();
    const std::vector<UnitChoice> choices = offeredChoices();
    for (bool motorData : {true, false}) {
        NodeConfig c = test::nodeConfig(1);
        c.productCode = preset.productCode;
        c.softwareVersion = std::string(preset.version);
        c.dictionary = DictionaryKind::Tables;
        c.userUnits = true;
        c.motorData = motorData;
        Node node(c);
        ASSERT_GT(node.axisCount(), 0u);
        EXPECT_EQ(refusedRoundTrips(node), "") << "at start";
        for (unsigned axis = 0; axis < node.axisCount(); ++axis) {
            for (const UnitChoice& u : choices) {
                SCOPED_TRACE(testing::Message()
                             << (motorData ? "motordata" : "no motor data") << " axis " << axis
                             << " quantity " << u.quantity << " unit " << std::hex
                             << int(u.dimension) << std::dec << " notation " << int(u.notation));
                const auto at = [&](int base) { return uint16_t(base + 2 * u.quantity); };
                ASSERT_EQ(test::writeAxisObject(node, at(0x608A), u.dimension, axis), 0u);
                ASSERT_EQ(test::writeAxisObject(node, at(0x6089), uint8_t(u.notation), axis), 0u);
                ASSERT_EQ(refusedRoundTrips(node), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, SimUnitChoices,
                         ::testing::ValuesIn(drivePresets().begin(), drivePresets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace drivesim
