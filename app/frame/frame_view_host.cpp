/*
 * Forwards each request of a view to the frame or its capture commands and keeps no copies, so
 * every call asks the frame anew.
 */
#include "app/frame/frame_view_host.h"

#include "app/frame/main_frame.h"

namespace app::frame {

session::DriveSession& FrameViewHost::session() { return m_frame.session(); }

const UnitTexts& FrameViewHost::unitTexts() const { return m_frame.captureCommands().unitTexts(); }

void FrameViewHost::UpdateUnitStrings() { m_frame.captureCommands().UpdateUnitStrings(); }

fw::MessageReceiver* FrameViewHost::frameWindow() { return &m_frame; }

ScopeCaptureSettings* FrameViewHost::frameCapture()
{
    // This points at the frame's live settings, so a view's write is seen by the capture commands.
    return &m_frame.captureCommands().captureSettings();
}

void FrameViewHost::SelectTriggerItem(int n) { m_frame.captureCommands().SelectTriggerItem(n); }

ScopeLink* FrameViewHost::scopeLink() const { return m_frame.scopeLink(); }

} // namespace app::frame
