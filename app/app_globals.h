#pragma once
// Program-wide state shared by the frame, panes, views and dialogs (UI thread only).

class COutputWnd;

// The connection handle of the drive library; negative while no connection is open.
extern int g_commHandle;
// Index of the selected drive object and the selected device's position in the scan list.
extern int g_curDrive;
extern int g_curNode;
// Number of drives found by the last scan.
extern int g_nodeCount;
// The selected application look (205..219), kept in the program's own settings.
extern int g_applicationLook;
// The log pane, once the frame has created it; null before and after.
extern COutputWnd* g_outputWnd;
