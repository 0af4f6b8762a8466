/*
 * Builds the list of signals that one axis can record and finds the standard signals in it. One
 * constant table holds the object indexes of both generations; appendTraceChannels filters its
 * rows by generation and firmware version, shifts the index to the axis and appends a channel for
 * each row kept. findTraceChannel maps a signal number to an object index, applies the same shift
 * and searches the list. The list must therefore have been built for the same generation and axis.
 */
#include "drivemodel/trace_channels.h"

#include "drivemodel/firmware_version.h"
#include "drivemodel/sdo_info.h"

#include <array>

namespace drivemodel {
namespace {

// The values are separate bits tested with &, so a row can combine them and a new flag needs the
// next free power of two.
enum RowFlag : Uint8 {
    kPlain = 0,
    kNoAxisOffset = 1, // device-wide object
    kGated = 2,        // present only above the generation's version gate
    kSecondOnly = 4,   // second generation only
};

// Both indexes are those of axis 0. A row for the second generation only has firstIndex 0, and its
// kSecondOnly flag keeps that 0 from being used. The bits field must agree with the type, because
// it ends up in the mapping word.
struct TraceRow {
    const char* name;
    const char* secondName; // null: same name on both generations
    Uint8 bits;
    Uint8 type;
    Uint16 firstIndex;
    Uint16 secondIndex;
    Uint8 subIndex;
    const char* unit;
    Uint8 flags;
};

constexpr const char* kPos = "counts or mm";
constexpr const char* kVel = "RPM(counts/s) or mm/s";

// A signal is known by its position in this list: Workspace.ini and scope files store that
// position, so a row inserted or removed anywhere but at the end would remap saved settings and
// files. Add rows at the end only; the order is checked against golden lists.
constexpr TraceRow kRows[] = {
    {"Target Position", nullptr, 32, odtables::kInt32, 0x607A, 0x607A, 0, kPos, kPlain},
    {"Position Demand Value", nullptr, 32, odtables::kInt32, 0x6062, 0x6062, 0, "", kPlain},
    {"Position Actual Value", nullptr, 32, odtables::kInt32, 0x6064, 0x6064, 0, kPos, kPlain},
    {"Following Error Actual Value", nullptr, 32, odtables::kInt32, 0x60F4, 0x60F4, 0, kPos,
     kPlain},
    {"Target Velocity", nullptr, 32, odtables::kInt32, 0x60FF, 0x60FF, 0, kVel, kPlain},
    {"Velocity Demand Value", nullptr, 32, odtables::kInt32, 0x606B, 0x606B, 0, kVel, kPlain},
    {"Actual Velocity Value", nullptr, 32, odtables::kInt32, 0x606C, 0x606C, 0, kVel, kPlain},
    {"Target Current", nullptr, 32, odtables::kInt32, 0x4207, 0x2180, 0, "mA", kPlain},
    {"Actual Current", nullptr, 32, odtables::kInt32, 0x4208, 0x2181, 0, "mA", kPlain},
    {"Average Current", nullptr, 32, odtables::kInt32, 0x4209, 0x2182, 0, "mA", kPlain},
    {"Target Torque", nullptr, 16, odtables::kInt16, 0x6071, 0x6071, 0, "0.1 of rated toruqe%",
     kPlain},
    {"Torque Actual Value", nullptr, 16, odtables::kInt16, 0x6077, 0x6077, 0,
     "0.1% of rated torque", kPlain},
    {"Load Torque Actual Value", nullptr, 32, odtables::kInt32, 0x4313, 0x2262, 0, "", kPlain},
    {"D-Axis Voltage", nullptr, 32, odtables::kInt32, 0x4102, 0x2102, 0, "mV", kPlain},
    {"Q-Axis Voltage", nullptr, 32, odtables::kInt32, 0x4103, 0x2103, 0, "mV", kPlain},
    {"U-Phase Voltage", nullptr, 32, odtables::kInt32, 0x4104, 0x2104, 0, "mV", kPlain},
    {"V-Phase Voltage", nullptr, 32, odtables::kInt32, 0x4105, 0x2105, 0, "mV", kPlain},
    {"W-Phase Voltage", nullptr, 32, odtables::kInt32, 0x4106, 0x2106, 0, "mV", kPlain},
    {"Hall Sensor pattern", "Hall Sensor1 pattern", 8, odtables::kUint8, 0x4107, 0x2107, 0, "",
     kPlain},
    {"U-Phase Current", nullptr, 32, odtables::kInt32, 0x4202, 0x2187, 0, "mA", kPlain},
    {"V-Phase Current", nullptr, 32, odtables::kInt32, 0x4203, 0x2188, 0, "mA", kPlain},
    {"DC Link Circuit Voltage", nullptr, 32, odtables::kInt32, 0x6079, 0x5011, 0, "mV",
     kNoAxisOffset},
    {"D-Axis Demand Current", nullptr, 32, odtables::kInt32, 0x420A, 0x2183, 0, "mA", kPlain},
    {"Q-Axis Demand Current", nullptr, 32, odtables::kInt32, 0x420B, 0x2184, 0, "mA", kPlain},
    {"D-Axis Actual Current", nullptr, 32, odtables::kInt32, 0x4200, 0x2185, 0, "mA", kPlain},
    {"Q-Axis Actual Current", nullptr, 32, odtables::kInt32, 0x4201, 0x2186, 0, "mA", kPlain},
    {"Analog Channel 0", nullptr, 16, odtables::kUint16, 0x5010, 0x2310, 1, "number", kPlain},
    {"Analog Channel 1", nullptr, 16, odtables::kUint16, 0x5010, 0x2310, 2, "number", kPlain},
    {"Analog Channel 2", nullptr, 16, odtables::kUint16, 0x5010, 0x2310, 3, "number", kPlain},
    {"Analog Channel 3 ", nullptr, 16, odtables::kUint16, 0x5010, 0x2310, 4, "number", kPlain},
    {"Position Actual Internal Value", nullptr, 32, odtables::kInt32, 0x6063, 0x6063, 0, "-",
     kPlain},
    {"Analog Input1 ", nullptr, 16, odtables::kInt16, 0x20F2, 0x20F2, 0, "number", kGated},
    {"Maximum Current", nullptr, 16, odtables::kUint16, 0x6073, 0x6073, 0, "-", kPlain},
    {"StatusWord", nullptr, 16, odtables::kUint16, 0x6041, 0x6041, 0, "-", kPlain},
    {"Actual Electrical Angle", nullptr, 16, odtables::kInt16, 0, 0x2108, 0, "degree*10^-1",
     kSecondOnly},
};

// Objects of the standard signals on axis 0, by signal number.
constexpr std::array<Uint16, kSignalCount> kFirstSignals = {0x4207, 0x4208, 0x607A, 0x6064, 0x6062,
                                                            0x60FF, 0x606C, 0x606B, 0x60F4};
// The order follows TraceSignal, so kSignalFollowingError, 8, picks 0x60F4. Only the two current
// signals differ between the generations. Each object needs a row in kRows with subindex 0, or
// findTraceChannel cannot find it.
constexpr std::array<Uint16, kSignalCount> kSecondSignals = {0x2180, 0x2181, 0x607A, 0x6064, 0x6062,
                                                             0x60FF, 0x606C, 0x606B, 0x60F4};

} // namespace

// Appends without clearing, so a caller that needs positions counted from 0 must pass an empty
// list.
void appendTraceChannels(DriveGeneration generation, Uint32 axisIndex, float firmwareVersion,
                         TraceChannelList& list)
{
    const bool second = generation == DriveGeneration::Second;
    // With the gate closed the "Analog Input1 " row is left out and the rows after it move up:
    // starting from an empty list, "Maximum Current" is at 31 instead of 32.
    const bool gateOpen = floatGateOpen(firmwareVersion, second ? 0.2039 : 0.1079);
    for (const TraceRow& row : kRows) {
        // The only such row is the last one, so leaving it out moves no other signal.
        if ((row.flags & kSecondOnly) && !second)
            continue;
        if ((row.flags & kGated) && !gateOpen)
            continue;
        TraceChannel channel;
        channel.bitLength = row.bits;
        channel.dataType = row.type;
        const Uint16 base = second ? row.secondIndex : row.firstIndex;
        // The DC link voltage belongs to the whole device and keeps its index on every axis; the
        // other rows are shifted.
        channel.index = (row.flags & kNoAxisOffset) ? base : axisObjectIndex(base, axisIndex);
        channel.subIndex = row.subIndex;
        // Only the Hall sensor row has a second name; the others fall back to the shared one.
        channel.name = (second && row.secondName) ? row.secondName : row.name;
        channel.unit = row.unit;
        list.push_back(std::move(channel));
    }
}

bool findTraceChannel(DriveGeneration generation, Uint32 axisIndex, const TraceChannelList& list,
                      unsigned signal, Uint32* mapping, Uint32* position)
{
    // The signal is unsigned, so this one test is enough to keep the array access below in range.
    if (signal >= kSignalCount)
        return false;
    const auto& objects = generation == DriveGeneration::Second ? kSecondSignals : kFirstSignals;
    // The shift is applied without looking at kNoAxisOffset, which works because no standard
    // signal is a device-wide object. Adding one to the arrays would break its lookup wherever the
    // shift changes the index.
    const Uint16 wanted = axisObjectIndex(objects[signal], axisIndex);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TraceChannel& channel = list[i];
        // The first match wins, so in a list with repeated entries the earliest position is
        // returned.
        if (channel.index == wanted && channel.subIndex == 0) {
            // Either output pointer may be null when the caller does not need that value.
            if (position)
                *position = static_cast<Uint32>(i);
            // The index is widened before the shift, since a Uint16 would be promoted to a signed
            // int and overflow from 0x8000 up. Index 0x607A with 32 bits gives 0x607A0020.
            if (mapping)
                *mapping = (Uint32(wanted) << 16) | channel.bitLength;
            return true;
        }
    }
    return false;
}

} // namespace drivemodel
