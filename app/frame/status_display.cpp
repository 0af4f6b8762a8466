/*
 * Turns what the status poll reads into texts on the status bar, caption bar, Enable button and
 * log pane. StartPoll logs a new error code and hands out an empty reading, TakeReading stores the
 * filled one in m_poll, and ShowPoll puts it on screen. The "last" status words in m_poll remember
 * what was shown, so the servo texts and the caption are rewritten only on a change. Code that
 * resets the widgets has to reset those words too.
 */
#include "app/frame/status_display.h"

#include "app/frame/main_frame.h"
#include "app/frame/output_wnd.h"
#include "app/frame/resource_ids.h"
#include "app/frame/ribbon_layout.h"
#include "app/session/drive_session.h"
#include "drivemodel/cia402_state.h"
#include "drivemodel/device_manager.h"
#include "framework/caption_bar.h"
#include "framework/ribbon.h"
#include "framework/status_bar.h"

#include <QLabel>

#include <algorithm>

namespace app::frame {

namespace cia402 = drivemodel::cia402;

bool ShowsServoOn(uint16_t statusWord) { return cia402::isServoOn(statusWord); }
bool ShowsTargetReached(uint16_t statusWord) { return cia402::isTargetReached(statusWord); }
bool ShowsWarning(uint16_t statusWord) { return cia402::hasWarning(statusWord); }
bool ShowsFault(uint16_t statusWord) { return cia402::hasFaultBit(statusWord); }
bool ShowsFollowingError(uint16_t statusWord) { return cia402::hasFollowingError(statusWord); }

StatusDisplay::StatusDisplay(CMainFrame& frame) : m_frame(frame) {}

QToolButton* StatusDisplay::enableButton() const
{
    return m_frame.ribbon() ? m_frame.ribbon()->button(ID_BTN_ENABLE) : nullptr;
}

void StatusDisplay::ClearErrors()
{
    // Code 0 is never logged, so 0 serves as "none yet": an error still present is logged again at
    // the next poll.
    m_poll.errorCount = 0;
    m_poll.lastErrorCode = 0;
}

void StatusDisplay::ClearStatusWords()
{
    // Zero, not empty, because empty means unknown: if the next read fails, it still differs from
    // 0 and "Servo Unknown" appears.
    m_poll.lastMaskedStatus = 0;
    m_poll.statusWord = 0;
    m_poll.captionStatus = 0;
    m_poll.lastCaptionStatus = 0;
}

void StatusDisplay::ShowDisconnectedTexts()
{
    fw::RibbonStatusBar* statusBar = m_frame.ribbonStatusBar();
    statusBar->element(0)->setText("Disconnected");
    SetCaption("Device Disconnected");
    // Nothing of the last drive's state stays on screen: servo state, quick stop or fault,
    // temperature and voltage, the Enable button.
    m_poll.statusWord = 0;
    // The remembered words go back to 0 together with the texts, so the next connection's first
    // poll is compared with what is really on screen.
    m_poll.lastMaskedStatus = 0;
    m_poll.captionStatus = 0;
    m_poll.lastCaptionStatus = 0;
    m_poll.temperature = {};
    m_poll.dcLinkVoltage = {};
    statusBar->element(1)->setText(QString());
    statusBar->extendedElement(0)->setText("Servo Off");
    statusBar->extendedElement(1)->setText(" ");
    SetEnableButton(false);
    m_frame.ribbon()->update();
}

void StatusDisplay::ShowStatusTexts() { ShowTemperatureAndVoltage(0, 0); }

void StatusDisplay::ShowTemperatureAndVoltage(std::optional<uint8_t> temperature,
                                              std::optional<uint32_t> voltageMv)
{
    QLabel* pane = m_frame.ribbonStatusBar()->element(1);
    // 45 and 48250 mV give "45ºC | 48.25V"; two unread values give "-ºC | -V".
    pane->setText((temperature ? QString::asprintf("%d", *temperature) : QString("-"))
                  + QChar(0x00BA) + "C | "
                  + (voltageMv ? QString::asprintf("%.2fV", *voltageMv / 1000.0) : QString("-V")));
    // The pane grows with its text (it was made for an empty one), never shrinks back and forth.
    pane->setMinimumWidth(std::max(pane->minimumWidth(), pane->sizeHint().width()));
}

void StatusDisplay::SetCaption(const QString& text)
{
    m_frame.captionBar()->setText(text);
    m_frame.captionBar()->update();
}

void StatusDisplay::SetEnableButton(bool servoOn)
{
    m_frame.ribbon()->setCommandText(ID_BTN_ENABLE, servoOn ? "Disable" : "Enable");
    m_frame.ribbon()->setCommandIcon(ID_BTN_ENABLE, IconPath(servoOn ? "disable" : "enable"));
}

void StatusDisplay::PollErrorCode()
{
    session::DriveSession& session = m_frame.session();
    auto drive = session.SelectedDrive();
    if (!drive)
        return;
    const uint16_t code = session.SelectedErrorCode();
    // A lasting error is logged once, not at each poll. Reading 0 leaves lastErrorCode alone, so a
    // code that goes away and returns is logged again only after ClearErrors or after a different
    // code.
    if (code == 0 || code == m_poll.lastErrorCode)
        return;
    // Node and axis count from 0 but are shown from 1, so node 0, axis 1 reads "[ Device 1 - Axis
    // 2 ] ".
    const QString line = QString::asprintf("[ Device %d - Axis %u ] ", session.currentNode() + 1,
                                           drive->AxisIndex() + 1)
                         + session::DriveErrorText(code);
    m_frame.outputWnd()->AddErrorLine(code, line);
    ++m_poll.errorCount;
    m_poll.lastErrorCode = code;
}

session::StatusReading StatusDisplay::StartPoll()
{
    PollErrorCode();
    return {};
}

void StatusDisplay::TakeReading(const session::StatusReading& reading)
{
    m_poll.lastResult = reading.lastResult;
    if (!reading.selectedRead)
        return;
    // A failed statusword read is stored as empty, unlike temperature and voltage, which fall back
    // on their last value: a stale servo state must not pass for the present one.
    m_poll.statusWord = reading.statusWord.value();
    m_poll.temperature = reading.temperature.orLast(m_poll.temperature);
    m_poll.dcLinkVoltage = reading.dcLinkVoltage.orLast(m_poll.dcLinkVoltage);
}

void StatusDisplay::ShowPoll(bool selectedRead)
{
    if (selectedRead) {
        // Copied before the mask below cuts statusWord down to its state bits. The caption also
        // tests target reached, which CiA 402 keeps in bit 10, outside those bits.
        m_poll.captionStatus = m_poll.statusWord;
        ShowTemperatureAndVoltage(m_poll.temperature.value(), m_poll.dcLinkVoltage.value());
    }
    // The order of the tests matters: the unknown case comes first because the later ones
    // dereference the word, and target reached wins over servo on, so "Moving" means switched on
    // and not yet at the target.
    if (m_poll.captionStatus != m_poll.lastCaptionStatus) {
        if (!m_poll.captionStatus)
            SetCaption("Servo Unknown");
        else if (ShowsTargetReached(*m_poll.captionStatus))
            SetCaption("Target Reached");
        else if (ShowsServoOn(*m_poll.captionStatus))
            SetCaption("Moving");
        else
            SetCaption("Servo Off");
        m_poll.lastCaptionStatus = m_poll.captionStatus;
    }
    fw::RibbonStatusBar* statusBar = m_frame.ribbonStatusBar();
    // Masking in place means pollState() holds only the state bits after this; masking again on a
    // later call without a new reading changes nothing.
    if (m_poll.statusWord)
        *m_poll.statusWord &= cia402::kStateBitsMask;
    if (!m_poll.statusWord && m_poll.lastMaskedStatus) {
        // An axis of unknown state may be live: the button offers only to switch it off.
        statusBar->extendedElement(0)->setText("Servo Unknown");
        SetEnableButton(true);
        m_frame.ribbon()->update();
        statusBar->extendedElement(1)->setText(" ");
        // Left empty, this keeps the branch from running at each further failed poll, and makes
        // the next readable word, even 0, count as a change.
        m_poll.lastMaskedStatus.reset();
    } else if (m_poll.statusWord && m_poll.statusWord != m_poll.lastMaskedStatus) {
        const uint16_t masked = *m_poll.statusWord;
        const bool on = ShowsServoOn(masked);
        statusBar->extendedElement(0)->setText(on ? "Servo On" : "Servo Off");
        SetEnableButton(on);
        m_frame.ribbon()->update();
        statusBar->extendedElement(1)->setText(cia402::isQuickStopActive(masked) ? "Quick STOP"
                                                                                 : " ");
        // Runs after the caption block so that "Error" replaces the caption chosen there.
        // lastCaptionStatus is untouched, so that block sets another caption only when the full
        // word changes.
        if (cia402::isFault(masked)) {
            statusBar->extendedElement(1)->setText("Error");
            SetCaption("Error");
        }
        m_poll.lastMaskedStatus = masked;
    }
    statusBar->update();
}

void StatusDisplay::ShowSwitchOff(std::optional<uint16_t> selectedStatusWord)
{
    // Before the frame's window exists there is nothing to show it on.
    if (!m_frame.ribbonStatusBar() || !m_frame.ribbon() || !m_frame.captionBar())
        return;
    m_poll.statusWord = selectedStatusWord;
    // Set here because ShowPoll(false) does not copy statusWord to captionStatus.
    m_poll.captionStatus = selectedStatusWord;
    ShowPoll(false);
}

} // namespace app::frame
