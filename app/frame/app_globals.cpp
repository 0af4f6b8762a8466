/*
 * Defines the shared globals with the values they start from.
 */
#include "app/frame/app_globals.h"

#include "framework/looks.h"

namespace app::frame {

int g_applicationLook = fw::kDefaultLook;
COutputWnd* g_outputWnd = nullptr;

} // namespace app::frame
