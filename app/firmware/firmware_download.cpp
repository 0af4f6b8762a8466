/*
 * Sends a firmware image to a drive and waits until the drive answers again. Run takes the calling
 * thread through Prepare, Transfer and WaitForRestart in that order; the first step that fails or
 * sees the cancel flag ends the run with its result. The steps reach the drive only through the
 * target, which turns each read and write into one bus transfer and remembers whether it was
 * answered. Progress goes out through the sink, while atomics let another thread see that the
 * start command went out and ask for it again.
 */
#include "app/firmware/firmware_download.h"

#include "app/session/comm_library.h"
#include "app/firmware/firmware_image.h"
#include "drivemodel/device_manager.h"
#include "drivemodel/drive_bus.h"
#include "drivemodel/tables/od_tables.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace app::firmware {

using drivemodel::kNamedObjects;
using drivemodel::NamedObject;

namespace {

constexpr const char* kPrepareText = "Prepare file transfer.";
constexpr const char* kRebootingText = "OK: Device is rebooting, please wait a moment!!";

} // namespace

DriveFirmwareTarget::DriveFirmwareTarget(DriveBus& bus, session::CommLibrary& library,
                                         FirmwareTargetLink link)
    : m_bus(bus), m_library(library), m_link(link)
{}

// The objects of the download are the drive's own (below 0x6000), the same on every axis.
template <class T> bool DriveFirmwareTarget::read(NamedObject object, T* value)
{
    Uint32 abortCode = 0;
    const auto& info = kNamedObjects[static_cast<std::size_t>(object)];
    const int result = m_bus.readObject(m_link.commHandle, m_link.node, info.index, info.subIndex,
                                        valueTypeOf<T>(), value, &abortCode, 0);
    // Overwritten by each read and write, so it describes the latest one only; Probe leaves it
    // alone.
    m_lastUnanswered = drivemodel::Unanswered(result, abortCode);
    if (result < 0)
        reportFailure(result, abortCode, object);
    return result >= 0;
}

// The value travels widened to 32 bits with T's own type beside it, so the one-byte command and
// the four-byte data block share this path.
template <class T> bool DriveFirmwareTarget::write(NamedObject object, T value, int delayMs)
{
    Uint32 abortCode = 0;
    const auto& info = kNamedObjects[static_cast<std::size_t>(object)];
    const int result =
        m_bus.writeObject(m_link.commHandle, m_link.node, info.index, info.subIndex,
                          valueTypeOf<T>(), static_cast<Uint32>(value), &abortCode, delayMs);
    m_lastUnanswered = drivemodel::Unanswered(result, abortCode);
    if (result < 0)
        reportFailure(result, abortCode, object);
    return result >= 0;
}

// Runs on the thread that made the transfer, during a download the worker, so the callback must
// not touch widgets directly. Without a callback the failure is still visible as the false that
// read or write returns.
void DriveFirmwareTarget::reportFailure(int result, Uint32 abortCode, NamedObject object) const
{
    const auto& info = kNamedObjects[static_cast<std::size_t>(object)];
    if (m_link.errorCallback)
        m_link.errorCallback(result, abortCode, info.index, info.subIndex, info.name);
}

bool DriveFirmwareTarget::ReadRevision(uint32_t* value)
{
    return read(NamedObject::RevisionNumber, value);
}

bool DriveFirmwareTarget::WriteDownloadKey(uint32_t key)
{
    return write(NamedObject::FirmwareDownloadKey, key, 0);
}

bool DriveFirmwareTarget::WriteDataSize(uint32_t size)
{
    return write(NamedObject::FirmwareDataSize, size, 0);
}

bool DriveFirmwareTarget::WriteCommand(uint8_t command, int delayMs)
{
    return write(NamedObject::FirmwareCommand, command, delayMs);
}

bool DriveFirmwareTarget::WriteData(uint32_t value, int delayMs)
{
    return write(NamedObject::FirmwareData, value, delayMs);
}

bool DriveFirmwareTarget::ReadStatus(uint32_t* value)
{
    return read(NamedObject::FirmwareStatus, value);
}

// m_link.node is a place in the scan list, so GetId first looks up the node id that
// HeartbeatMessage is given. Only the heartbeat's result counts, and a failure is not passed to
// the error callback: silence is normal while the drive restarts.
int DriveFirmwareTarget::Probe()
{
    int nodeId = 0;
    uint32_t abort = 0;
    const auto position = static_cast<uint32_t>(m_link.node);
    m_library.GetId(m_link.commHandle, position, &nodeId, &abort);
    uint8_t state = 0;
    return m_library.HeartbeatMessage(m_link.commHandle, position, &nodeId, &state, &abort);
}

// The switch has no default, so a compiler that checks enum switches can point out a new result
// without a text. An empty text makes the wizard skip its message box, which keeps a cancel quiet.
const char* DownloadResultText(DownloadResult result)
{
    switch (result) {
    case DownloadResult::Done: return "OK: Firmware download and application restart completed.";
    case DownloadResult::Cancelled: return "";
    case DownloadResult::EmptyImage: return "Binary file does not exist or empty";
    case DownloadResult::ImageTooLarge: return "File size exceed the Flash memory size";
    case DownloadResult::KeyFailed: return "FAIL: Firmware Download Key";
    case DownloadResult::SizeFailed: return "FAIL: Firmware File Size";
    case DownloadResult::EraseFailed: return "FAIL: Erase firmware download FLASH area failed";
    case DownloadResult::StartFailed: return "FAIL: Firmware download start failed";
    case DownloadResult::RevisionFailed:
    case DownloadResult::WriteFailed: return "FAIL: Firmware download failed";
    case DownloadResult::ChecksumError: return "FAIL: Firmware download data check sum error";
    case DownloadResult::RestartTimedOut: return "FAIL: Firmware update failed";
    }
    return "";
}

std::string DownloadCancelledText(const DownloadProgress& p)
{
    char text[160];
    // Tested first: a run sets startSent only after the erase mark, so both texts below may speak
    // of a fully erased area.
    if (!p.erased)
        return "Firmware download cancelled before the drive's download area was erased.";
    if (p.startSent)
        std::snprintf(text, sizeof text,
                      "Firmware download cancelled while the drive restarts: all %zu bytes were "
                      "written and the new program was started.",
                      p.size);
    else
        std::snprintf(text, sizeof text,
                      "Firmware download cancelled: the drive's download area was erased and %zu "
                      "of %zu bytes were written.",
                      p.sent, p.size);
    return text;
}

FirmwareDownload::FirmwareDownload(FirmwareTarget& target, std::vector<uint8_t> image,
                                   DownloadTiming timing, Sink sink)
    : m_target(target), m_image(std::move(image)), m_timing(std::move(timing)),
      m_sink(std::move(sink))
{}

void FirmwareDownload::Sleep(int ms)
{
    if (m_timing.sleep)
        m_timing.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The steady clock keeps a change of the system time from stalling or hasting the reports. Only
// differences between two values are used, so a replacement may start at any number.
int64_t FirmwareDownload::Now()
{
    if (m_timing.nowMs)
        return m_timing.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clamp matters in the restart wait, whose figure passes 100: step 79 gives 79 * 100 / 70 =
// 112.
void FirmwareDownload::Report(const std::string& status, int position)
{
    if (m_sink)
        m_sink({status, std::clamp(position, 0, 100)});
}

// The image keeps its size for the object's whole life, so only the other three values need
// atomics.
DownloadProgress FirmwareDownload::progress() const
{
    return {m_eraseSent.load(), m_bytesSent.load(), m_image.size(), m_startSent.load()};
}

// The marks are cleared first so that progress() does not mix two runs. Once Transfer returns true
// the start command is out, and all that is left is to wait for the drive's answer.
DownloadResult FirmwareDownload::Run(const std::atomic<bool>& cancel)
{
    m_startSent = false;
    m_eraseSent = false;
    m_bytesSent = 0;
    DownloadResult result = DownloadResult::Done;
    if (!Prepare(cancel, &result) || !Transfer(cancel, &result))
        return result;
    return WaitForRestart(cancel);
}

bool FirmwareDownload::Prepare(const std::atomic<bool>& cancel, DownloadResult* result)
{
    // Transfer divides by the image size, so an empty image has to stop here.
    if (m_image.empty()) {
        *result = DownloadResult::EmptyImage;
        return false;
    }
    // FirmwareImage::Load has the same limit, but Assign takes any number of bytes, so the size is
    // tested again before the drive is touched.
    if (m_image.size() > kFirmwareMaxSize) {
        *result = DownloadResult::ImageTooLarge;
        return false;
    }
    // The revision decides the checksum test; it is read before anything goes to 0x1FFF.
    if (!m_target.ReadRevision(&m_revision)) {
        *result = DownloadResult::RevisionFailed;
        return false;
    }
    // Each step runs whole; a cancel takes effect between steps.
    auto stop = [&](DownloadResult r) {
        *result = cancel.load() ? DownloadResult::Cancelled : r;
        return false;
    };
    // From here on failures go through stop(): a step that fails after the user cancelled is
    // reported as Cancelled, not as its own failure.
    if (cancel.load())
        return stop(DownloadResult::Cancelled);
    if (!m_target.WriteDownloadKey(odtables::kDownloadKey))
        return stop(DownloadResult::KeyFailed);
    Report("OK: Firmware download activated key setting success.", 0);
    Sleep(500);
    // Checked after the pause, so that a cancel given during it takes effect before the next
    // command goes out.
    if (cancel.load())
        return stop(DownloadResult::Cancelled);
    if (!m_target.WriteDataSize(static_cast<uint32_t>(m_image.size())))
        return stop(DownloadResult::SizeFailed);
    Report("OK: Firmware file size download success.", 0);
    Report("Erase firmware download FLASH area..........", 0);
    Sleep(500);
    if (cancel.load())
        return stop(DownloadResult::Cancelled);
    // Set before the command goes out: an erase that reports failure may still have wiped the
    // area, and the log must not call it untouched.
    m_eraseSent = true;
    if (!m_target.WriteCommand(static_cast<uint8_t>(FirmwareCommand::Erase), kEraseDelayMs))
        return stop(DownloadResult::EraseFailed);
    Report("OK: Erase firmware download FLASH area success.", 0);
    Sleep(1000);
    if (cancel.load())
        return stop(DownloadResult::Cancelled);
    if (!m_target.WriteCommand(static_cast<uint8_t>(FirmwareCommand::StartDownload), 0))
        return stop(DownloadResult::StartFailed);
    Report("OK: Ready to firmware download. Press DOWNLOAD button!!", 0);
    return true;
}

bool FirmwareDownload::Transfer(const std::atomic<bool>& cancel, DownloadResult* result)
{
    const std::size_t size = m_image.size();
    std::size_t sent = 0;
    bool failed = false;
    int64_t lastReport = Now();
    // Also restarts the interval, so the next report from the loop comes at least reportIntervalMs
    // later.
    auto reportTransfer = [&] {
        char text[64];
        std::snprintf(text, sizeof text, "Transfer %zu/%zu bytes.", sent, size);
        // The product is at most 0x40000 * 100 = 26214400, which fits even a 32-bit size_t.
        Report(text, static_cast<int>(sent * 100 / size));
        lastReport = Now();
    };
    while (!cancel.load()) {
        // Four bytes, least significant first; a short last block is padded with zeros.
        const std::size_t n = std::min<std::size_t>(4, size - sent);
        // The six bytes 01 02 03 04 05 06 go out as 0x04030201 and then 0x00000605.
        uint32_t block = 0;
        for (std::size_t i = 0; i < n; ++i)
            block |= static_cast<uint32_t>(m_image[sent + i]) << (8 * i);
        // With 10 bytes this turns true at sent = 8, where n is 2. Only that block gets the long
        // delay before its reply is read.
        const bool last = size - sent <= 4;
        if (!m_target.WriteData(block, last ? kLastBlockDelayMs : 0)) {
            failed = true;
            break;
        }
        // Counted only after an accepted write, so a failed block is not part of m_bytesSent.
        sent += n;
        m_bytesSent = sent;
        if (sent >= size)
            break;
        if (Now() - lastReport >= m_timing.reportIntervalMs)
            reportTransfer();
    }
    // Sent whatever the interval says, so that the status shows the final count after a failure or
    // a cancel too.
    reportTransfer();
    // Here a failed block outranks a cancel, unlike in Prepare. A cancel that arrives with the
    // last block still stops the run: all bytes are written, but the start command is withheld.
    if (cancel.load() && !failed) {
        Report(kPrepareText, 0);
        *result = DownloadResult::Cancelled;
        return false;
    }
    if (failed) {
        Report(kPrepareText, 0);
        *result = DownloadResult::WriteFailed;
        return false;
    }
    // A revision equal to the constant still skips the test; the next higher number runs it.
    if (m_revision > kLastRevisionWithoutChecksum) {
        Report("Checking the checksum data of the download file!!", 100);
        uint32_t status = 0;
        // A status that cannot be read counts as a wrong sum. The zeros that pad the last block
        // add nothing, so the sum over the image alone is enough.
        if (!m_target.ReadStatus(&status) || status != ComputeChecksum(m_image)) {
            Report(kPrepareText, 0);
            *result = DownloadResult::ChecksumError;
            return false;
        }
    }
    // The last point where a cancel keeps the new program from being started; later it only ends
    // the wait.
    if (cancel.load()) {
        Report(kPrepareText, 0);
        *result = DownloadResult::Cancelled;
        return false;
    }
    // Set before the command and kept whatever the reply, which is ignored: the probe in
    // WaitForRestart decides whether the drive came back.
    m_startSent = true;
    m_target.WriteCommand(static_cast<uint8_t>(FirmwareCommand::StartApp), kStartAppDelayMs);
    Report(kPrepareText, 0);
    return true;
}

// Each attempt makes 79 pauses of waitStepMs, by default 79 * 120 = 9480 ms, and then probes once.
// Ten attempts take about 95 s, plus the probes and 5 s for each repeated start command.
DownloadResult FirmwareDownload::WaitForRestart(const std::atomic<bool>& cancel)
{
    for (int attempt = 0; attempt < kRestartAttempts; ++attempt) {
        int64_t lastReport = 0;
        for (int step = 0; step < kRestartWaitSteps; ++step) {
            const int64_t now = Now();
            // lastReport starts at 0 and means nothing yet, so step 0 reports without looking at
            // it. The figure reaches 100 at step 70 and stays there for the rest of the attempt.
            if (step == 0 || now - lastReport >= m_timing.reportIntervalMs) {
                Report(kRebootingText, step * 100 / 70);
                lastReport = now;
            }
            // exchange takes and clears the request in one move, so several presses between two
            // steps send one command.
            if (m_startRequested.exchange(false))
                m_target.WriteCommand(static_cast<uint8_t>(FirmwareCommand::StartApp),
                                      kStartAppDelayMs);
            // The last step has no pause, since the probe follows at once.
            if (step + 1 < kRestartWaitSteps) {
                Sleep(m_timing.waitStepMs);
                if (cancel.load())
                    return DownloadResult::Cancelled;
            }
        }
        Report(kPrepareText, 0);
        if (m_target.Probe() >= 0) {
            // The drive answers with its new program: the page shows the whole update done.
            Report(DownloadResultText(DownloadResult::Done), 100);
            return DownloadResult::Done;
        }
    }
    return DownloadResult::RestartTimedOut;
}

} // namespace app::firmware
