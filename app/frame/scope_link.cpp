#include "app/frame/scope_link.h"

ScopeStandIn::ScopeStandIn(QWidget* parent) : fw::FormView("CScopeDlg", 313, parent) {}
