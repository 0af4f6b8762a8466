/*
 * Makes the view that belongs to an index and hands it back as its base type; an index outside 0
 * to 3 gives null.
 */
#include "pages/drive_views.h"

#include "pages/io_monitor_dlg.h"
#include "pages/motion_dlg.h"
#include "pages/motion_list_dlg.h"
#include "pages/setup_pages.h"

namespace pages {

fw::FormView* MakeDriveView(int index, app::frame::ViewHost& host, QWidget* parent,
                            CSetupDlg::PageMaker makeSetupPage)
{
    switch (index) {
    case 0: return new CMotionDlg(host, parent);
    case 1:
        // A caller that passes no maker gets the standard set-up pages.
        if (!makeSetupPage)
            makeSetupPage = &MakeSetupPage;
        return new CSetupDlg(host, parent, std::move(makeSetupPage));
    case 2: return new CIOMonitorDlg(host, parent);
    case 3: return new CMotionListDlg(host, parent);
    default: return nullptr;
    }
}

} // namespace pages
