/*
 * Checks how the documents folder is looked up and how paths are joined and tested for existence.
 * The lookup test points HOME at a temporary folder and controls both XDG variables, so that its
 * results depend on nothing in the user's own account, and scoped objects put the environment
 * back.
 */
#include "platform/sys/paths.h"

#include "tests/platform/sys/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied because a later setenv may invalidate getenv's pointer. A
        // variable that was unset leaves m_old empty, and the destructor unsets it again.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Kept as a pointer, so the name must outlive the object.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(Paths, DocumentsFolderFollowsTheUserDirsRule)
{
    testfiles::TempDir temp;
    const fs::path& home = temp.path;
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv c("XDG_CONFIG_HOME", nullptr);
    ScopedEnv d("XDG_DOCUMENTS_DIR", nullptr);

    EXPECT_EQ(trelm::sys::documentsDir(), (home / "Documents").string());

    fs::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs")
        << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(trelm::sys::documentsDir(), (home / "Dokumente").string());

    {
        // The variable wins over the user-dirs.dirs entry written above.
        ScopedEnv e("XDG_DOCUMENTS_DIR", "/elsewhere/docs");
        EXPECT_EQ(trelm::sys::documentsDir(), "/elsewhere/docs");
    }
}

TEST(Paths, JoinAndExists)
{
    EXPECT_EQ(trelm::sys::joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(trelm::sys::joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(trelm::sys::joinPath("", "b"), "b");
    EXPECT_TRUE(trelm::sys::fileExists(trelm::sys::currentDir()));
    EXPECT_FALSE(trelm::sys::fileExists("/no/such/file/here"));
}
