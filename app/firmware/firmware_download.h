#pragma once
// The firmware download sequence over object 0x1FFF: preparation (key, size, erase, start), the
// data blocks, the checksum, the start of the new program and the wait for the drive to answer
// again. It runs on a worker thread: it talks only to its target, reports through a sink and
// stops at the next block or wait step once its cancel flag is set.
#include "drivemodel/drive_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DriveBus;
namespace drivemodel {
enum class NamedObject : Uint16;
}
namespace app::session {
class CommLibrary;
}

namespace app::firmware {

// What the download needs of the drive; each call is one library transfer.
class FirmwareTarget {
public:
    virtual ~FirmwareTarget() = default;
    virtual bool ReadRevision(uint32_t* value) = 0;
    virtual bool WriteDownloadKey(uint32_t key) = 0;
    virtual bool WriteDataSize(uint32_t size) = 0;
    virtual bool WriteCommand(uint8_t command, int delayMs) = 0;
    virtual bool WriteData(uint32_t value, int delayMs) = 0;
    virtual bool ReadStatus(uint32_t* value) = 0;
    // Node-guard probe of the drive; non-negative when it answered.
    virtual int Probe() = 0;
    // Whether the last read or write went unanswered: a download that failed there found the
    // link silent.
    virtual bool LastTransferUnanswered() const { return false; }
};

// What the worker needs of the drive, copied on the user-interface thread: the worker reaches the
// drive by handle and node and never touches a drive object, which belongs to that thread.
struct FirmwareTargetLink {
    int commHandle = -1;
    int node = 0; // the drive's position in the connection's scan list
    // Told of each failed transfer, as the drive object's transfers tell it (the log pane's, which
    // queues its line to the user-interface thread).
    SdoErrorCallbackFn errorCallback = nullptr;
};

// The target through the drive bus and the library's probe, for one connection and drive position
// taken when it is made.
class DriveFirmwareTarget final : public FirmwareTarget {
public:
    DriveFirmwareTarget(DriveBus& bus, session::CommLibrary& library, FirmwareTargetLink link);
    bool ReadRevision(uint32_t* value) override;
    bool WriteDownloadKey(uint32_t key) override;
    bool WriteDataSize(uint32_t size) override;
    bool WriteCommand(uint8_t command, int delayMs) override;
    bool WriteData(uint32_t value, int delayMs) override;
    bool ReadStatus(uint32_t* value) override;
    int Probe() override;
    bool LastTransferUnanswered() const override { return m_lastUnanswered; }

private:
    template <class T> bool read(drivemodel::NamedObject object, T* value);
    template <class T> bool write(drivemodel::NamedObject object, T value, int delayMs);
    void reportFailure(int result, Uint32 abortCode, drivemodel::NamedObject object) const;

    DriveBus& m_bus;
    session::CommLibrary& m_library;
    FirmwareTargetLink m_link;
    bool m_lastUnanswered = false;
};

enum class FirmwareCommand : uint8_t {
    Erase = 1,
    StartDownload = 2,
    Restart = 254,
    StartApp = 255
};

// Delays the library sleeps inside a transfer before it reads the reply.
inline constexpr int kEraseDelayMs = 5000;
inline constexpr int kStartAppDelayMs = 5000;
inline constexpr int kLastBlockDelayMs = 1000;
// Revisions up to this one have no checksum object.
inline constexpr uint32_t kLastRevisionWithoutChecksum = 20190609;
inline constexpr int kRestartAttempts = 10;
inline constexpr int kRestartWaitSteps = 80;

enum class DownloadResult {
    Done,           // the drive answered after the restart
    Cancelled,      // the user stopped it
    EmptyImage,     // no bytes to send
    ImageTooLarge,  // more bytes than the download area holds
    RevisionFailed, // the drive's revision could not be read
    KeyFailed,
    SizeFailed,
    EraseFailed,
    StartFailed,     // the data phase could not be started
    WriteFailed,     // a data block failed
    ChecksumError,   // the drive's sum differs from the image's
    RestartTimedOut, // no answer after the restart
};

// The message box text for a result; empty for none.
const char* DownloadResultText(DownloadResult result);

// How far a run got with the drive.
struct DownloadProgress {
    bool erased = false;  // the erase command went out: the drive's download area is gone
    std::size_t sent = 0; // image bytes the drive accepted
    std::size_t size = 0;
    bool startSent = false; // the new program was started
};

// The log line of a cancelled download: how far it got.
std::string DownloadCancelledText(const DownloadProgress& progress);

// One report for the status line and the progress bar (position 0..100).
struct DownloadReport {
    std::string status;
    int position = 0;
};

struct DownloadTiming {
    std::function<void(int ms)> sleep; // empty: the thread sleeps
    std::function<int64_t()> nowMs;    // empty: the steady clock
    int waitStepMs = 120;              // one step of the restart wait
    int reportIntervalMs = 100;        // least time between two progress reports
};

class FirmwareDownload {
public:
    using Sink = std::function<void(const DownloadReport&)>;

    FirmwareDownload(FirmwareTarget& target, std::vector<uint8_t> image, DownloadTiming timing,
                     Sink sink);

    // Runs the whole sequence; cancel is only read.
    DownloadResult Run(const std::atomic<bool>& cancel);
    // True once the start command went out, whatever its reply.
    bool startCommandSent() const { return m_startSent; }
    // How far the run got; read once it ended.
    DownloadProgress progress() const;
    // Asks for the start command again; served between two steps of the restart wait.
    void RequestStart() { m_startRequested = true; }

private:
    bool Prepare(const std::atomic<bool>& cancel, DownloadResult* result);
    bool Transfer(const std::atomic<bool>& cancel, DownloadResult* result);
    DownloadResult WaitForRestart(const std::atomic<bool>& cancel);
    void Sleep(int ms);
    int64_t Now();
    void Report(const std::string& status, int position);

    FirmwareTarget& m_target;
    std::vector<uint8_t> m_image;
    DownloadTiming m_timing;
    Sink m_sink;
    uint32_t m_revision = 0;
    std::atomic<bool> m_startSent{false};
    std::atomic<bool> m_eraseSent{false};
    std::atomic<std::size_t> m_bytesSent{0};
    std::atomic<bool> m_startRequested{false};
};

} // namespace app::firmware
