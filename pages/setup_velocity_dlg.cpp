#include "pages/setup_velocity_dlg.h"

#include "app/frame/frame_messages.h"
#include "app/frame/status_display.h"
#include "app/frame/product.h"
#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "drivemodel/cia402_words.h"
#include "drivemodel/device_manager.h"
#include "framework/messages.h"
#include "framework/prompter.h"
#include "pages/page_support.h"
#include "pages/value_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <utility>

namespace pages {

namespace cia402 = drivemodel::cia402;

namespace {

// Entry numbers of the two motion records the tuning moves between. The record accessors take them
// as they are, while the links between records and the target index need the result of
// GetMotionEntryIndex.
constexpr int kStartEntry = 30;
constexpr int kEndEntry = 31;
// Must equal the data of the "Auto Velocity Tuning" item: OnSelchangeTuningMode and Apply write
// that data, and OnStart compares the drive's mode display with this constant.
constexpr Int8 kModeVelocityTuning = -21;
constexpr Int8 kRecordProfilePosition = 1;
// Condition type A 2: target reached, then wait.
constexpr Uint8 kConditionReachedAndWait = 2;
// Buffer channel by channel: the trace signals of the velocity capture.
constexpr unsigned kCaptureSignals[6] = {1, 8, 7, 6, 4, 3};
// A shown gain of a linear motor is written x 1000 and must still fit 32 bits.
constexpr IntRange kLinearGainRange{0, 4294967};

} // namespace

// The cast cuts the fraction off: a linear motor's 1234567 shows as 1234. The lost digits cannot
// be recovered from the text, which is why showGains also keeps the value as read.
uint32_t ShownVelocityGain(uint32_t driveValue, bool linear)
{
    return linear ? static_cast<uint32_t>(driveValue * 0.001) : driveValue;
}

// Each gain is a separate read with its own result, so one failed read leaves only that gain empty
// and the others can still be shown.
VelocityGains ReadVelocityGains(CDeviceManager& drive, uint16_t set)
{
    using drivemodel::ReadValue;
    VelocityGains g;
    g.bandwidth = ReadValue(drive, &CDeviceManager::ReadVelocityBandwidth, set, 0);
    g.p = ReadValue(drive, &CDeviceManager::ReadVelocityPGain, set, 0);
    g.i = ReadValue(drive, &CDeviceManager::ReadVelocityIGain, set, 0);
    g.alpha = ReadValue(drive, &CDeviceManager::ReadVelocityAlphaGain, set, 0);
    g.vff = ReadValue(drive, &CDeviceManager::ReadVelocityFeedForwardGain, set, 0);
    g.aff = ReadValue(drive, &CDeviceManager::ReadAccelerationFeedForwardGain, set, 0);
    g.positionP = ReadValue(drive, &CDeviceManager::ReadPositionPGain, set, 0);
    return g;
}

CSetupVelocityDlg::CSetupVelocityDlg(app::frame::ViewHost& host, QWidget* parent)
    : TuningPage(host, parent)
{
    // The controls must exist before the connecting calls, which look them up by id and use
    // m_start, m_mode and m_slider.
    setObjectName("CSetupVelocityDlg");
    BuildControls();
    ConnectCommands();
    ConnectSlider();
    swallowEnterAndEscape();
}

// The page's one column of rows: a name, its control and the unit after the value.
struct CSetupVelocityDlg::Rows {
    CSetupVelocityDlg* page;
    QGridLayout* grid;
    // The next free row. line() moves it on after each row; BuildCommandRow puts its buttons there
    // and therefore has to come last.
    int row = 0;

    void line(QWidget* label, QWidget* w, QWidget* unit = nullptr)
    {
        grid->addWidget(label, row, 0);
        grid->addWidget(w, row, 1);
        if (unit)
            grid->addWidget(unit, row, 2);
        ++row;
    }
    QLabel* label(const QString& text) { return new QLabel(text, page); }
    // Registers the unit label under an id, so that UpdateUnitLabels can change its text later. A
    // unit that stays the same, such as "Hz", uses label() and gets no id.
    QLabel* unit(int id, const QString& text, const QString& name)
    {
        return page->add(id, new QLabel(text, page), name);
    }
    // Each item carries the drive's code as its data. Some callers use the data and others the
    // index, so the order of the items counts as well.
    QComboBox* combo(int id, const QString& name,
                     std::initializer_list<std::pair<QString, int>> items)
    {
        auto* c = page->add(id, new QComboBox(page), name);
        for (const auto& [text, data] : items)
            c->addItem(text, data);
        line(label(name), c);
        return c;
    }
    // Read-only bars typing but leaves the edit enabled, and Apply still takes the bandwidth from
    // such an edit.
    QLineEdit* edit(int id, const QString& name, QWidget* u = nullptr, bool readOnly = false)
    {
        auto* e = page->add(id, new QLineEdit(page), name);
        e->setReadOnly(readOnly);
        line(label(name), e, u);
        return e;
    }
};

void CSetupVelocityDlg::BuildControls()
{
    // The builders share this one object and continue at its current row, so the order of the
    // calls is the order on the page.
    Rows rows{this, new QGridLayout(this)};
    BuildModeRows(rows);
    BuildMotionRows(rows);
    BuildGainRows(rows);
    BuildMonitorRows(rows);
    BuildCommandRow(rows);
}

// The tuning mode, the profile, the control mode and the parameter set.
void CSetupVelocityDlg::BuildModeRows(Rows& rows)
{
    // Index 0 means auto tuning throughout the page and any other index counts as manual, so the
    // auto item has to stay first. The data goes to the drive as the mode of operation and must
    // fit Int8.
    m_mode = rows.combo(1601, "Tuning Mode",
                        {{"Auto Velocity Tuning", -21}, {"Manual Velocity Tuning", -128}});
    m_profile =
        rows.combo(1021, "Profile Type", {{"Trapezoidal Profile", 0}, {"Sinusoidal Profile", 1}});
    // writeControllerSet sends the index, not the data, so item n must stand for mode n. Index 0,
    // the common mode, also locks the parameter set.
    m_controlMode = rows.combo(
        1102, "Velocity Control Mode",
        {{"Common Mode", 0}, {"Separated Mode", 1}, {"Dual Mode", 2}, {"Index Mode", 3}});
    // The index itself is used as the set number when reading and writing; selectSet accepts
    // indexes below 4 to match these four items.
    m_set = rows.combo(1077, "Parameter Set",
                       {{"Parameter Set 0", 0},
                        {"Parameter Set 1", 1},
                        {"Parameter Set 2", 2},
                        {"Parameter Set 3", 3}});
}

// Both positions of the manual tuning and the motion between them.
void CSetupVelocityDlg::BuildMotionRows(Rows& rows)
{
    // Both name labels are registered with ids because OnSelchangeTuningMode renames them to suit
    // the tuning mode.
    rows.line(add(1078, new QLabel("Position1", this), "Position1"),
              add(1608, new QLineEdit(this), "Position1"),
              rows.unit(1069, "counts", "Position1 unit"));
    rows.line(add(1079, new QLabel("Position2", this), "Position2"),
              add(1623, new QLineEdit(this), "Position2"),
              rows.unit(1070, "counts", "Position2 unit"));
    rows.edit(1609, "Tuning Velocity", rows.unit(1611, "", "Tuning Velocity unit"));
    rows.edit(1607, "Tuning Acceleration", rows.unit(1610, "", "Tuning Acceleration unit"));
    rows.edit(1620, "Jerk", rows.unit(1621, "", "Jerk unit"));
    rows.edit(1622, "Wait Time", rows.label("msec"));
}

// The bandwidth, the gains of the selected set and the load the auto tuning identifies.
void CSetupVelocityDlg::BuildGainRows(Rows& rows)
{
    m_slider = add(1612, new QSlider(Qt::Horizontal, this), "Velocity  Bandwidth");
    m_slider->setRange(1, 2000);
    m_slider->setPageStep(10);
    rows.line(rows.label("Velocity  Bandwidth"), m_slider);
    rows.edit(1613, "Velocity Bandwidth (Hz)", rows.label("Hz"), true);
    rows.edit(1603, "Velocity Control P-Gain");
    rows.edit(1605, "Velocity Control I-Gain");
    rows.edit(1126, "Velocity Control Alpha Gain");
    rows.edit(1604, "Velocity Feed-Forward Gain");
    rows.edit(1606, "Acceleration Feed-Forward Gain");
    rows.edit(1619, "Position Controller P-Gain");
    // These three unit texts hold only until UpdateUnitLabels runs, which picks them by motor
    // type.
    rows.edit(1031, "System Inertia", rows.unit(1114, "mg*cm2", "System Inertia unit"));
    rows.edit(1032, "Coulomb(Static) Friction", rows.unit(1115, "uNm", "Coulomb Friction unit"));
    rows.edit(1033, "Viscous Friction", rows.unit(1116, "uNm/(rad/s)", "Viscous Friction unit"));
}

// The monitor's position, velocity, current and status.
void CSetupVelocityDlg::BuildMonitorRows(Rows& rows)
{
    rows.edit(1624, "Position", rows.unit(1071, "counts", "Position unit"), true);
    rows.edit(1028, "Velocity", rows.unit(1615, "", "Velocity unit"), true);
    rows.edit(1029, "Current", rows.label("mA"), true);
    rows.edit(1030, "Status", nullptr, true);
}

// Apply, START and Halt side by side under the last row.
void CSetupVelocityDlg::BuildCommandRow(Rows& rows)
{
    auto* apply = add(1617, new QPushButton("Apply", this), "Apply");
    m_start = add(1614, new QPushButton("START", this), "Start");
    // A click toggles a checkable button before its handler runs, so OnStart finds it already
    // checked and must uncheck it whenever the start is refused.
    m_start->setCheckable(true);
    auto* halt = add(1602, new QPushButton("Halt", this), "Halt");
    rows.grid->addWidget(apply, rows.row, 0);
    rows.grid->addWidget(m_start, rows.row, 1);
    rows.grid->addWidget(halt, rows.row, 2);
}

void CSetupVelocityDlg::ConnectCommands()
{
    connect(control<QPushButton>(1617), &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(control<QPushButton>(1602), &QPushButton::clicked, this, [this] { OnHalt(); });
    // activated comes only from a choice by the user. The code can therefore set these boxes while
    // reading the drive without writing the mode or reloading a set by accident.
    connect(m_mode, &QComboBox::activated, this, [this] { OnSelchangeTuningMode(); });
    connect(m_controlMode, &QComboBox::activated, this, [this] { OnSelchangeControlMode(); });
    connect(m_set, &QComboBox::activated, this, [this] { OnSelchangeParameterSet(); });
}

// The slider writes the bandwidth when released or once a step moved it; after a release the
// scope is armed again.
void CSetupVelocityDlg::ConnectSlider()
{
    // No axis's bandwidth is read yet.
    m_bandwidth =
        new BandwidthSlider(m_slider, control<QLineEdit>(1613), [this] { WriteBandwidth(); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (ConnectedDrive())
            fw::SendMessage(this->host().frameWindow(), app::frame::WM_SCOPE_REARM);
    });
}

CSetupVelocityDlg::~CSetupVelocityDlg() { KillTimers(); }

void CSetupVelocityDlg::Reload(ReloadReason reason)
{
    // A refresh halts every axis before reading and leaves the mode of operation alone. Any other
    // reason goes through OnSelchangeTuningMode, which also writes the selected mode to the drive.
    if (reason == ReloadReason::Refresh) {
        StopTuningAll();
        ReadTuningParameters();
        return;
    }
    OnSelchangeTuningMode();
    // Needed for the case without a drive, where OnSelchangeTuningMode returns before it reaches
    // the unit labels.
    UpdateUnitLabels();
}

void CSetupVelocityDlg::StopTimers()
{
    // The view goes away: a running tuning stops on its own axis.
    if (m_tuning.running())
        halt(true);
    KillTimers();
}

void CSetupVelocityDlg::OnShowPage(bool shown)
{
    // The halt runs even when no tuning is active, so a page that was left has START reset and its
    // capture stopped.
    if (!shown) {
        halt(true);
        return;
    }
    if (ConnectedDrive()) {
        StartStatusTimer();
        // Showing the page writes its tuning mode to the drive and reads all values again, since
        // they may have changed while it was hidden.
        OnSelchangeTuningMode();
    }
    UpdateUnitLabels();
}

void CSetupVelocityDlg::ShowDisconnected()
{
    // The tuning mode is the page's own choice; the other values were read from the drive.
    const int mode = m_mode->currentIndex();
    SetupPageBase::ShowDisconnected();
    const QSignalBlocker block(m_mode);
    m_mode->setCurrentIndex(mode);
    // Drops the bandwidth of the axis that has gone, so that WriteBandwidth has nothing to send
    // until one is read again.
    m_bandwidth->forget();
}

void CSetupVelocityDlg::StartStatusTimer() { startMonitor(IDT_VELOCITY_MONITOR); }

void CSetupVelocityDlg::KillTimers()
{
    KillTimer(IDT_VELOCITY_TUNING);
    KillTimer(IDT_VELOCITY_MONITOR);
}

// Has three results: true for linear, false for rotary, and empty when no drive is connected or
// the motor type was not read from this very axis. Callers must not take empty for rotary, as
// gains and units would get the wrong scale.
std::optional<bool> CSetupVelocityDlg::linear() const
{
    const auto drive = ConnectedDrive();
    const auto type = drive ? m_motorType.valueFor(*drive) : std::nullopt;
    if (!type)
        return std::nullopt;
    // The top bit of the type marks a linear motor: 0x8001 gives true, 0x0001 gives false.
    return (*type & 0x8000) != 0;
}

// Stores the raw gains together with the texts made from them; takeShownGains compares the edits
// with these texts to tell a typed gain from an untouched one. m_motorType must be read
// beforehand, because it decides the scale.
void CSetupVelocityDlg::showGains(const drivemodel::DriveValue<Uint32>& p,
                                  const drivemodel::DriveValue<Uint32>& i)
{
    m_pGain = p;
    m_iGain = i;
    // Without the motor type the gains' scaling is unknown: they show empty.
    const std::optional<bool> lin = linear();
    const auto shown = [&lin](const drivemodel::DriveValue<Uint32>& gain) {
        const auto v = gain.value();
        // lin is tested here for being known, not for being true; *lin then picks the scale.
        return v && lin ? QString::number(ShownVelocityGain(*v, *lin)) : QString();
    };
    m_pShown = shown(p);
    m_iShown = shown(i);
    setText(1603, m_pShown);
    setText(1605, m_iShown);
}

// Leaves the bandwidth out: the callers pass it to the slider themselves.
void CSetupVelocityDlg::showSetGains(const VelocityGains& gains)
{
    showGains(gains.p, gains.i);
    setText(1126, ValueText(gains.alpha));
    setText(1604, ValueText(gains.vff));
    setText(1606, ValueText(gains.aff));
    setText(1619, ValueText(gains.positionP));
}

namespace {

using drivemodel::DriveValue;
using drivemodel::ReadValue;

// The tuning motion as the page shows it; each empty when a value it comes from was not read.
struct TuningMotion {
    std::optional<Int32> position1, position2, velocity;
    std::optional<Uint32> acceleration, jerk, waitTime;
};

// The auto tuning's velocity and acceleration and the profile jerk, which the manual tuning's
// records fall back to.
struct AutoTuningValues {
    DriveValue<Uint32> velocity, acceleration, jerk;
};

AutoTuningValues ReadAutoTuningValues(CDeviceManager& drive)
{
    AutoTuningValues a;
    a.velocity = ReadValue(drive, &CDeviceManager::ReadAutoTuningVelocity, 0);
    a.acceleration = ReadValue(drive, &CDeviceManager::ReadAutoTuningAcceleration, 0);
    a.jerk = ReadValue(drive, &CDeviceManager::ReadSinusoidalProfileJerk, 0);
    return a;
}

std::optional<Int32> AsSigned(const std::optional<Uint32>& v)
{
    // Empty stays empty, so a value that was not read shows as an empty edit and not as 0.
    return v ? std::optional<Int32>(static_cast<Int32>(*v)) : std::nullopt;
}

// The auto tuning moves from the axis's position to its tuning position and does not wait.
TuningMotion ReadAutoMotion(CDeviceManager& drive, const DriveValue<Int32>& actualPosition)
{
    const AutoTuningValues a = ReadAutoTuningValues(drive);
    TuningMotion m;
    m.position1 = ReadValue(drive, &CDeviceManager::ReadAutoTuningPosition, 0).value();
    // The actual position fills the Position2 edit, which is disabled in auto mode. Apply still
    // reads it there and writes it as the target of the end record, because both records are
    // written in either mode.
    m.position2 = actualPosition.value();
    m.velocity = AsSigned(a.velocity.value());
    m.acceleration = a.acceleration.value();
    m.jerk = a.jerk.value();
    m.waitTime = 0;
    return m;
}

// A record parameter above 0, otherwise the fallback; empty when the one it takes was not read.
std::optional<Uint32> PositiveOr(const DriveValue<Int32>& parameter,
                                 const DriveValue<Uint32>& fallback)
{
    // Separates "not read" from "read as zero". With a fallback of 500, a parameter of 200 gives
    // 200 and one of 0 or -3 gives 500, but an unread parameter gives empty, since a fallback
    // would hide the failed read.
    const auto v = parameter.value();
    if (!v)
        return std::nullopt;
    return *v > 0 ? std::optional<Uint32>(static_cast<Uint32>(*v)) : fallback.value();
}

// The manual tuning's motion from its start record; zero parameters fall back to the auto
// tuning values and the profile jerk.
TuningMotion ReadManualMotion(CDeviceManager& drive)
{
    const AutoTuningValues a = ReadAutoTuningValues(drive);
    TuningMotion m;
    m.position1 = ReadValue(drive, &CDeviceManager::ReadMotionTarget, kStartEntry, 0).value();
    m.position2 = ReadValue(drive, &CDeviceManager::ReadMotionTarget, kEndEntry, 0).value();
    // The end record supplies only its target. Velocity, acceleration, jerk and wait time come
    // from the start record alone, as writeTuningRecords gives both records the same values.
    const auto p1 = ReadValue(drive, &CDeviceManager::ReadMotionParameter1, kStartEntry, 0);
    const auto p2 = ReadValue(drive, &CDeviceManager::ReadMotionParameter2, kStartEntry, 0);
    const auto p4 = ReadValue(drive, &CDeviceManager::ReadMotionParameter4, kStartEntry, 0);
    const auto wait =
        ReadValue(drive, &CDeviceManager::ReadNextMotionConditionValueA, kStartEntry, 0).value();
    m.velocity = AsSigned(PositiveOr(p1, a.velocity));
    m.acceleration = PositiveOr(p2, a.acceleration);
    m.jerk = PositiveOr(p4, a.jerk);
    if (wait)
        m.waitTime = static_cast<Uint32>(*wait);
    return m;
}

} // namespace

// Fills the whole page from the drive. A value that could not be read is shown empty or
// unselected, never as the value left from before.
void CSetupVelocityDlg::ReadTuningParameters()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    using drivemodel::ReadValue;
    const auto actualPosition = ReadValue(*drive, &CDeviceManager::ReadActualPosition, 0);
    // Has to precede showSetGains, which scales the gains by the motor type of this axis.
    m_motorType = ReadValue(*drive, &CDeviceManager::ReadMotorType, 0);
    // Set 0 is read first; the OnSelchangeParameterSet call near the end replaces these gains with
    // those of the selected set or clears them.
    const VelocityGains gains = ReadVelocityGains(*drive, 0);
    showSetGains(gains);
    // Unread, the profile type has no selection; a type the list lacks shows as "Unknown (n)".
    ShowChoice(m_profile, ReadValue(*drive, &CDeviceManager::ReadMotionProfileType, 0));
    const bool manual = m_mode->currentIndex() != 0;
    const TuningMotion motion =
        manual ? ReadManualMotion(*drive) : ReadAutoMotion(*drive, actualPosition);
    selectTrigger(manual);
    const auto text = [](const auto& v) { return v ? QString::number(*v) : QString(); };
    setText(1608, text(motion.position1));
    setText(1623, text(motion.position2));
    setText(1609, text(motion.velocity));
    setText(1607, text(motion.acceleration));
    setText(1620, text(motion.jerk));
    setText(1622, text(motion.waitTime));
    if (!m_start->isChecked())
        m_bandwidth->show(gains.bandwidth);
    const auto controlMode = ReadValue(*drive, &CDeviceManager::ReadVelocityControlMode, 0);
    const auto set = ReadValue(*drive, &CDeviceManager::ReadVelocityControlParameterIndex, 0);
    if (const auto mode = controlMode.value())
        SelectByData(m_controlMode, static_cast<int>(*mode));
    else
        m_controlMode->setCurrentIndex(-1);
    // An unread control mode does not compare equal to 0, so it counts as not common and the set
    // box stays enabled.
    selectSet(controlMode.value() == 0u, set);
    // selectSet changes the box from code, which raises no activated signal, so the handler is
    // called directly to load the values.
    OnSelchangeParameterSet();
    UpdateUnitLabels();
}

// Expects a set number from 0 to 3; its caller has already turned away the index -1. Inertia and
// friction belong to a set just as the gains do, so they are read along with them.
void CSetupVelocityDlg::LoadParameterSet(int set)
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    using drivemodel::ReadValue;
    const auto s = static_cast<Uint16>(set);
    const VelocityGains gains = ReadVelocityGains(*drive, s);
    const auto inertia = ReadValue(*drive, &CDeviceManager::ReadSystemInertia, s, 0);
    const auto coulomb = ReadValue(*drive, &CDeviceManager::ReadCoulombFriction, s, 0);
    const auto viscous = ReadValue(*drive, &CDeviceManager::ReadViscousFriction, s, 0);
    showSetGains(gains);
    setText(1031, ValueText(inertia));
    setText(1032, ValueText(coulomb));
    setText(1033, ValueText(viscous));
    // Unread, the slider stays disabled until this axis's bandwidth is read.
    m_bandwidth->show(gains.bandwidth);
}

void CSetupVelocityDlg::selectSet(bool common, const drivemodel::DriveValue<Uint8>& set)
{
    // Common mode works on set 0 alone; an unread set index, or one the list lacks, selects
    // none, which Apply refuses.
    if (common) {
        m_set->setCurrentIndex(0);
        m_set->setEnabled(false);
    } else {
        const auto index = set.value();
        // A drive index of 2 selects set 2; an index of 5 or an unread one gives -1, which leaves
        // the box empty.
        m_set->setCurrentIndex(index && *index < 4 ? *index : -1);
        m_set->setEnabled(true);
    }
}

// Used for a choice by the user and after selectSet. It goes by the current index of the box, so
// the selection must be settled before the call.
void CSetupVelocityDlg::OnSelchangeParameterSet()
{
    if (!ConnectedDrive())
        return;
    if (m_set->currentIndex() >= 0) {
        LoadParameterSet(m_set->currentIndex());
        return;
    }
    // No set known: none of its values is shown.
    for (int id : {1603, 1605, 1126, 1604, 1606, 1031, 1032, 1033, 1619})
        setText(id, QString());
    // Without a set the slider must not offer the bandwidth of the previous one, and the
    // remembered gain texts no longer match any shown value.
    m_bandwidth->forget();
    m_pShown.clear();
    m_iShown.clear();
}

// The chosen mode is not written here but on Apply. Only the set box follows at once: common mode
// fixes it at set 0, other modes take the set index stored in the drive.
void CSetupVelocityDlg::OnSelchangeControlMode()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    selectSet(m_controlMode->currentIndex() == 0,
              drivemodel::ReadValue(*drive, &CDeviceManager::ReadVelocityControlParameterIndex, 0));
    OnSelchangeParameterSet();
}

void CSetupVelocityDlg::OnSelchangeTuningMode()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // Takes effect on the drive at once, without Apply. The values are read afterwards, as the
    // auto and the manual tuning take their motion from different objects.
    drive->WriteModesOfOperation(static_cast<Int8>(m_mode->currentData().toInt()), 0);
    ReadTuningParameters();
    const bool manual = m_mode->currentIndex() != 0;
    // The edits that only the manual tuning lets the user change. Target position, velocity,
    // acceleration and jerk are not in the list and stay open in both modes.
    for (int id : {1603, 1605, 1126, 1604, 1606, 1619, 1622, 1031, 1032, 1033, 1623})
        control(id)->setEnabled(manual);
    setText(1078, manual ? "Tuning Start Position" : "Tuning Position");
    setText(1079, manual ? "Tuning End Position" : "Position2");
    selectTrigger(manual);
}

// Writes at once, without Apply, and only to the selected set.
void CSetupVelocityDlg::WriteBandwidth()
{
    auto drive = ConnectedDrive();
    if (!drive || m_set->currentIndex() < 0)
        return;
    // Only a bandwidth read from this axis's set, or chosen on it since, is written.
    const auto bandwidth = m_bandwidth->valueFor(*drive);
    if (!bandwidth)
        return;
    const auto set = static_cast<Uint16>(m_set->currentIndex());
    drive->WriteVelocityBandwidth(*bandwidth, set, 0);
    // The drive derives P and I from the bandwidth.
    using drivemodel::ReadValue;
    const auto p = ReadValue(*drive, &CDeviceManager::ReadVelocityPGain, set, 0);
    showGains(p, ReadValue(*drive, &CDeviceManager::ReadVelocityIGain, set, 0));
}

bool CSetupVelocityDlg::OnApply() { return apply(false); }

// The values one Apply writes, as entered. A value the user cannot set in this tuning mode (its
// edit is disabled) that was not read is empty and left out of the write.
struct CSetupVelocityDlg::VelocityEntries {
    // p and i hold the number as typed until takeShownGains turns them into drive units;
    // writeEntries must not see them before that.
    std::optional<Uint32> acceleration, jerk, p, i, alpha, positionP, inertia, coulomb, viscous;
    std::optional<Int32> velocity, position1, position2, waitTime;
    std::optional<Uint16> bandwidth;
    std::optional<Uint8> vff, aff;
};

namespace {

template <class T> std::optional<T> As(const std::optional<int64_t>& v)
{
    // The cast does not check anything. The caller has to limit the value to the range of T first,
    // as readEntries does through the range it passes for each entry.
    return v ? std::optional<T>(static_cast<T>(*v)) : std::nullopt;
}

// Writes the value through the accessor when there is one; an empty value is left out.
template <class T, class... P, class... A> void WriteGiven(CDeviceManager& drive,
                                                           bool (CDeviceManager::*write)(T, P...),
                                                           const std::optional<T>& value, A... args)
{
    // The arguments after the value arrive as plain numbers and are cast to the parameter types of
    // the accessor, so one template serves accessors with and without a parameter set.
    if (value)
        (drive.*write)(*value, static_cast<P>(args)...);
}

} // namespace

// True means refused. Both indexes are later cast to codes, and -1 would turn into set 65535. The
// loop stops at the first empty box, so only one warning appears.
bool CSetupVelocityDlg::refuseUnselected()
{
    for (const auto& [box, name] :
         {std::pair{m_controlMode, "Velocity Control Mode"}, std::pair{m_set, "Parameter Set"}}) {
        if (box->currentIndex() < 0) {
            ShowWarning(this, QStringLiteral("%1 has no value: it could not be read from the "
                                             "drive. Nothing was written.")
                                  .arg(name));
            return true;
        }
    }
    return false;
}

// Goes through all the entries without judging the result; apply asks the reader once afterwards
// whether they can be used. The gain range is passed in because it depends on the motor type.
CSetupVelocityDlg::VelocityEntries CSetupVelocityDlg::readEntries(EntryReader& reader,
                                                                  IntRange gainRange) const
{
    auto read = [&](int id, const char* name, IntRange range) -> std::optional<int64_t> {
        const QLineEdit* edit = control<QLineEdit>(id);
        // Both conditions are needed. A disabled edit with text is still read and written back,
        // and an empty edit the user could have filled goes to the reader like any other entry.
        if (!edit->isEnabled() && edit->text().trimmed().isEmpty())
            return std::nullopt;
        return reader.Read(edit, name, range);
    };
    VelocityEntries e;
    e.acceleration = As<Uint32>(read(1607, "Tuning Acceleration", kUint32Range));
    e.velocity = As<Int32>(read(1609, "Tuning Velocity", {0, 2147483647}));
    e.position1 = As<Int32>(read(1608, "Position1", kInt32Range));
    e.position2 = As<Int32>(read(1623, "Position2", kInt32Range));
    // Kept unsigned for the auto tuning's jerk object, but limited to the signed range because the
    // motion records take it as Int32.
    e.jerk = As<Uint32>(read(1620, "Jerk", {0, 2147483647}));
    e.waitTime = As<Int32>(read(1622, "Wait Time", {0, 2147483647}));
    e.bandwidth = As<Uint16>(read(1613, "Velocity Bandwidth", kUint16Range));
    e.p = As<Uint32>(read(1603, "Velocity Control P-Gain", gainRange));
    e.i = As<Uint32>(read(1605, "Velocity Control I-Gain", gainRange));
    e.alpha = As<Uint32>(read(1126, "Velocity Control Alpha Gain", kUint32Range));
    e.vff = As<Uint8>(read(1604, "Velocity Feed-Forward Gain", kUint8Range));
    e.aff = As<Uint8>(read(1606, "Acceleration Feed-Forward Gain", kUint8Range));
    e.positionP = As<Uint32>(read(1619, "Position Controller P-Gain", kUint32Range));
    e.inertia = As<Uint32>(read(1031, "System Inertia", kUint32Range));
    e.coulomb = As<Uint32>(read(1032, "Coulomb(Static) Friction", kUint32Range));
    e.viscous = As<Uint32>(read(1033, "Viscous Friction", kUint32Range));
    return e;
}

// Everything that can refuse the page comes before writeEntries, so a refused Apply leaves the
// drive as it was. True means that the writes were issued.
bool CSetupVelocityDlg::apply(bool selectStartRecord)
{
    auto drive = ConnectedDrive();
    if (!drive || refuseUnselected())
        return false;
    const std::optional<bool> lin = linear();
    EntryReader reader(this);
    // The gain limit applies to the shown number: 4294967 x 1000 is 4294967000 and fits 32 bits,
    // while 4294968 x 1000 does not. An unknown motor type gets the full range here;
    // takeShownGains then refuses a typed gain.
    VelocityEntries e = readEntries(reader, lin.value_or(false) ? kLinearGainRange : kUint32Range);
    if (!reader.Finish())
        return false;
    if (!takeShownGains(*drive, e, lin))
        return RefuseUnreadValue(this, "Motor Type");
    writeEntries(*drive, e, selectStartRecord);
    return true;
}

// A gain whose text was not changed goes back as read: the thousandths lose its last digits.
// A typed gain of an axis whose motor type is unread has no known scale: false, nothing taken.
bool CSetupVelocityDlg::takeShownGains(CDeviceManager& drive, VelocityEntries& e,
                                       std::optional<bool> lin) const
{
    // For a linear motor with a gain of 1234567, the edit shows 1234. Left alone, it goes back as
    // 1234567 and not as 1234000; changed to 1235, it becomes 1235000. A rotary motor's typed gain
    // is taken as it is.
    auto gain = [&](std::optional<Uint32>& value, int id, const QString& lastShown,
                    const drivemodel::DriveValue<Uint32>& asRead) {
        if (!value)
            return true;
        // Gives nothing when the gain was read from another axis; the text then counts as typed,
        // even if it happens to match.
        const auto read = asRead.valueFor(drive);
        if (read && control<QLineEdit>(id)->text().trimmed() == lastShown) {
            value = read;
            return true;
        }
        if (!lin)
            return false;
        if (*lin)
            *value *= 1000u;
        return true;
    };
    return gain(e.p, 1603, m_pShown, m_pGain) && gain(e.i, 1605, m_iShown, m_iGain);
}

void CSetupVelocityDlg::writeEntries(CDeviceManager& drive, const VelocityEntries& e,
                                     bool selectStartRecord)
{
    // START selects the start record before the mode of operation is written. writeTuningRecords
    // selects it once more, for a plain Apply too.
    if (selectStartRecord)
        drive.WriteTargetMotionIndex(drive.GetMotionEntryIndex(kStartEntry), 0);
    drive.WriteModesOfOperation(static_cast<Int8>(m_mode->currentData().toInt()), 0);
    writeProfileType(drive);
    // Only the auto tuning's own motion objects depend on the mode; the controller set and both
    // motion records are written in either mode.
    if (m_mode->currentIndex() == 0)
        writeAutoTuningMotion(drive, e);
    writeControllerSet(drive, e);
    writeTuningRecords(drive, e);
}

void CSetupVelocityDlg::writeProfileType(CDeviceManager& drive)
{
    // Without a profile selection the drive's profile type stays as it is.
    if (const std::optional<int> selected = SelectedCode(m_profile)) {
        const auto wanted = static_cast<Int16>(*selected);
        // Skips the write when the drive already has the wanted type. A failed read compares as
        // different, so the type is written in that case.
        if (drivemodel::ReadValue(drive, &CDeviceManager::ReadMotionProfileType, 0).value()
            != wanted)
            drive.WriteMotionProfileType(wanted, 0);
    }
}

void CSetupVelocityDlg::writeAutoTuningMotion(CDeviceManager& drive, const VelocityEntries& e)
{
    WriteGiven(drive, &CDeviceManager::WriteAutoTuningPosition, e.position1, 0);
    // Written by hand because the entry is signed and the accessor takes an unsigned value, so
    // WriteGiven could not settle on one type. The entry range starts at 0, so the cast keeps the
    // value.
    if (e.velocity)
        drive.WriteAutoTuningVelocity(static_cast<Uint32>(*e.velocity), 0);
    WriteGiven(drive, &CDeviceManager::WriteAutoTuningAcceleration, e.acceleration, 0);
    WriteGiven(drive, &CDeviceManager::WriteSinusoidalProfileJerk, e.jerk, 0);
}

void CSetupVelocityDlg::writeControllerSet(CDeviceManager& drive, const VelocityEntries& e)
{
    // Indexes serve as codes here. Both are 0 or above, since refuseUnselected has run before.
    const auto controlMode = static_cast<Uint32>(m_controlMode->currentIndex());
    const auto set = static_cast<Uint16>(m_set->currentIndex());
    drive.WriteVelocityControlMode(controlMode, 0);
    drive.WriteVelocityControlParameterIndex(static_cast<Uint8>(set), 0);
    // The bandwidth has to go before P and I: the drive derives both gains from it, so writing it
    // later would replace the gains entered on the page.
    WriteGiven(drive, &CDeviceManager::WriteVelocityBandwidth, e.bandwidth, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteVelocityPGain, e.p, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteVelocityIGain, e.i, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteVelocityAlphaGain, e.alpha, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteVelocityFeedForwardGain, e.vff, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteAccelerationFeedForwardGain, e.aff, set, 0);
    WriteGiven(drive, &CDeviceManager::WritePositionPGain, e.positionP, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteSystemInertia, e.inertia, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteCoulombFriction, e.coulomb, set, 0);
    WriteGiven(drive, &CDeviceManager::WriteViscousFriction, e.viscous, set, 0);
    // What was written is what the drive holds now; the shown texts go back as such next time.
    if (e.p) {
        // Stores the gain in drive units next to its text. After 1235 was sent as 1235000, a
        // second Apply with the same text sends 1235000 again, without needing the motor type.
        m_pGain = drivemodel::DriveValue<Uint32>::Read(*e.p, drive.Serial());
        m_pShown = control<QLineEdit>(1603)->text().trimmed();
    }
    if (e.i) {
        m_iGain = drivemodel::DriveValue<Uint32>::Read(*e.i, drive.Serial());
        m_iShown = control<QLineEdit>(1605)->text().trimmed();
    }
}

// Links the two records in a ring: the start record leads to the end record and the end record
// back to the start, so the motion runs to and fro until it is halted.
void CSetupVelocityDlg::writeTuningRecords(CDeviceManager& drive, const VelocityEntries& e)
{
    const Uint16 e30 = drive.GetMotionEntryIndex(kStartEntry);
    const Uint16 e31 = drive.GetMotionEntryIndex(kEndEntry);
    drive.WriteTargetMotionIndex(e30, 0);
    const struct {
        Uint16 entry;
        std::optional<Int32> target;
        Uint16 next;
    } records[] = {{kStartEntry, e.position1, e31}, {kEndEntry, e.position2, e30}};
    for (const auto& r : records) {
        drive.WriteMotionModeOfOperation(r.entry, kRecordProfilePosition, 0);
        // An empty entry leaves the record's present value in place; the same holds for the other
        // optional values below.
        if (r.target)
            drive.WriteMotionTarget(r.entry, *r.target, 0);
        if (e.velocity)
            drive.WriteMotionParameter1(r.entry, *e.velocity, 0);
        if (e.acceleration) {
            // One entry feeds both parameters. ReadManualMotion shows parameter 2 only, so a
            // parameter 3 that was set differently is replaced here.
            drive.WriteMotionParameter2(r.entry, static_cast<Int32>(*e.acceleration), 0);
            drive.WriteMotionParameter3(r.entry, static_cast<Int32>(*e.acceleration), 0);
        }
        if (e.jerk)
            drive.WriteMotionParameter4(r.entry, static_cast<Int32>(*e.jerk), 0);
        drive.WriteNextMotionConditionTypeA(r.entry, kConditionReachedAndWait, 0);
        if (e.waitTime)
            drive.WriteNextMotionConditionValueA(r.entry, *e.waitTime, 0);
        drive.WriteNextMotionIndexA(r.entry, r.next, 0);
        // Index and condition type of the B link are set to 0, which leaves the A link as the only
        // one set up.
        drive.WriteNextMotionIndexB(r.entry, 0, 0);
        drive.WriteNextMotionConditionTypeB(r.entry, 0, 0);
    }
}

// Undoes what OnStart did to START and the mode box. setChecked raises no clicked signal, so this
// cannot start a tuning again.
void CSetupVelocityDlg::resetStart()
{
    m_start->setEnabled(true);
    m_mode->setEnabled(true);
    m_start->setText("START");
    m_start->setChecked(false);
}

void CSetupVelocityDlg::OnStart()
{
    auto drive = ConnectedDrive();
    if (!drive) {
        m_start->setChecked(false);
        return;
    }
    const CaptureSetup capture = newCapture();
    // The page is applied before each start, so the run uses the entries on the screen; a refused
    // entry also stops the start.
    if (!apply(true)) {
        m_start->setChecked(false);
        return;
    }
    // An unread mode display is no tuning mode: nothing starts.
    const auto display =
        drivemodel::ReadValue(*drive, &CDeviceManager::ReadModesOfOperationDisplay, 0).value();
    // The branch follows the mode the drive reports, not the one selected on the page, so a drive
    // that did not take the requested mode is not started in the wrong way.
    if (display == kModeMotionList) {
        if (!enableForStart(*drive)) {
            m_start->setChecked(false);
            return;
        }
        setManualTuning(true);
        m_start->setChecked(true);
        m_start->setEnabled(false);
        m_mode->setEnabled(false);
        enableAndStart(*drive, cia402::kCommandStartMotionList);
        // Kept with the serial so that a later halt reaches the axis that was started, even if
        // another one is selected by then. No completion timer is set here, as the ring of records
        // has no end of its own.
        m_tuning = {RunningTuning::Kind::VelocityManual, drive->Serial()};
        return;
    }
    if (display != kModeVelocityTuning) {
        m_start->setChecked(false);
        return;
    }
    capture.triggerAtOnce(*drive);
    capture.sampleInterval(*drive, 20);
    for (int channel = 0; channel < 6; ++channel)
        capture.mapChannel(*drive, kCaptureSignals[channel], channel);
    // The question comes first: when it is declined, the drive is not enabled at all.
    if (!confirmTuningStart("Do you want to start auto tuning?", *drive)
        || !enableForStart(*drive)) {
        m_start->setChecked(false);
        return;
    }
    m_start->setChecked(true);
    m_start->setEnabled(false);
    m_mode->setEnabled(false);
    enableAndStart(*drive, cia402::kCommandEnableOperation | cia402::kControlNewSetPoint);
    m_start->setText("Tuning...");
    m_tuning = {RunningTuning::Kind::VelocityAuto, drive->Serial()};
    // From here on completion() is called by this timer and looks for the end of the auto tuning.
    SetTimer(IDT_VELOCITY_TUNING, 250);
}

void CSetupVelocityDlg::OnHalt() { halt(false); }

void CSetupVelocityDlg::halt(bool leaving)
{
    KillTimer(IDT_VELOCITY_TUNING);
    // Copied before m_tuning is cleared, because haltTarget and the choice of halt still need to
    // know which tuning ran and on which axis.
    const RunningTuning tuning = m_tuning;
    m_tuning = {};
    if (auto drive = haltTarget(tuning)) {
        // Nobody watches an auto tuning once the page has gone, and a drive may resume it
        // after a pulse: the halt is held until the next Start's controlwords.
        const bool hold = leaving && tuning.kind == RunningTuning::Kind::VelocityAuto;
        haltAxis(*drive, hold ? HaltKind::Hold : HaltKind::Pulse);
    }
    // Runs whether or not a drive was found, so the page is ready for a new start even after the
    // axis has gone.
    resetStart();
    stopCapture();
}

// Unlike halt(), this reaches every drive of the session and not just the tuned axis. Empty places
// in the list are skipped, and the halt is held on all of them.
void CSetupVelocityDlg::StopTuningAll()
{
    KillTimer(IDT_VELOCITY_TUNING);
    m_tuning = {};
    if (session().connected()) {
        for (const auto& drive : session().drives()) {
            if (drive)
                haltAxis(*drive, HaltKind::Hold);
        }
    }
    resetStart();
    stopCapture();
}

void CSetupVelocityDlg::completion()
{
    // A tick can bring no status. If the axis has gone, START is reset; in either case this tick
    // then ends without a verdict on the tuning.
    const TuningTick tick = readTuningStatus(IDT_VELOCITY_TUNING);
    if (tick.gone)
        resetStart();
    if (!tick.status)
        return;
    const app::session::DriveRef drive = tick.drive;
    // Bit 13 alone may be a following error during the move: only bit 10 ends the tuning.
    if (!app::frame::ShowsTargetReached(*tick.status))
        return;
    endTuning(IDT_VELOCITY_TUNING);
    // With bit 10 set, bit 13 decides the outcome: a status with 0x2400 set is a failure and
    // switches the axis off, while one with 0x0400 but not 0x2000 is a success.
    if (app::frame::ShowsFollowingError(*tick.status)) {
        message("Velocity Auto Tuning Fail");
        session().SetServoState(*drive, false);
    } else {
        // Read before the message appears, so the page already shows the values the tuning left in
        // the drive.
        ReadTuningParameters();
        message("Velocity Auto Tuning is completed.");
        fw::SendMessage(host().frameWindow(), app::frame::WM_SCOPE_VELOCITY_TUNED);
    }
    resetStart();
}

// The ids stand in the order position, velocity, current, status.
void CSetupVelocityDlg::monitor() { monitorAxis(1624, 1028, 1029, 1030); }

void CSetupVelocityDlg::OnTimer(int id)
{
    if (id == IDT_VELOCITY_TUNING)
        completion();
    else if (id == IDT_VELOCITY_MONITOR)
        monitor();
}

// Has to run again whenever the motor type or the frame's units change; ReadTuningParameters calls
// it last, after reading the type.
void CSetupVelocityDlg::UpdateUnitLabels()
{
    const app::frame::UnitTexts& units = host().unitTexts();
    for (int id : {1069, 1070, 1071})
        setText(id, units.position);
    for (int id : {1611, 1615})
        setText(id, units.velocity);
    setText(1610, units.acceleration);
    setText(1621, units.jerk);
    // The units of an unread motor type are unknown.
    const std::optional<bool> lin = linear();
    // Each line tests first whether the type is known and only then looks at *lin, which must not
    // be read while lin is empty.
    setText(1114, !lin ? "?" : *lin ? "ug" : "mg*cm2");
    setText(1115, !lin ? "?" : *lin ? "uN" : "uNm");
    setText(1116, !lin ? "?" : *lin ? "uN/(m/s)" : "uNm/(rad/s)");
}

} // namespace pages
