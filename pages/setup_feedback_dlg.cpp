/*
 * Shows a drive's feedback sensor settings, lets the user edit them and writes them back on Apply.
 * LoadFromDrive reads into m_read, where each value is read, unread or absent, and
 * TakeReadSettings turns that into plain values in m_s with sets of the keys that hold no value.
 * The combos and grids are filled from m_s, and edits go back into m_s without touching the drive.
 * OnApply checks the entries before it writes, and leaves out most settings that are not known.
 * Apart from this a timer polls the live positions and hall patterns. A sensor's type must be
 * settled in m_s before its grid is filled, since the type decides the rows.
 */
#include "pages/setup_feedback_dlg.h"

#include "app/session/drive_session.h"
#include "app/frame/product.h"
#include "app/frame/view_host.h"
#include "drivemodel/device_manager.h"
#include "framework/prompter.h"
#include "framework/property_grid.h"
#include "pages/page_support.h"
#include "pages/value_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace pages {

namespace {

// Controls that make sense with two sensors only: the gear, the roles and the second sensor's
// list, grid and position. The second hall controls (1112, 1034, 1125) are left out because their
// visibility also depends on the sensor type, which RefreshControls handles.
constexpr int kDualControlIds[] = {1029, 1028, 1123, 1121, 1122, 1109, 1322, 1070, 1106,
                                   1303, 1098, 1111, 1108, 1107, 1120, 1103, 1102, 1105};

// Type codes that bring up the Reset Multiturn A button. The codes for B below are the same ones
// plus 16, for example 131 and 147.
bool IsMultiturnA(uint8_t t) { return t == 131 || t == 133 || t == 134; }
bool IsMultiturnB(uint8_t t) { return t == 147 || t == 149 || t == 150; }
// The two ranges match those in OnTimer, where 2 to 5 take the first hall pattern and 18 to 20 the
// second. Change both places together, or a hall field would be visible without ever being filled.
bool ShowsHall(uint8_t t) { return (t >= 2 && t <= 5) || (t >= 18 && t <= 20); }

} // namespace

CSetupFeedbackDlg::CSetupFeedbackDlg(app::frame::ViewHost& host, QWidget* parent)
    : SetupPageBase(host, parent)
{
    setObjectName("CSetupFeedbackDlg");
    // The controls must exist before InitSensorSettings fills them, and the commands are connected
    // after that, so the initial filling reaches no handler.
    BuildControls();
    InitSensorSettings();
    ConnectCommands();
    swallowEnterAndEscape();
}

QLabel* CSetupFeedbackDlg::AddLabel(int id, const QString& text)
{
    auto* l = new QLabel(text, this);
    // Id 0 marks a label that no code looks up later; it is not registered with add, so
    // control(id) cannot find it.
    return id ? add(id, l, text) : l;
}

void CSetupFeedbackDlg::BuildControls()
{
    auto* layout = new QGridLayout(this);
    layout->addWidget(BuildConfigurationGroup(), 0, 0, 1, 4);
    BuildSensorColumns(layout);
    layout->addWidget(BuildRolesGroup(), 3, 0, 1, 2);
    layout->addWidget(BuildGearGroup(), 3, 2, 1, 2);
    BuildMonitorRows(layout);
    BuildCommandRows(layout);
    // Row 11 lies below the last used row, 10, and takes the spare height, which keeps the
    // controls together at the top.
    layout->setRowStretch(11, 1);
}

// Single or dual feedback.
QGroupBox* CSetupFeedbackDlg::BuildConfigurationGroup()
{
    auto* config = new QGroupBox("Feedback Configuration", this);
    auto* configLayout = new QGridLayout(config);
    m_single = add(1100, new QRadioButton("Single Feedback", config), "Single Feedback");
    m_dual = add(1101, new QRadioButton("Dual Feedback", config), "Dual Feedback");
    m_single->setChecked(true);
    configLayout->addWidget(m_single, 0, 0);
    configLayout->addWidget(m_dual, 0, 1);
    return config;
}

// Each sensor's type list above its parameter grid.
void CSetupFeedbackDlg::BuildSensorColumns(QGridLayout* layout)
{
    layout->addWidget(AddLabel(0, "Feedback1"), 1, 0);
    m_typeCombo[0] = add(1302, new QComboBox(this), "Feedback1");
    layout->addWidget(m_typeCombo[0], 1, 1);
    layout->addWidget(AddLabel(1106, "Feedback2"), 1, 2);
    m_typeCombo[1] = add(1303, new QComboBox(this), "Feedback2");
    layout->addWidget(m_typeCombo[1], 1, 3);
    m_grid[0] = add(1097, new fw::PropertyGrid(this), "Feedback1 parameters");
    m_grid[1] = add(1098, new fw::PropertyGrid(this), "Feedback2 parameters");
    layout->addWidget(m_grid[0], 2, 0, 1, 2);
    layout->addWidget(m_grid[1], 2, 2, 1, 2);
}

// Which sensor serves commutation, velocity and position.
QGroupBox* CSetupFeedbackDlg::BuildRolesGroup()
{
    auto* roles = add(1105, new QGroupBox("Control Feedback", this), "Control Feedback");
    auto* rolesLayout = new QGridLayout(roles);
    // Each pair is the id of the label and of its combo. The row order, commutation, velocity,
    // position, is also the index into m_role that ShowFeedbackRoles, OnRoleChosen and OnApply
    // rely on.
    const int roleIds[3][2] = {{1111, 1120}, {1108, 1103}, {1107, 1102}};
    const char* roleNames[3] = {"Commutation Feedback", "Velocity Feedback", "Position Feedback"};
    for (int r = 0; r < 3; ++r) {
        auto* l = add(roleIds[r][0], new QLabel(roleNames[r], roles), roleNames[r]);
        m_role[r] = add(roleIds[r][1], new QComboBox(roles), roleNames[r]);
        for (int n = 1; n <= 2; ++n)
            m_role[r]->addItem(QStringLiteral("Feedback%1").arg(n));
        // Sorting leaves Feedback1 at index 0 and Feedback2 at index 1. These indexes, not the
        // texts, are passed to ApplyRoleChoice and ComposeConfiguration.
        m_role[r]->model()->sort(0);
        m_role[r]->setCurrentIndex(0);
        rolesLayout->addWidget(l, r, 0);
        rolesLayout->addWidget(m_role[r], r, 1);
    }
    return roles;
}

// The gear between motor and shaft.
QGroupBox* CSetupFeedbackDlg::BuildGearGroup()
{
    auto* gear = add(1123, new QGroupBox("Gear", this), "Gear");
    auto* gearLayout = new QGridLayout(gear);
    m_motorRevs = add(1028, new QLineEdit(gear), "Motor Revolution");
    m_shaftRevs = add(1029, new QLineEdit(gear), "Shaft Revolution");
    gearLayout->addWidget(add(1122, new QLabel("Motor Revolution", gear), "Motor Revolution"), 0,
                          0);
    gearLayout->addWidget(m_motorRevs, 0, 1);
    gearLayout->addWidget(add(1121, new QLabel("Shaft Revolution", gear), "Shaft Revolution"), 1,
                          0);
    gearLayout->addWidget(m_shaftRevs, 1, 1);
    return gear;
}

// Each sensor's position and hall state, as the monitor reads them.
void CSetupFeedbackDlg::BuildMonitorRows(QGridLayout* layout)
{
    // Position ids are the edit and its unit label; hall ids are the label, the edit and the
    // legend below it. Sensor p uses columns 2p and 2p + 1, so the second sensor lands in columns
    // 2 and 3.
    const int posIds[2][2] = {{1321, 1069}, {1322, 1070}};
    const int hallIds[2][3] = {{1110, 1033, 1124}, {1112, 1034, 1125}};
    layout->addWidget(AddLabel(0, "Position"), 4, 0);
    layout->addWidget(AddLabel(1109, "Position"), 4, 2);
    for (int p = 0; p < 2; ++p) {
        const QString n = QStringLiteral("Feedback%1 ").arg(p + 1);
        m_position[p] = add(posIds[p][0], new QLineEdit(this), n + "Position");
        m_position[p]->setReadOnly(true);
        layout->addWidget(m_position[p], 5, 2 * p);
        // "Counts" stands until LoadFromDrive puts the host's position unit into both labels.
        layout->addWidget(AddLabel(posIds[p][1], "Counts"), 5, 2 * p + 1);
        layout->addWidget(AddLabel(hallIds[p][0], "Hall"), 6, 2 * p);
        m_hall[p] = add(hallIds[p][1], new QLineEdit(this), n + "Hall");
        m_hall[p]->setReadOnly(true);
        layout->addWidget(m_hall[p], 6, 2 * p + 1);
        layout->addWidget(AddLabel(hallIds[p][2], "(5-1-3-2-6-4)"), 7, 2 * p + 1);
    }
}

// The multiturn resets, the actual position set and Apply.
void CSetupFeedbackDlg::BuildCommandRows(QGridLayout* layout)
{
    // Both reset buttons start hidden; RefreshControls shows one when a sensor in use has a
    // matching multiturn type.
    auto* resetA = add(1001, new QPushButton("Reset Multiturn A", this), "Reset Multiturn A");
    auto* resetB = add(1002, new QPushButton("Reset Multiturn B", this), "Reset Multiturn B");
    layout->addWidget(resetA, 8, 0);
    layout->addWidget(resetB, 8, 1);
    layout->addWidget(AddLabel(1140, "Set Actual Position"), 9, 0);
    m_setValue = add(1030, new QLineEdit("0", this), "Set Actual Position");
    layout->addWidget(m_setValue, 9, 1);
    layout->addWidget(add(1023, new QPushButton("Set", this), "Set"), 9, 2);
    layout->addWidget(add(1305, new QPushButton("Apply", this), "Apply"), 10, 3);
}

// The settings of a page that read nothing yet: one incremental sensor of 1000 counts.
void CSetupFeedbackDlg::InitSensorSettings()
{
    m_s.sensor[0].increments = 1000;
    m_motorRevs->setText("1");
    m_shaftRevs->setText("1");
    // The built-in table serves until LoadFromDrive replaces it with the list of the connected
    // drive.
    for (const pages::SensorType& t : pages::SensorTypeTable())
        m_types.push_back(t);
    for (const pages::SensorType& t : m_types)
        m_typeCombo[0]->addItem(QString::fromUtf8(t.text), t.code);
    // Index 1 picks the second entry of the table. The type is then read back from the combo, so
    // the list and m_s agree on the same code.
    m_typeCombo[0]->setCurrentIndex(1);
    m_s.sensor[0].type = static_cast<uint8_t>(m_typeCombo[0]->currentData().toInt());
    m_typeCombo[1]->addItem(QString::fromUtf8(m_types[0].text), m_types[0].code);
    m_typeCombo[1]->setCurrentIndex(0);
    m_s.sensor[1].type = pages::kSensorNone;
    for (fw::PropertyGrid* g : m_grid)
        g->setMinimumHeight(160);
    fw::GridProperty* res = m_grid[0]->AddGroup("Resolution");
    m_grid[0]->AddNumber(res, "count/revolution", 1000, {}, pages::kItemResolution);
    ShowDualControls(false);
    for (int id : {1001, 1002})
        control(id)->setVisible(false);
}

void CSetupFeedbackDlg::ConnectCommands()
{
    // Qt sends activated for a choice by the user and not for setCurrentIndex, so filling a combo
    // from code does not come back through these handlers. The same holds for clicked on the radio
    // buttons when setChecked is called.
    for (QComboBox* role : m_role)
        connect(role, &QComboBox::activated, this, [this] { OnRoleChosen(); });
    for (int p = 0; p < 2; ++p) {
        // The grid index is captured by value, since the loop variable is gone by the time an edit
        // arrives.
        m_grid[p]->onChanged = [this, p](fw::GridProperty& item) {
            HandlePropertyChange(&item, p);
        };
        connect(m_typeCombo[p], &QComboBox::activated, this, [this, p] { OnSensorTypeChosen(p); });
    }
    connect(m_single, &QRadioButton::clicked, this, [this] { OnFeedbackCountRadio(0); });
    connect(m_dual, &QRadioButton::clicked, this, [this] { OnFeedbackCountRadio(1); });
    auto button = [this](int id) { return control<QPushButton>(id); };
    connect(button(1001), &QPushButton::clicked, this, [this] { OnResetMultiturn(false); });
    connect(button(1002), &QPushButton::clicked, this, [this] { OnResetMultiturn(true); });
    connect(button(1023), &QPushButton::clicked, this, [this] { OnSetActualPosition(); });
    connect(button(1305), &QPushButton::clicked, this, [this] { OnApply(); });
}

CSetupFeedbackDlg::~CSetupFeedbackDlg() { KillTimer(IDT_FEEDBACK_MONITOR); }

// The reason makes no difference on this page: a refresh and a show both read everything from the
// drive again.
void CSetupFeedbackDlg::Reload(ReloadReason) { LoadFromDrive(); }

void CSetupFeedbackDlg::StartMonitorTimer()
{
    if (ConnectedDrive())
        SetTimer(IDT_FEEDBACK_MONITOR, kMonitorPeriodMs);
}

void CSetupFeedbackDlg::StopTimers() { KillTimer(IDT_FEEDBACK_MONITOR); }

void CSetupFeedbackDlg::OnShowPage(bool shown)
{
    if (!shown) {
        KillTimer(IDT_FEEDBACK_MONITOR);
        return;
    }
    if (ConnectedDrive()) {
        SetTimer(IDT_FEEDBACK_MONITOR, kMonitorPeriodMs);
        // Each time the tab is shown the settings are read anew, so entries that were not applied
        // before leaving the tab are replaced by the drive's values.
        LoadFromDrive();
    }
}

void CSetupFeedbackDlg::ShowDisconnected()
{
    // The position to set is the user's entry, not the drive's.
    const QString setValue = m_setValue->text();
    for (fw::PropertyGrid* g : m_grid)
        g->RemoveAll();
    SetupPageBase::ShowDisconnected();
    m_setValue->setText(setValue);
}

namespace {

using drivemodel::DriveValue;
using drivemodel::ReadValue;

// The pitch a pole pair count or a magnet pitch in micrometres gives.
template <class T> DriveValue<double> PitchOf(const DriveValue<T>& v, double scale)
{
    // The scale is 1.0 for pole pairs and 1000.0 for micrometres: 4 pole pairs give 4.0, and a
    // magnet pitch of 32000 gives 32.0. The source travels with the result.
    if (const auto x = v.value())
        return DriveValue<double>::Read(*x / scale, v.source());
    // A value that could not be read stays apart from one the drive does not have, because Take
    // files the two in different sets.
    return v.isAbsent() ? DriveValue<double>::Absent(v.source())
                        : DriveValue<double>::Unread(v.source());
}

// Takes a read value into a setting; an unread one leaves 0 there and the setting unknown, an
// absent one leaves it absent.
template <class S, class T>
void Take(FeedbackSettings& s, S& setting, const DriveValue<T>& v, uint32_t key, int index)
{
    // The key leaves both sets first, so it is in one of them at most and in neither after a good
    // read. FillSensorGrid depends on this, as it takes a single value without clearing the sets
    // beforehand.
    s.unknown.erase({key, index});
    s.absent.erase({key, index});
    if (const auto x = v.value()) {
        setting = static_cast<S>(*x);
        return;
    }
    // Zero replaces whatever an earlier read left. It is only a filler, so code that writes the
    // setting has to ask known() first.
    setting = S{};
    (v.isAbsent() ? s.absent : s.unknown).insert({key, index});
}

void Uncheck(QRadioButton* radio)
{
    QSignalBlocker block(radio);
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
    // lifted for the one call and then restored. The result is a group with no choice made.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
}

// The serial encoder channels of the drive; both while its feature word is unread, so that what
// the drive gives is shown and nothing is hidden on a guess (an absent channel reads as absent).
int EncoderChannels(const CDeviceManager& drive)
{
    // The whole "or" is the condition of the ternary. A feature word of 0x8400 gives 2, one of
    // 0x0400 gives 1, and an unread word gives 2.
    return !drive.m_featureWord || (*drive.m_featureWord & 0x8000) ? 2 : 1;
}

// Keys of the settings that exist once per encoder channel. A new setting of this kind must be
// listed here too, or it would not be marked absent on a drive with one channel.
constexpr uint32_t kChannelItems[] = {kItemBitrate,    kItemSingleTurn,     kItemMultiTurn,
                                      kItemStatusBit,  kItemErrorBitConfig, kItemDataStartBit,
                                      kItemDataEndBit, kItemConversionCode};

} // namespace

void CSetupFeedbackDlg::ReadSettings(CDeviceManager& drive)
{
    // Fills m_read only and leaves m_s and the controls alone. Each value carries its own outcome,
    // so one failed read does not spoil the others.
    FeedbackReads& r = m_read;
    r.motorType = ReadValue(drive, &CDeviceManager::ReadMotorType, 0);
    r.polePairs = ReadValue(drive, &CDeviceManager::ReadMotorPolePair, 0);
    const Uint32 fw = drive.m_firmwareVersionX10000;
    // These firmware numbers use the pole pair count itself as the pitch: 1056 and 2016 take this
    // branch, while 1057 and 2017 read the magnet pitch and divide it by 1000.
    if (fw < 1057 || (fw >= 2000 && fw <= 2016))
        r.pitch = PitchOf(r.polePairs, 1.0);
    else
        r.pitch = PitchOf(ReadValue(drive, &CDeviceManager::ReadMagnetPitch, 0), 1000.0);
    r.configuration = ReadValue(drive, &CDeviceManager::ReadPositionSensorConfig, 0);
    r.type[0] = ReadValue(drive, &CDeviceManager::ReadPositionSensor1Type, 0);
    r.type[1] = ReadValue(drive, &CDeviceManager::ReadPositionSensor2Type, 0);
    r.shaftRevs = ReadValue(drive, &CDeviceManager::ReadGearRatioShaftRevolution, 0);
    r.motorRevs = ReadValue(drive, &CDeviceManager::ReadGearRatioMotorRevolution, 0);
    r.polarity[0] = ReadValue(drive, &CDeviceManager::ReadPositionSensor1Polarity, 0);
    r.polarity[1] = ReadValue(drive, &CDeviceManager::ReadPositionSensor2Polarity, 0);
    r.increments[0] = ReadValue(drive, &CDeviceManager::ReadPositionEncoderIncrement, 0);
    r.increments[1] = ReadValue(drive, &CDeviceManager::ReadPositionSensor2Increments, 0);
    r.hallReadyTime = ReadValue(drive, &CDeviceManager::ReadHallSensorReadyTime, 0);
    r.hallValidTime = ReadValue(drive, &CDeviceManager::ReadHallSensorValidTime, 0);
    r.encoderReadyTime = ReadValue(drive, &CDeviceManager::ReadEncoderReadyTime, 0);
    r.serialEncoderType = ReadValue(drive, &CDeviceManager::ReadSerialEncoderType, 0);
    // On a drive with one channel, the second entry of r.channel is not refreshed and may hold old
    // values. TakeReadSettings applies the same count and does not use it.
    for (Uint8 c = 0; c < EncoderChannels(drive); ++c) {
        FeedbackReads::Channel& ch = r.channel[c];
        ch.divider = ReadValue(drive, &CDeviceManager::ReadSerialEncoderBitrateDivider, c, 0);
        ch.singleTurnBits = ReadValue(drive, &CDeviceManager::ReadAbsEncoderSingleTurnBits, c, 0);
        ch.multiTurnBits = ReadValue(drive, &CDeviceManager::ReadAbsEncoderMultiTurnBits, c, 0);
        ch.statusBit = ReadValue(drive, &CDeviceManager::ReadAbsEncoderStatusBit, c, 0);
        ch.errorBitConfig = ReadValue(drive, &CDeviceManager::ReadAbsEncoderErrorBitConfig, c, 0);
        ch.dataStartBit = ReadValue(drive, &CDeviceManager::ReadAbsEncoderDataStartBit, c, 0);
        ch.dataEndBit = ReadValue(drive, &CDeviceManager::ReadAbsEncoderDataEndBit, c, 0);
        ch.conversionCode = ReadValue(drive, &CDeviceManager::ReadAbsEncoderConversionCode, c, 0);
        ch.status = ReadValue(drive, &CDeviceManager::ReadAbsEncoderStatus, c, 0);
    }
}

void CSetupFeedbackDlg::TakeReadSettings(const CDeviceManager& drive)
{
    const FeedbackReads& r = m_read;
    FeedbackSettings& s = m_s;
    // Both sets start empty, so no mark from an earlier load or another drive survives.
    s.unknown.clear();
    s.absent.clear();
    Take(s, s.motorType, r.motorType, kKeyMotorType, 0);
    Take(s, s.polePairs, r.polePairs, kKeyPolePairs, 0);
    Take(s, s.pitch, r.pitch, kKeyPitch, 0);
    for (int p = 0; p < 2; ++p) {
        SensorSettings& sensor = s.sensor[p];
        Take(s, sensor.type, r.type[p], kKeySensorType, p);
        Take(s, sensor.polarity, r.polarity[p], kItemDirectionInvert, p);
        // Bit 0x10 of the polarity is the invert flag, so 0x11 gives true and 0x01 false. The
        // whole byte stays in polarity, which is what OnApply writes. An unread polarity is 0 here
        // and gives false, with its key marked unknown.
        sensor.directionInvert = (sensor.polarity & 0x10) != 0;
        Take(s, sensor.increments, r.increments[p], kItemResolution, p);
    }
    Take(s, s.hallReadyTime, r.hallReadyTime, kItemHallReadyTime, 0);
    Take(s, s.hallValidTime, r.hallValidTime, kItemHallValidTime, 0);
    Take(s, s.encoderReadyTime, r.encoderReadyTime, kItemEncoderReadyTime, 0);
    Take(s, s.serialEncoderType, r.serialEncoderType, kItemModel, 0);
    for (int c = 0; c < 2; ++c) {
        EncoderChannelSettings& ch = s.channel[c];
        if (c >= EncoderChannels(drive)) {
            // The drive has no second serial encoder channel: nothing of it is shown or written.
            ch = {};
            for (uint32_t key : kChannelItems)
                s.absent.insert({key, c});
            continue;
        }
        const FeedbackReads::Channel& rc = r.channel[c];
        Take(s, ch.divider, rc.divider, kItemBitrate, c);
        Take(s, ch.singleTurnBits, rc.singleTurnBits, kItemSingleTurn, c);
        Take(s, ch.multiTurnBits, rc.multiTurnBits, kItemMultiTurn, c);
        Take(s, ch.statusBit, rc.statusBit, kItemStatusBit, c);
        Take(s, ch.errorBitConfig, rc.errorBitConfig, kItemErrorBitConfig, c);
        Take(s, ch.dataStartBit, rc.dataStartBit, kItemDataStartBit, c);
        Take(s, ch.dataEndBit, rc.dataEndBit, kItemDataEndBit, c);
        Take(s, ch.conversionCode, rc.conversionCode, kItemConversionCode, c);
        // The status has no key in the sets, since OnApply does not write it; an unread one counts
        // as 0.
        ch.status = rc.status.valueOr(0);
    }
}

void CSetupFeedbackDlg::LoadFromDrive()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // A feature word the connection could not read is read again here; unread, every sensor
    // type is offered.
    drive->DetectFeatureSetIfUnread();
    m_types.clear();
    m_typeTexts.clear();
    m_typeTexts.reserve(drive->m_feedbackTypes.size());
    for (const FeedbackType& t : drive->m_feedbackTypes) {
        // constData points into the buffer of the byte array, so m_typeTexts has to keep the
        // arrays for as long as m_types is in use. That is why both are emptied and filled
        // together.
        m_typeTexts.emplace_back(QByteArray::fromStdString(t.name));
        m_types.push_back({m_typeTexts.back().constData(), t.code});
    }
    // A drive that lists no types gets the built-in table, so the combos are not left without
    // choices.
    if (m_types.empty())
        m_types.assign(pages::SensorTypeTable().begin(), pages::SensorTypeTable().end());

    // The order matters: the reads fill m_read, the take turns them into m_s, and the combos and
    // grids further down are built from m_s.
    ReadSettings(*drive);
    TakeReadSettings(*drive);
    for (int p = 0; p < 2; ++p) {
        // A type the list lacks shows as "Unknown (n)" and is written back unchanged.
        ShowChoice(m_typeCombo[p], m_read.type[p]);
    }
    // A failed read leaves its edit empty, so Apply cannot write a value never read.
    ShowValue(m_shaftRevs, m_read.shaftRevs);
    ShowValue(m_motorRevs, m_read.motorRevs);
    for (int p = 0; p < 2; ++p) {
        // For a sin/cos sensor the increments from the drive are split into a number and the
        // increments that go with it. This has to happen before FillSensorGrid lays out the rows
        // from m_s. An unread resolution is only a filler 0 and is not split.
        if (m_s.sensor[p].type == pages::kSensorSinCos && m_s.known(kItemResolution, p)) {
            const pages::SinCos sc =
                pages::SinCosFromIncrements(m_s.linear(), m_s.sensor[p].increments);
            m_s.sinCosNumber = sc.number;
            m_s.sensor[p].increments = sc.increments;
        }
    }
    // An unread configuration becomes 0 in m_configuration, so m_configurationKnown is needed to
    // tell it from a 0 that the drive really gave.
    m_configurationKnown = m_read.configuration.isRead();
    m_configuration = m_read.configuration.valueOr(0);
    // The count of -1 also makes OnApply refuse until the user has picked single or dual.
    if (!m_configurationKnown) {
        // Neither single nor dual is known: no radio is chosen until the user picks one.
        m_feedbackCount = -1;
        Uncheck(m_single);
        Uncheck(m_dual);
        ShowDualControls(false);
        RefreshControls();
        FillSensorCombo(1, true);
    } else if (pages::IsDualConfiguration(m_configuration)) {
        // ShowFeedbackRoles and RefreshControls both work from m_configuration, which is why it is
        // set before the branches. Each list is then filtered by the type of the other sensor, and
        // a type outside its list is kept because it came from the drive.
        m_feedbackCount = 1;
        m_dual->setChecked(true);
        ShowDualControls(true);
        ShowFeedbackRoles();
        RefreshControls();
        FillSensorCombo(0, true);
        FillSensorCombo(1, true);
    } else {
        m_feedbackCount = 0;
        m_single->setChecked(true);
        ShowDualControls(false);
        RefreshControls();
        FillSensorCombo(1, true);
    }
    FillSensorGrid(0, false);
    FillSensorGrid(1, false);
    const QString unit = host().unitTexts().position;
    for (int id : {1069, 1070})
        control<QLabel>(id)->setText(unit);
}

// Rebuilds the list of sensor p with the types allowed beside the other sensor's type, and returns
// the type then in effect. It may change m_s, so a grid that depends on the type has to be filled
// after this call.
int CSetupFeedbackDlg::FillSensorCombo(int p, bool keepUnknown)
{
    QComboBox* combo = m_typeCombo[p];
    const uint8_t other = m_s.sensor[1 - p].type;
    QSignalBlocker block(combo);
    combo->clear();
    for (const pages::SensorType& t : m_types)
        if (pages::SensorTypeAllowed(t.code, other))
            combo->addItem(QString::fromUtf8(t.text), t.code);
    // A type that was never read leaves the combo without a choice. It stays unknown, so OnApply
    // asks for it instead of writing the filler.
    if (!m_s.known(kKeySensorType, p)) {
        combo->setCurrentIndex(-1);
        return m_s.sensor[p].type;
    }
    const int index = combo->findData(m_s.sensor[p].type);
    // With keepUnknown, used while loading, a code missing from the list is still shown and kept.
    // Without it, after a choice by the user, the code below replaces it.
    if (index < 0 && keepUnknown) {
        SelectCode(combo, m_s.sensor[p].type);
        return m_s.sensor[p].type;
    }
    // findData gives -1 for a type that is no longer allowed, and max turns that into 0, the first
    // entry left. The type in m_s follows the combo. If the list is empty, currentData is invalid
    // and the type becomes 0.
    combo->setCurrentIndex(std::max(index, 0));
    m_s.sensor[p].type = static_cast<uint8_t>(combo->currentData().toInt());
    m_s.setKnown(kKeySensorType, p);
    return m_s.sensor[p].type;
}

void CSetupFeedbackDlg::FillSensorGrid(int p, bool changed)
{
    fw::PropertyGrid* grid = m_grid[p];
    // When RemoveAll returns false nothing is added, so new rows do not end up behind old ones.
    if (!grid->RemoveAll())
        return;
    pages::GridContext ctx;
    auto drive = ConnectedDrive();
    const uint8_t t = m_s.sensor[p].type;
    if (drive) {
        ctx.connected = true;
        if (drive->m_featureWord)
            ctx.featureWord = static_cast<uint16_t>(*drive->m_featureWord);
        const uint8_t c = pages::SerialChannelOf(t);
        // The bitrate divider is read again each time the grid of a serial absolute sensor is
        // filled, and it replaces the one in m_s. The channel check keeps a drive with one channel
        // from being asked about a second.
        if (pages::IsSerialAbsoluteType(t) && c < EncoderChannels(*drive)) {
            // The reference puts the new value into m_read as well, so m_read and m_s hold the
            // same result.
            DriveValue<Uint8>& divider = m_read.channel[c].divider;
            divider = ReadValue(*drive, &CDeviceManager::ReadSerialEncoderBitrateDivider, c, 0);
            Take(m_s, m_s.channel[c].divider, divider, kItemBitrate, c);
        }
    }
    // The plan decides which groups and rows the type needs and what they show; the loops below
    // only turn it into grid items. The changed flag is true after the user chose a type and false
    // when existing settings are shown.
    const pages::GridPlan plan = pages::LayoutSensorGrid(m_s, p, changed, ctx);
    for (const pages::GridGroupPlan& g : plan) {
        fw::GridProperty* group = grid->AddGroup(g.name);
        for (const pages::GridItemPlan& item : g.items) {
            using K = fw::GridProperty::Kind;
            const K kind = item.kind == pages::GridItemPlan::Kind::Number ? K::Number
                           : item.kind == pages::GridItemPlan::Kind::Flag ? K::Flag
                                                                          : K::Text;
            fw::GridProperty* made = nullptr;
            // An empty item keeps its kind, name and data key, so the user can still enter a value
            // and FirstEmptyField can find and name it.
            if (!item.value.isValid()) // a value the drive did not give shows empty
                made = grid->AddEmpty(group, kind, item.name, {}, item.data);
            else if (kind == K::Number)
                made = grid->AddNumber(group, item.name, item.value.toUInt(), {}, item.data);
            else if (kind == K::Flag)
                made = grid->AddFlag(group, item.name, item.value.toBool(), {}, item.data);
            else
                made = grid->AddText(group, item.name, item.value.toString(), {}, item.data);
            for (const QString& o : item.options)
                grid->AddOption(made, o);
        }
    }
    // The type may have changed along with the grid, and the reset buttons and hall fields depend
    // on it.
    RefreshControls();
}

void CSetupFeedbackDlg::HandlePropertyChange(fw::GridProperty* item, int p)
{
    if (!item)
        return;
    // The edit goes into m_s first. The result lists rows of the same grid that have to follow,
    // such as one whose choices depend on the edited value.
    const pages::GridChange change = pages::ApplyGridEdit(m_s, p, item->data(), item->value());
    for (const pages::GridUpdate& u : change.updates) {
        // A row that the present sensor type does not show is passed over.
        fw::GridProperty* target = m_grid[p]->FindItemByData(u.data);
        if (!target)
            continue;
        // New options are in place before the value is set below, so a value from the new list
        // already has its option when it arrives.
        if (u.replaceOptions) {
            m_grid[p]->RemoveAllOptions(target);
            for (const QString& o : u.options)
                m_grid[p]->AddOption(target, o);
        }
        m_grid[p]->SetValue(target, u.value);
    }
}

void CSetupFeedbackDlg::OnSensorTypeChosen(int p)
{
    if (m_typeCombo[p]->currentIndex() < 0)
        return;
    // A choice by the user settles the type even when its read had failed, which lets OnApply
    // write it.
    m_s.setKnown(kKeySensorType, p);
    m_s.sensor[p].type = static_cast<uint8_t>(m_typeCombo[p]->currentData().toInt());
    FillSensorGrid(p, true);
    // The types allowed for the other sensor depend on this one, so its list is rebuilt. That can
    // move it to another type, and therefore its grid is filled again, after the combo and not
    // before.
    if (m_feedbackCount == 1) {
        FillSensorCombo(1 - p);
        FillSensorGrid(1 - p, true);
    }
}

void CSetupFeedbackDlg::OnFeedbackCountRadio(int count)
{
    m_feedbackCount = count;
    if (count == 0) {
        // Single feedback replaces the whole configuration, so it counts as known even if the
        // drive's was never read. Nothing is written to the drive until Apply.
        m_configuration = pages::kSingleFeedbackConfiguration;
        m_configurationKnown = true;
        ShowDualControls(false);
        // The second sensor becomes "none" before the lists are filled, because the first list is
        // filtered by it.
        m_s.sensor[1].type = pages::kSensorNone;
        m_s.setKnown(kKeySensorType, 1);
        RefreshControls();
        FillSensorCombo(0);
        FillSensorCombo(1);
    } else {
        // Bit 0x80 marks two sensors and the other bits stay, so 0x08 becomes 0x88.
        // m_configurationKnown is left alone: after a failed read the roles still show no choice,
        // and OnApply asks for all three.
        m_configuration |= 0x80;
        ShowDualControls(true);
        ShowFeedbackRoles();
        // Each combo comes before its own grid, since filling the combo may change the type. The
        // second list is then filtered by the settled type of the first sensor.
        FillSensorCombo(0);
        FillSensorGrid(0, false);
        FillSensorCombo(1);
        FillSensorGrid(1, false);
    }
    // Both blockers last to the end of the function. Checking one radio unchecks the other, so
    // both would send signals.
    QSignalBlocker a(m_single), b(m_dual);
    (count == 0 ? m_single : m_dual)->setChecked(true);
}

void CSetupFeedbackDlg::ShowFeedbackRoles()
{
    m_configuration |= 0x80;
    // Same order as the combos in m_role, which the loop index ties together.
    const FeedbackRole roles[] = {FeedbackRole::Commutation, FeedbackRole::Velocity,
                                  FeedbackRole::Position};
    for (int r = 0; r < 3; ++r) {
        QSignalBlocker block(m_role[r]);
        // Roles of an unread configuration show no choice until the user makes one.
        m_role[r]->setCurrentIndex(
            m_configurationKnown ? pages::RoleIndex(m_configuration, roles[r]) : -1);
    }
}

void CSetupFeedbackDlg::OnRoleChosen()
{
    // Each call puts one role into the configuration and hands the result to the next, so all
    // three combos are applied whichever of them changed. The result stays on the page until
    // Apply.
    m_configuration = pages::ApplyRoleChoice(m_configuration, FeedbackRole::Commutation,
                                             m_role[0]->currentIndex());
    m_configuration =
        pages::ApplyRoleChoice(m_configuration, FeedbackRole::Velocity, m_role[1]->currentIndex());
    m_configuration =
        pages::ApplyRoleChoice(m_configuration, FeedbackRole::Position, m_role[2]->currentIndex());
}

void CSetupFeedbackDlg::ShowDualControls(bool show)
{
    // An id without a control is skipped, so the list may name controls that do not exist.
    for (int id : kDualControlIds)
        if (QWidget* w = control(id))
            w->setVisible(show);
}

void CSetupFeedbackDlg::RefreshControls()
{
    auto drive = ConnectedDrive();
    // Without a drive the visibility stays as it was, since the firmware number is needed below.
    if (!drive)
        return;
    // Firmware 2000 hides the row for setting the position and 2001 shows it.
    const bool set = drive->m_firmwareVersionX10000 > 2000;
    for (int id : {1023, 1030, 1140})
        control(id)->setVisible(set);
    const uint8_t t1 = m_s.sensor[0].type, t2 = m_s.sensor[1].type;
    // Taken from the page's configuration, so callers must update m_configuration first. A second
    // sensor of type 147 shows the reset button for B with two sensors, and has no effect with
    // one.
    const bool dual = pages::IsDualConfiguration(m_configuration);
    control(1001)->setVisible(IsMultiturnA(t1) || (dual && IsMultiturnA(t2)));
    control(1002)->setVisible(IsMultiturnB(t1) || (dual && IsMultiturnB(t2)));
    for (int id : {1124, 1110, 1033})
        control(id)->setVisible(ShowsHall(t1));
    for (int id : {1125, 1112, 1034})
        control(id)->setVisible(dual && ShowsHall(t2));
}

QString CSetupFeedbackDlg::FirstEmptyField(bool dual) const
{
    // The order of this list, not that of the grid, decides which empty field is reported first,
    // and the first sensor comes before the second. An item missing from the grid does not count
    // as empty.
    constexpr uint32_t kItems[] = {
        kItemDirectionInvert, kItemResolution,       kItemSinCosNumber,   kItemHallReadyTime,
        kItemHallValidTime,   kItemEncoderReadyTime, kItemManufacturer,   kItemModel,
        kItemBitrate,         kItemStatusBit,        kItemErrorBitConfig, kItemDataStartBit,
        kItemDataEndBit,      kItemConversionCode,   kItemSingleTurn,     kItemMultiTurn};
    for (int p = 0; p < (dual ? 2 : 1); ++p) {
        for (uint32_t data : kItems) {
            const fw::GridProperty* item = m_grid[p]->FindItemByData(data);
            // The resolution gets a fixed name because its row can be named after a unit, such as
            // "count/revolution". The message then reads "Feedback1 Resolution".
            if (item && !item->value().isValid())
                return QStringLiteral("Feedback%1 %2")
                    .arg(p + 1)
                    .arg(data == kItemResolution ? QStringLiteral("Resolution") : item->name());
        }
    }
    return {};
}

void CSetupFeedbackDlg::OnApply()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // The checks run from here to the gear and the empty fields, and each refusal returns before
    // the first write, so a refused Apply leaves the drive unchanged.
    if (m_feedbackCount < 0) {
        pages::RefuseEmptyChoice(this, QStringLiteral("Feedback Configuration"));
        return;
    }
    const bool dual = m_feedbackCount == 1;
    for (int p = 0; p < (dual ? 2 : 1); ++p) {
        // Unknown types are refused for the sensors in use only; with single feedback the second
        // one is not asked for.
        if (!m_s.known(kKeySensorType, p) || m_typeCombo[p]->currentIndex() < 0) {
            pages::RefuseEmptyChoice(this, QStringLiteral("Feedback%1").arg(p + 1));
            return;
        }
    }
    if (dual) {
        const char* roleNames[3] = {"Commutation Feedback", "Velocity Feedback",
                                    "Position Feedback"};
        for (int r = 0; r < 3; ++r)
            if (m_role[r]->currentIndex() < 0) {
                pages::RefuseEmptyChoice(this, QString::fromUtf8(roleNames[r]));
                return;
            }
    }
    // Kept in a local until the checks are over, so a refused Apply does not alter the page's own
    // configuration.
    const uint8_t configuration =
        pages::ComposeConfiguration(dual, m_configuration, m_role[0]->currentIndex(),
                                    m_role[1]->currentIndex(), m_role[2]->currentIndex());
    // The gear is checked before the first write: whole numbers of 1 or more.
    int64_t shaft = 1, motor = 1;
    // With one sensor the gear entries are hidden and not read, and the ratio 1 to 1 is written.
    if (pages::IsDualConfiguration(configuration)) {
        pages::EntryReader reader(this);
        shaft = reader.Read(m_shaftRevs, "Shaft Revolution", {1, pages::kUint32Range.max});
        motor = reader.Read(m_motorRevs, "Motor Revolution", {1, pages::kUint32Range.max});
        // Both entries are read before the result is tested, and a bad one ends the Apply here.
        if (!reader.Finish())
            return;
    }
    // A shown value the drive did not give must be entered first.
    if (const QString empty = FirstEmptyField(dual); !empty.isEmpty()) {
        pages::RefuseUnreadValue(this, empty);
        return;
    }
    pages::WaitCursor wait;
    for (int k = 0; k < 2; ++k) {
        const pages::EncoderChannelSettings& ch = m_s.channel[k];
        const bool bitLayout = !drive->m_featureWord || (*drive->m_featureWord & 0x400);
        // This is a notice, not a refusal: the writes follow once it is closed. With 20 single
        // turn and 16 multi turn bits the sum is 36, and the message names 32 - 20 = 12 multiturn
        // bits. It is left out when the feature word is unread or has bit 0x400, and when either
        // count is unknown.
        if (pages::IsSerialAbsoluteType(m_s.sensor[k].type) && !bitLayout
            && m_s.known(kItemSingleTurn, k) && m_s.known(kItemMultiTurn, k)
            && ch.singleTurnBits + ch.multiTurnBits > 32) {
            fw::prompter().MessageBox(
                this,
                QStringLiteral("The drive uses multiturn %1 bits.\nSingle turn + Multi turn = 32")
                    .arg(32 - ch.singleTurnBits),
                QString::fromUtf8(app::frame::kProductName), fw::MB_OK);
        }
    }
    // A disconnect while the message was open let the drive object go: nothing is written.
    if (drive->Detached())
        return;
    // A setting that holds no value (unread and not shown, or absent) is left out.
    auto known = [this](uint32_t key, int index = 0) { return m_s.known(key, index); };
    // From here the page works with the composed configuration, which is also the value written
    // first.
    m_configuration = configuration;
    m_configurationKnown = true;
    drive->WritePositionSensorConfig(configuration, 0);
    drive->WritePositionSensor1Type(m_s.sensor[0].type, 0);
    if (known(kKeySensorType, 1))
        drive->WritePositionSensor2Type(m_s.sensor[1].type, 0);
    if (known(kItemDirectionInvert, 0))
        drive->WritePositionSensor1Polarity(m_s.sensor[0].polarity, 0);
    if (known(kItemResolution, 0))
        drive->WritePositionEncoderIncrement(m_s.sensor[0].increments, 0);
    // The hall and encoder times exist once for the whole drive, so they are written when either
    // sensor is of a type that uses them.
    if (pages::IsSharedHallType(m_s.sensor[0].type)
        || pages::IsSharedHallType(m_s.sensor[1].type)) {
        if (known(kItemHallReadyTime))
            drive->WriteHallSensorReadyTime(m_s.hallReadyTime, 0);
        if (known(kItemHallValidTime))
            drive->WriteHallSensorValidTime(m_s.hallValidTime, 0);
        if (known(kItemEncoderReadyTime))
            drive->WriteEncoderReadyTime(m_s.encoderReadyTime, 0);
    }
    // The count is the same as in ReadSettings, so a channel the drive does not have is not
    // written.
    for (Uint8 c = 0; c < EncoderChannels(*drive); ++c) {
        const pages::EncoderChannelSettings& ch = m_s.channel[c];
        using Write = bool (CDeviceManager::*)(Uint8, Uint8, int);
        // Each row ties a settings key to its write method and value, so one test of known() below
        // guards them all. The methods share one signature: value, channel and a last argument of
        // 0.
        const std::pair<uint32_t, std::pair<Write, Uint8>> writes[] = {
            {kItemBitrate, {&CDeviceManager::WriteSerialEncoderBitrateDivider, ch.divider}},
            {kItemSingleTurn, {&CDeviceManager::WriteAbsEncoderSingleTurnBits, ch.singleTurnBits}},
            {kItemMultiTurn, {&CDeviceManager::WriteAbsEncoderMultiTurnBits, ch.multiTurnBits}},
            {kItemStatusBit, {&CDeviceManager::WriteAbsEncoderStatusBit, ch.statusBit}},
            {kItemErrorBitConfig,
             {&CDeviceManager::WriteAbsEncoderErrorBitConfig, ch.errorBitConfig}},
            {kItemDataStartBit, {&CDeviceManager::WriteAbsEncoderDataStartBit, ch.dataStartBit}},
            {kItemDataEndBit, {&CDeviceManager::WriteAbsEncoderDataEndBit, ch.dataEndBit}},
            {kItemConversionCode,
             {&CDeviceManager::WriteAbsEncoderConversionCode, ch.conversionCode}},
        };
        for (const auto& [key, write] : writes)
            if (known(key, c))
                ((*drive).*write.first)(write.second, c, 0);
    }
    if (known(kItemModel))
        drive->WriteSerialEncoderType(m_s.serialEncoderType, 0);
    // The casts lose nothing, since the entries were limited to the range from 1 to the uint32
    // maximum.
    drive->WriteGearRatioShaftRevolution(static_cast<Uint32>(shaft), 0);
    drive->WriteGearRatioMotorRevolution(static_cast<Uint32>(motor), 0);
    // The advanced control word is read, changed and written back; a failed read writes nothing.
    const auto advanced = ReadValue(*drive, &CDeviceManager::ReadAdvancedControlWord, 0).value();
    if (pages::IsDualConfiguration(configuration)) {
        // Needs no test of known(), because a dual Apply with an unknown second type was refused
        // above.
        drive->WritePositionSensor2Type(m_s.sensor[1].type, 0);
        if (known(kItemDirectionInvert, 1))
            drive->WritePositionSensor2Polarity(m_s.sensor[1].polarity, 0);
        if (known(kItemResolution, 1))
            drive->WritePositionSensor2Increments(m_s.sensor[1].increments, 0);
        // Bits are added and none removed: a word of 0x10 becomes 0x13 with two sensors and 0x11
        // with one.
        if (advanced)
            drive->WriteAdvancedControlWord(static_cast<Uint16>(*advanced | 0x3), 0);
    } else {
        // The page's own setting follows what is written, so the second sensor counts as a known
        // "none" afterwards.
        m_s.sensor[1].type = pages::kSensorNone;
        m_s.setKnown(kKeySensorType, 1);
        drive->WritePositionSensor2Type(pages::kSensorNone, 0);
        if (advanced)
            drive->WriteAdvancedControlWord(static_cast<Uint16>(*advanced | 0x1), 0);
    }
}

void CSetupFeedbackDlg::OnResetMultiturn(bool channelB)
{
    // The button for A sends 8 and the one for B sends 32.
    if (auto drive = ConnectedDrive())
        drive->WriteAdvancedControlWord(channelB ? 32 : 8, 0);
}

void CSetupFeedbackDlg::OnSetActualPosition()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    pages::EntryReader reader(this);
    // The int32 range lets the entry be cast below without losing digits; a negative one wraps and
    // still subtracts correctly.
    const int64_t v = reader.Read(m_setValue, "Set Actual Position", pages::kInt32Range);
    if (!reader.Finish())
        return;
    const auto actual = ReadValue(*drive, &CDeviceManager::ReadActualPosition, 0).value();
    const auto offset = ReadValue(*drive, &CDeviceManager::ReadActualPositionOffset, 0).value();
    // Without both values the new offset would be a guess: nothing is written.
    if (!actual || !offset)
        return;
    // The sum of position and offset is the position before the offset is taken off, so
    // subtracting the wanted value gives the new offset. With a position of 1000, an offset of 200
    // and a wanted 0 the result is 1200. Unsigned arithmetic wraps where signed would overflow:
    // 2147483647 plus an offset of 1 becomes -2147483648.
    const uint32_t wrapped =
        static_cast<uint32_t>(*actual) + static_cast<uint32_t>(*offset) - static_cast<uint32_t>(v);
    drive->WriteActualPositionOffset(static_cast<Int32>(wrapped), 0);
}

void CSetupFeedbackDlg::OnTimer(int id)
{
    if (id != IDT_FEEDBACK_MONITOR)
        return;
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // Every value is read afresh; one whose read failed shows empty. The reads end at the first
    // one nobody answered.
    app::session::LinkWatch link(session());
    // The configuration comes from the drive and not from m_configuration, which may hold a choice
    // not yet applied. The positions must be matched to the sensors the drive uses now.
    const auto live = ReadValue(*drive, &CDeviceManager::ReadPositionSensorConfig, 0).value();
    if (link.Lost())
        return;
    // Bit 7 means two sensors, and bit 3 tells whose position ReadActualPosition returns. With
    // 0x80 that is the second sensor and the first takes the internal value; with 0x88 it is the
    // other way round. An unread configuration leaves both bits false.
    const bool b7 = live && (*live & 0x80) != 0, b3 = live && (*live & 0x08) != 0;
    // Returns false once the link is lost, which ends the tick at the caller. The field then keeps
    // its text, while a read that failed on a live link goes to ShowValue.
    auto show = [drive, &link](QLineEdit* edit, bool (CDeviceManager::*read)(Int32*, int)) {
        const auto value = ReadValue(*drive, read, 0);
        if (link.Lost())
            return false;
        ShowValue(edit, value);
        return true;
    };
    // Without the configuration the positions cannot be assigned to a sensor, so both fields are
    // emptied.
    if (!live) {
        m_position[0]->clear();
        m_position[1]->clear();
    } else if (b7 && !b3) {
        if (!show(m_position[0], &CDeviceManager::ReadActualPositionInternalValue)
            || !show(m_position[1], &CDeviceManager::ReadActualPosition))
            return;
    } else if (b7 && b3) {
        if (!show(m_position[0], &CDeviceManager::ReadActualPosition)
            || !show(m_position[1], &CDeviceManager::ReadActualPositionInternalValue))
            return;
    } else if (b3) {
        // With bit 3 alone the first sensor is the one in use. With neither bit no position is
        // read.
        if (!show(m_position[0], &CDeviceManager::ReadActualPosition))
            return;
    }
    // Read on its own so that the link can be tested before the second pattern is requested. Both
    // patterns are read whatever the sensor types are.
    const auto hall1 = ReadValue(*drive, &CDeviceManager::ReadHallSensor1Pattern, 0);
    if (link.Lost())
        return;
    const DriveValue<Uint8> pattern[2] = {
        hall1, ReadValue(*drive, &CDeviceManager::ReadHallSensor2Pattern, 0)};
    if (link.Lost())
        return;
    // The type picks the pattern, not the position of the sensor: a first sensor of type 19 shows
    // the second pattern. Other types leave the field alone, and RefreshControls keeps it hidden
    // for them.
    auto hall = [&pattern](QLineEdit* edit, uint8_t t) {
        if (t >= 2 && t <= 5)
            ShowValue(edit, pattern[0]);
        else if (t >= 18 && t <= 20)
            ShowValue(edit, pattern[1]);
    };
    hall(m_hall[0], m_s.sensor[0].type);
    if (pages::IsDualConfiguration(m_configuration))
        hall(m_hall[1], m_s.sensor[1].type);
}

} // namespace pages
