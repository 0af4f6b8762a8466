/*
 * Gets values from a drive on worker threads, in two ways. The sampler polls the chosen channels
 * once per period and pushes each complete record into a buffer until it is stopped or the link
 * fails. The uploader takes a job, follows or reads the capture in the drive's own buffers and
 * delivers it as one result from its own thread. Each thread works on its own copy of the snapshot
 * or job, so a change of settings needs a new Start or Begin. The uploader's flags change under
 * its lock and are also tested between drive calls, which is how a pause, a stop or a newer job
 * interrupts an upload.
 */
#include "scope/core/workers.h"

#include "scope/core/capture_plan.h"

#include <algorithm>

namespace scope {

// Resolves each slot's signal number into the object to read, so the sampler needs neither the
// settings nor the list. A slot that is disabled, whose signal is not in the list, or for which
// the handle is negative stays as a new LiveChannel is.
LiveSnapshot MakeLiveSnapshot(const ScopeChannelSettings& channels, const TraceChannelList& list,
                              int handle, int drive)
{
    LiveSnapshot snap;
    snap.handle = handle;
    snap.drive = drive;
    for (std::size_t i = 0; i < kSlots; ++i) {
        LiveChannel& slot = snap.reads[i];
        const int s = static_cast<int>(i);
        if (!channels.isEnabled(s) || !channels.signalInList(s, list.size()) || handle < 0)
            continue;
        const TraceChannel& entry = list[static_cast<std::size_t>(channels.signal[i])];
        slot.read = true;
        slot.index = entry.index;
        slot.subIndex = entry.subIndex;
        // Bits to bytes, held to what fits the 32-bit raw value ReadLiveSample reads into: 16 bits
        // give 2, a single bit gives 0 and is raised to 1, 64 bits give 8 and are cut to 4.
        slot.size = std::clamp(entry.bitLength / 8, 1, 4);
        slot.dataType = entry.dataType;
        slot.factor = ScaleFactor(channels.scale[i]);
    }
    return snap;
}

// True only when every slot to be read was answered without error; on false the record may be
// filled in part and must not be used. unanswered is only ever set to true here, so the caller has
// to clear it first.
bool ReadLiveSample(ScopeDriveAccess& access, const LiveSnapshot& snap, double t,
                    const std::atomic<bool>& stop, ScopeSampleRecord& record, bool* unanswered)
{
    record.time = t;
    record.values.fill(0.0);
    bool failed = false;
    for (std::size_t i = 0; i < kSlots; ++i) {
        const LiveChannel& slot = snap.reads[i];
        if (!slot.read)
            continue;
        // A stop takes effect between reads; one already under way is waited for.
        if (stop.load())
            return false;
        uint32_t raw = 0;
        uint32_t abortCode = 0;
        const int r = access.ReadSDO(snap.handle, snap.drive, slot.index, slot.subIndex, &raw,
                                     slot.size, &abortCode);
        if (Unanswered(r, abortCode)) {
            // The link has failed: the other reads would only wait their time-outs too.
            if (unanswered)
                *unanswered = true;
            return false;
        }
        // A refused read spoils the record, but the remaining slots are still tried, so a failed
        // link can still be noticed in the same cycle.
        if (r != 0) {
            failed = true;
            continue;
        }
        // Slots from kChannels on have no place in the record; they are read, and can fail it, but
        // are not stored.
        if (i < kChannels)
            record.values[i] = RawToValue(raw, slot.dataType) * slot.factor;
    }
    return !failed;
}

ScopeSampler::ScopeSampler(ScopeDriveAccess& access, ScopeSampleBuffer& buffer, ScopeClock& clock)
    : m_access(access), m_buffer(buffer), m_clock(clock)
{}

ScopeSampler::~ScopeSampler() { Stop(); }

// Does nothing while a thread is joinable, and that includes one that ended by itself after a link
// failure: call Stop before starting again. The flags are reset before the thread exists, so it
// cannot see the old ones.
void ScopeSampler::Start(const LiveSnapshot& snapshot)
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_linkFailed = false;
    m_thread = std::thread([this, snapshot] { Run(snapshot); });
}

void ScopeSampler::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        // Setting the flag under the lock the sampler waits with keeps it from falling between the
        // sampler's test of the flag and its going to sleep, where the wake would be lost. The
        // lock is released before the join, since the sampler needs it to leave its wait.
        std::lock_guard lock(m_waitLock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Times are seconds since this thread started and are taken before the reads, so all channels of a
// record share the time at which its cycle began.
void ScopeSampler::Run(LiveSnapshot snap)
{
    const auto start = m_clock.now();
    auto next = start;
    while (!m_stop.load()) {
        const auto now = m_clock.now();
        const double t = std::chrono::duration<double>(now - start).count();
        ScopeSampleRecord record;
        bool unanswered = false;
        if (ReadLiveSample(m_access, snap, t, m_stop, record, &unanswered))
            m_buffer.Push(record);
        if (unanswered) {
            // Nothing more is read over a failed link; the pane tells the session, which ends
            // the connection.
            m_linkFailed = true;
            return;
        }
        // Paced every period; after a late cycle the next one comes a whole period later, so
        // missed cycles are never caught up in a burst.
        next += kPeriod;
        const auto after = m_clock.now();
        // With a period P, a first cycle ending at 0.4 P leaves the next one at P; one ending at
        // 2.5 P moves it to 3.5 P.
        if (next <= after)
            next = after + kPeriod;
        std::unique_lock lock(m_waitLock);
        m_clock.waitUntil(lock, m_wake, next, [this] { return m_stop.load(); });
    }
}

ScopeUploader::ScopeUploader(ScopeDriveAccess& access, ScopeClock& clock, Deliver deliver)
    : m_access(access), m_clock(clock), m_deliver(std::move(deliver))
{
    // Sized once for the largest capture, so ReadSamples can index it for any block count that
    // UploadOnce has clamped.
    for (auto& r : m_raw)
        r.assign(static_cast<std::size_t>(kMaxBlocks * kBlockSamples), 0);
}

// The join waits for the drive call or delivery under way to return, so the delivery callback must
// not destroy the uploader.
ScopeUploader::~ScopeUploader()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_paused = true;
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

// Replaces the current job and starts the thread on first use. An upload under way notices only
// through the generation, at its next Abandon, so every new job needs a number of its own; one
// with the same number would not interrupt it.
void ScopeUploader::Begin(const CaptureJob& job)
{
    {
        // The thread is started under the lock: a Begin from the worker itself (a new job
        // while one uploads) must see it, or a second thread would replace a running one.
        std::lock_guard lock(m_lock);
        m_job = job;
        m_generation = job.generation;
        m_progress = 0;
        m_paused = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_cv.notify_all();
}

// Only asks for the pause: the upload ends at its next check. Use WaitIdle to know that the worker
// is at rest.
void ScopeUploader::Pause()
{
    {
        std::lock_guard lock(m_lock);
        m_paused = true;
    }
    m_cv.notify_all();
}

// Idle means never started, or paused with no job in hand. m_busy is cleared only after the
// delivery, so true also means the callback has returned; called from that callback, this waits
// out the whole limit and gives false.
bool ScopeUploader::WaitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, limit,
                         [this] { return !m_thread.joinable() || (m_paused && !m_busy); });
}

// Tests atomics without the lock, so it can be asked before every drive call.
bool ScopeUploader::Abandon(uint64_t generation) const
{
    return m_paused.load() || m_stop.load() || m_generation.load() != generation;
}

// Returns early on a pause, a stop or a newer job and does not say which, so callers go through
// Abandon before they read on.
void ScopeUploader::Sleep(std::chrono::milliseconds ms, uint64_t generation)
{
    std::unique_lock lock(m_lock);
    m_clock.waitUntil(lock, m_cv, m_clock.now() + ms, [this, generation] {
        return m_paused.load() || m_stop.load() || m_generation.load() != generation;
    });
}

// Runs the same job again and again until it is paused or replaced. Done, Failed and a pause under
// way are delivered; NotReady and the other abandoned uploads are silent and simply lead to
// another round.
void ScopeUploader::Run()
{
    uint64_t lastGeneration = 0;
    for (;;) {
        CaptureJob job;
        {
            std::unique_lock lock(m_lock);
            // The stop is tested too because the destructor also sets m_paused, which alone would
            // keep the thread waiting here and the join hanging.
            m_cv.wait(lock, [this] { return m_stop.load() || !m_paused.load(); });
            if (m_stop)
                break;
            job = m_job;
            m_busy = true;
        }
        // The run of failures starts afresh only for a new job; in a repeating one it carries over
        // from one upload to the next.
        if (job.generation != lastGeneration) {
            m_failures = 0;
            lastGeneration = job.generation;
        }
        CaptureResult result;
        const Outcome outcome = UploadOnce(job, result);
        // Paused under way (not replaced, not ending): whoever paused it may want to say so.
        // Read under the lock: the destructor sets both flags in one step, and a pause seen
        // without its stop would deliver into a sink that is going away.
        bool stopped = false;
        if (outcome == Outcome::Abandoned) {
            std::lock_guard lock(m_lock);
            stopped = m_paused.load() && !m_stop.load() && m_generation.load() == job.generation;
        }
        // The records may be filled only in part, so they are not handed out.
        if (stopped) {
            result.stopped = true;
            result.records.clear();
        }
        // A single capture, and any failed one, pauses the worker unless a new job came
        // meanwhile; before the result goes out, so whoever gets it sees the worker at rest.
        if (outcome == Outcome::Failed || (outcome == Outcome::Done && !job.repeat)) {
            std::lock_guard lock(m_lock);
            // A Begin that came meanwhile has cleared m_paused for its own job; setting it now
            // would leave that job waiting.
            if (m_job.generation == job.generation)
                m_paused = true;
        }
        if (outcome == Outcome::Done)
            ++m_finished;
        if (outcome == Outcome::Done || outcome == Outcome::Failed || stopped)
            m_deliver(std::make_shared<CaptureResult>(std::move(result)));
        {
            std::lock_guard lock(m_lock);
            m_busy = false;
        }
        m_cv.notify_all();
        // A lost connection is checked again later, not in a busy loop.
        if (outcome == Outcome::Abandoned)
            Sleep(std::chrono::milliseconds(100), job.generation);
        else if (job.repeat)
            Sleep(std::chrono::milliseconds(10), job.generation);
    }
    std::lock_guard lock(m_lock);
    m_busy = false;
    m_cv.notify_all();
}

// Takes the result of one transfer. No answer fails at once and marks the link; a refusal fails
// only as the last of kFailuresInRow without a success between: refused, refused, read, refused
// leaves the count at 1.
bool ScopeUploader::TooManyFailures(int result, uint32_t abortCode)
{
    if (Unanswered(result, abortCode)) {
        m_linkFailed = true;
        return true;
    }
    m_failures = result == 0 ? 0 : m_failures + 1;
    return m_failures >= kFailuresInRow;
}

// Asks again after each refusal until the count is read or TooManyFailures gives up. count is
// written only with Done.
ScopeUploader::Outcome ScopeUploader::ReadCount(const CaptureJob& job, int32_t& count)
{
    for (;;) {
        if (Abandon(job.generation))
            return Outcome::Abandoned;
        int32_t value = 0;
        uint32_t abortCode = 0;
        const int r = m_access.ReadInt32Object(job.handle, job.drive, kObjCapturedCount, 0, &value,
                                               &abortCode);
        if (r == -1)
            return Outcome::Abandoned; // the connection is gone
        if (TooManyFailures(r, abortCode))
            return Outcome::Failed;
        if (r == 0) {
            count = value;
            return Outcome::Done;
        }
        Sleep(std::chrono::milliseconds(10), job.generation);
    }
}

// Waits until sample i of n is recorded. count goes in and out, so a count already far enough
// costs no read. With n = 500, a move from 300 to -1 counts as 500 and is progress, while 300 to
// 20 ends the upload. Refused reads are limited by TooManyFailures, not by the stall limit.
ScopeUploader::Outcome ScopeUploader::AwaitSample(const CaptureJob& job, int i, int n,
                                                  int32_t& count)
{
    // -1 stands for a full buffer waiting to be armed again.
    auto recorded = [n](int32_t c) { return c == -1 ? n : c; };
    // Two sample periods are added so that slow sampling is not taken for a stall: a period of 500
    // ms allows 1000 ms more.
    const auto stallLimit =
        kStallLimit
        + std::chrono::duration_cast<ScopeClock::duration>(
            std::chrono::duration<double, std::milli>(2.0 * job.samplePeriodMs));
    auto lastMove = m_clock.now();
    while (!SampleRecorded(count, i, n)) {
        Sleep(std::chrono::milliseconds(1), job.generation);
        if (Abandon(job.generation))
            return Outcome::Abandoned;
        int32_t now = count;
        uint32_t abortCode = 0;
        const int r =
            m_access.ReadInt32Object(job.handle, job.drive, kObjCapturedCount, 0, &now, &abortCode);
        if (r == -1)
            return Outcome::Abandoned;
        if (TooManyFailures(r, abortCode))
            return Outcome::Failed;
        if (r != 0)
            continue;
        // A count that went back means the drive was armed anew: its buffers no longer hold
        // this capture.
        if (recorded(now) < recorded(count))
            return Outcome::Failed;
        if (now != count)
            lastMove = m_clock.now();
        else if (m_clock.now() - lastMove > stallLimit)
            return Outcome::Failed;
        count = now;
    }
    return Outcome::Done;
}

// One attempt at the job: read the count, arm the drive again if due, then read the samples. A
// failure empties the records but keeps in recordsRead how far it came.
ScopeUploader::Outcome ScopeUploader::UploadOnce(const CaptureJob& job, CaptureResult& out)
{
    const uint64_t gen = job.generation;
    const int blocks = std::clamp(job.blocks, 1, kMaxBlocks);
    out.generation = gen;
    out.blocks = blocks;
    out.samplePeriodMs = job.samplePeriodMs;
    out.signal = job.signal;
    out.recordsWanted = CaptureSamples(blocks);
    out.handle = job.handle;
    m_linkFailed = false;
    auto failed = [this, &out](int read) {
        out.failed = true;
        out.linkLost = m_linkFailed;
        out.recordsRead = read;
        out.records.clear();
        return Outcome::Failed;
    };
    if (Abandon(gen))
        return Outcome::Abandoned;
    int32_t count = 0;
    Outcome o = ReadCount(job, count);
    if (o == Outcome::Failed)
        return failed(0);
    if (o != Outcome::Done)
        return o;
    // Writing 0 to the count object arms the drive anew. The count in hand belongs to the old
    // capture, so it is set to 0 along with it.
    if (RearmDue(job.repeat, job.triggerMode, count)) {
        if (Abandon(gen))
            return Outcome::Abandoned;
        uint32_t abortCode = 0;
        const int r =
            m_access.WriteInt32Object(job.handle, job.drive, kObjCapturedCount, 0, 0, &abortCode);
        if (Unanswered(r, abortCode)) {
            m_linkFailed = true;
            return failed(0);
        }
        count = 0;
        Sleep(std::chrono::milliseconds(10), gen);
    }
    m_progress = count;
    // Only a repeating job comes back later; a single one goes on, and waits for its samples in
    // ReadSamples if it asks for that.
    if (job.repeat && !UploadDue(count, job.blocks))
        return Outcome::NotReady;
    o = ReadSamples(job, out, count);
    if (o == Outcome::Failed)
        return failed(out.recordsRead);
    return o;
}

// Fills the records by whole blocks when that is allowed, otherwise sample by sample. With
// awaitSamples it follows a recording in progress; without it, the capture must stay the same
// while it is read.
ScopeUploader::Outcome ScopeUploader::ReadSamples(const CaptureJob& job, CaptureResult& out,
                                                  int32_t& count)
{
    const uint64_t gen = job.generation;
    const int blocks = out.blocks;
    const int n = CaptureSamples(blocks);
    out.records.resize(static_cast<std::size_t>(n));
    // The period is in milliseconds, the time in seconds: sample 10 at 0.5 ms lies at 0.005 s.
    auto timeOf = [&](int i) { return static_cast<double>(i) * job.samplePeriodMs / 1000.0; };
    // A capture read as it stands must still be the same one when a block has been read: a
    // count that moved means the drive recorded anew meanwhile.
    const int32_t countAtStart = count;
    // With awaitSamples the count is expected to grow, so it is not compared here; AwaitSample
    // catches one that goes back.
    auto unchanged = [&]() {
        if (job.awaitSamples)
            return Outcome::Done;
        int32_t now = 0;
        const Outcome o = ReadCount(job, now);
        return o == Outcome::Done && now != countAtStart ? Outcome::Failed : o;
    };
    auto stopAt = [&out](int read, Outcome o) {
        out.recordsRead = read;
        return o;
    };

    bool blockFetch = job.blockFetch;
    if (job.findAnsweringDrive) {
        // The comparison reads samples from the whole first block, so that block has to be
        // recorded first.
        if (job.awaitSamples) {
            const Outcome o = AwaitSample(job, kBlockSamples - 1, n, count);
            if (o != Outcome::Done)
                return stopAt(0, o);
        }
        out.answeringDrive = FindAnsweringDrive(job);
        if (Abandon(gen))
            return Outcome::Abandoned;
        // A result of -1 covers both an unproven drive and a failed link; only the latter ends the
        // upload, the former falls back to single samples.
        if (m_linkFailed)
            return stopAt(0, Outcome::Failed);
        // Another drive's buffers are never read as this one's.
        blockFetch = out.answeringDrive == job.drive;
    }

    if (blockFetch) {
        std::array<int32_t, kBlockSamples> block{};
        // Per channel and block: fetched, or refused (its samples are unread).
        std::array<std::array<bool, kMaxBlocks>, kChannels> refused{};
        for (int b = 0; b < blocks; ++b) {
            const int done = b * kBlockSamples;
            if (job.awaitSamples) {
                const Outcome o = AwaitSample(job, done + kBlockSamples - 1, n, count);
                if (o != Outcome::Done)
                    return stopAt(done, o);
            }
            for (int ch = 0; ch < kChannels; ++ch) {
                if (Abandon(gen))
                    return Outcome::Abandoned;
                if (!job.enabled[static_cast<std::size_t>(ch)])
                    continue;
                block.fill(0); // a failed fetch gives zeros, not the previous block
                uint32_t abortCode = 0;
                // Blocks are numbered four to a channel: channel 2, block 1 is number 9. More than
                // four blocks would run into the next channel's.
                const int r =
                    m_access.GetBufData(job.handle, job.drive, static_cast<uint8_t>(b + ch * 4),
                                        block.data(), &abortCode);
                if (r == -1)
                    return Outcome::Abandoned;
                if (TooManyFailures(r, abortCode))
                    return stopAt(done, Outcome::Failed);
                refused[static_cast<std::size_t>(ch)][static_cast<std::size_t>(b)] = r != 0;
                if (r != 0)
                    block.fill(0);
                std::copy(block.begin(), block.end(),
                          m_raw[static_cast<std::size_t>(ch)].begin() + done);
            }
            // Tested before the block is counted in recordsRead, since a new recording may have
            // begun while its channels were fetched.
            if (const Outcome o = unchanged(); o != Outcome::Done)
                return stopAt(done, o);
            out.recordsRead = done + kBlockSamples;
        }
        // Records are built only once all blocks are in; a refused block turns into unread samples
        // for its channel alone.
        for (int i = 0; i < n; ++i) {
            ScopeSampleRecord& rec = out.records[static_cast<std::size_t>(i)];
            rec.time = timeOf(i);
            for (std::size_t ch = 0; ch < kChannels; ++ch) {
                if (!job.enabled[ch])
                    continue;
                if (refused[ch][static_cast<std::size_t>(i / kBlockSamples)]) {
                    rec.values[ch] = kUnreadSample;
                    ++out.unread[ch];
                } else {
                    rec.values[ch] = m_raw[ch][static_cast<std::size_t>(i)] * job.factor[ch];
                }
            }
            m_progress = i;
        }
        return Outcome::Done;
    }

    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < kBlockSamples; ++k) {
            const int i = b * kBlockSamples + k;
            if (job.awaitSamples) {
                const Outcome o = AwaitSample(job, i, n, count);
                if (o != Outcome::Done)
                    return stopAt(i, o);
            }
            ScopeSampleRecord& rec = out.records[static_cast<std::size_t>(i)];
            rec.time = timeOf(i);
            for (int ch = 0; ch < kChannels; ++ch) {
                if (Abandon(gen))
                    return Outcome::Abandoned;
                const auto c = static_cast<std::size_t>(ch);
                if (!job.enabled[c])
                    continue;
                int32_t value = 0;
                uint32_t abortCode = 0;
                // Each channel has four consecutive objects, one per block, and samples count from
                // subindex 1: channel 1, block 2, k = 0 is kObjFirstBuffer + 6, subindex 1. The
                // subindex is a single byte, so a block can hold at most 255 samples.
                const int r = m_access.ReadInt32Object(
                    job.handle, job.drive, static_cast<uint16_t>(kObjFirstBuffer + ch * 4 + b),
                    static_cast<uint8_t>(k + 1), &value, &abortCode);
                if (r == -1)
                    return Outcome::Abandoned;
                if (TooManyFailures(r, abortCode))
                    return stopAt(i, Outcome::Failed);
                // A single failed read leaves a gap: the sample is not the drive's value.
                m_raw[c][static_cast<std::size_t>(i)] = r == 0 ? value : 0;
                rec.values[c] = r == 0 ? value * job.factor[c] : kUnreadSample;
                if (r != 0)
                    ++out.unread[c];
            }
            out.recordsRead = i + 1;
            m_progress = i;
        }
        // A changed count takes the whole block back out of recordsRead, though its samples were
        // counted one by one.
        if (const Outcome o = unchanged(); o != Outcome::Done)
            return stopAt(b * kBlockSamples, o);
    }
    return Outcome::Done;
}

// Finds whose buffers a block fetch really returns: it fetches the first block of the first
// enabled channel and compares it with single samples read from each drive. The answer is the one
// drive that matches, or -1 when none or several do, as with equal flat signals.
int ScopeUploader::FindAnsweringDrive(const CaptureJob& job)
{
    const auto first = std::find(job.enabled.begin(), job.enabled.end(), true);
    if (first == job.enabled.end())
        return -1;
    const int ch = static_cast<int>(first - job.enabled.begin());
    std::array<int32_t, kBlockSamples> block{};
    uint32_t abortCode = 0;
    if (Abandon(job.generation))
        return -1;
    if (const int r = m_access.GetBufData(job.handle, job.drive, static_cast<uint8_t>(ch * 4),
                                          block.data(), &abortCode);
        r != 0) {
        m_linkFailed = Unanswered(r, abortCode);
        return -1;
    }
    int found = -1;
    for (int d = 0; d < job.driveCount; ++d) {
        bool same = true;
        // Three spread samples keep this to three reads per drive at most. Subindexes start at 1,
        // so 125 is compared with block[124]; a block must hold at least 250 samples.
        for (int k : {1, 125, 250}) {
            if (Abandon(job.generation))
                return -1;
            int32_t value = 0;
            abortCode = 0;
            const int r = m_access.ReadInt32Object(job.handle, d,
                                                   static_cast<uint16_t>(kObjFirstBuffer + ch * 4),
                                                   static_cast<uint8_t>(k), &value, &abortCode);
            if (r != 0) {
                // A sample the drive did not give proves nothing either way: this capture reads
                // sample by sample and the next one looks again.
                m_linkFailed = Unanswered(r, abortCode);
                return -1;
            }
            if (value != block[static_cast<std::size_t>(k - 1)]) {
                same = false;
                break;
            }
        }
        if (!same)
            continue;
        if (found >= 0)
            return -1; // several drives hold the same samples: nothing is proven
        found = d;
    }
    return found;
}

} // namespace scope
