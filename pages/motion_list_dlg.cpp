/*
 * Runs the page that shows, edits, transfers and starts the sixteen motion records of a drive. One
 * table, with matching flags for fields the drive did not give, is the shared state: an upload or
 * an imported file fills it, the grid and entry fields are drawn from it, and export and download
 * take their values from it. User entries reach the table only in a download, for the selected
 * motion. While an import is unwritten, a refresh takes only the axis's record base. That base
 * must be known before next-motion values are drawn, and fields are filled before labels, which
 * follow the mode combo.
 */
#include "pages/motion_list_dlg.h"

#include "app/session/session_messages.h"
#include "app/frame/product.h"
#include "app/session/axis_safety.h"
#include "app/session/drive_session.h"
#include "app/frame/view_host.h"
#include "controls/grid_ctrl.h"
#include "drivemodel/cia402_words.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_value.h"
#include "framework/prompter.h"
#include "platform/sys/file_saver.h"
#include "platform/sys/regular_file.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pages {

namespace {

// The monitor timer asks the drive for its running motion at this period, so ShowActualMotion has
// to stay short and touches the edit only on a change.
constexpr int kMonitorPeriodMs = 50;
// One heading row plus fields 1 to 12, so grid row k is record field k. Value 0 of a record has no
// row.
constexpr int kGridRows = 13;
// One heading column plus 16 motions, so motion m stands in column m + 1.
constexpr int kGridColumns = 17;
// Larger files cannot be a motion list (16 short lines and a few blank ones).
constexpr qint64 kMaxFileBytes = 1 << 20;
const char* const kFilter = "Motion List File (*.mlf)";
const char* const kWrongFile = "Motor Paramter 파일이 아닙니다.";
const char* const kWriteAllQuestion = "Write all 16 motions of the imported list to the drive?";
const char* const kDiscardQuestion = "Discard the imported list and read the drive's?";

// These three arrays and the texts below run in parallel: entry p belongs to record field
// kParameter1 + p. The edit ids do not ascend (1717 comes before 1715), so sorting them would swap
// the ids of the last two parameters.
constexpr int kParameterEdits[4] = {1711, 1713, 1717, 1715};
constexpr int kParameterLabels[4] = {1712, 1714, 1716, 1718};
constexpr int kParameterUnits[4] = {1723, 1720, 1721, 1722};
const char* const kParameterTexts[4] = {"Parameter 0", "Parameter1", "Parameter2", "Parameter3"};
// Indexed by field number less one: field 9 finds "Next 0" at position 8. The messages about
// unread fields use the same headings, so the user can find the row they name.
const char* const kRowHeadings[12] = {"Mode",  "Target", "Param0", "Param1", "Param2", "Param3",
                                      "Type0", "Value0", "Next 0", "Type1",  "Value1", "Next 1"};

QString caption() { return QString::fromUtf8(app::frame::kProductName); }

// Shows the wait cursor while a transfer runs.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope restores the cursor on every way out, and the callers close that scope before
    // they open a message box.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time when it is destroyed.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The combo's selected item data, or nothing without a selection.
std::optional<int> selectedData(const QComboBox* combo)
{
    // Without this test a combo with no selection would give an invalid variant, whose toInt is 0,
    // and 0 is a real value for condition types and next-motion actions.
    if (combo->currentIndex() < 0)
        return std::nullopt;
    return combo->currentData().toInt();
}

// Selects the item of this index (-1 or beyond the list: no selection), without user signals.
// Field k of a motion record, as one signed value.
drivemodel::DriveValue<int32_t> ReadField(CDeviceManager& drive, Uint16 e, int k)
{
    using drivemodel::ReadValue;
    // Brings the narrower record values to 32 bits without losing the state of the read: a value
    // stays a value, and absent and unread stay apart, each with its source. The fields read
    // without it are 32 bits wide already.
    const auto widen = [](auto v) {
        if (const auto x = v.value())
            return drivemodel::DriveValue<int32_t>::Read(static_cast<int32_t>(*x), v.source());
        return v.isAbsent() ? drivemodel::DriveValue<int32_t>::Absent(v.source())
                            : drivemodel::DriveValue<int32_t>::Unread(v.source());
    };
    switch (k) {
    case kMode: return widen(ReadValue(drive, &CDeviceManager::ReadMotionModeOfOperation, e, 0));
    case kTarget: return ReadValue(drive, &CDeviceManager::ReadMotionTarget, e, 0);
    case 3: return ReadValue(drive, &CDeviceManager::ReadMotionParameter1, e, 0);
    case 4: return ReadValue(drive, &CDeviceManager::ReadMotionParameter2, e, 0);
    case 5: return ReadValue(drive, &CDeviceManager::ReadMotionParameter3, e, 0);
    case 6: return ReadValue(drive, &CDeviceManager::ReadMotionParameter4, e, 0);
    case kConditionTypeA:
        return widen(ReadValue(drive, &CDeviceManager::ReadNextMotionConditionTypeA, e, 0));
    case kConditionValueA:
        return ReadValue(drive, &CDeviceManager::ReadNextMotionConditionValueA, e, 0);
    case kNextMotionA: return widen(ReadValue(drive, &CDeviceManager::ReadNextMotionIndexA, e, 0));
    case kConditionTypeB:
        return widen(ReadValue(drive, &CDeviceManager::ReadNextMotionConditionTypeB, e, 0));
    case kConditionValueB:
        return ReadValue(drive, &CDeviceManager::ReadNextMotionConditionValueB, e, 0);
    case kNextMotionB: return widen(ReadValue(drive, &CDeviceManager::ReadNextMotionIndexB, e, 0));
    // Field 0 has no object in the drive and the callers count from kMode, so a default value is
    // enough here.
    default: return {};
    }
}

void selectItem(QComboBox* combo, int index)
{
    // The lookups findData and NextMotionItem return -1 when no item carries the value, so their
    // result can be passed on directly and clears the selection.
    QSignalBlocker block(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

QLabel* newLabel(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

} // namespace

CMotionListDlg::CMotionListDlg(app::frame::ViewHost& host, QWidget* parent)
    : pages::DriveView("CMotionListDlg", 321, host, parent)
{
    BuildControls();
    swallowEnterAndEscape();
}

// Creates the widgets in the order the layout needs them. ConnectCommands has to come last: it
// looks the buttons up by their ids and uses the combo pointers that the two field builders set.
void CMotionListDlg::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    top->addLayout(BuildButtonRow());
    auto* fields = new QGridLayout;
    BuildMotionFields(fields);
    BuildConditionFields(fields);
    top->addLayout(fields);

    m_grid = add(1708, new CGridCtrl(0, 0, 0, 0, this), "Motion List");
    m_grid->SetDlgCtrlID(1708);
    m_grid->SetOwner(this);
    top->addWidget(m_grid, 1);
    ConnectCommands();
}

QLabel* CMotionListDlg::AddLabel(int id, const QString& text)
{
    // A positive id registers the label with the page under its text as name. Any other id, such
    // as the -1 of the "Actual Motion Index" caption, gives a plain label that cannot be looked up
    // by number.
    return id > 0 ? add(id, newLabel(text, this), text) : newLabel(text, this);
}

QComboBox* CMotionListDlg::AddCombo(int id, const QString& name)
{
    return add(id, new QComboBox(this), name);
}

QLineEdit* CMotionListDlg::AddEdit(int id, const QString& name)
{
    return add(id, new QLineEdit(this), name);
}

// The list's commands, the servo and halt toggles and the note of an unwritten import.
QHBoxLayout* CMotionListDlg::BuildButtonRow()
{
    auto* buttons = new QHBoxLayout;
    // Registers each button under its control id, by which ConnectCommands and ShowConnected find
    // it again. The registered name drops the dots, so "Import..." is named "Import".
    auto button = [&](int id, const char* text) {
        auto* b = add(id, new QPushButton(text, this), QString(text).remove("..."));
        // In a dialog Qt would otherwise let the Enter key press such a button, and Enter typed in
        // an edit could start a transfer.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    button(1703, "Upload");
    button(1702, "Download");
    button(1700, "Import...");
    button(1701, "Export...");
    buttons->addSpacing(16);
    button(1705, "Start");
    button(1707, "Halt")->setCheckable(true);
    m_servo = button(1706, "Servo On");
    m_servo->setCheckable(true);
    m_importState = add(1743, newLabel("Imported list not yet written to the drive", this),
                        "Imported list not yet written to the drive");
    // Hidden until ShowImportState finds an import that has not been written.
    m_importState->hide();
    buttons->addWidget(m_importState);
    buttons->addStretch();
    return buttons;
}

// The motion's index, mode, target (or homing method) and its four parameters.
void CMotionListDlg::BuildMotionFields(QGridLayout* fields)
{
    fields->addWidget(AddLabel(5000, "Index of Motion"), 0, 0);
    m_motion = AddCombo(1742, "Index of Motion");
    fields->addWidget(m_motion, 0, 1);
    fields->addWidget(AddLabel(1735, "Mode"), 1, 0);
    m_mode = AddCombo(1736, "Mode");
    fields->addWidget(m_mode, 1, 1);

    m_targetLabel = AddLabel(1710, "Target");
    m_target = AddEdit(1709, "Target");
    m_homing = AddCombo(1724, "Homing Method");
    m_targetUnit = AddLabel(1719, "unit");
    // The target edit and the homing combo share one grid cell. UpdateFieldLabels shows one of
    // them at a time, the combo for mode 6 and the edit for any other mode.
    auto* targetBox = new QHBoxLayout;
    targetBox->addWidget(m_target);
    targetBox->addWidget(m_homing);
    fields->addWidget(m_targetLabel, 2, 0);
    fields->addLayout(targetBox, 2, 1);
    fields->addWidget(m_targetUnit, 2, 2);
    m_target->hide();
    m_targetUnit->hide();
    for (int p = 0; p < 4; ++p) {
        const auto k = static_cast<std::size_t>(p);
        m_parameterLabel[k] = AddLabel(kParameterLabels[p], kParameterTexts[p]);
        m_parameter[k] = AddEdit(kParameterEdits[p], kParameterTexts[p]);
        m_parameterUnit[k] = AddLabel(kParameterUnits[p], "unit");
        fields->addWidget(m_parameterLabel[k], 3 + p, 0);
        fields->addWidget(m_parameter[k], 3 + p, 1);
        fields->addWidget(m_parameterUnit[k], 3 + p, 2);
    }
}

// Conditions A and B (type, value with its unit, next motion; three rows each) and the index
// of the motion the drive runs.
void CMotionListDlg::BuildConditionFields(QGridLayout* fields)
{
    // Carries the control ids of one condition and the addresses of the members that keep its
    // widgets, so that a single loop can build both conditions and still fill m_typeA and m_typeB,
    // m_valueA and m_valueB and the rest.
    struct Condition {
        int typeLabel, type, valueLabel, value, unit, nextLabel, next;
        QComboBox** typeCombo;
        QLineEdit** valueEdit;
        QLabel** unitLabel;
        QComboBox** nextCombo;
    };
    const Condition conditions[2] = {
        {1725, 1733, 1726, 1737, 1739, 1727, 1731, &m_typeA, &m_valueA, &m_unitA, &m_nextA},
        {1728, 1734, 1729, 1738, 1740, 1730, 1732, &m_typeB, &m_valueB, &m_unitB, &m_nextB}};
    for (int c = 0; c < 2; ++c) {
        const Condition& k = conditions[c];
        // Condition 0 takes layout rows 0 to 2 and condition 1 rows 3 to 5, which leaves row 6 for
        // the index of the running motion.
        const int row = 3 * c;
        const QString n = QString::number(c);
        fields->addWidget(AddLabel(k.typeLabel, "Condition Type" + n), row, 3);
        *k.typeCombo = AddCombo(k.type, "Condition Type" + n);
        fields->addWidget(*k.typeCombo, row, 4);
        fields->addWidget(AddLabel(k.valueLabel, "Condition Value" + n), row + 1, 3);
        *k.valueEdit = AddEdit(k.value, "Condition Value" + n);
        fields->addWidget(*k.valueEdit, row + 1, 4);
        *k.unitLabel = AddLabel(k.unit, "unit");
        fields->addWidget(*k.unitLabel, row + 1, 5);
        fields->addWidget(AddLabel(k.nextLabel, "Next Motion" + n), row + 2, 3);
        *k.nextCombo = AddCombo(k.next, "Next Motion" + n);
        fields->addWidget(*k.nextCombo, row + 2, 4);
    }
    fields->addWidget(AddLabel(-1, "Actual Motion Index : "), 6, 3);
    m_actual = AddEdit(1028, "Actual Motion Index");
    m_actual->setReadOnly(true);
    fields->addWidget(m_actual, 6, 4);
}

void CMotionListDlg::ConnectCommands()
{
    // Finds the button by its id and binds it to a handler without arguments. The button must be
    // registered before this runs.
    auto clicked = [this](int id, void (CMotionListDlg::*handler)()) {
        connect(control<QPushButton>(id), &QPushButton::clicked, this,
                [this, handler] { (this->*handler)(); });
    };
    clicked(1703, &CMotionListDlg::OnUpload);
    clicked(1702, &CMotionListDlg::OnDownload);
    clicked(1700, &CMotionListDlg::OnImportMotionList);
    clicked(1701, &CMotionListDlg::OnExportMotionList);
    clicked(1705, &CMotionListDlg::OnStart);
    clicked(1707, &CMotionListDlg::OnHalt);
    clicked(1706, &CMotionListDlg::OnServoCheck);
    // Qt emits activated only when the user picks an item. Setting an index from code therefore
    // does not come back here, and ShowSelectedMotion can fill the combos without starting these
    // handlers.
    connect(m_motion, &QComboBox::activated, this, [this] { OnSelchangeMotion(); });
    for (QComboBox* c : {m_mode, m_typeA, m_typeB})
        connect(c, &QComboBox::activated, this, [this] { OnSelchangeMotionField(); });
}

void CMotionListDlg::OnInitialUpdate()
{
    // The table and its flags start empty before the grid and combos are set up. The lists are
    // filled here once, and later code changes only the selection and the item data.
    m_table = {};
    m_unread = {};
    InitGrid();
    InitComboLists();
}

void CMotionListDlg::InitGrid()
{
    CGridCtrl& g = *m_grid;
    g.EnableDragAndDrop(false);
    g.GetDefaultCell(false, false)->SetBackClr(0xFFFFFF);
    g.SetFixedRowSelection(true);
    g.SetFixedColumnSelection(false);
    g.EnableColumnHide(true);
    g.EnableDragRowMode(false);
    // The rows and columns have to exist before the heading texts are set below.
    g.SetRowCount(kGridRows);
    g.SetColumnCount(kGridColumns);
    g.SetFixedRowCount(1);
    g.SetFixedColumnCount(1);
    g.SetItemText(0, 0, " ");
    for (int k = 1; k < kGridRows; ++k)
        g.SetItemText(k, 0, kRowHeadings[k - 1]);
    for (int m = 0; m < kMotionCount; ++m)
        g.SetItemText(0, m + 1, QStringLiteral("Motion %1").arg(m));
    g.AutoSize();
    g.ExpandToFit();
    g.viewport()->update();
    g.SetColumnResize(false);
    g.SetRowResize(false);
    g.SetEditable(false);
    g.AutoSizeColumns();
    g.AutoSizeRows();
}

// Fills the combos with the record values as item data, since the code looks items up and reads
// them back by data and not by text. The next-motion combos also depend on position: actions at 0
// to 4, motion m at 5 + m. NextMotionItem and SetNextMotionData count on this order.
void CMotionListDlg::InitComboLists()
{
    for (int m = 0; m < kMotionCount; ++m)
        m_motion->addItem(QStringLiteral("Motion %1").arg(m));
    m_motion->setCurrentIndex(0);
    for (const ComboItem& item : kModeItems)
        m_mode->addItem(item.text, item.value);
    // No mode is preselected, because selecting one would present a choice that no record has
    // made.
    m_mode->setCurrentIndex(-1);
    for (int method : HomingMethods())
        m_homing->addItem(QStringLiteral("Homing Method %1").arg(method), method);
    m_homing->setCurrentIndex(0);
    for (QComboBox* c : {m_typeA, m_typeB}) {
        for (const ConditionItem& item : ConditionItems())
            c->addItem(item.text, item.value);
        c->setCurrentIndex(0);
    }
    for (QComboBox* c : {m_nextA, m_nextB}) {
        for (int a = 0; a < kNextActionCount; ++a)
            c->addItem(kNextActionTexts[static_cast<std::size_t>(a)], a);
        for (int m = 0; m < kMotionCount; ++m)
            c->addItem(QStringLiteral("Motion %1").arg(m), kDefaultRecordBase + m);
        c->setCurrentIndex(0);
    }
}

// Handles grid clicks and the frame's view messages. A refresh sets the buttons in any case but
// reads the drive only while the page is visible; a hidden page catches up in OnShowView.
fw::LRESULT CMotionListDlg::OnMessage(unsigned msg, fw::WPARAM, fw::LPARAM lParam)
{
    switch (msg) {
    case WM_NOTIFY: {
        const auto* nm = reinterpret_cast<const NM_GRIDVIEW*>(lParam);
        // Both the control id and the code are tested, so notifications from other controls, or of
        // another kind from the grid, are ignored.
        if (nm && nm->hdr.idFrom == 1708 && nm->hdr.code == NM_CLICK)
            OnGridClick(nm->iRow, nm->iColumn);
        return 0;
    }
    case app::session::WM_VIEW_REFRESH:
        ShowConnected(ConnectedDrive() != nullptr);
        if (auto drive = ConnectedDrive(); drive && IsViewShown()) {
            RefreshFromDrive(*drive);
            // The timer starts after the upload has returned, so the monitor begins once the table
            // and the record base belong to this drive.
            SetTimer(IDT_MOTIONLIST_MONITOR, kMonitorPeriodMs);
        }
        return 0;
    case app::session::WM_VIEW_STOP: KillTimer(IDT_MOTIONLIST_MONITOR); return 0;
    // The frame has sent its own halt pulse already; this is the page's second one.
    case app::session::WM_VIEW_HALT:
        if (auto drive = app::session::StopTarget(session()))
            app::session::HaltPulse(session(), *drive);
        return 0;
    default: return 0;
    }
}

void CMotionListDlg::OnShowView(bool shown)
{
    if (!shown) {
        // A hidden page must not go on polling the drive. Showing it again restarts the timer
        // below, after a fresh read.
        KillTimer(IDT_MOTIONLIST_MONITOR);
        return;
    }
    ShowConnected(ConnectedDrive() != nullptr);
    if (auto drive = ConnectedDrive()) {
        RefreshFromDrive(*drive);
        SetTimer(IDT_MOTIONLIST_MONITOR, kMonitorPeriodMs);
    }
}

void CMotionListDlg::ShowConnected(bool connected)
{
    // Only the commands that need a drive follow the connection. Import and Export work on the
    // table alone and stay enabled.
    for (int id : {1703, 1702, 1705, 1707, 1706})
        control(id)->setEnabled(connected);
    if (connected)
        return;
    // Without a drive there is nothing to poll, and a motion index left standing would look like a
    // current one.
    KillTimer(IDT_MOTIONLIST_MONITOR);
    m_actual->clear();
    m_shownActual = 0;
}

void CMotionListDlg::OnTimer(int id)
{
    if (id == IDT_MOTIONLIST_MONITOR)
        ShowActualMotion();
}

void CMotionListDlg::OnUpload()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // The question is asked only while an unwritten import would be lost. With any answer but Yes
    // the import stays and nothing is read.
    if (m_unwrittenImport
        && fw::prompter().MessageBox(this, kDiscardQuestion, caption(),
                                     fw::MB_YESNO | fw::MB_ICONQUESTION)
               != fw::IDYES)
        return;
    // A disconnect while the question was open let the drive object go: the import stays.
    if (drive->Detached())
        return;
    UploadAndShow(*drive);
}

// Takes the number of motion 0's record on this axis and rebuilds the data of the next-motion
// items from it. With base 10000 a stored 10003 means motion 3; with another base the same number
// may match no motion. It therefore runs before the grid or the combos are drawn.
void CMotionListDlg::TakeRecordBase(CDeviceManager& drive)
{
    m_recordBase = drive.GetMotionEntryIndex(0);
    SetNextMotionData();
}

void CMotionListDlg::UploadAndShow(CDeviceManager& drive)
{
    // The upload fills local copies, so that a drive which stops halfway leaves no mixture of old
    // and new records in the table.
    MotionTable table{};
    UnreadFields unread{};
    bool complete = false;
    {
        WaitCursor wait;
        TakeRecordBase(drive);
        complete = ReadAllMotions(drive, table, unread);
    }
    // The drive's records replace the table only when the drive answered to the end; a failed
    // upload keeps an import or what this drive object gave before, and nothing of another one.
    const bool kept = !complete && (m_unwrittenImport || m_tableSource == drive.Serial());
    if (complete) {
        m_table = table;
        m_unread = unread;
    } else if (!kept) {
        // Nothing valid is left to show, so each field is marked unread. The grid then draws "-"
        // instead of the zeros, and Export refuses the table.
        m_table = {};
        for (auto& row : m_unread)
            row.fill(true);
    }
    // Reached after a full upload and also after the table was emptied. In both cases the table
    // now stands for this drive, and a former import no longer counts.
    if (!kept) {
        m_tableSource = drive.Serial();
        m_unwrittenImport = false;
    }
    // The order matters: ShowSelectedMotion sets the mode combo, and UpdateFieldLabels takes
    // labels, visibility and enabled edits from that combo.
    RefreshGrid();
    ShowSelectedMotion();
    UpdateFieldLabels();
    ShowImportState();
    // The message comes last, so the user sees the final state of the table behind it.
    if (!complete) {
        fw::prompter().MessageBox(this,
                                  kept ? "The drive stopped answering: the motion list could not "
                                         "be read. The table keeps what it held before."
                                       : "The drive stopped answering: the motion list could not "
                                         "be read.",
                                  caption(), fw::MB_OK | fw::MB_ICONWARNING);
    }
}

// Used whenever the page is shown or the frame asks for a refresh. Without an unwritten import it
// is a full upload; with one, only the record base is taken and the same table is drawn again.
void CMotionListDlg::RefreshFromDrive(CDeviceManager& drive)
{
    if (!m_unwrittenImport) {
        UploadAndShow(drive);
        return;
    }
    // The import stays until it is written or the user discards it; Start and the next-motion
    // items follow the selected axis all the same.
    TakeRecordBase(drive);
    RefreshGrid();
    ShowSelectedMotion();
    UpdateFieldLabels();
    ShowImportState();
}

void CMotionListDlg::ShowImportState() { m_importState->setVisible(m_unwrittenImport); }

void CMotionListDlg::SetNextMotionData()
{
    for (QComboBox* c : {m_nextA, m_nextB}) {
        // Changes only the data behind the items. A selected "Motion 2" stays at position 7 but
        // now stands for the new base + 2, so the selection never has to be mapped.
        for (int m = 0; m < kMotionCount; ++m)
            c->setItemData(kNextActionCount + m, m_recordBase + m);
    }
}

// Reads fields 1 to 12 of each motion and reports whether the run lasted to the end. True does not
// mean that every field was read: a single one may still be flagged unread, so callers must look
// at the flags as well.
bool CMotionListDlg::ReadAllMotions(CDeviceManager& drive, MotionTable& table,
                                    UnreadFields& unreadFields)
{
    AccessRun run(session());
    for (int m = 0; m < kMotionCount; ++m) {
        const auto e = static_cast<Uint16>(m);
        MotionRecordRow& row = table[static_cast<std::size_t>(m)];
        auto& unread = unreadFields[static_cast<std::size_t>(m)];
        for (int k = kMode; k < kFieldCount; ++k) {
            drivemodel::DriveValue<int32_t> value;
            // Once the run has stopped, the loops go on without touching the drive. The remaining
            // fields then get a 0 and their unread flag instead of costing one failed access each.
            if (!run.stopped()) {
                value = ReadField(drive, e, k);
                run.note(value.isRead());
            }
            // The 0 is only a filler for a field without a value. It must not be used without the
            // flag on the next line, because 0 is also a valid record value.
            row[k] = value.valueOr(0);
            unread[static_cast<std::size_t>(k)] = !value.isRead();
        }
    }
    return !run.stopped();
}

// Writes one record field by field. The caller passes in the run, so a stop noted in one motion
// also ends the motions after it when the whole list is written.
bool CMotionListDlg::WriteMotion(CDeviceManager& drive, int motion, AccessRun& run)
{
    const auto e = static_cast<Uint16>(motion);
    const MotionRecordRow& r = m_table[static_cast<std::size_t>(motion)];
    const auto& unread = m_unread[static_cast<std::size_t>(motion)];
    for (int k = kMode; k < kFieldCount; ++k) {
        if (run.stopped())
            return false;
        // Only a field the mode leaves unused can be unread here: the drive keeps its own.
        if (unread[static_cast<std::size_t>(k)])
            continue;
        bool ok = false;
        switch (k) {
        // The casts cut the 32-bit table value down to the width the drive takes. An imported mode
        // of 262 (0x106) goes out as 6, the same low byte that the grid and the mode combo show.
        case kMode: ok = drive.WriteMotionModeOfOperation(e, static_cast<Int8>(r[k]), 0); break;
        case 2: ok = drive.WriteMotionTarget(e, r[k], 0); break;
        case 3: ok = drive.WriteMotionParameter1(e, r[k], 0); break;
        case 4: ok = drive.WriteMotionParameter2(e, r[k], 0); break;
        case 5: ok = drive.WriteMotionParameter3(e, r[k], 0); break;
        case 6: ok = drive.WriteMotionParameter4(e, r[k], 0); break;
        case kConditionTypeA:
            ok = drive.WriteNextMotionConditionTypeA(e, static_cast<Uint8>(r[k]), 0);
            break;
        case kConditionValueA: ok = drive.WriteNextMotionConditionValueA(e, r[k], 0); break;
        case kNextMotionA: ok = drive.WriteNextMotionIndexA(e, static_cast<Uint16>(r[k]), 0); break;
        case kConditionTypeB:
            ok = drive.WriteNextMotionConditionTypeB(e, static_cast<Uint8>(r[k]), 0);
            break;
        case kConditionValueB: ok = drive.WriteNextMotionConditionValueB(e, r[k], 0); break;
        case kNextMotionB: ok = drive.WriteNextMotionIndexB(e, static_cast<Uint16>(r[k]), 0); break;
        default: break;
        }
        // Each result goes into the run, which decides when to give up; the test at the top of the
        // loop then ends the writing.
        run.note(ok);
    }
    // Tested again because the last write may have stopped the run after the loop's own test. The
    // result tells whether the run was stopped, not how each single write ended.
    return !run.stopped();
}

void CMotionListDlg::RefreshGrid()
{
    for (int m = 0; m < kMotionCount; ++m) {
        const MotionRecordRow& row = m_table[static_cast<std::size_t>(m)];
        const auto& unread = m_unread[static_cast<std::size_t>(m)];
        for (int k = kMode; k < kFieldCount; ++k) {
            QString text;
            // The flag is tested first, since an unread field holds a 0 that would otherwise pass
            // for a mode, an action or a number.
            if (unread[static_cast<std::size_t>(k)])
                text = "-";
            else if (k == kMode)
                text = MotionModeShortCode(row[k]);
            else if (k == kNextMotionA || k == kNextMotionB)
                text = NextMotionText(row[k], m_recordBase);
            else
                text = QString::number(row[k]);
            m_grid->SetItemText(k, m + 1, text);
        }
    }
    m_grid->AutoSizeColumns();
    m_grid->AutoSizeRows();
    m_grid->viewport()->update();
}

// Fills the entry fields from the selected record and overwrites whatever they held. Entries that
// were not downloaded are lost when this runs.
void CMotionListDlg::ShowSelectedMotion()
{
    const MotionRecordRow& r = m_table[static_cast<std::size_t>(m_selected)];
    const auto& unread = m_unread[static_cast<std::size_t>(m_selected)];
    const auto isUnread = [&unread](int k) { return unread[static_cast<std::size_t>(k)]; };
    // A field not read shows "-" in its edit and no selection in its combo.
    const auto text = [&](int k) { return isUnread(k) ? QString("-") : QString::number(r[k]); };
    const auto item = [&](QComboBox* combo, int k, int index) {
        selectItem(combo, isUnread(k) ? -1 : index);
    };
    // A value no item carries leaves its combo without a selection; a download then keeps it.
    item(m_mode, kMode, m_mode->findData(static_cast<int>(static_cast<int8_t>(r[kMode] & 0xFF))));
    // Puts the homing combo on its first item, so a method from the motion shown before does not
    // linger when this one is not a homing motion.
    selectItem(m_homing, 0);
    // For homing the target field holds the method number. A number that no item offers leaves the
    // combo without a selection, and the record keeps it.
    if (selectedData(m_mode) == 6)
        item(m_homing, kTarget, m_homing->findData(r[kTarget]));
    else
        m_target->setText(text(kTarget));
    for (int p = 0; p < 4; ++p)
        m_parameter[static_cast<std::size_t>(p)]->setText(text(kParameter1 + p));
    item(m_typeA, kConditionTypeA, m_typeA->findData(r[kConditionTypeA]));
    item(m_typeB, kConditionTypeB, m_typeB->findData(r[kConditionTypeB]));
    m_valueA->setText(text(kConditionValueA));
    m_valueB->setText(text(kConditionValueB));
    item(m_nextA, kNextMotionA, NextMotionItem(r[kNextMotionA], m_recordBase));
    item(m_nextB, kNextMotionB, NextMotionItem(r[kNextMotionB], m_recordBase));
}

void CMotionListDlg::UpdateFieldLabels()
{
    // Everything is enabled first because the mode shown before may have disabled some edits, and
    // below only the parameter edits are set again, and only for a known mode.
    for (QWidget* w : std::initializer_list<QWidget*>{m_mode, m_homing, m_target, m_typeA, m_typeB,
                                                      m_nextA, m_nextB, m_valueA, m_valueB})
        w->setEnabled(true);
    for (QLineEdit* e : m_parameter)
        e->setEnabled(true);
    const std::optional<int> mode = selectedData(m_mode);
    // Comparing an optional with a number is false when it is empty, so a record without a
    // selectable mode shows the plain target edit.
    const bool homing = mode == 6;
    m_homing->setVisible(homing);
    m_target->setVisible(!homing);
    m_targetUnit->setVisible(!homing);

    const app::frame::UnitTexts& units = host().unitTexts();
    if (mode) {
        const FieldLabels l = LabelsForMode(*mode, units);
        // For a mode without labels of its own the texts of the mode shown before stay.
        if (l.known) {
            m_targetLabel->setText(l.target);
            m_targetUnit->setText(l.targetUnit);
            m_target->setAccessibleName(l.target);
            for (int p = 0; p < 4; ++p) {
                const auto k = static_cast<std::size_t>(p);
                m_parameterLabel[k]->setText(l.parameter[k]);
                m_parameterUnit[k]->setText(l.parameterUnit[k]);
                m_parameter[k]->setEnabled(l.parameterEnabled[k]);
                // A parameter without a label text still needs a name for accessibility tools, so
                // its fixed text stands in.
                m_parameter[k]->setAccessibleName(
                    l.parameter[k].isEmpty() ? QString(kParameterTexts[p]) : l.parameter[k]);
                // The zero replaces the text of the record, even the "-" of an unread field.
                // ReadShownMotion then finds a number in the edit, so a download writes 0 for
                // these parameters.
                if (l.zeroParameters)
                    m_parameter[k]->setText("0");
            }
        }
    }
    // A type combo without a selection is treated as condition type 0 when the unit is chosen.
    m_unitA->setText(ConditionUnit(selectedData(m_typeA).value_or(0), units));
    m_unitB->setText(ConditionUnit(selectedData(m_typeB).value_or(0), units));
    update();
}

void CMotionListDlg::SelectModeOfMotion()
{
    ShowSelectedMotion();
    UpdateFieldLabels();
}

void CMotionListDlg::OnSelchangeMotion()
{
    // Accepted while disconnected too, so the combo always shows the motion the page acts on.
    if (m_motion->currentIndex() < 0)
        return;
    // Set before the redraw below, since the display methods take the motion from m_selected and
    // not from the combo.
    m_selected = m_motion->currentIndex();
    // Row 0 and column 0 stay fixed headers; only the chosen motion's heading is selected.
    for (int r = 0; r < m_grid->GetRowCount(); ++r) {
        for (int c = 0; c < m_grid->GetColumnCount(); ++c) {
            GridCellState state = 0;
            if (r == 0 || c == 0)
                state = GVIS_FIXED | (r == 0 ? GridCellState(GVIS_FIXEDROW) : 0u)
                        | (c == 0 ? GridCellState(GVIS_FIXEDCOL) : 0u);
            m_grid->SetItemState(r, c, state);
        }
    }
    // Set after the loop, which has just cleared the selected state from every cell. Column m + 1
    // is the heading of motion m.
    m_grid->SetItemState(0, m_selected + 1, GVIS_FIXED | GVIS_FIXEDROW | GVIS_SELECTED);
    m_grid->viewport()->update();
    SelectModeOfMotion();
}

void CMotionListDlg::OnSelchangeMotionField()
{
    // Only the labels follow the new choice. Calling ShowSelectedMotion here would put the
    // record's old value back over what the user has just picked.
    if (ConnectedDrive())
        UpdateFieldLabels();
}

void CMotionListDlg::OnGridClick(int, int column)
{
    // Column 0 holds the row headings, and a click outside the cells may report a negative column.
    // Columns 1 to 16 are motions 0 to 15; the row does not matter.
    if (column <= 0 || column > kMotionCount)
        return;
    m_selected = column - 1;
    // Selecting from code does not run the motion combo's handler, so the fields are refreshed
    // explicitly on the next line.
    selectItem(m_motion, m_selected);
    SelectModeOfMotion();
}

// Gives the grid heading of the first field that was neither read from the drive nor set by the
// user since, or an empty text when the motion may be written. A field counts as set once its
// combo has a selection or its edit no longer shows "-".
QString CMotionListDlg::FirstUnsetUnreadField() const
{
    const auto& unread = m_unread[static_cast<std::size_t>(m_selected)];
    const bool homing = selectedData(m_mode) == 6;
    const auto unset = [&](int k) {
        // A field that was read never blocks a download, even when its combo has no selection
        // because no item carries its value.
        if (!unread[static_cast<std::size_t>(k)])
            return false;
        switch (k) {
        case kMode: return m_mode->currentIndex() < 0;
        case kTarget:
            // The target is judged by the control now in its place, so changing the mode to homing
            // moves the test from the edit to the combo.
            return homing ? m_homing->currentIndex() < 0 : m_target->text().trimmed() == "-";
        case kConditionTypeA: return m_typeA->currentIndex() < 0;
        case kConditionTypeB: return m_typeB->currentIndex() < 0;
        case kConditionValueA: return m_valueA->text().trimmed() == "-";
        case kConditionValueB: return m_valueB->text().trimmed() == "-";
        case kNextMotionA: return m_nextA->currentIndex() < 0;
        case kNextMotionB: return m_nextB->currentIndex() < 0;
        default: {
            // A parameter the mode does not use (its edit disabled) keeps the record's value.
            const QLineEdit* edit = m_parameter[static_cast<std::size_t>(k - kParameter1)];
            return edit->isEnabled() && edit->text().trimmed() == "-";
        }
        }
    };
    // Goes in record order, so the message names the uppermost missing row of the grid.
    for (int k = kMode; k < kFieldCount; ++k)
        if (unset(k))
            return kRowHeadings[k - 1];
    return {};
}

bool CMotionListDlg::ReadShownMotion(MotionRecordRow* row, std::array<bool, kFieldCount>* unread)
{
    // A field the upload could not read is written only once the user has set it.
    if (const QString field = FirstUnsetUnreadField(); !field.isEmpty()) {
        fw::prompter().MessageBox(this,
                                  QStringLiteral("Motion %1 %2 was not read from the drive: set "
                                                 "it before Download. Nothing was written.")
                                      .arg(m_selected)
                                      .arg(field),
                                  caption(), fw::MB_OK | fw::MB_ICONWARNING);
        return false;
    }
    // All entries go into a copy. The caller's row and flags change only after every entry has
    // been accepted, so a mistyped number leaves the table as it was.
    MotionRecordRow r = *row;
    // Combos without a selection keep the record's own value.
    if (const auto mode = selectedData(m_mode))
        r[kMode] = *mode;
    pages::EntryReader in(this);
    // Names a field in input messages by the label on screen, which changes with the mode, and
    // falls back to the fixed name when the label is empty.
    const auto field = [](const QLabel* label, const QString& fallback) {
        return label->text().isEmpty() ? fallback : label->text();
    };
    // Decided by the mode just taken over and not by the old record, so changing a motion to
    // homing stores the method number as its target at once.
    if (r[kMode] == 6) {
        if (const auto method = selectedData(m_homing))
            r[kTarget] = *method;
    } else {
        r[kTarget] = static_cast<int32_t>(
            in.Read(m_target, field(m_targetLabel, "Target"), pages::kInt32Range));
    }
    // Starts with all flags cleared: a field that gets past the checks has been read or set by the
    // user. Only the skipped parameters below bring their old flag along.
    std::array<bool, kFieldCount> stillUnread{};
    for (int p = 0; p < 4; ++p) {
        const auto k = static_cast<std::size_t>(p);
        // A parameter the mode does not use and that still shows "-" is not parsed. Its flag is
        // kept, and WriteMotion then skips the field, so the filler 0 never reaches the drive.
        if (!m_parameter[k]->isEnabled() && m_parameter[k]->text().trimmed() == "-") {
            stillUnread[static_cast<std::size_t>(kParameter1 + p)] =
                (*unread)[static_cast<std::size_t>(kParameter1 + p)];
            continue;
        }
        r[kParameter1 + p] = static_cast<int32_t>(in.Read(
            m_parameter[k], field(m_parameterLabel[k], kParameterTexts[p]), pages::kInt32Range));
    }
    if (const auto type = selectedData(m_typeA))
        r[kConditionTypeA] = *type;
    if (const auto type = selectedData(m_typeB))
        r[kConditionTypeB] = *type;
    r[kConditionValueA] =
        static_cast<int32_t>(in.Read(m_valueA, "Condition Value0", pages::kInt32Range));
    r[kConditionValueB] =
        static_cast<int32_t>(in.Read(m_valueB, "Condition Value1", pages::kInt32Range));
    if (const auto next = selectedData(m_nextA))
        r[kNextMotionA] = *next;
    if (const auto next = selectedData(m_nextB))
        r[kNextMotionB] = *next;
    // The reader is asked once, after the last entry, whether all the numbers could be taken.
    if (!in.Finish())
        return false;
    *row = r;
    *unread = stillUnread;
    return true;
}

void CMotionListDlg::OnDownload()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    bool writeAll = false;
    // An import can be written whole or only as the shown motion: Yes writes all 16, No only the
    // selected one, and Cancel leaves everything as it is.
    if (m_unwrittenImport) {
        const int answer = fw::prompter().MessageBox(this, kWriteAllQuestion, caption(),
                                                     fw::MB_YESNOCANCEL | fw::MB_ICONQUESTION);
        // A disconnect while the question was open let the drive object go: nothing is written.
        if (answer == fw::IDCANCEL || drive->Detached())
            return;
        writeAll = answer == fw::IDYES;
    }
    // Works on a copy of the record, so a rejected entry ends the download before the table or the
    // drive has changed.
    MotionRecordRow shown = m_table[static_cast<std::size_t>(m_selected)];
    if (!ReadShownMotion(&shown, &m_unread[static_cast<std::size_t>(m_selected)]))
        return;
    // Stored before the transfer starts, because WriteMotion takes its values from the table.
    // Writing the whole list therefore includes what was just entered for the shown motion.
    m_table[static_cast<std::size_t>(m_selected)] = shown;
    bool complete = true;
    {
        WaitCursor wait;
        // One run serves all motions. With one run for each motion, a drive that went silent would
        // be tried again for every motion that follows.
        AccessRun run(session());
        if (writeAll) {
            for (int m = 0; m < kMotionCount && complete; ++m)
                complete = WriteMotion(*drive, m, run);
        } else {
            complete = WriteMotion(*drive, m_selected, run);
        }
    }
    if (!complete) {
        // The table keeps what was to be written, so nothing the user entered is lost.
        RefreshGrid();
        fw::prompter().MessageBox(this,
                                  "The drive stopped answering: the motion list was not written "
                                  "completely.",
                                  caption(), fw::MB_OK | fw::MB_ICONWARNING);
        return;
    }
    // The import flag stays set here, so a refresh still leaves the other imported motions alone
    // and the note on the page remains. An upload now would replace them with the drive's records.
    if (m_unwrittenImport && !writeAll) {
        // Only the shown motion of the import was written: the rest stays in the table.
        RefreshGrid();
        return;
    }
    m_unwrittenImport = false;
    // Reads everything back, so the table shows what the drive holds after the write and not what
    // was sent.
    UploadAndShow(*drive);
}

// Starts the selected motion as the drive has it stored. No record is written here, so entries
// that were not downloaded have no effect on the run.
void CMotionListDlg::OnStart()
{
    auto drive = ConnectedDrive();
    if (!drive || !MayStartMotion(this, *drive))
        return;
    const auto setUp = [this, drive] {
        // The drive expects the record number and not the position in the list: with base 10000,
        // motion 3 is started as 10003.
        drive->WriteTargetMotionIndex(static_cast<Uint16>(m_recordBase + m_selected), 0);
        drive->WriteModesOfOperation(-128, 0);
    };
    // The preparation is handed over as a function, so the two writes are made within the start
    // sequence. When the start fails, the monitor and the held halt are left as they were.
    if (!app::session::StartOperation(session(), *drive,
                                      drivemodel::cia402::kCommandStartMotionList, setUp))
        return;
    // These controlwords have cleared a held halt.
    drive->ForgetHeldHalt();
    // Halt stops the monitor, so a new start has to set it going again.
    SetTimer(IDT_MOTIONLIST_MONITOR, kMonitorPeriodMs);
}

void CMotionListDlg::OnHalt()
{
    // The monitor stops first, even when no drive can be halted. The index shown stays until Start
    // or the next refresh of the visible page starts the timer again.
    KillTimer(IDT_MOTIONLIST_MONITOR);
    if (auto drive = app::session::StopTarget(session()))
        app::session::HaltPulse(session(), *drive);
}

void CMotionListDlg::OnServoCheck()
{
    // The servo off goes out also on a link marked lost; the enable only on one that answers.
    const bool on = m_servo->isChecked();
    auto drive = on ? ConnectedDrive() : app::session::StopTarget(session());
    if (!drive)
        return;
    drive->WriteModesOfOperation(-128, 0);
    if (!on)
        app::session::ServoOff(session(), *drive);
    else if (!app::session::EnableAxisOrLog(session(), *drive))
        m_servo->setChecked(false); // the button shows no state the axis is not in
}

void CMotionListDlg::ShowActualMotion()
{
    auto drive = ConnectedDrive();
    if (!drive)
        return;
    // Created before the read, so that a link lost during this very access is noticed.
    app::session::LinkWatch link(session());
    const auto actual = drivemodel::ReadValue(*drive, &CDeviceManager::ReadActualMotionIndex, 0);
    // On a lost link or a failed read the last index stays on screen, and the next tick tries
    // again.
    if (link.Lost() || !actual.isRead())
        return;
    // Turns the record number into a motion number: 10005 with base 10000 gives "Motion 5". Both
    // are widened to int, so a number below the base gives a negative result instead of wrapping
    // round.
    const int difference = int(*actual.value()) - int(drive->GetMotionEntryIndex(0));
    if (difference != m_shownActual) {
        m_actual->setText(QStringLiteral("Motion %1").arg(difference));
        m_shownActual = difference;
    }
}

void CMotionListDlg::OnExportMotionList()
{
    // A field never read would go into the file as a value the drive does not hold.
    for (int m = 0; m < kMotionCount; ++m)
        for (int k = kMode; k < kFieldCount; ++k)
            if (m_unread[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)]) {
                fw::prompter().MessageBox(
                    this,
                    QStringLiteral("Motion %1 %2 was not read from the drive: upload the motion "
                                   "list again before Export. Nothing was written.")
                        .arg(m)
                        .arg(kRowHeadings[k - 1]),
                    caption(), fw::MB_OK | fw::MB_ICONWARNING);
                return;
            }
    // The text is made before the dialog opens, so the file holds the table as it was when the
    // command was given, even if a refresh changes the table in the meantime. Entries not yet
    // downloaded are not in it.
    const std::string text = WriteMotionList(m_table);
    QString path =
        fw::prompter().GetSaveFileName(nullptr, "Export Motion List", "MotionList.mlf", kFilter);
    if (path.isEmpty())
        return;
    // The test is case-sensitive, so "list.MLF" becomes "list.MLF.mlf", and Import will accept the
    // name later.
    if (!HasMotionListExtension(path)) {
        path += ".mlf";
        // The dialog asked only about the name that was chosen, not about this one.
        if (QFileInfo::exists(path)
            && fw::prompter().MessageBox(this,
                                         QStringLiteral("%1 already exists.\nDo you want to "
                                                        "replace it?")
                                             .arg(path),
                                         caption(), fw::MB_YESNO | fw::MB_ICONWARNING)
                   != fw::IDYES)
            return;
    }
    std::string error;
    // A failure is only reported; the table does not change, so the export can be repeated under
    // another name.
    if (!trelm::sys::saveFile(path.toStdString(), text, &error)) {
        fw::prompter().MessageBox(this,
                                  QStringLiteral("The motion list could not be written to "
                                                 "%1:\n%2")
                                      .arg(path, QString::fromStdString(error)),
                                  caption(), fw::MB_OK | fw::MB_ICONERROR);
    }
}

void CMotionListDlg::OnImportMotionList()
{
    const QString path = fw::prompter().GetOpenFileName(nullptr, "Import Motion List", {}, kFilter);
    if (path.isEmpty())
        return;
    if (!HasMotionListExtension(path)) {
        fw::prompter().MessageBox(this, QString::fromUtf8(kWrongFile), caption(), fw::MB_OK);
        return;
    }
    // Only a regular file is read, and only as far as a motion list can reach: a pipe or a device
    // would block the window or never end.
    std::string bytes;
    // The limit is 1,048,576 bytes. The reason for a refusal decides the message: a file that
    // cannot be opened is reported at once, while the other refusals share the "not imported"
    // message with format errors.
    const auto refusal = trelm::sys::readRegularFile(path.toStdString(), kMaxFileBytes, bytes);
    if (refusal == trelm::sys::FileRefusal::Missing
        || refusal == trelm::sys::FileRefusal::Unreadable) {
        fw::prompter().MessageBox(this, QStringLiteral("%1 could not be opened.").arg(path),
                                  caption(), fw::MB_OK | fw::MB_ICONERROR);
        return;
    }
    QString error;
    std::optional<MotionTable> read;
    if (refusal == trelm::sys::FileRefusal::TooLarge)
        error = QStringLiteral("The file is larger than a motion list can be.");
    else if (refusal == trelm::sys::FileRefusal::NotRegular)
        error = QStringLiteral("It is not a regular file (a pipe, device or folder).");
    else
        read = ReadMotionList(bytes, &error);
    // Empty for a refused file as well as for a faulty one, and error then holds the reason. Up to
    // this point the table has not been touched.
    if (!read) {
        fw::prompter().MessageBox(this,
                                  QStringLiteral("%1 was not imported.\n%2\nThe motion list is "
                                                 "unchanged.")
                                      .arg(path, error),
                                  caption(), fw::MB_OK | fw::MB_ICONWARNING);
        return;
    }
    m_table = *read;
    // A list that was read in full gives every field a value, so no field counts as unread and a
    // download of all motions skips none.
    m_unread = {};
    // The table no longer comes from a drive, so the source of the earlier upload must not stay
    // with it.
    m_tableSource = 0;
    // From here a refresh leaves the table alone, Upload asks before discarding it, and Download
    // offers to write all motions. It is set before the redraw, because ShowImportState reads it.
    m_unwrittenImport = true;
    RefreshGrid();
    // The selected motion stays the same; its fields now show the imported record.
    SelectModeOfMotion();
    ShowImportState();
    fw::prompter().MessageBox(this, MotionListSummary(m_table), caption(), fw::MB_OK);
}

} // namespace pages
