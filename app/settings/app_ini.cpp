/*
 * Maps the fields of one settings object to keys of one ini section, in both directions. Loading
 * and saving run through the same ExchangeSettings list, where a flag picks the direction, so a
 * key and its default are stated once. BeginExchange reads the file into an in-memory batch, the
 * Serialize calls work on that batch, and EndExchange writes it back when saving and drops it.
 * Outside such a pair each single read or write goes to the file itself.
 */
#include "app/settings/app_ini.h"

#include "platform/sys/file_saver.h"
#include "platform/sys/paths.h"

#include <cstdio>
#include <string_view>

#include <sys/stat.h>

namespace app::settings {

// Null until the code that builds the settings object assigns it; the CAppIni constructors do not.
CAppIni* g_appIni = nullptr;

namespace {
constexpr const char* kSettingsName = "Workspace.ini";

std::string RefusalNotice(const std::string& path, trelm::sys::FileRefusal refusal)
{
    using trelm::sys::FileRefusal;
    // None and Missing would also fall to the last text, so the caller must filter them out first.
    const char* why = refusal == FileRefusal::NotRegular ? "it is not a regular file"
                      : refusal == FileRefusal::TooLarge ? "it is larger than 1 MB"
                                                         : "it cannot be read";
    return "The settings file " + path + " was not read: " + why
           + ". The program started with its default settings; the file will be kept as "
           + RefusedFileName(path) + " when the settings are saved.";
}

} // namespace

std::string ResolveIniPath(const std::string& fileName, const std::string& documentsDir,
                           const std::string& currentDir)
{
    using trelm::sys::joinPath;
    // Only the exact bare name gets the documents lookup: "./Workspace.ini" is returned as is, and
    // "other.ini" goes straight to the current directory.
    if (fileName == kSettingsName) {
        std::string inDocuments = joinPath(joinPath(documentsDir, "Trelm_Servo"), fileName);
        if (trelm::sys::fileExists(inDocuments))
            return inDocuments;
    } else if (fileName.find('/') != std::string::npos) {
        return fileName;
    }
    return joinPath(currentDir, fileName);
}

CIni::CIni(const char* fileName) : m_section("Property")
{
    if (fileName)
        m_path = ResolveIniPath(fileName, trelm::sys::documentsDir(), trelm::sys::currentDir());
}

std::optional<std::string> CIni::lookup(const char* key) const
{
    // During an exchange the batch answers, so values stored earlier in the same exchange are seen
    // before they reach the disk.
    if (m_batch)
        return m_batch->get(m_section, key);
    return trelm::sys::IniDocument::load(m_path).get(m_section, key);
}

bool CIni::store(const char* key, const std::string& value)
{
    // True here only means the value is in the batch; whether it reaches the file is the answer of
    // EndExchange.
    if (m_batch) {
        m_batch->set(m_section, key, value);
        return true;
    }
    return trelm::sys::iniWriteString(m_path, m_section, key, value);
}

int CIni::GetInt(const char* key, int defaultValue) const
{
    auto v = lookup(key);
    // The default stands in both for a missing key and for text that does not parse as an integer.
    return v ? trelm::sys::iniParseInt(*v).value_or(defaultValue) : defaultValue;
}

std::string CIni::GetString(const char* key, const char* defaultValue, std::size_t size) const
{
    std::string v = lookup(key).value_or(defaultValue ? defaultValue : "");
    // The limit counts bytes and also cuts the default: with the usual 260, a 300-byte value keeps
    // its first 260.
    if (v.size() > size)
        v.resize(size);
    return v;
}

bool CIni::WriteInt(const char* key, int value) { return store(key, std::to_string(value)); }

bool CIni::WriteString(const char* key, const std::string& text)
{
    return store(key, "\"" + text + "\"");
}

void CIni::SerializeInt(bool save, const char* key, int& member, int defaultValue)
{
    if (save)
        WriteInt(key, member);
    else
        member = GetInt(key, defaultValue);
}

void CIni::SerializeString(bool save, const char* key, std::string& member,
                           const char* defaultValue)
{
    if (save)
        WriteString(key, member);
    else
        member = GetString(key, defaultValue);
}

// With ".refused" and ".refused2" both taken, the loop goes on to return ".refused3". Using lstat
// makes a dangling symbolic link count as taken too.
std::string RefusedFileName(const std::string& path)
{
    std::string name = path + ".refused";
    struct stat st {};
    for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n)
        name = path + ".refused" + std::to_string(n);
    return name;
}

// Must be paired with EndExchange, since lookups and stores stay on the batch until it is dropped.
// A missing file is turned into None, so a first start neither raises a notice nor makes the save
// try to rename a file that isn't there.
void CIni::BeginExchange()
{
    m_batch = trelm::sys::IniDocument::load(m_path, &m_batchRefusal);
    if (m_batchRefusal == trelm::sys::FileRefusal::Missing)
        m_batchRefusal = trelm::sys::FileRefusal::None;
}

// The order matters: the read-only check comes before the rename, and the new file is written only
// if the rename worked. A load, or an empty path, writes nothing and answers true.
bool CIni::EndExchange(bool save)
{
    bool ok = true;
    if (save && m_batch && !m_path.empty()) {
        // A refused file is the user's: it is moved aside, never written over. A read-only one
        // is the user's frozen settings and stays in place, unsaved.
        if (trelm::sys::saveRefusal(m_path) == trelm::sys::SaveFailure::ReadOnly)
            ok = false;
        else if (m_batchRefusal != trelm::sys::FileRefusal::None)
            ok = std::rename(m_path.c_str(), RefusedFileName(m_path).c_str()) == 0;
        ok = ok && m_batch->save(m_path);
    }
    // Dropping the batch sends later single reads and writes back to the file.
    m_batch.reset();
    m_batchRefusal = trelm::sys::FileRefusal::None;
    return ok;
}

CAppIni::CAppIni() : CAppIni(kSettingsName) {}

// The load replaces the zero initializers of the members, so a key absent from the file ends with
// its default from ExchangeSettings, such as 3000000 for baudrate.
CAppIni::CAppIni(const char* fileName) : CIni(fileName) { LoadSettings(); }

// Destroying the object is itself a save point, so the folder of the file must still exist then.
CAppIni::~CAppIni() { SaveSettings(); }

void CAppIni::ExchangeSettings(bool save)
{
    // Static storage lets the captureless lambdas below index these tables.
    static constexpr int kColors[8] = {0xFF,     0xC27700, 0xFF00,   0xE4FF00,
                                       0xFF005F, 0xA7A7FF, 0x279D2F, 0xF29661};
    static constexpr int kCharts[8] = {0, 0, 1, 1, 2, 2, 3, 3};

    BeginExchange();
    // Has to run before EndExchange, which resets the refusal.
    if (!save && exchangeRefusal() != trelm::sys::FileRefusal::None)
        m_loadNotice = RefusalNotice(path(), exchangeRefusal());
    SerializeString(save, "motorInfoFileName", motorInfoFileName, "");
    // The key texts are the file's format: changing one makes values stored under the old text
    // load as defaults.
    SerializeInt(save, "manufacture ID", manufactureID, 0);
    SerializeString(save, "db_manufacture", db_manufacture, "");
    SerializeString(save, "db_motorModel", db_motorModel, "");
    SerializeInt(save, "deviceType", deviceType, 0);
    SerializeString(save, "portName", portName, "");
    SerializeString(save, "TcpIpAddress", TcpIpAddress, "169.254.1.1");
    SerializeInt(save, "TcpIpPortNum", TcpIpPortNum, 11000);
    SerializeInt(save, "baudrate", baudrate, 3000000);
    SerializeInt(save, "bitrate", bitrate, 0);
    SerializeInt(save, "idBegin", idBegin, 1);
    SerializeInt(save, "idEnd", idEnd, 2);
    SerializeInt(save, "trTimeout", trTimeout, 30);
    SerializeInt(save, "selTab", selTab, 0);
    SerializeInt(save, "winSx", winSx, 0);
    SerializeInt(save, "winSy", winSy, 0);
    SerializeInt(save, "jogWinShow", jogWinShow, 0);
    SerializeInt(save, "jogSx", jogSx, 0);
    SerializeInt(save, "jogSy", jogSy, 0);
    SerializeInt(save, "jogVelocity", jogVelocity, 100);
    SerializeInt(save, "bplotWinShow", bplotWinShow, 0);
    SerializeInt(save, "bplotSx", bplotSx, 0);
    SerializeInt(save, "bplotSy", bplotSy, 0);
    SerializeInt(save, "bplotDx", bplotDx, 600);
    SerializeInt(save, "bplotDy", bplotDy, 300);
    SerializeInt(save, "chartWinShow", chartWinShow, 0);
    SerializeInt(save, "chartSx", chartSx, 0);
    SerializeInt(save, "chartSy", chartSy, 0);
    SerializeInt(save, "chartDx", chartDx, 800);
    SerializeInt(save, "chartDy", chartDy, 400);
    SerializeInt(save, "rangeIndex", rangeIndex, 6);
    SerializeInt(save, "wave_command", wave_command, 0);
    SerializeInt(save, "wave_type", wave_type, 0);
    SerializeInt(save, "wave_magnitude", wave_magnitude, 1000);
    SerializeInt(save, "wave_period", wave_period, 1000);
    SerializeInt(save, "wave_repeat", wave_repeat, 10);
    // Keys count from 1 while the array counts from 0: graphColor[0] is stored as "graphColor1"
    // and defaults to kColors[0].
    auto serializeArray = [&](const char* stem, int* values, int count, auto defaultOf) {
        for (int i = 0; i < count; ++i) {
            const std::string key = stem + std::to_string(i + 1);
            SerializeInt(save, key.c_str(), values[i], defaultOf(i));
        }
    };
    serializeArray("graphEnable", graphEnable, 8, [](int) { return 0; });
    serializeArray("graphParameter", graphParameter, 8, [](int) { return 0; });
    serializeArray("graphParameterSi", graphParameterSi, 8, [](int) { return 0; });
    serializeArray("graphScale", graphScale, 8, [](int) { return 9; });
    serializeArray("graphColor", graphColor, 8, [](int i) { return kColors[i]; });
    // By default neighbours share a chart number: selectChart1 and selectChart2 get 0,
    // selectChart7 and selectChart8 get 3.
    serializeArray("selectChart", selectChart, 8, [](int i) { return kCharts[i]; });
    serializeArray("enableChart", enableChart, 3, [](int i) { return i == 0 ? 1 : 0; });
    SerializeInt(save, "vc_response", vc_response, 50);
    SerializeInt(save, "cc_response", cc_response, 50);
    SerializeString(save, "code", code, "K");
    SerializeString(save, "firmware", firmware, "xxx.bin");
    EndExchange(save);
    if (save)
        ++m_saveCount;
}

} // namespace app::settings
