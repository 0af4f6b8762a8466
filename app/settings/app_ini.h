#pragma once
// The program's settings file "Workspace.ini": one section "Property" of 91 keys, all loaded when
// the settings object is built and all saved at each save point.
#include "drivemodel/drive_types.h"
#include "platform/sys/ini.h"

#include <optional>
#include <string>
#include <utility>

namespace app::settings {

// Where a settings file of the given name lives: "Workspace.ini" in <documents>/Trelm_Servo/ when
// the file exists there, else in the current directory; a name with a folder in it stands as is.
std::string ResolveIniPath(const std::string& fileName, const std::string& documentsDir,
                           const std::string& currentDir);

class CIni {
public:
    static constexpr std::size_t kTextLimit = 260;

    // The path rule is applied once, here; a null name leaves the path empty.
    explicit CIni(const char* fileName);
    virtual ~CIni() = default;
    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    int GetInt(const char* key, int defaultValue) const;
    std::string GetString(const char* key, const char* defaultValue,
                          std::size_t size = kTextLimit) const;
    bool WriteInt(const char* key, int value);
    // Texts are written between double quotes, so leading and trailing blanks survive.
    bool WriteString(const char* key, const std::string& text);

    void SerializeInt(bool save, const char* key, int& member, int defaultValue);
    void SerializeString(bool save, const char* key, std::string& member, const char* defaultValue);

    const std::string& path() const { return m_path; }
    const std::string& section() const { return m_section; }

protected:
    // Runs many key reads or writes over one read of the file and, when saving, one write. A file
    // that is refused (not a regular file, too large, unreadable) reads as empty, and the save
    // keeps it under another name (RefusedFileName) before it writes the new one. A file without
    // write bits is neither moved nor replaced: the save answers false.
    void BeginExchange();
    bool EndExchange(bool save);
    // Why the file of the exchange running was refused, or None (Missing: there was none).
    trelm::sys::FileRefusal exchangeRefusal() const { return m_batchRefusal; }

private:
    std::optional<std::string> lookup(const char* key) const;
    bool store(const char* key, const std::string& value);

    std::string m_section;
    std::string m_path;
    std::optional<trelm::sys::IniDocument> m_batch;
    trelm::sys::FileRefusal m_batchRefusal = trelm::sys::FileRefusal::None;
};

// The first free name of "<path>.refused", "<path>.refused2", ..., where a refused settings file
// is kept.
std::string RefusedFileName(const std::string& path);

class CAppIni : public CIni {
public:
    // "Workspace.ini" by the path rule, then every key is loaded.
    CAppIni();
    explicit CAppIni(const char* fileName);
    ~CAppIni() override;

    void LoadSettings() { ExchangeSettings(false); }
    void SaveSettings() { ExchangeSettings(true); }
    void ExchangeSettings(bool save);

    // Number of saves so far, so callers can see that a save point was reached.
    int saveCount() const { return m_saveCount; }
    // The log line of a settings file refused at the load, once; empty when there is none.
    std::string TakeLoadNotice() { return std::exchange(m_loadNotice, {}); }

    // The link kind kept as deviceType: none for a number no kind has, as a file may hold any.
    std::optional<drivemodel::LinkKind> linkKind() const
    {
        return drivemodel::LinkKindFromNumber(deviceType);
    }
    // Keeps the kind's number, -1 for none.
    void setLinkKind(std::optional<drivemodel::LinkKind> kind)
    {
        deviceType = kind ? drivemodel::LinkKindNumber(*kind) : -1;
    }

    std::string motorInfoFileName;
    std::string db_motorModel;
    std::string db_manufacture;
    int manufactureID = 0;
    int deviceType = 0;
    std::string portName;
    std::string TcpIpAddress;
    int TcpIpPortNum = 0;
    int baudrate = 0;
    int bitrate = 0;
    int idBegin = 0;
    int idEnd = 0;
    int trTimeout = 0;
    int selTab = 0;
    int winSx = 0, winSy = 0;
    int jogWinShow = 0, jogSx = 0, jogSy = 0, jogVelocity = 0;
    int bplotWinShow = 0, bplotSx = 0, bplotSy = 0, bplotDx = 0, bplotDy = 0;
    int chartWinShow = 0, chartSx = 0, chartSy = 0, chartDx = 0, chartDy = 0;
    int rangeIndex = 0;
    int wave_command = 0, wave_type = 0, wave_magnitude = 0, wave_period = 0, wave_repeat = 0;
    int graphEnable[8] = {};
    int graphParameter[8] = {};
    int graphParameterSi[8] = {};
    int graphScale[8] = {};
    int graphColor[8] = {};
    int selectChart[8] = {};
    int enableChart[3] = {};
    int vc_response = 0;
    int cc_response = 0;
    std::string code;
    std::string firmware;

private:
    int m_saveCount = 0;
    std::string m_loadNotice;
};

// The program's one settings object; main builds it before the application object.
extern CAppIni* g_appIni;

} // namespace app::settings
