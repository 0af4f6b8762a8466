#include "app/frame/scope_link.h"

namespace app::frame {

ScopeStandIn::ScopeStandIn(QWidget* parent) : fw::FormView("CScopeDlg", 313, parent) {}

} // namespace app::frame
