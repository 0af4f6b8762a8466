/*
 * Shows and changes the drive's unit and notation for position, velocity and acceleration. A read
 * takes the motor type first, which picks the linear or rotary unit lists, then the units, then
 * the notations, whose lists depend on the units. Apply saves the six old values, writes the six
 * new ones and has the drive model rescale its stored values; quantities that could not be
 * converted get their old units back. The three quantities are handled by index, 0 to 2, through
 * parallel tables and member arrays, which therefore must keep one order.
 */
#include "pages/setup_unit_dlg.h"

#include "app/frame/capture_settings.h"
#include "app/frame/view_host.h"
#include "drivemodel/device_manager.h"
#include "pages/page_support.h"
#include "pages/value_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace pages {

// The first entry of a list matters, because FillUnits selects index 0 until a value is read.
// Velocity and acceleration use the same codes with different texts: kDimRpm reads "RPM" in one
// and "RPM/sec" in the other, so a code has a meaning only together with its quantity.
std::vector<UnitItem> UnitList(UnitQuantityKind quantity, bool linear)
{
    switch (quantity) {
    case UnitQuantityKind::Position:
        if (linear)
            return {{"count", kDimCount}, {"meter", kDimMeter}};
        return {{"count", kDimCount}, {"degree", kDimDegree}};
    case UnitQuantityKind::Velocity:
        if (linear)
            return {{"meter/sec", kDimMeterPerSecond}, {"count/sec", kDimCountPerSecond}};
        return {{"RPM", kDimRpm},
                {"degree/sec", kDimDegreePerSecond},
                {"count/sec", kDimCountPerSecond}};
    case UnitQuantityKind::Acceleration:
        if (linear)
            return {{"meter/sec^2", kDimMeterPerSecond}, {"count/sec^2", kDimCountPerSecond}};
        return {{"RPM/sec", kDimRpm},
                {"degree/sec^2", kDimDegreePerSecond},
                {"count/sec^2", kDimCountPerSecond}};
    }
    return {};
}

// Gives the exponents offered for a unit and the one preselected. For example, a position in
// meters offers -9 to -1 with -3 selected, while a velocity in meters per second offers -6 to -1
// with -6 selected. A code that is not handled gives an empty list, which leaves the notation
// combo empty.
NotationList NotationsFor(UnitQuantityKind quantity, int unitCode)
{
    // Both ends are included: range(-3, 0, 0) lists -3, -2, -1 and 0 and selects 0. The selected
    // value has to lie within the range, or RebuildNotations finds no item for it and selects
    // nothing.
    auto range = [](int from, int to, int selected) {
        NotationList list;
        for (int v = from; v <= to; ++v)
            list.values.push_back(v);
        list.selected = selected;
        return list;
    };
    if (quantity == UnitQuantityKind::Position) {
        switch (unitCode) {
        case kDimCount: return range(0, 0, 0);
        case kDimDegree: return range(-3, 0, 0);
        case kDimMeter: return range(-9, -1, -3);
        default: return {};
        }
    }
    // Velocity and acceleration share their dimension codes, so one switch serves both.
    switch (unitCode) {
    case kDimRpm:
    case kDimDegreePerSecond: return range(-3, 0, 0);
    case kDimMeterPerSecond: return range(-6, -1, -6);
    case kDimCountPerSecond: return range(0, 0, 0);
    default: return {};
    }
}

namespace {

// Control ids by quantity index. The tables that follow use the same index, so an entry moved in
// one of them would pair a quantity with another's control or drive object.
constexpr int kUnitIds[3] = {1021, 1022, 1024};
constexpr int kNotationIds[3] = {1025, 1026, 1027};
const char* const kQuantityNames[3] = {"Position", "Velocity", "Acceleration"};
using NotationRead = bool (CDeviceManager::*)(Int8*, int);
using DimensionRead = bool (CDeviceManager::*)(Uint8*, int);
// Member function pointers let the read, save and roll-back loops treat the three quantities
// alike. The pointer types also fix the widths: notations are signed 8-bit values, dimensions
// unsigned ones.
constexpr NotationRead kReadNotation[3] = {&CDeviceManager::ReadPositionNotationIndex,
                                           &CDeviceManager::ReadVelocityNotationIndex,
                                           &CDeviceManager::ReadAccelerationNotationIndex};
using NotationWrite = bool (CDeviceManager::*)(Int8, int);
using DimensionWrite = bool (CDeviceManager::*)(Uint8, int);
constexpr NotationWrite kWriteNotation[3] = {&CDeviceManager::WritePositionNotationIndex,
                                             &CDeviceManager::WriteVelocityNotationIndex,
                                             &CDeviceManager::WriteAccelerationNotationIndex};
constexpr DimensionWrite kWriteDimension[3] = {&CDeviceManager::WritePositionDimensionIndex,
                                               &CDeviceManager::WriteVelocityDimensionIndex,
                                               &CDeviceManager::WriteAccelerationDimensionIndex};
// Names for the roll-back message, in the same order as the write tables, so that a failed write
// is reported under its own object.
const char* const kNotationObjects[3] = {"0x6089 Position Notation", "0x608B Velocity Notation",
                                         "0x608D Acceleration Notation"};
const char* const kDimensionObjects[3] = {"0x608A Position Dimension", "0x608C Velocity Dimension",
                                          "0x608E Acceleration Dimension"};
constexpr DimensionRead kReadDimension[3] = {&CDeviceManager::ReadPositionDimensionIndex,
                                             &CDeviceManager::ReadVelocityDimensionIndex,
                                             &CDeviceManager::ReadAccelerationDimensionIndex};

// Relies on the enumerators being numbered Position 0, Velocity 1, Acceleration 2, as the tables
// are.
pages::UnitQuantityKind kindOf(int quantity)
{
    return static_cast<pages::UnitQuantityKind>(quantity);
}

} // namespace

// Builds the controls with the rotary lists as a start; the drive is not read here. Reload or
// OnShowPage brings in the real values.
CSetupUnitDlg::CSetupUnitDlg(app::frame::ViewHost& host, QWidget* parent)
    : SetupPageBase(host, parent)
{
    setObjectName("CSetupUnitDlg");
    auto* layout = new QGridLayout(this);
    for (int q = 0; q < 3; ++q) {
        const QString name = kQuantityNames[q];
        layout->addWidget(new QLabel(name + " Unit", this), q, 0);
        m_unit[static_cast<std::size_t>(q)] = add(kUnitIds[q], new QComboBox(this), name + " Unit");
        layout->addWidget(m_unit[static_cast<std::size_t>(q)], q, 1);
        layout->addWidget(new QLabel(name + " Notation", this), q, 2);
        m_notation[static_cast<std::size_t>(q)] =
            add(kNotationIds[q], new QComboBox(this), name + " Notation");
        layout->addWidget(m_notation[static_cast<std::size_t>(q)], q, 3);
        // QComboBox::activated is sent only for a choice by the user, so filling or selecting in
        // code does not rebuild the notations. Code that changes a unit has to call
        // RebuildNotations itself.
        connect(m_unit[static_cast<std::size_t>(q)], &QComboBox::activated, this,
                [this, q] { OnUnitChosen(q); });
    }
    auto* group = new QGroupBox("Display Units", this);
    auto* g = new QGridLayout(group);
    const struct {
        const char* label;
        int id;
        const char* text;
    } kDisplay[] = {{"Position:", 1069, "counts"},
                    {"Velocity:", 1611, "RPM"},
                    {"Acceleration:", 1610, "RPM/s"},
                    {"Deceleration: ", 1614, "RPM/s"},
                    {"Jerk:", 1621, "RPM/s^2"}};
    int row = 0;
    for (const auto& d : kDisplay) {
        g->addWidget(new QLabel(d.label, group), row, 0);
        g->addWidget(add(d.id, new QLabel(d.text, group), QString(d.label).trimmed()), row, 1);
        ++row;
    }
    layout->addWidget(group, 3, 0, 1, 4);
    auto* apply = add(6000, new QPushButton("Apply", this), "Apply");
    layout->addWidget(apply, 4, 3);
    layout->setRowStretch(5, 1);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });

    FillUnits(false);
    // Has to come last, because the filter is installed only on the children that exist at this
    // point.
    swallowEnterAndEscape();
}

QLabel* CSetupUnitDlg::displayLabel(int id) const { return control<QLabel>(id); }

// Replaces all three unit lists and, through RebuildNotations, the notation lists too. Earlier
// selections are lost, so ReadUnitParameters calls this before it shows any value it read.
void CSetupUnitDlg::FillUnits(bool linear)
{
    for (int q = 0; q < 3; ++q) {
        QComboBox* combo = m_unit[static_cast<std::size_t>(q)];
        QSignalBlocker block(combo);
        combo->clear();
        for (const pages::UnitItem& item : pages::UnitList(kindOf(q), linear))
            combo->addItem(item.text, item.code);
        combo->setCurrentIndex(0);
        RebuildNotations(q);
    }
}

// Refills a notation list from the unit now selected and picks that unit's default, dropping the
// notation chosen before. Without a selected unit the list stays empty, and Apply then refuses for
// want of a choice.
void CSetupUnitDlg::RebuildNotations(int quantity)
{
    QComboBox* combo = m_notation[static_cast<std::size_t>(quantity)];
    QSignalBlocker block(combo);
    combo->clear();
    const std::optional<int> unit = pages::SelectedCode(m_unit[static_cast<std::size_t>(quantity)]);
    if (!unit)
        return;
    const pages::NotationList list = pages::NotationsFor(kindOf(quantity), *unit);
    for (int v : list.values)
        combo->addItem(QString::number(v), v);
    combo->setCurrentIndex(combo->findData(list.selected));
}

void CSetupUnitDlg::OnUnitChosen(int quantity) { RebuildNotations(quantity); }

void CSetupUnitDlg::Reload(ReloadReason) { ReadUnitParameters(); }

// The texts are refreshed on hiding as well, since they come from the host and need no drive; only
// the read needs a connection.
void CSetupUnitDlg::OnShowPage(bool shown)
{
    ShowUnitTexts();
    if (shown && ConnectedDrive())
        ReadUnitParameters();
}

void CSetupUnitDlg::ShowUnitTexts()
{
    const app::frame::UnitTexts& units = host().unitTexts();
    displayLabel(1069)->setText(units.position);
    displayLabel(1611)->setText(units.velocity);
    displayLabel(1610)->setText(units.acceleration);
    // Deceleration has no text of its own and shows the acceleration unit.
    displayLabel(1614)->setText(units.acceleration);
    displayLabel(1621)->setText(units.jerk);
}

// The order is needed: the motor type selects the unit lists, filling them clears the selections,
// and each notation list is built from the unit shown just before.
void CSetupUnitDlg::ReadUnitParameters()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    using drivemodel::ReadValue;
    // An unread motor type still shows the units read by the rotary lists, but Apply refuses
    // while it is unread: which units the motor allows is unknown.
    m_motorType = ReadValue(*drive, &CDeviceManager::ReadMotorType, 0);
    // The top bit of the 16-bit type marks a linear motor: 0x800A & 0x8000 is nonzero and gives
    // the linear lists, while 10 (0x000A) gives the rotary ones. An unread type falls back to 0,
    // hence rotary.
    FillUnits((m_motorType.valueOr(0) & 0x8000u) != 0);

    // A failed read leaves its combo without a selection, so Apply cannot write a value never
    // read; a code the lists lack shows as "Unknown (n)" and is written back unchanged.
    for (int q = 0; q < 3; ++q)
        ShowChoice(m_unit[static_cast<std::size_t>(q)], ReadValue(*drive, kReadDimension[q], 0));
    for (int q = 0; q < 3; ++q) {
        // Selecting a unit in code sends no activated signal, so the list is rebuilt here. It
        // preselects a default, which the value read then replaces.
        RebuildNotations(q);
        ShowChoice(m_notation[static_cast<std::size_t>(q)], ReadValue(*drive, kReadNotation[q], 0));
    }
    ShowUnitTexts();
}

// Fills m_savedNotation and m_savedDimension for a later RollBack. False means that some entries
// may be left from an earlier Apply, so the caller must not write after it.
bool CSetupUnitDlg::SaveUnits(CDeviceManager& drive)
{
    using drivemodel::ReadValue;
    // In the order notation, dimension of each quantity, stopping at the first failure.
    for (std::size_t q = 0; q < 3; ++q) {
        m_savedNotation[q] = ReadValue(drive, kReadNotation[q], 0);
        if (!m_savedNotation[q].isRead())
            return false;
        m_savedDimension[q] = ReadValue(drive, kReadDimension[q], 0);
        if (!m_savedDimension[q].isRead())
            return false;
    }
    return true;
}

// Writes the saved units back for the quantities marked in restore and returns the names of the
// objects that failed; an empty list means success. A failure does not stop the rest, so as much
// as possible is restored. With restore {false, true, false}, only 0x608C and then 0x608B are
// written.
QStringList CSetupUnitDlg::RollBack(CDeviceManager& drive, const std::array<bool, 3>& restore)
{
    QStringList failed;
    // Only values read from this drive object go back; one that was not read counts as failed.
    const auto put = [&](bool chosen, auto write, const auto& saved, const char* object) {
        if (!chosen)
            return;
        const auto value = saved.valueFor(drive);
        if (!value || !(drive.*write)(*value, 0))
            failed << object;
    };
    // In the order of the writes: the dimensions, then the notations.
    for (std::size_t q = 0; q < 3; ++q)
        put(restore[q], kWriteDimension[q], m_savedDimension[q], kDimensionObjects[q]);
    for (std::size_t q = 0; q < 3; ++q)
        put(restore[q], kWriteNotation[q], m_savedNotation[q], kNotationObjects[q]);
    return failed;
}

namespace {

using drivemodel::RescaleResult;

// Words the reason for a quantity whose values were left untouched. OnApply does not ask for Done
// or WriteFailed, which count as converted, nor for ReadFailed, which has a message of its own.
QString refusalReason(RescaleResult result)
{
    switch (result) {
    case RescaleResult::UnitsNotRead: return "the unit before Apply was not read";
    case RescaleResult::UnknownDimension:
        return "the old or the new unit is not one it can convert";
    case RescaleResult::ZeroIncrement: return "the drive reports 0 encoder increments";
    case RescaleResult::BadFactor: return "the conversion factor is not usable";
    default: return {};
    }
}

// "position", "position and velocity", "position, velocity and acceleration".
QString quantityList(const std::array<bool, 3>& which)
{
    QStringList names;
    for (int q = 0; q < 3; ++q)
        if (which[static_cast<std::size_t>(q)])
            names << QString(kQuantityNames[q]).toLower();
    // No name gives an empty text and one name stands alone; takeLast below needs at least one
    // entry, and the "and" needs two.
    if (names.size() < 2)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(", ") + " and " + last;
}

// The sentence about a write-back of the saved units of these quantities.
QString writtenBackText(const std::array<bool, 3>& restored, const QStringList& failed)
{
    // A failure is reported before anything else, because the sentences below state that the old
    // units are back.
    if (!failed.isEmpty())
        return "Writing back the units read before Apply failed for " + failed.join(", ")
               + ": the drive's units and its stored values may disagree.";
    const bool all = restored[0] && restored[1] && restored[2];
    return all ? QString("The units read before Apply were written back.")
               : "The " + quantityList(restored) + " units read before Apply were written back.";
}

} // namespace

// Runs in stages: check every choice and the motor type, save the old units, write the new ones,
// rescale, roll back where needed, then refresh the page. Up to the first write a refusal simply
// returns; after it, problems are collected in message and handling continues, so that the
// roll-back and the refresh still take place.
void CSetupUnitDlg::OnApply()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // The choices of all three quantities are collected before anything is written, so an empty
    // combo in the last row cannot leave the first rows applied.
    std::array<int, 3> newDimension{}, newNotation{};
    for (int q = 0; q < 3; ++q) {
        const QString name = kQuantityNames[q];
        const std::optional<int> unit = pages::SelectedCode(m_unit[static_cast<std::size_t>(q)]);
        if (!unit) {
            pages::RefuseEmptyChoice(this, name + " Unit");
            return;
        }
        const std::optional<int> notation =
            pages::SelectedCode(m_notation[static_cast<std::size_t>(q)]);
        if (!notation) {
            pages::RefuseEmptyChoice(this, name + " Notation");
            return;
        }
        newDimension[static_cast<std::size_t>(q)] = *unit;
        newNotation[static_cast<std::size_t>(q)] = *notation;
    }
    // The unit lists offered follow the motor type; unread, the units chosen may not be the
    // motor's. A generation without the object has rotary motors only.
    if (!m_motorType.valueFor(*drive)
        && !(m_motorType.belongsTo(*drive) && m_motorType.isAbsent())) {
        ShowWarning(this,
                    "Motor Type: the value could not be read from the drive, so the units the "
                    "motor allows are unknown. Show the page again to read it. Nothing was "
                    "written.");
        return;
    }

    QStringList message;
    std::array<bool, 3> restore{};
    {
        // The block ends before the collected message is shown, so the wait cursor is gone by
        // then.
        pages::WaitCursor wait;
        // All six are read before the first write: a roll-back writes only values read.
        if (!SaveUnits(*drive)) {
            ShowWarning(this, "The drive's units could not be read. Nothing was written.");
            return;
        }
        // The && chain stops at the first failed write. If the third fails, two new dimensions are
        // already in the drive and no notation has been written.
        const bool written =
            drive->WritePositionDimensionIndex(static_cast<Uint8>(newDimension[0]), 0)
            && drive->WriteVelocityDimensionIndex(static_cast<Uint8>(newDimension[1]), 0)
            && drive->WriteAccelerationDimensionIndex(static_cast<Uint8>(newDimension[2]), 0)
            && drive->WritePositionNotationIndex(static_cast<Int8>(newNotation[0]), 0)
            && drive->WriteVelocityNotationIndex(static_cast<Int8>(newNotation[1]), 0)
            && drive->WriteAccelerationNotationIndex(static_cast<Int8>(newNotation[2]), 0);
        if (!written) {
            message << "A unit could not be written.";
            // Which write failed is not tracked, so all three quantities go back; rewriting a
            // value that never changed does no harm to the result.
            restore = {true, true, true};
        } else if (drive->RescaleUnits() != RescaleResult::NotApplicable) {
            // Each quantity keeps its new units exactly when its values were converted, wholly
            // or in part; the units of a quantity left untouched go back to the old ones.
            const drivemodel::RescaleReport report = drive->LastRescaleReport();
            // One unread value counts for the whole set: no quantity is treated as converted, and
            // all three get their old units back.
            const bool readFailed =
                std::any_of(report.quantities.begin(), report.quantities.end(),
                            [](RescaleResult r) { return r == RescaleResult::ReadFailed; });
            std::array<bool, 3> converted{};
            if (readFailed) {
                message << "A stored value could not be read, so no value was converted to the "
                           "new units.";
                restore = {true, true, true};
            } else {
                for (int q = 0; q < 3; ++q) {
                    const RescaleResult r = report.quantities[static_cast<std::size_t>(q)];
                    // WriteFailed counts as kept because part of the values may already be in the
                    // new units. Results of Done, UnknownDimension and Done give converted {true,
                    // false, true} and restore {false, true, false}: only velocity goes back, and
                    // the message later names the position and acceleration units as set.
                    const bool kept = r == RescaleResult::Done || r == RescaleResult::WriteFailed;
                    converted[static_cast<std::size_t>(q)] = kept;
                    restore[static_cast<std::size_t>(q)] = !kept;
                    if (!kept)
                        message << QString("The stored %1 values cannot be converted: %2.")
                                       .arg(QString(kQuantityNames[q]).toLower(), refusalReason(r));
                }
            }
            // Names the values behind a WriteFailed result, whose quantity keeps its new units, so
            // that the user can correct them by hand.
            if (!report.unwritten.empty()) {
                QStringList names;
                for (const std::string& name : report.unwritten)
                    names << QString::fromStdString(name);
                message << "These stored values could not be written in the new units and were "
                           "not converted: "
                               + names.join(", ") + ".";
            }
            // Added only when there is already something to report, to tell what did take effect.
            // A complete success stays silent.
            if (!message.isEmpty() && (converted[0] || converted[1] || converted[2]))
                message << "The new " + quantityList(converted) + " units are set.";
        }
        // RollBack runs while the message is being put together, so its own failures go into the
        // same text.
        if (restore[0] || restore[1] || restore[2])
            message << writtenBackText(restore, RollBack(*drive, restore));
        // Called once the drive holds its final units, and before ReadUnitParameters or
        // ShowUnitTexts, which both show the texts taken from the host.
        host().UpdateUnitStrings();
        // After a write-back the page shows the units the drive holds now.
        if (restore[0] || restore[1] || restore[2])
            ReadUnitParameters();
        else
            ShowUnitTexts();
    }
    if (!message.isEmpty())
        ShowWarning(this, message.join('\n'));
}

} // namespace pages
