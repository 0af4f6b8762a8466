// The parameter file readers: counts and records stay consistent with the bytes, a record that
// fits its type and was not cut is written and read back the same, and the offline header reader
// takes any bytes.
#include "app/parameters/parameter_file.h"

#include "fuzz/fuzz_support.h"

#include <algorithm>

using namespace app::parameters;

namespace {

// One entry per value type, as a drive object's parameter list holds them.
const SdoInfoList& lookupList()
{
    static const SdoInfoList list = [] {
        SdoInfoList l;
        for (uint8_t type = 1; type <= 9; ++type)
            l.emplace_back(0, type, type, static_cast<uint16_t>(0x2000 + type), 0, "typed", "unit",
                           "range");
        l.emplace_back(0, 8, 0, 0x200A, 1, "read only", "unit", "range");
        l.emplace_back(0, 10, 10, 0x200B, 0, "text", "", "");
        return l;
    }();
    return list;
}

bool plainText(const std::string& s)
{
    return s.find('\r') == std::string::npos && s.find('\n') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ParameterHeader start;
    start.deviceName = "kept from before";
    start.softwareVersion = "1.0";
    const ParameterFileContents read = ReadParameterRecords(bytes, {&lookupList()}, start);

    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'))
                       + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r')) + 1;
    FUZZ_CHECK(read.skippedLines >= 0);
    FUZZ_CHECK(read.records.size() + static_cast<std::size_t>(read.skippedLines) <= lines);
    std::vector<ParameterFileRow> rows;
    for (const ParameterRecord& r : read.records) {
        FUZZ_CHECK(r.index >= 0x2000);
        FUZZ_CHECK(!(r.cut && r.fits));
        FUZZ_CHECK(r.fits || r.value == 0 || r.cut);
        FUZZ_CHECK(!r.valueText.empty());
        if (r.fits && plainText(r.name))
            rows.push_back({r.index, r.subIndex, r.valueText, r.name});
    }

    // Written as the program writes it and read again: the same records, none cut.
    ParameterHeader header = read.header;
    if (!plainText(header.deviceName)
        || header.deviceName.find_first_of(" \t\v\f") != std::string::npos)
        header.deviceName.clear();
    const std::string written = FormatParameterFile(header, rows);
    const ParameterFileContents again = ReadParameterRecords(written, {&lookupList()});
    FUZZ_CHECK(again.skippedLines == 0);
    FUZZ_CHECK(again.records.size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParameterRecord& r = again.records[i];
        FUZZ_CHECK(r.index == rows[i].index && r.subIndex == rows[i].subIndex);
        FUZZ_CHECK(r.valueText == rows[i].value);
        FUZZ_CHECK(r.name == rows[i].name);
        FUZZ_CHECK(r.fits && !r.cut);
        const auto original =
            std::find_if(read.records.begin(), read.records.end(), [&](const ParameterRecord& o) {
                return o.fits && o.index == r.index && o.subIndex == r.subIndex
                       && o.valueText == r.valueText;
            });
        FUZZ_CHECK(original != read.records.end() && original->value == r.value);
    }

    const OfflineHeader offline = ReadParameterHeader(bytes);
    FUZZ_CHECK(offline.valid || offline.productCode == 0);
    return 0;
}
