/*
 * Shows the selected axis's motor values, fits labels, units and the pole field to the chosen
 * motor type, and writes the entries back on request. A load reads every value from the drive and
 * then runs the same type handling as a choice by the user, which fills the shared pole edit from
 * the kept pole pair and pitch reads. Apply runs in strict order: parse all entries, check and
 * derive the rest, settle the servo question, then write the model and after it the winding and
 * pole values. The entries travel through these steps in one structure, so a refusal at any step
 * leaves the drive's motor values as they were. The free functions at the top do the unit
 * arithmetic and refuse results that do not fit.
 */
#include "pages/setup_motor_dlg.h"

#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "app/session/switch_off_question.h"
#include "drivemodel/device_manager.h"
#include "pages/page_support.h"
#include "pages/value_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace pages {

// Converts the drive's per mille maximum into the mA shown in the edit, rounded to the nearest
// whole number. 1500 per mille of 2000 mA multiplies to 3000000 and gives 3000 mA; 1 per mille of
// 1500 mA is 1.5 and gives 2.
uint32_t PerMilleToMilliamps(uint16_t perMille, uint32_t ratedMilliamps)
{
    const uint32_t product = static_cast<uint32_t>(perMille) * ratedMilliamps;
    return static_cast<uint32_t>(std::lround(static_cast<float>(product) / 1000.0f));
}

// The inverse conversion for Apply. 3000 mA at 2000 mA rated gives 1500 per mille; 1 mA at 2000 mA
// is 0.5 and rounds up to 1. Empty means that no per mille value exists, either for a zero rated
// current or for a result beyond 16 bits.
std::optional<uint16_t> MilliampsToPerMille(uint32_t milliamps, uint32_t ratedMilliamps)
{
    if (ratedMilliamps == 0)
        return std::nullopt;
    const float quotient =
        static_cast<float>(static_cast<double>(milliamps) / ratedMilliamps * 1000.0);
    const double rounded = std::round(static_cast<double>(quotient));
    // The range is tested on the rounded double, before the cast, because converting an
    // out-of-range floating value to an integer is undefined.
    if (rounded > 65535.0)
        return std::nullopt;
    return static_cast<uint16_t>(rounded);
}

// Divides the torque by the current in amperes and scales by 1000, from mNm to uNm/A or from mN to
// uN/A. A torque of 500 at 2000 mA gives 500 / 2 * 1000 = 250000. Fractions are cut off, not
// rounded. Empty stands for a zero current or a result over 32 bits.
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

// Derives a Hall sensor's increments from the motor's poles or pitch. A rotary motor multiplies:
// kSensorHall with 4 pole pairs gives 4 * 6 = 24. A linear motor counts per metre:
// kSensorAnalogHall at a 32 mm pitch gives 1000 / 32 * 16384 = 512000. Other sensor types return
// the default result, which asks for no write.
Increments EncoderIncrements(int sensorType, bool linear, double pitchMm, uint8_t polePairs)
{
    double base = 0;
    if (sensorType == kSensorAnalogHall)
        base = 16384;
    else if (sensorType == kSensorHall)
        base = 6;
    else
        return {};
    // A zero pitch or zero pole pairs leaves the plain base value, which also avoids a division by
    // zero.
    double value = base;
    if (linear) {
        if (pitchMm != 0)
            value = std::trunc(1000.0 / pitchMm * base);
    } else if (polePairs != 0) {
        value = polePairs * base;
    }
    // Written as a negated comparison so that a NaN is refused as well as a value over 32 bits.
    // The caller must test the refused mark before it uses the value, which is 0 here.
    if (!(value <= std::numeric_limits<uint32_t>::max()))
        return {true, true, 0};
    return {true, false, static_cast<uint32_t>(value)};
}

namespace {

using Id = CSetupMotorDlg::ControlId;

// One line of the form: label, edit and unit. A nonzero boxId turns the label into a check box
// that decides whether Apply writes the value.
struct EditRow {
    int id;
    const char* label;
    int boxId; // 0: a plain label
    // Nonzero for a unit whose text or visibility changes with the motor type; 0 leaves the unit
    // label unregistered.
    int unitId;
    const char* unit;
};
// The order here is the order on the page. The units are starting texts: SetUnitLabels replaces
// those that have an id once a type is handled.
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

using drivemodel::DriveValue;
using drivemodel::ReadValue;

// The maximum current in mA, known only when both it and the rated current were read.
DriveValue<Uint32> MaxCurrentMilliamps(const CDeviceManager& drive,
                                       const DriveValue<Uint16>& perMille,
                                       const DriveValue<Uint32>& rated)
{
    // Without the rated current a per mille value has no meaning in mA, so one failed read makes
    // the result unread and not a number built on a guess.
    if (!perMille.isRead() || !rated.isRead())
        return DriveValue<Uint32>::Unread(drive.Serial());
    return DriveValue<Uint32>::Read(PerMilleToMilliamps(*perMille.value(), *rated.value()),
                                    drive.Serial());
}

// Whether Apply's new value differs from the drive's; an unread drive value may differ.
template <class T> bool Differs(T entered, const DriveValue<T>& drive)
{
    // An unread value is an empty optional, which compares unequal to every entered number, 0
    // included.
    return drive.value() != std::optional<T>(entered);
}

} // namespace

// Builds the rows first, because the named accessors used below look the controls up by id, then
// sets the starting state and connects the signals. The closing OnMotorTypeChosen call brings
// labels and units in line with the first type.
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
            // This label is registered, unlike the other plain ones, because its text switches
            // between pole pair and magnetic pitch.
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
    // Each of these edits is enabled only while its box is checked. The torque constant's box
    // starts checked, so its edit is enabled again right after the loop.
    for (QLineEdit* e : {torqueConstant(), backEmf(), resistance(), qInductance(), dInductance()})
        e->setEnabled(false);
    torqueConstant()->setEnabled(true);

    // The activated signal comes only from a choice by the user. Code that changes the selection,
    // such as a load, has to call OnMotorTypeChosen itself.
    connect(m_type, &QComboBox::activated, this, [this] { OnMotorTypeChosen(); });
    connect(torqueConstantBox(), &QCheckBox::clicked, this, [this] { OnTorqueConstantBox(); });
    connect(backEmfBox(), &QCheckBox::clicked, this, [this] { OnBackEmfBox(); });
    connect(qInductanceBox(), &QCheckBox::clicked, this,
            [this](bool on) { qInductance()->setEnabled(on); });
    connect(resistanceBox(), &QCheckBox::clicked, this,
            [this](bool on) { resistance()->setEnabled(on); });
    // With the box clear the D-axis edit mirrors the Q-axis one: unchecking copies the text at
    // once, and the next connection keeps it in step.
    connect(dInductanceBox(), &QCheckBox::clicked, this, [this](bool on) {
        dInductance()->setEnabled(on);
        if (!on)
            dInductance()->setText(qInductance()->text());
    });
    // textChanged also fires when code sets the text, so a load runs this copy too. A checked box
    // protects the D-axis value.
    connect(qInductance(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!dInductanceBox()->isChecked())
            dInductance()->setText(text);
    });
    // While its box is clear the torque constant follows from these two edits, so typing in either
    // one recomputes it.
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

// Shows the constant that the entered current and torque give. Text that does not parse, a zero
// current or a result over 32 bits leaves the edit as it stands, so a half-typed number does not
// blank it.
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

// Clearing the box gives up the typed value. The torque constant's text is put in first as a
// fallback, and the drive's own back-EMF constant replaces it when a drive is connected and the
// read succeeds.
void CSetupMotorDlg::OnBackEmfBox()
{
    const bool on = backEmfBox()->isChecked();
    backEmf()->setEnabled(on);
    if (on)
        return;
    backEmf()->setText(torqueConstant()->text());
    if (auto drive = ConnectedDrive()) {
        const auto value = ReadValue(*drive, &CDeviceManager::ReadBackEmfConstant, 0);
        if (value.isRead())
            ShowValue(backEmf(), value);
    }
}

// Sets the units for a rotary or a linear motor. The pitch unit is touched only for a linear one:
// mm on a connected drive whose firmware word fails PitchToMagnetPitch, otherwise um, which is
// also the choice without a drive.
void CSetupMotorDlg::SetUnitLabels(bool linear, bool connected, uint32_t firmwareWord)
{
    label(kSpeedUnit)->setText(linear ? "mm/s" : "RPM");
    label(kTorqueUnit)->setText(linear ? "mN" : "mNm");
    label(kTorqueConstantUnit)->setText(linear ? "uN/A" : "uNm/A");
    label(kBackEmfUnit)->setText(linear ? "uV(m/s)" : "uV(rad/s)");
    if (linear)
        label(kPitchUnit)->setText(!connected || PitchToMagnetPitch(firmwareWord) ? "um" : "mm");
}

// Runs for the user's choice, at construction and after every load, and adapts the page to the
// type in the list. With nothing selected the code is 0, so the linear bit is clear and rotary
// units are shown.
void CSetupMotorDlg::OnMotorTypeChosen()
{
    const int type = SelectedCode(m_type).value_or(0);
    const bool fixed = FixedPolePairType(type);
    const bool linear = (type & kLinearMotorBit) != 0;
    const bool pitch = type == kMotorLinearBrushedDc || type == kMotorLinearVoiceCoil
                       || type == kMotorLinearSinusoidalPm || type == kMotorLinearTrapezoidalPm;
    polePair()->setEnabled(!fixed);
    polePairLabel()->setText(pitch ? "Magnetic Pitch" : "Pole Pair");
    label(kPitchUnit)->setVisible(pitch);
    auto drive = ConnectedDrive();
    // A fixed type wins over everything else. A linear motor uses the magnet pitch object only on
    // a connected drive with suitable firmware; in all remaining cases the edit stands for the
    // pole pair object, even if its label says pitch.
    ShowPoleField(fixed ? PoleField::Fixed
                  : linear && drive && PitchToMagnetPitch(drive->m_firmwareVersionX10000)
                      ? PoleField::MagnetPitch
                      : PoleField::PolePairs);
    SetUnitLabels(linear, drive != nullptr, drive ? drive->m_firmwareVersionX10000 : 0);
}

void CSetupMotorDlg::ShowPoleField(PoleField field)
{
    // The edit keeps what it shows while its meaning stays; when the meaning changes, it shows
    // the drive's value of the object it now stands for, never the other object's.
    if (field == PoleField::Fixed)
        polePair()->setText("1");
    auto drive = ConnectedDrive();
    if (field != m_poleField && drive) {
        if (field == PoleField::PolePairs) {
            ShowValue(polePair(), m_polePairs.forDrive(*drive));
        } else if (field == PoleField::MagnetPitch) {
            // The pitch is read on demand: a load of a rotary motor leaves it empty, so a later
            // switch to a linear type fetches it here. A value that already belongs to this drive
            // is reused.
            if (!m_magnetPitch.belongsTo(*drive))
                m_magnetPitch = ReadValue(*drive, &CDeviceManager::ReadMagnetPitch, 0);
            ShowValue(polePair(), m_magnetPitch);
        }
    }
    // Recorded even without a drive, so the next call compares with the meaning the edit has now.
    m_poleField = field;
}

// Fills the page from the drive. The order matters in several places, because showing one value
// can trigger the text handlers that compute another.
void CSetupMotorDlg::ReadMotorParameters()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // A failed read leaves its edit empty and the type without a selection, so that Apply
    // cannot write a value that was never read.
    const auto type = ReadValue(*drive, &CDeviceManager::ReadMotorType, 0);
    ShowChoice(m_type, type);
    const auto rated = ReadValue(*drive, &CDeviceManager::ReadMotorRatedCurrent, 0);
    ShowValue(ratedCurrent(), rated);
    const auto maxCurrent = ReadValue(*drive, &CDeviceManager::ReadMaximumCurrent, 0);
    // The drive holds the maximum as per mille of the rated current, so the rated current read
    // above is needed to show mA.
    ShowValue(edit(kMaxCurrentEdit), MaxCurrentMilliamps(*drive, maxCurrent, rated));
    ShowValue(edit(kMaxSpeedEdit), ReadValue(*drive, &CDeviceManager::ReadMaximumSpeed, 0));
    ShowValue(ratedTorque(), ReadValue(*drive, &CDeviceManager::ReadMotorRatedTorque, 0));
    // Must follow the rated current and torque: with the box clear, their changes recompute this
    // edit, and the drive's value has to be the last one shown.
    ShowValue(torqueConstant(), ReadValue(*drive, &CDeviceManager::ReadTorqueConstant, 0));
    ShowValue(backEmf(), ReadValue(*drive, &CDeviceManager::ReadBackEmfConstant, 0));
    ShowValue(resistance(), ReadValue(*drive, &CDeviceManager::ReadMotorResistance, 0));
    ShowValue(qInductance(), ReadValue(*drive, &CDeviceManager::ReadQAxisInductance, 0));
    // Must follow the Q-axis inductance, whose change is copied into this edit while the D-axis
    // box is clear. In the other order the copy would replace the drive's own value.
    ShowValue(dInductance(), ReadValue(*drive, &CDeviceManager::ReadDAxisInductance, 0));
    m_polePairs = ReadValue(*drive, &CDeviceManager::ReadMotorPolePair, 0);
    const bool linear = type.isRead() && (*type.value() & kLinearMotorBit) != 0;
    m_magnetPitch = linear && PitchToMagnetPitch(drive->m_firmwareVersionX10000)
                        ? ReadValue(*drive, &CDeviceManager::ReadMagnetPitch, 0)
                        : DriveValue<Uint32>();
    // The pole pair edit shows afresh what the type makes it stand for.
    m_poleField = PoleField::None;
    // Comes after the pole pair and pitch reads, since ShowPoleField takes its text from those two
    // members.
    OnMotorTypeChosen();
    SetUnitLabels(linear, true, drive->m_firmwareVersionX10000);
}

void CSetupMotorDlg::OnApply()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // The three steps rely on short-circuit order: the check needs parsed entries, and the user is
    // asked about switching off only for values that can be written.
    std::optional<Entries> entries = parseEntries(*drive);
    if (!entries || !checkEntries(*drive, *entries) || !confirmServoOff())
        return;
    WaitCursor wait;
    writeMotorModel(*drive, *entries);
    writeWindingAndPoles(*drive, *entries);
    showApplied(*drive);
}

// Turns the page into numbers without writing anything. Empty means that the type is not chosen or
// that the reader did not finish successfully.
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
    // This one mark picks the range of the pole entry, its scaling to mm and the object it is
    // written to, so the three cannot disagree.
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
        // A clear box yields 0 without looking at the edit, so its text cannot stop Apply. The 0
        // is not sent to the drive, because the write steps test the same box.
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
    // A magnet pitch may use 32 bits, whereas a pole pair entry must fit the 8-bit object. A fixed
    // type has no entry to read; checkEntries puts in 1.
    if (!e.fixed)
        e.polePairOrPitch =
            read(polePair(), polePairLabel()->text(), e.magnetPitch ? kUint32Range : kUint8Range);
    if (!reader.Finish())
        return std::nullopt;
    return e;
}

// Completes the entries with the values derived from them: the per mille maximum, the pole pairs
// and both sensors' increments. It only reads from the drive, and false means that the user has
// been told why.
bool CSetupMotorDlg::checkEntries(CDeviceManager& drive, Entries& e)
{
    // Tested ahead of the conversion, which would also fail on 0 but would then give the message
    // about a too large maximum.
    if (e.rated == 0) {
        ShowWarning(this,
                    "Rated Current: a rated current of 0 gives no maximum current. Nothing was "
                    "written.");
        return false;
    }
    // With 1000 mA rated, 65535 mA is the largest maximum that passes; 70000 mA would be 70000 per
    // mille and is refused.
    const std::optional<uint16_t> perMille = MilliampsToPerMille(e.maxMilliamps, e.rated);
    if (!perMille) {
        ShowWarning(this,
                    "Maximum Current: more than 65535 per mille of the rated current. Nothing was "
                    "written.");
        return false;
    }
    e.maxPerMille = *perMille;
    // A magnet pitch is entered in um, so 24000 becomes 24.0 mm; an older style pitch is taken as
    // mm directly. The 0.0 of a fixed type makes a linear motor keep the base increments. For a
    // rotary motor the number is not a pitch, and EncoderIncrements ignores it.
    const double pitchMm = e.fixed         ? 0.0
                           : e.magnetPitch ? static_cast<double>(e.polePairOrPitch) / 1000.0
                                           : static_cast<double>(e.polePairOrPitch);
    // The cast can cut a magnet pitch short, but in that case the result is not used: linear
    // increments come from pitchMm, and the pitch itself is written from polePairOrPitch.
    e.polePairs = static_cast<uint8_t>(e.fixed ? 1 : e.polePairOrPitch);

    // The sensor types decide the increments; both are known before anything is written.
    // An unread sensor type writes no increments.
    auto increments = [&](const DriveValue<Uint8>& sensor) {
        const auto code = sensor.value();
        return code ? EncoderIncrements(*code, e.linear, pitchMm, e.polePairs) : Increments{};
    };
    e.sensor1 = increments(ReadValue(drive, &CDeviceManager::ReadPositionSensor1Type, 0));
    e.sensor2 = increments(ReadValue(drive, &CDeviceManager::ReadPositionSensor2Type, 0));
    // A tiny pitch can get here: 1 um with an analog Hall sensor gives 1000 / 0.001 * 16384, about
    // 16.4 thousand million. One refused sensor stops the whole Apply.
    if (e.sensor1.refused || e.sensor2.refused) {
        ShowWarning(this,
                    polePairLabel()->text()
                        + ": the encoder increments of this pitch exceed 32 bits. Nothing was "
                          "written.");
        return false;
    }
    return true;
}

bool CSetupMotorDlg::confirmServoOff()
{
    // The motor values are the selected axis's alone: only that axis is switched off.
    static constexpr app::session::SwitchOffQuestion kQuestion = {
        .servoOnQuestion = "WARNING: Servo On state.\n\rDo you want to proceed with Servo Off "
                           "and Apply Parameters?",
        .servoOnCaption = "Apply Parameters",
        .notDone = "Nothing was written."};
    // Only the Stop answer ends Apply; every other answer lets the writes go ahead.
    return app::session::AskAndSwitchOff(session(), app::session::AxisScope::SelectedAxis, this,
                                         kQuestion)
           != app::session::SwitchOffAnswer::Stop;
}

// Writes type, ratings and motor constants, and marks the model as changed if they differ from the
// drive. Each old value is read before its own write; read afterwards, it would just return the
// new value and hide the change.
void CSetupMotorDlg::writeMotorModel(CDeviceManager& drive, const Entries& e)
{
    m_driveMotorType = ReadValue(drive, &CDeviceManager::ReadMotorType, 0);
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

    const auto driveK = ReadValue(drive, &CDeviceManager::ReadTorqueConstant, 0);
    const Uint32 newK = torqueConstantBox()->isChecked() ? e.torqueConstant : 0;
    if (torqueConstantBox()->isChecked())
        drive.WriteTorqueConstant(newK, 0);
    const auto driveEmf = ReadValue(drive, &CDeviceManager::ReadBackEmfConstant, 0);
    if (backEmfBox()->isChecked())
        drive.WriteBackEmfConstant(e.backEmf, 0);

    // The model change mark is written only over a control word that was read. A drive value
    // that could not be read may differ from the new one, so it marks the model as changed.
    const bool changed = Differs(e.type, m_driveMotorType) || Differs(newK, driveK)
                         || (backEmfBox()->isChecked() && Differs(e.backEmf, driveEmf));
    const auto control = ReadValue(drive, &CDeviceManager::ReadAdvancedControlWord, 0);
    // The OR sets the one bit and keeps the others: 0x0010 becomes 0x0014. If the word was not
    // read, the other bits are unknown and nothing is written.
    if (control.isRead() && changed)
        drive.WriteAdvancedControlWord(static_cast<Uint16>(*control.value() | 0x0004), 0);
}

// Writes the optional winding values, then the poles and the increments derived from them. A clear
// box leaves the drive's winding value untouched.
void CSetupMotorDlg::writeWindingAndPoles(CDeviceManager& drive, const Entries& e)
{
    if (qInductanceBox()->isChecked())
        drive.WriteQAxisInductance(e.qInductance, 0);
    if (dInductanceBox()->isChecked())
        drive.WriteDAxisInductance(e.dInductance, 0);
    if (resistanceBox()->isChecked())
        drive.WriteMotorResistance(e.resistance, 0);

    // Exactly one object receives the pole entry, chosen by the same marks that set its range
    // during parsing.
    if (e.fixed)
        drive.WriteMotorPolePair(Uint8{1}, 0);
    else if (e.magnetPitch)
        drive.WriteMagnetPitch(static_cast<Uint32>(e.polePairOrPitch), 0);
    else
        drive.WriteMotorPolePair(e.polePairs, 0);

    // The write mark is set only for the two Hall types, so the increments of other encoders, or
    // of a sensor whose type could not be read, stay as they are.
    if (e.sensor1.write)
        drive.WritePositionEncoderIncrement(e.sensor1.value, 0);
    // Sensor 2's increments go to its own object for both hall kinds.
    if (e.sensor2.write)
        drive.WritePositionSensor2Increments(e.sensor2.value, 0);
}

// Reads the back-EMF constant again after the writes, so the edit shows what the drive now holds
// even when its box was clear and nothing was sent.
void CSetupMotorDlg::showApplied(CDeviceManager& drive)
{
    ShowValue(backEmf(), ReadValue(drive, &CDeviceManager::ReadBackEmfConstant, 0));
    host().UpdateUnitStrings();
}

} // namespace pages
