#pragma once
// Program-wide state shared by the frame, panes, views and dialogs (UI thread only).
#include "drivemodel/sdo_info.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceManager;
class COutputWnd;

// The connection handle of the drive library; negative while no connection is open.
extern int g_commHandle;
// Index of the selected drive object and the selected device's position in the scan list.
extern int g_curDrive;
extern int g_curNode;
// Number of drives found by the last scan.
extern int g_nodeCount;
// Kind of the open connection: 0 serial, 1 Kvaser CAN, 2 PEAK CAN, 3 and 4 other CAN, 5 TCP.
extern int g_connectionKind;
// One drive object per axis, node by node, axis 0 first; the list owns them.
extern std::vector<std::unique_ptr<CDeviceManager>> g_drives;
// The whole object list of the selected drive object; null without drives.
extern SdoInfoList* g_curObjectTable;
// Set by the firmware download when the drive answered after its restart: the next connect
// reuses the settings without its dialog.
extern bool g_reconnectAfterUpdate;
// Identity of the drive a firmware update is aimed at.
extern uint32_t g_targetProductCode;
extern uint32_t g_targetVendorId;
extern uint32_t g_targetRevision;
extern uint32_t g_targetSerialNumber;
extern std::string g_targetDeviceName;
extern std::string g_targetHardwareVersion;
extern std::string g_targetSoftwareVersion;
// The selected application look (205..219), kept in the program's own settings.
extern int g_applicationLook;
// The log pane, once the frame has created it; null before and after.
extern COutputWnd* g_outputWnd;

// The selected drive object, or null when there is none (no connection, or a connection whose
// scan found no drive).
CDeviceManager* SelectedDrive();
