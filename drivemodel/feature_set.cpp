/*
 * Turns the feature tag in a drive's device name into a list of feedback sensor types to offer.
 * The first function extracts a word of feature bits for one axis, and the second filters a fixed
 * table by that word. The two share no state, so the caller passes the word along and handles the
 * empty result of a name without a usable tag.
 */
#include "drivemodel/feature_set.h"

#include "platform/sys/numbers.h"

#include <cctype>

namespace drivemodel {
namespace {

struct FeedbackRow {
    Uint32 required; // every bit must be set
    const char* name;
    Uint8 code;
};

// Row order is output order, and codes are not ascending: 6 follows 20. Second-channel absolute
// rows need their family bit as well as kFeatureAbsoluteB, so 0x8020 gives codes 127, 128, 129,
// 144 and 145, while 0x8000 alone gives only 127.
constexpr FeedbackRow kFeedbackRows[] = {
    {0, "None", 127},
    {kFeatureIncremental, "Incremental Encoder A", 0},
    {kFeatureIncremental, "Incremental Encoder with Index A", 1},
    {kFeatureHall, "Hall Sensor A", 2},
    {kFeatureHall | kFeatureIncremental, "Incremental Encoder & Hall Sensor A", 3},
    {kFeatureHall | kFeatureIncremental, "Incremental Encoder with Index & Hall Sensor A", 4},
    {kFeatureIncremental | kFeatureSharedIndex,
     "Incremental Encoder with Index shared Hall Sensor A", 5},
    {kFeatureChannelB | kFeatureIncremental, "Incremental Encoder B", 16},
    {kFeatureChannelB | kFeatureIncremental, "Incremental Encoder with Index B", 17},
    {kFeatureChannelB | kFeatureHall, "Hall Sensor B", 18},
    {kFeatureChannelB | kFeatureHall | kFeatureIncremental, "Incremental Encoder & Hall Sensor B",
     19},
    {kFeatureChannelB | kFeatureHall | kFeatureIncremental,
     "Incremental Encoder with Index & Hall Sensor B", 20},
    {kFeatureSinCos, "Sin/Cos Encoder", 6},
    {kFeatureBissSsi, "BiSS Absolute Encoder A", 128},
    {kFeatureBissSsi, "SSI Absolute Encoder A", 129},
    {kFeatureAnalogHall, "Analog Hall Sensor A", 130},
    {kFeatureSerial, "Tamagawa Absolute Encoder A", 131},
    {kFeatureSerial, "Panasonic Serial Encoder A", 133},
    {kFeatureSerial, "KC Industrial A", 143},
    {kFeatureSpi, "SPI Encoder A", 132},
    {kFeatureEndat, "Endata2.2 A", 134},
    {kFeatureAbsoluteB | kFeatureBissSsi, "BiSS Absolute Encoder B", 144},
    {kFeatureAbsoluteB | kFeatureBissSsi, "SSI Absolute Encoder B", 145},
    {kFeatureAbsoluteB | kFeatureAnalogHall, "Analog Hall Sensor B", 146},
    {kFeatureAbsoluteB | kFeatureSerial, "Tamagawa Absolute Encoder B", 147},
    {kFeatureAbsoluteB | kFeatureSerial, "Panasonic Serial Encoder B", 149},
    {kFeatureAbsoluteB | kFeatureSerial, "KC Industrial B", 159},
    {kFeatureAbsoluteB | kFeatureSpi, "SPI Encoder B", 148},
    {kFeatureAbsoluteB | kFeatureEndat, "Endata2.2 B", 150},
    {kFeatureSerial, "KC Industrial", 240},
};

} // namespace

std::optional<Uint32> featureWordFromDeviceName(std::string_view deviceName, Uint32 axisIndex)
{
    const std::size_t tag = deviceName.find("_FS");
    if (tag == std::string_view::npos)
        return std::nullopt;
    // Up to four characters after the tag, "0x" among them.
    std::size_t count = 0;
    auto word =
        static_cast<Uint32>(trelm::sys::leadingHex(deviceName.substr(tag + 3, 4), 0xFFFF, &count));
    // The digit count separates a real zero from no number: "_FS0000" yields a word of 0, while
    // "_FSXY" yields empty.
    if (count == 0)
        return std::nullopt;
    // The four-axis model reports one tag for all axes; its first two axes differ.
    if (deviceName.find("QR4X_D024") != std::string_view::npos
        && deviceName.find("FS00FD") != std::string_view::npos) {
        // Axes from 2 up keep the parsed 0xFD. 0x57 is 0x55 plus kFeatureChannelB, so only axis 1
        // gains the incremental and Hall rows for B.
        if (axisIndex == 0)
            word = 0x55;
        else if (axisIndex == 1)
            word = 0x57;
    }
    return word;
}

FeedbackTypeList feedbackTypesFor(Uint32 featureWord)
{
    FeedbackTypeList list;
    // All required bits must match, not just one, or a combined encoder and Hall row would appear
    // with either bit alone. "None" requires 0 and passes for every word, so the list is never
    // empty.
    for (const FeedbackRow& row : kFeedbackRows)
        if ((featureWord & row.required) == row.required)
            list.push_back({row.name, row.code});
    return list;
}

} // namespace drivemodel
