#include "app/session/axis_safety.h"

#include "app/session/drive_session.h"
#include "drivemodel/cia402_state.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_value.h"

namespace app::session {

namespace cia402 = drivemodel::cia402;

namespace {

// Modes of operation in which a halt needs no target velocity 0.
constexpr int8_t kModeProfilePosition = 1;
constexpr int8_t kModeHoming = 6;

// The modes of the auto tunings, in which a held halt keeps motion from starting.
bool isTuningMode(int8_t mode) { return mode >= -22 && mode <= -19; }

std::optional<uint16_t> readStatusNow(CDeviceManager& axis)
{
    return drivemodel::ReadValue(axis, &CDeviceManager::ReadStatusWord, 0).value();
}

// The drive objects [first, first + count) of the axes a scope names; empty when none.
std::pair<std::size_t, std::size_t> axesOf(const DriveSession& session, AxisScope scope)
{
    if (!session.SelectedDrive())
        return {0, 0};
    if (scope == AxisScope::SelectedAxis)
        return {static_cast<std::size_t>(session.currentDrive()), 1};
    return session.SelectedDeviceAxes();
}

} // namespace

bool StateMayBeLive(std::optional<uint16_t> statusWordReadNow)
{
    if (!statusWordReadNow)
        return true;
    switch (cia402::decodeState(*statusWordReadNow)) {
    case cia402::DriveState::NotReadyToSwitchOn:
    case cia402::DriveState::SwitchOnDisabled:
    case cia402::DriveState::ReadyToSwitchOn:
    case cia402::DriveState::SwitchedOn:
    case cia402::DriveState::Fault: return false;
    case cia402::DriveState::OperationEnabled:
    case cia402::DriveState::QuickStopActive:
    case cia402::DriveState::FaultReactionActive:
    case cia402::DriveState::Unknown: return true;
    }
    return true;
}

bool AxisMayBeLive(CDeviceManager& axis) { return StateMayBeLive(readStatusNow(axis)); }

bool SessionReachesDrives(const DriveSession& session)
{
    return session.ConnectedDrive() != nullptr;
}

bool AnyAxisMayBeLive(DriveSession& session, AxisScope scope)
{
    if (!SessionReachesDrives(session))
        return false;
    const auto [first, count] = axesOf(session, scope);
    for (std::size_t i = first; i < first + count; ++i) {
        if (AxisMayBeLive(*session.drives()[i]))
            return true;
    }
    return false;
}

SwitchOffResult SwitchOff(DriveSession& session, AxisScope scope)
{
    if (!SessionReachesDrives(session))
        return {SwitchOffOutcome::NotConnected, {}};
    // The command after the switch-off acts on the device: a job writing to it stops first.
    if (session.EndJobsOnDevice(session.currentNode()) && !SessionReachesDrives(session))
        return {SwitchOffOutcome::NotConnected, {}};
    const auto [first, count] = axesOf(session, scope);
    for (std::size_t i = first; i < first + count; ++i) {
        CDeviceManager& axis = *session.drives()[i];
        // An axis whose state is unknown is switched off too: the write never waits on a read.
        const std::optional<uint16_t> status = readStatusNow(axis);
        if (!status || cia402::decodeState(*status) != cia402::DriveState::SwitchOnDisabled)
            axis.WriteControlWord(cia402::kCommandDisableVoltage, 0);
    }
    servoSleep(200);
    // Only the read-back decides: a refused write on an axis that reads off leaves nothing on.
    SwitchOffResult result{SwitchOffOutcome::AllOff, {}};
    // The selected axis's word as read back, empty when the read failed.
    std::optional<uint16_t> selectedWord;
    for (std::size_t i = first; i < first + count; ++i) {
        CDeviceManager& axis = *session.drives()[i];
        const std::optional<uint16_t> status = readStatusNow(axis);
        if (StateMayBeLive(status))
            result.leftOn.push_back(static_cast<int>(axis.AxisIndex()) + 1);
        if (&axis == session.SelectedDrive().get())
            selectedWord = status;
    }
    if (!result.leftOn.empty())
        result.outcome = SwitchOffOutcome::LeftOn;
    session.TellSwitchedOff(selectedWord);
    return result;
}

bool AxisHeldByJob(const DriveSession& session, const CDeviceManager& axis)
{
    return session.DeviceHeldByJob(axis.DriveIndex());
}

namespace {

// False, with the reason in the log, while a job writes to the axis's device.
bool mayEnable(DriveSession& session, CDeviceManager& axis)
{
    if (!AxisHeldByJob(session, axis))
        return true;
    session.LogAxis(axis, "A download to this device is running: no axis of it is enabled until "
                          "the download ends or is stopped.");
    return false;
}

} // namespace

bool EnableAxis(DriveSession& session, CDeviceManager& axis)
{
    if (!SessionReachesDrives(session) || !mayEnable(session, axis))
        return false;
    for (int pass = 0; pass < 100; ++pass) {
        const std::optional<uint16_t> status = readStatusNow(axis);
        if (!status)
            return false;
        const cia402::DriveState state = cia402::decodeState(*status);
        if (state == cia402::DriveState::OperationEnabled)
            return true;
        // A fault or a quick stop is not walked out of here.
        if (state == cia402::DriveState::Fault || state == cia402::DriveState::QuickStopActive)
            return false;
        if (const auto command = cia402::enableStepCommand(state))
            axis.WriteControlWord(*command, 0);
        servoSleep(10);
    }
    const std::optional<uint16_t> status = readStatusNow(axis);
    return status && cia402::decodeState(*status) == cia402::DriveState::OperationEnabled;
}

bool EnableAxisOrLog(DriveSession& session, CDeviceManager& axis)
{
    if (EnableAxis(session, axis))
        return true;
    // The next poll shows the state; the log says that the enable did not take (a job holding the
    // device was already named by EnableAxis).
    if (!AxisHeldByJob(session, axis))
        session.LogAxis(axis, "The axis did not reach operation enabled.");
    return false;
}

bool StartOperation(DriveSession& session, CDeviceManager& axis, uint16_t startWord,
                    const std::function<void()>& setUp)
{
    if (!mayEnable(session, axis))
        return false;
    if (setUp)
        setUp();
    axis.WriteControlWord(cia402::kCommandEnableOperation, 0);
    axis.WriteControlWord(startWord, 0);
    return true;
}

QString AxisNotEnabledText(const CDeviceManager& axis, const QString& notDone)
{
    return QString::asprintf("Axis %u of device %d could not be enabled (it is not in operation "
                             "enabled). ",
                             axis.AxisIndex() + 1, axis.DriveIndex() + 1)
           + notDone;
}

DriveRef StopTarget(const DriveSession& session)
{
    return session.connected() ? session.SelectedDrive() : nullptr;
}

std::optional<uint16_t> SetHaltBit(DriveSession& session, CDeviceManager& axis)
{
    // A pulse on a guessed word could clear the enable bits and let a moving axis coast, or
    // enable a stopped one. Since the word last written, the drive's own transitions lead only
    // to fault or switch on disabled, where the same word with the halt bit enables nothing.
    const std::optional<uint16_t> control = axis.KnownControlWord();
    if (control) {
        axis.WriteControlWord(cia402::withHalt(*control), 0);
        return control;
    }
    axis.WriteControlWord(cia402::kCommandQuickStop, 0);
    session.LogAxis(axis, "The controlword could not be read and none was written on this "
                          "connection: Quick Stop was written in place of the halt.");
    return std::nullopt;
}

void HaltPulse(DriveSession& session, CDeviceManager& axis)
{
    // Clearing the bit of a held halt would let the drive resume the tuning it halted.
    const bool held = HaltHeld(axis);
    if (const auto control = SetHaltBit(session, axis); control && !held)
        axis.WriteControlWord(cia402::withoutHalt(*control), 0);
}

void QuickStop(DriveSession&, CDeviceManager& axis)
{
    axis.WriteControlWord(cia402::kCommandQuickStop, 0);
}

void ServoOff(DriveSession&, CDeviceManager& axis)
{
    axis.WriteControlWord(cia402::kCommandDisableVoltage, 0);
}

void VelocityZero(DriveSession& session, CDeviceManager& axis)
{
    if (!axis.WriteTargetVelocity(0, 0))
        HaltPulse(session, axis);
}

void HoldHalt(DriveSession& session, CDeviceManager& axis)
{
    const std::optional<uint16_t> status = readStatusNow(axis);
    if (status && cia402::isOperationEnabled(*status)) {
        axis.WriteControlWord(cia402::kCommandEnableOperation | cia402::kControlHalt, 0);
        axis.HoldHalt();
    } else if (SetHaltBit(session, axis)) {
        axis.HoldHalt();
    }
}

bool HaltHeld(CDeviceManager& axis)
{
    if (!axis.HaltHeldFlag())
        return false;
    // A servo off or any other controlword without the halt bit has ended the hold.
    const auto control = drivemodel::ReadValue(axis, &CDeviceManager::ReadControlWord, 0).value();
    if (control && !(*control & cia402::kControlHalt)) {
        axis.ForgetHeldHalt();
        return false;
    }
    return true;
}

bool MayStartMotion(CDeviceManager& axis)
{
    if (!HaltHeld(axis))
        return true;
    const auto mode =
        drivemodel::ReadValue(axis, &CDeviceManager::ReadModesOfOperationDisplay, 0).value();
    return mode && !isTuningMode(*mode);
}

void ReleaseHeldHalt(DriveSession& session, CDeviceManager& axis)
{
    if (!axis.HaltHeldFlag())
        return;
    // Only the axis's own word loses its halt bit: a guessed one (enable operation) could
    // enable an axis that was switched off meanwhile.
    const std::optional<uint16_t> control = axis.KnownControlWord();
    if (!control) {
        session.LogAxis(axis, "The controlword could not be read and none was written on this "
                              "connection: the halt of the velocity auto tuning stays held.");
        return;
    }
    if (axis.WriteControlWord(cia402::withoutHalt(*control), 0))
        axis.ForgetHeldHalt();
}

bool HaltWantsZeroVelocity(CDeviceManager& axis)
{
    const auto mode =
        drivemodel::ReadValue(axis, &CDeviceManager::ReadModesOfOperationDisplay, 0).value();
    return !mode || (*mode != kModeProfilePosition && *mode != kModeHoming);
}

} // namespace app::session
