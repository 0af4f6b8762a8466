#pragma once
// The messages the frame sends the windows that work on the session (views, scope pane, object
// list) about the connection and the drive commands. All are sent synchronously on the UI thread.
#include "framework/messages.h"

namespace app::session {

constexpr unsigned WM_VIEW_REFRESH = fw::WM_USER + 100;
constexpr unsigned WM_VIEW_STOP = fw::WM_USER + 101;
constexpr unsigned WM_VIEW_HALT = fw::WM_USER + 103;
constexpr unsigned WM_VIEW_QUICKSTOP = fw::WM_USER + 104;

} // namespace app::session
