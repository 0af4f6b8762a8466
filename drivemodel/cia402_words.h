#pragma once
// Every controlword the program writes, by name. Pages and the session build their command words
// from here. The statusword's bits are in drivemodel/cia402_state.h, which only the axis safety
// unit and the status display include: what a statusword means is decided there.

#include "drivemodel/drive_types.h"

namespace drivemodel::cia402 {

// ---- Controlword (0x6040) ----

// Bits of the controlword.
inline constexpr Uint16 kControlSwitchOn = 0x0001;
inline constexpr Uint16 kControlEnableVoltage = 0x0002;
inline constexpr Uint16 kControlQuickStop = 0x0004; // clear to request a quick stop
inline constexpr Uint16 kControlEnableOperation = 0x0008;
// Mode-specific: new set-point (profile position), homing operation start (homing).
inline constexpr Uint16 kControlNewSetPoint = 0x0010;
inline constexpr Uint16 kControlHomingStart = 0x0010;
inline constexpr Uint16 kControlChangeSetImmediately = 0x0020;
inline constexpr Uint16 kControlRelative = 0x0040;
inline constexpr Uint16 kControlFaultReset = 0x0080;
inline constexpr Uint16 kControlHalt = 0x0100;

// Command words of the state machine.
inline constexpr Uint16 kCommandDisableVoltage = 0x0000;
inline constexpr Uint16 kCommandQuickStop = kControlEnableVoltage;
inline constexpr Uint16 kCommandShutdown = kControlEnableVoltage | kControlQuickStop;
inline constexpr Uint16 kCommandSwitchOn = kCommandShutdown | kControlSwitchOn;
inline constexpr Uint16 kCommandEnableOperation = kCommandSwitchOn | kControlEnableOperation;
inline constexpr Uint16 kCommandFaultReset = kControlFaultReset;

static_assert(kCommandShutdown == 6 && kCommandSwitchOn == 7 && kCommandEnableOperation == 15);

// The word that starts the selected record of the motion list mode (-128): operation enabled with
// a new set point, taken at once.
inline constexpr Uint16 kCommandStartMotionList =
    kCommandEnableOperation | kControlNewSetPoint | kControlChangeSetImmediately;
static_assert(kCommandStartMotionList == 0x3F);

// The controlword that starts a profile-position set point: enable operation with a new
// set-point, and optionally change immediately and relative.
constexpr Uint16 newSetPointCommand(bool immediate, bool relative)
{
    Uint16 word = kCommandEnableOperation | kControlNewSetPoint;
    if (immediate)
        word |= kControlChangeSetImmediately;
    if (relative)
        word |= kControlRelative;
    return word;
}

constexpr Uint16 withHalt(Uint16 controlWord)
{
    return static_cast<Uint16>(controlWord | kControlHalt);
}

constexpr Uint16 withoutHalt(Uint16 controlWord)
{
    return static_cast<Uint16>(controlWord & ~kControlHalt);
}

// The rising edge of the homing start bit: the word with the bit set, then cleared.
constexpr Uint16 withHomingStart(Uint16 controlWord)
{
    return static_cast<Uint16>(controlWord | kControlHomingStart);
}

constexpr Uint16 withoutHomingStart(Uint16 controlWord)
{
    return static_cast<Uint16>(controlWord & ~kControlHomingStart);
}

} // namespace drivemodel::cia402
