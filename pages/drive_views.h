#pragma once
// The views the main frame switches between, made by index: 0 motion, 1 drive set-up, 2 I/O
// monitor, 3 motion list; other indexes give null (the frame keeps its placeholder).
#include "pages/setup_dlg.h"

namespace fw {
class FormView;
}

namespace pages {

fw::FormView* MakeDriveView(int index, app::frame::ViewHost& host, QWidget* parent,
                            CSetupDlg::PageMaker makeSetupPage = {});

} // namespace pages
