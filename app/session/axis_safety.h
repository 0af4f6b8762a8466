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
#include <functional>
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
// the write is not written again. Left on are the axes that may be live when read back, whether
// or not the drive took the write: one that refused it but reads off holds no torque. A window's
// job writing to the device is stopped first.
SwitchOffResult SwitchOff(DriveSession& session, AxisScope scope);

// Whether a window's job writes to the axis's device now (DriveSession::HoldDeviceForJob): no
// axis of that device is enabled until the job ends, as its next rows would follow with the axis
// on. EnableAxis and StartOperation ask it, and log why they wrote nothing.
bool AxisHeldByJob(const DriveSession& session, const CDeviceManager& axis);

// Walks the axis to operation enabled (at most 100 passes of 10 ms; a fault is left alone), then
// reads it: true only when it reads operation enabled now. What a start waits on. Nothing is
// written over a link the session marked lost (an enable, unlike a stop, waits for an answer),
// nor while a job holds the axis's device.
bool EnableAxis(DriveSession& session, CDeviceManager& axis);
// EnableAxis for a command that shows no message (the ribbon's Enable, the motion list's Servo
// On): an axis left short of operation enabled is said in the session's log.
bool EnableAxisOrLog(DriveSession& session, CDeviceManager& axis);
// Starts a motion on the axis: setUp writes what the start needs (a target, a mode), then enable
// operation and the start word (a new set point, a motion list's or a tuning's start). Nothing at
// all is written, and false returned, while a job holds the axis's device.
bool StartOperation(DriveSession& session, CDeviceManager& axis, uint16_t startWord,
                    const std::function<void()>& setUp = {});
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
// Halt set, then cleared on the same word (after a quick stop in its place, nothing more). On
// an axis whose halt is held (HaltHeld) the bit stays set: the halt keeps the hold.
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

// ---- The held halt ----
// The velocity auto tuning's halt, held after its page went away: the controlword keeps its halt
// bit, so the drive does not resume the tuning, until a command that starts motion clears it.
// Kept on the drive object (HoldHalt marks it), so a new connection holds none; forgotten at the
// tuning's next Start, after a command's own motion controlwords, and once the drive's
// controlword no longer holds the bit (servo off).

// Whether a halt is still held on the axis. Reads its controlword only while one is marked; a
// word read without the halt bit ends the hold, a failed read keeps it.
bool HaltHeld(CDeviceManager& axis);
// Before a command that starts motion: true when no halt is held, or when the axis has left the
// tuning modes (its mode display read now). False: the command writes nothing and tells
// kHeldHaltStopsMotionText.
bool MayStartMotion(CDeviceManager& axis);
inline constexpr const char* kHeldHaltStopsMotionText =
    "The halt of the velocity auto tuning holds this axis while it stays in the tuning mode. "
    "Choose an operation mode or start the tuning again. Nothing was written.";
// After such a command's own writes: the axis's controlword (read, else the one last written
// this connection) without the halt bit, and once the drive took it the hold is gone. Knowing
// no word, it writes nothing, keeps the hold and says so in the session's log.
void ReleaseHeldHalt(DriveSession& session, CDeviceManager& axis);

// After a halt: whether target velocity 0 is to be written too, so that the drive does not take
// up its old target velocity when the halt bit clears. Decided on a read of the mode display
// made now: not in profile position (1) or homing (6); a failed read writes it.
bool HaltWantsZeroVelocity(CDeviceManager& axis);

} // namespace app::session
