/*
 * Operates one axis by hand: polls its mode, status and actual values on a timer and turns clicks
 * into moves, velocity, current, torque and voltage targets, homing and jogging. Controls are
 * created first and later looked up by numeric id, so the ids in the build, connect, enable and
 * command code must agree. Reload fills the page when it is shown or the axis changes, and
 * DisplayTick keeps it current. Start commands parse the entries and ask MayStartMotion before
 * they write to the drive. A held jog is marked by a nonzero m_jogButton, and whatever takes the
 * page, the axis or the focus away must go through EndJog.
 */
#include "pages/motion_dlg.h"

#include "app/session/session_messages.h"
#include "app/frame/product.h"
#include "app/frame/status_display.h"
#include "app/session/axis_safety.h"
#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "drivemodel/cia402_words.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/firmware_version.h"
#include "framework/prompter.h"
#include "pages/value_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace pages {

namespace cia402 = drivemodel::cia402;

namespace {

constexpr int kDisplayPeriodMs = 100;
// The repeat check runs at half the pace of the display tick. It decides on the status word that
// tick stored, so at the nominal periods a new status word is there for each check.
constexpr int kRepeatPeriodMs = 200;
constexpr uint8_t kSensorNone = 127;
// Bit of the position sensor configuration that decides whether the type of the second sensor
// matters to OfferedModes.
constexpr uint8_t kConfigSecondSensor = 0x80;
constexpr int8_t kModeHoming = 6;
constexpr int8_t kModeProfilePosition = 1;
// The homing method box is filled with 1 to 35, -3 and -4, so this method has no item there and is
// shown as placeholder text.
constexpr int8_t kHomeOnCurrentPosition = 37;
const char* const kNotSupported = "Not Supported Mode";

// The order matters: OfferedModes takes the first six entries for every drive and adds entries 6,
// 7 and 8 by index when their conditions hold. Insert or reorder here only together with those
// indexes.
constexpr MotionMode kAllModes[] = {
    {"Homing Mode", 6},
    {"Profile Position", 1},
    {"Profile Velocity", 3},
    {"Current Mode", -12},
    {"Voltage Mode", -11},
    {"Torque Mode", -10},
    {"Torque Mode with Analog Input", -4},
    {"Profile Velocity with Analog Input", -3},
    {"Sensorless Profile Velocity", -13},
};

// Control ids that become usable together, and the operation modes in which they do. The lists do
// not own their elements: brace-initialised at namespace scope, as in kGroups, the elements last
// as long as the table, but a ControlGroup assembled from temporary lists would be left dangling.
struct ControlGroup {
    std::initializer_list<int> controls;
    std::initializer_list<int> modes;
};

// An id may stand in more than one group: 807, 808, 809, 841 and 842 serve both position and
// velocity modes. EnableGroupsOf therefore has to disable all groups before it enables the
// matching ones. A mode found in no group leaves all of these controls disabled.
const ControlGroup kGroups[] = {
    {{841, 806, 810, 822, 807, 808, 809, 842, 831, 828, 829, 830, 833, 1001, 846}, {1}},
    {{841, 807, 808, 809, 842, 837, 838, 832, 847}, {3, -3, -13}},
    {{812, 825, 821, 834}, {-12}},
    {{813, 826, 823, 835}, {-10, -4}},
    {{814, 827, 824, 836}, {-11}},
    {{839, 845, 816, 817, 818, 819, 820, 1028}, {6}},
};

QString number(int64_t v) { return QString::number(v); }

} // namespace

// Builds the mode list for one drive from its firmware version and sensor settings. Six modes are
// unconditional and the other three are appended in table order, so the box keeps the same
// sequence whichever of them are present.
std::vector<MotionMode> OfferedModes(float v, const ModeSensorSettings& sensors)
{
    using drivemodel::floatGateOpen;
    std::vector<MotionMode> modes(kAllModes, kAllModes + 6);
    // The analog torque mode has two version ranges with a gap between them: from the 0.108 gate
    // to below 0.2, and again from the 0.204 gate. Version 0.2 held as a float is about
    // 0.200000003, which is not below the double 0.2, so it falls in the gap.
    if ((floatGateOpen(v, 0.108) && static_cast<double>(v) < 0.2) || floatGateOpen(v, 0.204))
        modes.push_back(kAllModes[6]);
    if (floatGateOpen(v, 0.20705))
        modes.push_back(kAllModes[7]);
    // A sensor type that could not be read does not count as "none"; it has to be read and equal
    // 127.
    const bool sensor1None = sensors.sensor1Type && *sensors.sensor1Type == kSensorNone;
    const bool secondUsed = sensors.config && (*sensors.config & kConfigSecondSensor) != 0;
    const bool sensor2None = sensors.sensor2Type && *sensors.sensor2Type == kSensorNone;
    // The sensorless mode needs proof that no sensor is in use. With configuration 0x00 and sensor
    // 1 at 127 it is offered; with 0x80 it also needs sensor 2 at 127. An unread configuration
    // makes secondUsed false, which would look like an unused second sensor, so the configuration
    // is tested for itself.
    if (sensors.config && sensor1None && (!secondUsed || sensor2None))
        modes.push_back(kAllModes[8]);
    return modes;
}

bool RefuseModeChange(std::optional<uint16_t> statusWordReadNow, int8_t mode)
{
    // Current, voltage and both torque modes are held back while the axis may be live. Homing,
    // position and velocity modes, including -3 and -13, pass whatever the status word says.
    const bool torqueLike = mode == -12 || mode == -11 || mode == -10 || mode == -4;
    return torqueLike && app::session::StateMayBeLive(statusWordReadNow);
}

// Losing keyboard focus is one of the ways a held jog ends, so the page listens to focus changes
// of the whole application. The nonzero test comes first because 0 means no jog and is not a
// control id. Having the page as context object makes Qt drop the connection when the page is
// destroyed.
CMotionDlg::CMotionDlg(app::frame::ViewHost& host, QWidget* parent)
    : pages::DriveView("CMotionDlg", 310, host, parent)
{
    BuildControls();
    swallowEnterAndEscape();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (m_jogButton != 0 && old == control(m_jogButton))
            EndJog();
    });
}

CMotionDlg::~CMotionDlg()
{
    // Closing the window ends a jog that is still held.
    EndJog();
}

// ConnectCommands comes last because it looks the controls up by id, and they must all have been
// added by then. The combo boxes are still empty at this point; OnInitialUpdate fills them.
void CMotionDlg::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    top->addLayout(BuildModeRow());
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    left->addWidget(BuildActualGroup());
    left->addWidget(BuildTargetGroup());
    left->addStretch();
    right->addWidget(BuildMotionGroup());
    right->addWidget(BuildHomingGroup());
    right->addStretch();
    ConnectCommands();
}

QLineEdit* CMotionDlg::AddEdit(int id, const QString& name)
{
    auto* e = add(id, new QLineEdit(this), name);
    e->setMaximumWidth(110);
    return e;
}

// In a dialog, Qt lets Enter press an auto-default button. It is switched off here and for the
// icon buttons so that finishing an entry with Enter cannot start a motion.
QPushButton* CMotionDlg::AddButton(int id, const QString& text, const QString& name)
{
    auto* b = add(id, new QPushButton(text, this), name);
    b->setAutoDefault(false);
    return b;
}

QPushButton* CMotionDlg::AddIconButton(int id, Image image, const QString& name)
{
    auto* b = add(id, new QPushButton(this), name);
    b->setIcon(pages::PageIcon(image));
    b->setAutoDefault(false);
    b->setMaximumWidth(36);
    return b;
}

QLabel* CMotionDlg::AddUnit(int id, const QString& text)
{
    return add(id, new QLabel(text, this), text);
}

// Rows of a label, an edit and its unit from `firstRow` on; a unit without an id never changes.
void CMotionDlg::AddValueRows(QGridLayout* grid, QGroupBox* group, int firstRow,
                              std::initializer_list<ValueRow> rows)
{
    int r = firstRow;
    for (const ValueRow& row : rows) {
        grid->addWidget(new QLabel(row.label, group), r, 0);
        // The field name falls back to the row label. The homing row passes its own, "Homing
        // Acceleration", which keeps it apart from the ramp field that is also labelled
        // "Acceleration".
        grid->addWidget(AddEdit(row.id, row.field ? row.field : row.label), r, 1);
        grid->addWidget(row.unitId ? AddUnit(row.unitId, row.unit) : new QLabel(row.unit, group), r,
                        2);
        ++r;
    }
}

// The mode and the hidden engineering buttons.
QHBoxLayout* CMotionDlg::BuildModeRow()
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Operation Mode", this));
    m_mode = add(801, new QComboBox(this), "Operation Mode");
    // The box is editable so that it can show a text that is not in the list, which
    // ShowModeDisplay needs for an unlisted mode. NoInsert stops Enter from adding typed text as
    // an item, which would carry no mode value.
    m_mode->setEditable(true);
    m_mode->setInsertPolicy(QComboBox::NoInsert);
    m_mode->setMinimumWidth(240);
    row->addWidget(m_mode);
    const std::pair<int, const char*> hidden[] = {{1134, "Calibration"},
                                                  {1138, "Direct Teaching"},
                                                  {1139, "Collision Detection"},
                                                  {1023, "Button2"}};
    for (const auto& [id, text] : hidden) {
        QPushButton* b = AddButton(id, text, text);
        b->hide();
        b->setEnabled(false);
        row->addWidget(b);
    }
    row->addStretch();
    return row;
}

// The status word with its icons and the actual position, velocity, current and error.
QGroupBox* CMotionDlg::BuildActualGroup()
{
    auto* actual = new QGroupBox("Actual Data", this);
    auto* ag = new QGridLayout(actual);
    ag->addWidget(new QLabel("Status word", actual), 0, 0);
    ag->addWidget(AddEdit(840, "Status word"), 0, 1);
    auto* icons = new QHBoxLayout;
    // The positions in this array are fixed: UpdateStatusIcons addresses 0 as servo state, 1 as
    // target reached and 2 as fault. The ids are not in ascending order, so do not sort them.
    const int iconIds[] = {1083, 1081, 1082};
    const char* iconNames[] = {"Servo state", "Target reached", "Fault"};
    for (int i = 0; i < 3; ++i) {
        m_statusIcons[i] = add(iconIds[i], new QLabel(actual), iconNames[i]);
        icons->addWidget(m_statusIcons[i]);
    }
    ag->addLayout(icons, 0, 2);
    m_haltHeld = new QLabel("Halt held by the velocity auto tuning", actual);
    m_haltHeld->setAccessibleName(m_haltHeld->text());
    m_haltHeld->hide();
    ag->addWidget(m_haltHeld, 6, 0, 1, 3);
    AddValueRows(ag, actual, 1,
                 {{802, "Position", 1069, "deg10^-3"},
                  {803, "Velocity", 1611, "RPM"},
                  {804, "Current", 0, "mA"},
                  {805, "PositionError", 1070, "count"}});
    QLineEdit* sub = AddEdit(811, "Sub");
    sub->hide();
    AddUnit(1080, "Sub")->hide();
    for (int id : {840, 802, 803, 804, 805})
        control<QLineEdit>(id)->setReadOnly(true);
    return actual;
}

// Two current, torque and voltage targets, each with its Set button.
QGroupBox* CMotionDlg::BuildTargetGroup()
{
    auto* targets = new QGroupBox("Current", this);
    auto* tg = new QGridLayout(targets);
    // Each row holds the label, the first edit, its Set button, the second edit and its Set
    // button. OnTargetButton repeats the pairing, for example 821 reads 812 and 834 reads 825, and
    // kGroups lists the same ids, so a change here has to be made in all three places.
    const std::tuple<const char*, int, int, int, int> targetRows[] = {
        {"Current(mA)", 812, 821, 825, 834},
        {"Torque(\u2030)", 813, 823, 826, 835},
        {"Voltage(mV)", 814, 824, 827, 836}};
    int r = 0;
    for (const auto& [name, e1, b1, e2, b2] : targetRows) {
        const QString label = QString::fromUtf8(name);
        tg->addWidget(new QLabel(label, targets), r, 0);
        tg->addWidget(AddEdit(e1, label + " 1"), r, 1);
        tg->addWidget(AddButton(b1, " Set", label + " 1 Set"), r, 2);
        tg->addWidget(AddEdit(e2, label + " 2"), r, 3);
        tg->addWidget(AddButton(b2, " Set", label + " 2 Set"), r, 4);
        ++r;
    }
    return targets;
}

// Profile position moves, velocity and jog, and the ramps they share.
QGroupBox* CMotionDlg::BuildMotionGroup()
{
    // A single ampersand in a group box title marks a shortcut key; doubled, it is shown as one
    // "&".
    auto* motion = new QGroupBox("Position&&Velocity", this);
    auto* mg = new QGridLayout(motion);
    mg->addWidget(new QLabel("Profile Type", motion), 0, 0);
    m_profileType = add(841, new QComboBox(motion), "Profile Type");
    mg->addWidget(m_profileType, 0, 1);
    mg->addWidget(new QLabel("Absolute Position1", motion), 1, 0);
    mg->addWidget(AddEdit(806, "Absolute Position1"), 1, 1);
    mg->addWidget(AddUnit(1071, "count"), 1, 2);
    mg->addWidget(AddIconButton(828, Image::ArrowRight, "Move to Absolute Position1"), 1, 3);
    m_repeat = add(831, new QCheckBox("Repeat", motion), "Repeat");
    mg->addWidget(m_repeat, 1, 4);
    mg->addWidget(new QLabel("Absolute Position2", motion), 2, 0);
    mg->addWidget(AddEdit(810, "Absolute Position2"), 2, 1);
    mg->addWidget(AddUnit(1072, "count"), 2, 2);
    mg->addWidget(AddIconButton(829, Image::ArrowRight, "Move to Absolute Position2"), 2, 3);
    mg->addWidget(AddButton(1001, "Go 0", "Go 0"), 2, 4);
    mg->addWidget(AddIconButton(846, Image::Zero, "Zero Position"), 2, 5);
    mg->addWidget(new QLabel("RelativePosition", motion), 3, 0);
    mg->addWidget(AddEdit(822, "RelativePosition"), 3, 1);
    mg->addWidget(AddUnit(1073, "count"), 3, 2);
    mg->addWidget(AddIconButton(830, Image::ArrowLeft, "Relative Move Backward"), 3, 3);
    mg->addWidget(AddIconButton(833, Image::ArrowRight, "Relative Move Forward"), 3, 4);
    m_jog = add(832, new QCheckBox("Jog", motion), "Jog");
    mg->addWidget(m_jog, 4, 0);
    mg->addWidget(new QLabel("Velocity", motion), 5, 0);
    mg->addWidget(AddEdit(807, "Velocity"), 5, 1);
    mg->addWidget(AddUnit(1612, "RPM"), 5, 2);
    mg->addWidget(AddIconButton(837, Image::ArrowLeft, "Velocity Backward"), 5, 3);
    mg->addWidget(AddIconButton(838, Image::ArrowRight, "Velocity Forward"), 5, 4);
    mg->addWidget(AddIconButton(847, Image::Zero, "Velocity Zero"), 5, 5);
    AddValueRows(mg, motion, 6,
                 {{808, "Acceleration", 1610, "RPM/s"},
                  {809, "Deceleration", 1614, "RPM/s"},
                  {842, "Jerk", 1621, "RPM/s^2"}});
    return motion;
}

// The homing commands, method and parameters.
QGroupBox* CMotionDlg::BuildHomingGroup()
{
    auto* homing = new QGroupBox("Homing", this);
    auto* hg = new QGridLayout(homing);
    hg->addWidget(AddButton(839, "Parameter Set", "Parameter Set"), 0, 0);
    hg->addWidget(AddButton(845, "Homing Start", "Homing Start"), 0, 1);
    hg->addWidget(new QLabel("Homing Method", homing), 1, 0);
    m_homingMethod = add(816, new QComboBox(homing), "Homing Method");
    // A method the list lacks shows as the placeholder: drawn as text, not greyed, when enabled.
    QPalette methodColors = m_homingMethod->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        methodColors.setColor(group, QPalette::PlaceholderText,
                              methodColors.color(group, QPalette::Text));
    m_homingMethod->setPalette(methodColors);
    hg->addWidget(m_homingMethod, 1, 1);
    AddValueRows(hg, homing, 2,
                 {{817, "Home Offset", 1074, "count"},
                  {818, "Speed Switch Search", 1615, "RPM"},
                  {819, "Speed for Zero Search", 1616, "RPM"},
                  {820, "Acceleration", 1613, "RPM/s", "Homing Acceleration"},
                  {1028, "Threshold", 0, "mA"}});
    return homing;
}

// Commands: combo boxes act on the user's choice only.
void CMotionDlg::ConnectCommands()
{
    // The activated signal is sent for a choice by the user and not when code changes the index.
    // Showing the drive's own mode, profile or homing method therefore does not write it back to
    // the drive.
    connect(m_mode, &QComboBox::activated, this, &CMotionDlg::OnModeSelected);
    connect(m_profileType, &QComboBox::activated, this, &CMotionDlg::OnProfileTypeSelected);
    connect(m_homingMethod, &QComboBox::activated, this, &CMotionDlg::OnHomingMethodSelected);
    for (int id : {828, 829, 1001, 830, 833})
        connect(control<QPushButton>(id), &QPushButton::clicked, this,
                [this, id] { OnMoveButton(id); });
    // The two arrows are also wired to pressed and released further down. With "Jog" checked the
    // press starts and the release ends the motion, and OnVelocityButton ignores the click that
    // follows; unchecked, StartJog ignores the press and the click alone acts.
    for (int id : {837, 838, 847})
        connect(control<QPushButton>(id), &QPushButton::clicked, this,
                [this, id] { OnVelocityButton(id); });
    for (int id : {821, 834, 823, 835, 824, 836})
        connect(control<QPushButton>(id), &QPushButton::clicked, this,
                [this, id] { OnTargetButton(id); });
    connect(control<QPushButton>(839), &QPushButton::clicked, this,
            [this] { OnHomingParameterSet(); });
    connect(control<QPushButton>(845), &QPushButton::clicked, this, [this] { OnHomingStart(); });
    connect(control<QPushButton>(846), &QPushButton::clicked, this, [this] { OnZeroPosition(); });
    connect(control<QPushButton>(1134), &QPushButton::clicked, this, [this] {
        if (auto drive = ConnectedDrive())
            drive->WriteAdvancedControlWord(0x2000, 0);
    });
    connect(control<QPushButton>(1138), &QPushButton::clicked, this, [this] {
        if (auto drive = ConnectedDrive())
            drive->WriteModesOfOperation(-10, 0);
    });
    connect(control<QPushButton>(1139), &QPushButton::clicked, this, [this] {
        if (auto drive = ConnectedDrive())
            drive->WriteModesOfOperation(1, 0);
    });
    // Jog: press and hold on the velocity arrows while "Jog" is checked.
    for (int id : {837, 838}) {
        auto* b = control<QPushButton>(id);
        connect(b, &QPushButton::pressed, this, [this, id] { StartJog(id); });
        connect(b, &QPushButton::released, this, [this] { EndJog(); });
    }
}

// Gives the boxes their contents before any drive has been read. The value for the drive is stored
// as item data, and selecting and writing go by that data, so the item texts can change freely.
// Reload later replaces the full mode list with the modes this drive offers.
void CMotionDlg::OnInitialUpdate()
{
    QSignalBlocker block801(m_mode), block841(m_profileType), block816(m_homingMethod);
    FillModeCombo(std::vector<MotionMode>(std::begin(kAllModes), std::end(kAllModes)));
    m_mode->setCurrentIndex(0);
    m_profileType->addItem("Trapezoidal Profile", 0);
    m_profileType->addItem("Sinusoidal Profile", 1);
    for (int method = 1; method <= 35; ++method)
        m_homingMethod->addItem(QStringLiteral("Homing Method %1").arg(method), method);
    m_homingMethod->addItem("Homing Method -3", -3);
    m_homingMethod->addItem("Homing Method -4", -4);
    m_homingMethod->setCurrentIndex(0);
    for (int i = 0; i < 3; ++i)
        pages::SetLamp(m_statusIcons[i], Image::Neutral, 0);
}

// Refilling loses the previous selection, and Qt may make the first item current. A caller has to
// set the selection afterwards, as Reload does with ShowModeDisplay; otherwise the box could claim
// "Homing Mode" for a drive in another mode.
void CMotionDlg::FillModeCombo(const std::vector<MotionMode>& modes)
{
    QSignalBlocker block(m_mode);
    m_mode->clear();
    for (const MotionMode& m : modes)
        m_mode->addItem(m.text, static_cast<int>(m.mode));
}

// Empty when no item is selected, which is the case while the box shows an unlisted or unread
// mode. EnableGroupsOf then leaves all groups disabled, and OnZeroPosition falls back on the mode
// the drive last reported.
std::optional<int> CMotionDlg::SelectedMode() const
{
    if (m_mode->currentIndex() < 0)
        return std::nullopt;
    return m_mode->currentData().toInt();
}

// Two passes are needed because groups share controls: for mode 1, disabling the velocity group
// after enabling the position group would switch 807 off again. The first pass can already end a
// held jog, because eventFilter treats an enabled change on the jog button as a release. Call this
// when the mode changes, not on every tick.
void CMotionDlg::EnableGroupsOf(std::optional<int> mode)
{
    for (const ControlGroup& g : kGroups) {
        for (int id : g.controls)
            control(id)->setEnabled(false);
    }
    if (mode) {
        for (const ControlGroup& g : kGroups) {
            if (std::find(g.modes.begin(), g.modes.end(), *mode) == g.modes.end())
                continue;
            for (int id : g.controls)
                control(id)->setEnabled(true);
        }
    }
    // A jog whose button the new mode disables ends here.
    if (m_jogButton != 0 && !control(m_jogButton)->isEnabled())
        EndJog();
}

void CMotionDlg::EnableGroupsOfSelection() { EnableGroupsOf(SelectedMode()); }

void CMotionDlg::ShowModeDisplay(const drivemodel::DriveValue<int8_t>& mode)
{
    QSignalBlocker block(m_mode);
    const auto m = mode.value();
    // Mode 0 is not in the list, so it serves as the search value for an unread mode, and the test
    // of m keeps that case from counting as found. A drive in mode 8, for instance, gets "Not
    // Supported Mode", while an unread mode leaves the box empty.
    if (pages::SelectByData(m_mode, m.value_or(0)) >= 0 && m)
        return;
    // The index has to be cleared before the text is set, because changing the index of an
    // editable box replaces its edit text.
    m_mode->setCurrentIndex(-1);
    // A mode the list lacks is named in the box's own text, in the normal colour.
    m_mode->setEditText(m ? QString(kNotSupported) : QString());
}

void CMotionDlg::ShowHomingMethod(const drivemodel::DriveValue<int8_t>& method)
{
    QSignalBlocker block(m_homingMethod);
    const auto m = method.value();
    if (pages::SelectByData(m_homingMethod, m.value_or(0)) >= 0 && m)
        return;
    // An empty placeholder selects the first item when there is no selection: set it first.
    m_homingMethod->setPlaceholderText(m ? QStringLiteral("Homing Method %1").arg(*m) : QString());
    m_homingMethod->setCurrentIndex(-1);
}

// Changes the unit texts only and does not convert the numbers beside them. Labels for mA have no
// id and are not touched.
void CMotionDlg::RefreshUnitLabels()
{
    const app::frame::UnitTexts& units = host().unitTexts();
    for (int id : {1069, 1070, 1071, 1072, 1073, 1074})
        control<QLabel>(id)->setText(units.position);
    for (int id : {1611, 1612, 1615, 1616})
        control<QLabel>(id)->setText(units.velocity);
    for (int id : {1610, 1614, 1613})
        control<QLabel>(id)->setText(units.acceleration);
    control<QLabel>(1621)->setText(units.jerk);
}

// Reads the five values in turn and stops as soon as the link is lost, leaving the remaining ones
// unread, so a dead link is not asked again and again. Callers must check linkLost if they want to
// keep the old display rather than show gaps.
CMotionDlg::ActualValues CMotionDlg::ReadActualValues(CDeviceManager& drive)
{
    using drivemodel::ReadValue;
    ActualValues v;
    app::session::LinkWatch link(session());
    v.status = ReadValue(drive, &CDeviceManager::ReadStatusWord, 0);
    // Two copies with different rules: m_tickStatusWord is exactly this read and is unread when it
    // failed, which the repeat timer relies on. m_statusWord keeps the last good word of the axis,
    // so one failed read does not blank the icons.
    m_tickStatusWord = v.status;
    m_statusWord = ReadOrKept(v.status, m_statusWord);
    if ((v.linkLost = link.Lost()))
        return v;
    v.position = ReadValue(drive, &CDeviceManager::ReadActualPosition, 0);
    if ((v.linkLost = link.Lost()))
        return v;
    v.velocity = ReadValue(drive, &CDeviceManager::ReadActualVelocity, 0);
    if ((v.linkLost = link.Lost()))
        return v;
    v.current = ReadValue(drive, &CDeviceManager::ReadActualCurrent, 0);
    if ((v.linkLost = link.Lost()))
        return v;
    v.error = ReadValue(drive, &CDeviceManager::ReadPositionFollowingError, 0);
    v.linkLost = link.Lost();
    return v;
}

void CMotionDlg::ShowActualValues(const ActualValues& v, bool hexStatus)
{
    QString status;
    if (const auto s = v.status.value()) {
        // The same word has two forms: 0x8637 appears as "0x8637" from DisplayTick and as the
        // signed number -31177 from Reload. A failed read leaves the text empty.
        status = hexStatus ? QString::asprintf("0x%04X", *s) : number(static_cast<int16_t>(*s));
    }
    control<QLineEdit>(840)->setText(status);
    ShowValue(control<QLineEdit>(802), v.position);
    ShowValue(control<QLineEdit>(803), v.velocity);
    ShowValue(control<QLineEdit>(804), v.current);
    ShowValue(control<QLineEdit>(805), v.error);
}

// Reads everything the page shows from the current drive. The order in the mode part is fixed: the
// sensor settings decide the list, the list must exist before a mode can be selected in it, and
// the selection decides which controls are enabled.
void CMotionDlg::Reload()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // ShowDisconnected disables this box, and it is in none of the control groups, so it has to be
    // enabled again here.
    m_mode->setEnabled(true);
    using drivemodel::ReadValue;
    // Taken as read, without falling back on the old value as DisplayTick does: after a change of
    // axis the old value would be the mode of another drive.
    m_modeDisplay = ReadValue(*drive, &CDeviceManager::ReadModesOfOperationDisplay, 0);
    ModeSensorSettings sensors;
    sensors.config = ReadValue(*drive, &CDeviceManager::ReadPositionSensorConfig, 0).value();
    sensors.sensor1Type = ReadValue(*drive, &CDeviceManager::ReadPositionSensor1Type, 0).value();
    sensors.sensor2Type = ReadValue(*drive, &CDeviceManager::ReadPositionSensor2Type, 0).value();
    FillModeCombo(OfferedModes(drive->m_firmwareVersion, sensors));
    ShowModeDisplay(m_modeDisplay);
    EnableGroupsOfSelection();
    // Marks this mode as already shown, so that the next tick does not select and enable
    // everything again.
    m_previousModeDisplay = m_modeDisplay;

    ShowActualValues(ReadActualValues(*drive), false);
    m_haltHeld->setVisible(app::session::HaltHeld(*drive));

    // The profile type and the homing method show nothing when their read failed.
    ShowChoice(m_profileType, ReadValue(*drive, &CDeviceManager::ReadMotionProfileType, 0));
    // A failed read keeps what this axis gave or the user entered for it; another axis's
    // values are unread here and show empty, so no command writes them.
    m_profileVelocity =
        ReadOrKept(ReadValue(*drive, &CDeviceManager::ReadProfileVelocity, 0), m_profileVelocity);
    m_acceleration =
        ReadOrKept(ReadValue(*drive, &CDeviceManager::ReadProfileAcceleration, 0), m_acceleration);
    m_deceleration =
        ReadOrKept(ReadValue(*drive, &CDeviceManager::ReadProfileDeceleration, 0), m_deceleration);
    m_jerk = ReadOrKept(ReadValue(*drive, &CDeviceManager::ReadSinusoidalProfileJerk, 0), m_jerk);
    ShowValue(control<QLineEdit>(807), m_profileVelocity);
    ShowValue(control<QLineEdit>(808), m_acceleration);
    ShowValue(control<QLineEdit>(809), m_deceleration);
    ShowValue(control<QLineEdit>(842), m_jerk);
    // These targets are kept by the page and are not read from the drive. They change when a
    // command accepts an entry, so a reload replaces text that was typed but never accepted with
    // the last accepted value.
    const std::pair<int, int64_t> stored[] = {
        {806, m_position1},  {810, m_position2},  {822, m_relativeDistance},
        {812, m_current[0]}, {825, m_current[1]}, {813, m_torque[0]},
        {826, m_torque[1]},  {814, m_voltage[0]}, {827, m_voltage[1]}};
    for (const auto& [id, v] : stored)
        control<QLineEdit>(id)->setText(number(v));

    ShowHomingMethod(ReadValue(*drive, &CDeviceManager::ReadHomingMethod, 0));
    // The offset is signed; speeds, acceleration and threshold are unsigned objects, shown as
    // such so that they read back as they were written.
    ShowValue(control<QLineEdit>(817), ReadValue(*drive, &CDeviceManager::ReadHomeOffset, 0));
    ShowValue(control<QLineEdit>(818),
              ReadValue(*drive, &CDeviceManager::ReadHomingSwitchSearchSpeed, 0));
    ShowValue(control<QLineEdit>(819),
              ReadValue(*drive, &CDeviceManager::ReadHomingZeroSearchSpeed, 0));
    ShowValue(control<QLineEdit>(820),
              ReadValue(*drive, &CDeviceManager::ReadHomingAcceleration, 0));
    ShowValue(control<QLineEdit>(1028),
              ReadValue(*drive, &CDeviceManager::ReadHomingCurrentThreshold, 0));
    RefreshUnitLabels();
}

void CMotionDlg::UpdateStatusIcons()
{
    const uint16_t s = m_statusWord.valueOr(0);
    if (app::frame::ShowsTargetReached(s))
        pages::SetLamp(m_statusIcons[1], Image::Reached, 5);
    else
        pages::SetLamp(m_statusIcons[1], Image::Neutral, 0);
    // Warning is tested before fault, so when both conditions hold the warning lamp is the one
    // shown.
    if (app::frame::ShowsWarning(s))
        pages::SetLamp(m_statusIcons[2], Image::Warning, 3);
    else if (app::frame::ShowsFault(s))
        pages::SetLamp(m_statusIcons[2], Image::Fault, 2);
    else
        pages::SetLamp(m_statusIcons[2], Image::Neutral, 0);
    if (app::frame::ShowsServoOn(s)) {
        pages::SetLamp(m_statusIcons[0], Image::Enabled, 4);
    } else {
        pages::SetLamp(m_statusIcons[0], Image::Neutral, 0);
        // Repeating ends with servo-on. The timers are killed rather than paused, so switching the
        // axis on again does not resume the moves by itself.
        StopRepeat();
    }
}

// A lost link ends the tick before anything is redrawn, which leaves the last complete set of
// values on the page instead of a partly empty one.
void CMotionDlg::DisplayTick()
{
    if (!IsViewShown())
        return;
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    app::session::LinkWatch link(session());
    m_modeDisplay =
        ReadOrKept(drivemodel::ReadValue(*drive, &CDeviceManager::ReadModesOfOperationDisplay, 0),
                   m_modeDisplay);
    if (link.Lost())
        return;
    const ActualValues values = ReadActualValues(*drive);
    if (values.linkLost)
        return;
    ShowActualValues(values, true);
    m_haltHeld->setVisible(app::session::HaltHeld(*drive));
    // The icons are redrawn on a change of the status word, not on each tick.
    if (m_statusWord.isRead() && m_statusWord != m_previousStatusWord) {
        UpdateStatusIcons();
        m_previousStatusWord = m_statusWord;
    }
    // The box is rewritten only when the drive reports another mode. A mode the user has just
    // picked therefore stays selected while the drive still reports the old one.
    if (m_modeDisplay != m_previousModeDisplay) {
        ShowModeDisplay(m_modeDisplay);
        EnableGroupsOfSelection();
    }
    m_previousModeDisplay = m_modeDisplay;
}

// Stops the timers and the jog first, then empties the actual values and disables the controls.
// Targets and parameters keep their text but cannot be used while their groups are disabled.
void CMotionDlg::ShowDisconnected()
{
    KillTimer(IDT_MOTION_REFRESH);
    StopRepeat();
    EndJog();
    for (int id : {840, 802, 803, 804, 805})
        control<QLineEdit>(id)->clear();
    // The previous values are cleared too, so that the first word read after a reconnect counts as
    // a change and sets the icons, even if it equals the last one before.
    m_statusWord = m_previousStatusWord = m_tickStatusWord = {};
    m_modeDisplay = m_previousModeDisplay = {};
    for (QLabel* icon : m_statusIcons)
        pages::SetLamp(icon, Image::Neutral, 0);
    m_haltHeld->hide();
    EnableGroupsOf(std::nullopt);
    m_mode->setEnabled(false);
}

void CMotionDlg::StopRepeat()
{
    KillTimer(IDT_REPEAT_POS1);
    KillTimer(IDT_REPEAT_POS2);
}

fw::LRESULT CMotionDlg::OnMessage(unsigned msg, fw::WPARAM, fw::LPARAM)
{
    switch (msg) {
    case app::session::WM_VIEW_REFRESH:
        // Another axis may be selected now: nothing started on the previous one goes on.
        StopRepeat();
        EndJog();
        if (!ConnectedDrive()) {
            ShowDisconnected();
        } else if (IsViewShown()) {
            // A hidden page does nothing here when the axis changes; OnShowView starts the timer
            // and reloads when the page appears.
            SetTimer(IDT_MOTION_REFRESH, kDisplayPeriodMs);
            Reload();
        }
        return 0;
    case app::session::WM_VIEW_STOP:
        KillTimer(IDT_MOTION_REFRESH);
        StopRepeat();
        EndJog();
        return 0;
    case app::session::WM_VIEW_HALT: {
        // Repeating is stopped first so that no timer can start the next move after the halt.
        StopRepeat();
        // Must be taken before EndJog, which clears the jog. A jog has then already been sent its
        // zero velocity, so the mode check below is left out for it.
        const bool jogged = jogActive();
        EndJog();
        auto drive = app::session::StopTarget(session());
        if (!drive)
            return 0;
        // A continuous move ends with the halt even on a drive that resumes when the halt
        // bit clears. Only the mode read by this halt decides; a failed read writes it.
        if (!jogged && app::session::HaltWantsZeroVelocity(*drive))
            drive->WriteTargetVelocity(0, 0);
        app::session::HaltPulse(session(), *drive);
        return 0;
    }
    default: return 0;
    }
}

void CMotionDlg::OnShowView(bool shown)
{
    if (shown) {
        if (ConnectedDrive()) {
            SetTimer(IDT_MOTION_REFRESH, kDisplayPeriodMs);
            Reload();
        } else {
            ShowDisconnected();
        }
        // Reload refreshes the units only when there is a drive. This call covers the disconnected
        // page as well.
        RefreshUnitLabels();
    } else {
        KillTimer(IDT_MOTION_REFRESH);
        StopRepeat();
        EndJog();
    }
}

void CMotionDlg::OnTimer(int id)
{
    if (id == IDT_MOTION_REFRESH)
        DisplayTick();
    else if (id == IDT_REPEAT_POS1 || id == IDT_REPEAT_POS2)
        OnRepeatTimer(id);
}

void CMotionDlg::OnModeSelected(int index)
{
    auto drive = ConnectedDrive();
    if (!drive || index < 0)
        return;
    const auto mode = static_cast<int8_t>(m_mode->itemData(index).toInt());
    // Only the axis's state read now decides; unknown, it may hold torque and the change is
    // refused as while enabled.
    const auto status = drivemodel::ReadValue(*drive, &CDeviceManager::ReadStatusWord, 0).value();
    if (RefuseModeChange(status, mode)) {
        // The user's choice is already visible in the box, so a refusal has to put the drive's
        // last known mode back. The jog is ended before the message box opens, because the box
        // blocks until it is answered.
        ShowModeDisplay(m_modeDisplay);
        EndJog();
        fw::prompter().MessageBox(this,
                                  "WARNING: Servo On state. Servo Off and change the operation "
                                  "mode",
                                  QString::fromUtf8(app::frame::kProductName), fw::MB_OK);
        return;
    }
    drive->WriteModesOfOperation(mode, 0);
    // The controls follow the chosen mode at once, without waiting for the drive to report it.
    // When the reported mode changes, DisplayTick sets the box and the controls by that.
    EnableGroupsOf(mode);
}

void CMotionDlg::OnProfileTypeSelected(int index)
{
    if (auto drive = ConnectedDrive(); drive && index >= 0)
        drive->WriteMotionProfileType(static_cast<int16_t>(m_profileType->itemData(index).toInt()),
                                      0);
}

void CMotionDlg::OnHomingMethodSelected(int index)
{
    if (auto drive = ConnectedDrive(); drive && index >= 0)
        drive->WriteHomingMethod(static_cast<int8_t>(m_homingMethod->itemData(index).toInt()), 0);
}

// Finish gives one verdict on everything read through this reader, including fields the caller
// read before, such as the velocity. The three results may be used only when it returns true.
bool CMotionDlg::ReadRamps(EntryReader& in, int64_t* acc, int64_t* dec, int64_t* jerk)
{
    *acc = in.Read(control<QLineEdit>(808), "Acceleration", pages::kUint32Range);
    *dec = in.Read(control<QLineEdit>(809), "Deceleration", pages::kUint32Range);
    *jerk = in.Read(control<QLineEdit>(842), "Jerk", pages::kUint32Range);
    return in.Finish();
}

// All entries are checked, and MayStartMotion asked, before anything is stored or written, so a
// refused move leaves both the page's values and the drive as they were. The values are then
// written to the drive before StartMove, so that the move runs with the new speed and ramps.
void CMotionDlg::OnMoveButton(int id)
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    EntryReader in(this);
    // Starting from the stored values means that targets this button does not read are stored back
    // unchanged.
    int64_t pos1 = m_position1, pos2 = m_position2, distance = m_relativeDistance;
    if (id == 828 || id == 829) {
        pos1 = in.Read(control<QLineEdit>(806), "Absolute Position1", pages::kInt32Range);
        pos2 = in.Read(control<QLineEdit>(810), "Absolute Position2", pages::kInt32Range);
    } else {
        // The symmetric range leaves out -2147483648, whose negation for the backward move would
        // not fit in 32 bits.
        distance =
            in.Read(control<QLineEdit>(822), "RelativePosition", pages::kSymmetricInt32Range);
    }
    const int64_t velocity = in.Read(control<QLineEdit>(807), "Velocity", pages::kUint32Range);
    int64_t acc, dec, jerk;
    if (!ReadRamps(in, &acc, &dec, &jerk) || !MayStartMotion(this, *drive))
        return;
    m_position1 = static_cast<int32_t>(pos1);
    m_position2 = static_cast<int32_t>(pos2);
    m_relativeDistance = static_cast<int32_t>(distance);
    // The serial ties the accepted values to this drive. Reload can then keep them after a failed
    // read on the same axis without showing them for another.
    const drivemodel::DriveSerial serial = drive->Serial();
    m_profileVelocity =
        drivemodel::DriveValue<uint32_t>::Read(static_cast<uint32_t>(velocity), serial);
    m_acceleration = drivemodel::DriveValue<uint32_t>::Read(static_cast<uint32_t>(acc), serial);
    m_deceleration = drivemodel::DriveValue<uint32_t>::Read(static_cast<uint32_t>(dec), serial);
    m_jerk = drivemodel::DriveValue<uint32_t>::Read(static_cast<uint32_t>(jerk), serial);

    // "Go 0" keeps these defaults and so becomes an absolute move to 0. For a backward move with
    // distance 500, the target position is written as 500 while StartMove gets -500 as a relative
    // target.
    int32_t written = 0, target = 0;
    bool relative = false;
    switch (id) {
    case 828: written = target = m_position1; break;
    case 829: written = target = m_position2; break;
    case 1001: break;
    case 830:
        written = m_relativeDistance;
        target = -m_relativeDistance;
        relative = true;
        break;
    default:
        written = target = m_relativeDistance;
        relative = true;
        break;
    }
    drive->WriteTargetPosition(written, 0);
    drive->WriteProfileVelocity(static_cast<uint32_t>(velocity), 0);
    drive->WriteProfileAcceleration(static_cast<uint32_t>(acc), 0);
    drive->WriteProfileDeceleration(static_cast<uint32_t>(dec), 0);
    drive->WriteSinusoidalProfileJerk(static_cast<uint32_t>(jerk), 0);
    session().StartMove(SelectedMode().value_or(0), target, true, relative);
    // The move's controlwords have cleared a held halt.
    drive->ForgetHeldHalt();
    // The timer id names the position being approached, not the next one: IDT_REPEAT_POS1 means
    // the axis is on its way to position 1.
    if (m_repeat->isChecked() && (id == 828 || id == 829))
        SetTimer(id == 828 ? IDT_REPEAT_POS1 : IDT_REPEAT_POS2, kRepeatPeriodMs);
}

// Checks the entries, then stores and writes the ramps, but not the velocity: the caller applies
// the direction and writes it afterwards, so the ramps are in place before the speed changes. A
// null velocity means that the field is not read. On false nothing has been written.
bool CMotionDlg::WriteVelocityRamps(CDeviceManager& drive, int64_t* velocity)
{
    EntryReader in(this);
    if (velocity)
        *velocity = in.Read(control<QLineEdit>(807), "Velocity", pages::kSymmetricInt32Range);
    int64_t acc, dec, jerk;
    if (!ReadRamps(in, &acc, &dec, &jerk) || !MayStartMotion(this, drive))
        return false;
    const drivemodel::DriveSerial serial = drive.Serial();
    m_acceleration = drivemodel::DriveValue<uint32_t>::Read(static_cast<uint32_t>(acc), serial);
    m_deceleration = drivemodel::DriveValue<uint32_t>::Read(static_cast<uint32_t>(dec), serial);
    m_jerk = drivemodel::DriveValue<uint32_t>::Read(static_cast<uint32_t>(jerk), serial);
    drive.WriteProfileAcceleration(static_cast<uint32_t>(acc), 0);
    drive.WriteProfileDeceleration(static_cast<uint32_t>(dec), 0);
    drive.WriteSinusoidalProfileJerk(static_cast<uint32_t>(jerk), 0);
    return true;
}

// Unlike ReadRamps this neither reports nor refuses anything. An entry that does not parse is
// skipped and the drive keeps the ramp it has, so a mistyped field cannot hold up a stop.
void CMotionDlg::WriteStopRamps(CDeviceManager& drive)
{
    const auto entry = [this](int id) {
        return pages::ParseInteger(control<QLineEdit>(id)->text(), pages::kUint32Range);
    };
    if (const auto acc = entry(808))
        drive.WriteProfileAcceleration(static_cast<uint32_t>(*acc), 0);
    if (const auto dec = entry(809))
        drive.WriteProfileDeceleration(static_cast<uint32_t>(*dec), 0);
    if (const auto jerk = entry(842))
        drive.WriteSinusoidalProfileJerk(static_cast<uint32_t>(*jerk), 0);
}

void CMotionDlg::OnVelocityButton(int id)
{
    if (m_jog->isChecked())
        return;
    if (id == 847) {
        // A stop goes out while the connection is open, also on a link marked lost.
        if (auto axis = app::session::StopTarget(session())) {
            WriteStopRamps(*axis);
            app::session::VelocityZero(session(), *axis);
        }
        return;
    }
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    int64_t velocity = 0;
    if (!WriteVelocityRamps(*drive, &velocity))
        return;
    // The entry may be negative, and the backward arrow reverses its sign: 200 gives -200, and
    // -200 gives 200. The symmetric range guarantees that the negated value fits.
    m_jogVelocity = static_cast<int32_t>(id == 837 ? -velocity : velocity);
    // The new target goes out before the halt is released, so a halted axis starts on this
    // velocity and not on one left from before.
    drive->WriteTargetVelocity(m_jogVelocity, 0);
    app::session::ReleaseHeldHalt(session(), *drive);
}

// Only the entry beside the pressed button is read, so an invalid value in another field does not
// block it. Each case checks first, then stores and writes; a held halt is released last, once the
// new target is in place.
void CMotionDlg::OnTargetButton(int id)
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    EntryReader in(this);
    switch (id) {
    case 821:
    case 834: {
        const int slot = id == 821 ? 0 : 1;
        const int64_t v = in.Read(control<QLineEdit>(slot ? 825 : 812),
                                  slot ? "Current(mA) 2" : "Current(mA) 1", pages::kInt32Range);
        if (!in.Finish() || !MayStartMotion(this, *drive))
            return;
        m_current[slot] = static_cast<int32_t>(v);
        drive->WriteTargetCurrent(m_current[slot], 0);
        break;
    }
    case 823:
    case 835: {
        const int slot = id == 823 ? 0 : 1;
        // Torque is limited to 16 bits, whereas the current and voltage targets take 32.
        const int64_t v = in.Read(control<QLineEdit>(slot ? 826 : 813),
                                  QString::fromUtf8(slot ? "Torque(\u2030) 2" : "Torque(\u2030) 1"),
                                  pages::kInt16Range);
        if (!in.Finish() || !MayStartMotion(this, *drive))
            return;
        m_torque[slot] = static_cast<int16_t>(v);
        drive->WriteTargetTorque(m_torque[slot], 0);
        break;
    }
    default: {
        const int slot = id == 824 ? 0 : 1;
        const int64_t v = in.Read(control<QLineEdit>(slot ? 827 : 814),
                                  slot ? "Voltage(mV) 2" : "Voltage(mV) 1", pages::kInt32Range);
        if (!in.Finish() || !MayStartMotion(this, *drive))
            return;
        m_voltage[slot] = static_cast<int32_t>(v);
        drive->WriteTargetVoltage(m_voltage[slot], 0);
        break;
    }
    }
    app::session::ReleaseHeldHalt(session(), *drive);
}

// Reads all five entries before the first write, so one bad field leaves the whole set on the
// drive unchanged. True means the entries were accepted and sent; the results of the writes are
// not checked. The homing method is not part of the set, as it is written when the user selects
// it.
bool CMotionDlg::WriteHomingParameters()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return false;
    EntryReader in(this);
    const int64_t offset = in.Read(control<QLineEdit>(817), "Home Offset", pages::kInt32Range);
    const int64_t switchSpeed =
        in.Read(control<QLineEdit>(818), "Speed Switch Search", pages::kUint32Range);
    const int64_t zeroSpeed =
        in.Read(control<QLineEdit>(819), "Speed for Zero Search", pages::kUint32Range);
    const int64_t acc =
        in.Read(control<QLineEdit>(820), "Homing Acceleration", pages::kUint32Range);
    const int64_t threshold = in.Read(control<QLineEdit>(1028), "Threshold", pages::kUint32Range);
    if (!in.Finish())
        return false;
    drive->WriteHomeOffset(static_cast<int32_t>(offset), 0);
    drive->WriteHomingSwitchSearchSpeed(static_cast<uint32_t>(switchSpeed), 0);
    drive->WriteHomingZeroSearchSpeed(static_cast<uint32_t>(zeroSpeed), 0);
    drive->WriteHomingAcceleration(static_cast<uint32_t>(acc), 0);
    drive->WriteHomingCurrentThreshold(static_cast<uint32_t>(threshold), 0);
    return true;
}

void CMotionDlg::OnHomingParameterSet() { WriteHomingParameters(); }

// Starts homing with a pulse on the start bit, built from the control word read back so that its
// other bits survive. It does nothing unless the drive itself reports homing mode; having written
// that mode is not enough.
void CMotionDlg::HomingStartEdge(CDeviceManager& drive)
{
    const auto mode = drivemodel::ReadValue(drive, &CDeviceManager::ReadModesOfOperationDisplay, 0);
    const auto read = drivemodel::ReadValue(drive, &CDeviceManager::ReadControlWord, 0);
    // A failed read would build the edge on a wrong word (0x10 alone disables the drive).
    if (mode.value() != kModeHoming || !read.isRead())
        return;
    const uint16_t control = *read.value();
    // A profile move leaves bit 4 set: clear it first, so the drive sees a rising edge.
    if (control & cia402::kControlHomingStart)
        drive.WriteControlWord(cia402::withoutHomingStart(control), 0);
    // With a control word of 0x1F the writes are 0x0F, 0x1F, 0x0F; with 0x0F the first is left
    // out. The last write leaves the bit clear, ready for the next start.
    drive.WriteControlWord(cia402::withHomingStart(control), 0);
    drive.WriteControlWord(cia402::withoutHomingStart(control), 0);
}

void CMotionDlg::OnHomingStart()
{
    // The order of the tests matters: a start that MayStartMotion refuses does not write the
    // parameters, and parameters that are not accepted prevent the start.
    auto drive = ConnectedDrive();
    if (!drive || !MayStartMotion(this, *drive) || !WriteHomingParameters())
        return;
    // The halt is released before the edge because HomingStartEdge reads the control word and
    // writes it back; read earlier, the word would carry the halt bit into each of those writes.
    app::session::ReleaseHeldHalt(session(), *drive);
    HomingStartEdge(*drive);
}

// Makes the current position the zero by a short homing run: switch the axis off, select homing
// mode and its method, give the start edge, then return to the former mode.
void CMotionDlg::OnZeroPosition()
{
    auto drive = ConnectedDrive();
    if (!drive || !MayStartMotion(this, *drive))
        return;
    // The mode to return to: the selected item's, else the drive's mode as last read.
    const std::optional<int> selected = SelectedMode();
    // Both candidates are taken before homing mode is written, since a later read could return
    // homing itself. valueFor gives nothing if the mode was read from a different drive.
    const std::optional<int8_t> modeBefore = m_modeDisplay.valueFor(*drive);
    // Homing on the current position needs the axis off: switched off and read back, else
    // nothing is written.
    const app::session::SwitchOffResult off =
        app::session::SwitchOff(session(), app::session::AxisScope::SelectedAxis);
    if (!off.allOff()) {
        // Without a connection there is no axis to name, so the page returns without a warning.
        if (!off.notConnected())
            ShowWarning(this,
                        app::session::AxesLeftOnText(off.leftOn, "The position was not zeroed."));
        return;
    }
    drive->WriteModesOfOperation(kModeHoming, 0);
    drive->WriteHomingMethod(kHomeOnCurrentPosition, 0);
    app::session::ReleaseHeldHalt(session(), *drive);
    HomingStartEdge(*drive);
    if (selected)
        drive->WriteModesOfOperation(static_cast<int8_t>(*selected), 0);
    else if (modeBefore)
        drive->WriteModesOfOperation(*modeBefore, 0);
    // The former mode is restored but the method is not: the drive keeps 37 until another is
    // selected. The box is set to match, and as 37 is not in the list it reads "Homing Method 37".
    ShowHomingMethod(drivemodel::DriveValue<int8_t>::Read(kHomeOnCurrentPosition, drive->Serial()));
}

void CMotionDlg::OnRepeatTimer(int id)
{
    if (!IsViewShown() || !ConnectedDrive()) {
        KillTimer(id);
        return;
    }
    // Only a statusword the last tick read from this axis decides: a kept one may be from
    // before the move.
    const auto status = m_tickStatusWord.valueFor(*ConnectedDrive());
    // The target is not reached or the status is unknown: the timer stays on and the check is made
    // again after 200 ms.
    if (!status || !app::frame::ShowsTargetReached(*status))
        return;
    KillTimer(id);
    // A run begun with the first arrow alternates: timer POS1 fires at position 1 and starts the
    // move to position 2 under timer POS2, which then sends the axis back. The targets are the
    // stored ones, so positions typed meanwhile have no effect until a move button accepts them.
    const bool toSecond = id == IDT_REPEAT_POS1;
    session().StartMove(kModeProfilePosition, toSecond ? m_position2 : m_position1, true, false);
    // Repeat is tested after the move has started, so unchecking it during a move still allows one
    // more move to the other position.
    if (m_repeat->isChecked())
        SetTimer(toSecond ? IDT_REPEAT_POS2 : IDT_REPEAT_POS1, kRepeatPeriodMs);
}

void CMotionDlg::StartJog(int id)
{
    // One jog at a time: while one arrow is held, pressing the other is ignored.
    if (!m_jog->isChecked() || m_jogButton != 0)
        return;
    auto drive = ConnectedDrive();
    int64_t velocity = 0;
    if (!drive || !WriteVelocityRamps(*drive, &velocity))
        return;
    m_jogVelocity = static_cast<int32_t>(id == 837 ? -velocity : velocity);
    // Set before the velocity is written, so that from the first motion on each path that calls
    // EndJog finds a jog to stop.
    m_jogButton = id;
    drive->WriteTargetVelocity(m_jogVelocity, 0);
    app::session::ReleaseHeldHalt(session(), *drive);
}

// May be called at any time and repeatedly; without a jog it returns at once. Several events can
// report the same release, so the mark is cleared before the stop is sent and a second call sends
// nothing.
void CMotionDlg::EndJog()
{
    if (m_jogButton == 0)
        return;
    m_jogButton = 0;
    // A jog must never keep running: when the stop cannot be written, halt the axis; also on a
    // link marked lost.
    if (auto drive = app::session::StopTarget(session()))
        app::session::VelocityZero(session(), *drive);
}

// Watches for ends of a jog that the released signal does not report. Nothing is swallowed here:
// each event goes on to the base class, and a normal release then calls EndJog a second time
// without effect.
bool CMotionDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (m_jogButton != 0) {
        const QEvent::Type t = event->type();
        // The button signals no release when the pointer is let go outside it without moving.
        const bool onJogButton = watched == control(m_jogButton)
                                 && (t == QEvent::MouseButtonRelease || t == QEvent::EnabledChange
                                     || t == QEvent::Hide || t == QEvent::FocusOut);
        // The window lost activation (a dialog or another program came to the front).
        const bool deactivated = watched == this
                                 && (t == QEvent::WindowDeactivate
                                     || (t == QEvent::ActivationChange && !isActiveWindow()));
        if (onJogButton || deactivated)
            EndJog();
    }
    return pages::DriveView::eventFilter(watched, event);
}

} // namespace pages
