// The settings file: any bytes load; the document writes back what it read and a value set is
// read back as set; the program's settings, saved and loaded again, are what was loaded.
#include "app/settings/app_ini.h"
#include "platform/sys/ini.h"

#include "fuzz/fuzz_support.h"

#include <fstream>
#include <sstream>

using trelm::sys::IniDocument;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A value the document keeps as it is: no line end, no blanks at its ends, no quotes around it.
bool plainValue(std::string_view v)
{
    if (v.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (!v.empty()
        && (std::string_view(" \t").find(v.front()) != std::string_view::npos
            || std::string_view(" \t").find(v.back()) != std::string_view::npos))
        return false;
    return !(v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t split = input.byte();
    const std::string_view text = input.restText();

    // The document: written out and parsed again, it writes the same text and answers the same.
    const IniDocument doc = IniDocument::parse(text);
    const std::string once = doc.text();
    const IniDocument reparsed = IniDocument::parse(once);
    FUZZ_CHECK(reparsed.text() == once);

    // A key set is read back as set; the rest of the text stays.
    const std::string_view probe = text.substr(0, std::min<std::size_t>(split % 16, text.size()));
    if (plainValue(probe) && probe.find_first_of("=[]") == std::string_view::npos) {
        IniDocument edited = IniDocument::parse(text);
        edited.set("Fuzz", "Key", probe);
        const auto got = IniDocument::parse(edited.text()).get("Fuzz", "Key");
        FUZZ_CHECK(got.has_value() && *got == probe);
        FUZZ_CHECK(edited.text().size() >= once.size());
    }

    // The program's settings: loaded, saved, loaded and saved again give the same file.
    const std::string path = std::string(fuzz::scratchDir()) + "/Workspace.ini";
    spit(path, text);
    {
        app::settings::CAppIni settings(path.c_str());
        settings.SaveSettings();
    }
    const std::string first = slurp(path);
    {
        app::settings::CAppIni settings(path.c_str());
        settings.SaveSettings();
    }
    FUZZ_CHECK(slurp(path) == first);
    return 0;
}
