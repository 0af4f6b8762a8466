#include "pages/setup_motor_dlg.h"

#include "app/frame/product.h"
#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "drivemodel/cia402_state.h"
#include "drivemodel/device_manager.h"
#include "framework/prompter.h"
#include "pages/page_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace pages {

uint32_t PerMilleToMilliamps(uint16_t perMille, uint32_t ratedMilliamps)
{
    const uint32_t product = static_cast<uint32_t>(perMille) * ratedMilliamps;
    return static_cast<uint32_t>(std::lround(static_cast<float>(product) / 1000.0f));
}

std::optional<uint16_t> MilliampsToPerMille(uint32_t milliamps, uint32_t ratedMilliamps)
{
    if (ratedMilliamps == 0)
        return std::nullopt;
    const float quotient =
        static_cast<float>(static_cast<double>(milliamps) / ratedMilliamps * 1000.0);
    const double rounded = std::round(static_cast<double>(quotient));
    if (rounded > 65535.0)
        return std::nullopt;
    return static_cast<uint16_t>(rounded);
}

std::optional<uint32_t> TorqueConstantFrom(uint32_t ratedTorque, uint32_t ratedMilliamps)
{
    if (ratedMilliamps == 0)
        return std::nullopt;
    const double value =
        std::trunc(static_cast<double>(ratedTorque) / (ratedMilliamps / 1000.0) * 1000.0);
    if (value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

Increments EncoderIncrements(int sensorType, bool linear, double pitchMm, uint8_t polePairs)
{
    double base = 0;
    if (sensorType == kSensorAnalogHall)
        base = 16384;
    else if (sensorType == kSensorHall)
        base = 6;
    else
        return {};
    double value = base;
    if (linear) {
        if (pitchMm != 0)
            value = std::trunc(1000.0 / pitchMm * base);
    } else if (polePairs != 0) {
        value = polePairs * base;
    }
    if (!(value <= std::numeric_limits<uint32_t>::max()))
        return {true, true, 0};
    return {true, false, static_cast<uint32_t>(value)};
}

namespace {

using Id = CSetupMotorDlg::ControlId;

struct EditRow {
    int id;
    const char* label;
    int boxId; // 0: a plain label
    int unitId;
    const char* unit;
};
const EditRow kRows[] = {
    {Id::kRatedCurrentEdit, "Rated Current", 0, 0, "mA (rms)"},
    {Id::kMaxCurrentEdit, "Maximum Current", 0, 0, "mA (rms)"},
    {Id::kMaxSpeedEdit, "Maximum Motor Speed", 0, Id::kSpeedUnit, "RPM or mm/s"},
    {Id::kRatedTorqueEdit, "Motor Rated Torque", 0, Id::kTorqueUnit, "mNm or mN"},
    {Id::kTorqueConstantEdit, "Torque Constant", Id::kTorqueConstantBox, Id::kTorqueConstantUnit,
     "uNm/A or uN/A"},
    {Id::kBackEmfEdit, "Back-EMF Constant", Id::kBackEmfBox, Id::kBackEmfUnit,
     "uV(rad/s) or uV(m/s)"},
    {Id::kResistanceEdit, "Resistance", Id::kResistanceBox, 0, "m\u03A9"},
    {Id::kQInductanceEdit, "Inductance (Q-Axis Inductance)", Id::kQInductanceBox, 0, "uH"},
    {Id::kDInductanceEdit, "D-Axis Inductance", Id::kDInductanceBox, 0, "uH"},
    {Id::kPolePairEdit, "Pole Pair", 0, Id::kPitchUnit, "mm"},
};

void warn(QWidget* parent, const QString& text)
{
    fw::prompter().MessageBox(parent, text, QString::fromUtf8(app::frame::kProductName),
                              fw::MB_OK | fw::MB_ICONWARNING);
}

} // namespace

CSetupMotorDlg::CSetupMotorDlg(app::frame::ViewHost& host, QWidget* parent)
    : SetupPageBase(host, parent)
{
    setObjectName("CSetupMotorDlg");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("MotorType", this), 0, 0);
    m_type = add(kTypeCombo, new QComboBox(this), "MotorType");
    grid->addWidget(m_type, 0, 1);
    int row = 1;
    for (const EditRow& r : kRows) {
        if (r.boxId) {
            auto* box = add(r.boxId, new QCheckBox(r.label, this), r.label);
            box->setLayoutDirection(Qt::RightToLeft); // the text stands left of the box
            grid->addWidget(box, row, 0);
        } else if (r.id == kPolePairEdit) {
            grid->addWidget(add(kPolePairLabel, new QLabel(r.label, this), r.label), row, 0);
        } else {
            grid->addWidget(new QLabel(r.label, this), row, 0);
        }
        grid->addWidget(add(r.id, new QLineEdit(this), r.label), row, 1);
        auto* unit = new QLabel(QString::fromUtf8(r.unit), this);
        if (r.unitId)
            add(r.unitId, unit, r.label + QStringLiteral(" Unit"));
        grid->addWidget(unit, row, 2);
        ++row;
    }
    auto* apply = add(kApplyButton, new QPushButton("Apply", this), "Apply");
    grid->addWidget(apply, row, 1);
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(3, 1);

    const struct {
        const char* text;
        int code;
    } kTypes[] = {{"Brushed DC Motor", kMotorBrushedDc},
                  {"Sinusoidal PM BL Motor", kMotorSinusoidalPm},
                  {"Trapezoidal PM BL Motor", kMotorTrapezoidalPm},
                  {"Linear Brushed DC Motor", kMotorLinearBrushedDc},
                  {"Linear Sinusoidal PM BL Motor", kMotorLinearSinusoidalPm},
                  {"Linear Voice Coil Motor", kMotorLinearVoiceCoil}};
    for (const auto& t : kTypes)
        m_type->addItem(t.text, t.code);
    m_type->setCurrentIndex(0);
    torqueConstantBox()->setChecked(true);
    for (QLineEdit* e : {torqueConstant(), backEmf(), resistance(), qInductance(), dInductance()})
        e->setEnabled(false);
    torqueConstant()->setEnabled(true);

    connect(m_type, &QComboBox::activated, this, [this] { OnMotorTypeChosen(); });
    connect(torqueConstantBox(), &QCheckBox::clicked, this, [this] { OnTorqueConstantBox(); });
    connect(backEmfBox(), &QCheckBox::clicked, this, [this] { OnBackEmfBox(); });
    connect(qInductanceBox(), &QCheckBox::clicked, this,
            [this](bool on) { qInductance()->setEnabled(on); });
    connect(resistanceBox(), &QCheckBox::clicked, this,
            [this](bool on) { resistance()->setEnabled(on); });
    connect(dInductanceBox(), &QCheckBox::clicked, this, [this](bool on) {
        dInductance()->setEnabled(on);
        if (!on)
            dInductance()->setText(qInductance()->text());
    });
    connect(qInductance(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!dInductanceBox()->isChecked())
            dInductance()->setText(text);
    });
    for (QLineEdit* e : {ratedCurrent(), ratedTorque()})
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!torqueConstantBox()->isChecked())
                RecomputeTorqueConstant();
        });
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    OnMotorTypeChosen();
    swallowEnterAndEscape();
}

QLineEdit* CSetupMotorDlg::edit(int id) const { return control<QLineEdit>(id); }
QCheckBox* CSetupMotorDlg::box(int id) const { return control<QCheckBox>(id); }
QLabel* CSetupMotorDlg::label(int id) const { return control<QLabel>(id); }

void CSetupMotorDlg::Reload(ReloadReason) { ReadMotorParameters(); }

void CSetupMotorDlg::OnShowPage(bool shown)
{
    if (shown && ConnectedDrive())
        ReadMotorParameters();
}

void CSetupMotorDlg::RecomputeTorqueConstant()
{
    const std::optional<int64_t> rated = ParseInteger(ratedCurrent()->text(), kUint32Range);
    const std::optional<int64_t> torque = ParseInteger(ratedTorque()->text(), kUint32Range);
    if (!rated || !torque)
        return;
    const std::optional<uint32_t> k =
        TorqueConstantFrom(static_cast<uint32_t>(*torque), static_cast<uint32_t>(*rated));
    if (k)
        torqueConstant()->setText(QString::number(*k));
}

void CSetupMotorDlg::OnTorqueConstantBox()
{
    const bool on = torqueConstantBox()->isChecked();
    torqueConstant()->setEnabled(on);
    if (!on)
        RecomputeTorqueConstant();
}

void CSetupMotorDlg::OnBackEmfBox()
{
    const bool on = backEmfBox()->isChecked();
    backEmf()->setEnabled(on);
    if (on)
        return;
    backEmf()->setText(torqueConstant()->text());
    Uint32 value = 0;
    if (CDeviceManager* drive = ConnectedDrive(); drive && drive->ReadBackEmfConstant(&value, 0))
        backEmf()->setText(QString::number(value));
}

void CSetupMotorDlg::SetUnitLabels(bool linear, bool connected, uint32_t firmwareWord)
{
    label(kSpeedUnit)->setText(linear ? "mm/s" : "RPM");
    label(kTorqueUnit)->setText(linear ? "mN" : "mNm");
    label(kTorqueConstantUnit)->setText(linear ? "uN/A" : "uNm/A");
    label(kBackEmfUnit)->setText(linear ? "uV(m/s)" : "uV(rad/s)");
    if (linear)
        label(kPitchUnit)->setText(!connected || PitchToMagnetPitch(firmwareWord) ? "um" : "mm");
}

void CSetupMotorDlg::OnMotorTypeChosen()
{
    const int type = SelectedCode(m_type).value_or(0);
    const bool fixed =
        type == kMotorBrushedDc || type == kMotorLinearBrushedDc || type == kMotorLinearVoiceCoil;
    const bool pitch = type == kMotorLinearBrushedDc || type == kMotorLinearVoiceCoil
                       || type == kMotorLinearSinusoidalPm || type == kMotorLinearTrapezoidalPm;
    if (fixed)
        polePair()->setText("1");
    polePair()->setEnabled(!fixed);
    polePairLabel()->setText(pitch ? "Magnetic Pitch" : "Pole Pair");
    label(kPitchUnit)->setVisible(pitch);
    CDeviceManager* drive = ConnectedDrive();
    SetUnitLabels((type & kLinearMotorBit) != 0, drive != nullptr,
                  drive ? drive->m_firmwareVersionX10000 : 0);
}

void CSetupMotorDlg::ReadMotorParameters()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return;
    // A failed read leaves its edit empty and the type without a selection, so that Apply
    // cannot write a value that was never read.
    auto show = [](QLineEdit* e, bool ok, int64_t value) {
        e->setText(ok ? QString::number(value) : QString());
    };
    Uint16 type = 0;
    const bool typeOk = drive->ReadMotorType(&type, 0);
    if (typeOk)
        SelectCode(m_type, type);
    else
        ClearCode(m_type);
    Uint32 rated = 0, speed = 0, torque = 0, k = 0, emf = 0, q = 0, d = 0;
    Uint16 maxCurrent = 0, ohms = 0;
    Uint8 poles = 0;
    const bool ratedOk = drive->ReadMotorRatedCurrent(&rated, 0);
    show(ratedCurrent(), ratedOk, rated);
    const bool maxOk = drive->ReadMaximumCurrent(&maxCurrent, 0);
    show(edit(kMaxCurrentEdit), maxOk && ratedOk, PerMilleToMilliamps(maxCurrent, rated));
    bool ok = drive->ReadMaximumSpeed(&speed, 0);
    show(edit(kMaxSpeedEdit), ok, speed);
    ok = drive->ReadMotorRatedTorque(&torque, 0);
    show(ratedTorque(), ok, torque);
    ok = drive->ReadTorqueConstant(&k, 0);
    show(torqueConstant(), ok, k);
    ok = drive->ReadBackEmfConstant(&emf, 0);
    show(backEmf(), ok, emf);
    ok = drive->ReadMotorResistance(&ohms, 0);
    show(resistance(), ok, ohms);
    ok = drive->ReadQAxisInductance(&q, 0);
    show(qInductance(), ok, q);
    ok = drive->ReadDAxisInductance(&d, 0);
    show(dInductance(), ok, d);
    ok = drive->ReadMotorPolePair(&poles, 0);
    show(polePair(), ok, poles);
    const bool linear = typeOk && (type & kLinearMotorBit) != 0;
    if (linear && PitchToMagnetPitch(drive->m_firmwareVersionX10000)) {
        Uint32 pitch = 0;
        ok = drive->ReadMagnetPitch(&pitch, 0);
        show(polePair(), ok, pitch);
    }
    OnMotorTypeChosen();
    SetUnitLabels(linear, true, drive->m_firmwareVersionX10000);
}

void CSetupMotorDlg::OnApply()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return;
    std::optional<Entries> entries = parseEntries(*drive);
    if (!entries || !checkEntries(*drive, *entries) || !confirmServoOff(*drive))
        return;
    WaitCursor wait;
    writeMotorModel(*drive, *entries);
    writeWindingAndPoles(*drive, *entries);
    showApplied(*drive);
}

std::optional<CSetupMotorDlg::Entries> CSetupMotorDlg::parseEntries(const CDeviceManager& drive)
{
    const std::optional<int> chosen = SelectedCode(m_type);
    if (!chosen) {
        RefuseEmptyChoice(this, "MotorType");
        return std::nullopt;
    }
    Entries e;
    e.type = static_cast<Uint16>(*chosen);
    e.linear = (e.type & kLinearMotorBit) != 0;
    e.fixed = FixedPolePairType(e.type);
    e.magnetPitch = !e.fixed && e.linear && PitchToMagnetPitch(drive.m_firmwareVersionX10000);

    // Every value to be written is checked before the first write.
    EntryReader reader(this);
    auto read = [&](QLineEdit* edit, const QString& field, IntRange range) {
        return reader.Read(edit, field, range);
    };
    e.rated = static_cast<Uint32>(read(ratedCurrent(), "Rated Current", kUint32Range));
    e.maxMilliamps =
        static_cast<Uint32>(read(edit(kMaxCurrentEdit), "Maximum Current", kUint32Range));
    e.speed = static_cast<Uint32>(read(edit(kMaxSpeedEdit), "Maximum Motor Speed", kUint32Range));
    e.torque = static_cast<Uint32>(read(ratedTorque(), "Motor Rated Torque", kUint32Range));
    auto optional = [&](QCheckBox* box, QLineEdit* edit, const char* field, IntRange range) {
        return box->isChecked() ? read(edit, field, range) : 0;
    };
    e.torqueConstant = static_cast<Uint32>(
        optional(torqueConstantBox(), torqueConstant(), "Torque Constant", kUint32Range));
    e.backEmf =
        static_cast<Uint32>(optional(backEmfBox(), backEmf(), "Back-EMF Constant", kUint32Range));
    e.qInductance = static_cast<Uint32>(
        optional(qInductanceBox(), qInductance(), "Inductance (Q-Axis Inductance)", kUint32Range));
    e.dInductance = static_cast<Uint32>(
        optional(dInductanceBox(), dInductance(), "D-Axis Inductance", kUint32Range));
    e.resistance =
        static_cast<Uint16>(optional(resistanceBox(), resistance(), "Resistance", kUint16Range));
    if (!e.fixed)
        e.polePairOrPitch =
            read(polePair(), polePairLabel()->text(), e.magnetPitch ? kUint32Range : kUint8Range);
    if (!reader.Finish())
        return std::nullopt;
    return e;
}

bool CSetupMotorDlg::checkEntries(CDeviceManager& drive, Entries& e)
{
    if (e.rated == 0) {
        warn(this, "Rated Current: a rated current of 0 gives no maximum current. Nothing was "
                   "written.");
        return false;
    }
    const std::optional<uint16_t> perMille = MilliampsToPerMille(e.maxMilliamps, e.rated);
    if (!perMille) {
        warn(this, "Maximum Current: more than 65535 per mille of the rated current. Nothing was "
                   "written.");
        return false;
    }
    e.maxPerMille = *perMille;
    const double pitchMm = e.fixed         ? 0.0
                           : e.magnetPitch ? static_cast<double>(e.polePairOrPitch) / 1000.0
                                           : static_cast<double>(e.polePairOrPitch);
    e.polePairs = static_cast<uint8_t>(e.fixed ? 1 : e.polePairOrPitch);

    // The sensor types decide the increments; both are known before anything is written.
    Uint8 sensor1 = 0, sensor2 = 0;
    const bool sensor1Ok = drive.ReadPositionSensor1Type(&sensor1, 0);
    const bool sensor2Ok = drive.ReadPositionSensor2Type(&sensor2, 0);
    e.sensor1 =
        sensor1Ok ? EncoderIncrements(sensor1, e.linear, pitchMm, e.polePairs) : Increments{};
    e.sensor2 =
        sensor2Ok ? EncoderIncrements(sensor2, e.linear, pitchMm, e.polePairs) : Increments{};
    if (e.sensor1.refused || e.sensor2.refused) {
        warn(this, polePairLabel()->text()
                       + ": the encoder increments of this pitch exceed 32 bits. Nothing was "
                         "written.");
        return false;
    }
    return true;
}

bool CSetupMotorDlg::confirmServoOff(CDeviceManager& drive)
{
    // An axis whose state is unknown may be enabled: it is not written without the question.
    Uint16 status = 0;
    if (drive.ReadStatusWord(&status, 0) < 0) {
        warn(this, "The status word could not be read. Nothing was written.");
        return false;
    }
    if (drivemodel::cia402::isOperationEnabled(status)) {
        if (fw::prompter().MessageBox(this,
                                      "WARNING: Servo On state.\n\rDo you want to proceed with "
                                      "Servo Off and Apply Parameters?",
                                      "Apply Parameters", fw::MB_YESNO | fw::MB_ICONQUESTION)
            != fw::IDYES)
            return false;
        session().SetServoState(false);
    }
    return true;
}

void CSetupMotorDlg::writeMotorModel(CDeviceManager& drive, const Entries& e)
{
    m_driveMotorType = 0;
    if (!drive.ReadMotorType(&m_driveMotorType, 0))
        m_driveMotorType = 0;
    drive.WriteMotorType(e.type, 0);
    if (e.fixed) {
        drive.WriteMotorPolePair(Uint8{1}, 0);
        const Uint8 phase = 0;
        drive.WriteMotorPhase(&phase);
    }
    drive.WriteMotorRatedCurrent(e.rated, 0);
    drive.WriteMaximumCurrent(e.maxPerMille, 0);
    drive.WriteMaximumSpeed(e.speed, 0);
    drive.WriteMotorRatedTorque(e.torque, 0);

    Uint32 driveK = 0, driveEmf = 0;
    if (!drive.ReadTorqueConstant(&driveK, 0))
        driveK = 0;
    const Uint32 newK = torqueConstantBox()->isChecked() ? e.torqueConstant : 0;
    if (torqueConstantBox()->isChecked())
        drive.WriteTorqueConstant(newK, 0);
    if (!drive.ReadBackEmfConstant(&driveEmf, 0))
        driveEmf = 0;
    const Uint32 newEmf = backEmfBox()->isChecked() ? e.backEmf : driveEmf;
    if (backEmfBox()->isChecked())
        drive.WriteBackEmfConstant(newEmf, 0);

    // The model change mark is written only over a control word that was read.
    Uint16 control = 0;
    if (drive.ReadAdvancedControlWord(&control, 0)
        && (e.type != m_driveMotorType || newK != driveK || newEmf != driveEmf))
        drive.WriteAdvancedControlWord(static_cast<Uint16>(control | 0x0004), 0);
}

void CSetupMotorDlg::writeWindingAndPoles(CDeviceManager& drive, const Entries& e)
{
    if (qInductanceBox()->isChecked())
        drive.WriteQAxisInductance(e.qInductance, 0);
    if (dInductanceBox()->isChecked())
        drive.WriteDAxisInductance(e.dInductance, 0);
    if (resistanceBox()->isChecked())
        drive.WriteMotorResistance(e.resistance, 0);

    if (e.fixed)
        drive.WriteMotorPolePair(Uint8{1}, 0);
    else if (e.magnetPitch)
        drive.WriteMagnetPitch(static_cast<Uint32>(e.polePairOrPitch), 0);
    else
        drive.WriteMotorPolePair(e.polePairs, 0);

    if (e.sensor1.write)
        drive.WritePositionEncoderIncrement(e.sensor1.value, 0);
    // Sensor 2's increments go to its own object for both hall kinds.
    if (e.sensor2.write)
        drive.WritePositionSensor2Increments(e.sensor2.value, 0);
}

void CSetupMotorDlg::showApplied(CDeviceManager& drive)
{
    Uint32 shownEmf = 0;
    const bool emfOk = drive.ReadBackEmfConstant(&shownEmf, 0);
    backEmf()->setText(emfOk ? QString::number(shownEmf) : QString());
    host().UpdateUnitStrings();
}

} // namespace pages
