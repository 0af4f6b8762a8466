/*
 * Brackets the writing of parameter rows with the device's advanced control words.
 * ConfirmParameterDownload asks first, then BeginParameterDownload collects the words and opens
 * the selected axis. The words it returns must be kept while the rows are written, because
 * EndParameterDownload builds the closing words from them and not from a fresh read. The axis
 * positions that End reports as failed go to DownloadEndText, which joins them with the row job's
 * outcome into one message.
 */
#include "app/parameters/parameter_download.h"

#include "app/session/drive_session.h"
#include "app/session/switch_off_question.h"
#include "drivemodel/device_manager.h"
#include "framework/prompter.h"

#include <QStringList>

#include <algorithm>

namespace app::parameters {

namespace {

const char* const kControlWordReadFailed =
    "Can't read the Advanced Control Word. Nothing was downloaded.";

const char* const kSelectionChangedText =
    "Another drive was selected while the question was open. Nothing was written.";

// Reads the words of the target's axes; empty when a read fails or there is no device.
std::optional<DeviceControlWords> ReadDeviceControlWords(const session::DeviceTarget& target)
{
    // An empty axis list is refused too, so a returned set holds at least one word.
    if (!target || target.axes.empty())
        return std::nullopt;
    DeviceControlWords out;
    out.target = target;
    for (const session::DriveRef& axis : target.axes) {
        uint16_t word = 0;
        // One failed read discards the whole set, which keeps words[i] paired with axes[i]; the
        // begin and end steps both look words up by that position.
        if (!axis->ReadAdvancedControlWord(&word, 0))
            return std::nullopt;
        out.words.push_back(word);
    }
    return out;
}

} // namespace

bool ConfirmParameterDownload(session::DriveSession& session, const session::DeviceTarget& target,
                              QWidget* parent)
{
    static constexpr session::SwitchOffQuestion kQuestion = {
        .servoOnQuestion = "WARNING: Servo On state.\n\rDo you want to proceed with Servo Off and "
                           "Downlod Parameters?",
        .servoOnCaption = "Downlod Parameters",
        .question = "Do you want to download the changed parameters to the servo drive ?",
        .questionCaption = "Downlod Parameters",
        .questionIcon = fw::MB_ICONQUESTION,
        .noConnection = "Drive Disconnected.",
        .notDone = "Nothing was written."};
    if (session::AskAndSwitchOff(session, session::AxisScope::Device, parent, kQuestion)
        == session::SwitchOffAnswer::Stop)
        return false;
    // The question ran an event loop: a selection meanwhile refreshed the window's rows.
    if (!target || session.SelectedDrive() != target.axis) {
        fw::prompter().MessageBox(parent, kSelectionChangedText, QString(), fw::MB_OK);
        return false;
    }
    return true;
}

uint16_t WithLinkBit(const session::DriveSession& session, uint16_t word)
{
    // Only bit 15 changes: 0x0003 becomes 0x8003 over TCP, and 0x8003 becomes 0x0003 on another
    // link. The casts bring the int results of the bit operations back to 16 bits.
    return session.connectionKind() == drivemodel::kLinkTcp ? static_cast<uint16_t>(word | 0x8000)
                                                            : static_cast<uint16_t>(word & 0x7FFF);
}

std::optional<DeviceControlWords> BeginParameterDownload(session::DriveSession& session,
                                                         const session::DeviceTarget& target,
                                                         QWidget* parent)
{
    // Reading comes before the first write, so a failed read returns with no control word changed.
    auto words = ReadDeviceControlWords(target);
    if (!words) {
        fw::prompter().MessageBox(parent, kControlWordReadFailed, QString(), fw::MB_OK);
        return std::nullopt;
    }
    const auto& axes = words->target.axes;
    // The selected axis's position in the list is also the position of its word. If the axis is
    // not in the list, no word is written here, but the set is still returned.
    const auto selected = std::find(axes.begin(), axes.end(), words->target.axis);
    if (selected != axes.end() && selected - axes.begin() < std::ssize(words->words))
        (*selected)->WriteAdvancedControlWord(
            WithLinkBit(session, words->words[static_cast<std::size_t>(selected - axes.begin())]),
            0);
    return words;
}

std::vector<std::size_t> EndParameterDownload(session::DriveSession& session,
                                              const DeviceControlWords& words)
{
    std::vector<std::size_t> failed;
    // A failed write does not end the loop, so the remaining axes still get their closing word.
    for (std::size_t j = 0; j < words.words.size(); ++j) {
        // The bounds test comes first and short-circuits, so a word without a matching axis counts
        // as failed and is not used to index the list. For example, a word read as 0x0010 is
        // closed as 0x8013 over TCP and as 0x0013 otherwise.
        if (j >= words.target.axes.size()
            || !words.target.axes[j]->WriteAdvancedControlWord(
                static_cast<uint16_t>(WithLinkBit(session, words.words[j]) | 3), 0))
            failed.push_back(j);
    }
    return failed;
}

QString DownloadEndText(const RowJob::Outcome& o, std::size_t written,
                        const std::vector<std::size_t>& closingFailed)
{
    if (o.end == RowJob::End::LinkLost)
        return RowJobLinkLostText(o)
               + "\nThe drive was left without its closing Advanced Control Word: connect again "
                 "and download once more.";
    QString text;
    // The order sets which result is named first: a stopped job, then failed rows, then a failed
    // closing word. A stop after 40 of 100 rows reads "40 of 100 rows written".
    if (o.end != RowJob::End::Done)
        text = QString("Download stopped: %1 of %2 rows written.").arg(written).arg(o.total);
    else if (o.failed > 0)
        text = QString("Download not completed: %1 of %2 rows failed or were refused.")
                   .arg(o.failed)
                   .arg(o.total);
    else if (!closingFailed.empty())
        text = "Download not completed.";
    else
        text = "Download Completed";
    // Added to whichever text was chosen above, so a stopped download reports its unclosed axes
    // too.
    if (!closingFailed.empty()) {
        QStringList axes;
        // Positions count from 0 but are shown from 1: positions 0 and 2 appear as "1, 3".
        for (std::size_t a : closingFailed)
            axes << QString::number(a + 1);
        text += QString("\nThe closing Advanced Control Word could not be written to axis %1: "
                        "the drive was left in download state.")
                    .arg(axes.join(", "));
    }
    return text;
}

} // namespace app::parameters
