/*
 * Connects the ribbon's capture controls with the scope pane and the selected drive. m_capture
 * holds the ribbon's own choices, m_intervals the interval list made from the drive's sampling
 * rate, and m_units the unit texts. The buffer and interval handlers store the choice, copy it to
 * the scope link and then call ApplyCaptureChange, which restarts the capture unless uploading is
 * paused. The trigger handlers only store their value. The scope link can be null, so it is tested
 * before each use.
 */
#include "app/frame/capture_commands.h"

#include "app/frame/main_frame.h"
#include "app/frame/resource_ids.h"
#include "app/frame/scope_link.h"
#include "app/session/drive_session.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_value.h"
#include "framework/dock_pane.h"
#include "framework/prompter.h"
#include "framework/ribbon.h"
#include "platform/sys/numbers.h"

#include <QComboBox>
#include <QLineEdit>

#include <cstdlib>
#include <utility>

namespace app::frame {

// The frame is kept by reference and must outlive this object.
CaptureCommands::CaptureCommands(CMainFrame& frame) : m_frame(frame) {}

void CaptureCommands::FillCaptureCombos()
{
    fw::Ribbon* ribbon = m_frame.ribbon();
    QComboBox* trigger = ribbon->comboBox(ID_CMB_TRIGGER);
    trigger->addItems({"New Target", "No Trigger"});
    // Item 1 is "No Trigger". The trigger mode is the combo's index, so the selection and
    // m_capture.triggerMode are set to the same number.
    trigger->setCurrentIndex(1);
    // Wide enough for every trigger a drive may offer later.
    fw::FitComboToTexts(trigger, TriggerTexts(1.0f));
    m_capture.triggerMode = 1;
    m_capture.manualTuning = false;

    QComboBox* interval = ribbon->comboBox(ID_CMB_INTERVAL_TIME);
    // An entry is a multiple of the base period: entry 10 with a base period of 0.05 shows as
    // 0.500.
    for (int entry : m_intervals.entries)
        interval->addItem(QString::asprintf("%.3f", entry * m_intervals.basePeriod));
    interval->setCurrentIndex(3);

    QComboBox* buffer = ribbon->comboBox(ID_CMB_BUF_SIZE);
    buffer->addItems({"250", "500", "750", "1000"});
    // Item 3 is "1000", which is four blocks of 250; bufferBlocks is the index plus one.
    buffer->setCurrentIndex(3);
    m_capture.bufferBlocks = 4;
}

void CaptureCommands::AttachCommands()
{
    fw::Ribbon* ribbon = m_frame.ribbon();
    const std::pair<int, void (CaptureCommands::*)()> commands[] = {
        {ID_CMB_BUF_SIZE, &CaptureCommands::OnCmbBufSize},
        {ID_CMB_INTERVAL_TIME, &CaptureCommands::OnCmbIntervalTime},
        {ID_CMB_TRIGGER, &CaptureCommands::OnCmbTrigger},
        {ID_EDIT_TRIGGER_DATA, &CaptureCommands::OnEditTriggerData},
        {ID_CHK_TRACK1, &CaptureCommands::OnChkTrack1},
        {ID_CHK_TRACK2, &CaptureCommands::OnChkTrack2},
        {ID_CHK_SYNC_LINE, &CaptureCommands::OnChkSyncLine},
        {ID_BTN_SAVE, &CaptureCommands::OnSaveScope},
        {ID_BTN_OPEN_SCOPE2, &CaptureCommands::OnOpenScope},
        {ID_CAHNNEL_BTN, &CaptureCommands::OnChannel},
    };
    // The handler is copied into the lambda because the table is local to this method and a
    // structured binding cannot be captured by its plain name before C++20.
    for (const auto& [id, handler] : commands)
        ribbon->onCommand(id, [this, handler = handler] { (this->*handler)(); });
    // The combo boxes stay enabled; the check boxes show the scope pane's switches.
    for (int id : {ID_CMB_TRIGGER, ID_CMB_INTERVAL_TIME, ID_CMB_BUF_SIZE})
        ribbon->onUpdate(id, [](fw::CommandUi&) {});
    // The tick is taken from the scope link whenever the ribbon updates, so it follows changes
    // made elsewhere too; without a scope link the box shows unticked.
    ribbon->onUpdate(ID_CHK_TRACK1, [this](fw::CommandUi& ui) {
        ui.checked = m_frame.scopeLink() && m_frame.scopeLink()->m_trackLine1;
    });
    ribbon->onUpdate(ID_CHK_TRACK2, [this](fw::CommandUi& ui) {
        ui.checked = m_frame.scopeLink() && m_frame.scopeLink()->m_trackLine2;
    });
    ribbon->onUpdate(ID_CHK_SYNC_LINE, [this](fw::CommandUi& ui) {
        ui.checked = m_frame.scopeLink() && m_frame.scopeLink()->m_synchronize;
    });
}

// Reads object 0x51FA of the current node and rebuilds the interval combo from it. The outcome is
// not judged here: connection state, result, abort code and rate all go to IntervalListAfterRead,
// whose known flag decides. An unknown list leaves the combo and the recording time empty, and the
// earlier m_capture.interval and the scope's base period stay as they were.
void CaptureCommands::UpdateScopeIntervalList()
{
    session::DriveSession& session = m_frame.session();
    uint16_t rate = 0;
    uint32_t abort = 0;
    const int result =
        session.ReadObject(static_cast<uint32_t>(session.currentNode()), 0x51FA, 0, &rate, &abort);
    m_intervals = IntervalListAfterRead(session.handle() >= 0, result, abort, rate);
    QComboBox* combo = m_frame.ribbon()->comboBox(ID_CMB_INTERVAL_TIME);
    // Clearing and refilling pass through temporary selections, which must not be taken for a
    // user's choice.
    const QSignalBlocker block(combo);
    combo->clear();
    if (!m_intervals.known) {
        ShowRecordingTime();
        return;
    }
    QStringList texts;
    for (int entry : m_intervals.entries)
        texts << QString::asprintf("%.5f", entry * m_intervals.basePeriod);
    combo->addItems(texts);
    fw::FitComboToTexts(combo, texts); // a slow drive's longer intervals show whole
    // With signals blocked no handler stores this selection, so the interval is assigned by hand
    // below. A known list must have at least four entries for index 3 to be valid.
    combo->setCurrentIndex(3);
    m_capture.interval = m_intervals.entries[3];
    ShowRecordingTime();
    // The scope multiplies its interval by the base period of this list.
    if (ScopeLink* scope = m_frame.scopeLink())
        scope->m_basePeriod = m_intervals.basePeriod;
}

// Gate to pass before a capture starts. An unknown list is read once more; if it is still unknown,
// the user is told and the result is false.
bool CaptureCommands::ConfirmIntervalList()
{
    if (!m_intervals.known)
        UpdateScopeIntervalList();
    if (m_intervals.known)
        return true;
    fw::prompter().MessageBox(&m_frame,
                              "The drive's sampling rate could not be read: no capture is started.",
                              "Capture", fw::MB_OK | fw::MB_ICONERROR);
    return false;
}

// Refills the trigger combo for the selected drive's firmware version and shows the mode and level
// read from that drive. Without a drive, only the two basic triggers are offered and the level
// edit is left alone.
void CaptureCommands::UpdateTriggerList()
{
    const auto drive = m_frame.session().SelectedDrive();
    QComboBox* combo = m_frame.ribbon()->comboBox(ID_CMB_TRIGGER);
    const QSignalBlocker block(combo);
    combo->clear();
    if (!drive) {
        combo->addItems({"New Target", "No Trigger"});
        combo->setCurrentIndex(1);
        return;
    }
    combo->addItems(TriggerTexts(drive->m_firmwareVersion));
    using drivemodel::ReadValue;
    // A mode or level the drive did not give shows as nothing, never as another drive's or a
    // default; the frame's own trigger mode stays as it is.
    const std::optional<uint8_t> mode =
        ReadValue(*drive, &CDeviceManager::ReadBufferTriggerMode, 0).value();
    // Only the low four bits select the item: a mode of 0x13 selects item 3. An index of -1 clears
    // the selection.
    combo->setCurrentIndex(mode ? (*mode & 0x0F) : -1);
    QLineEdit* edit = m_frame.ribbon()->edit(ID_EDIT_TRIGGER_DATA);
    // The level is read only from drives with edge triggers; for the others it is fixed at 0.
    if (HasEdgeTriggers(drive->m_firmwareVersion)) {
        m_capture.triggerValue =
            ReadValue(*drive, &CDeviceManager::ReadBufferTriggerData, 0).value();
        edit->setText(m_capture.triggerValue ? QString::asprintf("%d", *m_capture.triggerValue)
                                             : QString());
    } else {
        edit->setText("0");
        m_capture.triggerValue = 0;
    }
}

// Changes the shown item only. Signals are blocked and m_capture.triggerMode is not written here.
void CaptureCommands::SelectTriggerItem(int n)
{
    QComboBox* combo = m_frame.ribbon()->comboBox(ID_CMB_TRIGGER);
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(n);
}

// Reads the six dimension and notation indexes, turns them into texts and hands these to the
// object table. Without a connection or a drive it returns early and m_units keeps its earlier
// texts.
void CaptureCommands::UpdateUnitStrings()
{
    session::DriveSession& session = m_frame.session();
    auto drive = session.SelectedDrive();
    if (session.handle() < 0 || !drive)
        return;
    using drivemodel::ReadValue;
    UnitIndexes u;
    u.positionDimension = ReadValue(*drive, &CDeviceManager::ReadPositionDimensionIndex, 0).value();
    u.velocityDimension = ReadValue(*drive, &CDeviceManager::ReadVelocityDimensionIndex, 0).value();
    u.accelerationDimension =
        ReadValue(*drive, &CDeviceManager::ReadAccelerationDimensionIndex, 0).value();
    u.positionNotation = ReadValue(*drive, &CDeviceManager::ReadPositionNotationIndex, 0).value();
    u.velocityNotation = ReadValue(*drive, &CDeviceManager::ReadVelocityNotationIndex, 0).value();
    u.accelerationNotation =
        ReadValue(*drive, &CDeviceManager::ReadAccelerationNotationIndex, 0).value();
    m_units = UnitTextsFor(u, m_units);
    AssignUnitsToObjectTable();
}

// Works from the texts already in m_units, so a table can be given its units without reading the
// six indexes again. It needs both a table and a drive, whose generation is passed along.
void CaptureCommands::AssignUnitsToObjectTable()
{
    session::DriveSession& session = m_frame.session();
    const session::DriveRef drive = session.SelectedDrive();
    if (SdoInfoList* table = session.currentObjectTable(); table && drive)
        AssignUnits(*table, drive->Generation(), m_units);
}

// Shows interval times base period times number of values. Interval 2, base period 0.1 and 4
// blocks give 2 * 0.1 * 4 * 250 = 200.00. With an unknown list there is no valid base period, so
// the edit is cleared.
void CaptureCommands::ShowRecordingTime()
{
    QLineEdit* edit = m_frame.ribbon()->edit(ID_EDIT_RECORDING_TIME);
    if (!m_intervals.known) {
        edit->clear();
        return;
    }
    // The ribbon's own choices: the pane's may still be a tuning preset's or an earlier drive's.
    const double time = static_cast<double>(m_capture.interval) * m_intervals.basePeriod
                        * m_capture.bufferBlocks * 250;
    edit->setText(QString::asprintf("%.2f", time));
}

// Call this after m_capture and the scope's settings are updated, since both the time shown and
// the restarted capture depend on them. A paused scope is not restarted.
void CaptureCommands::ApplyCaptureChange()
{
    ShowRecordingTime();
    ScopeLink* scope = m_frame.scopeLink();
    if (scope && !scope->m_uploadPaused) {
        scope->OnStop();
        // Looked at after OnStop, so the flag has to survive the stop for a repeated capture to go
        // on repeating.
        if (scope->m_repeatRead)
            scope->OnReadBufferRepeatedly();
        else
            scope->OnReadBuffer();
    }
}

void CaptureCommands::OnCmbBufSize()
{
    const int index = m_frame.ribbon()->comboBox(ID_CMB_BUF_SIZE)->currentIndex();
    // A combo without a selection reports -1, which would otherwise become zero blocks.
    if (index < 0)
        return;
    m_capture.bufferBlocks = index + 1;
    if (ScopeLink* scope = m_frame.scopeLink())
        scope->m_bufferBlocksSet = index + 1;
    ApplyCaptureChange();
}

void CaptureCommands::OnCmbIntervalTime()
{
    const int index = m_frame.ribbon()->comboBox(ID_CMB_INTERVAL_TIME)->currentIndex();
    // The index is valid for the entries because the combo was filled from them in the same order;
    // the checks cover an empty or unknown list.
    if (!m_intervals.known || index < 0 || index >= static_cast<int>(m_intervals.entries.size()))
        return;
    const int entry = m_intervals.entries[static_cast<std::size_t>(index)];
    m_capture.interval = entry;
    if (ScopeLink* scope = m_frame.scopeLink()) {
        // The entry only has meaning together with the base period of its own list, so both are
        // handed over.
        scope->m_basePeriod = m_intervals.basePeriod;
        scope->m_intervalTime = entry;
    }
    ApplyCaptureChange();
}

void CaptureCommands::OnCmbTrigger()
{
    m_capture.triggerMode = m_frame.ribbon()->comboBox(ID_CMB_TRIGGER)->currentIndex();
}

void CaptureCommands::OnEditTriggerData()
{
    // An emptied edit leaves the level unknown, as an unread one.
    const QString text = m_frame.ribbon()->edit(ID_EDIT_TRIGGER_DATA)->text();
    // Blanks alone count as empty. Other text is parsed within the int32 limits, so the cast
    // cannot overflow, and text that yields no number sets the level to 0.
    if (text.trimmed().isEmpty())
        m_capture.triggerValue.reset();
    else
        m_capture.triggerValue = static_cast<int32_t>(
            trelm::sys::leadingSignedDecimal(text.toStdString(), INT32_MIN, INT32_MAX).value_or(0));
}

void CaptureCommands::OnChkTrack1()
{
    if (ScopeLink* scope = m_frame.scopeLink()) {
        // The scope's flag is flipped, not copied from the check box, which picks up the new state
        // at the ribbon's next update.
        scope->m_trackLine1 = !scope->m_trackLine1;
        scope->OnRedraw();
    }
}

void CaptureCommands::OnChkTrack2()
{
    if (ScopeLink* scope = m_frame.scopeLink()) {
        scope->m_trackLine2 = !scope->m_trackLine2;
        scope->OnRedraw();
    }
}

void CaptureCommands::OnChkSyncLine()
{
    if (ScopeLink* scope = m_frame.scopeLink())
        scope->m_synchronize = !scope->m_synchronize;
}

void CaptureCommands::OnSaveScope()
{
    if (ScopeLink* scope = m_frame.scopeLink())
        scope->SaveScopeFile();
}

void CaptureCommands::OnOpenScope()
{
    if (ScopeLink* scope = m_frame.scopeLink())
        scope->LoadScopeFile();
}

void CaptureCommands::OnChannel()
{
    if (ScopeLink* scope = m_frame.scopeLink())
        scope->OpenChannelDialog();
}

fw::LRESULT CaptureCommands::OnScopeCurrentTuned()
{
    // A tuning capture is taken only while the scope pane is visible; the inner test covers a
    // missing scope link.
    if (m_frame.scopeDock() && m_frame.scopeDock()->isVisible())
        if (ScopeLink* scope = m_frame.scopeLink())
            scope->CaptureCurrentTuning();
    return 0;
}

fw::LRESULT CaptureCommands::OnScopeVelocityTuned()
{
    if (m_frame.scopeDock() && m_frame.scopeDock()->isVisible())
        if (ScopeLink* scope = m_frame.scopeLink())
            scope->CaptureVelocityTuning();
    return 0;
}

fw::LRESULT CaptureCommands::OnScopeStop()
{
    // Asks whether the pane was created, not whether it is visible, so a capture behind a hidden
    // pane is stopped too.
    if (m_frame.scopePaneCreated())
        if (ScopeLink* scope = m_frame.scopeLink())
            scope->OnStop();
    return 0;
}

fw::LRESULT CaptureCommands::OnScopeRearm()
{
    ScopeLink* scope = m_frame.scopeLink();
    // Only a repeated capture in a visible pane is started again; a single one stays finished.
    if (m_frame.scopeDock() && m_frame.scopeDock()->isVisible() && scope && scope->m_repeatRead)
        scope->OnReadBufferRepeatedly();
    return 0;
}

} // namespace app::frame
