#pragma once
// The ribbon's capture settings and scope commands: the interval, buffer and trigger combos, the
// trigger value, the unit texts of the selected axis, the track and sync switches, the scope file
// and channel buttons, and the scope messages of the tuning pages. The frame owns one.
#include "app/frame/capture_settings.h"
#include "framework/messages.h"

namespace app::frame {

class CMainFrame;

class CaptureCommands {
public:
    explicit CaptureCommands(CMainFrame& frame);

    // Fills the trigger, interval and buffer combos with the entries shown before a connection.
    void FillCaptureCombos();
    // Attaches the ribbon's capture and scope commands.
    void AttachCommands();

    // Reads the selected drive's sampling rate and refills the interval combo (empty while the
    // rate is unknown).
    void UpdateScopeIntervalList();
    // Before a capture: true when the interval list is the drive's, reading an unknown rate
    // once more first; otherwise tells the user that no capture starts.
    bool ConfirmIntervalList();
    // Refills the trigger combo for the selected drive's firmware and reads its trigger.
    void UpdateTriggerList();
    // Shows the trigger of that index in the trigger combo.
    void SelectTriggerItem(int n);
    // Reads the selected axis's units again and writes them into the current object table.
    void UpdateUnitStrings();
    void AssignUnitsToObjectTable();

    void OnCmbBufSize();
    void OnCmbIntervalTime();
    void OnCmbTrigger();
    void OnEditTriggerData();
    void OnChkTrack1();
    void OnChkTrack2();
    void OnChkSyncLine();
    void OnSaveScope();
    void OnOpenScope();
    void OnChannel();
    fw::LRESULT OnScopeCurrentTuned();
    fw::LRESULT OnScopeVelocityTuned();
    fw::LRESULT OnScopeStop();
    fw::LRESULT OnScopeRearm();

    const UnitTexts& unitTexts() const { return m_units; }
    const ScopeCaptureSettings& captureSettings() const { return m_capture; }
    ScopeCaptureSettings& captureSettings() { return m_capture; }
    const IntervalList& intervalList() const { return m_intervals; }

private:
    // Shows the recording time and restarts a running capture with the new interval or buffer.
    void ApplyCaptureChange();
    // The recording time of the interval and buffer size the ribbon shows.
    void ShowRecordingTime();

    CMainFrame& m_frame;
    UnitTexts m_units{"counts", "RPM", "RPM/s", "RMP/s^2"};
    IntervalList m_intervals;
    ScopeCaptureSettings m_capture;
};

} // namespace app::frame
