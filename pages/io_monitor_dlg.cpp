/*
 * Shows a drive's digital inputs, digital outputs and analog inputs, and writes the user's choices
 * back by two separate paths. Polarity and functions are written when Apply is clicked, while an
 * output's check box takes effect through DriveOutputs on the next timer tick. Showing or
 * refreshing the view runs Reload, which reads the settings and states, and then starts the timer
 * if a drive is still connected. The output states and functions read there decide which boxes may
 * drive an output, so they have to be read before any box is acted on. Hiding the view, a stop
 * message or a reload without a drive ends the polling.
 */
#include "pages/io_monitor_dlg.h"

#include "app/session/drive_session.h"
#include "app/session/session_messages.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_value.h"
#include "pages/value_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pages {

namespace {

constexpr int kMonitorPeriodMs = 100;
constexpr uint32_t kOutputMaskAll = 0xFF;
// Position in these three tables is the input or output number. The ids are not evenly spaced, so
// they cannot be computed from a base as the lamp and analog ids are.
constexpr int kPolarityIds[] = {1021, 1024, 1026, 1028, 1030, 1032, 1034, 1036};
constexpr int kInputFunctionIds[] = {1023, 1025, 1027, 1029, 1031, 1033, 1035, 1037};
constexpr int kOutputBoxIds[] = {1068, 1081, 1082, 1083, 1084, 1085, 1086, 1087};

// The position is the function code sent to the drive. Code 0 has no text here because
// FillInputFunctions names it after the input, such as "Input 3".
const char* const kInputFunctions[] = {nullptr,
                                       "Negative Limit Switch",
                                       "Positive Limit Switch",
                                       "Home Switch",
                                       "STO",
                                       "Execute Motion0",
                                       "Execute Motion1",
                                       "Execute Motion2",
                                       "Execute Motion3",
                                       "Disable&ClearFault"};
// Has to match the length of the table above, since FillInputFunctions reads up to this count.
constexpr int kInputFunctionCount = 10;
// The fixed function of each input before per-input function codes; inputs 6 and 7 have none.
const char* const kFixedInputFunctions[] = {"Negative Limit Switch", "Positive Limit Switch",
                                            "Home Switch",           "STO",
                                            "Execute Motion",        "Disable Voltage"};

struct OutputFunction {
    const char* text;
    int code;
};
// The code travels as the item's data, so the order of rows can differ from the codes. Code 1, the
// brake, is offered for output 0 alone by both loops that fill the lists.
constexpr OutputFunction kOutputFunctions[] = {{"Digital Output", 0},
                                               {"Brake", 1},
                                               {"Servo On/Off", 2},
                                               {"Error", 3},
                                               {"Target Reached", 4},
                                               {"Homing Complete", 5},
                                               {"Motion Complete with Homing", 6},
                                               {"Motion Complete without Homing", 7},
                                               {"Position Synchronized Digital Output", 8},
                                               {"Motion", 9}};

} // namespace

CIOMonitorDlg::CIOMonitorDlg(app::frame::ViewHost& host, QWidget* parent)
    : pages::DriveView("CIOMonitorDlg", 325, host, parent)
{
    BuildControls();
    swallowEnterAndEscape();
}

// Creates the controls and their layout only. The lists stay empty until OnInitialUpdate fills
// them, and no drive is read here.
void CIOMonitorDlg::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    auto* blocks = new QHBoxLayout;
    top->addLayout(blocks);

    auto* inputs = new QGroupBox("Digital Inputs", this);
    auto* ig = new QGridLayout(inputs);
    const char* titles[] = {"Number", "Polarity", "Function", "Status"};
    for (int c = 0; c < 4; ++c)
        ig->addWidget(new QLabel(titles[c], inputs), 0, c);
    // Row 0 holds the titles, so input i sits in row i + 1; the output and analog blocks do the
    // same.
    for (int i = 0; i < kInputs; ++i) {
        const QString name = QStringLiteral("Input%1").arg(i);
        const auto k = static_cast<std::size_t>(i);
        ig->addWidget(new QLabel(name, inputs), i + 1, 0);
        m_polarity[k] = add(kPolarityIds[i], new QComboBox(inputs), name + " Polarity");
        m_inputFunction[k] = add(kInputFunctionIds[i], new QComboBox(inputs), name + " Function");
        m_lamps[k] = add(1056 + i, new QLabel(inputs), name + " Status");
        ig->addWidget(m_polarity[k], i + 1, 1);
        ig->addWidget(m_inputFunction[k], i + 1, 2);
        ig->addWidget(m_lamps[k], i + 1, 3);
    }
    // Spare height goes below the rows, so the column titles stay on top of them.
    ig->setRowStretch(kInputs + 1, 1);
    blocks->addWidget(inputs);

    auto* right = new QVBoxLayout;
    blocks->addLayout(right);
    auto* outputs = new QGroupBox("Digital Outputs", this);
    auto* og = new QGridLayout(outputs);
    og->addWidget(new QLabel("Number", outputs), 0, 0);
    og->addWidget(new QLabel("Function", outputs), 0, 2);
    for (int i = 0; i < kOutputs; ++i) {
        const QString name = QStringLiteral("Output%1").arg(i);
        const auto k = static_cast<std::size_t>(i);
        og->addWidget(new QLabel(name, outputs), i + 1, 0);
        m_outputs[k] = add(kOutputBoxIds[i], new QCheckBox(outputs), name);
        m_outputFunction[k] = add(1102 + i, new QComboBox(outputs), name + " Function");
        og->addWidget(m_outputs[k], i + 1, 1);
        og->addWidget(m_outputFunction[k], i + 1, 2);
    }
    og->setRowStretch(kOutputs + 1, 1);
    right->addWidget(outputs);

    auto* analog = new QGroupBox("Analog Inputs", this);
    auto* ag = new QGridLayout(analog);
    ag->addWidget(new QLabel("Number", analog), 0, 0);
    ag->addWidget(new QLabel("Value", analog), 0, 1);
    for (int c = 0; c < kAnalogInputs; ++c) {
        const QString name = QStringLiteral("Input%1").arg(c);
        const auto k = static_cast<std::size_t>(c);
        ag->addWidget(new QLabel(name, analog), c + 1, 0);
        m_analog[k] = add(1064 + c, new QLineEdit(analog), "Analog " + name);
        m_analog[k]->setReadOnly(true);
        ag->addWidget(m_analog[k], c + 1, 1);
    }
    ag->setRowStretch(kAnalogInputs + 1, 1);
    right->addWidget(analog);
    right->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* apply = add(1050, new QPushButton("Apply", this), "Apply");
    // An auto-default button in a Qt dialog can be clicked by pressing Enter in another field, and
    // this one writes to the drive.
    apply->setAutoDefault(false);
    bottom->addWidget(apply);
    top->addLayout(bottom);
    top->addStretch();
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
}

void CIOMonitorDlg::OnInitialUpdate()
{
    // This loop also disables the output function lists by the input's index, so it relies on
    // there being as many outputs as inputs.
    for (int i = 0; i < kInputs; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m_polarity[k]->addItem("Active High", 0);
        m_polarity[k]->addItem("Active Low", 1);
        m_polarity[k]->setCurrentIndex(0);
        pages::SetLamp(m_lamps[k], Image::Off, 1);
        // Nothing is read yet: Apply writes only what a reload read or the user chose.
        m_polarity[k]->setEnabled(false);
        m_inputFunction[k]->setEnabled(false);
        m_outputFunction[k]->setEnabled(false);
    }
    // With no drive known yet, the lists start with the full set of function codes; Reload
    // rebuilds them for the connected drive's firmware.
    FillInputFunctions(kInputFunctionFirmware);
    for (int i = 0; i < kOutputs; ++i) {
        QComboBox* combo = m_outputFunction[static_cast<std::size_t>(i)];
        for (const OutputFunction& f : kOutputFunctions) {
            if (f.code != 1 || i == 0)
                combo->addItem(f.text, f.code);
        }
        combo->setCurrentIndex(0);
    }
}

// Rebuilds the input function lists for a firmware word and leaves each on its first item, so a
// caller has to select the drive's value afterwards. From kInputFunctionFirmware on, an item's
// data is a function code from 0 to 9. Below it, the data is the input's bit in the execution
// mask, 0 or 1.
void CIOMonitorDlg::FillInputFunctions(uint32_t firmwareWord)
{
    for (int i = 0; i < kInputs; ++i) {
        QComboBox* combo = m_inputFunction[static_cast<std::size_t>(i)];
        QSignalBlocker block(combo);
        combo->clear();
        combo->addItem(QStringLiteral("Input %1").arg(i), 0);
        if (firmwareWord >= kInputFunctionFirmware) {
            for (int code = 1; code < kInputFunctionCount; ++code)
                combo->addItem(kInputFunctions[code], code);
        } else if (i < 6) {
            combo->addItem(kFixedInputFunctions[i], 1);
        }
        combo->setCurrentIndex(0);
    }
}

// Puts the page in its state without a drive: polling stopped, lamps off, lists disabled and
// analog values cleared.
void CIOMonitorDlg::ShowDisconnected()
{
    KillTimer(IDT_IO_MONITOR);
    // Dropping the read states is what stops DriveOutputs from acting on the boxes until a later
    // read succeeds.
    m_physicalOutputs = {};
    ShowOutputBoxes(nullptr);
    for (int i = 0; i < kInputs; ++i) {
        const auto k = static_cast<std::size_t>(i);
        pages::SetLamp(m_lamps[k], Image::Off, 1);
        m_polarity[k]->setEnabled(false);
        m_inputFunction[k]->setEnabled(false);
    }
    for (QComboBox* combo : m_outputFunction)
        combo->setEnabled(false);
    for (QLineEdit* edit : m_analog)
        edit->clear();
    // Forgetting the last word makes the lamps repaint after a reconnect even if the drive reports
    // the same inputs as before.
    m_lastInput = {};
}

// Reads everything the page shows. ReloadOutputs has to run before DriveOutputs, or boxes left
// from an earlier state would be written to the drive instead of first taking over its states.
void CIOMonitorDlg::Reload()
{
    auto drive = ConnectedDrive();
    if (!drive) {
        ShowDisconnected();
        return;
    }
    // A word that cannot be read leaves its combos disabled and without a selection, so Apply
    // never writes a guess.
    using drivemodel::ReadValue;
    const auto polarity = ReadValue(*drive, &CDeviceManager::ReadDigitalInputPolarity, 0);
    for (int i = 0; i < kInputs; ++i) {
        QComboBox* combo = m_polarity[static_cast<std::size_t>(i)];
        QSignalBlocker block(combo);
        combo->setEnabled(polarity.isRead());
        // Bit i belongs to input i: a word of 0x05 shows inputs 0 and 2 as Active Low and the
        // others as Active High.
        combo->setCurrentIndex(polarity.isRead() ? ((*polarity.value() >> i) & 1u ? 1 : 0) : -1);
    }

    const uint32_t word = drive->m_firmwareVersionX10000;
    // The lists are rebuilt before any selection because rebuilding clears them, and because the
    // meaning of their data depends on this word.
    FillInputFunctions(word);
    if (word >= kInputFunctionFirmware) {
        for (int i = 0; i < kInputs; ++i) {
            QComboBox* combo = m_inputFunction[static_cast<std::size_t>(i)];
            const auto code = ReadValue(*drive, &CDeviceManager::ReadDigitalInputFunction,
                                        static_cast<uint8_t>(i), 0);
            combo->setEnabled(code.isRead());
            ShowChoice(combo, code);
        }
    } else {
        // A single word covers the inputs here, so one failed read disables every input function
        // list; with function codes each input is read and enabled on its own.
        const auto mask = ReadValue(*drive, &CDeviceManager::ReadDigitalInputExecutionMask, 0);
        for (int i = 0; i < kInputs; ++i) {
            QComboBox* combo = m_inputFunction[static_cast<std::size_t>(i)];
            combo->setEnabled(mask.isRead());
            if (const auto m = mask.value())
                SelectCode(combo, (*m >> i) & 1u ? 1 : 0);
            else
                ClearCode(combo);
        }
    }
    ReloadOutputs(*drive);
    // Unforced, so the lamps are left alone when the inputs equal those last shown.
    ShowInputs(false);
    DriveOutputs();
    ShowAnalog();
}

// Reads the functions before the states, because ReadOutputs ends by enabling the boxes and that
// depends on the functions just stored.
void CIOMonitorDlg::ReloadOutputs(CDeviceManager& drive)
{
    using drivemodel::ReadValue;
    for (int i = 0; i < kOutputs; ++i) {
        const auto k = static_cast<std::size_t>(i);
        QComboBox* combo = m_outputFunction[k];
        m_outputFunctions[k] = ReadValue(drive, &CDeviceManager::ReadDigitalOutputFunction,
                                         static_cast<uint8_t>(i), 0);
        combo->setEnabled(m_outputFunctions[k].isRead());
        // Rebuild the list so an "Unknown" item of an earlier read does not linger.
        QSignalBlocker block(combo);
        combo->clear();
        for (const OutputFunction& f : kOutputFunctions) {
            if (f.code != 1 || i == 0)
                combo->addItem(f.text, f.code);
        }
        ShowChoice(combo, m_outputFunctions[k]);
    }
    ReadOutputs(drive);
}

// Stores the output states and copies them to the boxes in one step, so a stored state means the
// boxes have shown it. MonitorTick calls it by itself to retry a failed read.
void CIOMonitorDlg::ReadOutputs(CDeviceManager& drive)
{
    m_physicalOutputs =
        drivemodel::ReadValue(drive, &CDeviceManager::ReadDigitalOutputPhysicalOutput, 0);
    ShowOutputBoxes(&drive);
}

// A null drive, or states that were not read from this drive, puts the boxes in the partly checked
// state and disables them.
void CIOMonitorDlg::ShowOutputBoxes(const CDeviceManager* drive)
{
    const auto physical = drive ? m_physicalOutputs.valueFor(*drive) : std::nullopt;
    for (int i = 0; i < kOutputs; ++i) {
        QCheckBox* box = m_outputs[static_cast<std::size_t>(i)];
        // Signals are blocked so that showing the drive's state does not look like a click by the
        // user.
        QSignalBlocker block(box);
        box->setTristate(!physical);
        if (physical)
            box->setChecked((*physical >> i) & 1u);
        else
            box->setCheckState(Qt::PartiallyChecked);
        // The drive is dereferenced only when physical holds a value, which is impossible for a
        // null drive; the order of this test matters.
        box->setEnabled(physical && OutputFollowsBox(*drive, i));
    }
}

// Decides both whether a box can be clicked and whether its output enters the write mask. A
// function read from another drive counts as unknown.
bool CIOMonitorDlg::OutputFollowsBox(const CDeviceManager& drive, int i) const
{
    // An output whose function is unknown may be the drive's own (a brake): never forced.
    const auto function = m_outputFunctions[static_cast<std::size_t>(i)].valueFor(drive);
    return function && *function == kOutputDigital;
}

void CIOMonitorDlg::ShowInputs(bool forced)
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    const auto input = drivemodel::ReadValue(*drive, &CDeviceManager::ReadDigitalInput, 0);
    // Reload skips the repaint for an unchanged word; the timer passes forced and always repaints.
    if (!forced && input == m_lastInput)
        return;
    for (int i = 0; i < kInputs; ++i) {
        QLabel* lamp = m_lamps[static_cast<std::size_t>(i)];
        // Inputs the drive did not give are neither on nor off.
        if (!input.isRead()) {
            pages::SetLamp(lamp, Image::Neutral, 0);
            continue;
        }
        const bool on = (*input.value() >> i) & 1u;
        pages::SetLamp(lamp, on ? Image::On : Image::Off, on ? 2 : 1);
    }
    m_lastInput = input;
}

// Compares the boxes with the drive's present states and writes if they differ. Example: the drive
// reads 0x05, output 0 is a brake and the others are digital, and boxes 1 and 2 are checked. The
// mask becomes 0xFE, the pattern 0x07, and 0x07 is written.
void CIOMonitorDlg::DriveOutputs()
{
    auto drive = ConnectedDrive();
    // Until a reload has read this axis's outputs, the boxes say nothing about them: drive
    // nothing.
    if (!drive || !m_physicalOutputs.valueFor(*drive))
        return;
    // The states are read afresh because m_physicalOutputs dates from the last ReadOutputs and
    // serves here only as proof that the boxes were filled.
    const auto read =
        drivemodel::ReadValue(*drive, &CDeviceManager::ReadDigitalOutputPhysicalOutput, 0);
    if (!read.isRead())
        return;
    const uint32_t value = *read.value();
    uint32_t pattern = 0;
    uint32_t mask = 0;
    for (int i = 0; i < kOutputs; ++i) {
        QCheckBox* box = m_outputs[static_cast<std::size_t>(i)];
        const bool driveBit = (value >> i) & 1u;
        // Qt counts a partly checked box as checked, so acting on boxes that were never filled
        // would switch outputs on.
        bool bit = box->isChecked();
        if (OutputFollowsBox(*drive, i)) {
            mask |= 1u << i;
        } else {
            // A brake, error or servo-on output belongs to the drive: show it, never force it.
            bit = driveBit;
            QSignalBlocker block(box);
            box->setChecked(bit);
        }
        if (bit)
            pattern |= 1u << i;
    }
    // The mask lets the write change only the outputs that follow their boxes; the drive's own
    // outputs and the bits above the eight stay as read.
    const uint32_t wanted = (value & ~kOutputMaskAll) | pattern;
    // Without a difference nothing is written, so an idle page only reads on each tick.
    if (wanted == value)
        return;
    // The mask goes first, so the states that follow are not applied under an older mask. Neither
    // result is checked; a write that had no effect shows as a difference on the next tick and is
    // repeated.
    drive->WriteDigitalOutputMask(mask, 0);
    drive->WriteDigitalOutputPhysicalOutput(wanted, 0);
}

void CIOMonitorDlg::ShowAnalog()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    app::session::LinkWatch link(session());
    // Once the link is lost the loop ends, rather than trying the remaining channels on a drive
    // that no longer answers.
    for (int c = 0; c < kAnalogInputs && !link.Lost(); ++c) {
        ShowValue(m_analog[static_cast<std::size_t>(c)],
                  drivemodel::ReadValue(*drive, &CDeviceManager::ReadAnalogInput,
                                        static_cast<uint8_t>(c), 0));
    }
}

// One polling step: inputs, then outputs, then analog values. A hidden view or a missing drive
// makes it do nothing.
void CIOMonitorDlg::MonitorTick()
{
    if (!IsViewShown() || !ConnectedDrive())
        return;
    // Each part reads only while the link answers (ConnectedDrive() is null once it is lost).
    app::session::LinkWatch link(session());
    ShowInputs(true);
    if (link.Lost())
        return;
    // Outputs still unread are read again; the boxes drive nothing before they showed them.
    if (auto drive = ConnectedDrive(); drive && !m_physicalOutputs.valueFor(*drive))
        ReadOutputs(*drive);
    else
        DriveOutputs();
    if (!link.Lost())
        ShowAnalog();
}

// Writes the settings whose lists are enabled, which means they were read or, for outputs, still
// hold a usable choice. The output check boxes are not written here.
void CIOMonitorDlg::OnApply()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // The polarity lists are enabled together from one read, so the first stands for the rest. The
    // test also keeps out unselected lists, whose index -1 would count as Active Low below.
    if (m_polarity[0]->isEnabled()) {
        uint32_t polarity = 0;
        for (int i = 0; i < kInputs; ++i) {
            if (m_polarity[static_cast<std::size_t>(i)]->currentIndex() != 0)
                polarity |= 1u << i;
        }
        drive->WriteDigitalInputPolarity(polarity, 0);
    }
    // The same firmware limit as in FillInputFunctions, because the items' data is a function code
    // on one side of it and a mask bit on the other.
    if (drive->m_firmwareVersionX10000 >= kInputFunctionFirmware) {
        for (int i = 0; i < kInputs; ++i) {
            QComboBox* combo = m_inputFunction[static_cast<std::size_t>(i)];
            if (combo->isEnabled() && combo->currentIndex() >= 0)
                drive->WriteDigitalInputFunction(static_cast<uint8_t>(combo->currentData().toInt()),
                                                 static_cast<uint8_t>(i), 0);
        }
    } else if (m_inputFunction[0]->isEnabled()) {
        uint32_t mask = 0;
        for (int i = 0; i < kInputs; ++i) {
            // Index 1 is the input's fixed function: choosing it for inputs 0 and 3 gives a mask
            // of 0x09.
            if (m_inputFunction[static_cast<std::size_t>(i)]->currentIndex() > 0)
                mask |= 1u << i;
        }
        drive->WriteDigitalInputExecutionMask(mask, 0);
    }
    for (int i = 0; i < kOutputs; ++i) {
        const auto k = static_cast<std::size_t>(i);
        QComboBox* combo = m_outputFunction[k];
        // Outputs whose function could not be read are skipped one by one, so the others are still
        // written.
        if (!combo->isEnabled() || combo->currentIndex() < 0)
            continue;
        const auto code = static_cast<uint8_t>(combo->currentData().toInt());
        // From now on the output is driven by the function the drive accepted.
        if (drive->WriteDigitalOutputFunction(code, static_cast<uint8_t>(i), 0)) {
            m_outputFunctions[k] = drivemodel::DriveValue<uint8_t>::Read(code, drive->Serial());
            // While polling, the box of an output the drive controls mirrors its state. Changing a
            // brake to Digital Output therefore hands over a box that already matches, and the
            // next tick does not switch the output.
            m_outputs[k]->setEnabled(m_physicalOutputs.valueFor(*drive)
                                     && OutputFollowsBox(*drive, i));
        }
    }
}

fw::LRESULT CIOMonitorDlg::OnMessage(unsigned msg, fw::WPARAM, fw::LPARAM)
{
    switch (msg) {
    case app::session::WM_VIEW_REFRESH:
        // A hidden view ignores the refresh, since OnShowView reloads when it is shown again.
        if (IsViewShown()) {
            Reload();
            // The drive is asked for again because the link may have been lost during Reload; the
            // timer then stays off.
            if (ConnectedDrive())
                SetTimer(IDT_IO_MONITOR, kMonitorPeriodMs);
        }
        return 0;
    case app::session::WM_VIEW_STOP: KillTimer(IDT_IO_MONITOR); return 0;
    default: return 0;
    }
}

// Polling runs only while the view is shown. Reload comes before the timer so that the first tick
// finds boxes already filled, if the states could be read.
void CIOMonitorDlg::OnShowView(bool shown)
{
    if (!shown) {
        KillTimer(IDT_IO_MONITOR);
        return;
    }
    Reload();
    if (ConnectedDrive())
        SetTimer(IDT_IO_MONITOR, kMonitorPeriodMs);
}

void CIOMonitorDlg::OnTimer(int id)
{
    if (id == IDT_IO_MONITOR)
        MonitorTick();
}

} // namespace pages
