/*
 * Holds the steps a tuning goes through on its axis: asking the user, preparing the capture,
 * enabling and starting, watching and halting. A tuning is remembered as a kind and a drive
 * serial, and the completion tick and the halt look that serial up in the session's drives, so a
 * moved selection doesn't redirect them. Ticks check a LinkWatch after their reads and stop before
 * showing or judging anything once the link is lost. The bandwidth slider follows the same
 * ownership idea: its value counts only for the drive object it was read from.
 */
#include "pages/tuning_page.h"
#include "app/session/axis_safety.h"
#include "app/session/drive_session.h"
#include "app/session/session_log.h"

#include "app/frame/frame_messages.h"
#include "app/frame/product.h"
#include "app/frame/scope_link.h"
#include "app/frame/view_host.h"
#include "drivemodel/cia402_words.h"
#include "drivemodel/device_manager.h"
#include "framework/messages.h"
#include "framework/prompter.h"
#include "pages/value_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <utility>

namespace pages {

namespace cia402 = drivemodel::cia402;

bool RunningTuning::runsOn(const CDeviceManager* axis) const
{
    // The running check comes first because a default tuning holds serial 0; a null axis is never
    // a match.
    return running() && axis && axis->Serial() == drive;
}

app::session::DriveRef RunningTuning::ofSession(const app::session::DriveSession& session) const
{
    for (const auto& d : session.drives()) {
        // Serial 0 marks a tuning without a drive, so it matches nothing. Null is returned when
        // the remembered object has left the session's list, for instance after a rebuild gave it
        // a new serial.
        if (drive != 0 && d->Serial() == drive)
            return d;
    }
    return nullptr;
}

app::session::DriveRef RunningTuning::liveDrive(const app::session::DriveSession& session) const
{
    return session.linkLost() ? nullptr : ofSession(session);
}

app::session::DriveRef RunningTuning::stopDrive(const app::session::DriveSession& session) const
{
    return session.connected() ? ofSession(session) : nullptr;
}

bool ShowActualValues(CDeviceManager& drive, app::session::LinkWatch& link, QLineEdit* position,
                      QLineEdit* velocity, QLineEdit* current)
{
    using drivemodel::ReadValue;
    const auto p = ReadValue(drive, &CDeviceManager::ReadActualPosition, 0);
    if (link.Lost())
        return false;
    const auto v = ReadValue(drive, &CDeviceManager::ReadActualVelocity, 0);
    if (link.Lost())
        return false;
    const auto c = ReadValue(drive, &CDeviceManager::ReadActualCurrent, 0);
    if (link.Lost())
        return false;
    // Shown only after the last link check, so the three edits change together. A single failed
    // read on a live link empties just its own edit.
    ShowValue(position, p);
    ShowValue(velocity, v);
    ShowValue(current, c);
    return true;
}

ValueSlider::ValueSlider(QSlider* slider, QLineEdit* edit, std::function<void()> write)
    : QObject(slider), m_slider(slider), m_edit(edit), m_write(std::move(write))
{
    // A key or page step from 100 to 110 first triggers the action, which sets m_step, and then
    // arrives here with 110: the edit is updated and the value written once. During a drag the
    // slider is down, so moves only update the edit.
    connect(slider, &QSlider::valueChanged, this, [this](int value) {
        m_edit->setText(QString::number(value));
        if (m_step && !m_slider->isSliderDown()) {
            // Cleared before the write, so a value change that happens during the write doesn't
            // start a second one.
            m_step = false;
            m_write();
        }
    });
    // Emitted before the value moves; a drag's moves wait for the release.
    connect(slider, &QSlider::actionTriggered, this,
            [this] { m_step = !m_slider->isSliderDown(); });
    connect(slider, &QSlider::sliderReleased, this, [this] { m_write(); });
}

int ValueSlider::value() const { return m_slider->value(); }

BandwidthSlider::BandwidthSlider(QSlider* slider, QLineEdit* edit, std::function<void()> write)
    : ValueSlider(slider, edit, std::move(write))
{
    forget();
}

void BandwidthSlider::show(const drivemodel::DriveValue<Uint16>& bandwidth)
{
    const auto value = bandwidth.value();
    if (!value) {
        forget();
        return;
    }
    {
        // Keeps a value read from the drive from running the valueChanged handler, which is for
        // the user's moves and could write it back. The edit therefore has to be set by hand
        // below.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(*value);
    }
    // Taken from the slider and not from the read, because setValue clamps to the slider's range:
    // with a maximum of 1000, a read of 1200 shows 1000, which is also what valueFor returns.
    m_edit->setText(QString::number(m_slider->value()));
    m_owner = bandwidth.source();
    m_slider->setEnabled(true);
}

void BandwidthSlider::forget()
{
    m_owner = 0;
    m_slider->setEnabled(false);
    m_edit->clear();
}

std::optional<Uint16> BandwidthSlider::valueFor(const CDeviceManager& drive) const
{
    // Owner 0 means nothing has been read, so it is refused before the comparison with the drive's
    // serial.
    if (m_owner == 0 || m_owner != drive.Serial() || !m_slider->isEnabled())
        return std::nullopt;
    return static_cast<Uint16>(m_slider->value());
}

void CaptureSetup::triggerAtOnce(CDeviceManager& drive) const
{
    drive.WriteBufferTriggerMode(0, 0);
}

void CaptureSetup::sampleInterval(CDeviceManager& drive, Uint16 interval) const
{
    drive.WriteBufferSampleInterval(interval, 0);
}

void CaptureSetup::mapChannel(CDeviceManager& drive, unsigned signal, int channel) const
{
    Uint32 mapping = 0;
    Uint32 position = 0;
    // The lookup yields two things: the mapping that the drive's buffer channel takes, and the
    // signal's position in the trace list, by which the scope selects it. Returning on failure
    // leaves both sides on their earlier signal.
    if (!drive.FindTraceChannel(signal, &mapping, &position)) {
        if (app::session::SessionLog* log = m_host.session().log())
            log->AddMessageLine(
                QStringLiteral("Trace signal %1 is not in the axis's trace list; capture channel "
                               "%2 is left as it was.")
                    .arg(signal)
                    .arg(channel));
        return;
    }
    drive.WriteBufferDataObjectIndex(mapping, static_cast<Uint8>(channel), 0);
    // The scope link is optional; without one the drive's channel is still mapped.
    if (app::frame::ScopeLink* scope = m_host.scopeLink())
        scope->SetChannelSignal(channel, static_cast<int>(position));
}

TuningPage::TuningPage(app::frame::ViewHost& host, QWidget* parent) : SetupPageBase(host, parent) {}

void TuningPage::startMonitor(int timerId)
{
    // A negative handle means no open link, and then no timer is started.
    if (session().handle() >= 0)
        SetTimer(timerId, 200);
}

void TuningPage::setText(int id, const QString& text)
{
    // An id that belongs to neither an edit nor a label is ignored.
    if (auto* e = control<QLineEdit>(id))
        e->setText(text);
    else if (auto* l = control<QLabel>(id))
        l->setText(text);
}

void TuningPage::message(const QString& text)
{
    fw::prompter().MessageBox(this, text, QString::fromUtf8(app::frame::kProductName), fw::MB_OK);
}

bool TuningPage::confirmTuningStart(const QString& question, const CDeviceManager& axis)
{
    // The selection is compared after the question closes, since it can change while the question
    // is open. Comparing addresses is enough here because the caller still holds the axis by
    // reference.
    return fw::prompter().MessageBox(this, question, "Auto Tuning Mode",
                                     fw::MB_YESNO | fw::MB_ICONQUESTION)
               == fw::IDYES
           && session().SelectedDrive().get() == &axis;
}

void TuningPage::selectTrigger(bool manual)
{
    // The mode goes both to the capture settings, when the frame has them, and to the view's
    // trigger item, so that the two agree.
    const int trigger = manual ? 2 : 0;
    if (app::frame::ScopeCaptureSettings* capture = host().frameCapture())
        capture->triggerMode = trigger;
    host().SelectTriggerItem(trigger);
}

void TuningPage::setManualTuning(bool on)
{
    if (app::frame::ScopeCaptureSettings* capture = host().frameCapture())
        capture->manualTuning = on;
}

void TuningPage::stopCapture()
{
    fw::SendMessage(host().frameWindow(), app::frame::WM_SCOPE_STOP);
    setManualTuning(false);
}

CaptureSetup TuningPage::newCapture()
{
    // The old capture must end before the setup object exists, as its holder can start writing to
    // the drive at once.
    stopCapture();
    return CaptureSetup(host());
}

bool TuningPage::enableForStart(CDeviceManager& drive)
{
    if (app::session::EnableAxis(session(), drive))
        return true;
    // The session let the axis go while the start's question was open (a disconnect): there is
    // no axis left to name, and a START has no text of its own for a lost connection.
    if (drive.Detached())
        return false;
    ShowWarning(this, app::session::AxisNotEnabledText(drive, "The tuning was not started."));
    return false;
}

void TuningPage::enableAndStart(CDeviceManager& drive, Uint16 startWord)
{
    // A new start ends a halt an earlier tuning held.
    drive.ForgetHeldHalt();
    app::session::StartOperation(session(), drive, startWord);
}

app::session::DriveRef TuningPage::haltTarget(const RunningTuning& tuning) const
{
    // A halt goes out while the connection is open, also after the link was marked lost: the
    // drive may answer again.
    return tuning.running() ? tuning.stopDrive(session()) : app::session::StopTarget(session());
}

void TuningPage::haltAxis(CDeviceManager& drive, HaltKind kind)
{
    // Only an axis read off at this instant is left alone: a kept or older word never skips it.
    if (!app::session::AxisMayBeLive(drive))
        return;
    switch (kind) {
    case HaltKind::Pulse: app::session::HaltPulse(session(), drive); break;
    // The halt pulse precedes the servo off, so the axis is told to stop while it may still be
    // powered.
    case HaltKind::PulseAndServoOff:
        app::session::HaltPulse(session(), drive);
        app::session::ServoOff(session(), drive);
        break;
    case HaltKind::Hold: app::session::HoldHalt(session(), drive); break;
    }
}

void TuningPage::monitorAxis(int positionId, int velocityId, int currentId, int statusId)
{
    auto drive = ConnectedDrive();
    // A hidden page reads nothing, which spares the link.
    if (!drive || !isVisible())
        return;
    app::session::LinkWatch link(session());
    if (!ShowActualValues(*drive, link, control<QLineEdit>(positionId),
                          control<QLineEdit>(velocityId), control<QLineEdit>(currentId)))
        return;
    const auto status = drivemodel::ReadValue(*drive, &CDeviceManager::ReadStatusWord, 0);
    if (link.Lost())
        return;
    const auto word = status.value();
    // Padded to four digits after the upper-casing, with the prefix added last: 567 shows as
    // 0x0237, and an unread word as empty text.
    setText(statusId,
            word ? "0x" + QString::number(*word, 16).toUpper().rightJustified(4, '0') : QString());
}

TuningPage::TuningTick TuningPage::readTuningStatus(int timerId)
{
    // The returned reference keeps the drive at hand for the caller's tick even if the tuning is
    // forgotten meanwhile.
    app::session::DriveRef drive = m_tuning.liveDrive(session());
    if (!drive) {
        endTuning(timerId);
        return {nullptr, std::nullopt, true};
    }
    app::session::LinkWatch link(session());
    // Only this tuning's own statusword decides.
    const auto status =
        drivemodel::ReadValue(*drive, &CDeviceManager::ReadStatusWord, 0).valueFor(*drive);
    if (link.Lost())
        return {drive, std::nullopt, false};
    return {drive, status, false};
}

void TuningPage::endTuning(int timerId)
{
    KillTimer(timerId);
    // Back to Kind::None and serial 0, after which haltTarget falls back to the selected axis.
    m_tuning = {};
}

} // namespace pages
