/*
 * Checks the encoder and decoder for two message shapes against fixed bytes: the 19-byte frame
 * that wraps one COB-ID with up to eight data bytes, and the motion message that carries two
 * records. Each test builds or damages a buffer and hands it to the decoder, which answers with
 * the data count or -1 for a frame, and with true or false for a motion message. The only shared
 * state is a constant reference frame, so the tests do not depend on order.
 */
#include "drivelink/src/tunnel/tunnel_frame.h"

#include <gtest/gtest.h>

#include "tests/drivelink/tunnel/tunnel_test_util.h"

using namespace drivelink::tunnel;
using tunneltest::Bytes;

namespace {

// Byte 3 is the length 0x0D: four COB-ID bytes, low byte first, the DLC and eight data bytes. The
// checksum 0x68 is the sum of offsets 2 to 16: 0x0D + 0x01 + 0x06 + 0x04 + 0x40 + 0x10.
const Bytes kGolden = {0x02, 0xF0, 0x00, 0x0D, 0x01, 0x06, 0x00, 0x00, 0x04, 0x40,
                       0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x03};

TEST(TunnelFrame, GoldenVectorEncodesAndDecodes)
{
    const std::uint8_t data[4] = {0x40, 0x00, 0x10, 0x00};
    const TunnelFrame frame = EncodeFrame(kCmdFrameToDrive, 0x601, data, 4);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), kGolden);

    std::uint32_t cobId = 0;
    std::uint8_t out[8] = {};
    ASSERT_EQ(DecodeFrame(kGolden.data(), kCmdFrameToDrive, &cobId, out), 4);
    EXPECT_EQ(cobId, 0x601u);
    EXPECT_EQ(Bytes(out, out + 4), Bytes({0x40, 0x00, 0x10, 0x00}));
    // The same bytes are no drive frame.
    EXPECT_EQ(DecodeFrame(kGolden.data(), kCmdFrameFromDrive, &cobId, out), -1);
}

TEST(TunnelFrame, DlcZeroCarriesZeroBytesAndALargeDlcIsCapped)
{
    const TunnelFrame empty = EncodeFrame(kCmdFrameToDrive, 0x705, nullptr, 0);
    EXPECT_EQ(empty[8], 0);
    for (int i = 9; i < 17; ++i)
        EXPECT_EQ(empty[i], 0) << i;

    // A drive frame announcing DLC 12, its checksum right.
    Bytes twelve = tunneltest::driveFrame(0x585, {1, 2, 3, 4, 5, 6, 7, 8});
    twelve[8] = 12;
    // The checksum covers the DLC, so it must be renewed after the change; otherwise the frame is
    // refused and the cap never shows.
    twelve[17] = TunnelChecksum(kCmdFrameFromDrive, twelve.data() + 4, 13);
    std::uint8_t out[8] = {};
    EXPECT_EQ(DecodeFrame(twelve.data(), kCmdFrameFromDrive, nullptr, out), 8);
    EXPECT_EQ(Bytes(out, out + 8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TunnelFrame, DamagedFramesAreRefused)
{
    const Bytes good = tunneltest::driveFrame(0x581, {0x4B, 0x00, 0x10, 0x00, 0x34, 0x12});
    struct Case {
        int offset;
        std::uint8_t value;
    } cases[] = {{0, 0x03}, {1, 0xF1}, {3, 0x0C}, {3, 0xFF}, {12, 0x99}, {17, 0x00}, {18, 0x02}};
    for (const auto& c : cases) {
        Bytes bad = good;
        bad[c.offset] = c.value;
        EXPECT_EQ(DecodeFrame(bad.data(), kCmdFrameFromDrive, nullptr, nullptr), -1) << c.offset;
    }
    // The undamaged frame passes with the same null outputs, so each -1 above comes from the
    // changed byte.
    EXPECT_EQ(DecodeFrame(good.data(), kCmdFrameFromDrive, nullptr, nullptr), 6);
}

TEST(TunnelFrame, MotionMessagesRoundTripWithRecordOneLeadByteZero)
{
    const MotionValues v{{0x1122, 0x3344},         {0x55, 0x66},
                         {0x7788, 0x99AA},         {0x01020304, 0x05060708},
                         {0x11121314, 0x15161718}, {0x21222324, 0x25262728}};
    // The payload is 36 bytes (0x24): one byte 0x7E, record 0 in 17, the lead byte, record 1 in
    // 17. The checksum follows at offset 40.
    std::uint8_t msg[kMotionMessageSize];
    BuildMotionMessage(kCmdMotionDataReply, 0x7E, v, msg);
    const Bytes expectedHead = {0x02, 0xF0, 0x33, 0x24, 0x7E, 0x22, 0x11, 0x55, 0x88, 0x77, 0x04,
                                0x03, 0x02, 0x01, 0x14, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0x21};
    EXPECT_EQ(Bytes(msg, msg + 22), expectedHead);
    EXPECT_EQ(msg[22], 0x00); // lead byte of record 1
    EXPECT_EQ(msg[23], 0x44);
    EXPECT_EQ(msg[41], 0x03);
    EXPECT_EQ(msg[40], TunnelChecksum(0x33, msg + 4, 36));

    MotionValues back{};
    ASSERT_TRUE(ParseMotionMessage(msg, kCmdMotionDataReply, back));
    EXPECT_EQ(back.first16[1], 0x3344);
    EXPECT_EQ(back.values8[1], 0x66);
    EXPECT_EQ(back.third32[1], 0x25262728u);
    EXPECT_FALSE(ParseMotionMessage(msg, kCmdSendRecvMotionReply, back));
    msg[3] = 0xFF; // a length past the record is refused, not summed past it
    EXPECT_FALSE(ParseMotionMessage(msg, kCmdMotionDataReply, back));
}

} // namespace
