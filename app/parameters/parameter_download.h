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
    session::DeviceTarget target; // the device the words were read from, its selected axis
    std::vector<uint16_t> words;  // one per axis of the target, as read
};

// Asks before a download or an axis copy to the target (the servo-on variant when an axis of the
// device may be live, which "Yes" then switches off); false when no drive is reached (which it
// says), not confirmed, an axis could not be switched off (which it says), or another drive was
// selected while the question was open (which it says: the rows shown are no longer the target's).
bool ConfirmParameterDownload(session::DriveSession& session, const session::DeviceTarget& target,
                              QWidget* parent);

// Bit 15 set on a TCP link, cleared on the others.
uint16_t WithLinkBit(const session::DriveSession& session, uint16_t word);
// Reads the words of the target's axes, then writes the selected axis its word with the link bit;
// the words read, or nothing when a read fails or there is no device (which it says: the download
// or copy writes nothing then).
std::optional<DeviceControlWords> BeginParameterDownload(session::DriveSession& session,
                                                         const session::DeviceTarget& target,
                                                         QWidget* parent);
// Writes every axis's own word with the link bit and bits 0 and 1; the axes (0 = the device's
// first) whose write failed and so were left in download state.
std::vector<std::size_t> EndParameterDownload(session::DriveSession& session,
                                              const DeviceControlWords& words);

// The closing message of a download or an axis copy: completed only when every row and every
// closing word was written; a lost link says that no closing word was written.
QString DownloadEndText(const RowJob::Outcome& outcome, std::size_t written,
                        const std::vector<std::size_t>& closingFailed);

} // namespace app::parameters
