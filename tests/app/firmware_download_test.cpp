// The download sequence against a recording target: blocks and their delays, size limits, the
// checksum by revision, the restart probe, cancels at each phase and failed steps.
#include "app/firmware/firmware_download.h"
#include "app/firmware/firmware_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

using namespace app::firmware;

namespace {

// One call the download made on the target. Fields a call does not use stay 0, so a short form
// such as {"rev"} compares equal to the recorded call.
struct Call {
    std::string what; // "rev", "key", "size", "cmd", "data", "status", "probe"
    uint32_t value = 0;
    int delay = 0;
    bool operator==(const Call&) const = default;
};

// Stands in for the drive. Each override goes through record(), so calls holds the exact order of
// the sequence, failed calls included. With no hooks set, every call succeeds and the status
// equals the sum of the data written; only the probe needs an answer from the test.
class FakeTarget : public FirmwareTarget {
public:
    std::vector<Call> calls;
    uint32_t revision = 20200101;
    std::function<bool(const Call&)> fails; // true: this call fails
    std::function<uint32_t()> status;       // value of 0x1FFF:6; default the sum of the data
    std::vector<int> probeAnswers;          // by attempt; missing ones: -5
    std::function<void(const Call&)> onCall;
    uint32_t dataSum = 0;

    bool ReadRevision(uint32_t* v) override
    {
        *v = revision;
        return record({"rev"});
    }
    bool WriteDownloadKey(uint32_t key) override { return record({"key", key}); }
    bool WriteDataSize(uint32_t size) override { return record({"size", size}); }
    bool WriteCommand(uint8_t command, int delayMs) override
    {
        return record({"cmd", command, delayMs});
    }
    bool WriteData(uint32_t value, int delayMs) override
    {
        // A failed block stays in calls but adds nothing to dataSum.
        if (!record({"data", value, delayMs}))
            return false;
        // Adds the four bytes of the block one by one, which gives the byte sum of the image
        // whatever their order. Padding adds nothing: 0x00000A09 adds 9 + 10 = 19.
        for (int i = 0; i < 4; ++i)
            dataSum += (value >> (8 * i)) & 0xFF;
        return true;
    }
    bool ReadStatus(uint32_t* v) override
    {
        *v = status ? status() : dataSum;
        return record({"status"});
    }
    int Probe() override
    {
        // Counted before this probe is recorded, so the first attempt has index 0 and reads
        // probeAnswers[0].
        const std::size_t attempt = count("probe");
        record({"probe"});
        return attempt < probeAnswers.size() ? probeAnswers[attempt] : -5;
    }

    std::size_t count(const std::string& what) const
    {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; }));
    }
    std::vector<Call> only(const std::string& what) const
    {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

private:
    // The order matters: the call is stored first, so onCall already finds it in calls, and fails
    // is asked last, so onCall also sees calls that are about to fail.
    bool record(const Call& c)
    {
        calls.push_back(c);
        if (onCall)
            onCall(c);
        return !(fails && fails(c));
    }
};

struct Outcome {
    DownloadResult result;
    bool startSent;
    std::string cancelledText; // the log line a cancel of this run gives
    std::vector<DownloadReport> reports;
    int sleptMs = 0;
};

// Runs one download on a simulated clock. Each sleep only adds to the clock and to sleptMs, so
// waits of many seconds cost no real time. The delays handed to the target with commands and data
// are recorded in its calls and are not part of sleptMs.
Outcome run(FakeTarget& target, std::vector<uint8_t> bytes, std::atomic<bool>& cancel,
            std::function<void(int)> onSleep = {})
{
    Outcome r{};
    int64_t clock = 0;
    DownloadTiming timing;
    timing.sleep = [&](int ms) {
        r.sleptMs += ms;
        clock += ms;
        // Called after the clock has moved on, so a test can set the cancel flag as if it came
        // during this wait.
        if (onSleep)
            onSleep(ms);
    };
    timing.nowMs = [&] { return clock; };
    FirmwareDownload download(target, std::move(bytes), timing,
                              [&](const DownloadReport& rep) { r.reports.push_back(rep); });
    r.result = download.Run(cancel);
    r.startSent = download.startCommandSent();
    // Taken after every run, whatever its result, because the text depends on how far the download
    // got; only the cancel test compares it.
    r.cancelledText = DownloadCancelledText(download.progress());
    return r;
}

Outcome run(FakeTarget& target, std::vector<uint8_t> bytes)
{
    std::atomic<bool> cancel{false};
    return run(target, std::move(bytes), cancel);
}

// Test bytes that differ from their neighbours: 1, 8, 15 and so on, modulo 256. Index 37 gives
// 260, stored as 4. As 7 is odd, values repeat only after 256 bytes.
std::vector<uint8_t> bytesOf(std::size_t n)
{
    std::vector<uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

bool sawStatus(const Outcome& r, const std::string& text)
{
    return std::any_of(r.reports.begin(), r.reports.end(),
                       [&](const DownloadReport& rep) { return rep.status == text; });
}

} // namespace

TEST(FirmwareDownload, TenBytesGoAsThreeBlocksTheLastPaddedWithTheLongDelay)
{
    FakeTarget target;
    target.probeAnswers = {0};
    const std::vector<uint8_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Outcome r = run(target, ten);
    EXPECT_EQ(r.result, DownloadResult::Done);
    EXPECT_TRUE(r.startSent);
    // The size is sent as 10, without the padding. Blocks are little-endian: bytes 1 2 3 4 become
    // 0x04030201, and the last two, 9 and 10, become 0x00000A09 with zeros on top. Only the last
    // block carries the 1000 ms delay. The default revision is new enough for the status read,
    // which must return 55, the sum of 1 to 10.
    const std::vector<Call> expected = {
        {"rev"},
        {"key", 0x706C656B},
        {"size", 10},
        {"cmd", 1, 5000},
        {"cmd", 2, 0},
        {"data", 0x04030201, 0},
        {"data", 0x08070605, 0},
        {"data", 0x00000A09, 1000},
        {"status"},
        {"cmd", 255, 5000},
        {"probe"},
    };
    EXPECT_EQ(target.calls, expected);
    // Waits of the preparation, then 79 steps of the restart wait before the first probe.
    EXPECT_EQ(r.sleptMs, 500 + 500 + 1000 + 79 * 120);
    EXPECT_TRUE(sawStatus(r, "OK: Ready to firmware download. Press DOWNLOAD button!!"));
    EXPECT_TRUE(sawStatus(r, "Transfer 10/10 bytes."));
    EXPECT_TRUE(sawStatus(r, "OK: Device is rebooting, please wait a moment!!"));
    for (const DownloadReport& rep : r.reports)
        EXPECT_LE(rep.position, 100) << rep.status;
}

TEST(FirmwareDownload, SizeLimits)
{
    FakeTarget target;
    target.probeAnswers = {0};
    EXPECT_EQ(run(target, bytesOf(kFirmwareMaxSize)).result, DownloadResult::Done);
    EXPECT_EQ(target.count("data"), kFirmwareMaxSize / 4);
    EXPECT_EQ(target.only("data").back().delay, 1000);
    EXPECT_EQ(target.only("data")[target.count("data") - 2].delay, 0);

    // One byte too many and no bytes at all are both refused before the first call, so not even
    // the revision is read. The zero is written as std::size_t{0} because a braced list in a range
    // for needs one type.
    for (std::size_t size : {kFirmwareMaxSize + 1, std::size_t{0}}) {
        FakeTarget refused;
        const Outcome r = run(refused, bytesOf(size));
        EXPECT_EQ(r.result, size ? DownloadResult::ImageTooLarge : DownloadResult::EmptyImage);
        EXPECT_TRUE(refused.calls.empty()) << size;
    }
}

TEST(FirmwareDownload, ChecksumOnlyAboveTheOldRevision)
{
    struct Case {
        uint32_t revision;
        bool statusRead;
    };
    // The limit lies between 20190609 and 20190610. 0xFFFFFFFF shows that the comparison is
    // unsigned; as a signed number it would be -1 and skip the checksum.
    for (const Case c : {Case{20190609, false}, Case{20190610, true}, Case{0xFFFFFFFF, true}}) {
        FakeTarget target;
        target.revision = c.revision;
        target.probeAnswers = {0};
        EXPECT_EQ(run(target, bytesOf(9)).result, DownloadResult::Done) << c.revision;
        EXPECT_EQ(target.count("status"), c.statusRead ? 1u : 0u) << c.revision;
    }
}

TEST(FirmwareDownload, ChecksumMismatchSendsNoStartAndNoProbe)
{
    FakeTarget target;
    // Cannot match by chance: 40 bytes sum to at most 40 * 255 = 10200.
    target.status = [] { return 12345u; };
    const Outcome r = run(target, bytesOf(40));
    EXPECT_EQ(r.result, DownloadResult::ChecksumError);
    EXPECT_FALSE(r.startSent);
    EXPECT_EQ(target.calls.back(), (Call{"status"}));
    EXPECT_EQ(target.count("probe"), 0u);
    EXPECT_STREQ(DownloadResultText(r.result), "FAIL: Firmware download data check sum error");
}

TEST(FirmwareDownload, ProbeAnswersAtTheFirstSecondOrNoAttempt)
{
    struct Case {
        std::vector<int> answers;
        DownloadResult result;
        std::size_t probes;
    };
    // Zero or a positive answer ends the wait, and the negative ones here count as no answer. The
    // last row lists three answers; the fake gives -5 for the other seven attempts, and the
    // download gives up after the tenth.
    const Case cases[] = {
        {{0}, DownloadResult::Done, 1},
        {{-5, 3}, DownloadResult::Done, 2},
        {{-5, -1000, -1}, DownloadResult::RestartTimedOut, 10},
    };
    for (const Case& c : cases) {
        FakeTarget target;
        target.probeAnswers = c.answers;
        const Outcome r = run(target, bytesOf(8));
        EXPECT_EQ(r.result, c.result);
        EXPECT_TRUE(r.startSent);
        EXPECT_EQ(target.count("probe"), c.probes);
        // Each probe follows its own 79 steps of 120 ms, so the totals are 11480 ms for one probe,
        // 20960 for two and 96800 for ten.
        EXPECT_EQ(r.sleptMs, 2000 + static_cast<int>(c.probes) * 79 * 120);
        // An answer leaves the update shown as done; no answer as a new start.
        ASSERT_FALSE(r.reports.empty());
        EXPECT_EQ(r.reports.back().status, c.result == DownloadResult::Done
                                               ? DownloadResultText(DownloadResult::Done)
                                               : "Prepare file transfer.");
        EXPECT_EQ(r.reports.back().position, c.result == DownloadResult::Done ? 100 : 0);
    }
    EXPECT_STREQ(DownloadResultText(DownloadResult::RestartTimedOut),
                 "FAIL: Firmware update failed");
}

TEST(FirmwareDownload, CancelStopsAfterTheStepInProgressAndIsNeverCleared)
{
    struct Case {
        const char* what;
        // Asked from onCall, while the call is still in progress, and no longer asked once it has
        // returned true.
        std::function<bool(const Call&, int sleeps)> cancelAt; // cancel after this call
        bool startSent;
        std::size_t callsAfterCancel;
        const char* logged; // how far it got, for the log
    };
    // The logged text follows the last step begun: a cancel during the erase already counts the
    // area as erased, one during the key write does not. The tenth block gives 10 * 4 = 40 bytes.
    // Its counter lives inside the lambda, hence the mutable.
    const Case cases[] = {
        {"during the erase", [](const Call& c, int) { return c.what == "cmd" && c.value == 1; },
         false, 0,
         "Firmware download cancelled: the drive's download area was erased and 0 of 4000 bytes "
         "were written."},
        {"during the key write", [](const Call& c, int) { return c.what == "key"; }, false, 0,
         "Firmware download cancelled before the drive's download area was erased."},
        {"at the tenth block",
         [n = 0](const Call& c, int) mutable { return c.what == "data" && ++n == 10; }, false, 0,
         "Firmware download cancelled: the drive's download area was erased and 40 of 4000 bytes "
         "were written."},
        {"during the start command",
         [](const Call& c, int) { return c.what == "cmd" && c.value == 255; }, true, 0,
         "Firmware download cancelled while the drive restarts: all 4000 bytes were written and "
         "the new program was started."},
    };
    for (const Case& c : cases) {
        FakeTarget target;
        target.probeAnswers = {0};
        std::atomic<bool> cancel{false};
        std::size_t callsAtCancel = 0;
        target.onCall = [&](const Call& call) {
            // Testing cancel first keeps callsAtCancel at its first value. The call in progress is
            // already in calls, so the difference checked below counts only calls that came later.
            if (!cancel && c.cancelAt(call, 0)) {
                cancel = true;
                callsAtCancel = target.calls.size();
            }
        };
        const Outcome r = run(target, bytesOf(4000), cancel);
        EXPECT_EQ(r.result, DownloadResult::Cancelled) << c.what;
        EXPECT_EQ(r.startSent, c.startSent) << c.what;
        EXPECT_EQ(target.calls.size() - callsAtCancel, c.callsAfterCancel) << c.what;
        EXPECT_TRUE(cancel.load()) << c.what;
        // A cancel has no result text of its own; what is logged comes from DownloadCancelledText.
        EXPECT_STREQ(DownloadResultText(r.result), "") << c.what;
        EXPECT_EQ(r.cancelledText, c.logged) << c.what;
    }

    // In the restart wait: after the step, without a probe; the start command already went out.
    FakeTarget target;
    std::atomic<bool> cancel{false};
    int steps = 0;
    const Outcome r = run(target, bytesOf(8), cancel, [&](int ms) {
        // Only restart steps last 120 ms, so the waits of 500 and 1000 ms before them are not
        // counted. Step 100 falls after the probe that follows step 79 and before the one due
        // after step 158, which leaves exactly one probe.
        if (ms == 120 && ++steps == 100)
            cancel = true;
    });
    EXPECT_EQ(r.result, DownloadResult::Cancelled);
    EXPECT_TRUE(r.startSent);
    EXPECT_EQ(target.count("probe"), 1u);
    EXPECT_TRUE(cancel.load());
}

TEST(FirmwareDownload, FailedStepsEndWithTheirResult)
{
    struct Case {
        const char* what;
        std::function<bool(const Call&)> fails;
        DownloadResult result;
        const char* text;
    };
    // Shared with the "block 5" predicate by reference. Each call of that predicate for a data
    // block raises it, so it may be asked only once per block.
    int block = 0;
    const Case cases[] = {
        {"revision", [](const Call& c) { return c.what == "rev"; }, DownloadResult::RevisionFailed,
         "FAIL: Firmware download failed"},
        {"key", [](const Call& c) { return c.what == "key"; }, DownloadResult::KeyFailed,
         "FAIL: Firmware Download Key"},
        {"size", [](const Call& c) { return c.what == "size"; }, DownloadResult::SizeFailed,
         "FAIL: Firmware File Size"},
        {"erase", [](const Call& c) { return c.what == "cmd" && c.value == 1; },
         DownloadResult::EraseFailed, "FAIL: Erase firmware download FLASH area failed"},
        {"start", [](const Call& c) { return c.what == "cmd" && c.value == 2; },
         DownloadResult::StartFailed, "FAIL: Firmware download start failed"},
        {"block 5", [&block](const Call& c) { return c.what == "data" && ++block == 5; },
         DownloadResult::WriteFailed, "FAIL: Firmware download failed"},
    };
    for (const Case& c : cases) {
        FakeTarget target;
        target.fails = c.fails;
        const Outcome r = run(target, bytesOf(64));
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_STREQ(DownloadResultText(r.result), c.text) << c.what;
        EXPECT_FALSE(r.startSent) << c.what;
        // Nothing follows the failed call.
        if (std::string(c.what) != "block 5") {
            // Asks the predicate again about the last recorded call. That works for the predicates
            // without state; the one for block 5 would count on to 6 and return false, so that
            // case checks the number of data calls instead.
            EXPECT_TRUE(c.fails(target.calls.back())) << c.what;
        } else {
            EXPECT_EQ(target.count("data"), 5u);
            EXPECT_EQ(target.calls.back().what, "data");
        }
        if (std::string(c.what) == "revision") {
            EXPECT_EQ(target.calls.size(), 1u);
        }
    }
}

TEST(FirmwareDownload, TransferProgressComesAtMostEvery100Ms)
{
    FakeTarget target;
    target.probeAnswers = {0};
    int64_t clock = 0;
    DownloadTiming timing;
    timing.sleep = [&](int ms) { clock += ms; };
    timing.nowMs = [&] { return clock; };
    std::vector<std::pair<int64_t, DownloadReport>> reports;
    // Each block takes 1 ms.
    target.onCall = [&](const Call& c) {
        // Only data blocks move the clock here, so the 1000 blocks of 4000 bytes take 1000 ms of
        // simulated time.
        if (c.what == "data")
            ++clock;
    };
    FirmwareDownload download(target, bytesOf(4000), timing, [&](const DownloadReport& r) {
        reports.push_back({clock, r});
    });
    std::atomic<bool> cancel{false};
    ASSERT_EQ(download.Run(cancel), DownloadResult::Done);
    // Far enough back that the first transfer report always passes the 100 ms check.
    int64_t last = -1000;
    int transfers = 0;
    for (const auto& [at, r] : reports) {
        // The final report is left out because it may follow the one before it by less than 100
        // ms.
        if (r.status.starts_with("Transfer ") && r.status != "Transfer 4000/4000 bytes.") {
            EXPECT_GE(at - last, 100);
            last = at;
            ++transfers;
        }
    }
    // 1000 ms at one report per 100 ms gives about ten. The lower bound catches progress that
    // comes too rarely, which the gap check alone would let through.
    EXPECT_GE(transfers, 8);
    EXPECT_LE(transfers, 10);
}
