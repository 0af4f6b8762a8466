#pragma once

namespace app::frame {

// The program's look and its log pane, shared by the frame and the pages (UI thread only).

class COutputWnd;

// The selected application look (205..219), kept in the program's own settings.
extern int g_applicationLook;
// The log pane, once the frame has created it; null before and after.
extern COutputWnd* g_outputWnd;

} // namespace app::frame
