/*
 * Shows the selected drive's holding-brake settings in a form and writes them back when the user
 * presses Apply. The brake type steers the page: it decides which fields are enabled and which
 * values OnApply checks and sends. Loading runs from Reload or OnShowPage to LoadFromDrive, which
 * fills the controls and then sets their enabled state from the type just read. A type picked by
 * hand changes just the controls; the drive learns of it at Apply.
 */
#include "pages/setup_brake_dlg.h"

#include "app/frame/view_host.h"
#include "drivemodel/device_manager.h"
#include "pages/page_support.h"
#include "pages/value_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace pages {

CSetupBrakeDlg::CSetupBrakeDlg(app::frame::ViewHost& host, QWidget* parent)
    : SetupPageBase(host, parent)
{
    setObjectName("CSetupBrakeDlg");
    auto* grid = new QGridLayout(this);
    int row = 0;
    // The lambda holds row by reference, so a call both uses and advances the shared counter; a
    // row built by hand below must advance it itself.
    auto addRow = [&](const QString& label, QWidget* w, const QString& unit) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(w, row, 1);
        if (!unit.isEmpty())
            grid->addWidget(new QLabel(unit, this), row, 2);
        ++row;
    };
    m_type = add(1406, new QComboBox(this), "Brake Type");
    addRow("Brake Type", m_type, {});
    m_polarity = add(1407, new QComboBox(this), "Brake Polarity");
    addRow("Brake Polarity", m_polarity, {});
    m_releaseDelay = add(1401, new QLineEdit(this), "Brake Release Delay Time");
    addRow("Brake Release Delay Time", m_releaseDelay, "ms");
    m_holdingDelay = add(1408, new QLineEdit(this), "Brake Holding Delay Time");
    addRow("Brake Holding Delay Time", m_holdingDelay, "ms");
    m_turnOnVoltage = add(1404, new QLineEdit(this), "Turn On Voltage");
    addRow("Turn On Voltage", m_turnOnVoltage, "V");
    m_holdVoltage = add(1403, new QLineEdit(this), "Hold On Voltage");
    addRow("Hold On Voltage", m_holdVoltage, "V");
    m_minSpeed = add(1402, new QLineEdit(this), "Min.Motor Speed for Brake On");
    // The unit label is registered under its own id, while addRow would create an unregistered
    // one, so this row is laid out by hand.
    auto* speedUnit = add(1611, new QLabel("RPM", this), "RPM");
    grid->addWidget(new QLabel("Min.Motor Speed for Brake On", this), row, 0);
    grid->addWidget(m_minSpeed, row, 1);
    grid->addWidget(speedUnit, row, 2);
    ++row;
    auto* apply = add(1405, new QPushButton("Apply", this), "Apply");
    grid->addWidget(apply, row, 1);
    // The button sits in row 7, after the value rows 0 to 6, so the empty row 8 and the empty
    // column 3 take the spare space and the form stays at the top left.
    grid->setRowStretch(row + 1, 1);
    grid->setColumnStretch(3, 1);

    m_type->addItem("None", kBrakeNone);
    m_type->addItem("Digital Output bit0", kBrakeDigitalOutput);
    m_type->addItem("Voltage Control", kBrakeVoltageControl);
    m_polarity->addItem("None Inverting", 0);
    m_polarity->addItem("Inverting", 1);
    m_type->setCurrentIndex(0);
    m_polarity->setCurrentIndex(1);
    m_releaseDelay->setText("0");
    m_holdingDelay->setText("0");
    m_turnOnVoltage->setText("12");
    m_holdVoltage->setText("0");
    m_minSpeed->setText("100");
    for (QWidget* w : std::initializer_list<QWidget*>{m_polarity, m_releaseDelay, m_holdingDelay,
                                                      m_turnOnVoltage, m_holdVoltage, m_minSpeed})
        w->setEnabled(false);

    // activated fires for a user's choice and not for a selection made in code, so loading a type
    // from the drive does not run OnBrakeTypeChosen and its change of the polarity.
    connect(m_type, &QComboBox::activated, this, [this] { OnBrakeTypeChosen(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    swallowEnterAndEscape();
}

void CSetupBrakeDlg::Reload(ReloadReason) { LoadFromDrive(); }

void CSetupBrakeDlg::OnShowPage(bool shown)
{
    if (shown && ConnectedDrive())
        LoadFromDrive();
}

void CSetupBrakeDlg::EnableByType(int type)
{
    if (type < kBrakeNone || type > kBrakeVoltageControl)
        return;
    m_polarity->setEnabled(type == kBrakeDigitalOutput);
    m_releaseDelay->setEnabled(type != kBrakeNone);
    m_holdingDelay->setEnabled(type != kBrakeNone);
    m_turnOnVoltage->setEnabled(type == kBrakeVoltageControl);
    m_holdVoltage->setEnabled(type == kBrakeVoltageControl);
    // The speed is shown for information: LoadFromDrive reads it, but OnApply has no write for it,
    // so the field stays disabled whatever the type.
    m_minSpeed->setEnabled(false);
}

void CSetupBrakeDlg::OnBrakeTypeChosen()
{
    const std::optional<int> type = SelectedCode(m_type);
    if (!type)
        return;
    // With voltage control the polarity list is disabled, so the choice is made here: code 0, None
    // Inverting. Going back to the digital output keeps 0, not the polarity selected earlier.
    if (*type == kBrakeVoltageControl)
        SelectCode(m_polarity, 0);
    EnableByType(*type);
}

void CSetupBrakeDlg::LoadFromDrive()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // A failed read leaves its control empty, so Apply cannot write a value never read.
    using drivemodel::ReadValue;
    ShowChoice(m_type, ReadValue(*drive, &CDeviceManager::ReadBrakeType, 0));
    ShowChoice(m_polarity, ReadValue(*drive, &CDeviceManager::ReadBrakePolarity, 0));
    ShowValue(m_releaseDelay, ReadValue(*drive, &CDeviceManager::ReadBrakeOnDelayTime, 0));
    ShowValue(m_holdingDelay, ReadValue(*drive, &CDeviceManager::ReadBrakeOffDelayTime, 0));
    ShowValue(m_turnOnVoltage, ReadValue(*drive, &CDeviceManager::ReadBrakeTurnOnVoltage, 0));
    ShowValue(m_holdVoltage, ReadValue(*drive, &CDeviceManager::ReadBrakeHoldVoltage, 0));
    ShowValue(m_minSpeed, ReadValue(*drive, &CDeviceManager::ReadBrakeOnMinMotorSpeed, 0));

    if (const std::optional<int> t = SelectedCode(m_type))
        EnableByType(*t);
}

void CSetupBrakeDlg::OnApply()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    const std::optional<int> type = SelectedCode(m_type);
    if (!type) {
        pages::RefuseEmptyChoice(this, "Brake Type");
        return;
    }
    // Type 0 writes the type alone, type 1 adds the polarity and both delays, and type 2 adds the
    // two voltages as well.
    const bool withDelays = *type == kBrakeDigitalOutput || *type == kBrakeVoltageControl;
    const bool withVoltages = *type == kBrakeVoltageControl;
    // The polarity is the user's to choose only for a digital output; under voltage control it
    // is written as the drive gave it (or as the type's choice set it), and left out unread.
    const std::optional<int> polarity = SelectedCode(m_polarity);
    if (*type == kBrakeDigitalOutput && !polarity) {
        pages::RefuseEmptyChoice(this, "Brake Polarity");
        return;
    }
    // Every value to be written is checked before the first write.
    EntryReader reader(this);
    // These zeros are not sent as they stand: a value is written just under the flag that had it
    // read.
    int64_t release = 0, holding = 0, turnOn = 0, hold = 0;
    if (withDelays) {
        release = reader.Read(m_releaseDelay, "Brake Release Delay Time", pages::kUint16Range);
        holding = reader.Read(m_holdingDelay, "Brake Holding Delay Time", pages::kUint16Range);
    }
    if (withVoltages) {
        turnOn = reader.Read(m_turnOnVoltage, "Turn On Voltage", pages::kUint8Range);
        hold = reader.Read(m_holdVoltage, "Hold On Voltage", pages::kUint8Range);
    }
    if (!reader.Finish())
        return;

    pages::WaitCursor wait;
    drive->WriteBrakeType(static_cast<Uint8>(*type), 0);
    if (!withDelays)
        return;
    if (polarity)
        drive->WriteBrakePolarity(static_cast<Uint8>(*polarity), 0);
    // The page's release delay is the drive's brake-on delay and its holding delay the brake-off
    // delay, the same pairing as in LoadFromDrive; swapping one side alone would exchange the
    // values on a load and Apply.
    drive->WriteBrakeOnDelayTime(static_cast<Uint16>(release), 0);
    drive->WriteBrakeOffDelayTime(static_cast<Uint16>(holding), 0);
    if (!withVoltages)
        return;
    drive->WriteBrakeTurnOnVoltage(static_cast<Uint8>(turnOn), 0);
    drive->WriteBrakeHoldVoltage(static_cast<Uint8>(hold), 0);
}

} // namespace pages
