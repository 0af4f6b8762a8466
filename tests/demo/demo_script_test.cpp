// scripts/demo on a real X server (run under xvfb-run; skipped where no X server answers), from
// the programs already built: the program runs in the folder the demo was started from with the
// user's home, takes the settings file the demo wrote in its run folder and saves there at its
// end; afterwards the run folder is gone and the start folder and the home hold what they held.
#include "app/firmware/firmware_image.h"
#include "app/settings/app_ini.h"
#include "platform/sys/numbers.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls until the condition holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The environment of a running process.
std::map<std::string, std::string> environmentOf(pid_t pid)
{
    std::map<std::string, std::string> env;
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/environ"));
    for (std::string entry; std::getline(in, entry, '\0');)
        if (const size_t eq = entry.find('='); eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    return env;
}

// The process group of a process (0 when it is gone).
pid_t processGroupOf(pid_t pid)
{
    // /proc/PID/stat: pid (name) state ppid pgrp ...; the name may hold blanks.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0, group = 0;
    fields >> state >> parent >> group;
    return group;
}

// The process running the program in the given process group (the demo script's).
pid_t findProgram(const fs::path& program, pid_t group)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stoi(name));
        if (fs::read_symlink(entry.path() / "exe", ec) == program && !ec
            && processGroupOf(pid) == group)
            return pid;
    }
    return 0;
}

// Everything below a folder, by relative path; empty for a folder that is not there.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

// The X connection of the test and the top-level windows a process shows.
class X11 {
public:
    X11() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~X11() { xcb_disconnect(connection_); }
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    xcb_atom_t atom(const char* name)
    {
        const auto cookie =
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The mapped top-level windows whose _NET_WM_PID is the process.
    std::vector<xcb_window_t> windowsOf(pid_t pid)
    {
        std::vector<xcb_window_t> found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr),
            &std::free);
        if (!tree)
            return found;
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(
                    connection_, xcb_get_window_attributes(connection_, children[i]), nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const auto cookie =
                xcb_get_property(connection_, 0, children[i], wmPid, XCB_ATOM_CARDINAL, 0, 1);
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
            if (reply && xcb_get_property_value_length(reply.get()) == 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()))
                       == uint32_t(pid))
                found.push_back(children[i]);
        }
        return found;
    }

    // What a window manager sends for a title bar's close button.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

class DemoScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !x11.ok())
            GTEST_SKIP() << "no X server";
        char pattern[] = "/tmp/trelm-demo-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* folder : {"start", "home", "tmp"})
            fs::create_directory(root / folder);
        std::ofstream(root / "start" / "saved-parameters.txt") << "a file the user keeps\n";
        std::ofstream(root / "home" / ".profile") << "# the user's own\n";
    }

    void TearDown() override
    {
        if (script > 0 && ::waitpid(script, nullptr, WNOHANG) == 0) {
            ::kill(-script, SIGTERM); // the script's own process group: it and what it started
            ::waitpid(script, nullptr, 0);
        }
        if (!root.empty())
            fs::remove_all(root);
    }

    // Starts scripts/demo in the start folder with the test's home and temporary folder, in a
    // process group of its own.
    void startDemo()
    {
        const std::string out = (root / "demo.out").string();
        script = ::fork();
        ASSERT_GE(script, 0);
        if (script == 0) {
            ::setpgid(0, 0);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (::chdir((root / "start").c_str()) != 0)
                ::_exit(127);
            ::setenv("HOME", (root / "home").c_str(), 1);
            ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
            ::setenv("BUILD_DIR", TRELM_BUILD_DIR, 1);
            ::setenv("TRELM_DEMO_NO_BUILD", "1", 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            // A session bus that refuses at once: without one, D-Bus would start its own for the
            // program's accessibility bridge and note it in the home (.dbus).
            ::setenv("DBUS_SESSION_BUS_ADDRESS",
                     ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"})
                ::unsetenv(name);
            ::execl("/bin/bash", "bash", TRELM_SOURCE_DIR "/scripts/demo", nullptr);
            ::_exit(127);
        }
        ::setpgid(script, script);
    }

    bool scriptEnded(int& status) { return ::waitpid(script, &status, WNOHANG) == script; }

    X11 x11;
    fs::path root;
    pid_t script = 0;
};

TEST_F(DemoScript, TheProgramRunsInTheStartFolderAndTheRunFolderHoldsAllItKeeps)
{
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const fs::path program = fs::path(TRELM_BUILD_DIR) / "bin" / "TrelmTorvane";
    const std::string home = (root / "home").string();
    pid_t pid = 0;
    int status = 0;
    ASSERT_TRUE(
        waitUntil([&] { return (pid = findProgram(program, script)) != 0 || scriptEnded(status); },
                  std::chrono::seconds(60)))
        << readFile(root / "demo.out");
    ASSERT_NE(pid, 0) << "the demo ended before its program ran:\n" << readFile(root / "demo.out");
    ASSERT_TRUE(waitUntil([&] { return !x11.windowsOf(pid).empty(); }, std::chrono::seconds(60)))
        << "no window of the program";

    // The program's folder and home are the user's; its settings and look are the run folder's.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec), root / "start");
    std::map<std::string, std::string> env = environmentOf(pid);
    EXPECT_EQ(env["HOME"], home);
    const fs::path config = env["XDG_CONFIG_HOME"];
    const fs::path runDir = config.parent_path();
    EXPECT_EQ(runDir.parent_path(), root / "tmp");
    EXPECT_EQ(runDir.filename().string().rfind("trelm-demo.", 0), 0u) << runDir;
    const fs::path settings = app::settings::ResolveIniPath(
        "Workspace.ini", env["XDG_DOCUMENTS_DIR"], (root / "start").string());
    EXPECT_EQ(settings, runDir / "documents" / "Trelm_Servo" / "Workspace.ini");
    std::smatch port;
    const std::string out = readFile(root / "demo.out");
    ASSERT_TRUE(std::regex_search(out, port, std::regex("\ntcp 127\\.0\\.0\\.1:([0-9]+)\n")));
    EXPECT_NE(readFile(settings).find("TcpIpPortNum=" + port[1].str() + "\r\n"), std::string::npos)
        << "Connect offers the simulator's port";
    EXPECT_NE(out.find((runDir / "firmware").string()), std::string::npos)
        << "the demo says where its firmware images are";
    EXPECT_EQ(namesIn(runDir / "firmware").size(), 3u);

    // Each image names a demo drive and carries the vendor id drivesim gives that drive, so the
    // firmware page shows the two equal.
    const pid_t sim = findProgram(fs::path(TRELM_BUILD_DIR) / "bin" / "drivesim", script);
    ASSERT_NE(sim, 0) << "drivesim runs beside the program";
    std::map<std::string, std::optional<std::uint32_t>> vendorOf; // by device name
    std::istringstream simArgs(readFile("/proc/" + std::to_string(sim) + "/cmdline"));
    const std::regex nameKey("(^|,)name=([^,]+)"), vendorKey("(^|,)vendor=([^,]+)");
    for (std::string arg; std::getline(simArgs, arg, '\0');) {
        std::smatch name, vendor;
        if (std::regex_search(arg, name, nameKey))
            vendorOf[name[2]] = std::regex_search(arg, vendor, vendorKey)
                                    ? trelm::sys::parseUnsigned(vendor[2].str())
                                    : std::nullopt;
    }
    ASSERT_EQ(vendorOf.size(), 3u) << "three demo drives";
    for (const std::string& file : namesIn(runDir / "firmware")) {
        SCOPED_TRACE(file);
        app::firmware::FirmwareImage image;
        ASSERT_EQ(image.Load((runDir / "firmware" / file).string()),
                  app::firmware::FirmwareImage::LoadError::None);
        ASSERT_TRUE(image.hasIdentity());
        const auto drive = vendorOf.find(image.identity().deviceName);
        ASSERT_NE(drive, vendorOf.end()) << "an image of a demo drive";
        ASSERT_TRUE(drive->second.has_value()) << "the demo names the drive's vendor id";
        EXPECT_EQ(static_cast<std::uint32_t>(image.identity().vendorId), *drive->second);
        EXPECT_EQ(image.identity().vendorId, 165);
    }

    // Closed as a window manager closes it, the program saves its settings where it read them.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ::inotify_add_watch(watch, settings.parent_path().c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY);
    for (xcb_window_t window : x11.windowsOf(pid))
        x11.close(window);
    ASSERT_TRUE(waitUntil([&] { return scriptEnded(status); }, std::chrono::seconds(60)))
        << "the program did not end";
    script = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(root / "demo.out");
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    bool saved = false;
    for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        saved = saved || (event->len && std::string(event->name) == "Workspace.ini");
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    EXPECT_TRUE(saved) << "the settings were saved in the run folder at the end";

    // The run folder is gone; the start folder and the home hold only what they held.
    EXPECT_FALSE(fs::exists(runDir));
    EXPECT_EQ(namesIn(root / "start"), std::set<std::string>{"saved-parameters.txt"});
    EXPECT_EQ(namesIn(root / "home"), std::set<std::string>{".profile"});
}

} // namespace
