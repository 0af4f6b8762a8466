/*
 * Gives the shared program state its start values: no connection, no drives.
 */
#include "app/app_globals.h"

#include "framework/looks.h"

int g_commHandle = -1;
int g_curDrive = 0;
int g_curNode = 0;
int g_nodeCount = 0;
int g_applicationLook = fw::kDefaultLook;
COutputWnd* g_outputWnd = nullptr;
