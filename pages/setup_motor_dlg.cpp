#include "pages/setup_motor_dlg.h"

#include "app/product.h"
#include "app/servo_functions.h"
#include "app/view_host.h"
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

} // namespace pages

namespace {

struct EditRow {
    int id;
    const char* label;
    int boxId; // 0: a plain label
    int unitId;
    const char* unit;
};
const EditRow kRows[] = {
    {1204, "Rated Current", 0, 0, "mA (rms)"},
    {1205, "Maximum Current", 0, 0, "mA (rms)"},
    {1206, "Maximum Motor Speed", 0, 1611, "RPM or mm/s"},
    {1207, "Motor Rated Torque", 0, 1072, "mNm or mN"},
    {1211, "Torque Constant", 1217, 1074, "uNm/A or uN/A"},
    {1208, "Back-EMF Constant", 1218, 1073, "uV(rad/s) or uV(m/s)"},
    {1210, "Resistance", 1216, 0, "m\u03A9"},
    {1212, "Inductance (Q-Axis Inductance)", 1214, 0, "uH"},
    {1213, "D-Axis Inductance", 1215, 0, "uH"},
    {1209, "Pole Pair", 0, 1219, "mm"},
};

void warn(QWidget* parent, const QString& text)
{
    fw::prompter().MessageBox(parent, text, QString::fromUtf8(kProductName),
                              fw::MB_OK | fw::MB_ICONWARNING);
}

} // namespace

using namespace pages;

CSetupMotorDlg::CSetupMotorDlg(ViewHost& host, QWidget* parent) : SetupPageBase(host, parent)
{
    setObjectName("CSetupMotorDlg");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("MotorType", this), 0, 0);
    m_type = add(1203, new QComboBox(this), "MotorType");
    grid->addWidget(m_type, 0, 1);
    int row = 1;
    for (const EditRow& r : kRows) {
        if (r.boxId) {
            auto* box = add(r.boxId, new QCheckBox(r.label, this), r.label);
            box->setLayoutDirection(Qt::RightToLeft); // the text stands left of the box
            grid->addWidget(box, row, 0);
        } else if (r.id == 1209) {
            grid->addWidget(add(1201, new QLabel(r.label, this), r.label), row, 0);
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
    auto* apply = add(1202, new QPushButton("Apply", this), "Apply");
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
    box(1217)->setChecked(true);
    for (int id : {1211, 1208, 1210, 1212, 1213})
        edit(id)->setEnabled(false);
    edit(1211)->setEnabled(true);

    connect(m_type, &QComboBox::activated, this, [this] { OnMotorTypeChosen(); });
    connect(box(1217), &QCheckBox::clicked, this, [this] { OnTorqueConstantBox(); });
    connect(box(1218), &QCheckBox::clicked, this, [this] { OnBackEmfBox(); });
    connect(box(1214), &QCheckBox::clicked, this, [this](bool on) { edit(1212)->setEnabled(on); });
    connect(box(1216), &QCheckBox::clicked, this, [this](bool on) { edit(1210)->setEnabled(on); });
    connect(box(1215), &QCheckBox::clicked, this, [this](bool on) {
        edit(1213)->setEnabled(on);
        if (!on)
            edit(1213)->setText(edit(1212)->text());
    });
    connect(edit(1212), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!box(1215)->isChecked())
            edit(1213)->setText(text);
    });
    for (int id : {1204, 1207})
        connect(edit(id), &QLineEdit::textChanged, this, [this] {
            if (!box(1217)->isChecked())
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
    const std::optional<int64_t> rated = ParseInteger(edit(1204)->text(), kUint32Range);
    const std::optional<int64_t> torque = ParseInteger(edit(1207)->text(), kUint32Range);
    if (!rated || !torque)
        return;
    const std::optional<uint32_t> k =
        TorqueConstantFrom(static_cast<uint32_t>(*torque), static_cast<uint32_t>(*rated));
    if (k)
        edit(1211)->setText(QString::number(*k));
}

void CSetupMotorDlg::OnTorqueConstantBox()
{
    const bool on = box(1217)->isChecked();
    edit(1211)->setEnabled(on);
    if (!on)
        RecomputeTorqueConstant();
}

void CSetupMotorDlg::OnBackEmfBox()
{
    const bool on = box(1218)->isChecked();
    edit(1208)->setEnabled(on);
    if (on)
        return;
    edit(1208)->setText(edit(1211)->text());
    Uint32 value = 0;
    if (CDeviceManager* drive = ConnectedDrive(); drive && drive->ReadBackEmfConstant(&value, 0))
        edit(1208)->setText(QString::number(value));
}

void CSetupMotorDlg::SetUnitLabels(bool linear, bool connected, uint32_t firmwareWord)
{
    label(1611)->setText(linear ? "mm/s" : "RPM");
    label(1072)->setText(linear ? "mN" : "mNm");
    label(1074)->setText(linear ? "uN/A" : "uNm/A");
    label(1073)->setText(linear ? "uV(m/s)" : "uV(rad/s)");
    if (linear)
        label(1219)->setText(!connected || PitchToMagnetPitch(firmwareWord) ? "um" : "mm");
}

void CSetupMotorDlg::OnMotorTypeChosen()
{
    const int type = SelectedCode(m_type).value_or(0);
    const bool fixed =
        type == kMotorBrushedDc || type == kMotorLinearBrushedDc || type == kMotorLinearVoiceCoil;
    const bool pitch = type == kMotorLinearBrushedDc || type == kMotorLinearVoiceCoil
                       || type == kMotorLinearSinusoidalPm || type == kMotorLinearTrapezoidalPm;
    if (fixed)
        edit(1209)->setText("1");
    edit(1209)->setEnabled(!fixed);
    label(1201)->setText(pitch ? "Magnetic Pitch" : "Pole Pair");
    label(1219)->setVisible(pitch);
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
    auto show = [this](int id, bool ok, int64_t value) {
        edit(id)->setText(ok ? QString::number(value) : QString());
    };
    Uint16 type = 0;
    const bool typeOk = drive->ReadMotorType(&type, 0);
    if (typeOk)
        SelectCode(m_type, type);
    else
        ClearCode(m_type);
    Uint32 rated = 0, speed = 0, torque = 0, k = 0, emf = 0, q = 0, d = 0;
    Uint16 maxCurrent = 0, resistance = 0;
    Uint8 poles = 0;
    const bool ratedOk = drive->ReadMotorRatedCurrent(&rated, 0);
    show(1204, ratedOk, rated);
    const bool maxOk = drive->ReadMaximumCurrent(&maxCurrent, 0);
    show(1205, maxOk && ratedOk, PerMilleToMilliamps(maxCurrent, rated));
    bool ok = drive->ReadMaximumSpeed(&speed, 0);
    show(1206, ok, speed);
    ok = drive->ReadMotorRatedTorque(&torque, 0);
    show(1207, ok, torque);
    ok = drive->ReadTorqueConstant(&k, 0);
    show(1211, ok, k);
    ok = drive->ReadBackEmfConstant(&emf, 0);
    show(1208, ok, emf);
    ok = drive->ReadMotorResistance(&resistance, 0);
    show(1210, ok, resistance);
    ok = drive->ReadQAxisInductance(&q, 0);
    show(1212, ok, q);
    ok = drive->ReadDAxisInductance(&d, 0);
    show(1213, ok, d);
    ok = drive->ReadMotorPolePair(&poles, 0);
    show(1209, ok, poles);
    const bool linear = typeOk && (type & kLinearMotorBit) != 0;
    if (linear && PitchToMagnetPitch(drive->m_firmwareVersionX10000)) {
        Uint32 pitch = 0;
        ok = drive->ReadMagnetPitch(&pitch, 0);
        show(1209, ok, pitch);
    }
    OnMotorTypeChosen();
    SetUnitLabels(linear, true, drive->m_firmwareVersionX10000);
}

void CSetupMotorDlg::OnApply()
{
    CDeviceManager* drive = ConnectedDrive();
    if (!drive)
        return;
    const std::optional<int> chosen = SelectedCode(m_type);
    if (!chosen) {
        RefuseEmptyChoice(this, "MotorType");
        return;
    }
    const auto t = static_cast<Uint16>(*chosen);
    const bool linear = (t & kLinearMotorBit) != 0;
    const bool fixed = FixedPolePairType(t);
    const bool magnetPitch = !fixed && linear && PitchToMagnetPitch(drive->m_firmwareVersionX10000);

    // Every value to be written is checked before the first write.
    EntryReader reader(this);
    const auto rated = static_cast<Uint32>(reader.Read(edit(1204), "Rated Current", kUint32Range));
    const auto maxMa =
        static_cast<Uint32>(reader.Read(edit(1205), "Maximum Current", kUint32Range));
    const auto speed =
        static_cast<Uint32>(reader.Read(edit(1206), "Maximum Motor Speed", kUint32Range));
    const auto torque =
        static_cast<Uint32>(reader.Read(edit(1207), "Motor Rated Torque", kUint32Range));
    auto optional = [&](int boxId, int editId, const char* field, IntRange range) {
        return box(boxId)->isChecked() ? reader.Read(edit(editId), field, range) : 0;
    };
    const auto k = static_cast<Uint32>(optional(1217, 1211, "Torque Constant", kUint32Range));
    const auto emf = static_cast<Uint32>(optional(1218, 1208, "Back-EMF Constant", kUint32Range));
    const auto q =
        static_cast<Uint32>(optional(1214, 1212, "Inductance (Q-Axis Inductance)", kUint32Range));
    const auto d = static_cast<Uint32>(optional(1215, 1213, "D-Axis Inductance", kUint32Range));
    const auto resistance = static_cast<Uint16>(optional(1216, 1210, "Resistance", kUint16Range));
    int64_t n = 1;
    if (!fixed)
        n = reader.Read(edit(1209), label(1201)->text(), magnetPitch ? kUint32Range : kUint8Range);
    if (!reader.Finish())
        return;
    if (rated == 0) {
        warn(this, "Rated Current: a rated current of 0 gives no maximum current. Nothing was "
                   "written.");
        return;
    }
    const std::optional<uint16_t> perMille = MilliampsToPerMille(maxMa, rated);
    if (!perMille) {
        warn(this, "Maximum Current: more than 65535 per mille of the rated current. Nothing was "
                   "written.");
        return;
    }
    const double pitchMm = fixed         ? 0.0
                           : magnetPitch ? static_cast<double>(n) / 1000.0
                                         : static_cast<double>(n);
    const auto polePairs = static_cast<uint8_t>(fixed ? 1 : n);

    // The sensor types decide the increments; both are known before anything is written.
    Uint8 sensor1 = 0, sensor2 = 0;
    const bool sensor1Ok = drive->ReadPositionSensor1Type(&sensor1, 0);
    const bool sensor2Ok = drive->ReadPositionSensor2Type(&sensor2, 0);
    const Increments inc1 =
        sensor1Ok ? EncoderIncrements(sensor1, linear, pitchMm, polePairs) : Increments{};
    const Increments inc2 =
        sensor2Ok ? EncoderIncrements(sensor2, linear, pitchMm, polePairs) : Increments{};
    if (inc1.refused || inc2.refused) {
        warn(this, label(1201)->text()
                       + ": the encoder increments of this pitch exceed 32 bits. Nothing was "
                         "written.");
        return;
    }

    // An axis whose state is unknown may be enabled: it is not written without the question.
    Uint16 status = 0;
    if (drive->ReadStatusWord(&status, 0) < 0) {
        warn(this, "The status word could not be read. Nothing was written.");
        return;
    }
    if (drivemodel::cia402::isOperationEnabled(status)) {
        if (fw::prompter().MessageBox(this,
                                      "WARNING: Servo On state.\n\rDo you want to proceed with "
                                      "Servo Off and Apply Parameters?",
                                      "Apply Parameters", fw::MB_YESNO | fw::MB_ICONQUESTION)
            != fw::IDYES)
            return;
        SetServoState(false);
    }

    WaitCursor wait;
    m_driveMotorType = 0;
    if (!drive->ReadMotorType(&m_driveMotorType, 0))
        m_driveMotorType = 0;
    drive->WriteMotorType(t, 0);
    if (fixed) {
        drive->WriteMotorPolePair(Uint8{1}, 0);
        const Uint8 phase = 0;
        drive->WriteMotorPhase(&phase);
    }
    drive->WriteMotorRatedCurrent(rated, 0);
    drive->WriteMaximumCurrent(*perMille, 0);
    drive->WriteMaximumSpeed(speed, 0);
    drive->WriteMotorRatedTorque(torque, 0);

    Uint32 driveK = 0, driveEmf = 0;
    if (!drive->ReadTorqueConstant(&driveK, 0))
        driveK = 0;
    const Uint32 newK = box(1217)->isChecked() ? k : 0;
    if (box(1217)->isChecked())
        drive->WriteTorqueConstant(newK, 0);
    if (!drive->ReadBackEmfConstant(&driveEmf, 0))
        driveEmf = 0;
    const Uint32 newEmf = box(1218)->isChecked() ? emf : driveEmf;
    if (box(1218)->isChecked())
        drive->WriteBackEmfConstant(newEmf, 0);

    // The model change mark is written only over a control word that was read.
    Uint16 control = 0;
    if (drive->ReadAdvancedControlWord(&control, 0)
        && (t != m_driveMotorType || newK != driveK || newEmf != driveEmf))
        drive->WriteAdvancedControlWord(static_cast<Uint16>(control | 0x0004), 0);

    if (box(1214)->isChecked())
        drive->WriteQAxisInductance(q, 0);
    if (box(1215)->isChecked())
        drive->WriteDAxisInductance(d, 0);
    if (box(1216)->isChecked())
        drive->WriteMotorResistance(resistance, 0);

    if (fixed)
        drive->WriteMotorPolePair(Uint8{1}, 0);
    else if (magnetPitch)
        drive->WriteMagnetPitch(static_cast<Uint32>(n), 0);
    else
        drive->WriteMotorPolePair(polePairs, 0);

    if (inc1.write)
        drive->WritePositionEncoderIncrement(inc1.value, 0);
    // Sensor 2's increments go to its own object for both hall kinds.
    if (inc2.write)
        drive->WritePositionSensor2Increments(inc2.value, 0);

    Uint32 shownEmf = 0;
    const bool emfOk = drive->ReadBackEmfConstant(&shownEmf, 0);
    edit(1208)->setText(emfOk ? QString::number(shownEmf) : QString());
    host().UpdateUnitStrings();
}
