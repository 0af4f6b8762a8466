#pragma once

namespace app::frame {

// Command, pane, view and timer ids of the main window.

// Looks (the ribbon's Style menu offers 215-219).
constexpr int ID_VIEW_APPLOOK_WIN_2000 = 205;
constexpr int ID_VIEW_APPLOOK_OFF_XP = 206;
constexpr int ID_VIEW_APPLOOK_WIN_XP = 207;
constexpr int ID_VIEW_APPLOOK_OFF_2003 = 208;
constexpr int ID_VIEW_APPLOOK_VS_2005 = 209;
constexpr int ID_VIEW_APPLOOK_VS_2008 = 210;
constexpr int ID_VIEW_APPLOOK_OFF_2007_BLUE = 215;
constexpr int ID_VIEW_APPLOOK_OFF_2007_BLACK = 216;
constexpr int ID_VIEW_APPLOOK_OFF_2007_SILVER = 217;
constexpr int ID_VIEW_APPLOOK_OFF_2007_AQUA = 218;
constexpr int ID_VIEW_APPLOOK_WINDOWS_7 = 219;

constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_CONNECT_BTN = 32774;
constexpr int ID_DISCONNECT_BTN = 32777;
constexpr int ID_BTN_RESET = 32811;
constexpr int ID_BTN_PARM_IMPORT = 32795;
constexpr int ID_BTN_PARM_EXPORT = 32796;
constexpr int ID_BTN_STORE_PARM = 32782;
constexpr int ID_BTN_ENABLE = 32783;
constexpr int ID_BTN_HALT = 32779;
constexpr int ID_BTN_QUICK_STOP = 32786;
constexpr int ID_BTN_ERROR_RESET = 32785;
constexpr int ID_BTN_FIRMWARE = 32799;
constexpr int ID_BTN_OBJECT_DIC = 32810;
constexpr int ID_BTN_SOCPE = 32771;
constexpr int ID_BTN_CAPTION_BAR = 32809;
constexpr int ID_BTN_LOG = 32800;
constexpr int ID_BTN_LOG_CLEAR = 32778;
constexpr int ID_BTN_SAVE = 5003;
constexpr int ID_BTN_OPEN_SCOPE2 = 32816;
constexpr int ID_CAHNNEL_BTN = 32794;
constexpr int ID_CMB_TRIGGER = 32812;
constexpr int ID_EDIT_TRIGGER_DATA = 32814;
constexpr int ID_CMB_INTERVAL_TIME = 32805;
constexpr int ID_CMB_BUF_SIZE = 32793;
constexpr int ID_EDIT_RECORDING_TIME = 32806;
constexpr int ID_CHK_TRACK1 = 32797;
constexpr int ID_CHK_TRACK2 = 32798;
constexpr int ID_CHK_SYNC_LINE = 32813;

// Status-bar panes.
constexpr int ID_STATUSBAR_PANE1 = 120;
constexpr int ID_STATUSBAR_PANE2 = 121;

// Panes and bars.
constexpr int ID_VIEW_CAPTION_BAR = 221;
constexpr int IDD_TOOL_PANE = 317;
constexpr int IDD_SCOPE_PANE = 313;
constexpr int ID_VIEW_OUTPUTWND = 149;

// The four views' templates, in view index order: motion, drive set-up, I/O monitor, motion list.
constexpr int IDD_MOTION_VIEW = 310;
constexpr int IDD_SETUP_VIEW = 319;
constexpr int IDD_IOMONITOR_VIEW = 325;
constexpr int IDD_MOTIONLIST_VIEW = 321;
constexpr int kViewCount = 4;

// Main-frame timers.
constexpr int IDT_STATUS_POLL = 1000;
constexpr int kStatusPollPeriodMs = 100; // the status poll's period

} // namespace app::frame
