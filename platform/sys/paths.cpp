/*
 * Finds the user's folders by asking the environment first and falling back to files or the
 * password database. documentsDir() builds on homeDir() and joinPath(), and an empty string stands
 * for "not found" between the steps.
 */
#include "platform/sys/paths.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelm::sys {
namespace {

std::string env(const char* name)
{
    // An unset variable and an empty one look the same to callers; building a string from a null
    // pointer would be undefined.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file, "$HOME" expanded; empty when absent.
std::string documentsFromUserDirs(const std::string& file, const std::string& home)
{
    // If the file cannot be opened, the first getline fails and the result is empty.
    std::ifstream in(file);
    std::string line;
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t'))
            l.remove_prefix(1);
        if (l.substr(0, key.size()) != key)
            continue;
        l.remove_prefix(key.size());
        // Trailing blanks go first, or the closing quote would not be the last character.
        while (!l.empty() && (l.back() == '\r' || l.back() == ' '))
            l.remove_suffix(1);
        if (l.size() >= 2 && l.front() == '"' && l.back() == '"')
            l = l.substr(1, l.size() - 2);
        std::string value(l);
        // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs".
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        // A value that is not an absolute path is passed over and the search goes on.
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return {};
}

} // namespace

std::string homeDir()
{
    std::string home = env("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

std::string documentsDir()
{
    std::string docs = env("XDG_DOCUMENTS_DIR");
    if (!docs.empty())
        return docs;
    const std::string home = homeDir();
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty())
        config = joinPath(home, ".config");
    docs = documentsFromUserDirs(joinPath(config, "user-dirs.dirs"), home);
    return docs.empty() ? joinPath(home, "Documents") : docs;
}

std::string currentDir()
{
    std::string buf(4096, '\0');
    // A path that does not fit the buffer makes getcwd fail, which gives an empty string.
    if (!::getcwd(buf.data(), buf.size()))
        return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

bool fileExists(const std::string& path)
{
    // stat follows links, so a dangling link counts as missing, while a folder counts as existing.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string joinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

} // namespace trelm::sys
