#pragma once
// The question a command that needs axes off asks before it writes, and the switch-off that its
// "Yes" makes. Which axes may be live, and the switch-off itself, are decided in axis_safety.h.
#include "app/session/axis_safety.h"

class QWidget;

namespace app::session {

// What the flash writes and the factory reset say without a connection.
inline constexpr const char* kNoHandleText = "The handle of CANOpen is not created.";

struct SwitchOffQuestion {
    const char* servoOnQuestion; // asked when an axis of the scope may be live
    const char* servoOnCaption;
    const char* question = nullptr; // asked when none may be live; null: the command goes on
    const char* questionCaption = nullptr;
    unsigned questionIcon = 0;
    const char* noConnection = nullptr; // shown when no drive is reached; null: nothing shown
    const char* notDone = "";           // follows the names of the axes left on
};

enum class SwitchOffAnswer {
    Stop,          // declined, no connection, or an axis left on (told): nothing is to be written
    Go,            // no axis of the scope was live, and the user agreed
    GoSwitchedOff, // the user agreed to the switch-off, and every axis of the scope reads off
};

// First stops a window's job that writes to the selected device (DriveSession::EndJobsOnDevice).
// Asks the servo-on question when an axis of the scope may be live (each read now) and, after
// "Yes", switches the scope's axes off and reads them back; else asks the plain question. The
// connection is checked again after the answer, since the poll may lose the link meanwhile.
SwitchOffAnswer AskAndSwitchOff(DriveSession& session, AxisScope scope, QWidget* parent,
                                const SwitchOffQuestion& q);

} // namespace app::session
