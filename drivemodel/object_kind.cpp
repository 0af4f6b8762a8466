/*
 * Answers whether an object address belongs to one of four fixed download sets. checkObjectKind
 * takes the table that kindSet selects for the generation and kind, shifts each base index to one
 * axis after another and compares the result with the index asked for. The tables are constants,
 * so the answer depends on the arguments alone.
 */
#include "drivemodel/object_kind.h"

#include <initializer_list>
#include <span>

namespace drivemodel {
namespace {

struct KindMember {
    // Index on axis 0; checkObjectKind derives the index on the other axes from it.
    Uint16 base;
    bool subIndex6Only; // velocity controller bandwidth of a parameter set
};

constexpr KindMember kFirstKind1[] = {{0x6402, false}, {0x4003, false}, {0x6075, false},
                                      {0x400A, false}, {0x400C, false}, {0x608F, false},
                                      {0x4013, false}, {0x4010, false}};
constexpr KindMember kFirstKind2[] = {{0x6089, false}, {0x608A, false}, {0x608B, false},
                                      {0x608C, false}, {0x608D, false}, {0x608E, false},
                                      {0x4206, false}, {0x4300, true},  {0x4309, true},
                                      {0x430A, true},  {0x430B, true}};
constexpr KindMember kSecondKind1[] = {{0x6402, false}, {0x2004, false}, {0x6075, false},
                                       {0x2000, false}, {0x2006, false}, {0x608F, false},
                                       {0x209A, false}, {0x2081, false}};
constexpr KindMember kSecondKind2[] = {{0x6089, false}, {0x608A, false}, {0x608B, false},
                                       {0x608C, false}, {0x608D, false}, {0x608E, false},
                                       {0x21A1, false}, {0x2201, true},  {0x2202, true},
                                       {0x2203, true},  {0x2204, true}};
constexpr KindMember kKind3[] = {{0x6080, false}, {0x60C5, false}, {0x60C6, false}};
constexpr KindMember kKind4[] = {{0x607F, false}};

// Kinds 3 and 4 use one table for both generations. The span refers to a table of static lifetime,
// and an unknown kind gives an empty span, which makes checkObjectKind return false.
std::span<const KindMember> kindSet(DriveGeneration generation, Uint16 kind)
{
    const bool second = generation == DriveGeneration::Second;
    switch (kind) {
    case 1: return second ? std::span<const KindMember>(kSecondKind1) : kFirstKind1;
    case 2: return second ? std::span<const KindMember>(kSecondKind2) : kFirstKind2;
    case 3: return kKind3;
    case 4: return kKind4;
    default: return {};
    }
}

} // namespace

bool checkObjectKind(DriveGeneration generation, Uint32 axisCount, Uint16 index, Uint8 subIndex,
                     Uint16 kind)
{
    const auto set = kindSet(generation, kind);
    // Axis offsets repeat after 32 axes in the 16-bit index space.
    const Uint32 axes = axisCount < 32 ? axisCount : 32;
    // With no axes the loop does not run and the answer is false. Example for the first
    // generation, kind 2: 0x4300 on axis 0 matches with sub-index 6 but not with 5, whereas 0x6089
    // matches with any sub-index.
    for (Uint32 axis = 0; axis < axes; ++axis)
        for (const KindMember& member : set)
            if (index == axisObjectIndex(member.base, axis)
                && (!member.subIndex6Only || subIndex == 6))
                return true;
    return false;
}

} // namespace drivemodel
