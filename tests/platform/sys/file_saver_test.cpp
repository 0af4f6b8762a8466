// The one writer of the files the program saves: what lies at the name before a save (nothing, a
// file of some mode, a link, a read-only file, a folder, a FIFO, a loop of links, a link planted
// at a temporary name) and what stands afterwards.
#include "platform/sys/file_saver.h"
#include "tests/platform/sys/test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testfiles::readAll;
using testfiles::TempDir;
using testfiles::writeAll;
using trelm::sys::FileSaver;
using trelm::sys::SaveFailure;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void makeFile(const std::string& path, const std::string& text, mode_t mode)
{
    writeAll(path, text);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Names under the folder, its subfolders too, that a save's temporary file would have.
int temporaries(const fs::path& dir)
{
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.path().filename().string().find(".saving-") != std::string::npos;
    return n;
}

// Sets the umask for a test and puts the old one back.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

TEST(FileSaver, WhatStandsAtTheNameDecidesWhatTheSaveReplaces)
{
    const Umask umask(027);
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> before; // what lies at "f" (and beside it)
        const char* saved;                          // the file holding the new text, or null
        SaveFailure failure;
        const char* kept;  // a file whose old text "old" must stay
        int mode;          // the mode of saved (or of kept), -1: not checked
        bool link = false; // "f" is still a link afterwards
    };
    const Case cases[] = {
        {"a new file takes the umask", [](const TempDir&) {}, "f", SaveFailure::None, nullptr,
         0640},
        {"a private file stays private",
         [](const TempDir& d) { makeFile(d.file("f"), "old", 0600); }, "f", SaveFailure::None,
         nullptr, 0600},
        {"an executable stays one", [](const TempDir& d) { makeFile(d.file("f"), "old", 0755); },
         "f", SaveFailure::None, nullptr, 0755},
        {"a link's target is written and the link stays",
         [](const TempDir& d) {
             makeFile(d.file("real"), "old", 0604);
             fs::create_symlink("real", d.file("f"));
         },
         "real", SaveFailure::None, nullptr, 0604, true},
        {"a chain of relative links into another folder",
         [](const TempDir& d) {
             fs::create_directory(d.file("sub"));
             makeFile(d.file("sub/real"), "old", 0600);
             fs::create_symlink("real", d.file("sub/l2"));
             fs::create_symlink("sub/l2", d.file("f"));
         },
         "sub/real", SaveFailure::None, nullptr, 0600, true},
        {"a dangling link makes its target",
         [](const TempDir& d) { fs::create_symlink(d.file("made"), d.file("f")); }, "made",
         SaveFailure::None, nullptr, 0640, true},
        {"a link planted at a temporary name is left alone",
         [](const TempDir& d) {
             makeFile(d.file("f"), "old", 0600);
             makeFile(d.file("other"), "old", 0600);
             fs::create_symlink("other", d.file("f.saving"));
         },
         "f", SaveFailure::None, "other", 0600},
        {"a read-only file is not replaced",
         [](const TempDir& d) { makeFile(d.file("f"), "old", 0444); }, nullptr,
         SaveFailure::ReadOnly, "f", 0444},
        {"a file without any permission is not replaced",
         [](const TempDir& d) { makeFile(d.file("f"), "old", 0); }, nullptr, SaveFailure::ReadOnly,
         "f", 0},
        {"a link to a read-only file replaces neither",
         [](const TempDir& d) {
             makeFile(d.file("real"), "old", 0444);
             fs::create_symlink("real", d.file("f"));
         },
         nullptr, SaveFailure::ReadOnly, "real", 0444, true},
        {"a folder is not replaced",
         [](const TempDir& d) {
             fs::create_directory(d.file("f"));
             makeFile(d.file("f/inner"), "old", 0600);
         },
         nullptr, SaveFailure::NotRegular, "f/inner", 0600},
        {"a FIFO is not replaced",
         [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.file("f").c_str(), 0600), 0); }, nullptr,
         SaveFailure::NotRegular, nullptr, -1},
        {"a loop of links is refused",
         [](const TempDir& d) {
             fs::create_symlink("g", d.file("f"));
             fs::create_symlink("f", d.file("g"));
         },
         nullptr, SaveFailure::NotRegular, nullptr, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.before(dir);
        const std::string path = dir.file("f");
        EXPECT_EQ(trelm::sys::saveRefusal(path), c.failure);
        FileSaver saver(path);
        saver.write("new");
        EXPECT_EQ(saver.commit(), c.saved != nullptr);
        EXPECT_EQ(saver.failure(), c.failure);
        EXPECT_EQ(saver.errorText().empty(), c.failure == SaveFailure::None);
        if (c.saved) {
            EXPECT_EQ(readAll(dir.file(c.saved)), "new");
            EXPECT_EQ(static_cast<int>(modeOf(dir.file(c.saved))), c.mode);
        }
        if (c.kept) {
            // A file of mode 0 can be read by root only.
            if (::access(dir.file(c.kept).c_str(), R_OK) == 0) {
                EXPECT_EQ(readAll(dir.file(c.kept)), "old");
            }
            EXPECT_EQ(fs::file_size(dir.file(c.kept)), 3u);
            if (c.mode >= 0) {
                EXPECT_EQ(static_cast<int>(modeOf(dir.file(c.kept))), c.mode);
            }
        }
        EXPECT_EQ(fs::is_symlink(path), c.link);
        EXPECT_EQ(temporaries(dir.path), 0);
    }
}

TEST(FileSaver, AFolderThatCannotTakeTheFileIsToldAndLeavesNothing)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(trelm::sys::saveFile(dir.file("missing/f"), "new", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir.path));
}

// A write that fails halfway (a file size limit stands in for a full disk) and a save given up
// before its commit both keep the old file and leave no temporary file.
TEST(FileSaver, AFailedOrAbandonedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("f");
    makeFile(path, "old", 0600);
    {
        FileSaver saver(path);
        ASSERT_TRUE(saver.write("half"));
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(temporaries(dir.path), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool saved = trelm::sys::saveFile(path, std::string(4096, 'x'), &error);
        ::_exit(saved ? 1 : error.empty() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save reported success; 2: no error text";
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(temporaries(dir.path), 0);
}

// Root saving a user's file leaves it that user's.
TEST(FileSaver, TheReplacedFilesOwnerIsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    const std::string path = dir.file("f");
    makeFile(path, "old", 0640);
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    ASSERT_TRUE(trelm::sys::saveFile(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
