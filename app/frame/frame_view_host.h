#pragma once
// What the main frame gives its views: its session, the unit texts and trigger combo of its
// capture commands, its scope pane, and itself as the receiver of the scope messages.
#include "app/frame/view_host.h"

namespace app::frame {

class CMainFrame;

class FrameViewHost : public ViewHost {
public:
    explicit FrameViewHost(CMainFrame& frame) : m_frame(frame) {}

    session::DriveSession& session() override;
    const UnitTexts& unitTexts() const override;
    void UpdateUnitStrings() override;
    fw::MessageReceiver* frameWindow() override;
    ScopeCaptureSettings* frameCapture() override;
    void SelectTriggerItem(int n) override;
    ScopeLink* scopeLink() const override;

private:
    CMainFrame& m_frame;
};

} // namespace app::frame
