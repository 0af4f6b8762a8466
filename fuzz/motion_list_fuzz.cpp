// The motion-list file reader: a refusal says why; an accepted table keeps every field in its
// drive type's range, and written and read back it is the same table.
#include "pages/motion_list.h"

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    QString error;
    const std::optional<pages::MotionTable> table = pages::ReadMotionList(bytes, &error);
    if (!table) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    for (const pages::MotionRecordRow& row : *table) {
        for (int k = 0; k < pages::kFieldCount; ++k) {
            const pages::FieldRange range = pages::RangeOfField(k);
            FUZZ_CHECK(row[k] >= range.min && row[k] <= range.max);
        }
    }
    const std::string written = pages::WriteMotionList(*table);
    QString againError;
    const std::optional<pages::MotionTable> again = pages::ReadMotionList(written, &againError);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *table);
    FUZZ_CHECK(pages::WriteMotionList(*again) == written);
    return 0;
}
