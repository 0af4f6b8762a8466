/*
 * Turns servo requests into controlword writes on drive objects and uses statusword reads to
 * choose the next step. Functions without a drive argument work on the selected drive, or on the
 * index range that deviceAxes finds for its device; the overloads that take a drive check only the
 * connection handle. Switching on goes through enableWalk, which alternates status reads, commands
 * and waits, so it blocks its caller. The selection, the drive list and the handle are program
 * globals.
 */
#include "app/session/servo_functions.h"

#include "app/frame/app_globals.h"
#include "drivemodel/cia402_state.h"
#include "drivemodel/device_manager.h"
#include "platform/sys/clock.h"

#include <utility>

namespace {

namespace cia402 = drivemodel::cia402;

// Empty means that servoSleep uses the platform sleep.
std::function<void(int)> g_sleep;

// The drive objects of the selected device's axes: [first, first + count) of g_drives.
std::pair<std::size_t, std::size_t> deviceAxes()
{
    CDeviceManager* drive = SelectedDrive();
    if (!drive)
        return {0, 0};
    const auto selected = static_cast<std::size_t>(g_curDrive);
    // An axis index above the list position would make the unsigned subtraction below wrap around,
    // so it is limited to that position and first is then 0.
    const std::size_t axis = drive->m_axisIndex <= selected ? drive->m_axisIndex : selected;
    const std::size_t first = selected - axis;
    std::size_t count = drive->m_axisCount;
    // The range is cut at the end of the list: with g_curDrive 4, axis index 1, axis count 3 and 5
    // drive objects, first is 3 and count drops from 3 to 2.
    if (first + count > g_drives.size())
        count = g_drives.size() - first;
    return {first, count};
}

bool connectedDrive() { return g_commHandle >= 0 && SelectedDrive(); }

// The enable walk on one axis; false when a statusword read failed.
bool enableWalk(CDeviceManager& drive)
{
    // Each pass sends at most one command and decides it from a fresh status, so the walk can
    // start from whatever state the axis is in. The waits add up to about one second at most, plus
    // the bus time.
    for (int pass = 0; pass < 100; ++pass) {
        uint16_t status = 0;
        if (drive.ReadStatusWord(&status, 0) < 0)
            return false;
        const cia402::DriveState state = cia402::decodeState(status);
        if (state == cia402::DriveState::OperationEnabled)
            return true;
        // A state without a step command gets no write; the pass just waits and reads again.
        if (const auto command = cia402::enableStepCommand(state))
            drive.WriteControlWord(*command, 0);
        servoSleep(10);
    }
    // Running out of passes also returns true, so true does not prove that the axis is enabled,
    // only that no status read failed.
    return true;
}

} // namespace

std::pair<std::size_t, std::size_t> SelectedDeviceAxes() { return deviceAxes(); }

void setServoSleep(std::function<void(int)> sleep) { g_sleep = std::move(sleep); }

void servoSleep(int ms)
{
    if (g_sleep)
        g_sleep(ms);
    else
        trelm::sys::sleepMs(ms);
}

void SetServoState(bool on)
{
    if (!connectedDrive())
        return;
    SetServoState(*SelectedDrive(), on);
}

void SetServoState(CDeviceManager& drive, bool on)
{
    if (g_commHandle < 0)
        return;
    if (!on)
        drive.WriteControlWord(cia402::kCommandDisableVoltage, 0);
    else
        enableWalk(drive);
}

void SetServoStateAllAxes(bool on)
{
    if (!connectedDrive())
        return;
    const auto [first, count] = deviceAxes();
    for (std::size_t i = first; i < first + count; ++i) {
        CDeviceManager& axis = *g_drives[i];
        if (on) {
            // A failed read ends the whole loop: axes handled earlier keep their new state and
            // later ones are not touched.
            if (!enableWalk(axis))
                return;
            continue;
        }
        uint16_t status = 0;
        if (axis.ReadStatusWord(&status, 0) < 0)
            return;
        // An axis already in SwitchOnDisabled has nothing to switch off and gets no write.
        if (cia402::decodeState(status) != cia402::DriveState::SwitchOnDisabled)
            axis.WriteControlWord(cia402::kCommandDisableVoltage, 0);
    }
}

bool IsAnyAxisEnabled()
{
    if (!SelectedDrive())
        return false;
    const auto [first, count] = deviceAxes();
    uint16_t status = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        g_drives[i]->ReadStatusWord(&status, 0);
        if (cia402::isOperationEnabled(status))
            return true;
    }
    return false;
}

void HaltPulse()
{
    if (!connectedDrive())
        return;
    HaltPulse(*SelectedDrive());
}

void HaltPulse(CDeviceManager& drive)
{
    if (g_commHandle < 0)
        return;
    uint16_t control = 0;
    // Without the current controlword the pulse would clear the enable bits and let a moving
    // axis coast; the failed read is reported by the read itself.
    if (!drive.ReadControlWord(&control, 0))
        return;
    // Both writes start from the one value read above, so the other controlword bits keep their
    // state through the pulse.
    drive.WriteControlWord(cia402::withHalt(control), 0);
    drive.WriteControlWord(cia402::withoutHalt(control), 0);
}

void SetQuickStop(bool on)
{
    if (!connectedDrive())
        return;
    SelectedDrive()->WriteControlWord(
        on ? cia402::kCommandQuickStop : cia402::kCommandEnableOperation, 0);
}

void StartMove(int mode, int target, bool immediate, bool relative)
{
    CDeviceManager* drive = SelectedDrive();
    if (!drive)
        return;
    if (mode == 1) {
        drive->WriteTargetPosition(target, 0);
        // The order matters: the target has to be in the drive before the set point is announced,
        // and a CiA 402 drive takes it on the rising edge of the new set-point bit. Writing plain
        // enable operation first clears that bit, so the next write makes an edge for repeated
        // moves too.
        drive->WriteControlWord(cia402::kCommandEnableOperation, 0);
        drive->WriteControlWord(cia402::newSetPointCommand(immediate, relative), 0);
    } else if (mode == -8) {
        drive->WriteTargetPosition(target, 0);
    }
}

QString DriveErrorText(uint16_t code)
{
    struct Entry {
        uint16_t code;
        const char* text;
    };
    static constexpr Entry kTable[] = {
        {0x1000, "Generic Error"},
        {0x2310, "Over Current Error"},
        {0x3210, "Over Voltage Error"},
        {0x3220, "Under Voltage Error"},
        {0x4210, "Over Temperature Error"},
        {0x5210, "Current Detection Error"},
        {0x7300, "Serial Encoder Communication Error"},
        {0x7305, "Incremental Encoder Error"},
        {0x7306, "Incremental Encoder Error"},
        {0x7310, "Velocity Following Error"},
        {0x7500, " Communication Error"},
        {0x8400, "Over Speed Error"},
        {0x8611, "Following Error"},
        {0xFF01, "Hall Sensor Error"},
        {0xFF02, "Over Load Error"},
        {0xFF03, "Positive Limit Switch Error"},
        {0xFF04, "Negative Limit Switch Error"},
        {0xFF05, "STO Emergency Error"},
        {0xFF06, "STO1 Error"},
        {0xFF07, "STO2 Error"},
        {0xFF10, "Current Auto Tuning Fail"},
        {0xFF11, "Velocity Auto Tuning Fail"},
        {0xFF21, "BISS Encoder Error"},
        {0xFF22, "Tamagawa Encoder Error"},
        {0xFF23, "SSI Encoder Error"},
        {0xFF24, "Serial Encoder A Error"},
        {0xFF25, "Serial Encoder A is Disconnected"},
        {0xFF26, "Serial Encoder B Error"},
        {0xFF27, "Serial Encoder B is Disconnected"},
        {0xFFA1, "Warning: Over Temperature"},
        {0xFFA2, "Warning: Over Load"},
    };
    // Only an exact code matches: 0x8611 gives "Following Error", while 0x8612 runs through the
    // table to the unknown text.
    for (const Entry& e : kTable) {
        if (e.code == code)
            return QString::fromLatin1(e.text);
    }
    return QStringLiteral("Unknown Error Code");
}
