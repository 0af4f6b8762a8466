#include "app/frame/app_globals.h"

#include "drivemodel/device_manager.h"
#include "framework/looks.h"

int g_commHandle = -1;
int g_curDrive = 0;
int g_curNode = 0;
int g_nodeCount = 0;
int g_connectionKind = 1;
std::vector<std::unique_ptr<CDeviceManager>> g_drives;
SdoInfoList* g_curObjectTable = nullptr;
bool g_reconnectAfterUpdate = false;
uint32_t g_targetProductCode = 0;
uint32_t g_targetVendorId = 0;
uint32_t g_targetRevision = 0;
uint32_t g_targetSerialNumber = 0;
std::string g_targetDeviceName;
std::string g_targetHardwareVersion;
std::string g_targetSoftwareVersion;
int g_applicationLook = fw::kDefaultLook;
COutputWnd* g_outputWnd = nullptr;

CDeviceManager* SelectedDrive()
{
    if (g_curDrive < 0 || static_cast<std::size_t>(g_curDrive) >= g_drives.size())
        return nullptr;
    return g_drives[static_cast<std::size_t>(g_curDrive)].get();
}
