#pragma once
// Private messages between the main frame, its views, panes and dialogs. All are sent
// synchronously on the UI thread.
#include "framework/messages.h"

constexpr unsigned WM_VIEW_REFRESH = fw::WM_USER + 100;
constexpr unsigned WM_VIEW_STOP = fw::WM_USER + 101;
constexpr unsigned WM_VIEW_HALT = fw::WM_USER + 103;
constexpr unsigned WM_VIEW_QUICKSTOP = fw::WM_USER + 104;
constexpr unsigned WM_DRIVE_SELECTED = fw::WM_USER + 106;
constexpr unsigned WM_SCOPE_CURRENT_TUNED = fw::WM_USER + 108;
constexpr unsigned WM_SCOPE_VELOCITY_TUNED = fw::WM_USER + 109;
constexpr unsigned WM_SCOPE_STOP = fw::WM_USER + 110;
constexpr unsigned WM_SCOPE_REARM = fw::WM_USER + 111;
constexpr unsigned WM_LIST_FILL_COMBO = fw::WM_APP + 1020;
constexpr unsigned WM_LIST_ITEM_EDITED = fw::WM_APP + 1021;
