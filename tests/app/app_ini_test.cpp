/*
 * Tests the settings object against real files in temporary directories: defaults, round trips,
 * file location, refused files, links, read-only files and link kinds. Most tests write a file by
 * hand, build a CAppIni on it, change fields and then check the file's text or a second object.
 * The object saves again when it is destroyed, so the inner scopes matter: checks placed after a
 * closing brace see the result of that last save.
 */
#include "app/settings/app_ini.h"

#include "tests/platform/sys/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>

#include <sys/stat.h>

#include <unistd.h>

using namespace app::settings;

namespace fs = std::filesystem;

using testfiles::readAll;
using testfiles::TempDir;
using testfiles::writeAll;

namespace {

// Every key with its default, in file order.
const char* const kDefaultFile =
    "[Property]\n"
    "motorInfoFileName=\"\"\nmanufacture ID=0\ndb_manufacture=\"\"\ndb_motorModel=\"\"\n"
    "deviceType=0\nportName=\"\"\nTcpIpAddress=\"169.254.1.1\"\nTcpIpPortNum=11000\n"
    "baudrate=3000000\nbitrate=0\nidBegin=1\nidEnd=2\ntrTimeout=30\nselTab=0\nwinSx=0\nwinSy=0\n"
    "jogWinShow=0\njogSx=0\njogSy=0\njogVelocity=100\nbplotWinShow=0\nbplotSx=0\nbplotSy=0\n"
    "bplotDx=600\nbplotDy=300\nchartWinShow=0\nchartSx=0\nchartSy=0\nchartDx=800\nchartDy=400\n"
    "rangeIndex=6\nwave_command=0\nwave_type=0\nwave_magnitude=1000\nwave_period=1000\n"
    "wave_repeat=10\n"
    "graphEnable1=0\ngraphEnable2=0\ngraphEnable3=0\ngraphEnable4=0\n"
    "graphEnable5=0\ngraphEnable6=0\ngraphEnable7=0\ngraphEnable8=0\n"
    "graphParameter1=0\ngraphParameter2=0\ngraphParameter3=0\ngraphParameter4=0\n"
    "graphParameter5=0\ngraphParameter6=0\ngraphParameter7=0\ngraphParameter8=0\n"
    "graphParameterSi1=0\ngraphParameterSi2=0\ngraphParameterSi3=0\ngraphParameterSi4=0\n"
    "graphParameterSi5=0\ngraphParameterSi6=0\ngraphParameterSi7=0\ngraphParameterSi8=0\n"
    "graphScale1=9\ngraphScale2=9\ngraphScale3=9\ngraphScale4=9\n"
    "graphScale5=9\ngraphScale6=9\ngraphScale7=9\ngraphScale8=9\n"
    "graphColor1=255\ngraphColor2=12744448\ngraphColor3=65280\ngraphColor4=15007488\n"
    "graphColor5=16711775\ngraphColor6=10987519\ngraphColor7=2596143\ngraphColor8=15898209\n"
    "selectChart1=0\nselectChart2=0\nselectChart3=1\nselectChart4=1\n"
    "selectChart5=2\nselectChart6=2\nselectChart7=3\nselectChart8=3\n"
    "enableChart1=1\nenableChart2=0\nenableChart3=0\nvc_response=50\ncc_response=50\n"
    "code=\"K\"\nfirmware=\"xxx.bin\"\n";

} // namespace

// Nothing is written to the path beforehand, so each value comes from the built-in defaults.
TEST(AppIni, EmptyFileGivesAllDefaultsSavedInKeyOrder)
{
    TempDir dir;
    const auto path = dir.file("defaults.ini");
    {
        CAppIni ini(path.c_str());
        EXPECT_EQ(ini.baudrate, 3000000);
        // Arrays count from 0 and keys from 1: graphColor[7] is the key graphColor8.
        EXPECT_EQ(ini.graphColor[7], 15898209);
        EXPECT_EQ(ini.code, "K");
        ini.SaveSettings();
        EXPECT_EQ(ini.saveCount(), 1);
        // Comparing the whole text fixes the key order, the quoting of texts and the plain newline
        // endings, not just the values.
        EXPECT_EQ(readAll(path), kDefaultFile);
        int lines = 0;
        for (char c : readAll(path))
            lines += c == '\n';
        EXPECT_EQ(lines, 92); // the section line and 91 keys
    }
    // Destroying the object saves once more: the same content.
    EXPECT_EQ(readAll(path), kDefaultFile);
}

// The starting file mixes CRLF line ends, a comment, an unknown key, an unusable number and a
// foreign section. Saving must change the known keys without disturbing the rest.
TEST(AppIni, ValuesRoundTripWithBlanksAndOtherLinesKept)
{
    TempDir dir;
    const auto path = dir.file("w.ini");
    writeAll(path, "; written by hand\r\n[Property]\r\nfutureKey=7\r\nbaudrate=115200\r\n"
                   "graphScale2=abc\r\n[Other]\r\nx=1\r\n");
    {
        CAppIni ini(path.c_str());
        EXPECT_EQ(ini.baudrate, 115200);
        EXPECT_EQ(ini.graphScale[1], 9); // not a number: the default
        // The outer blanks and the inner quotes are the hard cases for a quoted text, and -4
        // checks that the sign survives. There is no explicit save here: the end of the scope
        // writes the file.
        ini.portName = " /dev/ttyUSB0 ";
        ini.idEnd = -4;
        ini.firmware = "fw \"v2\".bin";
    }
    const std::string text = readAll(path);
    // rfind with position 0 can match only at the start, so this is a prefix test. It shows that
    // existing lines keep their places: baudrate stays after futureKey instead of moving to its
    // place in the default order.
    EXPECT_EQ(
        text.rfind("; written by hand\r\n[Property]\r\nfutureKey=7\r\nbaudrate=115200\r\n", 0), 0u);
    // portName was not in the file, so its line is new, yet it ends in CRLF like the lines around
    // it.
    EXPECT_NE(text.find("portName=\" /dev/ttyUSB0 \"\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Other]\r\nx=1\r\n"), std::string::npos);
    CAppIni again(path.c_str());
    EXPECT_EQ(again.portName, " /dev/ttyUSB0 ");
    EXPECT_EQ(again.idEnd, -4);
    EXPECT_EQ(again.firmware, "fw \"v2\".bin");
    EXPECT_EQ(again.baudrate, 115200);
}

// Only three keys are present. Their neighbours must keep their own defaults: graphScale1=3 leaves
// graphScale[2] at 9, and graphColor1=1 leaves graphColor[1] at 12744448. The 300-character code
// is cut to kTextLimit.
TEST(AppIni, MissingKeysReadAsTheirDefaultsAndLongTextsAreCut)
{
    TempDir dir;
    const auto path = dir.file("partial.ini");
    writeAll(path,
             "[Property]\ngraphScale1=3\ngraphColor1=1\ncode=\"" + std::string(300, 'x') + "\"\n");
    CAppIni ini(path.c_str());
    EXPECT_EQ(ini.graphScale[0], 3);
    EXPECT_EQ(ini.graphScale[2], 9);
    EXPECT_EQ(ini.graphColor[0], 1);
    EXPECT_EQ(ini.graphColor[1], 12744448);
    EXPECT_EQ(ini.code.size(), CIni::kTextLimit);
}

// Both folders are passed as arguments, so the rule is checked without touching the environment or
// the working directory.
TEST(AppIni, LocationRule)
{
    TempDir dir;
    const std::string docs = (dir.path / "docs").string();
    const std::string cwd = (dir.path / "work").string();
    fs::create_directories(cwd);
    // No file in the documents folder: the current directory's.
    EXPECT_EQ(ResolveIniPath("Workspace.ini", docs, cwd), cwd + "/Workspace.ini");
    fs::create_directories(docs + "/Trelm_Servo");
    // An empty file is enough: its existence decides the location, not its content.
    writeAll(docs + "/Trelm_Servo/Workspace.ini", "");
    EXPECT_EQ(ResolveIniPath("Workspace.ini", docs, cwd), docs + "/Trelm_Servo/Workspace.ini");
    // Only the exact name looks in the documents folder.
    EXPECT_EQ(ResolveIniPath("workspace.ini", docs, cwd), cwd + "/workspace.ini");
    // A name with a directory part, absolute or relative, comes back unchanged and neither folder
    // is tried.
    EXPECT_EQ(ResolveIniPath("/etc/x.ini", docs, cwd), "/etc/x.ini");
    EXPECT_EQ(ResolveIniPath("sub/x.ini", docs, cwd), "sub/x.ini");
}

TEST(AppIni, SettingsFileIsFoundOnceFromHomeAndWorkingDirectory)
{
    TempDir dir;
    const fs::path home = dir.path / "home";
    const fs::path work = dir.path / "work";
    fs::create_directories(home / "Documents/Trelm_Servo");
    fs::create_directories(work);
    // HOME and the working directory belong to the whole process, so both are remembered here and
    // put back at the end.
    const std::string oldCwd = fs::current_path().string();
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    fs::current_path(work);

    // The documents folder exists but holds no Workspace.ini yet, so the first object falls back
    // to the working directory.
    std::string firstPath;
    {
        CAppIni ini;
        firstPath = ini.path();
        // Changing directory later does not move the file.
        fs::current_path(dir.path);
    }
    EXPECT_EQ(firstPath, (work / "Workspace.ini").string());
    // The save at the end of the scope created this file in work, although the current directory
    // had already changed by then.
    EXPECT_TRUE(fs::exists(work / "Workspace.ini"));

    // Now both places hold a file and the one in the documents folder must win. The value 9
    // differs from the default of 2, so it also proves that the file was read.
    writeAll((home / "Documents/Trelm_Servo/Workspace.ini").string(), "[Property]\nidEnd=9\n");
    fs::current_path(work);
    {
        CAppIni ini;
        EXPECT_EQ(ini.path(), (home / "Documents/Trelm_Servo/Workspace.ini").string());
        EXPECT_EQ(ini.idEnd, 9);
    }
    fs::current_path(oldCwd);
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
}

// A settings file that is not one (a FIFO, a link to /dev/zero, a 2 MB file) is not read: the
// settings start with their defaults, the notice for the log is given once, and the save keeps the
// refused file under another name before it writes the new one. A normal file gives no notice.
TEST(AppIni, RefusedFileGivesDefaultsANoticeAndIsKeptAtTheSave)
{
    TempDir dir;
    struct Case {
        const char* name;
        // Returns void because ASSERT_EQ needs a void function; a failure there leaves only the
        // lambda.
        std::function<void(const std::string&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"fifo.ini", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"zero.ini", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"large.ini",
         [](const std::string& p) {
             // The file starts with a valid setting and is then grown to 2 << 20, or 2097152
             // bytes. Reading 3000000 instead of 115200 later shows that even this readable
             // beginning was ignored.
             writeAll(p, "[Property]\nbaudrate=115200\n");
             fs::resize_file(p, 2 << 20);
         },
         "larger than 1 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        c.make(path);
        // symlink_status looks at the link itself, so zero.ini is recorded as a symbolic link and
        // not as the device it points to.
        const auto before = fs::symlink_status(path).type();
        {
            // Opening a FIFO without a writer can block, and /dev/zero never ends. Construction
            // therefore runs on another thread, and the test fails if it takes longer than five
            // seconds.
            auto built = std::async(std::launch::async,
                                    [&] { return std::make_unique<CAppIni>(path.c_str()); });
            ASSERT_EQ(built.wait_for(std::chrono::seconds(5)), std::future_status::ready);
            auto ini = built.get();
            EXPECT_EQ(ini->baudrate, 3000000);
            const std::string notice = ini->TakeLoadNotice();
            EXPECT_NE(notice.find(path + " was not read: it is " + c.why), std::string::npos)
                << notice;
            EXPECT_NE(notice.find(path + ".refused"), std::string::npos) << notice;
            // Taking the notice clears it, so a second call returns an empty text.
            EXPECT_EQ(ini->TakeLoadNotice(), "");
            ini->SaveSettings();
        }
        // The same type as before shows that the refused entry itself was kept: a FIFO is still a
        // FIFO and a link still a link.
        EXPECT_EQ(fs::symlink_status(path + ".refused").type(), before);
        EXPECT_EQ(readAll(path), kDefaultFile);
    }
    // A second refused file of the same name is kept beside the first.
    const std::string fifo = dir.file("fifo.ini");
    // The loop left an ordinary settings file here and the first FIFO under .refused. Replacing
    // the file with a new FIFO makes the names collide, which must give .refused2.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CAppIni(fifo.c_str()).SaveSettings();
    EXPECT_TRUE(fs::is_fifo(fifo + ".refused2"));
    // The path now holds the file just saved, so loading it gives no notice.
    EXPECT_EQ(CAppIni(fifo.c_str()).TakeLoadNotice(), "");
}

// A settings file kept as a link (in a shared folder) is saved into its target and stays a link;
// a read-only one (settings the user froze) is neither replaced nor written, by the save points
// or by a single key's write, also when the program runs as root.
TEST(AppIni, ALinkedSettingsFileStaysALinkAndAReadOnlyOneStaysAsItIs)
{
    const std::string frozen = "[Property]\nbaudrate=115200\n";
    struct Case {
        const char* name;
        bool link;
        mode_t mode;
        // Whether writes are expected to reach the file; it follows the target's mode, not the
        // link.
        bool saved;
    } cases[] = {
        {"linked", true, 0644, true},
        {"read-only", false, 0444, false},
        {"linked read-only", true, 0444, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir.file("shared"));
        const std::string target = c.link ? dir.file("shared/w.ini") : dir.file("w.ini");
        const std::string path = dir.file("w.ini");
        writeAll(target, frozen);
        // The mode is set after writing, since 0444 would stop an ordinary user from writing.
        // chmod also ignores the umask, so the exact mode can be compared later.
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        // A relative link target is resolved from the link's own directory, so this points to
        // shared/w.ini inside the temporary directory.
        if (c.link)
            fs::create_symlink("shared/w.ini", path);
        {
            CAppIni ini(path.c_str());
            EXPECT_EQ(ini.baudrate, 115200);
            ini.baudrate = 9600;
            ini.SaveSettings();
            // Writes the one key straight to the file and leaves ini.idBegin at 1, so the save on
            // destruction overwrites the 5.
            EXPECT_EQ(ini.WriteInt("idBegin", 5), c.saved);
        }
        // Renaming a new file over the path would have replaced the link with a regular file.
        EXPECT_EQ(fs::is_symlink(path), c.link);
        struct stat st {};
        // stat follows the link, so this is the target's mode, which a save must preserve.
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (c.saved) {
            CAppIni again(path.c_str());
            EXPECT_EQ(again.baudrate, 9600);
            EXPECT_EQ(again.idBegin, 1) << "the exit's save writes the object's own value";
        } else {
            EXPECT_EQ(readAll(target), frozen);
        }
        int files = 0;
        for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir.path))
            ++files;
        // The shared directory counts as an entry: with its w.ini and the link that makes 3, and
        // without a link the directory and w.ini make 2. A leftover temporary or refused file
        // would raise the count.
        EXPECT_EQ(files, c.link ? 3 : 2) << "nothing is left beside the settings";
    }
}

// The file keeps link kinds as numbers; one that no kind has reads as no kind, never as a kind
// outside the list, and no kind is kept as -1.
TEST(AppIni, LinkKindIsReadFromItsNumberAndKeptAsIt)
{
    TempDir dir;
    const auto path = dir.file("kind.ini");
    // The numbers are given as file text. Besides the near misses 6 and -1, both limits of a
    // 32-bit int must read as no kind.
    const std::pair<const char*, std::optional<drivemodel::LinkKind>> cases[] = {
        {"0", drivemodel::kLinkSerial},
        {"1", drivemodel::kLinkKvaserCan},
        {"3", drivemodel::kLinkCan3},
        {"5", drivemodel::kLinkTcp},
        {"6", std::nullopt},
        {"-1", std::nullopt},
        {"2147483647", std::nullopt},
        {"-2147483648", std::nullopt},
    };
    for (const auto& [number, kind] : cases) {
        SCOPED_TRACE(number);
        writeAll(path, std::string("[Property]\ndeviceType=") + number + "\n");
        // Destroyed at the end of each pass, so its last save comes before the next case rewrites
        // the file.
        CAppIni ini(path.c_str());
        EXPECT_EQ(ini.linkKind(), kind);
        // Storing the kind just read normalizes the number: 3 stays 3, while 6 reads as no kind
        // and is saved as -1.
        ini.setLinkKind(ini.linkKind());
        ini.SaveSettings();
        EXPECT_EQ(CAppIni(path.c_str()).deviceType, kind ? std::atoi(number) : -1);
    }
}
