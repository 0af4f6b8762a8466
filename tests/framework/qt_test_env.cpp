#include "tests/framework/qt_test_env.h"

#include <QApplication>
#include <QDir>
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
        // Offscreen, unless a test asks for X (QT_QPA_PLATFORM=xcb): then the X server when one
        // answers, else offscreen, where such a test skips itself.
        qputenv("QT_QPA_PLATFORM",
                qgetenv("QT_QPA_PLATFORM") == "xcb" ? "xcb;offscreen" : "offscreen");
        g_temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/trelm-gui-test-XXXXXX");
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
        QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
        QCoreApplication::setApplicationName("TrelmTorvane");
    }
    void TearDown() override
    {
        m_app.reset();
        g_temp.reset();
    }

private:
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
