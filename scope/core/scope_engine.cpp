#include "scope/core/scope_engine.h"

#include <string>

namespace scope {

void AnsweringDrive::Plan(CaptureJob& job, LinkKind linkKind) const
{
    // The block fetch cannot name a drive: with several on the link it serves the one it
    // reaches, which an upload finds once per connection.
    if (linkKind != kLinkTcp || job.driveCount < 1)
        return;
    if (job.driveCount == 1)
        job.blockFetch = true;
    else if (handle == job.handle && drive >= 0)
        job.blockFetch = drive == job.drive;
    else
        job.findAnsweringDrive = true;
}

void AnsweringDrive::Learn(const CaptureResult& result, int openHandle)
{
    if (result.answeringDrive >= 0 && result.handle == openHandle) {
        handle = result.handle;
        drive = result.answeringDrive;
    }
}

std::string UploadFailureText(int recordsRead, int recordsWanted)
{
    return "Capture upload failed: " + std::to_string(recordsRead) + " of "
           + std::to_string(recordsWanted) + " records read";
}

std::string UnreadSamplesText(int channel, int unread)
{
    return "Capture channel " + std::to_string(channel + 1) + ": " + std::to_string(unread)
           + (unread == 1 ? " sample was not read from the drive and is shown as a gap"
                          : " samples were not read from the drive and are shown as gaps");
}

ScopeEngine::ScopeEngine(ScopeChannelSettings& channels, ScopeDriveLink& drive, ScopeView& view,
                         ScopeDriveAccess& access, Post post, ScopeClock& clock)
    : m_channels(channels), m_drive(drive), m_view(view), m_clock(clock), m_access(access),
      m_sampler(access, m_buffer, clock), m_uploader(access, clock, std::move(post))
{}

ScopeEngine::~ScopeEngine()
{
    m_sampler.Stop();
    m_uploader.Pause();
}

void ScopeEngine::KillScopeTimers()
{
    for (int id : {IDT_SCOPE_DISPLAY, IDT_SCOPE_CAPTURE_POLL, IDT_SCOPE_REPEAT, IDT_SCOPE_PROGRESS})
        m_view.KillTimer(id);
}

void ScopeEngine::OnStop()
{
    KillScopeTimers();
    m_sampler.Stop();
    m_live = false;
    // Pausing does not wait: an upload under way ends before its next transfer, and what it may
    // still post carries an old generation.
    m_uploader.Pause();
    ++m_generation;
    m_uploading = false;
    m_view.SetProgress(0);
    m_fileLoaded = false;
}

void ScopeEngine::StopWorkersAndWait()
{
    m_sampler.Stop();
    m_uploader.Pause();
    m_uploader.WaitIdle(kWorkerWait);
}

void ScopeEngine::ResetScope()
{
    m_display.clearWindow();
    m_display.resetRanges();
    m_display.clearHistory();
    m_buffer.Empty();
    m_crosshair = false;
    m_view.ResetViewers(m_display.recordDuration(), true);
    m_display.setRecordDuration(60.0);
    NoteNamesDrawn();
    m_view.GraphsChanged();
}

void ScopeEngine::OnStart()
{
    m_fileLoaded = false;
    OnStop();
    m_display.clearWindow();
    if (!m_drive.connected())
        return;
    m_display.resetRanges();
    m_display.clearHistory();
    m_buffer.Empty();
    m_crosshair = false;
    m_display.setRecordDuration(60.0);
    m_view.ResetViewers(60.0, true);
    m_sampler.Start(
        MakeLiveSnapshot(m_channels, m_traceList, m_drive.handle(), m_drive.driveNumber()));
    m_samplePeriod = 20.0;
    m_view.SetTimer(IDT_SCOPE_DISPLAY, 20);
    m_follow = true;
    m_live = true;
}

void ScopeEngine::ArmBuffer(const FrameCaptureSettings& frame)
{
    const std::optional<int8_t> modeDisplay = m_drive.ModesOfOperationDisplay();
    // The pane takes the frame's blocks and interval, so a capture after a tuning preset uses
    // what the ribbon shows.
    m_blocksSet = std::clamp(frame.blocks, 1, kMaxBlocks);
    m_interval = static_cast<uint32_t>(frame.interval);
    ArmInput in;
    in.blocksSet = m_blocksSet;
    in.interval = m_interval;
    in.triggerMode = frame.triggerMode;
    in.triggerValue = frame.triggerValue;
    in.manualTuning = frame.manualTuning;
    in.basePeriodMs = m_basePeriod;
    in.modeDisplay = modeDisplay;
    in.firmwareVersion = m_drive.firmwareVersion();
    const ArmPlan plan = PlanArm(in);
    m_samplePeriod = plan.samplePeriodMs;
    m_triggerValue = frame.triggerValue;
    m_drive.WriteBufferSampleInterval(plan.intervalWrite);
    if (plan.writeTriggerLevel)
        m_drive.WriteBufferTriggerData(plan.triggerLevel);
    m_triggerMode = plan.triggerMode;
    m_drive.WriteBufferTriggerMode(plan.triggerMode);
    m_drive.WriteBufferTriggerValue(0);
    m_blocksInUse = plan.blocks;
    m_view.SetProgressRange(CaptureSamples(m_blocksInUse));
    m_view.SetTimer(IDT_SCOPE_CAPTURE_POLL, plan.pollPeriodMs);
}

void ScopeEngine::OnReadBuffer(const FrameCaptureSettings& frame)
{
    OnStop();
    ResetScope();
    m_repeat = false;
    if (m_drive.connected())
        ArmBuffer(frame);
}

void ScopeEngine::OnReadBufferRepeatedly(const FrameCaptureSettings& frame)
{
    OnStop();
    ResetScope();
    m_repeat = true;
    if (!m_drive.connected())
        return;
    ArmBuffer(frame);
    ArmBuffer(frame);
    m_view.SetTimer(IDT_SCOPE_REPEAT, 100);
}

CaptureJob ScopeEngine::MakeJob(bool awaitSamples) const
{
    CaptureJob job;
    job.generation = m_generation;
    job.handle = m_drive.handle();
    job.drive = m_drive.driveNumber();
    job.driveCount = m_drive.driveCount();
    m_answering.Plan(job, m_drive.linkKind());
    job.blocks = m_blocksSet;
    job.samplePeriodMs = m_samplePeriod;
    job.repeat = m_repeat;
    job.triggerMode = m_triggerMode;
    job.awaitSamples = awaitSamples;
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        job.enabled[ch] = m_channels.isEnabled(static_cast<int>(ch));
        job.factor[ch] = ScaleFactor(m_channels.scale[ch]);
        job.signal[ch] = m_channels.signal[ch];
    }
    return job;
}

void ScopeEngine::BeginUpload(bool awaitSamples)
{
    // The bar runs over this upload's samples; a tuning preset's are not the armed capture's.
    m_view.SetProgressRange(CaptureSamples(m_blocksSet));
    m_uploader.Begin(MakeJob(awaitSamples));
    m_uploading = true;
    m_view.SetTimer(IDT_SCOPE_PROGRESS, 50);
}

void ScopeEngine::OnTimer(int id)
{
    switch (id) {
    case IDT_SCOPE_DISPLAY:
        if (m_sampler.TakeLinkFailure())
            m_view.LinkFailed();
        UpdateDisplay();
        break;
    case IDT_SCOPE_CAPTURE_POLL: {
        // A count the drive did not give decides nothing: the next tick reads it again.
        const std::optional<int32_t> count = m_drive.CapturedCount();
        if (!count)
            break;
        m_capturedCount = *count;
        m_view.SetProgress(m_capturedCount);
        if (UploadDue(m_capturedCount, m_blocksInUse)) {
            m_view.KillTimer(IDT_SCOPE_CAPTURE_POLL);
            BeginUpload();
        }
        break;
    }
    case IDT_SCOPE_REPEAT:
        if (const std::optional<int32_t> count = m_drive.CapturedCount())
            m_capturedCount = *count;
        break;
    case IDT_SCOPE_PROGRESS: m_view.SetProgress(m_uploader.progress()); break;
    default: break;
    }
}

void ScopeEngine::UpdateDisplay()
{
    const auto following = m_view.FollowingGraphs();
    const ScopeSampleRecord* records = nullptr;
    const int n = m_buffer.TakeAll(&records);
    if (n == 0)
        return;
    m_display.Append(records, n, m_channels);
    m_view.ShowNewSamples(following);
}

bool ScopeEngine::DeliverCapture(const std::shared_ptr<CaptureResult>& result)
{
    if (result && m_drive.connected() && result->handle == m_drive.handle()) {
        m_answering.Learn(*result, m_drive.handle());
        // Told also when the capture itself is stale: the link is the connection's.
        if (result->linkLost)
            m_view.LinkFailed();
    }
    if (!result)
        return false;
    if (m_cutShort && result->generation == *m_cutShort && (result->failed || result->stopped)) {
        m_cutShort.reset();
        m_view.ShowUploadFailure(UploadFailureText(result->recordsRead, result->recordsWanted));
        return false;
    }
    if (result->generation != m_generation || result->stopped)
        return false;
    if (result->failed) {
        m_uploading = false;
        // Nothing of a failed upload is shown or kept; a repeated capture ends with it.
        KillScopeTimers();
        m_sampler.Stop();
        m_repeat = false;
        m_view.SetProgress(0);
        m_view.ShowUploadFailure(UploadFailureText(result->recordsRead, result->recordsWanted));
        return false;
    }
    // The channels were given other signals meanwhile: the records would show under their names.
    for (std::size_t ch = 0; ch < kChannels; ++ch)
        if (m_channels.isEnabled(static_cast<int>(ch))
            && result->signal[ch] != m_channels.signal[ch]) {
            if (!m_repeat) {
                m_view.KillTimer(IDT_SCOPE_PROGRESS);
                m_uploading = false;
            }
            return false;
        }
    if (!m_repeat) {
        m_view.KillTimer(IDT_SCOPE_PROGRESS);
        m_sampler.Stop();
        m_uploading = false;
    }
    m_follow = false;
    m_display.resetRanges();
    m_buffer.Empty();
    m_crosshair = false;
    m_blocksInUse = result->blocks;
    m_display.setCapacity(CaptureSamples(result->blocks));
    m_display.setRecordDuration(RecordDuration(result->blocks, result->samplePeriodMs));
    m_view.SetFullRangeX(m_display.recordDuration());
    m_display.clearWindow();
    m_display.clearHistory();

    for (std::size_t ch = 0; ch < kChannels; ++ch)
        if (result->unread[ch] > 0)
            m_view.LogLine(UnreadSamplesText(static_cast<int>(ch), result->unread[ch]));
    m_busy = true;
    const auto following = m_view.FollowingGraphs();
    m_display.Append(result->records.data(), static_cast<int>(result->records.size()), m_channels);
    m_view.ShowNewSamples(following);
    m_busy = false;
    m_crosshair = true;
    m_follow = true;
    // The whole capture is shown: the bar stands at its end.
    m_view.SetProgressRange(static_cast<int>(result->records.size()));
    m_view.SetProgress(static_cast<int>(result->records.size()));
    return true;
}

void ScopeEngine::OnViewRefresh()
{
    // A drive selection during acquisition would change the list and channels under it.
    OnStop();
    if (!m_drive.hasDrive())
        return;
    const TraceChannelList* list = m_drive.traceList();
    m_traceList = list ? *list : TraceChannelList{};
    ValidateChannels(m_channels, m_traceList.size());
    m_view.StoreChannelSettings(m_channels);
    ApplyChannelConfig();
}

void ScopeEngine::OnViewStop()
{
    // The connection goes while an upload runs: its end (failed, or stopped here) is told when it
    // comes, the other stops' ends stay dropped.
    if (m_uploading)
        m_cutShort = m_generation;
    OnStop();
    StopWorkersAndWait();
    m_traceList.clear();
    // The next connection's drives answer anew.
    m_answering = {};
    // Nothing of the drive stays on screen, neither its samples nor their scales.
    ClearGraphs();
}

void ScopeEngine::ClearGraphs()
{
    m_display.clearWindow();
    m_display.resetRanges();
    m_display.clearHistory();
    m_buffer.Empty();
    m_crosshair = false;
    m_follow = false;
    m_display.setRecordDuration(60.0);
    m_view.ResetViewers(60.0, false);
    NoteNamesDrawn();
    m_view.GraphsChanged();
}

void ScopeEngine::ApplyChannelConfig()
{
    if (!m_drive.connected())
        return;
    m_graphs = VisibleGraphs(m_channels);
    for (int ch = 0; ch < kChannels; ++ch) {
        // A signal outside the list maps nothing.
        if (!m_channels.signalInList(ch, m_traceList.size()))
            continue;
        const TraceChannel& entry =
            m_traceList[static_cast<std::size_t>(m_channels.signal[static_cast<std::size_t>(ch)])];
        m_drive.WriteBufferDataObjectIndex(ChannelMapping(entry), static_cast<uint8_t>(ch));
    }
    ClearGraphs();
}

void ScopeEngine::CaptureCurrentTuning()
{
    // The actual and target currents on the first graph.
    CaptureTuning({2, {0, 0}, {{true, false, false}, 1}, 1, 2});
}

void ScopeEngine::CaptureVelocityTuning()
{
    // Six signals, two on each graph.
    CaptureTuning({6, {0, 0, 1, 1, 2, 2}, {{true, true, true}, 3}, 20, 4});
}

void ScopeEngine::CaptureTuning(const TuningCapture& tuning)
{
    OnStop();
    ResetScope();
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const bool recorded = static_cast<int>(ch) < tuning.channels;
        m_channels.enabled[ch] = recorded ? 1 : 0;
        if (recorded)
            m_channels.graph[ch] = tuning.graph[ch];
    }
    m_graphs = tuning.graphs;
    NoteNamesDrawn();
    m_view.GraphsChanged();
    m_interval = tuning.interval;
    m_blocksSet = tuning.blocks;
    m_triggerMode = kTriggerNewTarget;
    m_drive.WriteBufferTriggerMode(0);
    m_repeat = false;
    // The drive recorded at interval x base period: sample times follow that.
    m_samplePeriod = m_interval * m_basePeriod;
    // The drive recorded during the tuning: its buffers are read as they are, at once.
    BeginUpload(false);
}

void ScopeEngine::NoteNamesDrawn()
{
    for (int ch = 0; ch < kChannels; ++ch) {
        const int g = m_channels.graph[static_cast<std::size_t>(ch)];
        if (m_channels.isEnabled(ch) && g >= 0 && g < kGraphs
            && m_graphs.visible[static_cast<std::size_t>(g)])
            m_namesDrawn[static_cast<std::size_t>(ch)] = SeriesName(ch);
    }
}

std::string ScopeEngine::SeriesName(int channel) const
{
    const auto c = static_cast<std::size_t>(channel);
    if (m_fileLoaded)
        return m_fileNames[c];
    if (m_channels.signalInList(channel, m_traceList.size()))
        return m_traceList[static_cast<std::size_t>(m_channels.signal[c])].name;
    return {};
}

void ScopeEngine::StopForOpen()
{
    // A file shown stays shown until another one replaces it: only recording stops.
    const bool fileLoaded = m_fileLoaded;
    OnStop();
    m_fileLoaded = fileLoaded;
}

bool ScopeEngine::LoadFile(const std::string& path, std::string& message)
{
    StopForOpen();
    if (!HasScopeExtension(path)) {
        message = kScopeFileNotOurs;
        return false;
    }
    ScopeFileContent content;
    if (!ReadScopeFile(path, m_channels, content, message, m_display.capacity()))
        return false;
    message = content.droppedLine > 0 ? CutLineNotice(content.droppedLine) : std::string();
    ResetScope();
    m_channels = content.channels;
    m_fileNames = content.names;
    m_display.setRecordDuration(content.recordDuration > 0.0 ? content.recordDuration : 60.0);
    // The x axis spans the whole file, also where the window keeps only its end.
    m_display.setWholeRecord();
    m_view.SetFullRangeX(m_display.recordDuration());

    m_busy = true;
    m_fileLoaded = true;
    const auto following = m_view.FollowingGraphs();
    // Fed in chunks the sample buffer holds: every line kept reaches the history or the window.
    const int chunk = m_buffer.capacity();
    const int total = static_cast<int>(content.records.size());
    for (int at = 0; at < total; at += chunk)
        m_display.Append(content.records.data() + at, std::min(chunk, total - at), m_channels);
    if (total > 0)
        m_view.ShowNewSamples(following);
    m_busy = false;
    m_graphs = VisibleGraphs(m_channels);
    NoteNamesDrawn();
    m_view.GraphsChanged();
    return true;
}

ScopeSaveSnapshot ScopeEngine::SnapshotForSave() const
{
    return ScopeSaveSnapshot{m_channels, m_namesDrawn, m_display};
}

int ScopeSaveSnapshot::UnreadSamples() const
{
    int unread = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        if (channels.isEnabled(ch))
            for (int r = 0; r < history.historyCount(); ++r)
                unread += IsUnreadSample(history.historyValue(ch, r));
    return unread;
}

bool ScopeSaveSnapshot::Save(const std::string& path, std::string& error) const
{
    if (empty()) {
        error = "Data is empty";
        return false;
    }
    if (!WriteScopeFile(path, channels, names, history)) {
        error = kScopeFileSaveError;
        return false;
    }
    return true;
}

} // namespace scope
