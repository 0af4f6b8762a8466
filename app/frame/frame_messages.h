#pragma once
// Private messages to the main frame: from its tool pane when a drive was selected, and from the
// tuning pages about their scope captures. All are sent synchronously on the UI thread.
#include "framework/messages.h"

namespace app::frame {

constexpr unsigned WM_DRIVE_SELECTED = fw::WM_USER + 106;
constexpr unsigned WM_SCOPE_CURRENT_TUNED = fw::WM_USER + 108;
constexpr unsigned WM_SCOPE_VELOCITY_TUNED = fw::WM_USER + 109;
constexpr unsigned WM_SCOPE_STOP = fw::WM_USER + 110;
constexpr unsigned WM_SCOPE_REARM = fw::WM_USER + 111;

} // namespace app::frame
