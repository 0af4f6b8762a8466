#include "app/parameters/parameter_download.h"

#include "app/session/drive_session.h"
#include "app/session/switch_off_question.h"
#include "drivemodel/device_manager.h"
#include "framework/prompter.h"

#include <QStringList>

namespace app::parameters {

const char* const kControlWordReadFailed =
    "Can't read the Advanced Control Word. Nothing was downloaded.";

bool ConfirmParameterDownload(session::DriveSession& session, QWidget* parent)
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
    return session::AskAndSwitchOff(session, session::AxisScope::Device, parent, kQuestion)
           != session::SwitchOffAnswer::Stop;
}

std::optional<DeviceControlWords> ReadDeviceControlWords(session::DriveSession& session)
{
    const auto [first, count] = session.SelectedDeviceAxes();
    if (count == 0)
        return std::nullopt;
    DeviceControlWords out;
    out.first = first;
    for (std::size_t i = first; i < first + count; ++i) {
        uint16_t word = 0;
        if (!session.drives()[i]->ReadAdvancedControlWord(&word, 0))
            return std::nullopt;
        out.words.push_back(word);
    }
    return out;
}

uint16_t WithLinkBit(const session::DriveSession& session, uint16_t word)
{
    return session.connectionKind() == drivemodel::kLinkTcp ? static_cast<uint16_t>(word | 0x8000)
                                                            : static_cast<uint16_t>(word & 0x7FFF);
}

void BeginParameterDownload(session::DriveSession& session, const DeviceControlWords& words)
{
    const auto selected = static_cast<std::size_t>(session.currentDrive());
    if (selected < words.first || selected - words.first >= words.words.size()
        || selected >= session.drives().size())
        return;
    session.drives()[selected]->WriteAdvancedControlWord(
        WithLinkBit(session, words.words[selected - words.first]), 0);
}

std::vector<std::size_t> EndParameterDownload(session::DriveSession& session,
                                              const DeviceControlWords& words)
{
    std::vector<std::size_t> failed;
    for (std::size_t j = 0; j < words.words.size(); ++j) {
        const std::size_t drive = words.first + j;
        if (drive >= session.drives().size()
            || !session.drives()[drive]->WriteAdvancedControlWord(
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
    if (!closingFailed.empty()) {
        QStringList axes;
        for (std::size_t a : closingFailed)
            axes << QString::number(a + 1);
        text += QString("\nThe closing Advanced Control Word could not be written to axis %1: "
                        "the drive was left in download state.")
                    .arg(axes.join(", "));
    }
    return text;
}

} // namespace app::parameters
