#pragma once
// What the status poll shows: the status bar's connection, temperature and servo texts, the
// caption bar's state, the Enable button, and the drive's error codes in the log pane. The frame
// owns one and runs the poll; this holds what the poll last read and showed.
#include "drivemodel/drive_value.h"
#include "framework/messages.h"

#include <QString>

#include <cstdint>
#include <optional>

class QToolButton;
namespace app::session {
struct StatusReading;
}

namespace app::frame {

class CMainFrame;

// Whether the status bar shows a statusword as "Servo On": operation enabled or quick stop active.
// The motion page's servo lamp shows the same.
bool ShowsServoOn(uint16_t statusWord);
// The other facts of a statusword the program shows, for a page to apply to its own reading
// (which need not be of the selected axis): target reached, a warning, the fault bit (in fault
// or its reaction), and bit 13 (a following error, a homing error, a failed auto tuning).
bool ShowsTargetReached(uint16_t statusWord);
bool ShowsWarning(uint16_t statusWord);
bool ShowsFault(uint16_t statusWord);
bool ShowsFollowingError(uint16_t statusWord);

// What the status poll last read and showed. An empty statusword is one the poll could not read
// from the selected drive: its state is unknown.
struct PollState {
    std::optional<uint16_t> statusWord = 0;
    std::optional<uint16_t> lastMaskedStatus = 0;
    std::optional<uint16_t> captionStatus = 0;
    std::optional<uint16_t> lastCaptionStatus = 0;
    drivemodel::DriveValue<uint8_t> temperature;
    drivemodel::DriveValue<uint32_t> dcLinkVoltage; // mV
    int lastResult = 0;
    uint32_t errorCount = 0;
    uint32_t lastErrorCode = 0;
};

class StatusDisplay {
public:
    explicit StatusDisplay(CMainFrame& frame);

    // Logs the selected drive's error code when it is new, and gives a reading for the session's
    // poll to fill.
    session::StatusReading StartPoll();
    // Keeps the values the poll read; a temperature or voltage whose read failed keeps the value
    // last read from the same drive object.
    void TakeReading(const session::StatusReading& reading);
    // Shows the caption and servo state the poll left; `selectedRead` also shows the temperature
    // and voltage of the selected drive.
    void ShowPoll(bool selectedRead);
    // Shows the selected axis's statusword a switch-off read back (empty: unknown) as a poll
    // would; the temperature and voltage stay as shown.
    void ShowSwitchOff(std::optional<uint16_t> selectedStatusWord);

    // The connection's texts: connected (temperature and voltage, zero until the first poll)
    // and disconnected (nothing of the last drive's state stays).
    void ShowStatusTexts();
    void ShowDisconnectedTexts();
    void SetCaption(const QString& text);
    void SetEnableButton(bool servoOn);

    // Forgets the errors logged so far (a new connection, a cleared log).
    void ClearErrors();
    // Forgets the status words shown, so the next poll shows them again.
    void ClearStatusWords();

    const PollState& pollState() const { return m_poll; }
    QToolButton* enableButton() const;

private:
    void PollErrorCode();
    // Temperature and voltage in the second pane; "-" for one that is unread.
    void ShowTemperatureAndVoltage(std::optional<uint8_t> temperature,
                                   std::optional<uint32_t> voltageMv);

    CMainFrame& m_frame;
    PollState m_poll;
};

} // namespace app::frame
