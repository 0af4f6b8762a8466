#pragma once
// Locations of the user's folders and small path helpers.
#include <string>

namespace trelm::sys {

// The user's home folder: $HOME, else the password database entry.
std::string homeDir();
// The user's documents folder after the XDG user-dirs rule: $XDG_DOCUMENTS_DIR, else the entry in
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Documents. The folder is not created.
std::string documentsDir();
// The process's current directory (empty when it cannot be read).
std::string currentDir();
bool fileExists(const std::string& path);
// a + "/" + b, without doubling a separator already at the end of a.
std::string joinPath(const std::string& a, const std::string& b);

} // namespace trelm::sys
