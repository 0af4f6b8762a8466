// Controlword sequences and motion-table entries through the C API, checked on the frames the
// simulator received.
#include <tuple>
#include <vector>

#include "tests/e2e/exports/sim_link.h"

using e2e::SimLink;
using W = std::tuple<uint16_t, uint8_t, uint32_t>;

namespace {

// Presets a controlword, calls an export, and compares the SDO downloads node 2 received with an
// exact list, so both the order and the number of writes are checked. SetUp gives node 2 the extra
// objects these tests need. setControlWord has to run before the call under test, because it also
// empties the journal that downloads reads. The motion-table test instead writes an entry and
// reads it back through the API.
class Cia402OverCan : public SimLink {
protected:
    void SetUp() override
    {
        SimLink::SetUp();
        sim.withNode(2, [](drivesim::Node& node) {
            using drivesim::Access;
            using drivesim::ValueType;
            // Axis 1's controlword: 0x6040 + 1 * 0x800 = 0x6840. Nothing is added at 0x7040, where
            // axis 2's would be.
            node.objects().add(0x6840, 0, ValueType::U16, Access::ReadWrite, 0);
            node.objects().add(0x2700, 0, ValueType::U16, Access::ReadWrite, 0);
            // One U8 and five I32, then U8, I32, U16 twice: condition type, condition value and
            // index of next motion A and of next motion B. Subindexes count from 1, hence sub - 1
            // below.
            const ValueType types[12] = {ValueType::U8,  ValueType::I32, ValueType::I32,
                                         ValueType::I32, ValueType::I32, ValueType::I32,
                                         ValueType::U8,  ValueType::I32, ValueType::U16,
                                         ValueType::U8,  ValueType::I32, ValueType::U16};
            for (uint8_t sub = 1; sub <= 12; ++sub)
                node.objects().add(0x2713, sub, types[sub - 1], Access::ReadWrite, 0);
            for (uint8_t sub = 5; sub <= 12; ++sub) // an entry that ends early
                node.objects().remove(0x2714, sub);
        });
        h = openKvaser(2, 2);
        ASSERT_EQ(h, 0);
    }

    void setControlWord(uint32_t axis, uint16_t value)
    {
        ASSERT_EQ(nvks_SetControlWord(h, 0, axis, value, &abortCode), 0);
        sim.clearJournal();
    }

    // Downloads node 2 received since the journal was cleared.
    std::vector<W> downloads()
    {
        // 0x602 is 0x600 + node 2, and 0x22 is an expedited download that states no size. Uploads
        // start with another command byte and drop out, so reads made by an export do not show.
        std::vector<W> out;
        for (const drivesim::JournalEntry& e : sim.journal()) {
            const drivesim::SimFrame& f = e.frame;
            if (e.direction != drivesim::Direction::Received || e.tunnelCommand != 0
                || f.id != 0x602 || f.data[0] != 0x22)
                continue;
            // SDO data is little-endian: 64 00 00 00 gives 100. The cast keeps a top byte of 0x80
            // or more from being shifted into the sign bit of an int.
            const uint32_t value =
                f.data[4] | (f.data[5] << 8) | (f.data[6] << 16) | (uint32_t(f.data[7]) << 24);
            out.emplace_back(uint16_t(f.data[1] | (f.data[2] << 8)), f.data[3], value);
        }
        return out;
    }

    int h = -1;
};

} // namespace

TEST_F(Cia402OverCan, ProfileTargetPosition)
{
    setControlWord(0, 0x011F);
    EXPECT_EQ(nvks_SetProfileTargetPosition(h, 0, 0, 100, 1, 0, &abortCode), 0);
    // From 0x011F, halt (bit 8) and new set-point (bit 4) are cleared and change-immediately (bit
    // 5) is set, giving 0x002F. Bit 4 rises only after the target is written, giving 0x003F.
    EXPECT_EQ(downloads(),
              (std::vector<W>{{0x6040, 0, 0x002F}, {0x607A, 0, 100}, {0x6040, 0, 0x003F}}));
    int32_t target = 0;
    EXPECT_EQ(nvks_ReadInt32Object(h, 0, 0x607A, 0, &target, &abortCode, 0), 0);
    EXPECT_EQ(target, 100);
}

TEST_F(Cia402OverCan, HaltMotionIndexAndHoming)
{
    setControlWord(0, 0x010F);
    EXPECT_EQ(nvks_Halt(h, 0, 0, &abortCode), 0);
    // Halt was already set, so it is first cleared and then set again.
    EXPECT_EQ(downloads(), (std::vector<W>{{0x6040, 0, 0x000F}, {0x6040, 0, 0x010F}}));

    setControlWord(0, 0x011F);
    EXPECT_EQ(nvks_SetTargetMotionIndex(h, 0, 0, 7, &abortCode), 0);
    EXPECT_EQ(downloads(),
              (std::vector<W>{{0x6040, 0, 0x000F}, {0x2700, 0, 7}, {0x6040, 0, 0x001F}}));
    uint16_t index = 0;
    EXPECT_EQ(nvks_GetTargetMotionIndex(h, 0, 0, &index, &abortCode), 0);
    EXPECT_EQ(index, 7);

    setControlWord(1, 0);
    EXPECT_EQ(nvks_StartHoming(h, 0, 1, &abortCode), 0);
    // Even from 0 the low four bits are set, so the first write is 0x000F; the second raises bit
    // 4, which starts homing.
    EXPECT_EQ(downloads(), (std::vector<W>{{0x6840, 0, 0x000F}, {0x6840, 0, 0x001F}}));

    sim.clearJournal();
    abortCode = 0;
    EXPECT_EQ(nvks_StartHoming(h, 0, 2, &abortCode), -1000) << "axis 2 has no controlword here";
    EXPECT_EQ(abortCode, 0x06020000u);
    EXPECT_EQ(downloads().size(), 1u) << "no second write after the first failed";
}

TEST_F(Cia402OverCan, MotionTableEntry)
{
    MotionInfo out{};
    out.modeOfOperation = 1;
    out.targetValue = 0xFFFFFF9C; // -100
    out.parameter4 = 40;
    out.nextMotionAConditionType = 2;
    out.nextMotionAIndex = 5;
    out.nextMotionBConditionValue = 77;
    out.nextMotionBIndex = 9;
    EXPECT_EQ(nvkm_SetMotionInfo(h, 0, 0, 3, out, &abortCode), 0);
    MotionInfo in{};
    EXPECT_EQ(nvkm_GetMotionInfo(h, 0, 0, 3, &in, &abortCode), 0);
    EXPECT_EQ(in.modeOfOperation, 1);
    EXPECT_EQ(in.targetValue, 0xFFFFFF9Cu);
    EXPECT_EQ(in.parameter4, 40u);
    EXPECT_EQ(in.nextMotionAConditionType, 2);
    EXPECT_EQ(in.nextMotionAIndex, 5);
    EXPECT_EQ(in.nextMotionBConditionValue, 77u);
    EXPECT_EQ(in.nextMotionBIndex, 9);

    MotionInfo partial{};
    // A marker in a field that lies past the refused subindex; a read that went on or cleared the
    // struct would change it.
    partial.parameter4 = 0xDEAD;
    abortCode = 0;
    EXPECT_NE(nvkm_GetMotionInfo(h, 0, 0, 4, &partial, &abortCode), 0);
    EXPECT_NE(abortCode, 0u) << "the drive refused subindex 5";
    EXPECT_EQ(partial.parameter4, 0xDEADu) << "fields after the failure keep their old values";
}
