// The exported functions over an in-process drive: result codes, the connection table as callers
// see it, CiA 402 sequences, typed and text access, stream and TCP-only commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string_view>
#include <type_traits>
#include <thread>

#include "drivelink/exports/exports_internal.h"
#include "tests/drivelink/exports/fake_transport.h"

using fake::FakeTransport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using W = std::tuple<uint16_t, uint8_t, uint32_t>;

namespace {

// Each test opens its connections straight through exports::OpenConnection with a FakeTransport,
// then drives the exported C functions with the returned handle and checks what the fake recorded.
// The connection table belongs to the exports and outlives the fixture object, so handles left
// open would carry over into the next test.
class Exports : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Empties slots 0 to 31 whether or not they are in use, since closing an empty slot in
        // range also returns 0. Tests that expect their first open to yield handle 0 depend on
        // this.
        for (int h = 0; h < 32; ++h)
            nvkc_CloseComm(h);
    }

    // Opens a connection to drives at the given nodes (each a servo drive) and returns its handle.
    int open(std::vector<int> nodes, drivelink::TransportType type = drivelink::TransportCan,
             std::atomic<int>* deaths = nullptr)
    {
        // Object 0x1000 is the CANopen device type: the low word 0x0192 is 402, the drive profile,
        // and the high word 0x0002 marks a servo drive. It is set on each node before the
        // connection opens, so it is already there for whatever the open reads.
        auto t = std::make_unique<FakeTransport>(type, nodes, deaths);
        for (int n : nodes)
            t->set(n, 0x1000, 0, 0x00020192);
        // The raw pointer must be taken before the move, because ownership of the transport passes
        // to OpenConnection.
        bus = t.get();
        const int h = drivelink::exports::OpenConnection(
            std::move(t), drivelink::exports::DeviceKind::Other, 1, 127);
        // A refused open has already destroyed the transport, so `bus` may be touched only when a
        // handle came back. Clearing drops the traffic of the open itself, which lets tests
        // compare the journal with exactly what their own calls sent.
        if (h >= 0)
            bus->clearJournal();
        return h;
    }

    // Not owned. Points at the transport of the latest open() call, so a second open() redirects
    // it, and it dangles once that connection is closed or if the open was refused.
    FakeTransport* bus = nullptr;
    // Abort-code variable passed to the exports. It starts at 0 in each test, because a new
    // fixture object is built per test, but keeps its value between calls within one test.
    uint32_t abortCode = 0;
};

} // namespace

// Handles are slot numbers, filled from the lowest free one: with 0 and 1 taken and 0 closed, the
// next open gets 0 again and not 2. Closing tells a handle outside 0 to 31 (-1) from an empty slot
// inside the range (0).
TEST_F(Exports, LowestFreeHandleReusedAfterClose)
{
    EXPECT_EQ(open({1}), 0);
    EXPECT_EQ(open({1}), 1);
    EXPECT_EQ(nvkc_CloseComm(0), 0);
    EXPECT_EQ(open({1}), 0);
    EXPECT_EQ(nvkc_CloseComm(-1), -1);
    EXPECT_EQ(nvkc_CloseComm(32), -1);
    EXPECT_EQ(nvkc_CloseComm(7), 0);
}

TEST_F(Exports, FullTableRefusesAndFreesTheNewDeviceOnce)
{
    // Counts destroyed transports. The refused 33rd open must free its own device, giving 1, and
    // the 32 closes then bring it to 33. A higher number would mean a device freed twice, a lower
    // one a device never freed.
    std::atomic<int> deaths{0};
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(open({1}, drivelink::TransportCan, &deaths), i);
    EXPECT_EQ(open({1}, drivelink::TransportCan, &deaths), -2);
    EXPECT_EQ(deaths, 1);
    int count = -7;
    // The refusal must not disturb the connections already in the table, so each of the 32 handles
    // still has to answer.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(nvkc_GetNumberOfAxes(i, &count), 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(nvkc_CloseComm(i), 0);
    EXPECT_EQ(deaths, 33);
}

TEST_F(Exports, NumberOfAxes)
{
    int h = open({3, 7});
    int count = -7;
    EXPECT_EQ(nvkc_GetNumberOfAxes(h, &count), 0);
    EXPECT_EQ(count, 2);
    // -7 can't be a real count, so finding it again after the failed call proves that the output
    // was not written.
    count = -7;
    EXPECT_EQ(nvkc_GetNumberOfAxes(5, &count), -1);
    EXPECT_EQ(count, -7) << "the count stays as it was";
    EXPECT_EQ(nvkc_GetNumberOfAxes(h, nullptr), -1);
}

TEST_F(Exports, CanOpenArgumentChecksInOrder)
{
    struct Case {
        uint8_t kind;
        uint32_t rateIndex;
        uint8_t flag;
        int result;
    };
    // A row that breaks several rules shows which check wins. In the first, index 9 and flag 2 are
    // both bad and the flag's -103 comes back. Index 8 is refused with -104, while index 7 in the
    // last row passes and gets as far as -100.
    const Case cases[] = {
        {1, 9, 2, -103},                  // frame flag first
        {1, 8, 0, -104},                  // then the bit-rate index
        {5, 0, 0, -1},                    // then the adapter kind
        {0, 0, 0, -1},   {3, 0, 0, -100}, // kinds without a device here
        {4, 7, 1, -100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nvkc_OpenCommCan(c.kind, "", c.rateIndex, c.flag, 0, 0, 1, 1), c.result)
            << "kind " << int(c.kind) << " index " << c.rateIndex << " flag " << int(c.flag);
    int count = 0;
    EXPECT_EQ(nvkc_GetNumberOfAxes(0, &count), -1) << "a refused open leaves the table alone";
}

TEST_F(Exports, ResultMapping)
{
    // The connection has one drive, so drive index 0 is node 3 and index 1 is already out of
    // range. Subindexes 1, 2 and 3 of the same object are set up to answer, to abort and to stay
    // silent.
    int h = open({3});
    bus->set(3, 0x2000, 1, 0x11223344);
    bus->abortOn(3, 0x2000, 2, 0x06020000);
    bus->silentOn(3, 0x2000, 3);

    struct Case {
        const char* what;
        int handle;
        uint32_t drive;
        uint8_t sub;
        uint32_t abortBefore;
        int result;
        uint32_t abortAfter;
        uint32_t value;
    };
    // The result separates three failures: -1000 for an abort sent by the drive, -5 for no reply
    // or a request outside the connection, and -1 for a handle without a connection. Only the
    // abort row changes the abort code. The row that starts with 0x08000000 would return -1000 if
    // the export judged by the variable's old content instead of by what happened in this call.
    const Case cases[] = {
        {"success", h, 0, 1, 0, 0, 0, 0x11223344},
        {"drive abort", h, 0, 2, 0, -1000, 0x06020000, 0xAAAA},
        {"no reply", h, 0, 3, 0, -5, 0, 0xAAAA},
        {"drive out of range", h, 1, 1, 0, -5, 0, 0xAAAA},
        {"out of range never reads as an abort", h, 1, 1, 0x08000000, -5, 0x08000000, 0xAAAA},
        {"empty slot", 5, 0, 1, 0x1234, -1, 0x1234, 0xAAAA},
        {"handle -1", -1, 0, 1, 0x1234, -1, 0x1234, 0xAAAA},
        {"handle 32", 32, 0, 1, 0x1234, -1, 0x1234, 0xAAAA},
    };
    for (const Case& c : cases) {
        // Reset for each row, so 0xAAAA afterwards means that the call left the output alone.
        uint32_t value = 0xAAAA;
        abortCode = c.abortBefore;
        EXPECT_EQ(nvks_ReadUint32Object(c.handle, c.drive, 0x2000, c.sub, &value, &abortCode, 0),
                  c.result)
            << c.what;
        EXPECT_EQ(abortCode, c.abortAfter) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
    EXPECT_STREQ(nvkc_GetAbortCodeMessage(0x06020000), "Object not existing.");
    EXPECT_STREQ(nvkc_GetAbortCodeMessage(0x05040000), "SDO timeout.");
}

TEST_F(Exports, NullPointersGiveErrors)
{
    int h = open({3});
    // The object exists and would answer, so the failures below come from the null pointers and
    // not from the drive. The error depends on the function: -5 for these object accesses, -3 for
    // nvks_GetId and the stream read. The empty journal shows that pointers are checked before
    // anything is sent.
    bus->set(3, 0x2000, 1, 1);
    EXPECT_EQ(nvks_ReadUint32Object(h, 0, 0x2000, 1, nullptr, &abortCode, 0), -5);
    uint32_t v = 0;
    EXPECT_EQ(nvks_ReadUint32Object(h, 0, 0x2000, 1, &v, nullptr, 0), -5);
    EXPECT_EQ(nvks_GetStatusWord(h, 0, 0, nullptr, &abortCode), -5);
    EXPECT_EQ(nvks_ReadStringObject(h, 0, 0x1008, 0, nullptr, nullptr, &abortCode, 0), -5);
    EXPECT_EQ(nvks_GetId(h, 0, nullptr, &abortCode), -3);
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 3, nullptr), -3);
    EXPECT_TRUE(bus->journal().empty());
}

TEST_F(Exports, ValuesAreCutToTheirWidth)
{
    int h = open({3});
    EXPECT_EQ(nvks_SetHomingMethod(h, 0, 0, 0x1234, &abortCode), 0);
    EXPECT_EQ(nvks_SetControlWord(h, 0, 0, 0x1000F, &abortCode), 0);
    EXPECT_EQ(nvks_WriteInt16Object(h, 0, 0x2001, 0, -1, &abortCode, 0), 0);
    EXPECT_EQ(nvks_WriteInt8Object(h, 0, 0x2002, 0, -1, &abortCode, 0), 0);
    EXPECT_EQ(nvks_SetTargetPosition(h, 0, 1, 0x80000001u, &abortCode), 0);
    // The fake records values as 32-bit numbers, so this shows both cutting and the lack of sign
    // extension: 0x1234 becomes 0x34 in 8 bits, 0x1000F becomes 0x000F in 16 bits, and -1 goes out
    // as 0xFFFF or 0xFF, not 0xFFFFFFFF. Axis 1 objects lie 0x800 above those of axis 0, hence
    // 0x607A + 0x800 = 0x687A.
    EXPECT_THAT(bus->writes(),
                ElementsAre(W{0x6098, 0, 0x34}, W{0x6040, 0, 0x000F}, W{0x2001, 0, 0xFFFF},
                            W{0x2002, 0, 0xFF}, W{0x687A, 0, 0x80000001u}));
}

TEST_F(Exports, RequestsOutsideTheDriveAreRefusedWithoutTraffic)
{
    int h = open({3});
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    abortCode = 0x1234; // an old code must not turn a refusal into an abort
    EXPECT_EQ(nvks_GetStatusWord(h, 0, 4, &v16, &abortCode), -5);
    EXPECT_EQ(nvks_EnableOperation(h, 0, 4, &abortCode), -5);
    EXPECT_EQ(nvks_Halt(h, 0, 7, &abortCode), -5);
    EXPECT_EQ(nvks_GetBuf(h, 0, 3, 0, &v32, &abortCode), -5);
    // Index 1000 is one past the end of a 1000-value buffer. The 0x10000 in the next call would
    // turn into index 0 if it were cut to 16 bits, so the range check has to come before any
    // narrowing.
    EXPECT_EQ(nvks_GetBuf(h, 0, 0, 1000, &v32, &abortCode), -5);
    EXPECT_EQ(nvks_GetBuf(h, 0, 0, 0x10000, &v32, &abortCode), -5);
    // The size argument is in bytes and must fit the 32-bit output: 0 and 5 are refused on either
    // side of the range 1 to 4.
    EXPECT_EQ(nvks_ReadSDO(h, 0, 0x6041, 0, &v32, 0, &abortCode, 0), -5);
    EXPECT_EQ(nvks_ReadSDO(h, 0, 0x6041, 0, &v32, 5, &abortCode, 0), -5);
    EXPECT_EQ(nvks_ReadSDO(h, 1, 0x6041, 0, &v32, 4, &abortCode, 0), -5);
    EXPECT_EQ(abortCode, 0x1234u);
    EXPECT_TRUE(bus->journal().empty());
}

// A number beyond its wire field never reaches another node, entry, buffer or channel: the
// export refuses it before any traffic (stream exports -3, the others -5) and leaves the
// abort-code variable alone.
TEST_F(Exports, NumbersBeyondTheirWireFieldAreRefusedWithoutTraffic)
{
    // Nodes 1 and 3 are there because cut numbers would land on them: 0x101 and -255 become 1 in a
    // byte, 0x103 and -253 become 3. A missing range check would therefore address a live node
    // instead of failing by luck. The serial transport takes both stream commands and object
    // accesses.
    int h = open({1, 3}, drivelink::TransportSerial);
    // Motion table entry n is object 0x2710 + n, so this is entry 3, the number that 259 turns
    // into when cut to 8 bits.
    for (uint8_t sub = 1; sub <= 12; ++sub)
        bus->set(3, 0x2713, sub, 0);
    // The outputs get recognisable patterns and are shared by the rows below, so one check after
    // the loop shows that no refused call wrote to them.
    uint16_t v16 = 0xAAAA;
    uint32_t v32 = 0xAAAAAAAA;
    uint8_t state = 0xAA;
    MotionInfo info{};
    std::vector<uint32_t> values(1000, 0xAAAAAAAA);
    const int twoNodes[2] = {1, 0x103};
    uint16_t statuses[2] = {0xAAAA, 0xAAAA};
    int guardNode = 0;
    // The calls are lambdas that capture by reference, so each one sees the values of abortCode
    // and guardNode at the moment it runs, not when the table was built.
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const Case cases[] = {
        {"stream read of node 0x101", [&] { return nvkm_GetStatusWord(h, 0, 0x101, &v16); }, -3},
        {"stream read of node -255", [&] { return nvkm_GetStatusWord(h, 0, -255, &v16); }, -3},
        {"stream read of node 0", [&] { return nvkm_GetActualPosition(h, 0, 0, &v32); }, -3},
        {"stream read of node 128", [&] { return nvkm_GetErrorCode(h, 0, 128, &v16); }, -3},
        {"enable of node 257", [&] { return nvkm_EnableMotion(h, 0, 257, &v16); }, -3},
        {"command list with node 0x103",
         [&] { return nvkm_HaltMotionMulti(h, twoNodes, statuses, 2); }, -3},
        {"motion start of index 0x10007", [&] { return nvkm_StartMotion(h, 0, 3, 0x10007, &v16); },
         -3},
        {"motion index 0x10003 set and started",
         [&] { return nvks_SetTargetMotionIndex(h, 1, 0, 0x10003, &abortCode); }, -5},
        {"buffer read of node 0x102",
         [&] { return nvkm_GetActualPositionBuf(h, 0, 0x102, values.data(), 10); }, -3},
        {"buffer read of 65,537 values",
         [&] { return nvkm_GetActualTorqueBuf(h, 0, 3, values.data(), 0x10001); }, -3},
        {"motion entry 259 read",
         [&] { return nvkm_GetMotionInfo(h, 0, 0, 259, &info, &abortCode); }, -5},
        {"motion entry 256 written",
         [&] { return nvkm_SetMotionInfo(h, 1, 0, 256, info, &abortCode); }, -5},
        {"capture buffer 256", [&] { return nvks_GetBuf(h, 1, 256, 0, &v32, &abortCode); }, -5},
        {"analog channel 257", [&] { return nvks_GetAnalogInput(h, 1, 0, 257, &v16, &abortCode); },
         -5},
        {"node guard of node 229",
         [&] {
             // The export takes the node number through a pointer and the rows share one variable,
             // so the comma expression sets it just before the call.
             return (guardNode = 229, nvks_HeartbeatMessage(h, 0, &guardNode, &state, &abortCode));
         },
         -5},
        {"node guard of node -253, whose COB-ID would be node 3's SDO request",
         [&] {
             // Node guarding uses COB-ID 0x700 plus the node number. With -253 that is 0x700 -
             // 0xFD = 0x603, which equals 0x600 + 3, the SDO request identifier of node 3.
             return (guardNode = -253, nvks_HeartbeatMessage(h, 0, &guardNode, &state, &abortCode));
         },
         -5},
        {"node guard of node 0",
         [&] {
             return (guardNode = 0, nvks_HeartbeatMessage(h, 0, &guardNode, &state, &abortCode));
         },
         -5},
    };
    // The bus is not cleared between rows, so traffic from one row also shows up as a failure in
    // the rows after it. The first trace that reports a failure is the one to look at.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        abortCode = 0x1234; // an old code must not turn a refusal into an abort
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(abortCode, 0x1234u);
        EXPECT_TRUE(bus->sentCobIds().empty());
        EXPECT_TRUE(bus->rawWritten().empty());
    }
    EXPECT_EQ(v16, 0xAAAA);
    EXPECT_EQ(v32, 0xAAAAAAAAu);
    EXPECT_EQ(state, 0xAA);
    EXPECT_EQ(statuses[0], 0xAAAA);
    EXPECT_EQ(values[0], 0xAAAAAAAAu);

    // The largest numbers that fit still go out whole.
    guardNode = 127;
    EXPECT_EQ(nvks_HeartbeatMessage(h, 0, &guardNode, &state, &abortCode), -5) << "no such node";
    // 127 is the highest CANopen node number, and 0x700 + 0x7F = 0x77F. The request does go out,
    // so this -5 comes from silence and not from the range check.
    EXPECT_THAT(bus->sentCobIds(), ElementsAre(0x77Fu));
    EXPECT_EQ(nvkm_StartMotion(h, 0, 127, 0xFFFF, &v16), -3) << "no reply";
    // The third byte is the node and the last two are the motion index, low byte first. 0xFFFF
    // fills that field exactly, which is why it passes where 0x10007 was refused.
    EXPECT_THAT(bus->rawWritten(), ElementsAre(0x50, 0x01, 0x7F, 0x10, 0xFF, 0xFF));
    // Its reply comes late: the link passes over it before the next command goes out.
    bus->setRawReply({0x50, 0x01, 0x7F, 0x21, 0x02});
    bus->clearJournal();
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 1, values.data(), 0xFFFF), -3) << "no reply";
    // A count that fits 16 bits is lowered to 1000 (0xE8, 0x03, low byte first), while 0x10001
    // above was refused outright. The two limits are separate, and the range check has to see the
    // number before it is lowered.
    EXPECT_THAT(bus->rawWritten(), ElementsAre(0x06, 0x01, 0x64, 0x60, 0xE8, 0x03))
        << "1000 values at most";
    bus->clearJournal();
    // Entry 255 is the last one that fits: 0x2710 + 0xFF = 0x280F. The request reaches the drive,
    // which aborts because the fake has no such object, hence -1000 rather than -5.
    EXPECT_EQ(nvkm_GetMotionInfo(h, 1, 0, 255, &info, &abortCode), -1000) << "no such entry";
    ASSERT_FALSE(bus->journal().empty());
    EXPECT_EQ(bus->journal().front().index, 0x280F);

    // The TCP buffer block: buffer 256 is not buffer 0.
    h = open({3}, drivelink::TransportTcpSock);
    abortCode = 0x1234;
    EXPECT_EQ(nvks_GetBufData(h, 0, 256, values.data(), &abortCode), -5);
    EXPECT_EQ(abortCode, 0x1234u) << "refused before the command clears it";
    EXPECT_EQ(values[0], 0xAAAAAAAAu);
}

TEST_F(Exports, ControlwordCommands)
{
    int h = open({3});
    using Fn = int (*)(int, uint32_t, uint32_t, uint32_t*);
    // These commands share one signature and each writes a fixed controlword in a single write,
    // whatever was there before. Switch on and disable operation both send 0x07, since in CiA 402
    // the drive's present state decides which transition that word causes. Axis 1 puts the
    // controlword at 0x6840.
    const std::pair<Fn, uint32_t> cases[] = {
        {nvks_FaultReset, 0x80}, {nvks_DisableVoltage, 0x00},  {nvks_Shutdown, 0x06},
        {nvks_SwitchOn, 0x07},   {nvks_EnableOperation, 0x0F}, {nvks_DisableOperation, 0x07},
        {nvks_QuickStop, 0x02},
    };
    for (auto [fn, value] : cases) {
        bus->clearJournal();
        EXPECT_EQ(fn(h, 0, 1, &abortCode), 0);
        EXPECT_THAT(bus->writes(), ElementsAre(W{0x6840, 0, value}));
    }
}

TEST_F(Exports, ControlwordSequences)
{
    int h = open({3});
    struct Case {
        const char* what;
        uint16_t controlword;
        std::function<int()> call;
        std::vector<W> writes;
    };
    // Bit 4 starts a move and bit 8 halts, and the drive acts on the change from 0 to 1. If the
    // bit is already set it must first be cleared, or the second write would change nothing. For
    // targets the order is clear, write the target, set, so that the edge picks up the new value.
    // The position flags add bit 5 and bit 6: 0x0F + 0x20 + 0x40 = 0x6F, and with bit 4 it is
    // 0x7F. A motion index sent with bit 4 clear keeps the other bits, so 0x010F becomes 0x011F.
    const Case cases[] = {
        {"halt with bit 8 set",
         0x010F,
         [&] { return nvks_Halt(h, 0, 0, &abortCode); },
         {W{0x6040, 0, 0x000F}, W{0x6040, 0, 0x010F}}},
        {"halt with bit 8 clear",
         0x000F,
         [&] { return nvks_Halt(h, 0, 0, &abortCode); },
         {W{0x6040, 0, 0x010F}}},
        {"homing start",
         0x0000,
         [&] { return nvks_StartHoming(h, 0, 0, &abortCode); },
         {W{0x6040, 0, 0x000F}, W{0x6040, 0, 0x001F}}},
        {"auto tuning starts like homing",
         0x0000,
         [&] { return nvks_StartAutoTuning(h, 0, 0, &abortCode); },
         {W{0x6040, 0, 0x000F}, W{0x6040, 0, 0x001F}}},
        {"profile target, bit 4 set, any flag other than 0 is true",
         0x011F,
         [&] { return nvks_SetProfileTargetPosition(h, 0, 0, 100, 2, 1, &abortCode); },
         {W{0x6040, 0, 0x006F}, W{0x607A, 0, 100}, W{0x6040, 0, 0x007F}}},
        {"profile target, bit 4 clear",
         0x000F,
         [&] { return nvks_SetProfileTargetPosition(h, 0, 0, -5, 1, 0, &abortCode); },
         {W{0x607A, 0, 0xFFFFFFFB}, W{0x6040, 0, 0x003F}}},
        {"profile target, flags beyond 8 bits are true",
         0x000F,
         [&] { return nvks_SetProfileTargetPosition(h, 0, 0, 100, 0x100, 0x10000, &abortCode); },
         {W{0x607A, 0, 100}, W{0x6040, 0, 0x007F}}},
        {"motion index, bit 4 set",
         0x011F,
         [&] { return nvks_SetTargetMotionIndex(h, 0, 0, 0xFFFF, &abortCode); },
         {W{0x6040, 0, 0x000F}, W{0x2700, 0, 0xFFFF}, W{0x6040, 0, 0x001F}}},
        {"motion index, bit 4 clear",
         0x010F,
         [&] { return nvks_SetTargetMotionIndex(h, 0, 0, 7, &abortCode); },
         {W{0x2700, 0, 7}, W{0x6040, 0, 0x011F}}},
    };
    for (const Case& c : cases) {
        // The starting controlword, two bytes wide, decides whether the clearing write is needed,
        // so each row sets its own instead of inheriting what the previous row wrote.
        bus->set(3, 0x6040, 0, c.controlword, 2);
        bus->clearJournal();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_THAT(bus->writes(), ElementsAreArray(c.writes)) << c.what;
    }
}

TEST_F(Exports, FailedStepEndsTheSequence)
{
    // Starts with bit 4 set, so the full sequence would be 0x000F, the target, then 0x001F. The
    // abort on the target must stop it before the last write; otherwise the drive would start
    // moving to its old target. The refused write itself still appears in the journal.
    int h = open({3});
    bus->set(3, 0x6040, 0, 0x011F, 2);
    bus->abortOn(3, 0x607A, 0, 0x06090031);
    EXPECT_EQ(nvks_SetProfileTargetPosition(h, 0, 0, 1, 0, 0, &abortCode), -1000);
    EXPECT_EQ(abortCode, 0x06090031u);
    EXPECT_THAT(bus->writes(), ElementsAre(W{0x6040, 0, 0x000F}, W{0x607A, 0, 1}));

    // open() returns a handle, here 1, and redirects `bus` to the new transport. The lines below
    // therefore set up node 4, and the first connection is no longer reachable through `bus`.
    auto bus2 = open({4});
    (void)bus2;
    bus->set(4, 0x6040, 0, 0, 2);
    bus->abortOn(4, 0x6040, 0, 0x08000022);
    abortCode = 0;
    EXPECT_EQ(nvks_StartHoming(1, 0, 0, &abortCode), -1000);
    EXPECT_EQ(abortCode, 0x08000022u);
    // Homing normally writes 0x000F and then 0x001F. The first write aborts, yet it is recorded,
    // so the count is 1 and not 0.
    EXPECT_EQ(bus->writes().size(), 1u) << "no second write after the first failed";
}

TEST_F(Exports, StringReads)
{
    int h = open({3});
    bus->setText(3, 0x1008, 0, "Servo Drive X200");
    char buffer[64];
    // The filler shows how far a read wrote into the buffer.
    std::memset(buffer, '#', sizeof buffer);

    uint16_t length = 0; // 0: room for the longest transfer
    EXPECT_EQ(nvks_ReadStringObject(h, 0, 0x1008, 0, buffer, &length, &abortCode, 0), 0);
    // The string is built from the returned length, so nothing here relies on a terminating zero
    // in the buffer.
    EXPECT_EQ(std::string(buffer, length), "Servo Drive X200");

    // `length` is both input and output: the caller's capacity going in, the number of characters
    // coming out. The sixth byte must still be '#', which shows that no terminator is written past
    // the stated capacity.
    length = 5; // the buffer's capacity: the text is cut there
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(nvks_ReadStringObject(h, 0, 0x1008, 0, buffer, &length, &abortCode, 0), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(buffer, 6), "Servo#");

    bus->abortOn(3, 0x1009, 0, 0x06020000);
    // Set to 64 so that the 0 afterwards must come from the call: a failed read reports an empty
    // text, for an abort as well as for silence.
    length = 64;
    EXPECT_EQ(nvks_ReadStringObject(h, 0, 0x1009, 0, buffer, &length, &abortCode, 0), -1000);
    EXPECT_EQ(abortCode, 0x06020000u);
    EXPECT_EQ(length, 0);

    bus->silentOn(3, 0x100A, 0);
    length = 64;
    abortCode = 0;
    EXPECT_EQ(nvks_ReadStringObject(h, 0, 0x100A, 0, buffer, &length, &abortCode, 0), -5);
    EXPECT_EQ(length, 0);
}

TEST_F(Exports, NodeIdsAndGuard)
{
    int h = open({3, 7});
    int node = 0;
    abortCode = 5;
    // Translates a drive index into a node number: index 1 of {3, 7} is node 7. An index past the
    // end gives -3 and sets the node to -1, so a caller can't go on with the previous number. With
    // no connection at all the result is -1.
    EXPECT_EQ(nvks_GetId(h, 1, &node, &abortCode), 0);
    EXPECT_EQ(node, 7);
    EXPECT_EQ(nvks_GetId(h, 2, &node, &abortCode), -3);
    EXPECT_EQ(node, -1);
    EXPECT_EQ(nvks_GetId(9, 0, &node, &abortCode), -1);
    EXPECT_EQ(abortCode, 0u) << "no connection clears the abort code";

    uint8_t state = 0;
    node = 7;
    // The guard addresses the node given through the pointer: drive index 0 is node 3 here, yet
    // node 7 is the one that answers. State 5 is Operational in CANopen.
    EXPECT_EQ(nvks_HeartbeatMessage(h, 0, &node, &state, &abortCode), 0);
    EXPECT_EQ(state, 5);
    node = 9; // a node that does not answer
    EXPECT_EQ(nvks_HeartbeatMessage(h, 0, &node, &state, &abortCode), -5);
    abortCode = 0x06020000; // left from an earlier call
    EXPECT_EQ(nvks_HeartbeatMessage(h, 0, &node, &state, &abortCode), -5)
        << "a silent node is no abort";
    EXPECT_EQ(abortCode, 0x06020000u);
}

TEST_F(Exports, EmptyFunctions)
{
    // No connection is open in this test, and the handles are an empty slot (31) and two values
    // outside the table. The functions still return 0, so their result tells a caller nothing
    // about the handle or the drive.
    EXPECT_EQ(nvks_SetTargetProfileVelocity(31, 0, 0, 5, nullptr), 0);
    EXPECT_EQ(nvkm_DisableMotionAll(-1, nullptr), 0);
    EXPECT_EQ(nvkm_QuickStopMotionAll(40, nullptr), 0);
}

TEST_F(Exports, MotionTableEntries)
{
    int h = open({3});
    // Each subindex holds 0x100 plus its own number, so a field read from the wrong place shows at
    // once. Subindexes 1, 7 and 10 are one byte wide, 9 and 12 two bytes, the others four. That is
    // why 0x101 comes back as 0x01 in the mode while 0x109 and 0x10C survive whole.
    for (uint8_t sub = 1; sub <= 12; ++sub)
        bus->set(3, 0x2713, sub, 0x100 + sub,
                 sub == 1 || sub == 7 || sub == 10 ? 1 : (sub == 9 || sub == 12 ? 2 : 4));
    MotionInfo info{};
    EXPECT_EQ(nvkm_GetMotionInfo(h, 0, 0, 3, &info, &abortCode), 0);
    EXPECT_EQ(info.modeOfOperation, 0x01); // cut to 8 bits by the drive
    EXPECT_EQ(info.targetValue, 0x102u);
    EXPECT_EQ(info.nextMotionAIndex, 0x109);
    EXPECT_EQ(info.nextMotionBIndex, 0x10C);

    // The fields are read in subindex order and the first failure ends the read. With subindex 5
    // aborting, 1 to 4 are already in the caller's struct and the rest keep their starting zeros,
    // so after an error the struct is only partly valid.
    bus->abortOn(3, 0x2713, 5, 0x06090030);
    MotionInfo partial{};
    EXPECT_EQ(nvkm_GetMotionInfo(h, 0, 0, 3, &partial, &abortCode), -1000);
    EXPECT_EQ(abortCode, 0x06090030u);
    EXPECT_EQ(partial.parameter2, 0x104u) << "fields before the failure are read";
    EXPECT_EQ(partial.parameter3, 0u);

    bus->clearJournal();
    MotionInfo out{};
    out.modeOfOperation = 1;
    out.targetValue = 1000;
    out.nextMotionBIndex = 4;
    // Entry 2 is object 0x2712. The whole entry goes out as twelve writes in subindex order,
    // including fields left at zero, so a caller who wants to change one field has to supply the
    // other eleven too.
    EXPECT_EQ(nvkm_SetMotionInfo(h, 0, 0, 2, out, &abortCode), 0);
    auto w = bus->writes();
    ASSERT_EQ(w.size(), 12u);
    EXPECT_EQ(w[0], (W{0x2712, 1, 1}));
    EXPECT_EQ(w[1], (W{0x2712, 2, 1000}));
    EXPECT_EQ(w[11], (W{0x2712, 12, 4}));
}

TEST_F(Exports, StreamCommandsThroughTheExports)
{
    int h = open({3}, drivelink::TransportSerial);
    uint16_t v16 = 0;
    // The reply repeats the six request bytes and then carries the value in four bytes, low byte
    // first: 0xFFFF1237. The 16-bit export keeps the low half, 0x1237. Node 5 is not among the
    // connection's drives, which shows that stream commands take a node number as given.
    bus->setRawReply({0x04, 0x01, 0x05, 0x41, 0x60, 0x00, 0x37, 0x12, 0xFF, 0xFF});
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 5, &v16), 0);
    EXPECT_THAT(bus->rawWritten(), ElementsAre(0x04, 0x01, 0x05, 0x41, 0x60, 0x00));
    EXPECT_EQ(v16, 0x1237);

    bus->clearJournal();
    uint16_t status = 0;
    // The status follows the node byte, low byte first, so 0x21, 0x02 reads as 0x0221.
    bus->setRawReply({0x50, 0x01, 3, 0x21, 0x02});
    EXPECT_EQ(nvkm_StartMotion(h, 0, 3, 7, &status), 0);
    EXPECT_THAT(bus->rawWritten(), ElementsAre(0x50, 0x01, 0x03, 0x10, 0x07, 0x00));
    EXPECT_EQ(status, 0x0221);

    bus->clearJournal();
    // The caller asks for 1500 values but the request is limited to 1000, so the reply is a 6-byte
    // header plus 1000 values of 4 bytes. The result is still 0, and the last 500 elements are not
    // filled.
    std::vector<uint32_t> values(1500);
    std::vector<uint8_t> reply{0x06, 0x02, 0x6C, 0x60, 0xE8, 0x03};
    reply.resize(6 + 4000, 0);
    bus->setRawReply(reply);
    EXPECT_EQ(nvkm_GetActualVelocityBuf(h, 0, 2, values.data(), 1500), 0);
    EXPECT_THAT(bus->rawWritten(), ElementsAre(0x06, 0x02, 0x6C, 0x60, 0xE8, 0x03))
        << "1000 values at most";

    bus->clearJournal();
    // 256 cut to 8 bits would be 0, an empty list, and the call could then appear to succeed
    // without commanding a single node.
    std::vector<int> nodes(256, 1);
    std::vector<uint16_t> statuses(256);
    EXPECT_EQ(nvkm_EnableMotionMulti(h, nodes.data(), statuses.data(), 256), -3)
        << "refused, not cut";
    EXPECT_TRUE(bus->rawWritten().empty());

    // An empty reply makes the peer silent. A null output and a missing answer both give -3, so
    // the result alone can't tell them apart; an empty slot gives -1.
    bus->setRawReply({});
    EXPECT_EQ(nvkm_GetActualPosition(h, 0, 5, nullptr), -3);
    uint32_t v32 = 0;
    EXPECT_EQ(nvkm_GetActualPosition(h, 0, 5, &v32), -3) << "a silent peer ends the command";
    EXPECT_EQ(nvkm_GetStatusWord(9, 0, 5, &v16), -1);
}

TEST_F(Exports, StreamAndTcpCommandsOnCan)
{
    int h = open({3}, drivelink::TransportCan);
    uint16_t v16 = 0, status = 0;
    uint32_t values[250];
    // A preset code, so the check below shows that a command the transport can't carry leaves it
    // alone. Stream commands on CAN fail with -3, while the TCP-only commands have their own
    // result, -6.
    abortCode = 0x77;
    EXPECT_EQ(nvkm_GetStatusWord(h, 0, 3, &v16), -3);
    EXPECT_EQ(nvkm_EnableMotion(h, 0, 3, &status), -3);
    EXPECT_EQ(nvkm_GetActualPositionBuf(h, 0, 3, values, 10), -3);
    EXPECT_EQ(nvks_GetBufData(h, 0, 1, values, &abortCode), -6);
    EXPECT_EQ(abortCode, 0x77u);
    // Real arrays are passed so that -6 comes from the transport type and not from a null check.
    const uint16_t a16[2] = {};
    const uint8_t a8[2] = {};
    const uint32_t a32[2] = {};
    EXPECT_EQ(nvkm_SendMotionData(h, 0, 1, a16, a8, a16, a32, a32, a32, 0), -6);
    EXPECT_TRUE(bus->rawWritten().empty());
}

TEST_F(Exports, BufferBlocksOnTcp)
{
    int h = open({3}, drivelink::TransportTcpSock);
    uint32_t values[250] = {};
    // On TCP the command clears an old abort code when it succeeds, unlike the refusals tested
    // elsewhere, which leave it as it was.
    abortCode = 0x77;
    EXPECT_EQ(nvks_GetBufData(h, 0, 5, values, &abortCode), 0);
    EXPECT_EQ(abortCode, 0u);
    // Checks the last of the 250 values, so a block that arrives short is noticed.
    EXPECT_EQ(values[249], 5249u);
}

TEST_F(Exports, TwoThreadsOnOneConnectionNeverInterleave)
{
    int h = open({3}, drivelink::TransportSerial);
    bus->set(3, 0x6041, 0, 0x0237, 2);
    bus->set(3, 0x6064, 0, 1234);
    // Makes the fake answer stream commands from its object values. The stream read of node 3 can
    // then return the same 0x0237 as the object read, with no prepared reply that the threads
    // would have to share.
    bus->answerObjectLists(true);
    // The threads only count mismatches, and the expectation runs after both have been joined. The
    // two objects hold different values, 0x0237 and 1234, so a reply handed to the wrong caller is
    // caught even if the transport itself saw no overlap.
    std::atomic<int> failures{0};
    std::thread poll([&] {
        for (int i = 0; i < 300; ++i) {
            uint16_t sw = 0;
            uint32_t ac = 0;
            if (nvks_GetStatusWord(h, 0, 0, &sw, &ac) != 0 || sw != 0x0237)
                ++failures;
        }
    });
    std::thread sampler([&] {
        for (int i = 0; i < 300; ++i) {
            uint32_t pos = 0, ac = 0;
            if (nvks_ReadSDO(h, 0, 0x6064, 0, &pos, 4, &ac, 0) != 0 || pos != 1234)
                ++failures;
            uint16_t s = 0;
            // A stream command between the transfers.
            if (nvkm_GetStatusWord(h, 0, 3, &s) != 0 || s != 0x0237)
                ++failures;
        }
    });
    poll.join();
    sampler.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bus->overlaps(), 0);
}

TEST_F(Exports, CloseDuringACall)
{
    int h = open({3});
    bus->set(3, 0x6041, 0, 0x0237, 2);
    // The delay keeps each request in progress for a while, so the close below is likely to arrive
    // in the middle of a call.
    bus->setRequestDelayMs(2);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, refused{0};
    std::thread caller([&] {
        while (!stop) {
            uint16_t sw = 0;
            uint32_t ac = 0;
            int r = nvks_GetStatusWord(h, 0, 0, &sw, &ac);
            (r == 0 ? answered : refused)++;
            // The thread stops when it learns that the connection is gone. Another error, such as
            // one from a call cut short by the close, counts as refused but lets the loop go on.
            if (r == -1)
                return;
        }
    });
    // Waits for one successful call, so the close happens while the connection is known to be in
    // use and not before the thread has started.
    while (answered == 0)
        std::this_thread::yield();
    EXPECT_EQ(nvkc_CloseComm(h), 0);
    // The join comes before `stop` is set, so the thread has to end by receiving -1 after the
    // close. The transport may be gone by now, so `bus` must not be used from here on.
    caller.join();
    stop = true;
    EXPECT_GE(refused, 1);
    uint16_t sw = 0;
    EXPECT_EQ(nvks_GetStatusWord(h, 0, 0, &sw, &abortCode), -1);
}

TEST(DriveModelLists, ObjectsOutsideTheListSetsSendNothing)
{
    auto* bus = new FakeTransport(drivelink::TransportSerial, {3});
    drivelink::CanOpenCia402 model(bus);
    uint32_t values[4] = {};
    const uint8_t nodes[2] = {3, 3};
    // The first entry can be read in a list and the second can't, so the refusal must come from
    // checking the whole list before sending. In the write test further down the roles swap:
    // 0x6040 is accepted and 0x6041 makes the list fail.
    const uint16_t statusAndControl[2] = {0x6041, 0x6040};
    const uint8_t subs0[2] = {0, 0};
    const uint16_t status[1] = {0x6041};
    // The object itself is readable in a list, but only with subindex 0 in these calls; the pair
    // of index and subindex is what gets checked.
    const uint8_t sub1[1] = {1};
    EXPECT_EQ(model.GetObjectBuffer(3, 0x6040, values, 4), -1);
    EXPECT_EQ(model.ReadObjectList(nodes, status, sub1, values, 1), -1);
    EXPECT_EQ(model.ReadObjectList(nodes, statusAndControl, subs0, values, 2), -1)
        << "one bad entry refuses the list";
    // One more element than the accepted length, with arrays large enough to hold it, so the
    // refusal rests on the count and not on the data. A count of 0 is refused as well.
    uint16_t words[129] = {};
    std::vector<uint8_t> many(129, 3);
    EXPECT_EQ(model.GetStatusWordList(many.data(), words, 0), -1);
    EXPECT_EQ(model.GetStatusWordList(many.data(), words, 129), -1)
        << "more than one message carries";
    EXPECT_TRUE(bus->rawWritten().empty());

    const uint16_t writable[2] = {0x6040, 0x2700};
    const uint32_t newValues[2] = {0x0F, 1};
    EXPECT_EQ(model.WriteObjectList(nodes, writable, subs0, newValues, 2), 0);
    EXPECT_EQ(model.WriteObjectList(nodes, statusAndControl, subs0, newValues, 2), -1);
    EXPECT_TRUE(bus->rawWritten().empty()) << "a list write sends nothing";
}

namespace {

// An argument of the null-pointer sweep: null for a pointer, `scalar` for a number.
template <typename T> T sweepArg(int scalar)
{
    // The branches must be chosen at compile time: a struct passed by value, such as MotionInfo,
    // can't be cast from an int, and a discarded branch is not compiled for that type.
    if constexpr (std::is_pointer_v<T>)
        return nullptr;
    else if constexpr (std::is_class_v<T>)
        return T{};
    else
        return static_cast<T>(scalar);
}

// Calls an export that takes a pointer with every pointer null, the first number `first` (the
// handle; the adapter kind or list position for the open and name exports) and every other
// number `scalar`; returns false for an export without a pointer or without an int result.
template <typename R, typename First, typename... A>
bool callWithNulls(R (*fn)(First, A...), int first, int scalar, int* result)
{
    // The fold is true if the first or a later parameter is a pointer. It has to be decided at
    // compile time, because `*result = fn(...)` would not compile for an export returning text.
    // Exports without a pointer are never called, which matters for nvkc_CloseComm: calling it
    // would close the handle in mid-sweep, and later exports would then fail for the wrong reason.
    if constexpr (std::is_same_v<
                      R, int> && (std::is_pointer_v<First> || ... || std::is_pointer_v<A>)) {
        *result = fn(sweepArg<First>(first), sweepArg<A>(scalar)...);
        return true;
    } else {
        return false;
    }
}
// The template above needs at least one parameter, so functions without parameters need this
// overload for SWEEP to compile.
template <typename R> bool callWithNulls(R (*)(), int, int, int*) { return false; }

} // namespace

// Every export that takes a pointer, called with all of them null on a live connection of each
// kind, fails with an error result (the few that always answer 0 aside) and sends nothing.
TEST_F(Exports, EveryExportRefusesNullPointers)
{
    // Both sets are matched against the text that SWEEP makes from the function name, so an entry
    // must be spelled exactly like the export. A misspelt one is silently ignored.
    const std::set<std::string_view> alwaysZero = {
        "nvks_SetTargetProfileVelocity", "nvkm_DisableMotionAll", "nvkm_QuickStopMotionAll"};
    const std::set<std::string_view> withoutHandle = {
        "nvkc_OpenCommCan", "nvkc_OpenCommSerial", "nvkc_OpenCommTcpSock", "nvkc_GetCanChannelName",
        "nvkc_GetSerialPortName"};
    for (const auto type :
         {drivelink::TransportCan, drivelink::TransportTcpSock, drivelink::TransportSerial}) {
        // scalar 0 and 1: drive, axis, node, count, size and delay at the first drive or past it.
        for (const int scalar : {0, 1}) {
            // Three transports with two scalars give six connections, each with two drives, so
            // drive indexes 0 and 1 both exist and can't be what causes a refusal.
            const int h = open({1, 2}, type);
            ASSERT_GE(h, 0);
            // A generic lambda, because nearly every export has its own parameter types and
            // callWithNulls must be instantiated for each. Exports it can't call are skipped
            // without a failure.
            const auto sweep = [&](auto fn, std::string_view name) {
                int r = 0;
                if (!callWithNulls(fn, withoutHandle.count(name) ? scalar : h, scalar, &r))
                    return;
                if (alwaysZero.count(name))
                    EXPECT_EQ(r, 0) << name;
                else
                    EXPECT_LT(r, 0) << name << " on transport " << int(type) << " with " << scalar;
                // An empty command list (count 0) is a valid request that reads no array.
                const bool emptyList = name.ends_with("Multi") && scalar == 0;
                // Object transfers and stream commands are recorded separately, so both records
                // must be empty. The exception for an empty list covers the traffic only; its
                // result must still be negative.
                EXPECT_TRUE(emptyList || (bus->journal().empty() && bus->rawWritten().empty()))
                    << name << " sent something";
                // Stops traffic from one export being blamed on the next.
                bus->clearJournal();
            };
// Passes the function and its own name as text, so the lookups and failure messages match the
// call. The list below is kept by hand: a new export is swept only once it is added here.
#define SWEEP(fn) sweep(&fn, #fn)
            SWEEP(nvkc_OpenCommCan);
            SWEEP(nvkc_OpenCommSerial);
            SWEEP(nvkc_OpenCommTcpSock);
            SWEEP(nvkc_CloseComm);
            SWEEP(nvkc_GetNumberOfAxes);
            SWEEP(nvkc_GetAbortCodeMessage);
            SWEEP(nvkc_GetNumberOfCanChannels);
            SWEEP(nvkc_GetCanChannelName);
            SWEEP(nvkc_GetNumberOfSerialPorts);
            SWEEP(nvkc_GetSerialPortName);
            SWEEP(nvks_FaultReset);
            SWEEP(nvks_DisableVoltage);
            SWEEP(nvks_Shutdown);
            SWEEP(nvks_SwitchOn);
            SWEEP(nvks_EnableOperation);
            SWEEP(nvks_DisableOperation);
            SWEEP(nvks_QuickStop);
            SWEEP(nvks_Halt);
            SWEEP(nvks_StartHoming);
            SWEEP(nvks_StartAutoTuning);
            SWEEP(nvks_SetTargetVoltage);
            SWEEP(nvks_SetDAxisTargetVoltage);
            SWEEP(nvks_SetQAxisTargetVoltage);
            SWEEP(nvks_SetTargetCurrent);
            SWEEP(nvks_SetCurrentPGain);
            SWEEP(nvks_SetCurrentIGain);
            SWEEP(nvks_SetDAxisCurrentPGain);
            SWEEP(nvks_SetDAxisCurrentIGain);
            SWEEP(nvks_SetQAxisCurrentPGain);
            SWEEP(nvks_SetQAxisCurrentIGain);
            SWEEP(nvks_SetMotorMaximumSpeed);
            SWEEP(nvks_SetMaximumProfileVelocity);
            SWEEP(nvks_SetProfileVelocity);
            SWEEP(nvks_SetMaximumProfileAcceleration);
            SWEEP(nvks_SetProfileAcceleration);
            SWEEP(nvks_SetMaximumProfileDeceleration);
            SWEEP(nvks_SetProfileDeceleration);
            SWEEP(nvks_SetQuickDeceleration);
            SWEEP(nvks_SetSCurveProfileJerk);
            SWEEP(nvks_SetTargetVelocity);
            SWEEP(nvks_SetLoadTorqueThreshold);
            SWEEP(nvks_SetTargetPosition);
            SWEEP(nvks_SetHomingSwitchSearchVelocity);
            SWEEP(nvks_SetHomingZeroSearchVelocity);
            SWEEP(nvks_SetHomingAcceleration);
            SWEEP(nvks_SetHomeOffset);
            SWEEP(nvks_SetSoftLandingPosition);
            SWEEP(nvks_SetSoftLandingVelocityLimit);
            SWEEP(nvks_SetControlWord);
            SWEEP(nvks_SetMaximumTorque);
            SWEEP(nvks_SetTargetTorque);
            SWEEP(nvks_SetTorqueOffset);
            SWEEP(nvks_SetMotionProfileType);
            SWEEP(nvks_SetSoftLandingTorqueLimit);
            SWEEP(nvks_SetTargetMotionIndex);
            SWEEP(nvks_SetModesOfOperation);
            SWEEP(nvks_SetHomingMethod);
            SWEEP(nvks_SetSoftLandingFunction);
            SWEEP(nvks_SetTargetProfileVelocity);
            SWEEP(nvks_SetProfileTargetPosition);
            SWEEP(nvks_GetTargetCurrent);
            SWEEP(nvks_GetActualCurrent);
            SWEEP(nvks_GetAveragedCurrent);
            SWEEP(nvks_GetDAxisCurrent);
            SWEEP(nvks_GetQAxisCurrent);
            SWEEP(nvks_GetCurrentPGain);
            SWEEP(nvks_GetCurrentIGain);
            SWEEP(nvks_GetDAxisCurrentPGain);
            SWEEP(nvks_GetDAxisCurrentIGain);
            SWEEP(nvks_GetQAxisCurrentPGain);
            SWEEP(nvks_GetQAxisCurrentIGain);
            SWEEP(nvks_GetMotorMaximumSpeed);
            SWEEP(nvks_GetMaximumProfileVelocity);
            SWEEP(nvks_GetProfileVelocity);
            SWEEP(nvks_GetMaximumProfileAcceleration);
            SWEEP(nvks_GetProfileAcceleration);
            SWEEP(nvks_GetMaximumProfileDeceleration);
            SWEEP(nvks_GetProfileDeceleration);
            SWEEP(nvks_GetQuickDeceleration);
            SWEEP(nvks_GetSCurveProfileJerk);
            SWEEP(nvks_GetTargetVelocity);
            SWEEP(nvks_GetDemandVelocity);
            SWEEP(nvks_GetActualVelocity);
            SWEEP(nvks_GetLoadTorque);
            SWEEP(nvks_GetLoadTorqueThreshold);
            SWEEP(nvks_GetTargetPosition);
            SWEEP(nvks_GetDemandPosition);
            SWEEP(nvks_GetActualPosition);
            SWEEP(nvks_GetInternalPosition);
            SWEEP(nvks_GetPositionFollowingError);
            SWEEP(nvks_GetHomingSwitchSearchVelocity);
            SWEEP(nvks_GetHomingZeroSearchVelocity);
            SWEEP(nvks_GetHomingAcceleration);
            SWEEP(nvks_GetHomeOffset);
            SWEEP(nvks_GetSoftLandingPosition);
            SWEEP(nvks_GetSoftLandingVelocityLimit);
            SWEEP(nvks_GetDigitalInput);
            SWEEP(nvks_GetControlWord);
            SWEEP(nvks_GetStatusWord);
            SWEEP(nvks_GetErrorCode);
            SWEEP(nvks_GetMaximumTorque);
            SWEEP(nvks_GetTargetTorque);
            SWEEP(nvks_GetActualTorque);
            SWEEP(nvks_GetTorqueOffset);
            SWEEP(nvks_GetMotionProfileType);
            SWEEP(nvks_GetSoftLandingTorqueLimit);
            SWEEP(nvks_GetActualMotionIndex);
            SWEEP(nvks_GetTargetMotionIndex);
            SWEEP(nvks_GetModesOfOperation);
            SWEEP(nvks_GetModesOfOperationDisplay);
            SWEEP(nvks_GetHallPattern);
            SWEEP(nvks_GetHomingMethod);
            SWEEP(nvks_GetSoftLandingFunction);
            SWEEP(nvks_GetSoftLandingStatus);
            SWEEP(nvks_GetAnalogInput);
            SWEEP(nvks_GetDcLinkVoltage);
            SWEEP(nvks_GetTemperature);
            SWEEP(nvks_GetErrorRegister);
            SWEEP(nvks_GetProductCode);
            SWEEP(nvks_GetHardwareVersion);
            SWEEP(nvks_GetSoftwareVersion);
            SWEEP(nvks_SaveParameters);
            SWEEP(nvks_LoadParameters);
            SWEEP(nvks_GetBuf);
            SWEEP(nvks_GetBufData);
            SWEEP(nvks_ReadInt8Object);
            SWEEP(nvks_ReadUint8Object);
            SWEEP(nvks_ReadInt16Object);
            SWEEP(nvks_ReadUint16Object);
            SWEEP(nvks_ReadInt32Object);
            SWEEP(nvks_ReadUint32Object);
            SWEEP(nvks_WriteInt8Object);
            SWEEP(nvks_WriteUint8Object);
            SWEEP(nvks_WriteInt16Object);
            SWEEP(nvks_WriteUint16Object);
            SWEEP(nvks_WriteInt32Object);
            SWEEP(nvks_WriteUint32Object);
            SWEEP(nvks_ReadSDO);
            SWEEP(nvks_ReadStringObject);
            SWEEP(nvks_GetId);
            SWEEP(nvks_HeartbeatMessage);
            SWEEP(nvkm_EnableMotionMulti);
            SWEEP(nvkm_DisableMotionMulti);
            SWEEP(nvkm_HaltMotionMulti);
            SWEEP(nvkm_QuickStopMotionMulti);
            SWEEP(nvkm_StartMotionMulti);
            SWEEP(nvkm_EnableMotion);
            SWEEP(nvkm_DisableMotion);
            SWEEP(nvkm_HaltMotion);
            SWEEP(nvkm_QuickStopMotion);
            SWEEP(nvkm_StartMotion);
            SWEEP(nvkm_GetStatusWord);
            SWEEP(nvkm_GetActualTorque);
            SWEEP(nvkm_GetActualVelocity);
            SWEEP(nvkm_GetActualPosition);
            SWEEP(nvkm_GetErrorCode);
            SWEEP(nvkm_GetModesOfOperationDisplay);
            SWEEP(nvkm_GetActualMotion);
            SWEEP(nvkm_GetActualPositionBuf);
            SWEEP(nvkm_GetActualTorqueBuf);
            SWEEP(nvkm_GetActualVelocityBuf);
            SWEEP(nvkm_GetMotionInfo);
            SWEEP(nvkm_SetMotionInfo);
            SWEEP(nvkm_SendMotionData);
            SWEEP(nvkm_RecvMotionData);
            SWEEP(nvkm_SendRecvMotionDataReq);
            SWEEP(nvkm_SendRecvMotionDataRes);
            SWEEP(nvkm_DisableMotionAll);
            SWEEP(nvkm_QuickStopMotionAll);
#undef SWEEP
            // Frees the slot before the next round. `bus` is invalid from here until the next
            // open() sets it again.
            nvkc_CloseComm(h);
        }
    }
}
