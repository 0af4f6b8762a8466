#pragma once
// The one place that decides whether an axis may hold torque, and that carries out every stop,
// every switch-off before a command that needs the axes off, and every enable a command waits
// on. Its rule: an axis is off only when its statusword, read at this instant, decodes as not
// ready to switch on, switch on disabled, ready to switch on, switched on or fault. Operation
// enabled, quick stop active (the axis brakes or holds), fault reaction active, a word that
// matches no state and a read that failed may all be live. A value kept from an earlier read
// never answers the question.
//
// Commands that act on the device (a flash write, factory reset, firmware update, parameter
// download, axis copy) switch off every axis of the selected device first; commands that act on
// one axis (motor apply, zero position, the mode change guard) the selected axis only. An axis
// the command does not concern is never switched off.

#include "app/session/drive_ref.h"
#include "drivemodel/drive_types.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class CDeviceManager;

namespace app::session {

class DriveSession;

// The decision on a statusword read now (nullopt: the read failed).
bool StateMayBeLive(std::optional<uint16_t> statusWordReadNow);

// Reads the axis's statusword now and decides on it; true when the read fails.
bool AxisMayBeLive(CDeviceManager& axis);

// The axes a command concerns.
enum class AxisScope {
    Device,       // every axis of the selected device
    SelectedAxis, // the selected axis alone
};

enum class SwitchOffOutcome {
    AllOff,       // every axis concerned read off after the switch-off
    LeftOn,       // some may still be live: leftOn names them
    NotConnected, // no connection, or the session marked the link lost: nothing was written
};

struct SwitchOffResult {
    SwitchOffOutcome outcome = SwitchOffOutcome::NotConnected;
    std::vector<int> leftOn; // axes (1 = the device's first) that may still be live
    bool allOff() const { return outcome == SwitchOffOutcome::AllOff; }
    bool notConnected() const { return outcome == SwitchOffOutcome::NotConnected; }
};

// True while the session has a connection whose link was not found silent; the drive objects of
// the selected device exist.
bool SessionReachesDrives(const DriveSession& session);

// Whether any axis the scope names may be live, each read now. False without a connection whose
// link answers: the caller then shows its no-connection text.
bool AnyAxisMayBeLive(DriveSession& session, AxisScope scope);

// Writes the switch-off (disable voltage) to every axis of the scope, also when a read fails,
// waits 200 ms and reads each back with AxisMayBeLive. An axis read as switch on disabled before
// the write is not written again.
SwitchOffResult SwitchOff(DriveSession& session, AxisScope scope);

// Walks the axis to operation enabled (at most 100 passes of 10 ms; a fault is left alone), then
// reads it: true only when it reads operation enabled now. What a start waits on.
bool EnableAxis(DriveSession& session, CDeviceManager& axis);
// The text telling that an axis was not enabled, naming it, followed by what was not done.
QString AxisNotEnabledText(const CDeviceManager& axis, const QString& notDone);

// The axis a stop of the selection goes to: the selected axis while a connection is open, also
// after the session marked its link lost (the drive may answer again; a stop is never skipped
// for a kept verdict). Null without a connection or a selected axis.
DriveRef StopTarget(const DriveSession& session);

// ---- Stops: each writes its stop whatever its reads give ----

// The controlword with the halt bit set: on the axis's known word (read now, else the one last
// written and confirmed), else quick stop, logged. The word the bit was set on.
std::optional<uint16_t> SetHaltBit(DriveSession& session, CDeviceManager& axis);
// Halt set, then cleared on the same word (after a quick stop in its place, nothing more).
void HaltPulse(DriveSession& session, CDeviceManager& axis);
// Controlword quick stop.
void QuickStop(DriveSession& session, CDeviceManager& axis);
// Controlword disable voltage, written without reading first.
void ServoOff(DriveSession& session, CDeviceManager& axis);
// Target velocity 0; when the drive did not take it, a halt pulse instead, so a velocity move
// never keeps running.
void VelocityZero(DriveSession& session, CDeviceManager& axis);
// Holds a halt on the axis and marks it held on the drive object: enable operation with the
// halt bit on an axis read as operation enabled now; on any other (quick stop active, unknown)
// it could enable the axis, so the halt bit goes on its own word (SetHaltBit), and after the
// quick stop written in place of that nothing is held.
void HoldHalt(DriveSession& session, CDeviceManager& axis);

// After a halt: whether target velocity 0 is to be written too, so that the drive does not take
// up its old target velocity when the halt bit clears. Decided on a read of the mode display
// made now: not in profile position (1) or homing (6); a failed read writes it.
bool HaltWantsZeroVelocity(CDeviceManager& axis);

} // namespace app::session
