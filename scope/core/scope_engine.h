#pragma once
// The scope pane's logic on the UI thread, without a window: the acquisition states (idle, live,
// armed, uploading) and the commands that move between them, arming a capture, the hand-over of
// finished captures, the tuning presets, the pane's answers to the frame's refresh and stop, and
// loading and saving scope files. The pane supplies the drive (ScopeDriveLink), its window
// (ScopeView) and the workers' drive access.
#include "scope/core/capture_plan.h"
#include "scope/core/display_window.h"
#include "scope/core/scope_file.h"
#include "scope/core/workers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace scope {

// Timers of the pane, by their fixed ids.
constexpr int IDT_SCOPE_DISPLAY = 2001;
constexpr int IDT_SCOPE_CAPTURE_POLL = 2002;
constexpr int IDT_SCOPE_REPEAT = 2003;
// Shows the upload's progress while a capture runs.
constexpr int IDT_SCOPE_PROGRESS = 2004;

// The selected drive object and the connection, as the UI thread sees them.
class ScopeDriveLink {
public:
    virtual ~ScopeDriveLink() = default;
    virtual bool connected() const = 0;
    virtual bool hasDrive() const = 0;
    virtual int handle() const = 0;
    virtual int driveNumber() const = 0;
    virtual LinkKind linkKind() const = 0;
    virtual int driveCount() const = 0;
    virtual float firmwareVersion() const = 0;
    // The selected drive object's trace list (null without one).
    virtual const TraceChannelList* traceList() const = 0;
    // The mode-of-operation display (0x6061); reads give nothing when the drive did not answer
    // or refused.
    virtual std::optional<int8_t> ModesOfOperationDisplay() = 0;
    virtual bool WriteBufferSampleInterval(uint16_t value) = 0;
    virtual bool WriteBufferTriggerMode(uint8_t mode) = 0;
    virtual bool WriteBufferTriggerValue(int32_t value) = 0;
    // The captured-sample count (0x51FE).
    virtual std::optional<int32_t> CapturedCount() = 0;
    virtual bool WriteBufferTriggerData(int32_t value) = 0;
    virtual bool WriteBufferDataObjectIndex(uint32_t value, uint8_t channel) = 0;
};

// What the engine asks of the pane's window.
class ScopeView {
public:
    virtual ~ScopeView() = default;
    virtual void SetTimer(int id, int ms) = 0;
    virtual void KillTimer(int id) = 0;
    virtual void SetProgressRange(int maximum) = 0;
    virtual void SetProgress(int position) = 0;
    // View port from the start, x full range 0 .. seconds; the mouse mode turns to zoom-out when
    // asked.
    virtual void ResetViewers(double fullRangeSeconds, bool zoomOutMode) = 0;
    // The x full range of every viewer.
    virtual void SetFullRangeX(double seconds) = 0;
    // Lays out the charts and rebuilds the visible ones.
    virtual void GraphsChanged() = 0;
    // Per graph: whether it shows the newest sample (decided before new samples come).
    virtual std::array<bool, kGraphs> FollowingGraphs() = 0;
    // New samples are in the display: update the full ranges, keep following graphs at the end.
    virtual void ShowNewSamples(const std::array<bool, kGraphs>& following) = 0;
    // The channel settings changed by validation or a file: the settings object keeps a copy.
    virtual void StoreChannelSettings(const ScopeChannelSettings& channels) = 0;
    // Tells the user that a capture upload failed.
    virtual void ShowUploadFailure(const std::string& text) = 0;
    // Adds a line to the program's log (samples of a capture the drive did not give).
    virtual void LogLine(const std::string& /*text*/) {}
    // A transfer of the scope's nobody answered: the connection's link has failed.
    virtual void LinkFailed() {}
};

// The text shown for an upload that lost its drive.
std::string UploadFailureText(int recordsRead, int recordsWanted);
// The log line of a capture channel (0-based) with samples the drive did not give.
std::string UnreadSamplesText(int channel, int unread);

// The drive that answers the block fetch on a TCP link with several drives, once an upload found
// it on the connection.
struct AnsweringDrive {
    int handle = -1;
    int drive = -1;
    // How the job reads: by blocks on a TCP link when the job's drive is the one the fetch
    // reaches (always so with one drive), finding that drive first while it is not known.
    void Plan(CaptureJob& job, LinkKind linkKind) const;
    // Keeps what an upload found, when it was on the connection open now.
    void Learn(const CaptureResult& result, int openHandle);
};

// The history a scope file saves, with the channels and series names of its header lines.
struct ScopeSaveSnapshot {
    ScopeChannelSettings channels;
    std::array<std::string, kChannels> names;
    ScopeDisplay history;

    bool empty() const { return history.historyCount() == 0; }
    // Samples of the saved channels the drive did not give: the file saves them as 0.
    int UnreadSamples() const;
    // "Data is empty" when it holds no sample, "Save Error" on a failed write.
    bool Save(const std::string& path, std::string& error) const;
};

// The frame's capture settings as arming reads them.
struct FrameCaptureSettings {
    int blocks = 4;
    int interval = 20;
    int triggerMode = 1;
    std::optional<int32_t> triggerValue = 0; // none: the level is not known
    bool manualTuning = false;
};

class ScopeEngine {
public:
    // post hands a finished capture to the UI thread (it is called on the upload worker); the UI
    // thread then calls DeliverCapture.
    using Post = std::function<void(std::shared_ptr<CaptureResult>)>;

    ScopeEngine(ScopeChannelSettings& channels, ScopeDriveLink& drive, ScopeView& view,
                ScopeDriveAccess& access, Post post, ScopeClock& clock = realClock());
    ~ScopeEngine();
    ScopeEngine(const ScopeEngine&) = delete;
    ScopeEngine& operator=(const ScopeEngine&) = delete;

    // ---- Commands ----
    void OnStart();
    void OnStop();
    void OnReadBuffer(const FrameCaptureSettings& frame);
    void OnReadBufferRepeatedly(const FrameCaptureSettings& frame);
    void CaptureCurrentTuning();
    void CaptureVelocityTuning();
    void OnTimer(int id);
    // The frame's refresh: stops acquisition, copies the selected drive's trace list, validates
    // the channels and configures the drive's buffer channels.
    void OnViewRefresh();
    // The frame's stop before it closes the connection and frees the drive objects: stops and
    // waits for both workers, forgets the trace list and empties the graphs.
    void OnViewStop();
    // Writes the channel mappings and rebuilds the graphs (after the channel dialog).
    void ApplyChannelConfig();
    void ResetScope();
    // A finished capture, on the UI thread; a stale one (older generation, after a stop, or
    // recorded for other signals than the channels show now) is dropped, a failed one is told and
    // ends the capture, repeated or not. The end of an upload that the frame's stop cut short
    // (failed or stopped) is told once, though stale. True when it was shown.
    bool DeliverCapture(const std::shared_ptr<CaptureResult>& result);
    // Moves taken samples into the display.
    void UpdateDisplay();

    // ---- Files ----
    // Stops recording before a file is chosen; a file shown stays shown.
    void StopForOpen();
    // Loads a file; message is the text to show: on failure why, on success what was not read
    // (a cut last line), or empty. Recording stops either way; a refused file leaves what the
    // pane shows, a file shown included.
    bool LoadFile(const std::string& path, std::string& message);
    // What a save writes, taken before its first question: captures and samples that arrive
    // while it asks do not change it.
    ScopeSaveSnapshot SnapshotForSave() const;

    // ---- State ----
    const ScopeChannelSettings& channels() const { return m_channels; }
    const TraceChannelList& traceList() const { return m_traceList; }
    const ScopeDisplay& display() const { return m_display; }
    ScopeSampleBuffer& sampleBuffer() { return m_buffer; }
    GraphVisibility graphs() const { return m_graphs; }
    void setGraphs(const GraphVisibility& g) { m_graphs = g; }
    // The name of a channel's series: the file's while one is loaded, else its trace entry's.
    std::string SeriesName(int channel) const;
    std::array<std::string, kChannels>& namesDrawn() { return m_namesDrawn; }

    bool live() const { return m_live; }
    bool repeat() const { return m_repeat; }
    bool uploadPaused() const { return m_uploader.paused(); }
    // A capture upload was begun and has not ended (delivered, failed or stopped) yet.
    bool uploading() const { return m_uploading; }
    bool follow() const { return m_follow; }
    bool crosshair() const { return m_crosshair; }
    bool busy() const { return m_busy; }
    bool fileLoaded() const { return m_fileLoaded; }
    double samplePeriodMs() const { return m_samplePeriod; }
    int blocksInUse() const { return m_blocksInUse; }
    int blocksSet() const { return m_blocksSet; }
    uint32_t interval() const { return m_interval; }
    int triggerMode() const { return m_triggerMode; }
    int32_t capturedCount() const { return m_capturedCount; }
    uint64_t generation() const { return m_generation; }
    ScopeSampler& sampler() { return m_sampler; }
    ScopeUploader& uploader() { return m_uploader; }

    // Written by the frame (through the pane).
    void setBasePeriod(double ms) { m_basePeriod = ms; }
    double basePeriod() const { return m_basePeriod; }
    void setBlocksSet(int blocks) { m_blocksSet = std::clamp(blocks, 1, kMaxBlocks); }
    void setInterval(uint32_t interval) { m_interval = interval; }

    // Longest wait for a worker to come to rest: one transfer's time-out and a margin.
    static constexpr std::chrono::milliseconds kWorkerWait{1500};

private:
    void KillScopeTimers();
    void ArmBuffer(const FrameCaptureSettings& frame);
    // awaitSamples: the drive may still be recording (an armed capture), else it is read as is.
    void BeginUpload(bool awaitSamples = true);
    CaptureJob MakeJob(bool awaitSamples) const;
    void StopWorkersAndWait();
    // Empties the display and gives the graphs the scales of a new pane.
    void ClearGraphs();
    // The names the graphs about to be drawn show: a scope file saves them.
    void NoteNamesDrawn();
    // The capture a tuning left in the drive's buffers: the channels it recorded (0 .. count - 1)
    // and their graphs, the graphs shown, and how it was recorded.
    struct TuningCapture {
        int channels = 0;
        std::array<int32_t, kChannels> graph{};
        GraphVisibility graphs;
        uint32_t interval = 1;
        int blocks = 4;
    };
    // Shows the recorded channels only (the others keep their graphs) and reads the capture as
    // it stands.
    void CaptureTuning(const TuningCapture& tuning);

    ScopeChannelSettings& m_channels;
    ScopeDriveLink& m_drive;
    ScopeView& m_view;
    ScopeClock& m_clock;
    ScopeDriveAccess& m_access;
    TraceChannelList m_traceList; // a copy: the drive object's list dies with it
    ScopeDisplay m_display;
    ScopeSampleBuffer m_buffer{10000};
    GraphVisibility m_graphs{{true, true, true}, 3};
    std::array<std::string, kChannels> m_fileNames;
    std::array<std::string, kChannels> m_namesDrawn;

    double m_samplePeriod = 1.0;
    double m_basePeriod = 0.05;
    uint32_t m_interval = 1;
    int m_blocksInUse = 4;
    int m_blocksSet = 4;
    bool m_repeat = false;
    int m_triggerMode = 0;
    std::optional<int32_t> m_triggerValue = 0;
    int32_t m_capturedCount = 0;
    uint64_t m_generation = 0;
    // An upload of this generation runs and its end has not been shown.
    bool m_uploading = false;
    // The generation of the upload the frame's stop cut short, while its end is still to tell.
    std::optional<uint64_t> m_cutShort;
    bool m_live = false;
    bool m_follow = false;
    bool m_crosshair = false;
    bool m_busy = false;
    bool m_fileLoaded = false;
    AnsweringDrive m_answering; // for the rest of the connection

    ScopeSampler m_sampler;
    ScopeUploader m_uploader; // last: it stops before what it may post to goes
};

} // namespace scope
