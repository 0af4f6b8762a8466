#pragma once
// Servo functions on the selected drive object, used by the frame's commands and the pages. All
// do nothing when there is no connection or no selected drive.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

class CDeviceManager;

// The drive objects of the selected device's axes: [first, first + count) of g_drives; empty
// without a selected drive object.
std::pair<std::size_t, std::size_t> SelectedDeviceAxes();

// Off: disable voltage. On: walks the axis to operation enabled, at most 100 passes of 10 ms;
// a drive in fault is left unchanged.
void SetServoState(bool on);
// The same on a given drive object (an axis a running tuning remembers); nothing while
// disconnected.
void SetServoState(CDeviceManager& drive, bool on);
// The same for every axis of the selected device, in axis order.
void SetServoStateAllAxes(bool on);
// True when some axis of the selected device is in operation enabled.
bool IsAnyAxisEnabled();
// Writes the controlword with the halt bit set, then cleared.
void HaltPulse();
// The same on a given drive object.
void HaltPulse(CDeviceManager& drive);
// Controlword quick stop (on) or enable operation (off).
void SetQuickStop(bool on);
// Mode 1: target position, then enable operation, then a new set point (0x20 immediate, 0x40
// relative). Mode -8: the target position only.
void StartMove(int mode, int target, bool immediate, bool relative);

// The text of a drive error code (object 0x603F).
QString DriveErrorText(uint16_t code);

// The wait between the passes of the enable walk; tests replace it (null restores the sleep).
void setServoSleep(std::function<void(int ms)> sleep);
void servoSleep(int ms);
