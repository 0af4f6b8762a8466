#pragma once
// The parameter file (*.ntpf): a header naming the device, then one TAB-separated line per object
// (index, subindex, value, name). The writer and both readers work on bytes; the dialog does the
// file access.
#include "drivemodel/sdo_info.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app::parameters {

// The header texts: what the writer puts into the file, or what a read found.
struct ParameterHeader {
    std::string productCode = "0x00000000";
    std::string revision = "0x00000000";
    std::string softwareVersion;
    std::string deviceName;
};

// One line the writer puts out: the value as shown in the dialog.
struct ParameterFileRow {
    uint16_t index = 0;
    uint8_t subIndex = 0;
    std::string value;
    std::string name;
};

// The whole file: the header lines (the device name only when not empty), then the rows, every
// line ending in CR LF.
std::string FormatParameterFile(const ParameterHeader& header,
                                const std::vector<ParameterFileRow>& rows);

// One object read from a file.
struct ParameterRecord {
    uint16_t index = 0;
    uint8_t subIndex = 0;
    uint32_t value = 0;
    uint8_t readType = 0;
    uint8_t writeType = 0; // 0: not writable
    std::string name;
    std::string unit;
    std::string range;
    // False when the value text does not fit the object's type, or the file ends inside it (cut):
    // the record is listed but never downloaded. valueText keeps the text as the file had it.
    bool fits = true;
    bool cut = false;
    std::string valueText;
};

struct ParameterFileContents {
    ParameterHeader header;
    std::vector<ParameterRecord> records; // index 0x2000 and above, in file order
    int skippedLines = 0;                 // lines that name no object
};

// Reads the records of a file. Lines end in CR LF, LF or CR (the last line may lack it, but a
// value that ends at the end of the file counts as cut off and does not fit); a line needs index,
// subindex and value (whitespace-separated) and an index up to 0xFFFF and a subindex up to 0xFF,
// or it is skipped and counted (blank lines are not counted). Header lines update the header
// texts of `start` (the device name is always cleared first). Each object is looked up in the
// lists in order; a found entry gives the types, unit and range, and its read type decides how
// the value is read. Objects below 0x2000 are dropped.
ParameterFileContents ReadParameterRecords(std::string_view bytes,
                                           const std::vector<const SdoInfoList*>& lookup,
                                           ParameterHeader start = {});

// The header as the offline import takes it: the product code from the third token of the first
// line, the revision from the second line, the software version and device name from their lines.
struct OfflineHeader {
    bool valid = false; // false when the first line gives no product code
    ParameterHeader header;
    uint32_t productCode = 0;
    float firmwareVersion = 0.0f;
};
OfflineHeader ReadParameterHeader(std::string_view bytes);

} // namespace app::parameters
