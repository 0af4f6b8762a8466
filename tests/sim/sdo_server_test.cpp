// The SDO server, node guard and NMT of one node, driven with hand-built frames.
#include <gtest/gtest.h>

#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {
using test::bytesOf;
using test::download;
using test::exchange;
using test::upload;

// Id 3 puts requests on 0x603, replies on 0x583 and node guarding on 0x703. The hardware version
// has four bytes and so still fits into one frame, unlike the name.
NodeConfig config3()
{
    NodeConfig c;
    c.id = 3;
    c.deviceName = "DriveName11"; // 11 bytes: segmented
    c.hardwareVersion = "1.00";
    return c;
}

// The only frame the node sends in answer to in.
SimFrame single(Node& node, const SimFrame& in)
{
    auto out = exchange(node, in);
    // The count is reported without ending the test. The blank frame returned for silence lets
    // callers look into the data all the same.
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? SimFrame{} : out[0].frame;
}

// The reply is written as hex bytes and ends with the frame's DLC, so the text also fixes the
// length.
struct UploadCase {
    const char* what;
    bool standard;
    uint16_t index;
    uint8_t sub;
    const char* reply;
};

TEST(SimSdoServer, UploadRepliesByWidthInBothDialects)
{
    // The command byte tells the size: 4F is one byte, 4B two, 43 four. By default the frame ends
    // with the data, 4 bytes of header plus the width, and a short text shows its length only
    // through the DLC. The standard dialect fills up to 8 bytes, so it must state the text length
    // in the command, and an empty text goes out as a segmented transfer of size 0.
    const UploadCase cases[] = {
        {"u8 with DLC 5", false, 0x2000, 1, "4F 00 20 01 12"},
        {"i16 with DLC 6", false, 0x2000, 2, "4B 00 20 02 FE FF"},
        {"u32 with DLC 8", false, 0x1000, 0, "43 00 10 00 92 01 02 00"},
        {"4-byte text", false, 0x1009, 0, "43 09 10 00 31 2E 30 30"},
        {"2-byte text keeps 0x43, DLC 6", false, 0x2000, 3, "43 00 20 03 61 62"},
        {"empty text", false, 0x2000, 4, "43 00 20 04"},
        {"standard u8", true, 0x2000, 1, "4F 00 20 01 12 00 00 00"},
        {"standard i16", true, 0x2000, 2, "4B 00 20 02 FE FF 00 00"},
        {"standard 2-byte text sizes in the command", true, 0x2000, 3, "4B 00 20 03 61 62 00 00"},
        {"standard empty text goes segmented", true, 0x2000, 4, "41 00 20 04 00 00 00 00"},
    };
    for (const auto& c : cases) {
        Node node(config3());
        node.objects().add(0x2000, 1, ValueType::U8, Access::ReadOnly, 0x12);
        // Only the low 16 bits count: -2 is FFFE and goes out as FE FF.
        node.objects().add(0x2000, 2, ValueType::I16, Access::ReadWrite, uint32_t(-2));
        node.objects().addText(0x2000, 3, Access::ReadOnly, "ab");
        node.objects().addText(0x2000, 4, Access::ReadOnly, "");
        // Chosen per node before the request; each case has its own node, so neither dialect
        // carries over.
        node.setStandardDlc(c.standard);
        SimFrame reply = single(node, upload(3, c.index, c.sub));
        EXPECT_EQ(reply.id, 0x583u) << c.what;
        EXPECT_EQ(bytesOf(reply), c.reply) << c.what;
    }
}

TEST(SimSdoServer, DownloadIsCutToTheObjectWidth)
{
    // stored is the raw pattern cut to the width, numeric the same bits read with the type's sign.
    // For I8 the sent 0xFFFFFF80 becomes 0x80, which is -128.
    struct Case {
        ValueType type;
        uint32_t sent;
        uint32_t stored;
        int64_t numeric;
    } cases[] = {
        {ValueType::U8, 0x12345678, 0x78, 0x78},
        {ValueType::I8, 0xFFFFFF80, 0x80, -128},
        {ValueType::U16, 0xABCD1234, 0x1234, 0x1234},
        {ValueType::I16, 0xFFFFFFFE, 0xFFFE, -2},
        {ValueType::U32, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF},
        {ValueType::I32, 0x80000000, 0x80000000, INT32_MIN},
    };
    for (const auto& c : cases) {
        Node node(config3());
        node.objects().add(0x2100, 0, c.type, Access::ReadWrite);
        SimFrame reply = single(node, download(3, 0x2100, 0, c.sent));
        EXPECT_EQ(bytesOf(reply), "60 00 21 00 00 00 00 00");
        EXPECT_EQ(node.objects().value(0x2100, 0), c.stored);
        EXPECT_EQ(node.objects().find(0x2100, 0)->numeric(), c.numeric);
    }
}

// 2B announces two bytes and fits the U16. 2F announces one byte and is refused with 0x06070010,
// although 0x55 would fit, and the value written before must survive.
TEST(SimSdoServer, SizedDownloadMustMatchTheWidth)
{
    Node node(config3());
    // The start value 7 differs from both values sent, so a write that did nothing would show.
    node.objects().add(0x2100, 0, ValueType::U16, Access::ReadWrite, 7);
    EXPECT_EQ(bytesOf(single(node, test::sdo(3, {0x2B, 0x00, 0x21, 0x00, 0x34, 0x12, 0, 0}))),
              "60 00 21 00 00 00 00 00");
    EXPECT_EQ(node.objects().value(0x2100, 0), 0x1234u);
    EXPECT_EQ(bytesOf(single(node, test::sdo(3, {0x2F, 0x00, 0x21, 0x00, 0x55, 0, 0, 0}))),
              "80 00 21 00 10 00 07 06");
    EXPECT_EQ(node.objects().value(0x2100, 0), 0x1234u);
}

TEST(SimSdoServer, AbortsCarryTheCodeWithDlc8)
{
    struct Case {
        const char* what;
        SimFrame request;
        uint32_t code;
    } cases[] = {
        {"missing object", upload(3, 0x2FFF, 0), 0x06020000},
        {"missing subindex", upload(3, 0x1018, 9), 0x06090011},
        {"write to read-only", download(3, 0x1000, 0, 1), 0x06010002},
        {"read of write-only", upload(3, 0x2200, 0), 0x06010001},
        {"download too short", SimFrame::make(0x603, {0x22, 0x17, 0x10, 0x00, 0x01, 0x00}),
         0x06070010},
        {"unknown command", test::sdo(3, {0xE0, 0x00, 0x10, 0x00, 0, 0, 0, 0}), 0x05040001},
        {"segmented download", test::sdo(3, {0x21, 0x08, 0x10, 0x00, 20, 0, 0, 0}), 0x05040001},
        {"save with a wrong signature", download(3, 0x1010, 1, 0x12345678), 0x08000020},
        {"load with the save signature", download(3, 0x1011, 1, kSaveSignature), 0x08000020},
    };
    for (const auto& c : cases) {
        Node node(config3());
        // Present on every node, though only the case that reads a write-only object uses it.
        node.objects().add(0x2200, 0, ValueType::U32, Access::WriteOnly);
        SimFrame reply = single(node, c.request);
        EXPECT_EQ(reply.dlc, 8) << c.what;
        EXPECT_EQ(reply.data[0], 0x80) << c.what;
        EXPECT_EQ(getU32(&reply.data[4]), c.code) << c.what;
        // The abort repeats the index of the request, so a client can match the two; the low byte
        // stands for it here.
        EXPECT_EQ(reply.data[1], c.request.data[1]) << c.what;
        // Both counters must be 0: a wrong signature may not save or load anything.
        EXPECT_EQ(node.saveCount() + node.loadCount(), 0) << c.what;
    }
}

// The eleven bytes travel as 7 and 4. The initiate reply 41 gives the length 0B, the first segment
// starts with 00 and the second with 17, which is toggle 10, three unused bytes 06 and the last
// mark 01.
TEST(SimSdoServer, SegmentedUploadOfElevenBytes)
{
    Node node(config3());
    SimFrame initiate = SimFrame::make(0x603, {0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(bytesOf(single(node, initiate)), "41 08 10 00 0B 00 00 00");
    EXPECT_EQ(bytesOf(single(node, test::sdo(3, {0x60, 0x08, 0x10, 0, 0, 0, 0, 0}))),
              "00 44 72 69 76 65 4E 61");
    // Toggle set, 3 bytes unused, last segment.
    EXPECT_EQ(bytesOf(single(node, test::sdo(3, {0x70, 0x08, 0x10, 0, 0, 0, 0, 0}))),
              "17 6D 65 31 31 00 00 00");
    // The transfer is over: another segment request is refused.
    EXPECT_EQ(getU32(&single(node, test::sdo(3, {0x60, 0, 0, 0, 0, 0, 0, 0})).data[4]),
              0x05040001u);
}

TEST(SimSdoServer, SegmentedUploadOfManySegmentsAlternatesTheToggle)
{
    Node node(config3());
    // 2000 bytes make 285 full segments and one with 5 bytes, 286 in all. The bound of 300 below
    // ends the loop even if the last mark never comes.
    std::string text(2000, 'x');
    // The different last byte shows that the end of the text arrives and not just the right number
    // of bytes.
    text.back() = 'y';
    node.objects().addText(0x2300, 0, Access::ReadOnly, text);
    single(node, upload(3, 0x2300, 0));
    std::string got;
    for (int i = 0; i < 300; ++i) {
        const uint8_t toggle = uint8_t(i % 2);
        // The shift binds before the or, so the requests alternate between 0x60 and 0x70, starting
        // with 0x60.
        SimFrame seg =
            single(node, test::sdo(3, {uint8_t(0x60 | toggle << 4), 0, 0, 0, 0, 0, 0, 0}));
        // The top three bits are 0 in a segment reply. An abort, 0x80, would stop the test here.
        ASSERT_EQ(seg.data[0] & 0xE0, 0) << "segment " << i;
        ASSERT_EQ((seg.data[0] >> 4) & 1, toggle);
        // Bits 1 to 3 count the unused bytes: 0 in a full segment, 2 in the last one with its 5
        // bytes.
        const int n = (seg.data[0] >> 1) & 7;
        got.append(reinterpret_cast<const char*>(&seg.data[1]), size_t(7 - n));
        if (seg.data[0] & 1)
            break;
    }
    EXPECT_EQ(got, text);
}

TEST(SimSdoServer, SegmentWithTheWrongToggleAbortsTheTransfer)
{
    Node node(config3());
    single(node, upload(3, 0x1008, 0));
    // The first segment has to be asked for with toggle 0, so 0x70 is wrong. The abort 0x05030000
    // names 0x1008, the object of the transfer, although the segment request carries zeros there.
    SimFrame reply = single(node, test::sdo(3, {0x70, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesOf(reply), "80 08 10 00 00 00 03 05");
    // The toggle is right this time, but the transfer is gone, so the request is refused as an
    // unknown command.
    EXPECT_EQ(getU32(&single(node, test::sdo(3, {0x60, 0, 0, 0, 0, 0, 0, 0})).data[4]),
              0x05040001u);
}

TEST(SimSdoServer, ClientAbortEndsTheTransferSilently)
{
    Node node(config3());
    single(node, upload(3, 0x1008, 0));
    // An abort from the client gets no reply. That it was heeded shows only in the refusal of the
    // next segment request.
    EXPECT_TRUE(exchange(node, test::sdo(3, {0x80, 0x08, 0x10, 0, 0, 0, 0x04, 0x05})).empty());
    EXPECT_EQ(getU32(&single(node, test::sdo(3, {0x60, 0, 0, 0, 0, 0, 0, 0})).data[4]),
              0x05040001u);
}

TEST(SimSdoServer, SaveAndLoadTakeTheirProcessingTime)
{
    Node node(config3());
    node.setSaveProcessingMs(250);
    // Set directly in the dictionary, so that the load below has something to undo; the factory
    // value is 0.
    node.objects().setValue(0x607A, 0, 1000);
    // exchange instead of single, because the processing time is attached to the outgoing frame
    // and not part of its data.
    auto out = exchange(node, download(3, 0x1010, 1, kSaveSignature));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(bytesOf(out[0].frame), "60 10 10 01 00 00 00 00");
    EXPECT_EQ(out[0].delayMs, 250u);
    EXPECT_EQ(node.saveCount(), 1);
    // The store object keeps reporting that the node saves on command.
    EXPECT_EQ(bytesOf(single(node, upload(3, 0x1010, 1))), "43 10 10 01 01 00 00 00");

    out = exchange(node, download(3, 0x1011, 1, kLoadSignature));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].delayMs, 250u);
    EXPECT_EQ(node.loadCount(), 1);
    // 1000 was in place when the save was confirmed, yet 0 returns: loading brings back the
    // factory values, not the saved ones.
    EXPECT_EQ(node.objects().value(0x607A, 0), 0u); // factory value restored
    EXPECT_EQ(node.objects().value(0x1000, 0), kServoDeviceType);
}

TEST(SimSdoServer, HooksComputeReadsAndVetoWrites)
{
    Node node(config3());
    ObjectEntry& e = node.objects().add(0x2400, 0, ValueType::U16, Access::ReadWrite);
    int reads = 0;
    // Runs on every SDO read before the reply is built. It sets the value itself and returns an
    // abort code, with 0 letting the read go on.
    e.onRead = [&](ObjectEntry& entry) -> uint32_t {
        entry.value = uint32_t(++reads);
        return 0;
    };
    // Sees the new value before it is stored; a code other than 0 refuses the write and is sent as
    // the abort.
    e.onWrite = [](ObjectEntry&, uint32_t& value) -> uint32_t {
        return value > 100 ? 0x06090031 : 0;
    };
    EXPECT_EQ(bytesOf(single(node, upload(3, 0x2400, 0))), "4B 00 24 00 01 00");
    EXPECT_EQ(bytesOf(single(node, upload(3, 0x2400, 0))), "4B 00 24 00 02 00");
    EXPECT_EQ(getU32(&single(node, download(3, 0x2400, 0, 101)).data[4]), 0x06090031u);
    // Still the 2 of the second read: the refused 101 was not stored, and value() looks at the
    // entry without running onRead, which would have made it 3.
    EXPECT_EQ(node.objects().value(0x2400, 0), 2u);
}

TEST(SimSdoServer, IgnoresOtherNodesAndForeignFrames)
{
    Node node(config3());
    EXPECT_TRUE(exchange(node, upload(4, 0x1000, 0)).empty());
    // 0x583 is the id of the node's own replies, and answering it would make a node react to its
    // own traffic.
    EXPECT_TRUE(exchange(node, SimFrame::make(0x583, {0x43, 0, 0x10, 0, 0, 0, 0, 0})).empty());
    SimFrame ext = upload(3, 0x1000, 0);
    // The same request with a 29-bit id flag belongs to another id space and is no SDO for this
    // node.
    ext.extended = true;
    EXPECT_TRUE(exchange(node, ext).empty());
}

TEST(SimSdoServer, SilentAndForeignNodes)
{
    // A silent node exists but answers neither SDO requests nor the guard probe.
    NodeConfig silent = config3();
    silent.silent = true;
    Node quiet(silent);
    EXPECT_TRUE(exchange(quiet, upload(3, 0x1000, 0)).empty());
    SimFrame probe = SimFrame::make(0x703, {});
    EXPECT_TRUE(exchange(quiet, probe).empty());

    NodeConfig foreign = config3();
    // With a device type other than a servo drive, the general objects still answer but the drive
    // objects such as the statusword 0x6041 are missing.
    foreign.deviceType = 0x00000191;
    Node io(foreign);
    EXPECT_EQ(bytesOf(single(io, upload(3, 0x1000, 0))), "43 00 10 00 91 01 00 00");
    EXPECT_EQ(getU32(&single(io, upload(3, 0x6041, 0)).data[4]), 0x06020000u);
}

TEST(SimNodeGuard, RemoteOrEmptyFrameGetsTheStateByte)
{
    Node node(config3());
    // Node guarding asks with a remote frame. A data frame without bytes on the same id is taken
    // as the same question, and 7F is pre-operational.
    SimFrame remote = SimFrame::make(0x703, {});
    remote.remote = true;
    SimFrame reply = single(node, remote);
    EXPECT_EQ(reply.id, 0x703u);
    EXPECT_EQ(bytesOf(reply), "7F");
    EXPECT_EQ(bytesOf(single(node, SimFrame::make(0x703, {}))), "7F");
    // A heartbeat of the same id is not a probe.
    EXPECT_TRUE(exchange(node, SimFrame::make(0x703, {0x05})).empty());
}

TEST(SimNodeGuard, FollowsNmtCommands)
{
    Node node(config3());
    const SimFrame probe = SimFrame::make(0x703, {});
    struct Case {
        std::initializer_list<uint8_t> nmt;
        const char* state;
    } cases[] = {
        {{0x01, 0x03}, "05"},
        {{0x02, 0x00}, "04"},
        {{0x80, 0x03}, "7F"},
        {{0x01, 0x04}, "7F"}, // other node
    };
    for (const auto& c : cases) {
        exchange(node, SimFrame::make(0x000, c.nmt));
        EXPECT_EQ(bytesOf(single(node, probe)), c.state);
    }
    // The reset command 81 is answered by the node itself with its boot-up frame, a single 00,
    // without a probe.
    auto boot = exchange(node, SimFrame::make(0x000, {0x81, 0x03}));
    ASSERT_EQ(boot.size(), 1u);
    EXPECT_EQ(boot[0].frame.id, 0x703u);
    EXPECT_EQ(bytesOf(boot[0].frame), "00");
}

} // namespace
} // namespace drivesim
