/*
 * Turns a tab number into a newly built page, handing the host and the parent on to its
 * constructor.
 */
#include "pages/setup_pages.h"

#include "pages/setup_current_dlg.h"
#include "pages/setup_brake_dlg.h"
#include "pages/setup_dlg.h"
#include "pages/setup_feedback_dlg.h"
#include "pages/setup_motor_dlg.h"
#include "pages/setup_unit_dlg.h"
#include "pages/setup_velocity_dlg.h"

namespace pages {

// Each call with a listed tab allocates another widget, so a caller that passes no parent has to
// delete the result itself.
SetupPage* MakeSetupPage(int tab, app::frame::ViewHost& host, QWidget* parent)
{
    switch (tab) {
    case CSetupDlg::kMotor: return new CSetupMotorDlg(host, parent);
    case CSetupDlg::kFeedback: return new CSetupFeedbackDlg(host, parent);
    case CSetupDlg::kUnit: return new CSetupUnitDlg(host, parent);
    case CSetupDlg::kBrake: return new CSetupBrakeDlg(host, parent);
    case CSetupDlg::kCurrentTuning: return new CSetupCurrentDlg(host, parent);
    case CSetupDlg::kVelocityTuning: return new CSetupVelocityDlg(host, parent);
    default: return nullptr;
    }
}

} // namespace pages
