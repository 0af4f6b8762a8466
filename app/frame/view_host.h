#pragma once
// What the views and their pages ask of the main frame: the session they work on, the unit texts
// of the selected axis and their refresh after a unit change, and for the tuning pages the frame's
// capture settings, its trigger combo, its scope messages and the scope pane. The frame gives its
// views a FrameViewHost; tests give a fake.
#include "app/frame/capture_settings.h"

namespace app::session {
class DriveSession;
}
namespace fw {
class MessageReceiver;
}

namespace app::frame {

class ScopeLink;

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // The connection and drive list the views work on.
    virtual session::DriveSession& session() = 0;
    // The unit texts of position, velocity, acceleration and jerk of the selected axis.
    virtual const UnitTexts& unitTexts() const = 0;
    // Reads the selected axis's units again and shows them wherever the frame shows units.
    virtual void UpdateUnitStrings() = 0;

    // The frame as the receiver of the scope messages; null without a frame.
    virtual fw::MessageReceiver* frameWindow() { return nullptr; }
    // The capture settings the frame holds (trigger mode, manual-tuning flag); null without one.
    virtual ScopeCaptureSettings* frameCapture() { return nullptr; }
    // Shows the trigger of that index in the frame's trigger combo.
    virtual void SelectTriggerItem(int) {}
    // The scope pane's commands; null when there is no pane.
    virtual ScopeLink* scopeLink() const { return nullptr; }
};

} // namespace app::frame
