#include "pages/setup_velocity_dlg.h"

#include "app/frame/frame_messages.h"
#include "app/frame/product.h"
#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "drivemodel/cia402_state.h"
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

constexpr int kStartEntry = 30;
constexpr int kEndEntry = 31;
constexpr Int8 kModeVelocityTuning = -21;
constexpr Int8 kRecordProfilePosition = 1;
// Condition type A 2: target reached, then wait.
constexpr Uint8 kConditionReachedAndWait = 2;
// Buffer channel by channel: the trace signals of the velocity capture.
constexpr unsigned kCaptureSignals[6] = {1, 8, 7, 6, 4, 3};
// A shown gain of a linear motor is written x 1000 and must still fit 32 bits.
constexpr IntRange kLinearGainRange{0, 4294967};

} // namespace

uint32_t ShownVelocityGain(uint32_t driveValue, bool linear)
{
    return linear ? static_cast<uint32_t>(driveValue * 0.001) : driveValue;
}

VelocityGains ReadVelocityGains(CDeviceManager& drive, uint16_t set)
{
    VelocityGains g;
    g.bandwidthOk = drive.ReadVelocityBandwidth(&g.bandwidth, set, 0);
    g.pOk = drive.ReadVelocityPGain(&g.p, set, 0);
    g.iOk = drive.ReadVelocityIGain(&g.i, set, 0);
    g.alphaOk = drive.ReadVelocityAlphaGain(&g.alpha, set, 0);
    g.vffOk = drive.ReadVelocityFeedForwardGain(&g.vff, set, 0);
    g.affOk = drive.ReadAccelerationFeedForwardGain(&g.aff, set, 0);
    g.positionPOk = drive.ReadPositionPGain(&g.positionP, set, 0);
    return g;
}

CSetupVelocityDlg::CSetupVelocityDlg(app::frame::ViewHost& host, QWidget* parent)
    : TuningPage(host, parent)
{
    setObjectName("CSetupVelocityDlg");
    auto* grid = new QGridLayout(this);
    int row = 0;
    auto line = [&](QWidget* label, QWidget* w, QWidget* unit = nullptr) {
        grid->addWidget(label, row, 0);
        grid->addWidget(w, row, 1);
        if (unit)
            grid->addWidget(unit, row, 2);
        ++row;
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    auto unit = [&](int id, const QString& text, const QString& name) {
        return add(id, new QLabel(text, this), name);
    };
    auto combo = [&](int id, const QString& name,
                     std::initializer_list<std::pair<QString, int>> items) {
        auto* c = add(id, new QComboBox(this), name);
        for (const auto& [text, data] : items)
            c->addItem(text, data);
        line(label(name), c);
        return c;
    };
    auto edit = [&](int id, const QString& name, QWidget* u = nullptr, bool readOnly = false) {
        auto* e = add(id, new QLineEdit(this), name);
        e->setReadOnly(readOnly);
        line(label(name), e, u);
        return e;
    };
    m_mode = combo(1601, "Tuning Mode",
                   {{"Auto Velocity Tuning", -21}, {"Manual Velocity Tuning", -128}});
    m_profile =
        combo(1021, "Profile Type", {{"Trapezoidal Profile", 0}, {"Sinusoidal Profile", 1}});
    m_controlMode =
        combo(1102, "Velocity Control Mode",
              {{"Common Mode", 0}, {"Separated Mode", 1}, {"Dual Mode", 2}, {"Index Mode", 3}});
    m_set = combo(1077, "Parameter Set",
                  {{"Parameter Set 0", 0},
                   {"Parameter Set 1", 1},
                   {"Parameter Set 2", 2},
                   {"Parameter Set 3", 3}});
    line(add(1078, new QLabel("Position1", this), "Position1"),
         add(1608, new QLineEdit(this), "Position1"), unit(1069, "counts", "Position1 unit"));
    line(add(1079, new QLabel("Position2", this), "Position2"),
         add(1623, new QLineEdit(this), "Position2"), unit(1070, "counts", "Position2 unit"));
    edit(1609, "Tuning Velocity", unit(1611, "", "Tuning Velocity unit"));
    edit(1607, "Tuning Acceleration", unit(1610, "", "Tuning Acceleration unit"));
    edit(1620, "Jerk", unit(1621, "", "Jerk unit"));
    edit(1622, "Wait Time", label("msec"));
    m_slider = add(1612, new QSlider(Qt::Horizontal, this), "Velocity  Bandwidth");
    m_slider->setRange(1, 2000);
    m_slider->setPageStep(10);
    line(label("Velocity  Bandwidth"), m_slider);
    edit(1613, "Velocity Bandwidth (Hz)", label("Hz"), true);
    edit(1603, "Velocity Control P-Gain");
    edit(1605, "Velocity Control I-Gain");
    edit(1126, "Velocity Control Alpha Gain");
    edit(1604, "Velocity Feed-Forward Gain");
    edit(1606, "Acceleration Feed-Forward Gain");
    edit(1619, "Position Controller P-Gain");
    edit(1031, "System Inertia", unit(1114, "mg*cm2", "System Inertia unit"));
    edit(1032, "Coulomb(Static) Friction", unit(1115, "uNm", "Coulomb Friction unit"));
    edit(1033, "Viscous Friction", unit(1116, "uNm/(rad/s)", "Viscous Friction unit"));
    edit(1624, "Position", unit(1071, "counts", "Position unit"), true);
    edit(1028, "Velocity", unit(1615, "", "Velocity unit"), true);
    edit(1029, "Current", label("mA"), true);
    edit(1030, "Status", nullptr, true);
    auto* apply = add(1617, new QPushButton("Apply", this), "Apply");
    m_start = add(1614, new QPushButton("START", this), "Start");
    m_start->setCheckable(true);
    auto* halt = add(1602, new QPushButton("Halt", this), "Halt");
    grid->addWidget(apply, row, 0);
    grid->addWidget(m_start, row, 1);
    grid->addWidget(halt, row, 2);

    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(halt, &QPushButton::clicked, this, [this] { OnHalt(); });
    connect(m_mode, &QComboBox::activated, this, [this] { OnSelchangeTuningMode(); });
    connect(m_controlMode, &QComboBox::activated, this, [this] { OnSelchangeControlMode(); });
    connect(m_set, &QComboBox::activated, this, [this] { OnSelchangeParameterSet(); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        m_bandwidth = static_cast<uint16_t>(value);
        setText(1613, QString::number(m_bandwidth));
        if (m_sliderStep && !m_slider->isSliderDown()) {
            m_sliderStep = false;
            if (ConnectedDrive() && m_bandwidth != m_lastWritten) {
                WriteBandwidth();
                m_lastWritten = m_bandwidth;
            }
        }
    });
    connect(m_slider, &QSlider::actionTriggered, this,
            [this] { m_sliderStep = !m_slider->isSliderDown(); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_lastWritten = m_bandwidth;
        if (!ConnectedDrive())
            return;
        WriteBandwidth();
        fw::SendMessage(this->host().frameWindow(), app::frame::WM_SCOPE_REARM);
    });
    swallowEnterAndEscape();
    m_bandwidth = static_cast<uint16_t>(m_slider->value());
    setText(1613, QString::number(m_bandwidth));
}

CSetupVelocityDlg::~CSetupVelocityDlg() { KillTimers(); }

void CSetupVelocityDlg::Reload(ReloadReason reason)
{
    if (reason == ReloadReason::Refresh) {
        StopTuningAll();
        ReadTuningParameters();
        return;
    }
    OnSelchangeTuningMode();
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
    if (!shown) {
        halt(true);
        return;
    }
    if (ConnectedDrive()) {
        StartStatusTimer();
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
}

void CSetupVelocityDlg::StartStatusTimer() { startMonitor(IDT_VELOCITY_MONITOR); }

void CSetupVelocityDlg::KillTimers()
{
    KillTimer(IDT_VELOCITY_TUNING);
    KillTimer(IDT_VELOCITY_MONITOR);
}

void CSetupVelocityDlg::setSlider(uint16_t bandwidth)
{
    const QSignalBlocker block(m_slider);
    m_slider->setValue(bandwidth);
    m_bandwidth = static_cast<uint16_t>(m_slider->value());
    setText(1613, QString::number(m_bandwidth));
}

std::optional<bool> CSetupVelocityDlg::linear() const
{
    const CDeviceManager* drive = ConnectedDrive();
    const auto type = drive ? m_motorType.valueFor(*drive) : std::nullopt;
    if (!type)
        return std::nullopt;
    return (*type & 0x8000) != 0;
}

void CSetupVelocityDlg::showGains(uint32_t p, bool pOk, uint32_t i, bool iOk)
{
    m_pGain = p;
    m_iGain = i;
    // Without the motor type the gains' scaling is unknown: they show empty.
    const std::optional<bool> lin = linear();
    m_pShown = ReadText(pOk && lin, ShownVelocityGain(p, lin.value_or(false)));
    m_iShown = ReadText(iOk && lin, ShownVelocityGain(i, lin.value_or(false)));
    setText(1603, m_pShown);
    setText(1605, m_iShown);
}

void CSetupVelocityDlg::showSetGains(const VelocityGains& gains)
{
    setText(1613, ReadText(gains.bandwidthOk, gains.bandwidth));
    showGains(gains.p, gains.pOk, gains.i, gains.iOk);
    setText(1126, ReadText(gains.alphaOk, gains.alpha));
    setText(1604, ReadText(gains.vffOk, gains.vff));
    setText(1606, ReadText(gains.affOk, gains.aff));
    setText(1619, ReadText(gains.positionPOk, gains.positionP));
}

void CSetupVelocityDlg::showBandwidth(uint16_t bandwidth, bool ok)
{
    if (ok)
        setSlider(bandwidth);
    else
        setText(1613, QString());
}

void CSetupVelocityDlg::ReadTuningParameters()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return;
    Int32 position2 = 0;
    bool position2Ok = drive->ReadActualPosition(&position2, 0);
    m_motorType = drivemodel::ReadValue(*drive, &CDeviceManager::ReadMotorType, 0);
    const VelocityGains gains = ReadVelocityGains(*drive, 0);
    showSetGains(gains);
    // Unread, the profile type has no selection; a type the list lacks shows as "Unknown (n)".
    ShowChoice(m_profile, drivemodel::ReadValue(*drive, &CDeviceManager::ReadMotionProfileType, 0));
    Int32 position1 = 0, velocity = 0, waitTime = 0;
    Uint32 acceleration = 0, jerk = 0, autoVelocity = 0, autoAcceleration = 0;
    const bool autoVelocityOk = drive->ReadAutoTuningVelocity(&autoVelocity, 0);
    const bool autoAccelerationOk = drive->ReadAutoTuningAcceleration(&autoAcceleration, 0);
    bool jerkOk = drive->ReadSinusoidalProfileJerk(&jerk, 0);
    bool position1Ok = false, velocityOk = autoVelocityOk, accelerationOk = autoAccelerationOk;
    bool waitTimeOk = true;
    if (m_mode->currentIndex() == 0) {
        position1Ok = drive->ReadAutoTuningPosition(&position1, 0);
        velocity = static_cast<Int32>(autoVelocity);
        acceleration = autoAcceleration;
    } else {
        position1Ok = drive->ReadMotionTarget(kStartEntry, &position1, 0);
        position2Ok = drive->ReadMotionTarget(kEndEntry, &position2, 0);
        // Zero record parameters fall back to the auto tuning values and the profile jerk; an
        // unread one leaves its edit empty.
        Int32 p1 = 0, p2 = 0, p4 = 0;
        const bool p1Ok = drive->ReadMotionParameter1(kStartEntry, &p1, 0);
        const bool p2Ok = drive->ReadMotionParameter2(kStartEntry, &p2, 0);
        const bool p4Ok = drive->ReadMotionParameter4(kStartEntry, &p4, 0);
        waitTimeOk = drive->ReadNextMotionConditionValueA(kStartEntry, &waitTime, 0);
        velocity = p1 > 0 ? p1 : static_cast<Int32>(autoVelocity);
        velocityOk = p1Ok && (p1 > 0 || autoVelocityOk);
        acceleration = p2 > 0 ? static_cast<Uint32>(p2) : autoAcceleration;
        accelerationOk = p2Ok && (p2 > 0 || autoAccelerationOk);
        if (p4 > 0)
            jerk = static_cast<Uint32>(p4);
        jerkOk = p4Ok && (p4 > 0 || jerkOk);
    }
    selectTrigger(m_mode->currentIndex() != 0);
    setText(1608, ReadText(position1Ok, position1));
    setText(1623, ReadText(position2Ok, position2));
    setText(1609, ReadText(velocityOk, velocity));
    setText(1607, ReadText(accelerationOk, acceleration));
    setText(1620, ReadText(jerkOk, jerk));
    setText(1622, ReadText(waitTimeOk, static_cast<Uint32>(waitTime)));
    if (!m_start->isChecked())
        showBandwidth(gains.bandwidth, gains.bandwidthOk);
    Uint32 controlMode = 0;
    Uint8 set = 0;
    const bool controlModeOk = drive->ReadVelocityControlMode(&controlMode, 0);
    const bool setOk = drive->ReadVelocityControlParameterIndex(&set, 0);
    if (controlModeOk)
        SelectByData(m_controlMode, static_cast<int>(controlMode));
    else
        m_controlMode->setCurrentIndex(-1);
    selectSet(controlModeOk && controlMode == 0, setOk, set);
    OnSelchangeParameterSet();
    UpdateUnitLabels();
}

void CSetupVelocityDlg::LoadParameterSet(int set)
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return;
    const auto s = static_cast<Uint16>(set);
    const VelocityGains gains = ReadVelocityGains(*drive, s);
    Uint32 inertia = 0, coulomb = 0, viscous = 0;
    const bool inertiaOk = drive->ReadSystemInertia(&inertia, s, 0);
    const bool coulombOk = drive->ReadCoulombFriction(&coulomb, s, 0);
    const bool viscousOk = drive->ReadViscousFriction(&viscous, s, 0);
    showSetGains(gains);
    setText(1031, ReadText(inertiaOk, inertia));
    setText(1032, ReadText(coulombOk, coulomb));
    setText(1033, ReadText(viscousOk, viscous));
    showBandwidth(gains.bandwidth, gains.bandwidthOk);
}

void CSetupVelocityDlg::selectSet(bool common, bool setOk, Uint8 set)
{
    // Common mode works on set 0 alone; an unread set index selects none, which Apply refuses.
    if (common) {
        m_set->setCurrentIndex(0);
        m_set->setEnabled(false);
    } else {
        m_set->setCurrentIndex(setOk ? (set < 4 ? set : 0) : -1);
        m_set->setEnabled(true);
    }
}

void CSetupVelocityDlg::OnSelchangeParameterSet()
{
    if (!ConnectedDrive())
        return;
    if (m_set->currentIndex() >= 0) {
        LoadParameterSet(m_set->currentIndex());
        return;
    }
    // No set known: none of its values is shown.
    for (int id : {1603, 1605, 1126, 1613, 1604, 1606, 1031, 1032, 1033, 1619})
        setText(id, QString());
    m_pShown.clear();
    m_iShown.clear();
}

void CSetupVelocityDlg::OnSelchangeControlMode()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return;
    Uint8 set = 0;
    const bool setOk = drive->ReadVelocityControlParameterIndex(&set, 0);
    selectSet(m_controlMode->currentIndex() == 0, setOk, set);
    OnSelchangeParameterSet();
}

void CSetupVelocityDlg::OnSelchangeTuningMode()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return;
    drive->WriteModesOfOperation(static_cast<Int8>(m_mode->currentData().toInt()), 0);
    ReadTuningParameters();
    const bool manual = m_mode->currentIndex() != 0;
    for (int id : {1603, 1605, 1126, 1604, 1606, 1619, 1622, 1031, 1032, 1033, 1623})
        control(id)->setEnabled(manual);
    setText(1078, manual ? "Tuning Start Position" : "Tuning Position");
    setText(1079, manual ? "Tuning End Position" : "Position2");
    selectTrigger(manual);
}

void CSetupVelocityDlg::WriteBandwidth()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive || m_set->currentIndex() < 0)
        return;
    const auto set = static_cast<Uint16>(m_set->currentIndex());
    drive->WriteVelocityBandwidth(static_cast<Uint16>(m_slider->value()), set, 0);
    // The drive derives P and I from the bandwidth.
    Uint32 p = 0, i = 0;
    const bool pOk = drive->ReadVelocityPGain(&p, set, 0);
    const bool iOk = drive->ReadVelocityIGain(&i, set, 0);
    showGains(p, pOk, i, iOk);
}

bool CSetupVelocityDlg::OnApply() { return apply(false); }

bool CSetupVelocityDlg::apply(bool selectStartRecord)
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return false;
    for (const auto& [box, name] :
         {std::pair{m_controlMode, "Velocity Control Mode"}, std::pair{m_set, "Parameter Set"}}) {
        if (box->currentIndex() < 0) {
            fw::prompter().MessageBox(
                this,
                QStringLiteral("%1 has no value: it could not be read from the drive. Nothing "
                               "was written.")
                    .arg(name),
                QString::fromUtf8(app::frame::kProductName), fw::MB_OK | fw::MB_ICONWARNING);
            return false;
        }
    }
    EntryReader reader(this);
    auto read = [&](int id, const char* name, IntRange range) {
        return reader.Read(control<QLineEdit>(id), name, range);
    };
    const auto acceleration = static_cast<Uint32>(read(1607, "Tuning Acceleration", kUint32Range));
    const auto velocity = static_cast<Int32>(read(1609, "Tuning Velocity", {0, 2147483647}));
    const auto position1 = static_cast<Int32>(read(1608, "Position1", kInt32Range));
    const auto position2 = static_cast<Int32>(read(1623, "Position2", kInt32Range));
    const auto jerk = static_cast<Uint32>(read(1620, "Jerk", {0, 2147483647}));
    const auto waitTime = static_cast<Int32>(read(1622, "Wait Time", {0, 2147483647}));
    const auto bandwidth = static_cast<Uint16>(read(1613, "Velocity Bandwidth", kUint16Range));
    const std::optional<bool> lin = linear();
    const IntRange gainRange = lin.value_or(false) ? kLinearGainRange : kUint32Range;
    const auto pShown = static_cast<Uint32>(read(1603, "Velocity Control P-Gain", gainRange));
    const auto iShown = static_cast<Uint32>(read(1605, "Velocity Control I-Gain", gainRange));
    const auto alpha = static_cast<Uint32>(read(1126, "Velocity Control Alpha Gain", kUint32Range));
    const auto vff = static_cast<Uint8>(read(1604, "Velocity Feed-Forward Gain", kUint8Range));
    const auto aff = static_cast<Uint8>(read(1606, "Acceleration Feed-Forward Gain", kUint8Range));
    const auto positionP =
        static_cast<Uint32>(read(1619, "Position Controller P-Gain", kUint32Range));
    const auto inertia = static_cast<Uint32>(read(1031, "System Inertia", kUint32Range));
    const auto coulomb = static_cast<Uint32>(read(1032, "Coulomb(Static) Friction", kUint32Range));
    const auto viscous = static_cast<Uint32>(read(1033, "Viscous Friction", kUint32Range));
    if (!reader.Finish())
        return false;
    // Typed gains of an axis whose motor type is unread have no known scale.
    if (!lin)
        return RefuseUnreadValue(this, "Motor Type");

    if (selectStartRecord)
        drive->WriteTargetMotionIndex(drive->GetMotionEntryIndex(kStartEntry), 0);
    drive->WriteModesOfOperation(static_cast<Int8>(m_mode->currentData().toInt()), 0);
    // Without a profile selection the drive's profile type stays as it is.
    if (const std::optional<int> selected = SelectedCode(m_profile)) {
        const auto wanted = static_cast<Int16>(*selected);
        if (drivemodel::ReadValue(*drive, &CDeviceManager::ReadMotionProfileType, 0).value()
            != wanted)
            drive->WriteMotionProfileType(wanted, 0);
    }
    if (m_mode->currentIndex() == 0) {
        drive->WriteAutoTuningPosition(position1, 0);
        drive->WriteAutoTuningVelocity(static_cast<Uint32>(velocity), 0);
        drive->WriteAutoTuningAcceleration(acceleration, 0);
        drive->WriteSinusoidalProfileJerk(jerk, 0);
    }
    // A gain whose text was not changed goes back as read: the thousandths lose its last digits.
    auto gain = [this, lin](Uint32 shown, int id, const QString& lastShown, Uint32 driveValue) {
        if (control<QLineEdit>(id)->text().trimmed() == lastShown)
            return driveValue;
        return *lin ? shown * 1000u : shown;
    };
    const Uint32 p = gain(pShown, 1603, m_pShown, m_pGain);
    const Uint32 i = gain(iShown, 1605, m_iShown, m_iGain);
    const auto controlMode = static_cast<Uint32>(m_controlMode->currentIndex());
    const auto set = static_cast<Uint16>(m_set->currentIndex());
    drive->WriteVelocityControlMode(controlMode, 0);
    drive->WriteVelocityControlParameterIndex(static_cast<Uint8>(set), 0);
    drive->WriteVelocityBandwidth(bandwidth, set, 0);
    drive->WriteVelocityPGain(p, set, 0);
    drive->WriteVelocityIGain(i, set, 0);
    drive->WriteVelocityAlphaGain(alpha, set, 0);
    drive->WriteVelocityFeedForwardGain(vff, set, 0);
    drive->WriteAccelerationFeedForwardGain(aff, set, 0);
    drive->WritePositionPGain(positionP, set, 0);
    drive->WriteSystemInertia(inertia, set, 0);
    drive->WriteCoulombFriction(coulomb, set, 0);
    drive->WriteViscousFriction(viscous, set, 0);
    m_pGain = p;
    m_iGain = i;
    m_pShown = control<QLineEdit>(1603)->text().trimmed();
    m_iShown = control<QLineEdit>(1605)->text().trimmed();

    const Uint16 e30 = drive->GetMotionEntryIndex(kStartEntry);
    const Uint16 e31 = drive->GetMotionEntryIndex(kEndEntry);
    drive->WriteTargetMotionIndex(e30, 0);
    const struct {
        Uint16 entry;
        Int32 target;
        Uint16 next;
    } records[] = {{kStartEntry, position1, e31}, {kEndEntry, position2, e30}};
    for (const auto& r : records) {
        drive->WriteMotionModeOfOperation(r.entry, kRecordProfilePosition, 0);
        drive->WriteMotionTarget(r.entry, r.target, 0);
        drive->WriteMotionParameter1(r.entry, velocity, 0);
        drive->WriteMotionParameter2(r.entry, static_cast<Int32>(acceleration), 0);
        drive->WriteMotionParameter3(r.entry, static_cast<Int32>(acceleration), 0);
        drive->WriteMotionParameter4(r.entry, static_cast<Int32>(jerk), 0);
        drive->WriteNextMotionConditionTypeA(r.entry, kConditionReachedAndWait, 0);
        drive->WriteNextMotionConditionValueA(r.entry, waitTime, 0);
        drive->WriteNextMotionIndexA(r.entry, r.next, 0);
        drive->WriteNextMotionIndexB(r.entry, 0, 0);
        drive->WriteNextMotionConditionTypeB(r.entry, 0, 0);
    }
    return true;
}

void CSetupVelocityDlg::resetStart()
{
    m_start->setEnabled(true);
    m_mode->setEnabled(true);
    m_start->setText("START");
    m_start->setChecked(false);
}

void CSetupVelocityDlg::OnStart()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive) {
        m_start->setChecked(false);
        return;
    }
    if (!apply(true)) {
        m_start->setChecked(false);
        return;
    }
    Int8 display = 0;
    if (!drive->ReadModesOfOperationDisplay(&display, 0))
        display = 0;
    if (display == kModeMotionList) {
        setManualTuning(true);
        m_start->setChecked(true);
        m_start->setEnabled(false);
        m_mode->setEnabled(false);
        session().SetServoState(*drive, true);
        enableAndStart(*drive, kControlStartMotionList);
        m_tuning = {RunningTuning::Kind::VelocityManual, drive};
        return;
    }
    if (display != kModeVelocityTuning) {
        m_start->setChecked(false);
        return;
    }
    drive->WriteBufferTriggerMode(0, 0);
    drive->WriteBufferSampleInterval(20, 0);
    for (int channel = 0; channel < 6; ++channel)
        MapTraceChannel(*drive, host(), kCaptureSignals[channel], channel);
    if (!confirmTuningStart("Do you want to start auto tuning?")) {
        m_start->setChecked(false);
        return;
    }
    m_start->setChecked(true);
    m_start->setEnabled(false);
    m_mode->setEnabled(false);
    // A status of an earlier tuning must not end this one.
    m_tuningStatus = 0;
    session().SetServoState(*drive, true);
    enableAndStart(*drive, cia402::kCommandEnableOperation | cia402::kControlNewSetPoint);
    m_start->setText("Tuning...");
    m_tuning = {RunningTuning::Kind::VelocityAuto, drive};
    SetTimer(IDT_VELOCITY_TUNING, 250);
}

void CSetupVelocityDlg::OnHalt() { halt(false); }

void CSetupVelocityDlg::halt(bool leaving)
{
    KillTimer(IDT_VELOCITY_TUNING);
    const RunningTuning tuning = m_tuning;
    m_tuning = {};
    CDeviceManager* drive = session().handle() >= 0 ? haltTarget(tuning) : nullptr;
    if (drive && servoOnNow(*drive)) {
        // Nobody watches an auto tuning once the page has gone, and a drive may resume it
        // after a pulse: the halt is held until the next Start's controlwords.
        if (leaving && tuning.kind == RunningTuning::Kind::VelocityAuto) {
            drive->WriteControlWord(cia402::kCommandEnableOperation | cia402::kControlHalt, 0);
            HoldHalt(*drive);
        } else
            session().HaltPulse(*drive);
    }
    resetStart();
    stopCapture();
}

void CSetupVelocityDlg::StopTuningAll()
{
    KillTimer(IDT_VELOCITY_TUNING);
    m_tuning = {};
    if (session().handle() >= 0) {
        for (const auto& drive : session().drives()) {
            Uint16 status = 0;
            if (drive && drive->ReadStatusWord(&status, 0) >= 0 && cia402::isServoOn(status)) {
                drive->WriteControlWord(cia402::kCommandEnableOperation | cia402::kControlHalt, 0);
                HoldHalt(*drive);
            }
        }
    }
    resetStart();
    stopCapture();
}

void CSetupVelocityDlg::completion()
{
    CDeviceManager* drive = m_tuning.liveDrive(session());
    if (!drive) {
        KillTimer(IDT_VELOCITY_TUNING);
        m_tuning = {};
        resetStart();
        return;
    }
    Uint16 status = m_tuningStatus;
    app::session::LinkWatch link(session());
    if (drive->ReadStatusWord(&status, 0) >= 0)
        m_tuningStatus = status;
    if (link.Lost())
        return;
    // Bit 13 alone may be a following error during the move: only bit 10 ends the tuning.
    if (!(m_tuningStatus & cia402::kStatusTargetReached))
        return;
    KillTimer(IDT_VELOCITY_TUNING);
    m_tuning = {};
    if (m_tuningStatus & cia402::kStatusFollowingError) {
        message("Velocity Auto Tuning Fail");
        session().SetServoState(*drive, false);
    } else {
        ReadTuningParameters();
        message("Velocity Auto Tuning is completed.");
        fw::SendMessage(host().frameWindow(), app::frame::WM_SCOPE_VELOCITY_TUNED);
    }
    resetStart();
}

void CSetupVelocityDlg::monitor()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive || !isVisible())
        return;
    app::session::LinkWatch link(session());
    if (!ShowActualValues(*drive, link, control<QLineEdit>(1624), control<QLineEdit>(1028),
                          control<QLineEdit>(1029)))
        return;
    Uint16 status = 0;
    const bool read = drive->ReadStatusWord(&status, 0) >= 0;
    if (link.Lost() || !read)
        return;
    m_statusText = "0x" + QString::number(status, 16).toUpper().rightJustified(4, '0');
    setText(1030, m_statusText);
    m_monitorState = status & cia402::kStateBitsMask;
}

void CSetupVelocityDlg::OnTimer(int id)
{
    if (id == IDT_VELOCITY_TUNING)
        completion();
    else if (id == IDT_VELOCITY_MONITOR)
        monitor();
}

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
    setText(1114, !lin ? "?" : *lin ? "ug" : "mg*cm2");
    setText(1115, !lin ? "?" : *lin ? "uN" : "uNm");
    setText(1116, !lin ? "?" : *lin ? "uN/(m/s)" : "uNm/(rad/s)");
}

} // namespace pages
