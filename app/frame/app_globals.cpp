#include "app/frame/app_globals.h"

#include "framework/looks.h"

int g_applicationLook = fw::kDefaultLook;
COutputWnd* g_outputWnd = nullptr;
