#pragma once
// The CiA 402 statusword's bits, the states of the device control state machine decoded from a
// statusword, and the enable walk between them. Whether an axis is on, off or in fault is
// decided in the axis safety unit (app/session/axis_safety.cpp) and shown by the status display;
// only those two include this header (tests/layering keeps it so), every other file takes their
// answers.

#include "drivemodel/cia402_words.h"

#include <array>
#include <optional>
#include <string_view>

namespace drivemodel::cia402 {

// ---- Statusword (0x6041) ----

// Bits of the statusword.
inline constexpr Uint16 kStatusReadyToSwitchOn = 0x0001;
inline constexpr Uint16 kStatusSwitchedOn = 0x0002;
inline constexpr Uint16 kStatusOperationEnabled = 0x0004;
inline constexpr Uint16 kStatusFault = 0x0008;
inline constexpr Uint16 kStatusVoltageEnabled = 0x0010;
inline constexpr Uint16 kStatusQuickStop = 0x0020; // clear while a quick stop is active
inline constexpr Uint16 kStatusSwitchOnDisabled = 0x0040;
inline constexpr Uint16 kStatusWarning = 0x0080;
inline constexpr Uint16 kStatusRemote = 0x0200;
inline constexpr Uint16 kStatusTargetReached = 0x0400;
inline constexpr Uint16 kStatusInternalLimit = 0x0800;
// Mode-specific bits: set-point acknowledge (profile position), homing attained (homing).
inline constexpr Uint16 kStatusSetPointAcknowledge = 0x1000;
inline constexpr Uint16 kStatusHomingAttained = 0x1000;
// Mode-specific: following error (profile position), homing error (homing).
inline constexpr Uint16 kStatusFollowingError = 0x2000;
inline constexpr Uint16 kStatusHomingError = 0x2000;

constexpr bool isTargetReached(Uint16 statusWord)
{
    return (statusWord & kStatusTargetReached) != 0;
}

constexpr bool hasWarning(Uint16 statusWord) { return (statusWord & kStatusWarning) != 0; }

// The fault bit alone, set in both fault states.
constexpr bool hasFaultBit(Uint16 statusWord) { return (statusWord & kStatusFault) != 0; }

// Bit 13: a following error in profile position, a homing error in homing, and the failed end
// of a drive's auto tuning.
constexpr bool hasFollowingError(Uint16 statusWord)
{
    return (statusWord & kStatusFollowingError) != 0;
}

// The state bits the program keeps to notice a state change: every state's mask together.
inline constexpr Uint16 kStateBitsMask = 0x006F;

enum class DriveState : Uint8 {
    NotReadyToSwitchOn,
    SwitchOnDisabled,
    ReadyToSwitchOn,
    SwitchedOn,
    OperationEnabled,
    QuickStopActive,
    FaultReactionActive,
    Fault,
    Unknown, // a statusword that matches no state
};

struct StateEntry {
    DriveState state;
    Uint16 mask;  // bits that decide the state
    Uint16 value; // their value in the state
    std::string_view name;
};

// The states of the device control state machine; each statusword matches at most one.
inline constexpr std::array<StateEntry, 8> kStates{{
    {DriveState::NotReadyToSwitchOn, 0x004F, 0x0000, "Not Ready to Switch On"},
    {DriveState::SwitchOnDisabled, 0x004F, 0x0040, "Switch On Disabled"},
    {DriveState::ReadyToSwitchOn, 0x006F, 0x0021, "Ready to Switch On"},
    {DriveState::SwitchedOn, 0x006F, 0x0023, "Switched On"},
    {DriveState::OperationEnabled, 0x006F, 0x0027, "Operation Enabled"},
    {DriveState::QuickStopActive, 0x006F, 0x0007, "Quick Stop Active"},
    {DriveState::FaultReactionActive, 0x004F, 0x000F, "Fault Reaction Active"},
    {DriveState::Fault, 0x004F, 0x0008, "Fault"},
}};

constexpr DriveState decodeState(Uint16 statusWord)
{
    for (const StateEntry& e : kStates) {
        if ((statusWord & e.mask) == e.value)
            return e.state;
    }
    return DriveState::Unknown;
}

constexpr std::string_view stateName(DriveState state)
{
    for (const StateEntry& e : kStates) {
        if (e.state == state)
            return e.name;
    }
    return "Unknown";
}

// The axis holds torque and obeys motion commands: operation enabled or quick stop active.
constexpr bool isServoOn(Uint16 statusWord)
{
    const DriveState s = decodeState(statusWord);
    return s == DriveState::OperationEnabled || s == DriveState::QuickStopActive;
}

constexpr bool isOperationEnabled(Uint16 statusWord)
{
    return decodeState(statusWord) == DriveState::OperationEnabled;
}

constexpr bool isQuickStopActive(Uint16 statusWord)
{
    return decodeState(statusWord) == DriveState::QuickStopActive;
}

constexpr bool isFault(Uint16 statusWord) { return decodeState(statusWord) == DriveState::Fault; }

// The command that takes an axis one step toward operation enabled: shutdown from switch on
// disabled, switch on from ready to switch on, enable operation from switched on. None in the
// other states: operation enabled is the goal, and the walk never leaves a fault, a quick stop
// or a state the drive is still passing through.
constexpr std::optional<Uint16> enableStepCommand(DriveState state)
{
    switch (state) {
    case DriveState::SwitchOnDisabled: return kCommandShutdown;
    case DriveState::ReadyToSwitchOn: return kCommandSwitchOn;
    case DriveState::SwitchedOn: return kCommandEnableOperation;
    default: return std::nullopt;
    }
}

} // namespace drivemodel::cia402
