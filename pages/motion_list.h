#pragma once
// The motion list without its window: the 16 records of 13 values, the motion-list file (*.mlf)
// writer and its strict reader, the mode short codes, the mapping of next-motion values to
// combo items and grid texts, and the labels and units of a record's fields by mode.
#include "app/frame/capture_settings.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pages {

constexpr int kMotionCount = 16;
constexpr int kFieldCount = 13;
// Items before the "Motion m" items of the next-motion combos: the actions 0 to 4.
constexpr int kNextActionCount = 5;
// The record base before the first upload.
constexpr uint16_t kDefaultRecordBase = 10000;

// One motion: value k (1 to 12) is subindex k of the drive's record; value 0 is carried in files
// only.
struct MotionRecordRow {
    std::array<int32_t, kFieldCount> field{};
    int32_t& operator[](int k) { return field[static_cast<std::size_t>(k)]; }
    int32_t operator[](int k) const { return field[static_cast<std::size_t>(k)]; }
    bool operator==(const MotionRecordRow&) const = default;
};
using MotionTable = std::array<MotionRecordRow, kMotionCount>;

// Field indexes.
enum Field : int {
    kSpare = 0,
    kMode = 1,
    kTarget = 2,
    kParameter1 = 3,
    kConditionTypeA = 7,
    kConditionValueA = 8,
    kNextMotionA = 9,
    kConditionTypeB = 10,
    kConditionValueB = 11,
    kNextMotionB = 12,
};

// The range of values a field's drive type holds.
struct FieldRange {
    int64_t min;
    int64_t max;
};
FieldRange RangeOfField(int k);

// The mode text of grid row 1 (low 8 bits of the mode, signed); "-" for an unknown mode.
const char* MotionModeShortCode(int32_t mode);

// The file text: 16 lines of 13 decimal values separated by TAB, each line ended by CR LF.
std::string WriteMotionList(const MotionTable& table);

// Reads a whole file's bytes. On any fault returns nothing and sets error to a message naming
// the line and value; the caller's table is untouched then. A last line without its line end is
// such a fault: the file was cut short.
std::optional<MotionTable> ReadMotionList(std::string_view bytes, QString* error);

// The values as the summary after an import lists them: each followed by TAB, lines by CR LF.
QString MotionListSummary(const MotionTable& table);

// The item of a next-motion combo for a value: 0 to 4 the action, record base + m the item of
// motion m; -1 (no item) for any other value.
int NextMotionItem(int32_t value, uint16_t recordBase);
// The grid text of a next-motion value: "Motion m" for record base + m, the number otherwise.
QString NextMotionText(int32_t value, uint16_t recordBase);

// A combo's items: text and value.
struct ComboItem {
    const char* text;
    int value;
};
// Mode combo items, in list order.
extern const std::array<ComboItem, 6> kModeItems;
// The texts of condition types 0 to 0x0A, and of the digital-output variants.
struct ConditionItem {
    QString text;
    int value;
};
std::array<ConditionItem, 19> ConditionItems();
// Texts of the next-motion actions 0 to 4.
extern const std::array<const char*, kNextActionCount> kNextActionTexts;
// Homing methods offered, in list order (1 to 37, then -3 and -4).
std::array<int, 39> HomingMethods();

// Label and unit texts of the target and parameters 1 to 4 for a mode; known false when the
// mode leaves them as they are.
struct FieldLabels {
    bool known = false;
    bool homing = false;         // the homing-method combo stands in the target's place
    bool zeroParameters = false; // parameters shown as "0" and disabled (current regulation)
    QString target, targetUnit;
    std::array<QString, 4> parameter;
    std::array<QString, 4> parameterUnit;
    std::array<bool, 4> parameterEnabled{true, true, true, true};
};
FieldLabels LabelsForMode(int mode, const app::frame::UnitTexts& units);
// The unit of a condition value by its condition type.
QString ConditionUnit(int type, const app::frame::UnitTexts& units);

// The extension test of the files: the text after the last dot of the file name, compared
// case-sensitively with "mlf".
bool HasMotionListExtension(const QString& path);

} // namespace pages
