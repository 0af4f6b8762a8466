// Download-pass kinds of both generations on devices of one to four axes.

#include "drivemodel/object_kind.h"

#include <gtest/gtest.h>

using namespace drivemodel;

namespace {

struct KindCase {
    DriveGeneration generation;
    Uint32 axisCount;
    Uint16 index;
    // Matched exactly: 0x4300 is accepted as kind 2 with subindex 6 and refused with 5.
    Uint8 subIndex;
    // 0x6402 is accepted as kind 1, while 0 and 5 are refused for the same first-generation
    // object.
    Uint16 kind;
    bool expected;
};

constexpr auto V1 = DriveGeneration::First;
constexpr auto V2 = DriveGeneration::Second;

// Second-generation indices move up by 0x800 per axis. 0x6889 is 0x6089 on the second axis, so it
// needs two axes and is refused with one. 0x7889 is the same object on the fourth axis, and 0x8089
// would belong to a fifth.
const KindCase kCases[] = {
    {V1, 1, 0x4300, 6, 2, true},      {V1, 1, 0x4300, 5, 2, false}, {V1, 1, 0x4308, 6, 2, false},
    {V1, 1, 0x430B, 6, 2, true},      {V1, 1, 0x607F, 0, 4, true},  {V1, 1, 0x607F, 0, 3, false},
    {V1, 1, 0x6402, 0, 5, false},     {V1, 1, 0x6402, 0, 0, false}, {V1, 1, 0x6402, 0, 1, true},
    {V1, 1, 0x4013, 2, 1, true},      {V1, 1, 0x4206, 0, 2, true},  {V1, 1, 0x60C6, 0, 3, true},
    {V1, 1, 0x2004, 0, 1, false},     {V1, 1, 0x4C03, 0, 1, false}, // no second axis
    {V2, 2, 0x6889, 0, 2, true},      {V2, 2, 0x2A01, 6, 2, true},  {V2, 2, 0x2A01, 1, 2, false},
    {V2, 1, 0x6889, 0, 2, false},     {V2, 4, 0x7889, 0, 2, true},  {V2, 4, 0x8089, 0, 2, false},
    {V2, 4, 0x3804, 0, 1, true},      {V2, 4, 0x39A1, 0, 2, true},  {V2, 4, 0x3A04, 6, 2, true},
    {V2, 4, 0x3A05, 6, 2, false},     {V2, 4, 0x787F, 0, 4, true},  {V2, 4, 0x7880, 0, 3, true},
    {V2, 3, 0x7880, 0, 3, false},     {V2, 4, 0x4003, 0, 1, false}, {V2, 0, 0x6402, 0, 1, false},
    {V2, 4, 0x6402, 0, 65535, false},
};

TEST(ModelCheckObjectKind, SetsOfBothGenerations)
{
    // A failed row does not stop the loop. The subindex is cast to int because an eight-bit value
    // would print as a character.
    for (const KindCase& c : kCases)
        EXPECT_EQ(checkObjectKind(c.generation, c.axisCount, c.index, c.subIndex, c.kind),
                  c.expected)
            << (c.generation == V1 ? "first" : "second") << " axes " << c.axisCount << " 0x"
            << std::hex << c.index << ":" << int(c.subIndex) << " kind " << std::dec << c.kind;
}

} // namespace
