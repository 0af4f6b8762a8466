/*
 * Guards a command that needs its axes off by asking the user and, where an axis may be live,
 * switching the scope off first. Control passes from ending window jobs to the live check, then to
 * one of two questions, and the caller may write only on an answer other than Stop.
 */
#include "app/session/switch_off_question.h"

#include "app/session/drive_session.h"
#include "framework/prompter.h"

namespace app::session {

namespace {

SwitchOffAnswer notConnected(QWidget* parent, const SwitchOffQuestion& q)
{
    if (q.noConnection)
        fw::prompter().MessageBox(parent, q.noConnection, QString(), fw::MB_OK);
    return SwitchOffAnswer::Stop;
}

} // namespace

SwitchOffAnswer AskAndSwitchOff(DriveSession& session, AxisScope scope, QWidget* parent,
                                const SwitchOffQuestion& q)
{
    if (!SessionReachesDrives(session))
        return notConnected(parent, q);
    // A window's job writing to the device would go on between its rows and this command's
    // writes (and inside its questions): it is stopped first, and its window says so.
    session.EndJobsOnDevice(session.currentNode());
    // Checked again because the jobs were ended in between; the live check below needs drives that
    // can still be reached.
    if (!SessionReachesDrives(session))
        return notConnected(parent, q);
    if (!AnyAxisMayBeLive(session, scope)) {
        // A null question counts as agreement, so an idle scope goes straight to the connection
        // check.
        if (q.question
            && fw::prompter().MessageBox(parent, q.question, q.questionCaption,
                                         fw::MB_YESNO | q.questionIcon)
                   != fw::IDYES)
            return SwitchOffAnswer::Stop;
        return SessionReachesDrives(session) ? SwitchOffAnswer::Go : notConnected(parent, q);
    }
    if (fw::prompter().MessageBox(parent, q.servoOnQuestion, q.servoOnCaption,
                                  fw::MB_YESNO | fw::MB_ICONQUESTION)
        != fw::IDYES)
        return SwitchOffAnswer::Stop;
    const SwitchOffResult result = SwitchOff(session, scope);
    switch (result.outcome) {
    case SwitchOffOutcome::AllOff: return SwitchOffAnswer::GoSwitchedOff;
    case SwitchOffOutcome::NotConnected: return notConnected(parent, q);
    // One axis left on is enough to stop the command, and the user is told which.
    case SwitchOffOutcome::LeftOn:
        fw::prompter().MessageBox(parent, AxesLeftOnText(result.leftOn, q.notDone), QString(),
                                  fw::MB_OK | fw::MB_ICONWARNING);
        return SwitchOffAnswer::Stop;
    }
    return SwitchOffAnswer::Stop;
}

} // namespace app::session
