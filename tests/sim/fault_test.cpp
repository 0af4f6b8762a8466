// Faults injected into a node's replies.
#include <gtest/gtest.h>

#include "sim/node.h"
#include "tests/sim/sim_test_util.h"

namespace drivesim {
namespace {
using test::bytesOf;
using test::exchange;
using test::upload;

// Each call gives a fresh node, so no fault or half-finished transfer carries over between cases.
// A segment holds 7 bytes, so the 14-character name ends exactly with the second one. Node 5
// answers SDO requests on 0x585.
Node makeNode()
{
    NodeConfig c;
    c.id = 5;
    c.deviceName = "FourteenChars!"; // two full segments
    return Node(c);
}

TEST(SimFaults, EachKindSpoilsTheReplyItsWay)
{
    const SimFrame request = upload(5, 0x1000, 0);
    struct Case {
        const char* what;
        Fault fault;
        std::function<void(const std::vector<Outgoing>&)> check;
    } cases[] = {
        {"no reply", Fault::noReply(), [](auto& out) { EXPECT_TRUE(out.empty()); }},
        {"delay", Fault::delay(300),
         [](auto& out) {
             ASSERT_EQ(out.size(), 1u);
             // The delay is handed on as a number beside an otherwise normal frame, whose data is
             // device type 0x00020192, low byte first.
             EXPECT_EQ(out[0].delayMs, 300u);
             EXPECT_EQ(bytesOf(out[0].frame), "43 00 10 00 92 01 02 00");
         }},
        {"wrong DLC", Fault::wrongDlc(5),
         [](auto& out) {
             ASSERT_EQ(out.size(), 1u);
             EXPECT_EQ(out[0].frame.dlc, 5);
             EXPECT_EQ(out[0].frame.id, 0x585u);
         }},
        {"other node", Fault::fromNode(9),
         [](auto& out) {
             ASSERT_EQ(out.size(), 1u);
             EXPECT_EQ(out[0].frame.id, 0x589u);
         }},
        {"no echo", Fault::noEcho(),
         [](auto& out) {
             ASSERT_EQ(out.size(), 1u);
             EXPECT_EQ(out[0].frame.data[0], 0x43);
             // Bytes 1 and 2 hold the index, low byte first. Index and subindex must both differ
             // from the request while command 0x43 stays, so only a client that compares them
             // notices.
             EXPECT_NE(out[0].frame.data[1] | out[0].frame.data[2] << 8, 0x1000);
             EXPECT_NE(out[0].frame.data[3], 0);
         }},
        {"abort", Fault::abort(0x08000022),
         [](auto& out) {
             ASSERT_EQ(out.size(), 1u);
             EXPECT_EQ(bytesOf(out[0].frame), "80 00 10 00 22 00 00 08");
         }},
        {"frames before", Fault::framesBefore(busNoise(5)),
         [](auto& out) {
             // Five frames of other traffic come first and the real reply last: emergency 0x085,
             // PDO 0x185 and heartbeat 0x705 of node 5, then NMT 0x000 and SYNC 0x080. A client
             // has to pick out 0x585.
             ASSERT_EQ(out.size(), 6u);
             std::vector<uint32_t> ids;
             for (auto& o : out)
                 ids.push_back(o.frame.id);
             EXPECT_EQ(ids, (std::vector<uint32_t>{0x085, 0x185, 0x705, 0x000, 0x080, 0x585}));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node node = makeNode();
        node.addFault(c.fault);
        c.check(exchange(node, request));
    }
}

TEST(SimFaults, ObjectFaultTouchesOnlyItsObject)
{
    Node node = makeNode();
    // Without a subindex the fault covers the whole index, so subindexes 2 and 3 both abort; the
    // next fault is tied to subindex 0.
    node.addFault(0x1018, std::nullopt, Fault::abort(0x06060000));
    node.addFault(0x1000, 0, Fault::noReply());
    EXPECT_EQ(getU32(&exchange(node, upload(5, 0x1018, 2))[0].frame.data[4]), 0x06060000u);
    EXPECT_EQ(getU32(&exchange(node, upload(5, 0x1018, 3))[0].frame.data[4]), 0x06060000u);
    EXPECT_TRUE(exchange(node, upload(5, 0x1000, 0)).empty());
    EXPECT_EQ(exchange(node, upload(5, 0x1001, 0))[0].frame.data[0], 0x4F);
}

TEST(SimFaults, ObjectFaultGoesBeforeNodeFault)
{
    Node node = makeNode();
    node.addFault(Fault::delay(100));
    // The object fault replaces the node fault instead of joining it: DLC 2 arrives with delay 0,
    // though the delay was added first.
    node.addFault(0x1000, 0, Fault::wrongDlc(2));
    auto out = exchange(node, upload(5, 0x1000, 0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame.dlc, 2);
    EXPECT_EQ(out[0].delayMs, 0u);
    EXPECT_EQ(exchange(node, upload(5, 0x1001, 0))[0].delayMs, 100u);
}

TEST(SimFaults, LimitedFaultWearsOff)
{
    Node node = makeNode();
    node.addFault(Fault::noReply().limit(2));
    EXPECT_TRUE(exchange(node, upload(5, 0x1000, 0)).empty());
    EXPECT_TRUE(exchange(node, upload(5, 0x1000, 0)).empty());
    EXPECT_EQ(exchange(node, upload(5, 0x1000, 0)).size(), 1u);
    // This fault has no limit, so only clearFaults can explain the reply that follows.
    node.addFault(Fault::noReply());
    node.clearFaults();
    EXPECT_EQ(exchange(node, upload(5, 0x1000, 0)).size(), 1u);
}

TEST(SimFaults, AbortInTheMiddleOfASegmentedUpload)
{
    Node node = makeNode();
    // Counting starts after the initiate reply: 0x41 and the first segment go out, and the second
    // segment request, 0x70 with the toggle bit set, gets the abort.
    node.addFault(0x1008, 0, Fault::abortAtSegment(2, 0x05040000).limit(1));
    EXPECT_EQ(exchange(node, upload(5, 0x1008, 0))[0].frame.data[0], 0x41);
    EXPECT_EQ(exchange(node, test::sdo(5, {0x60, 0, 0, 0, 0, 0, 0, 0}))[0].frame.data[0], 0x00);
    auto out = exchange(node, test::sdo(5, {0x70, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(out.size(), 1u);
    // A segment request carries no index, so the node has to remember 0x1008 from the start of the
    // transfer to name it in the abort.
    EXPECT_EQ(bytesOf(out[0].frame), "80 08 10 00 00 00 04 05");
    // The fault was used up; a new transfer runs to the end.
    exchange(node, upload(5, 0x1008, 0));
    exchange(node, test::sdo(5, {0x60, 0, 0, 0, 0, 0, 0, 0}));
    // 0x11 is the toggle bit 0x10 plus the last-segment bit 0x01, with no unused bytes because the
    // name fills the segment.
    EXPECT_EQ(exchange(node, test::sdo(5, {0x70, 0, 0, 0, 0, 0, 0, 0}))[0].frame.data[0], 0x11);
}

TEST(SimFaults, NodeGuardTakesNodeFaultsButNoSdoAborts)
{
    const SimFrame probe = SimFrame::make(0x705, {});
    Node node = makeNode();
    node.addFault(Fault::noReply().limit(1));
    EXPECT_TRUE(exchange(node, probe).empty());
    // A guard reply is not an SDO, so this fault has nothing to abort: the node state 7F,
    // pre-operational, comes out unchanged.
    node.addFault(Fault::abort(0x08000000));
    auto out = exchange(node, probe);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(bytesOf(out[0].frame), "7F");
    // An object fault never reaches the probe.
    Node other = makeNode();
    other.addFault(0x1000, 0, Fault::noReply());
    EXPECT_EQ(exchange(other, probe).size(), 1u);
}

} // namespace
} // namespace drivesim

namespace drivesim {
namespace {

TEST(SimFaults, WriteAbortSpoilsOnlyTheWritesOfItsObject)
{
    Node node = makeNode();
    // Storing 5 first gives the refused write a value to leave alone; reading 9 later would mean
    // that the abort came after the store.
    ASSERT_EQ(test::writeAxisObject(node, 0x607A, 5), 0u);
    node.addFault(0x607A, 0, Fault::abortWrites(0x08000020));
    EXPECT_EQ(test::writeAxisObject(node, 0x607A, 9), 0x08000020u);
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::optional<uint32_t>(5)); // nothing stored
    EXPECT_EQ(test::writeAxisObject(node, 0x6081, 7), 0u);                     // other objects pass
    node.clearFaults();
    node.addFault(0x607A, std::nullopt, Fault::abortWrites(0x06090030).limit(1));
    EXPECT_EQ(test::writeAxisObject(node, 0x607A, 9), 0x06090030u);
    EXPECT_EQ(test::writeAxisObject(node, 0x607A, 9), 0u);
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::optional<uint32_t>(9));
}

TEST(SimFaults, ReadAbortSpoilsOnlyTheReadsOfItsObject)
{
    Node node = makeNode();
    ASSERT_EQ(test::writeAxisObject(node, 0x607A, 5), 0u);
    // The limit counts spoiled replies, not requests: the write passes without using it up, the
    // first read takes it and the second sees the 6 just written.
    node.addFault(0x607A, 0, Fault::abortReads(0x06010000).limit(1));
    EXPECT_EQ(test::writeAxisObject(node, 0x607A, 6), 0u); // writes pass and leave it armed
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::nullopt);
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::optional<uint32_t>(6)); // once only
    EXPECT_TRUE(test::readAxisObject(node, 0x6081).has_value());
}

TEST(SimFaults, AReadAbortAfterPassesRefusesOnlyTheReadItCounts)
{
    Node node = makeNode();
    std::vector<SdoAccess> seen;
    node.setSdoObserver([&](const SdoAccess& a) { seen.push_back(a); });
    ASSERT_EQ(test::writeAxisObject(node, 0x607A, 5), 0u);
    // The first two reads of this object pass, the third is refused, and limit(1) then lets the
    // fourth through.
    node.addFault(0x607A, 0, Fault::abortReads(0x06010000).limit(1).after(2));
    EXPECT_TRUE(test::readAxisObject(node, 0x6081).has_value()); // other objects count nothing
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::optional<uint32_t>(5));
    EXPECT_EQ(test::writeAxisObject(node, 0x607A, 6), 0u); // writes count nothing
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::optional<uint32_t>(6));
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::nullopt);
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::optional<uint32_t>(6));
    // The journal shows the passed reads as served and the third as refused.
    std::vector<uint32_t> codes;
    // The journal also holds the writes and the read of 0x6081, so it is filtered down to the four
    // reads of 0x607A.
    for (const SdoAccess& a : seen)
        if (!a.write && a.index == 0x607A)
            codes.push_back(a.abortCode);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 0, 0x06010000, 0}));
}

TEST(SimFaults, ARefusedReadIsJournalledAsRefused)
{
    Node node = makeNode();
    std::vector<SdoAccess> seen;
    node.setSdoObserver([&](const SdoAccess& a) { seen.push_back(a); });
    ASSERT_EQ(test::writeAxisObject(node, 0x607A, 5), 0u);
    node.addFault(0x607A, 0, Fault::abortReads(0x06010000).limit(1));
    node.addFault(0x6081, 0, Fault::abort(0x08000000).limit(1));
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::nullopt);
    EXPECT_EQ(test::readAxisObject(node, 0x6081), std::nullopt);
    EXPECT_EQ(test::readAxisObject(node, 0x607A), std::optional<uint32_t>(5));
    // One write and three reads: refused accesses must reach the observer too.
    ASSERT_EQ(seen.size(), 4u);
    const struct {
        uint16_t index;
        uint32_t value, abortCode;
    } expected[] = {{0x607A, 0, 0x06010000}, {0x6081, 0, 0x08000000}, {0x607A, 5, 0}};
    // seen[0] is the write, so the reads start one place further on.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(seen[i + 1].write);
        EXPECT_EQ(seen[i + 1].index, expected[i].index);
        // A refused read is logged with value 0 and not with the stored 5, as the client got no
        // data.
        EXPECT_EQ(seen[i + 1].value, expected[i].value);
        EXPECT_EQ(seen[i + 1].abortCode, expected[i].abortCode);
    }
}

} // namespace
} // namespace drivesim
