#pragma once
// The set-up view's built pages by tab; null keeps the view's stand-in for a tab not built.
class QWidget;
namespace app::frame {
class ViewHost;
}

namespace pages {

class SetupPage;

SetupPage* MakeSetupPage(int tab, app::frame::ViewHost& host, QWidget* parent);

} // namespace pages
