#pragma once
// The advanced control words around a parameter download or an axis copy: every axis's word is
// read before anything is written, the selected axis gets its word with the link bit at the
// start, and every axis its own word with the link bit and bits 0 and 1 at the end.
#include "app/parameters/row_job.h"
#include "app/session/drive_session.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

namespace app::parameters {

struct DeviceControlWords {
    std::size_t first = 0;       // the device's first drive object in the session's drive list
    std::vector<uint16_t> words; // one per axis, as read
};

// Asks before a download or an axis copy (the servo-on variant when an axis of the device may be
// live, which "Yes" then switches off); false when no drive is reached (which it says), not
// confirmed, or an axis could not be switched off (which it says).
bool ConfirmParameterDownload(session::DriveSession& session, QWidget* parent);

// The message when a word cannot be read; the download or copy writes nothing then.
extern const char* const kControlWordReadFailed;

// Reads the words of the selected device's axes; empty when a read fails or there is no device.
std::optional<DeviceControlWords> ReadDeviceControlWords(session::DriveSession& session);
// Bit 15 set on a TCP link, cleared on the others.
uint16_t WithLinkBit(const session::DriveSession& session, uint16_t word);
// Writes the selected axis's word with the link bit.
void BeginParameterDownload(session::DriveSession& session, const DeviceControlWords& words);
// Writes every axis's own word with the link bit and bits 0 and 1; the axes (0 = the device's
// first) whose write failed and so were left in download state.
std::vector<std::size_t> EndParameterDownload(session::DriveSession& session,
                                              const DeviceControlWords& words);

// The closing message of a download or an axis copy: completed only when every row and every
// closing word was written; a lost link says that no closing word was written.
QString DownloadEndText(const RowJob::Outcome& outcome, std::size_t written,
                        const std::vector<std::size_t>& closingFailed);

} // namespace app::parameters
