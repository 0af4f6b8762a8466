#pragma once
// The one way the program saves a file: the bytes go to a unique temporary file beside the file
// they replace (beside a link's target, so the link stays a link), which is synced, given the
// replaced file's mode and owner and renamed over it. A file that is not a regular file, or has no
// write bits (decided from its mode, so it holds for root too), is never replaced. On any failure
// the old file stays as it was and the temporary file is removed.
#include <string>
#include <string_view>

namespace trelm::sys {

// Why a save failed.
enum class SaveFailure {
    None,
    ReadOnly,   // the file has no write bits, or this user may not write it
    NotRegular, // a folder, FIFO or device, or a loop of links
    Create,     // no temporary file could be made in the folder
    Write,      // a write, the sync or the rename failed
};

// Whether the file at path (a link followed to its target) may be replaced: None for a writable
// regular file and for a file that does not exist yet.
SaveFailure saveRefusal(const std::string& path);

// The file that a save of path replaces: path with its symbolic links followed; path itself when
// it is no link. Empty for a loop of links.
std::string saveTarget(const std::string& path);

class FileSaver {
public:
    // Makes the temporary file, unless the file is refused (see failure()).
    explicit FileSaver(const std::string& path);
    // Removes the temporary file unless commit() renamed it.
    ~FileSaver();
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

    // Appends bytes; false once anything has failed.
    bool write(std::string_view bytes);
    // Syncs the temporary file and renames it over the file; false when this or anything before
    // failed.
    bool commit();

    SaveFailure failure() const { return m_failure; }
    // A sentence for the user about the failure; empty when there is none.
    std::string errorText() const;

private:
    void fail(SaveFailure why, int error);

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    SaveFailure m_failure = SaveFailure::None;
    int m_errno = 0;
};

// Writes bytes as the whole new content of path; on failure *error (when given) receives
// FileSaver::errorText().
bool saveFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

} // namespace trelm::sys
