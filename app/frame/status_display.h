#pragma once
// What the status poll shows: the status bar's connection, temperature and servo texts, the
// caption bar's state, the Enable button, and the drive's error codes in the log pane. The frame
// owns one and runs the poll; this holds what the poll last read and showed.
#include "framework/messages.h"

#include <QString>

#include <cstdint>

class QToolButton;
namespace app::session {
struct StatusReading;
}

namespace app::frame {

class CMainFrame;

// What the status poll last read and showed.
struct PollState {
    uint16_t statusWord = 0;
    uint16_t lastMaskedStatus = 0;
    uint16_t captionStatus = 0;
    uint16_t lastCaptionStatus = 0;
    uint8_t temperature = 0;
    uint32_t dcLinkVoltage = 0; // mV
    int lastResult = 0;
    uint32_t errorCount = 0;
    uint32_t lastErrorCode = 0;
};

class StatusDisplay {
public:
    explicit StatusDisplay(CMainFrame& frame);

    // Logs the selected drive's error code when it is new, and gives the last values read, for
    // the session's poll to update.
    session::StatusReading StartPoll();
    // Keeps the values the poll read.
    void TakeReading(const session::StatusReading& reading);
    // Shows the caption and servo state the poll left; `selectedRead` also shows the temperature
    // and voltage of the selected drive.
    void ShowPoll(bool selectedRead);

    // The connection's texts: connected (temperature and voltage) and disconnected (nothing of
    // the last drive's state stays).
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

    CMainFrame& m_frame;
    PollState m_poll;
};

} // namespace app::frame
