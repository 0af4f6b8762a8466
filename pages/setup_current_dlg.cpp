/*
 * Tunes a drive's current loop: it edits the bandwidth and gains, builds a square-wave motion list
 * for manual tuning, and starts and supervises the automatic current and phase tunings. A start
 * method puts the drive in a mode, checks that the drive reports it, asks the user, enables the
 * axis and then records the run in m_tuning with the axis's serial. For the automatic runs a timer
 * polls the status through OnTimer and completion until the drive reports success or a following
 * error. OnHalt, also reached when the page is left during a run, clears m_tuning and stops that
 * same axis.
 */
#include "pages/setup_current_dlg.h"

#include "app/frame/frame_messages.h"
#include "app/frame/status_display.h"
#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "drivemodel/cia402_words.h"
#include "drivemodel/device_manager.h"
#include "framework/messages.h"
#include "pages/page_support.h"
#include "pages/value_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <utility>

namespace pages {

namespace cia402 = drivemodel::cia402;

namespace {

constexpr int kManualFirstEntry = 26;
// Motion mode of the square-wave records: current regulation.
constexpr Int8 kCurrentRegulationMode = -12;
// Condition type A 5: the next record after a duration in ms.
constexpr Uint8 kConditionDuration = 5;
// Four records of 5 ms make one period of 20 ms, a 50 Hz wave with a zero step between the
// positive and negative peaks.
constexpr Int32 kSquareStepMs = 5;
constexpr Int8 kModeCurrentTuning = -20;
constexpr Int8 kModePhaseTuning = -19;
// Trace signals of the current capture: actual and target current.
constexpr unsigned kSignalActualCurrent = 1;
constexpr unsigned kSignalTargetCurrent = 0;
// The rated current the amplitude is a percent of while no drive is connected.
constexpr uint32_t kDisconnectedRatedCurrent = 1000;

} // namespace

int32_t CurrentAmplitudeMilliamps(uint32_t ratedCurrent, int percent)
{
    // The product is formed before the division to keep the fraction: 1234 mA at 33 percent is
    // 40722 / 100, cut to 407, while dividing first in whole numbers would give 12 * 33 = 396.
    const uint32_t product = ratedCurrent * static_cast<uint32_t>(percent);
    return static_cast<int32_t>(static_cast<double>(product) / 100.0);
}

CSetupCurrentDlg::CSetupCurrentDlg(app::frame::ViewHost& host, QWidget* parent)
    : TuningPage(host, parent)
{
    setObjectName("CSetupCurrentDlg");
    // The order matters: ConnectSliders looks up controls that BuildControls creates, and
    // ShowInitialValues relies on the connected slider signal to fill in the milliamps.
    BuildControls();
    ConnectSliders();
    swallowEnterAndEscape();
    ShowInitialValues();
}

QLineEdit* CSetupCurrentDlg::AddEdit(int id, const QString& name, bool readOnly)
{
    auto* e = add(id, new QLineEdit(this), name);
    e->setReadOnly(readOnly);
    return e;
}

QLabel* CSetupCurrentDlg::NewLabel(const QString& text) { return new QLabel(text, this); }

// A row of a group: its name, its control, and the unit after the value.
void CSetupCurrentDlg::AddLine(QGridLayout* grid, const QString& name, QWidget* w, QWidget* unit)
{
    // Taken once, before anything is added, because the name label already grows the grid and a
    // second rowCount would put the control one row lower.
    const int row = grid->rowCount();
    if (!name.isEmpty())
        grid->addWidget(NewLabel(name), row, 0);
    grid->addWidget(w, row, 1);
    if (unit)
        grid->addWidget(unit, row, 2);
}

// Widgets side by side in one cell of a row; a slider takes the room left.
QWidget* CSetupCurrentDlg::Strip(std::initializer_list<QWidget*> widgets)
{
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets)
        layout->addWidget(w, qobject_cast<QSlider*>(w) ? 1 : 0);
    return box;
}

std::pair<QGroupBox*, QGridLayout*> CSetupCurrentDlg::NewGroup(const QString& title)
{
    auto* box = new QGroupBox(title, this);
    return {box, new QGridLayout(box)};
}

// The tuning parameters on the left; motion parameters, actual data and commands on the right.
void CSetupCurrentDlg::BuildControls()
{
    QGroupBox* tuningBox = BuildTuningGroup();
    auto* right = new QVBoxLayout;
    right->addWidget(BuildMotionGroup());
    right->addWidget(BuildActualGroup());
    right->addLayout(BuildButtonRow());
    right->addStretch(1);
    auto* page = new QHBoxLayout(this);
    page->addWidget(tuningBox, 1);
    page->addLayout(right, 1);
}

// The tuning mode, the bandwidth and both current controllers' gains.
QGroupBox* CSetupCurrentDlg::BuildTuningGroup()
{
    auto [tuningBox, tuning] = NewGroup("Tuning Parameter");
    m_mode = add(1102, new QComboBox(this), "Current Tuning Mode");
    // The order of the entries counts: the code tells the modes apart by index, 0 for auto and
    // anything else for manual. A new entry placed after these would be handled as manual tuning.
    m_mode->addItem("Auto Current Tuning", -20);
    m_mode->addItem("Manual Current Tuning", -128);
    AddLine(tuning, "Current Tuning Mode", m_mode);
    m_bandwidthSlider = add(1501, new QSlider(Qt::Horizontal, this), "Current Bandwidth");
    m_bandwidthSlider->setRange(1000, 20000);
    m_bandwidthSlider->setPageStep(20);
    AddLine(tuning, "Current Bandwidth",
            Strip({NewLabel("Soft"), m_bandwidthSlider, NewLabel("Hard"),
                   AddEdit(1502, "Current Bandwidth (Hz)", true)}),
            NewLabel("Hz"));
    tuning->addWidget(NewLabel("--- D-axis Current Controller ---"), tuning->rowCount(), 0, 1, 3);
    // The D-axis gains have the higher ids, 1505 and 1506, and the Q-axis gains 1503 and 1504;
    // showGains and OnApply use the same pairing.
    AddLine(tuning, "Proportional Gain (P)", AddEdit(1505, "D-axis Proportional Gain (P)", false));
    AddLine(tuning, "Integral gain (I)", AddEdit(1506, "D-axis Integral gain (I)", false));
    tuning->addWidget(NewLabel("--- Q-axis Current Controller ---"), tuning->rowCount(), 0, 1, 3);
    AddLine(tuning, "Proportional Gain (P)", AddEdit(1503, "Q-axis Proportional Gain (P)", false));
    AddLine(tuning, "Integral gain (I)", AddEdit(1504, "Q-axis Integral gain (I)", false));
    AddLine(tuning, "Electric Angle Offset", AddEdit(1028, "Electric Angle Offset", true));
    tuning->setRowStretch(tuning->rowCount(), 1);
    return tuningBox;
}

// The manual tuning's current amplitude.
QGroupBox* CSetupCurrentDlg::BuildMotionGroup()
{
    auto [motionBox, motion] = NewGroup("Tuning Motion Parameter");
    m_amplitudeSlider = add(1119, new QSlider(Qt::Horizontal, this), "Current Amplitude");
    m_amplitudeSlider->setRange(0, 100);
    m_amplitudeSlider->setPageStep(1);
    AddLine(motion, "Current Amplitude",
            Strip({NewLabel("0"), m_amplitudeSlider, NewLabel("100%")}));
    // The percent is shown only; the slider sets it.
    AddLine(motion, "",
            Strip({AddEdit(1031, "Current Amplitude (%)", true), NewLabel("%"),
                   AddEdit(1035, "Current Amplitude (mA)", true)}),
            NewLabel("mA"));
    return motionBox;
}

// The monitor's position, velocity, current and status.
QGroupBox* CSetupCurrentDlg::BuildActualGroup()
{
    auto [actualBox, actual] = NewGroup("Actual Data");
    // The position and velocity units are registered because LoadFromDrive replaces their texts
    // with the host's units; the mA label is fixed.
    AddLine(actual, "Position", AddEdit(1624, "Position", true),
            add(1071, NewLabel("counts"), "Position unit"));
    AddLine(actual, "Velocity", AddEdit(1034, "Velocity", true),
            add(1615, NewLabel("mm/s"), "Velocity unit"));
    AddLine(actual, "Current", AddEdit(1033, "Current", true), NewLabel("mA"));
    AddLine(actual, "Status", AddEdit(1036, "Status", true));
    return actualBox;
}

// Apply, the tuning starts and Halt, each connected to its command.
QHBoxLayout* CSetupCurrentDlg::BuildButtonRow()
{
    auto* buttons = new QHBoxLayout;
    auto button = [&](int id, const QString& text, void (CSetupCurrentDlg::*slot)()) {
        auto* b = add(id, new QPushButton(text, this), text);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button(1507, "Apply", &CSetupCurrentDlg::OnApply);
    button(1508, "Current Tuning Start", &CSetupCurrentDlg::OnCurrentTuningStart);
    button(1510, "Phase Auto Tuning Start", &CSetupCurrentDlg::OnPhaseTuningStart);
    // Hidden at once: the bandwidth slider already writes through writeBandwidth, which this
    // button's slot calls too.
    button(1509, "Bandwidth Apply", &CSetupCurrentDlg::OnBandwidthApply)->hide();
    button(1023, "Halt", &CSetupCurrentDlg::OnHalt);
    buttons->addStretch(1);
    return buttons;
}

// The mode list and both sliders: a slider writes when released or once a step moved it.
void CSetupCurrentDlg::ConnectSliders()
{
    // Connected after the list is filled, since adding the first entry moves the index from -1 to
    // 0 and the slot would then run before the fields of the motion group exist.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeTuningMode(); });
    // No axis's bandwidth is read yet.
    m_bandwidth = new BandwidthSlider(m_bandwidthSlider, control<QLineEdit>(1502),
                                      [this] { writeBandwidth(); });
    // The milliamps follow the percent before a step writes them.
    connect(m_amplitudeSlider, &QSlider::valueChanged, this, [this] { updateAmplitude(); });
    new ValueSlider(m_amplitudeSlider, control<QLineEdit>(1031), [this] { writeAmplitude(); });
}

// The amplitude's default, before any drive is read.
void CSetupCurrentDlg::ShowInitialValues()
{
    // The change signal runs updateAmplitude: without a drive, 20 percent of 1000 mA gives 200 mA.
    m_amplitudeSlider->setValue(20);
    // Called directly because index 0 was set before the signal was connected, so no signal has
    // yet disabled the manual fields.
    OnSelchangeTuningMode();
}

CSetupCurrentDlg::~CSetupCurrentDlg() { KillTuningTimers(); }

void CSetupCurrentDlg::Reload(ReloadReason reason)
{
    // Another selection while a tuning runs stops it on the axis it runs on.
    if (reason == ReloadReason::Refresh && m_tuning.running()
        && !m_tuning.runsOn(session().SelectedDrive().get()))
        haltRunning();
    LoadFromDrive();
}

void CSetupCurrentDlg::StartMonitorTimer() { startMonitor(IDT_CURRENT_MONITOR); }

void CSetupCurrentDlg::StopTimers()
{
    // KillTuningTimers is still needed after this: haltRunning does nothing when no tuning runs,
    // and OnHalt leaves the monitor timer going.
    haltRunning();
    KillTuningTimers();
}

void CSetupCurrentDlg::OnShowPage(bool shown)
{
    if (!shown) {
        haltRunning();
        KillTuningTimers();
        return;
    }
    if (ConnectedDrive()) {
        StartMonitorTimer();
        LoadFromDrive();
    }
}

void CSetupCurrentDlg::ShowDisconnected()
{
    // The tuning mode and the amplitude are the page's own settings; the rest was read.
    for (int id : {1505, 1506, 1503, 1504, 1028, 1624, 1034, 1033, 1036})
        control<QLineEdit>(id)->clear();
    m_bandwidth->forget();
    // The amplitude follows the page's own rated current again.
    updateAmplitude();
}

void CSetupCurrentDlg::KillTuningTimers()
{
    KillTimer(IDT_PHASE_TUNING);
    KillTimer(IDT_CURRENT_TUNING);
    KillTimer(IDT_CURRENT_MONITOR);
}

void CSetupCurrentDlg::haltRunning()
{
    // The test keeps an axis from being stopped needlessly: OnHalt without a running tuning acts
    // on the selected axis, so leaving the page could halt a motion this page did not start.
    if (m_tuning.running())
        OnHalt();
}

void CSetupCurrentDlg::showGains(CDeviceManager& drive)
{
    using drivemodel::ReadValue;
    ShowValue(control<QLineEdit>(1505),
              ReadValue(drive, &CDeviceManager::ReadDAxisCurrentPGain, 0));
    ShowValue(control<QLineEdit>(1506),
              ReadValue(drive, &CDeviceManager::ReadDAxisCurrentIGain, 0));
    ShowValue(control<QLineEdit>(1503),
              ReadValue(drive, &CDeviceManager::ReadQAxisCurrentPGain, 0));
    ShowValue(control<QLineEdit>(1504),
              ReadValue(drive, &CDeviceManager::ReadQAxisCurrentIGain, 0));
}

void CSetupCurrentDlg::LoadFromDrive()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    m_ratedCurrent = drivemodel::ReadValue(*drive, &CDeviceManager::ReadMotorRatedCurrent, 0);
    // Unread, the slider stays disabled and Apply refuses the empty bandwidth.
    m_bandwidth->show(
        drivemodel::ReadValue(*drive, &CDeviceManager::ReadCurrentControllerBandwidth, 0));
    showGains(*drive);
    ShowValue(control<QLineEdit>(1028),
              drivemodel::ReadValue(*drive, &CDeviceManager::ReadElectricalAngleOffset, 0));
    control<QLabel>(1071)->setText(host().unitTexts().position);
    control<QLabel>(1615)->setText(host().unitTexts().velocity);
    updateAmplitude();
    OnSelchangeTuningMode();
}

void CSetupCurrentDlg::OnSelchangeTuningMode()
{
    const bool manual = m_mode->currentIndex() != 0;
    // Enabling does not make a field editable: the bandwidth, angle offset and amplitude edits
    // stay read-only, so the four gains are what can be typed. The bandwidth slider 1501 is left
    // out because its state depends on whether a bandwidth was read.
    for (int id : {1502, 1503, 1504, 1505, 1506, 1028, 1119, 1035, 1031})
        control(id)->setEnabled(manual);
    selectTrigger(manual);
}

std::optional<uint32_t> CSetupCurrentDlg::ratedCurrent() const
{
    // While connected there is no fallback to 1000 mA: an amplitude based on it could be wrong for
    // the motor, so an unread rated current gives none.
    if (const auto drive = ConnectedDrive())
        return m_ratedCurrent.valueFor(*drive);
    return kDisconnectedRatedCurrent;
}

void CSetupCurrentDlg::updateAmplitude()
{
    // Reset first so that an unread rated current empties both the member, which writeAmplitude
    // tests, and the field, from which OnApply takes its amplitude.
    m_amplitude.reset();
    if (const auto rated = ratedCurrent())
        m_amplitude = CurrentAmplitudeMilliamps(*rated, m_amplitudeSlider->value());
    control<QLineEdit>(1035)->setText(m_amplitude ? QString::number(*m_amplitude) : QString());
}

void CSetupCurrentDlg::writeBandwidth()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // Only a bandwidth read from this axis, or chosen on it since, is written.
    const auto bandwidth = m_bandwidth->valueFor(*drive);
    if (!bandwidth)
        return;
    drive->WriteCurrentControllerBandwidth(*bandwidth, 0);
    // The drive derives the gains from the bandwidth.
    showGains(*drive);
}

void CSetupCurrentDlg::OnBandwidthApply() { writeBandwidth(); }

void CSetupCurrentDlg::writeAmplitude()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    updateAmplitude();
    if (!m_amplitude) {
        RefuseUnreadValue(this, "Current Amplitude (mA)");
        return;
    }
    // The two peaks are rewritten: 200 mA puts 200 in record 26 and -200 in record 28. Records 27
    // and 29 are the zero steps and keep their targets.
    drive->WriteMotionTarget(kManualFirstEntry, *m_amplitude, 0);
    drive->WriteMotionTarget(kManualFirstEntry + 2, -*m_amplitude, 0);
}

void CSetupCurrentDlg::OnApply()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    EntryReader reader(this);
    const auto bandwidth = static_cast<Uint16>(
        reader.Read(control<QLineEdit>(1502), "Current Bandwidth (Hz)", kUint16Range));
    const auto dp = static_cast<Uint32>(
        reader.Read(control<QLineEdit>(1505), "D-axis Proportional Gain (P)", kUint32Range));
    const auto di = static_cast<Uint32>(
        reader.Read(control<QLineEdit>(1506), "D-axis Integral gain (I)", kUint32Range));
    const auto qp = static_cast<Uint32>(
        reader.Read(control<QLineEdit>(1503), "Q-axis Proportional Gain (P)", kUint32Range));
    const auto qi = static_cast<Uint32>(
        reader.Read(control<QLineEdit>(1504), "Q-axis Integral gain (I)", kUint32Range));
    // The range is symmetric because the negated amplitude is written too, and the lowest Int32
    // has no positive counterpart.
    const auto amplitude = static_cast<Int32>(
        reader.Read(control<QLineEdit>(1035), "Current Amplitude (mA)", kSymmetricInt32Range));
    if (!reader.Finish())
        return;
    // The bandwidth goes first: the drive derives gains from it, so written last it would replace
    // the gains just sent.
    drive->WriteCurrentControllerBandwidth(bandwidth, 0);
    drive->WriteDAxisCurrentPGain(dp, 0);
    drive->WriteDAxisCurrentIGain(di, 0);
    drive->WriteQAxisCurrentPGain(qp, 0);
    drive->WriteQAxisCurrentIGain(qi, 0);
    const Uint16 first = drive->GetMotionEntryIndex(kManualFirstEntry);
    const Int32 targets[] = {amplitude, 0, -amplitude, 0};
    for (int k = 0; k < 4; ++k) {
        const auto entry = static_cast<Uint16>(kManualFirstEntry + k);
        drive->WriteMotionModeOfOperation(entry, kCurrentRegulationMode, 0);
        drive->WriteMotionTarget(entry, targets[k], 0);
        drive->WriteNextMotionConditionTypeA(entry, kConditionDuration, 0);
        drive->WriteNextMotionConditionValueA(entry, kSquareStepMs, 0);
        // Links the records into a ring: k = 0 leads to first + 1 and k = 3 to (3 + 1) % 4 = 0,
        // back to first, so the wave repeats until it is halted. The sum counts on the four
        // records having consecutive indexes.
        drive->WriteNextMotionIndexA(entry, static_cast<Uint16>(first + (k + 1) % 4), 0);
        drive->WriteNextMotionIndexB(entry, 0, 0);
    }
    // Apply selects the mode and, for manual tuning, the first record, but it neither enables the
    // axis nor starts the motion; that is left to OnCurrentTuningStart.
    if (m_mode->currentIndex() == 0) {
        drive->WriteModesOfOperation(kModeCurrentTuning, 0);
    } else {
        drive->WriteModesOfOperation(kModeMotionList, 0);
        drive->WriteTargetMotionIndex(first, 0);
    }
}

void CSetupCurrentDlg::OnCurrentTuningStart()
{
    KillTimer(IDT_PHASE_TUNING);
    KillTimer(IDT_CURRENT_TUNING);
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    const CaptureSetup capture = newCapture();
    const Uint16 first = drive->GetMotionEntryIndex(kManualFirstEntry);
    if (m_mode->currentIndex() == 0) {
        drive->WriteModesOfOperation(kModeCurrentTuning, 0);
    } else {
        drive->WriteModesOfOperation(kModeMotionList, 0);
        drive->WriteModesOfOperation(kModeMotionList, 0);
        drive->WriteTargetMotionIndex(first, 0);
    }
    // An unread mode display is no tuning mode: nothing starts.
    const auto display =
        drivemodel::ReadValue(*drive, &CDeviceManager::ReadModesOfOperationDisplay, 0).value();
    const QString question = "Do you want to start auto tuning? \nMotor is about to move";
    // The branch follows the mode the drive reports, not the list: if it reports neither of the
    // two modes, the method ends without a question or a motion.
    if (display == kModeCurrentTuning) {
        capture.triggerAtOnce(*drive);
        capture.mapChannel(*drive, kSignalActualCurrent, 0);
        capture.mapChannel(*drive, kSignalTargetCurrent, 1);
        capture.sampleInterval(*drive, 1);
        // The question comes first, so a refusal leaves enableForStart uncalled. m_tuning is set
        // further down, after the start command, so an abandoned start records no new run.
        if (!confirmTuningStart(question, *drive) || !enableForStart(*drive))
            return;
        enableAndStart(*drive, cia402::kCommandEnableOperation | cia402::kControlNewSetPoint);
        m_tuning = {RunningTuning::Kind::CurrentAuto, drive->Serial()};
        SetTimer(IDT_CURRENT_TUNING, 250);
    } else if (display == kModeMotionList) {
        if (!confirmTuningStart(question, *drive) || !enableForStart(*drive))
            return;
        // Points the list at record 26 again after the user's answer and the enabling, so the wave
        // begins with the positive step.
        drive->WriteTargetMotionIndex(first, 0);
        setManualTuning(true);
        enableAndStart(*drive, cia402::kCommandStartMotionList);
        // No timer here: the ring of records has no end to poll for, so the run lasts until it is
        // halted.
        m_tuning = {RunningTuning::Kind::CurrentManual, drive->Serial()};
    }
}

void CSetupCurrentDlg::OnPhaseTuningStart()
{
    KillTimer(IDT_PHASE_TUNING);
    KillTimer(IDT_CURRENT_TUNING);
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    drive->WriteModesOfOperation(kModePhaseTuning, 0);
    // Read back before the user is asked; a failed read compares unequal too, so nothing moves
    // unless the drive confirms -19.
    if (drivemodel::ReadValue(*drive, &CDeviceManager::ReadModesOfOperationDisplay, 0).value()
        != kModePhaseTuning)
        return;
    if (!confirmTuningStart("Do you want to start auto tuning? \nMotor is about to move.", *drive)
        || !enableForStart(*drive))
        return;
    enableAndStart(*drive, cia402::kCommandEnableOperation | cia402::kControlNewSetPoint);
    m_tuning = {RunningTuning::Kind::Phase, drive->Serial()};
    SetTimer(IDT_PHASE_TUNING, 250);
}

void CSetupCurrentDlg::OnHalt()
{
    KillTimer(IDT_PHASE_TUNING);
    KillTimer(IDT_CURRENT_TUNING);
    // haltTarget below needs this copy, while the member is cleared before the handle test, so the
    // page forgets the run even when the handle is negative and nothing can be sent.
    const RunningTuning tuning = m_tuning;
    m_tuning = {};
    if (session().handle() < 0)
        return;
    // A running tuning is halted on its own axis; otherwise the halt goes to the selection.
    if (auto drive = haltTarget(tuning))
        haltAxis(*drive, HaltKind::PulseAndServoOff);
    stopCapture();
}

void CSetupCurrentDlg::completion(int id)
{
    const TuningTick tick = readTuningStatus(id);
    if (!tick.status)
        return;
    const app::session::DriveRef drive = tick.drive;
    const bool current = id == IDT_CURRENT_TUNING;
    // A following error is tested first, so a status showing both it and target reached counts as
    // a failure. With neither shown, the run goes on and the next 250 ms tick looks again.
    if (app::frame::ShowsFollowingError(*tick.status)) {
        endTuning(id);
        message(current ? "Current Auto Tuning Fail" : "Phase Auto Tuning Fail");
        session().SetServoState(*drive, false);
    } else if (app::frame::ShowsTargetReached(*tick.status)) {
        endTuning(id);
        message(current ? "Current Auto Tuning Complete." : "Phase Auto Tuning Complete.");
        session().SetServoState(*drive, false);
        // The frame is told after the current tuning alone, the automatic run that set up a
        // capture; the phase tuning sets up none.
        if (current)
            fw::SendMessage(host().frameWindow(), app::frame::WM_SCOPE_CURRENT_TUNED);
    }
}

void CSetupCurrentDlg::monitor() { monitorAxis(1624, 1034, 1033, 1036); }

void CSetupCurrentDlg::OnTimer(int id)
{
    if (id == IDT_CURRENT_MONITOR)
        monitor();
    else if (id == IDT_CURRENT_TUNING || id == IDT_PHASE_TUNING)
        completion(id);
}

} // namespace pages
