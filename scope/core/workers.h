#pragma once
// The scope's two workers. Each works only on a snapshot taken by the UI thread at the start of an
// acquisition (connection handle, drive number, link kind, period, each channel's object, size,
// type, factor and enabled flag): neither reads the program's globals or a drive object. Flags are
// atomics and checked before every transfer; every wait is on a condition variable.
#include "scope/core/drive_access.h"
#include "scope/core/sample_buffer.h"
#include "scope/core/scope_clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace scope {

// ---- Live sampling ----

struct LiveChannel {
    bool read = false; // enabled, its signal in the list and a connection open
    uint16_t index = 0;
    uint8_t subIndex = 0;
    int size = 4; // bytes
    uint8_t dataType = 0;
    double factor = 1.0;
};

struct LiveSnapshot {
    int handle = -1;
    int drive = 0;
    std::array<LiveChannel, kSlots> reads{}; // one per channel slot
};

// The snapshot of the channel settings over a trace list, for a connection (handle negative: none).
LiveSnapshot MakeLiveSnapshot(const ScopeChannelSettings& channels, const TraceChannelList& list,
                              int handle, int drive);

// One cycle's reads: false when a read failed (the whole sample is dropped) or stop became true.
// A read nobody answered ends the cycle there and sets *unanswered.
bool ReadLiveSample(ScopeDriveAccess& access, const LiveSnapshot& snap, double t,
                    const std::atomic<bool>& stop, ScopeSampleRecord& record,
                    bool* unanswered = nullptr);

class ScopeSampler {
public:
    static constexpr std::chrono::milliseconds kPeriod{100};

    ScopeSampler(ScopeDriveAccess& access, ScopeSampleBuffer& buffer, ScopeClock& clock);
    ~ScopeSampler();
    ScopeSampler(const ScopeSampler&) = delete;
    ScopeSampler& operator=(const ScopeSampler&) = delete;

    // Starts the thread on the snapshot; nothing when one runs.
    void Start(const LiveSnapshot& snapshot);
    // Stops and joins the thread; returns after at most the transfer under way.
    void Stop();
    bool running() const { return m_thread.joinable(); }
    // A read nobody answered ended the sampling: the link has failed. TakeLinkFailure reports it
    // once.
    bool linkFailed() const { return m_linkFailed.load(); }
    bool TakeLinkFailure() { return m_linkFailed.exchange(false); }

private:
    void Run(LiveSnapshot snap);

    ScopeDriveAccess& m_access;
    ScopeSampleBuffer& m_buffer;
    ScopeClock& m_clock;
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_linkFailed{false};
    std::mutex m_waitLock;
    std::condition_variable m_wake;
};

// ---- Capture upload ----

struct CaptureJob {
    uint64_t generation = 0;
    int handle = -1;
    int drive = 0;
    // Whole blocks per transfer: the drive answers the block fetch (which cannot name a drive) on
    // a TCP link.
    bool blockFetch = false;
    // A TCP link with several drives whose answering drive is not known yet: the upload first
    // finds it (block 0 of the first enabled channel against three samples of every drive), and
    // fetches blocks only when it is this job's drive.
    bool findAnsweringDrive = false;
    int driveCount = 1;
    int blocks = 4;
    double samplePeriodMs = 1.0;
    bool repeat = false;
    int triggerMode = 0;
    // An armed capture waits for samples the drive has not recorded yet; a tuning's capture is
    // already recorded and is read as it stands.
    bool awaitSamples = true;
    std::array<bool, kChannels> enabled{};
    std::array<double, kChannels> factor{1, 1, 1, 1, 1, 1};
    // The channels' signals when the capture began: the records are theirs.
    std::array<int32_t, kChannels> signal{};
};

struct CaptureResult {
    uint64_t generation = 0;
    int blocks = 4;
    double samplePeriodMs = 1.0;
    std::array<int32_t, kChannels> signal{};
    // The drive that answers the block fetch as the upload found it (-1: not looked for, or no
    // single drive matched), on the job's handle.
    int handle = -1;
    int answeringDrive = -1;
    // A failed upload carries no records, only how far it came.
    bool failed = false;
    // It failed on a transfer nobody answered: the link has failed.
    bool linkLost = false;
    // A pause ended it before its end (a stop or a disconnect): no records, only how far it came.
    bool stopped = false;
    int recordsRead = 0;
    int recordsWanted = 0;
    std::vector<ScopeSampleRecord> records;
    // Per channel, the samples the drive did not give (kUnreadSample in the records).
    std::array<int, kChannels> unread{};
};

class ScopeUploader {
public:
    // Refused transfers in a row after which an upload ends as failed; a single refusal leaves
    // a gap (the samples it would have read are unread). A transfer nobody answered ends it at
    // once: the link has failed.
    static constexpr int kFailuresInRow = 3;
    // Longest wait for the drive's count to move on while it answers.
    static constexpr std::chrono::milliseconds kStallLimit{3000};

    // Called on the worker with each finished capture, and with each upload a pause ended (marked
    // stopped); it must only hand it on (post it).
    using Deliver = std::function<void(std::shared_ptr<CaptureResult>)>;

    ScopeUploader(ScopeDriveAccess& access, ScopeClock& clock, Deliver deliver);
    ~ScopeUploader();
    ScopeUploader(const ScopeUploader&) = delete;
    ScopeUploader& operator=(const ScopeUploader&) = delete;

    // Hands the worker a job and unpauses it; creates the worker on first use.
    void Begin(const CaptureJob& job);
    // Pauses without waiting; an upload under way ends before its next transfer.
    void Pause();
    // Waits until the worker is paused and between transfers; false when the limit passed first.
    bool WaitIdle(std::chrono::milliseconds limit);
    bool paused() const { return m_paused.load(); }
    bool exists() const { return m_thread.joinable(); }
    // The captured count while waiting, the sample index while uploading.
    int progress() const { return m_progress.load(); }
    // Uploads that ran to the end, for tests.
    int finishedUploads() const { return m_finished.load(); }

private:
    enum class Outcome { NotReady, Done, Failed, Abandoned };
    void Run();
    Outcome UploadOnce(const CaptureJob& job, CaptureResult& out);
    Outcome ReadSamples(const CaptureJob& job, CaptureResult& out, int32_t& count);
    // The drive on the link whose samples 1, 125 and 250 all equal block 0 of the first enabled
    // channel as the block fetch gives it, when no other drive's do; -1 when none or several
    // match, a read fails (refused or unanswered), or the upload was abandoned.
    int FindAnsweringDrive(const CaptureJob& job);
    bool Abandon(uint64_t generation) const;
    // Notes a transfer's result; true when it was the last refusal allowed in a row, or nobody
    // answered it.
    bool TooManyFailures(int result, uint32_t abortCode);
    // Reads the captured count, again after a failure; Done, Failed or Abandoned.
    Outcome ReadCount(const CaptureJob& job, int32_t& count);
    // Re-reads the count until sample i of n is recorded: Done, or Failed when the drive stops
    // answering, stalls or was armed anew (its count went back), or Abandoned.
    Outcome AwaitSample(const CaptureJob& job, int i, int n, int32_t& count);
    void Sleep(std::chrono::milliseconds ms, uint64_t generation);

    ScopeDriveAccess& m_access;
    ScopeClock& m_clock;
    Deliver m_deliver;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_cv;
    CaptureJob m_job;    // guarded by m_lock
    bool m_busy = false; // guarded by m_lock
    std::atomic<bool> m_paused{true};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_progress{0};
    std::atomic<int> m_finished{0};
    std::array<std::vector<int32_t>, kChannels> m_raw; // worker only
    int m_failures = 0;                                // worker only: failed transfers in a row
    bool m_linkFailed = false; // worker only: this upload met a transfer nobody answered
};

} // namespace scope
