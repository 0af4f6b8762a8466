// The sensor vocabulary: every row of the type table against its classes, the bit-rate rows with
// the fallback of an unknown divider, the model tables and the configuration byte.
#include "pages/feedback_sensors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace pages;

// The classes of a code as letters: a channel A digital, b channel B digital, s serial, S serial
// channel A, T serial channel B, h hall, x shared hall, c sin/cos, g analog hall, i SSI, p SPI.
std::string classes(uint8_t t)
{
    // The letters are appended in one fixed order, so a set of classes has a single spelling and
    // can be compared as a string: code 129 gives "sSi", never "Ssi".
    std::string out;
    out += IsChannelADigitalType(t) ? "a" : "";
    out += IsChannelBDigitalType(t) ? "b" : "";
    out += IsSerialAbsoluteType(t) ? "s" : "";
    out += IsSerialChannelAType(t) ? "S" : "";
    out += IsSerialChannelBType(t) ? "T" : "";
    out += IsHallType(t) ? "h" : "";
    out += IsSharedHallType(t) ? "x" : "";
    // Sin/cos is a single code, so it is compared directly instead of going through a class
    // function.
    out += t == kSensorSinCos ? "c" : "";
    out += IsAnalogHallType(t) ? "g" : "";
    out += IsSsiType(t) ? "i" : "";
    out += IsSpiType(t) ? "p" : "";
    return out;
}

TEST(FeedbackSensors, EveryTypeRowHasItsClasses)
{
    struct Row {
        const char* text;
        uint8_t code;
        const char* classes;
    };
    // Rows stand in the order of the table, not of the codes: 133 comes before 132. The last text
    // ends in a space and names no channel, yet code 240 must class as serial channel A.
    const Row rows[] = {
        {"None", 127, ""},
        {"Incremental Encoder A", 0, "a"},
        {"Incremental Encoder with Index A", 1, "a"},
        {"Hall Sensor A", 2, "ah"},
        {"Incremental Encoder & Hall Sensor A", 3, "ah"},
        {"Incremental Encoder with Index & Hall Sensor A", 4, "ah"},
        {"Incremental Encoder with Index shared Hall Sensor A", 5, "ahx"},
        {"Incremental Encoder B", 16, "b"},
        {"Incremental Encoder with Index B", 17, "b"},
        {"Hall Sensor B", 18, "bh"},
        {"Incremental Encoder & Hall Sensor B", 19, "bh"},
        {"Incremental Encoder with Index & Hall Sensor B", 20, "bh"},
        {"Sin/Cos Encoder", 6, "c"},
        {"BiSS Absolute Encoder A", 128, "sS"},
        {"SSI Absolute Encoder A", 129, "sSi"},
        {"Analog Hall Sensor A", 130, "g"},
        {"Tamagawa Absolute Encoder A", 131, "sS"},
        {"Panasonic Serial Encoder A", 133, "sS"},
        {"SPI Encoder A", 132, "sp"},
        {"Endata2.2 A", 134, "sS"},
        {"KC Industrial A", 143, "sS"},
        {"BiSS Absolute Encoder B", 144, "sT"},
        {"SSI Absolute Encoder B", 145, "sTi"},
        {"Analog Hall Sensor B", 146, "g"},
        {"Tamagawa Absolute Encoder B", 147, "sT"},
        {"Panasonic Serial Encoder B", 149, "sT"},
        {"SPI Encoder B", 148, "sp"},
        {"Endata2.2 B", 150, "sT"},
        {"KC Industrial B", 159, "sT"},
        {"KC Industrial ", 240, "sS"},
    };
    const auto table = SensorTypeTable();
    // Fatal on purpose: the loop below indexes rows by the table's size and would read past the
    // end if the table were longer.
    ASSERT_EQ(table.size(), std::size(rows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_STREQ(table[i].text, rows[i].text);
        EXPECT_EQ(table[i].code, rows[i].code);
        EXPECT_EQ(classes(table[i].code), rows[i].classes);
    }
    // Codes the table lacks: 21 is a shared hall of channel B.
    EXPECT_EQ(classes(21), "bx");
}

TEST(FeedbackSensors, BitratesAndTheirFallback)
{
    struct Case {
        uint8_t divider;
        const char* text;
    };
    // The six known rates fit 10 MHz / (divider + 1): 3 gives 10 / 4 = 2.5 MHz and 13 gives 10 /
    // 14 = 0.714 MHz. Dividers 7 and 0 have no row and must show the 1 MHz fallback.
    const Case cases[] = {{1, "5 MHz"},    {3, "2.5 MHz"},  {4, "2 MHz"}, {9, "1 MHz"},
                          {13, "714 KHz"}, {19, "500 KHz"}, {7, "1 MHz"}, {0, "1 MHz"}};
    for (const Case& c : cases) {
        // Without the cast the uint8_t would be streamed as a character and the trace would be
        // unreadable.
        SCOPED_TRACE(int(c.divider));
        EXPECT_STREQ(BitrateForDivider(c.divider).text, c.text);
    }
    // The fallback hands back the whole 1 MHz row, so its divider is 9 and not the 7 that was
    // asked for.
    EXPECT_EQ(BitrateForDivider(7).divider, 9);
    EXPECT_EQ(DividerForText("714 KHz"), 13);
    // An unknown text falls back to the same row as an unknown divider.
    EXPECT_EQ(DividerForText("3 MHz"), 9);
    // The round trip also catches two rows sharing a text, as one of them would come back with the
    // other's divider.
    for (const SerialBitrate& row : SerialBitrateTable())
        EXPECT_EQ(DividerForText(row.text), row.divider);
}

TEST(FeedbackSensors, ModelsAndTheConfigurationByte)
{
    // Sizes are asserted before the fixed indexes below are used.
    ASSERT_EQ(SsiModels().size(), 4u);
    EXPECT_STREQ(SsiModels()[1].model, "NSA111C");
    EXPECT_EQ(SsiModels()[1].singleTurnBits, 24);
    ASSERT_EQ(SpiModels().size(), 6u);
    EXPECT_EQ(SpiModels()[4].modelCode, 0x10020003u);
    EXPECT_EQ(SpiModels()[4].singleTurnBits, 17);
    EXPECT_STREQ(SpiManufacturers()[2].text, "AMS");
    EXPECT_EQ(SsiManufacturers().size(), 4u);
    // A model's manufacturer code is the index of its row in the manufacturer table, so reordering
    // that table breaks the models.
    for (const EncoderModel& m : SsiModels())
        EXPECT_STREQ(SsiManufacturers()[static_cast<std::size_t>(m.manufacturerCode)].text,
                     m.manufacturer);
    for (const EncoderModel& m : SpiModels())
        EXPECT_STREQ(SpiManufacturers()[static_cast<std::size_t>(m.manufacturerCode)].text,
                     m.manufacturer);

    EXPECT_FALSE(IsDualConfiguration(kSingleFeedbackConfiguration));
    // Either of these bits alone makes the byte dual.
    EXPECT_TRUE(IsDualConfiguration(0x80));
    EXPECT_TRUE(IsDualConfiguration(0x10));
    EXPECT_FALSE(IsDualConfiguration(0x00));
}

} // namespace

namespace {

using namespace pages;

TEST(FeedbackSensors, IncrementRules)
{
    // Sin/cos from the increments.
    struct FromInc {
        bool linear;
        uint32_t increments;
        int32_t number;
        uint32_t result;
    };
    // A rotary number is increments / 16384, and the increments are then recomputed from it:
    // 2048000 gives 125, while 8000 and 0 are raised to 1 and so to 16384. On a linear motor
    // number times increments is 16384000000: 819200000 gives 20, while 3276800000 would give 5
    // and is raised to the minimum of 10, as is 0.
    const FromInc fromInc[] = {
        {false, 2048000, 125, 2048000},
        {false, 8000, 1, 16384},
        {false, 0, 1, 16384},
        {true, 819200000, 20, 819200000},
        {true, 3276800000u, 10, 1638400000},
        {true, 0, 10, 1638400000},
    };
    for (const FromInc& c : fromInc) {
        SCOPED_TRACE(c.increments);
        const SinCos s = SinCosFromIncrements(c.linear, c.increments);
        EXPECT_EQ(s.number, c.number);
        EXPECT_EQ(s.increments, c.result);
    }
    // Sin/cos from a typed number: 5 on a linear motor shows 10.
    EXPECT_EQ(SinCosFromNumber(true, 5)->number, 10);
    // The increments follow the raised number, not the typed one: 16384000000 / 10.
    EXPECT_EQ(SinCosFromNumber(true, 5)->increments, 1638400000u);
    EXPECT_EQ(SinCosFromNumber(true, 20)->increments, 819200000u);
    EXPECT_EQ(SinCosFromNumber(false, 125)->increments, 2048000u);
    EXPECT_EQ(SinCosFromNumber(false, 0)->number, 1);
    EXPECT_EQ(SinCosFromNumber(false, 262144), std::nullopt); // 2^32 increments
    // The largest rotary number that fits 32 bits: 262143 * 16384 = 2^32 - 16384.
    EXPECT_EQ(SinCosFromNumber(false, 262143)->increments, 4294950912u);

    // Hall and analog hall.
    EXPECT_EQ(HallSensorIncrements(HallKind::Digital, false, 0, 4), std::optional<uint32_t>(24));
    // Linear digital hall is 6000 / 30 = 200, and a zero there counts as 1. The rotary case above
    // is 6 * 4 = 24.
    EXPECT_EQ(HallSensorIncrements(HallKind::Digital, true, 30, 0), std::optional<uint32_t>(200));
    EXPECT_EQ(HallSensorIncrements(HallKind::Digital, true, 0, 0), std::optional<uint32_t>(6000));
    // Rotary analog hall counts 16384 for each unit of the last argument: 4 * 16384.
    EXPECT_EQ(HallSensorIncrements(HallKind::Analog, false, 0, 4), std::optional<uint32_t>(65536));
    EXPECT_EQ(HallSensorIncrements(HallKind::Analog, true, 0, 0), std::optional<uint32_t>(16384));
    // A tiny value gives no result, whereas the zero above gets a default, so the two must not be
    // merged into one check.
    EXPECT_EQ(HallSensorIncrements(HallKind::Analog, true, 0.001, 0), std::nullopt);

    // Powers of two.
    EXPECT_EQ(PowerOfTwoIncrements(17, 5), 131072u);
    EXPECT_EQ(PowerOfTwoIncrements(0, 5), 1u);
    EXPECT_EQ(PowerOfTwoIncrements(31, 5), 0x80000000u);
    // Exponents 0 to 31 fit the 32-bit result. Outside that range, where a 32-bit shift would be
    // undefined, the second argument comes back unchanged.
    EXPECT_EQ(PowerOfTwoIncrements(32, 5), 5u);
    EXPECT_EQ(PowerOfTwoIncrements(-1, 5), 5u);
}

} // namespace
