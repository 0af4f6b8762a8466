// Every per-axis and drive-wide object behind the single-drive exports, against the simulator's
// SDO journal: the index with its axis offset, the subindex, the width of the value and the bits
// of a value whose top bit is set, on a four-axis drive.
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/exports/sim_link.h"

namespace {

using Setter = int (*)(int, uint32_t, uint32_t, uint32_t, uint32_t*);

// A read of one object through an export: (handle, axis, value out, abort code) -> result.
using Read = std::function<int(int, uint32_t, uint32_t*, uint32_t*)>;
using Write = std::function<int(int, uint32_t, uint32_t, uint32_t*)>;

// A per-axis getter of any width, its value widened.
template <typename T> Read readAxis(int (*f)(int, uint32_t, uint32_t, T*, uint32_t*))
{
    // The returned function keeps the export's pointer and addresses the first drive of the link,
    // index 0. T is deduced from the export's own out parameter, so one template serves the 8-,
    // 16- and 32-bit getters.
    return [f](int h, uint32_t axis, uint32_t* v, uint32_t* ac) {
        // The export gets a variable of exactly its own width. Handing it the 32-bit result
        // directly would not fit the narrower pointer types, and would leave the upper bytes
        // unset.
        T x = 0;
        const int r = f(h, 0, axis, &x, ac);
        *v = x;
        return r;
    };
}
// A drive-wide getter of any width, its value widened.
template <typename T> Read readDrive(int (*f)(int, uint32_t, T*, uint32_t*))
{
    // The axis is accepted and ignored, so that drive-wide getters fit the same Read signature as
    // the per-axis ones.
    return [f](int h, uint32_t, uint32_t* v, uint32_t* ac) {
        T x = 0;
        const int r = f(h, 0, &x, ac);
        *v = x;
        return r;
    };
}
// Every setter must match Setter exactly, so even those for 8- and 16-bit objects take a 32-bit
// value. This is what lets the test pass bits above the object's width.
Write write(Setter f)
{
    return [f](int h, uint32_t axis, uint32_t v, uint32_t* ac) { return f(h, 0, axis, v, ac); };
}

// One object and the exports that reach it. The test derives everything from a row: the index from
// index and perAxis, the dictionary type from width and isSigned, the test value from width, and
// which halves of the check run from whether set and get are filled. A new export is covered by
// adding a row to the table.
struct Row {
    const char* name;
    // The index on axis 0; a per-axis object on axis 3 is at index + 0x1800, so 0x6040 becomes
    // 0x7840.
    uint16_t index;
    uint8_t sub;
    // 1, 2 or 4: typeOf treats other values as 4, while valueFor builds a mask from them.
    int width; // bytes
    bool isSigned;
    bool perAxis; // + 0x800 per axis
    Write set;    // empty when the object has no setter
    Read get;     // empty when it has no getter
};

#define SET(name) write(nvks_Set##name)
// The three GET macros expand to the same code; the number only tells the reader the width. The
// real width comes from the export's signature, and the width column has to agree with it.
#define GET32(name) readAxis(nvks_Get##name)
#define GET16(name) readAxis(nvks_Get##name)
#define GET8(name) readAxis(nvks_Get##name)

// Built once, on the first call, and then shared by reference. Two rows may name the same object
// when two exports reach it, as current P gain and q-axis current P gain both do at 0x21A0
// subindex 4. The target motion index row has no setter because that export also writes the
// controlword before and after the index, which would break the check for a single journal entry.
const std::vector<Row>& rows()
{
    static const std::vector<Row> table{
        {"controlword", 0x6040, 0, 2, false, true, SET(ControlWord), GET16(ControlWord)},
        {"statusword", 0x6041, 0, 2, false, true, {}, GET16(StatusWord)},
        {"error code", 0x603F, 0, 2, false, true, {}, GET16(ErrorCode)},
        {"modes of operation", 0x6060, 0, 1, true, true, SET(ModesOfOperation),
         GET8(ModesOfOperation)},
        {"modes of operation display", 0x6061, 0, 1, true, true, {}, GET8(ModesOfOperationDisplay)},
        {"target voltage", 0x2103, 0, 4, true, true, SET(TargetVoltage), {}},
        {"q-axis target voltage", 0x2103, 0, 4, true, true, SET(QAxisTargetVoltage), {}},
        {"d-axis target voltage", 0x2102, 0, 4, true, true, SET(DAxisTargetVoltage), {}},
        {"hall pattern", 0x2107, 0, 1, false, true, {}, GET8(HallPattern)},
        {"target current", 0x2180, 0, 4, false, true, SET(TargetCurrent), GET32(TargetCurrent)},
        {"actual current", 0x2181, 0, 4, false, true, {}, GET32(ActualCurrent)},
        {"averaged current", 0x2182, 0, 4, false, true, {}, GET32(AveragedCurrent)},
        {"d-axis current", 0x2185, 0, 4, false, true, {}, GET32(DAxisCurrent)},
        {"q-axis current", 0x2186, 0, 4, false, true, {}, GET32(QAxisCurrent)},
        {"d-axis current P gain", 0x21A0, 1, 4, false, true, SET(DAxisCurrentPGain),
         GET32(DAxisCurrentPGain)},
        {"d-axis current I gain", 0x21A0, 2, 4, false, true, SET(DAxisCurrentIGain),
         GET32(DAxisCurrentIGain)},
        {"current P gain", 0x21A0, 4, 4, false, true, SET(CurrentPGain), GET32(CurrentPGain)},
        {"q-axis current P gain", 0x21A0, 4, 4, false, true, SET(QAxisCurrentPGain),
         GET32(QAxisCurrentPGain)},
        {"current I gain", 0x21A0, 5, 4, false, true, SET(CurrentIGain), GET32(CurrentIGain)},
        {"q-axis current I gain", 0x21A0, 5, 4, false, true, SET(QAxisCurrentIGain),
         GET32(QAxisCurrentIGain)},
        {"maximum torque", 0x6072, 0, 2, false, true, SET(MaximumTorque), GET16(MaximumTorque)},
        {"target torque", 0x6071, 0, 2, true, true, SET(TargetTorque), GET16(TargetTorque)},
        {"actual torque", 0x6077, 0, 2, true, true, {}, GET16(ActualTorque)},
        {"torque offset", 0x60B2, 0, 2, true, true, SET(TorqueOffset), GET16(TorqueOffset)},
        {"motor maximum speed", 0x6080, 0, 4, false, true, SET(MotorMaximumSpeed),
         GET32(MotorMaximumSpeed)},
        {"maximum profile velocity", 0x607F, 0, 4, false, true, SET(MaximumProfileVelocity),
         GET32(MaximumProfileVelocity)},
        {"profile velocity", 0x6081, 0, 4, false, true, SET(ProfileVelocity),
         GET32(ProfileVelocity)},
        {"maximum profile acceleration", 0x60C5, 0, 4, false, true, SET(MaximumProfileAcceleration),
         GET32(MaximumProfileAcceleration)},
        {"profile acceleration", 0x6083, 0, 4, false, true, SET(ProfileAcceleration),
         GET32(ProfileAcceleration)},
        {"maximum profile deceleration", 0x60C6, 0, 4, false, true, SET(MaximumProfileDeceleration),
         GET32(MaximumProfileDeceleration)},
        {"profile deceleration", 0x6084, 0, 4, false, true, SET(ProfileDeceleration),
         GET32(ProfileDeceleration)},
        {"quick deceleration", 0x6085, 0, 4, false, true, SET(QuickDeceleration),
         GET32(QuickDeceleration)},
        {"S-curve jerk", 0x60A4, 1, 4, false, true, SET(SCurveProfileJerk),
         GET32(SCurveProfileJerk)},
        {"motion profile type", 0x6086, 0, 2, true, true, SET(MotionProfileType),
         GET16(MotionProfileType)},
        {"target velocity", 0x60FF, 0, 4, true, true, SET(TargetVelocity), GET32(TargetVelocity)},
        {"demand velocity", 0x606B, 0, 4, true, true, {}, GET32(DemandVelocity)},
        {"actual velocity", 0x606C, 0, 4, true, true, {}, GET32(ActualVelocity)},
        {"load torque", 0x2262, 0, 4, false, true, {}, GET32(LoadTorque)},
        {"load torque threshold", 0x2263, 0, 4, false, true, SET(LoadTorqueThreshold),
         GET32(LoadTorqueThreshold)},
        {"target position", 0x607A, 0, 4, true, true, SET(TargetPosition), GET32(TargetPosition)},
        {"demand position", 0x6062, 0, 4, true, true, {}, GET32(DemandPosition)},
        {"actual position", 0x6064, 0, 4, true, true, {}, GET32(ActualPosition)},
        {"internal position", 0x6063, 0, 4, true, true, {}, GET32(InternalPosition)},
        {"following error", 0x60F4, 0, 4, true, true, {}, GET32(PositionFollowingError)},
        {"homing method", 0x6098, 0, 1, true, true, SET(HomingMethod), GET8(HomingMethod)},
        {"homing switch search velocity", 0x6099, 1, 4, false, true,
         SET(HomingSwitchSearchVelocity), GET32(HomingSwitchSearchVelocity)},
        {"homing zero search velocity", 0x6099, 2, 4, false, true, SET(HomingZeroSearchVelocity),
         GET32(HomingZeroSearchVelocity)},
        {"homing acceleration", 0x609A, 0, 4, false, true, SET(HomingAcceleration),
         GET32(HomingAcceleration)},
        {"home offset", 0x607C, 0, 4, true, true, SET(HomeOffset), GET32(HomeOffset)},
        {"soft-landing function", 0x22E1, 1, 1, false, true, SET(SoftLandingFunction),
         GET8(SoftLandingFunction)},
        {"soft-landing status", 0x22E1, 2, 1, false, true, {}, GET8(SoftLandingStatus)},
        {"soft-landing position", 0x22E1, 3, 4, true, true, SET(SoftLandingPosition),
         GET32(SoftLandingPosition)},
        {"soft-landing torque limit", 0x22E1, 4, 2, false, true, SET(SoftLandingTorqueLimit),
         GET16(SoftLandingTorqueLimit)},
        {"soft-landing velocity limit", 0x22E1, 5, 4, false, true, SET(SoftLandingVelocityLimit),
         GET32(SoftLandingVelocityLimit)},
        {"target motion index", 0x2700, 0, 2, false, true, {}, GET16(TargetMotionIndex)},
        {"actual motion index", 0x2701, 0, 2, false, true, {}, GET16(ActualMotionIndex)},
        {"digital inputs", 0x60FD, 0, 4, false, true, {}, GET32(DigitalInput)},
        {"analog input 3",
         0x2310,
         3,
         2,
         true,
         true,
         {},
         [](int h, uint32_t axis, uint32_t* v, uint32_t* ac) {
             // The input number is an argument of the export and doubles as the subindex, so the 3
             // passed here must equal the row's sub.
             uint16_t x = 0;
             const int r = nvks_GetAnalogInput(h, 0, axis, 3, &x, ac);
             *v = x;
             return r;
         }},
        {"DC-link voltage", 0x5011, 0, 4, false, false, {}, readDrive(nvks_GetDcLinkVoltage)},
        {"temperature", 0x5010, 0, 1, false, false, {}, readDrive(nvks_GetTemperature)},
        {"error register", 0x1001, 0, 1, false, false, {}, readDrive(nvks_GetErrorRegister)},
        {"product code", 0x1018, 2, 4, false, false, {}, readDrive(nvks_GetProductCode)},
        {"capture buffer 0, element 0",
         0x5200,
         1,
         4,
         false,
         false,
         {},
         [](int h, uint32_t, uint32_t* v, uint32_t* ac) { return nvks_GetBuf(h, 0, 0, 0, v, ac); }},
        {"capture buffer 0, element 250",
         0x5201,
         1,
         4,
         false,
         false,
         {},
         [](int h, uint32_t, uint32_t* v, uint32_t* ac) {
             // Element 250 is the first in the second object of the buffer: 250 / 250 = 1 gives
             // 0x5201, and 250 % 250 + 1 = 1 gives the subindex.
             return nvks_GetBuf(h, 0, 0, 250, v, ac);
         }},
        {"capture buffer 1, element 499",
         0x5205,
         250,
         4,
         false,
         false,
         {},
         [](int h, uint32_t, uint32_t* v, uint32_t* ac) {
             // Each buffer takes four objects, so buffer 1 starts at 0x5204. Element 499 is the
             // last of its second object: 0x5205, subindex 499 % 250 + 1 = 250.
             return nvks_GetBuf(h, 0, 1, 499, v, ac);
         }},
        {"capture buffer 2, element 999",
         0x520B,
         250,
         4,
         false,
         false,
         {},
         [](int h, uint32_t, uint32_t* v, uint32_t* ac) {
             // The last element of buffer 2: 0x5200 + 2 * 4 + 999 / 250 = 0x520B, subindex 250.
             return nvks_GetBuf(h, 0, 2, 999, v, ac);
         }},
    };
    return table;
}

// The dictionary type the simulator gets for the row, so that the object has the width and sign
// the row claims.
drivesim::ValueType typeOf(const Row& row)
{
    using drivesim::ValueType;
    switch (row.width) {
    case 1: return row.isSigned ? ValueType::I8 : ValueType::U8;
    case 2: return row.isSigned ? ValueType::I16 : ValueType::U16;
    default: return row.isSigned ? ValueType::I32 : ValueType::U32;
    }
}

// A value of the row's width with its top bit set (a negative one where the object is signed).
uint32_t valueFor(const Row& row, uint32_t axis)
{
    // Each axis gets its own bytes, so a value meant for another axis is noticed: axis 0 gives
    // 0xA5C3E187, axis 1 gives 0xA4C2E086 and axis 3 gives 0xA6C0E284.
    const uint32_t pattern = 0xA5C3E187u ^ (axis * 0x01010101u);
    // Narrow widths keep the low bytes and force the top bit: width 2 on axis 1 gives 0xE086,
    // width 1 on axis 3 gives 0x84. Width 4 is handled apart because shifting a 32-bit 1 by 32 is
    // undefined.
    return row.width == 4 ? pattern
                          : (pattern & ((1u << (8 * row.width)) - 1)) | (1u << (8 * row.width - 1));
}

using ObjectMapOverCan = e2e::FourAxisDriveLink;

} // namespace

// For each row and axis, adds the object to node 2, then checks the setter by what reached the
// journal and the getter by what it returns. The two halves do not depend on each other, so a
// setter and a getter that share the same wrong index cannot hide it.
TEST_F(ObjectMapOverCan, EveryObjectAtItsIndexWidthAndAxisOffset)
{
    for (const Row& row : rows()) {
        // Axis 0 shows the plain index, while 1 and 3 show that the offset grows with the axis.
        // Drive-wide objects run once.
        for (uint32_t axis :
             row.perAxis ? std::vector<uint32_t>{0, 1, 3} : std::vector<uint32_t>{0}) {
            SCOPED_TRACE(std::string(row.name) + ", axis " + std::to_string(axis));
            const uint16_t index =
                static_cast<uint16_t>(row.index + (row.perAxis ? 0x800 * axis : 0));
            const uint32_t value = valueFor(row, axis);
            // Added as ReadWrite even for objects the exports only read. It starts at 0, which
            // valueFor never returns because its top bit is set.
            sim.withNode(2, [&](drivesim::Node& node) {
                node.objects().add(index, row.sub, typeOf(row), drivesim::Access::ReadWrite, 0);
            });
            if (row.set) {
                sim.clearJournal();
                // Bits above the object's width are not sent.
                const uint32_t wide = row.width == 4 ? value : value | 0x5A000000u;
                // A 16-bit object on axis 0 is given 0x5A00E187, and the journal must show 0xE187.
                ASSERT_EQ(row.set(h, axis, wide, &abortCode), 0);
                const auto journal = sim.sdoJournal();
                // Exactly one SDO transfer: a setter that read the object first or wrote it twice
                // fails here.
                ASSERT_EQ(journal.size(), 1u);
                EXPECT_TRUE(journal[0].write);
                EXPECT_EQ(journal[0].node, 2);
                EXPECT_EQ(journal[0].index, index);
                EXPECT_EQ(journal[0].sub, row.sub);
                EXPECT_EQ(journal[0].value, value);
                EXPECT_EQ(journal[0].abortCode, 0u);
            }
            if (row.get) {
                // The value goes straight into the dictionary, replacing whatever the setter
                // wrote.
                sim.withNode(2, [&](drivesim::Node& node) {
                    node.objects().setValue(index, row.sub, value);
                });
                sim.clearJournal();
                uint32_t got = 0;
                ASSERT_EQ(row.get(h, axis, &got, &abortCode), 0);
                // Signed objects must come back without sign extension: modes of operation on axis
                // 0 holds 0x87 and must not read as 0xFFFFFF87.
                EXPECT_EQ(got, value);
                const auto journal = sim.sdoJournal();
                ASSERT_EQ(journal.size(), 1u);
                EXPECT_FALSE(journal[0].write);
                EXPECT_EQ(journal[0].index, index);
                EXPECT_EQ(journal[0].sub, row.sub);
            }
        }
    }
}
