#pragma once
// A virtual CAN channel in a directory of the test's own, and connections of the library to it
// through either CAN device.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "drivelink/src/canopen_cia301.h"
#include "drivelink/src/canopen_comm_can.h"
#include "drivelink/src/devices/peak_system_can.h"
#include "drivelink/tools/vcan_link.h"

namespace drivelink::e2e {

enum class CanDevice { Kvaser, Peak };

// A fresh directory for the virtual channels, also named as the interface tree so that no
// interface of the machine is listed; removed on destruction. The path is empty when it could
// not be made.
class VcanDir {
public:
    VcanDir()
    {
        char pattern[] = "/tmp/trelm-e2e-can-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_path = pattern;
        setenv("TRELM_VCAN_DIR", m_path.c_str(), 1);
        setenv("TRELM_SYSFS_ROOT", m_path.c_str(), 1);
    }
    ~VcanDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    VcanDir(const VcanDir&) = delete;
    VcanDir& operator=(const VcanDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A connection to virtual channel `channel` through the device (opened and on the bus, no nodes
// scanned), or null with the reason in *error. The PEAK device reaches it as the first USB bus
// row, which stands for the first channel listed: with a VcanDir, the only one there is.
inline std::unique_ptr<CanOpenCia301> openCanLink(CanDevice kind, const std::string& channel,
                                                  std::string* error)
{
    if (kind == CanDevice::Kvaser)
        return tools::openVcanConnection(channel, error);
    auto device = std::make_unique<PeakSystemCan>("PCAN_USBBUS1", tools::kVcanBitRate, 0, 0, 0);
    if (device->Open() < 0 || device->Start() < 0) {
        *error = "cannot open PCAN_USBBUS1 for \"" + channel + "\": " + device->statusText();
        return nullptr;
    }
    return std::make_unique<CanOpenCia301>(new CanOpenCommCan(device.release()));
}

} // namespace drivelink::e2e
