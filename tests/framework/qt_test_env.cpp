#include "tests/framework/qt_test_env.h"

#include "framework/accessible_buttons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <memory>

namespace testenv {
namespace {

std::unique_ptr<QTemporaryDir> g_temp;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/trelm-gui-test-XXXXXX");
        // Offscreen, unless a test asks for X (QT_QPA_PLATFORM=xcb): then the X server when one
        // answers, else offscreen, where such a test skips itself.
        const QByteArray offscreen = "offscreen:configfile=" + writeScreenConfig().toLocal8Bit();
        qputenv("QT_QPA_PLATFORM",
                qgetenv("QT_QPA_PLATFORM") == "xcb" ? "xcb;" + offscreen : offscreen);
        const QByteArray root = g_temp->path().toLocal8Bit();
        QDir(g_temp->path()).mkpath("home/.config");
        qputenv("HOME", root + "/home");
        qputenv("XDG_CONFIG_HOME", root + "/home/.config");
        qputenv("XDG_RUNTIME_DIR", root);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           g_temp->path() + "/settings");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           g_temp->path() + "/settings");
        static int argc = 1;
        static char name[] = "gui-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        // The buttons' face for screen readers, as the program's start puts it.
        fw::InstallAccessibleButtons();
        QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
        QCoreApplication::setApplicationName("TrelmTorvane");
    }
    void TearDown() override
    {
        m_app.reset();
        g_temp.reset();
    }

private:
    // The offscreen platform's one screen: a desktop monitor of 1920 x 1080 at 96 dots per inch,
    // or "x,y,width,height" from TRELM_TEST_SCREEN. Its available area is the whole screen.
    static QString writeScreenConfig()
    {
        QList<QByteArray> parts = qgetenv("TRELM_TEST_SCREEN").split(',');
        if (parts.size() != 4)
            parts = {"0", "0", "1920", "1080"};
        const QString path = g_temp->path() + "/screen.json";
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("{\"screens\": [{\"name\": \"TestScreen\", \"x\": " + parts[0].trimmed()
                       + ", \"y\": " + parts[1].trimmed() + ", \"width\": " + parts[2].trimmed()
                       + ", \"height\": " + parts[3].trimmed()
                       + ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n");
        return path;
    }

    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QString tempRoot() { return g_temp ? g_temp->path() : QString(); }

QString outputDir()
{
    const QString dir =
        qEnvironmentVariable("TRELM_TEST_OUTPUT_DIR", QDir::currentPath() + "/test-output");
    QDir().mkpath(dir);
    return dir;
}

} // namespace testenv
